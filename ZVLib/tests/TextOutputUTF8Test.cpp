/*
 * Sends one-, two-, three- and four-byte UTF-8 characters through CTextOutputUTF8, adds an LF line
 * end, and checks that the collected bytes come back unchanged, with %d replaced by 42.
 */
#include "TextOutputUTF8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(TextOutputUTF8, CollectsUtf8InItsBuffer)
{
    CTextOutputUTF8 out;
    out.Print("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 %d", 42);
    out.SetLineTermination(TextLineTerminationLF);
    EXPECT_TRUE(out.WriteNewLine());
    std::unique_ptr<unsigned char[]> data(out.ToByteArray());
    std::string const text(reinterpret_cast<char const*>(data.get()), out.GetTotalDataSize());
    EXPECT_EQ(text, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 42\n");
}

}  // namespace ZV_TEST_FILE_ID
