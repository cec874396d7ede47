/*
 * Checks the buffer handling of ZVCString: an empty object still returns a valid empty C string,
 * copies get their own buffer, moves hand the buffer over, and SetCString adopts a buffer made by
 * the caller.
 */
#include "ZVCString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ZVCString, EmptyGivesAnEmptyStringNeverNull)
{
    ZVCString s;
    ASSERT_NE(s.GetCStr(), nullptr);
    EXPECT_STREQ(s.GetCStr(), "");
    s.FromZVString("");
    EXPECT_STREQ(s.GetCStr(), "");
    EXPECT_EQ(s.GetLength(), 0u);
    s.SecureClear();
    EXPECT_STREQ(s.GetCStr(), "");
}

TEST(ZVCString, CopiesAreIndependentAndMovesEmptyTheSource)
{
    ZVCString a;
    a.FromZVString("p\xC3\xA4ss");
    EXPECT_STREQ(a.GetCStr(), "p\xC3\xA4ss");
    // The length counts bytes, not characters: the umlaut takes two of the five.
    EXPECT_EQ(a.GetLength(), 5u);

    ZVCString b(a);
    EXPECT_NE(b.GetCStr(), a.GetCStr());
    EXPECT_STREQ(b.GetCStr(), a.GetCStr());
    a.FromZVString("other");
    EXPECT_STREQ(b.GetCStr(), "p\xC3\xA4ss");

    ZVCString c;
    c.FromZVString("x");
    c = b;
    EXPECT_STREQ(c.GetCStr(), "p\xC3\xA4ss");
    auto const& same = c;   // through a reference: a self-assignment on purpose
    c = same;
    EXPECT_STREQ(c.GetCStr(), "p\xC3\xA4ss");

    // The address is kept to show that both the move constructor and the move assignment pass on
    // the same buffer instead of copying it.
    char const* const buffer = b.GetCStr();
    ZVCString d(std::move(b));
    EXPECT_EQ(d.GetCStr(), buffer);
    EXPECT_STREQ(b.GetCStr(), "");
    EXPECT_EQ(b.GetLength(), 0u);

    c = std::move(d);
    EXPECT_EQ(c.GetCStr(), buffer);
    EXPECT_STREQ(d.GetCStr(), "");

    ZVCString empty;
    c = empty;
    EXPECT_STREQ(c.GetCStr(), "");
}

TEST(ZVCString, SetCStringTakesOwnership)
{
    ZVCString s;
    s.FromZVString("old");
    char* const buffer = new char[4];
    // Copies four bytes to include the terminator, while the length given to SetCString leaves it
    // out. From that call on the string owns the buffer, so the test must not delete it.
    std::memcpy(buffer, "abc", 4);
    s.SetCString(buffer, 3);
    EXPECT_EQ(s.GetCStr(), buffer);
    EXPECT_EQ(s.GetLength(), 3u);

    // With length 0 nothing is taken: the caller still owns its buffer.
    char* const kept = new char[1];
    kept[0] = 0;
    s.SetCString(kept, 0);
    EXPECT_STREQ(s.GetCStr(), "");
    delete[] kept;

    s.FromZVString("secret");
    s.SecureClear();
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_STREQ(s.GetCStr(), "");
}

}  // namespace ZV_TEST_FILE_ID
