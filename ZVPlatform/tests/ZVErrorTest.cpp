/*
 * Checks how CZVError stores an error number, passes it to another object and turns it into text.
 * The text is compared with strerror, both whole and cut to small buffers.
 */
#include "ZVError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CZVError, KeepsAndPropagatesTheErrorNumber)
{
    CZVError a;
    EXPECT_EQ(a.GetLastError(), 0);
    a.SetLastError(ENOENT);
    CZVError b;
    b.PropagateErrorFrom(a);
    EXPECT_EQ(b.GetLastError(), ENOENT);
    b.ClearLastError();
    EXPECT_EQ(b.GetLastError(), 0);
}

TEST(CZVError, TextsOfTheErrorAreCutToTheBuffer)
{
    std::string const full = strerror(EACCES);
    // The cut below keeps four characters, so a shorter text would prove nothing.
    ASSERT_GT(full.size(), 4u);

    CZVError e;
    e.SetLastError(EACCES);
    char buf[256];
    EXPECT_EQ(e.GetLastErrorString(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), full);

    char small[5];
    e.GetLastErrorString(small, sizeof small);
    EXPECT_EQ(std::string(small), full.substr(0, 4));

    int code = 0;
    std::string text;
    e.GetErrorCodeAndMessage(nullptr, code, text);
    EXPECT_EQ(code, EACCES);
    EXPECT_EQ(text, full);

    // The result counts characters without the terminator: a 5-byte buffer gives 4, a 1-byte
    // buffer gives 0 and an empty string.
    EXPECT_EQ(ZVFormatMessage(EACCES, buf, sizeof buf), full.size());
    EXPECT_EQ(ZVFormatMessage(nullptr, EACCES, small, sizeof small), 4u);
    EXPECT_EQ(std::string(small), full.substr(0, 4));
    EXPECT_EQ(ZVFormatMessage(EACCES, buf, 1), 0u);
    EXPECT_EQ(buf[0], '\0');
}

}  // namespace ZV_TEST_FILE_ID
