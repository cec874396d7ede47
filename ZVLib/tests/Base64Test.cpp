#include <gtest/gtest.h>

#include <string>

#include "Base64.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

TEST(Base64, Decoding)
{
    struct Case {
        std::string text;
        unsigned capacity;
        bool ok;
        std::string bytes; // the bytes in out (also on failure)
    } const cases[] = {
        {"TWFu", 16, true, "Man"},
        {"TWE=", 16, true, "Ma"},
        {"TQ==", 16, true, "M"},
        {"", 16, true, ""},
        {"TQ==TWFu", 16, true, "MMan"}, // padding in an inner group
        {"/+9z", 16, true, "\xFF\xEF\x73"},
        {"TWFuTWFu", 4, false, "Man"},  // the second group does not fit
        {"TWFu", 2, false, ""},
        {"TWFuTW!u", 16, false, "Man"},
        {"TW u", 16, false, ""},
        {"TWF\n", 16, false, ""},
        {"T=Q=", 16, false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[16] = {};
        unsigned length = 99;
        EXPECT_EQ(CBase64::DecodeBase64(c.text, out, c.capacity, length), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes);
    }
}

TEST(Base64, LengthNotAMultipleOfFourLeavesTheCountAlone)
{
    unsigned char out[4];
    unsigned length = 77;
    EXPECT_FALSE(CBase64::DecodeBase64("TWF", 3, out, sizeof out, length));
    EXPECT_EQ(length, 77u);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
