// The MQTT encoders: remaining lengths, strings and whole packets, and the
// lengths MQTT cannot carry refused.
#include "MQTTProtocol.h"

#include "IOTxFrameBuffer.h"
#include "StreamSplitCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Hex;

namespace {
// Compares the output of the MQTT encoders, as hex, with literal packets. The length and request
// encoders append to a frame and return false when a length is too large. The string encoder
// writes to a plain buffer and returns the bytes written, or 0 when it refuses. In the refusal
// cases the tests also check that the output was left alone.
Bytes Written(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}
} // namespace

TEST(MQTTProtocol, EncodeLength)
{
    struct Case {
        unsigned int value;
        bool written;
        char const* bytes;
    };
    // Seven bits go into each byte, lowest group first, with the top bit set while more follow:
    // 321 = 2 * 128 + 65 gives C1 02. Four bytes end at 268435455, and a refused value writes
    // nothing.
    Case const cases[] = {
        {0, true, "00"},          {127, true, "7F"},          {128, true, "8001"},
        {321, true, "C102"},      {16383, true, "FF7F"},      {16384, true, "808001"},
        {2097151, true, "FFFF7F"}, {2097152, true, "80808001"}, {268435455, true, "FFFFFF7F"},
        {268435456, false, ""},   {0xFFFFFFFF, false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        EXPECT_EQ(MQTTProtocol::EncodeLength(c.value, frame), c.written);
        EXPECT_EQ(Hex(Written(frame)), c.bytes);
    }
}

TEST(MQTTProtocol, EncodeMQTTRequest)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    unsigned char const body[] = {0x00, 0x01, 0x61};
    EXPECT_TRUE(MQTTProtocol::EncodeMQTTRequest(0xC0, body, 0, frame));
    EXPECT_EQ(Hex(Written(frame)), "C000");
    // Appends behind the first packet, as the frame isn't reset in between.
    EXPECT_TRUE(MQTTProtocol::EncodeMQTTRequest(0x30, body, 3, frame));
    EXPECT_EQ(Hex(Written(frame)), "C00030030001" "61");
    // The body has three bytes, so the length must be refused before the body is read. The frame
    // stays at 2 + 5 bytes, without a stray header.
    EXPECT_FALSE(MQTTProtocol::EncodeMQTTRequest(0x30, body, MQTTProtocol::MaxRemainingLength + 1, frame));
    EXPECT_EQ(frame.GetLength(), 7u);
}

TEST(MQTTProtocol, EncodeUtf8String)
{
    // The 0xEE fill shows which bytes a call left alone.
    std::vector<unsigned char> out(70000, 0xEE);
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(std::string("abc"), out.data()), 5u);
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 6)), "000361626" "3EE");
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(std::string(), out.data()), 2u);
    // The 61 is left from "abc": an empty string writes just its two length bytes.
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 3)), "000061");

    std::string const longest(65535, 'x');
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(longest, out.data()), 65537u);
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 2)), "FFFF");
    // One byte more would wrap the 16-bit length to 0: refused untouched.
    out.assign(out.size(), 0xEE);
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(std::string(65536, 'x'), out.data()), 0u);
    EXPECT_EQ(out[0], 0xEE);

    std::string const text = "t\xC3\xA9st";
    // The accented letter takes two bytes in UTF-8 and the prefix counts bytes, so the length is 5
    // and the result 7.
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(text.c_str(), static_cast<unsigned int>(text.size()), out.data()), 7u);
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 7)), "000574C3A9737" "4");
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(longest.c_str(), 65535, out.data()), 65537u);
    // The call before left 0xFF here, so the marker has to be set again.
    out[0] = 0xEE;
    std::string const tooLong(65536, 'y');
    EXPECT_EQ(MQTTProtocol::EncodeUtf8String(tooLong.c_str(), 65536, out.data()), 0u);
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace ZV_TEST_FILE_ID
