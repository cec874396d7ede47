#include "ZVChar.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CZVChar, ClassesValuesAndCaseOfAsciiCharacters)
{
    struct Case {
        int c;
        bool space;
        bool digit;
        bool letterOrDigit;
        int value;
        int upper;
        int lower;
    };
    Case const cases[] = {
        {'\t', true, false, false, 0, '\t', '\t'},
        {'\n', true, false, false, 0, '\n', '\n'},
        {'\r', true, false, false, 0, '\r', '\r'},
        {' ', true, false, false, 0, ' ', ' '},
        {11, false, false, false, 0, 11, 11}, // vertical tab is a control, not a space
        {12, false, false, false, 0, 12, 12},
        {'0', false, true, true, 0, '0', '0'},
        {'9', false, true, true, 9, '9', '9'},
        {'A', false, false, true, 10, 'A', 'a'},
        {'F', false, false, true, 15, 'F', 'f'},
        {'G', false, false, true, 0, 'G', 'g'},
        {'Z', false, false, true, 0, 'Z', 'z'},
        {'a', false, false, true, 10, 'A', 'a'},
        {'f', false, false, true, 15, 'F', 'f'},
        {'g', false, false, true, 0, 'G', 'g'},
        {'z', false, false, true, 0, 'Z', 'z'},
        {'@', false, false, false, 0, '@', '@'},
        {'[', false, false, false, 0, '[', '['},
        {'`', false, false, false, 0, '`', '`'},
        {'{', false, false, false, 0, '{', '{'},
        {127, false, false, false, 0, 127, 127},
        {128, false, false, false, 0, 128, 128},
        {0xE9, false, false, false, 0, 0xE9, 0xE9},
        {-1, false, false, false, 0, -1, -1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(CZVChar::IsSpace(c.c), c.space) << c.c;
        EXPECT_EQ(CZVChar::IsDigit(c.c), c.digit) << c.c;
        EXPECT_EQ(CZVChar::IsLetterOrDigit(c.c), c.letterOrDigit) << c.c;
        EXPECT_EQ(CZVChar::NumericValue(c.c), c.value) << c.c;
        EXPECT_EQ(CZVChar::ToUpper(c.c), c.upper) << c.c;
        EXPECT_EQ(CZVChar::ToLower(c.c), c.lower) << c.c;
    }
}

TEST(CZVChar, HexDigitValues)
{
    struct Case {
        int c;
        int value;
    };
    Case const cases[] = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', -1}, {'g', -1},
        {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {0, -1}, {0xC1, -1}, {-1, -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(CZVChar::HexDigitValue(c.c), c.value) << c.c;
}

TEST(CZVChar, FlagMasks)
{
    EXPECT_TRUE(CZVChar::IsChar(127, 0x40));
    EXPECT_TRUE(CZVChar::IsChar('/', CZVChar::Punctuation));
    EXPECT_TRUE(CZVChar::IsChar(0, CZVChar::Control));
    EXPECT_TRUE(CZVChar::IsChar(31, CZVChar::Control));
    EXPECT_FALSE(CZVChar::IsChar(32, CZVChar::Control));
    EXPECT_TRUE(CZVChar::IsChar('c', CZVChar::HexLetter));
    EXPECT_FALSE(CZVChar::IsChar('g', CZVChar::HexLetter));
    EXPECT_TRUE(CZVChar::IsChar('C', CZVChar::UpperCaseLetter | CZVChar::LowerCaseLetter));
    EXPECT_EQ(CZVChar::GetLetterData(200), &CZVChar::g_OtherLetterData);
    EXPECT_EQ(CZVChar::GetLetterData(-128), &CZVChar::g_OtherLetterData);
    EXPECT_EQ(CZVChar::GetLetterData('x'), &CZVChar::g_ASCIILetterData[static_cast<unsigned char>('x')]);
}

}  // namespace ZV_TEST_FILE_ID
