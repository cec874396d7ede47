/*
 * Checks the network number and MAC address pair that BACnetDeviceAddress carries through three
 * forms: the bytes of a frame, an entry in the binary blob of the message hints, and printed text.
 * Parsed builds addresses from frame bytes for most tests, and Printed turns them into text. The
 * hints tests depend on the order of writes, because every write appends to the blob and records
 * the entry's offset in a slot that a later read is given. Failed reads and parses must leave the
 * address untouched.
 */
#include "BACnetDeviceAddress.h"
#include "BACnetTestBytes.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace BACnetTestBytes;

namespace {

// The returned address outlives the local bytes and frame, so it must not point into them. The
// parse result must equal the whole input size, which catches trailing bytes in a test vector.
// EXPECT is needed here because ASSERT macros don't work in a function that returns a value.
BACnetDeviceAddress Parsed(char const* hex)
{
    Bytes bytes = Hex(hex);
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    BACnetDeviceAddress address;
    EXPECT_EQ(address.ParseFromRxFrame(0, frame), bytes.size());
    return address;
}

// The returned length doesn't count the terminating zero. The longest text, a five-digit network
// with 8 MAC bytes, has 38 characters and fits the buffer.
std::string Printed(BACnetDeviceAddress const& address)
{
    char buffer[64];
    unsigned const length = address.PrintDeviceAddress(buffer, sizeof buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
}

} // namespace

TEST(BACnetDeviceAddress, FrameLayoutRoundTrips)
{
    // Two bytes of network number, high byte first, then the MAC length and the MAC bytes: 12 34
    // is network 4660 and 06 announces six bytes. With an empty MAC the text ends at ADR, without
    // a trailing blank.
    struct Case {
        char const* bytes;
        char const* printed;
    } const cases[] = {
        {"00 05 01 0A", "NET 5, ADR 0A"},
        {"FF FF 00", "NET 65535, ADR"},
        {"12 34 06 7F 00 00 01 BA C0", "NET 4660, ADR 7F 00 00 01 BA C0"},
        {"00 01 08 01 02 03 04 05 06 07 08", "NET 1, ADR 01 02 03 04 05 06 07 08"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        BACnetDeviceAddress const address = Parsed(c.bytes);
        EXPECT_EQ(Printed(address), c.printed);
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        address.AppendToTxFrame(frame);
        EXPECT_EQ(ToHex(TxBytes(frame)), ToHex(Hex(c.bytes)));
    }
    BACnetDeviceAddress routed;
    routed.SetMSTPAddress(5, 0x0A);
    EXPECT_TRUE(routed == Parsed("00 05 01 0A"));
    // Same network and same first MAC byte, but one zero byte longer: the length takes part in the
    // comparison.
    EXPECT_FALSE(routed == Parsed("00 05 02 0A 00"));
    EXPECT_FALSE(routed == Parsed("00 06 01 0A"));
    BACnetDeviceAddress broadcast;
    EXPECT_FALSE(broadcast.IsBroadcastNetwork());
    broadcast.SetBroadcastNetwork();
    EXPECT_TRUE(broadcast.IsBroadcastNetwork());
    EXPECT_TRUE(broadcast == Parsed("FF FF 00"));
}

// An address cut by the end of the frame, or longer than 8 MAC bytes, is
// refused and leaves the address as it was.
TEST(BACnetDeviceAddress, RefusesCutAndOversizedAddresses)
{
    // A MAC length above 8 gives length_error, missing bytes give out_of_range. 00 05 FF breaks
    // both rules and must give length_error, so the limit is tested before the bytes are looked
    // for.
    struct Case {
        char const* bytes;
        bool tooLong;
    } const cases[] = {
        {"00", false},
        {"00 05", false},
        {"00 05 02 0A", false},
        {"00 05 09 01 02 03 04 05 06 07 08 09", true},
        {"00 05 FF", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes bytes = Hex(c.bytes);
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
        BACnetDeviceAddress address;
        // Starting from a filled address makes a partly stored network or length show up in the
        // comparison below.
        address.SetMSTPAddress(7, 0x33);
        BACnetDeviceAddress const before = address;
        if (c.tooLong)
            EXPECT_THROW(address.ParseFromRxFrame(0, frame), std::length_error);
        else
            EXPECT_THROW(address.ParseFromRxFrame(0, frame), std::out_of_range);
        EXPECT_TRUE(address == before);
    }
}

// The sender's socket address (up to 28 bytes) and two addresses of 8 MAC
// bytes fit the blob; each address comes back from its slot.
TEST(BACnetDeviceAddress, TravelsThroughTheHints)
{
    BACnetDeviceAddress destination = Parsed("00 01 08 01 02 03 04 05 06 07 08");
    BACnetDeviceAddress source = Parsed("FF FE 08 11 12 13 14 15 16 17 18");
    unsigned char socketAddress[28] = {};

    MessageHintsReceive receive(0);
    ASSERT_TRUE(receive.WriteToBinaryDataBlob(socketAddress, sizeof socketAddress));
    ASSERT_TRUE(destination.WriteToMessageHintsReceive(true, receive));
    ASSERT_TRUE(source.WriteToMessageHintsReceive(false, receive));
    // 28 bytes of socket address plus two entries of 12: network and length with 2 bytes each,
    // then 8 MAC bytes. The slots hold the entry's offset with 0x8000 set, destination in slot 2
    // and source in slot 3.
    EXPECT_EQ(receive.GetBinaryDataLength(), 52u);
    EXPECT_EQ(receive.GetIntValue(2), 28 | 0x8000);
    EXPECT_EQ(receive.GetIntValue(3), 40 | 0x8000);
    BACnetDeviceAddress read;
    // The read takes the value of the slot, not its number.
    ASSERT_TRUE(read.ReadFromMessageHintsReceive(receive.GetIntValue(2), receive));
    EXPECT_TRUE(read == destination);
    ASSERT_TRUE(read.ReadFromMessageHintsReceive(receive.GetIntValue(3), receive));
    EXPECT_TRUE(read == source);
    // No address in the slot: the address stays.
    ASSERT_TRUE(read.ReadFromMessageHintsReceive(receive.GetIntValue(5), receive));
    EXPECT_TRUE(read == source);
    // A third address fills the blob; a fourth does not fit and leaves the
    // hints as they were.
    EXPECT_TRUE(destination.WriteToMessageHintsReceive(true, receive));
    // 52 + 12 = 64 is accepted; another 12 bytes are not, and slot 3 then still points at 40.
    EXPECT_EQ(receive.GetBinaryDataLength(), 64u);
    EXPECT_FALSE(source.WriteToMessageHintsReceive(false, receive));
    EXPECT_EQ(receive.GetBinaryDataLength(), 64u);
    EXPECT_EQ(receive.GetIntValue(3), 40 | 0x8000);

    MessageHintsSend send;
    BACnetDeviceAddress routed;
    routed.SetMSTPAddress(5, 0x0A);
    ASSERT_TRUE(routed.WriteToMessageHintsSend(true, send));
    ASSERT_TRUE(source.WriteToMessageHintsSend(false, send));
    // The first entry sits at offset 0, so the 0x8000 mark is what tells it from an empty slot.
    // The second starts at 5, after 2 + 2 + 1 bytes: entries are packed without padding. Sending
    // uses slots 3 and 4, not 2 and 3.
    EXPECT_EQ(send.GetIntValue(3), 0x8000);
    EXPECT_EQ(send.GetIntValue(4), 5 | 0x8000);
    BACnetDeviceAddress back;
    ASSERT_TRUE(back.ReadFromMessageHintsSend(send.GetIntValue(3), send));
    EXPECT_TRUE(back == routed);
    ASSERT_TRUE(back.ReadFromMessageHintsSend(send.GetIntValue(4), send));
    EXPECT_TRUE(back == source);
}

// A slot pointing at an entry whose MAC length is above 8, or past the blob,
// leaves the address unchanged.
TEST(BACnetDeviceAddress, RefusesBrokenHintEntries)
{
    MessageHintsSend hints;
    // An entry header built by hand: network, then MAC length, both in the byte order of the
    // machine, unlike the frame layout.
    unsigned char entry[4] = {};
    uint16_t const network = 9;
    uint16_t const length = 200;
    std::memcpy(entry, &network, 2);
    std::memcpy(entry + 2, &length, 2);
    ASSERT_TRUE(hints.WriteToBinaryDataBlob(entry, sizeof entry));
    BACnetDeviceAddress address;
    address.SetMSTPAddress(1, 2);
    BACnetDeviceAddress const before = address;
    // Offset 0 finds the entry with length 200. The offsets 62 and 0x7FFF lie beyond the 4 bytes
    // written, so no entry can be read there.
    EXPECT_FALSE(address.ReadFromMessageHintsSend(0x8000, hints));
    EXPECT_FALSE(address.ReadFromMessageHintsSend(0x8000 | 62, hints));
    EXPECT_FALSE(address.ReadFromMessageHintsSend(0x8000 | 0x7FFF, hints));
    EXPECT_TRUE(address == before);
}

TEST(BACnetDeviceAddress, PrintIsBounded)
{
    BACnetDeviceAddress address = Parsed("00 01 08 01 02 03 04 05 06 07 08");
    // The full text has 34 characters. What comes back is a terminated prefix of it, and the
    // length counts the characters stored, where snprintf would report the length of the full
    // text.
    char buffer[16];
    unsigned const length = address.PrintDeviceAddress(buffer, sizeof buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    EXPECT_LT(length, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string("NET 1, ADR 01 02 03 04 05 06 07 08").substr(0, length));
}

}  // namespace ZV_TEST_FILE_ID
