/*
 * Encodes BACnet values with BACnetEncoder and compares the bytes in the transmit frame with hex
 * text. The encoder appends to the IOTxFrameBuffer it was built on, so a frame is reset before
 * each item and afterwards holds that item alone. One table covers short items of each kind
 * together with the byte counts some calls return; a second test covers strings long enough to
 * need wider length fields.
 */
#include "BACnetBitString.h"
#include "BACnetCharacterString.h"
#include "BACnetDate.h"
#include "BACnetEncoder.h"
#include "BACnetOctetString.h"
#include "BACnetTestBytes.h"
#include "BACnetTime.h"
#include "IOTxFrameBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace BACnetTestBytes;

namespace {

// put is a std::function because some cases capture the local bit string, date and time, which a
// plain function pointer can't do. Calls that return nothing are wrapped to return 0, so one loop
// can check them all.
struct EncodeCase {
    char const* name;
    std::function<unsigned(BACnetEncoder&)> put;  // returns what the call returned, 0 for none
    char const* bytes;
    unsigned returned;
};

} // namespace

TEST(BACnetEncoder, EncodesItems)
{
    // Ten bits take two bytes with 6 left unused, encoded as 06 80 40: bit 0 is the top bit of the
    // first byte, bit 9 the second highest of the next.
    BACnetBitString bits(10);
    bits.SetBit(0);
    bits.SetBit(9);
    BACnetDate date;
    // Day 0 is 1601-01-01. The first content byte counts years from 1900 and can't hold an earlier
    // one, so it becomes 00 while month, day and weekday stay.
    date.SetFromVMDate(0);
    BACnetTime time;
    // Milliseconds since midnight: 45296789 is 12:34:56.789. The last byte holds hundredths, and
    // 789 ms is cut to 78 (4E), not rounded to 79.
    time.SetFromVMTimeOfDay(45296789);
    // Integers take the fewest bytes that keep the value. For signed ones the top bit must also
    // keep the sign: -128 fits in 80, 128 needs 00 80, and -8388609, just below the 3-byte range,
    // takes four. Calls with a return value report the bytes written, tag included: F9 0F 55 is 3.
    // The header cases write no content; a length of 253 still fits one byte, while 254 and 255
    // are taken as marks for the 16-bit and 32-bit forms.
    EncodeCase const cases[] = {
        {"null", [](BACnetEncoder& e) { e.PutApplicationNullValue(); return 0u; }, "00", 0},
        {"true", [](BACnetEncoder& e) { e.PutApplicationBooleanValue(true); return 0u; }, "11", 0},
        {"false", [](BACnetEncoder& e) { e.PutApplicationBooleanValue(false); return 0u; }, "10", 0},
        {"unsigned 255", [](BACnetEncoder& e) { e.PutApplicationUnsignedInteger(255); return 0u; }, "21 FF", 0},
        {"unsigned 256", [](BACnetEncoder& e) { e.PutApplicationUnsignedInteger(256); return 0u; }, "22 01 00", 0},
        {"unsigned 3 bytes", [](BACnetEncoder& e) { e.PutApplicationUnsignedInteger(0xFFFFFF); return 0u; },
         "23 FF FF FF", 0},
        {"unsigned 4 bytes", [](BACnetEncoder& e) { e.PutApplicationUnsignedInteger(0x1000000); return 0u; },
         "24 01 00 00 00", 0},
        {"signed -129", [](BACnetEncoder& e) { e.PutApplicationSignedInteger(-129); return 0u; }, "32 FF 7F", 0},
        {"signed -128", [](BACnetEncoder& e) { e.PutApplicationSignedInteger(-128); return 0u; }, "31 80", 0},
        {"signed 127", [](BACnetEncoder& e) { e.PutApplicationSignedInteger(127); return 0u; }, "31 7F", 0},
        {"signed 128", [](BACnetEncoder& e) { e.PutApplicationSignedInteger(128); return 0u; }, "32 00 80", 0},
        {"signed -8388609", [](BACnetEncoder& e) { e.PutApplicationSignedInteger(-8388609); return 0u; },
         "34 FF 7F FF FF", 0},
        {"real 1.5", [](BACnetEncoder& e) { e.PutApplicationFloatValue(1.5f); return 0u; }, "44 3F C0 00 00", 0},
        {"double 1.5", [](BACnetEncoder& e) { e.PutApplicationDoubleValue(1.5); return 0u; },
         "55 08 3F F8 00 00 00 00 00 00", 0},
        {"enumerated 300", [](BACnetEncoder& e) { e.PutApplicationEnumeratedValue(300); return 0u; }, "92 01 2C", 0},
        {"object id", [](BACnetEncoder& e) { e.PutApplicationObjectIdentifier(0x02000001); return 0u; },
         "C4 02 00 00 01", 0},
        {"bit string", [&](BACnetEncoder& e) { e.PutApplicationBitString(bits); return 0u; }, "83 06 80 40", 0},
        {"date 1601-01-01 clamps to 1900", [&](BACnetEncoder& e) { e.PutApplicationDateValue(date); return 0u; },
         "A4 00 01 01 01", 0},
        {"time", [&](BACnetEncoder& e) { e.PutApplicationTimeValue(time); return 0u; }, "B4 0C 22 38 4E", 0},
        {"character string",
         [](BACnetEncoder& e) { e.PutApplicationCharacterString(BACnetCharacterString(std::string("AB"))); return 0u; },
         "73 00 41 42", 0},
        {"octet string of 5",
         [](BACnetEncoder& e) {
             // Five bytes is the shortest content that needs a separate length byte, because 5 in
             // the low three bits of the tag is the mark for it: 65 05. Up to four, the length
             // sits in the tag itself.
             unsigned char const data[] = {1, 2, 3, 4, 5};
             e.PutApplicationOctetString(BACnetOctetString(data, 5));
             return 0u;
         },
         "65 05 01 02 03 04 05", 0},
        {"context unsigned", [](BACnetEncoder& e) { return e.PutContextSpecificUnsignedInteger(1, 85); }, "19 55", 2},
        {"context tag 15", [](BACnetEncoder& e) { return e.PutContextSpecificUnsignedInteger(15, 85); }, "F9 0F 55",
         3},
        {"context object id", [](BACnetEncoder& e) { return e.PutContextSpecificObjectIdentifier(0, 8, 1234); },
         "0C 02 00 04 D2", 5},
        {"context object id raw", [](BACnetEncoder& e) { return e.PutContextSpecificObjectIdentifier(1, 0x00C00005); },
         "1C 00 C0 00 05", 5},
        {"opening tag 3", [](BACnetEncoder& e) { return e.PutBeginSequence(3); }, "3E", 1},
        {"closing tag 3", [](BACnetEncoder& e) { return e.PutEndSequence(3); }, "3F", 1},
        {"opening tag 20", [](BACnetEncoder& e) { return e.PutBeginSequence(20); }, "FE 14", 2},
        {"header length 253", [](BACnetEncoder& e) { return e.PutApplicationHeader(6, 253); }, "65 FD", 2},
        {"header length 254", [](BACnetEncoder& e) { return e.PutApplicationHeader(6, 254); }, "65 FE 00 FE", 4},
        {"header length 65535", [](BACnetEncoder& e) { return e.PutApplicationHeader(6, 65535); }, "65 FE FF FF", 4},
        {"header length 65536", [](BACnetEncoder& e) { return e.PutApplicationHeader(6, 65536); },
         "65 FF 00 01 00 00", 6},
    };
    // A new frame and encoder for each case keep the bytes of one case out of the next comparison.
    for (EncodeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        BACnetEncoder encoder(frame);
        EXPECT_EQ(c.put(encoder), c.returned);
        EXPECT_EQ(ToHex(TxBytes(frame)), ToHex(Hex(c.bytes)));
    }
}

