/*
 * Checks that CASCIIDecoder turns fixed groups of two or four ASCII digits, hexadecimal or
 * decimal, into numbers.
 */
#include "ASCIIDecoder.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {
// String literals are char arrays, while the decoder is given unsigned char pointers.
unsigned char const* U(char const* text)
{
    return reinterpret_cast<unsigned char const*>(text);
}
} // namespace

TEST(CASCIIDecoder, DecodesDigitGroups)
{
    EXPECT_EQ(CASCIIDecoder::DecodeTwoHexDigits(U("7F")), 127);
    EXPECT_EQ(CASCIIDecoder::DecodeTwoHexDigits(U("ff")), 255);
    // Letters are accepted in both cases, and leading zeros do not change the base: 0999 below is
    // 999, not an octal number.
    EXPECT_EQ(CASCIIDecoder::DecodeTwoHexDigits(U("0a")), 10);
    EXPECT_EQ(CASCIIDecoder::DecodeFourHexDigits(U("BEEF")), 0xBEEF);
    EXPECT_EQ(CASCIIDecoder::DecodeFourHexDigits(U("0010")), 16);
    EXPECT_EQ(CASCIIDecoder::DecodeTwoDecimalDigits(U("42")), 42);
    EXPECT_EQ(CASCIIDecoder::DecodeFourDecimalDigits(U("0999")), 999);
    EXPECT_EQ(CASCIIDecoder::DecodeFourDecimalDigits(U("9999")), 9999);
}

}  // namespace ZV_TEST_FILE_ID