// Long strings take the 16-bit and 32-bit length forms.
TEST(BACnetEncoder, LongStringsUseExtendedLengths)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    BACnetEncoder encoder(frame);
    // The content is 301 bytes, since the character set byte counts too: 0x012D, above the 253
    // that one length byte can hold.
    std::string const text(300, 'x');
    encoder.PutApplicationCharacterString(BACnetCharacterString(text));
    Bytes bytes = TxBytes(frame);
    ASSERT_EQ(bytes.size(), 5u + 300u);
    EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.begin() + 5)), "75 FE 01 2D 00");
    EXPECT_EQ(std::string(bytes.begin() + 5, bytes.end()), text);

    // The encoder built above goes on with the emptied frame; the exact size check below would
    // fail if anything of the string were left.
    frame.ResetTxFrame();
    Bytes data(70000);
    // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats. Lost or
    // shifted bytes then show in the comparison, which a constant fill would hide. 70000 is above
    // 65535 and so needs the 32-bit length.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    encoder.PutApplicationOctetString(BACnetOctetString(data.data(), static_cast<unsigned>(data.size())));
    bytes = TxBytes(frame);
    ASSERT_EQ(bytes.size(), 6u + 70000u);
    EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.begin() + 6)), "65 FF 00 01 11 70");
    EXPECT_TRUE(Bytes(bytes.begin() + 6, bytes.end()) == data);
}

}  // namespace ZV_TEST_FILE_ID
