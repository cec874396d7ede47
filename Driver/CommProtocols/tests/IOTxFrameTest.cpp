// Transmit frames: the typed writers, the block store, patching, copy and
// move, the checksum feed, the hex and stream adapters.
#include "BinaryOutputToIOTxFrame.h"
#include "CRCGenDNP.h"
#include "IOTxFrameBuffer.h"
#include "IOTxFrameHex.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Holds transmit frames to exact bytes and block layout. Each test fills a frame through its
// writers, then reads it back through a data sink and compares the result with a literal vector or
// with a second frame. The printed buffer state shows what the bytes can't: the write position,
// the number of block slots and which slots hold a block. Together they pin down 4096-byte blocks
// that are allocated on demand, patches that leave the length alone, and moved-from frames that
// can be used again.
class CollectingSink : public ZVDataSink {
public:
    void AddByte(unsigned char byte) override { bytes.push_back(byte); }
    std::vector<unsigned char> bytes;
};

// Reads from 0 up to the length, so bytes patched beyond the length don't appear and comparing two
// results also compares the lengths.
std::vector<unsigned char> Bytes(IOTxFrameBuffer const& frame)
{
    CollectingSink sink;
    frame.CopyDataToDataSink(0, frame.GetLength(), &sink);
    return sink.bytes;
}

// In the printed table a star is a slot with a block and a dot is an empty slot.
std::string State(IOTxFrameBuffer const& frame)
{
    CTextOutputString text;
    frame.PrintBufferState(text);
    return text.GetString();
}

// Leaves out the terminating zero, which the writers aren't expected to send either.
std::vector<unsigned char> Chars(char const* s)
{
    return std::vector<unsigned char>(s, s + std::char_traits<char>::length(s));
}

} // namespace

TEST(IOTxFrame, WritersTable)
{
    struct Case {
        char const* name;
        std::function<void(IOTxFrame&)> write;
        std::vector<unsigned char> expected;
    };
    unsigned char const raw[] = {9, 8, 7};
    // The wide writers take the low bytes: 0xAA123456 as 24 bits loses 0xAA. BCD puts the tens in
    // the high nibble, so 42 becomes 0x42. A variable length of 3 is expected to write four bytes,
    // the same as 4. Four decimal digits keep the value modulo 10000, so 12345 gives 2345.
    Case const cases[] = {
        {"PutBytes", [&](IOTxFrame& f) { f.PutBytes(raw, 3); }, {9, 8, 7}},
        {"PutChars", [](IOTxFrame& f) { f.PutChars("ab", 2); }, Chars("ab")},
        {"PutBCDUint8", [](IOTxFrame& f) { f.PutBCDUint8(42); }, {0x42}},
        {"PutBCDUint8 99", [](IOTxFrame& f) { f.PutBCDUint8(99); }, {0x99}},
        {"PutUint16BE", [](IOTxFrame& f) { f.PutUint16BE(0x1234); }, {0x12, 0x34}},
        {"PutUint16LE", [](IOTxFrame& f) { f.PutUint16LE(0x1234); }, {0x34, 0x12}},
        {"PutUint24BE", [](IOTxFrame& f) { f.PutUint24BE(0xAA123456); }, {0x12, 0x34, 0x56}},
        {"PutUint24LE", [](IOTxFrame& f) { f.PutUint24LE(0xAA123456); }, {0x56, 0x34, 0x12}},
        {"PutUint32BE", [](IOTxFrame& f) { f.PutUint32BE(0x01020304); }, {1, 2, 3, 4}},
        {"PutUint32LE", [](IOTxFrame& f) { f.PutUint32LE(0x01020304); }, {4, 3, 2, 1}},
        {"PutUint48LE", [](IOTxFrame& f) { f.PutUint48LE(0xFFFF060504030201ULL); }, {1, 2, 3, 4, 5, 6}},
        {"PutUint64BE", [](IOTxFrame& f) { f.PutUint64BE(0x0102030405060708ULL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"PutUint64LE", [](IOTxFrame& f) { f.PutUint64LE(0x0102030405060708ULL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"VariableLength 1", [](IOTxFrame& f) { f.PutUintVariableLengthLE(1, 0x01020304); }, {4}},
        {"VariableLength 2", [](IOTxFrame& f) { f.PutUintVariableLengthLE(2, 0x01020304); }, {4, 3}},
        {"VariableLength 3", [](IOTxFrame& f) { f.PutUintVariableLengthLE(3, 0x01020304); }, {4, 3, 2, 1}},
        {"VariableLength 4", [](IOTxFrame& f) { f.PutUintVariableLengthLE(4, 0x01020304); }, {4, 3, 2, 1}},
        {"Put2HexDigits", [](IOTxFrame& f) { f.Put2HexDigits(0x3A); }, Chars("3A")},
        {"Put4HexDigits", [](IOTxFrame& f) { f.Put4HexDigits(0xBEEF); }, Chars("BEEF")},
        {"Put2DecimalDigits", [](IOTxFrame& f) { f.Put2DecimalDigits(7); }, Chars("07")},
        {"Put4DecimalDigits", [](IOTxFrame& f) { f.Put4DecimalDigits(987); }, Chars("0987")},
        {"Put4DecimalDigits drops the top digit", [](IOTxFrame& f) { f.Put4DecimalDigits(12345); }, Chars("2345")},
        {"AddByte", [](IOTxFrame& f) { f.AddByte(0x55); }, {0x55}},
    };
    for (auto const& c : cases) {
        // A fresh frame for each row, so the expected bytes are those of one writer alone.
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        c.write(frame);
        EXPECT_EQ(Bytes(frame), c.expected) << c.name;
    }
}

TEST(IOTxFrameBuffer, BlocksGrowAndBoundsHold)
{
    // A new frame owns no block. The first write allocates one, even without ResetTxFrame.
    IOTxFrameBuffer frame;
    EXPECT_EQ(State(frame), "CurrentOffset 0, BufferCount 0, ppBuffers nullptr");
    EXPECT_EQ(frame.GetFirstBuffer(), nullptr);
    // 4097 bytes put exactly one byte into the second block. The pattern repeats every 251 bytes,
    // not 256, so offset 4096 holds 80 while offset 0 holds 0, and a read from the wrong block
    // shows.
    for (unsigned int i = 0; i < 4097; ++i)
        frame.PutUint8(static_cast<unsigned char>(i % 251));
    EXPECT_EQ(frame.GetLength(), 4097u);
    EXPECT_EQ(State(frame), "CurrentOffset 4097, BufferCount 2, ppBuffers [**]");
    EXPECT_EQ(frame.GetByte(4096), 4096 % 251);
    EXPECT_EQ(frame.GetByte(4095), 4095 % 251);
    // Two blocks end at 8192, so this is the first offset outside them. The catch is written out
    // because the message is compared too.
    try {
        (void)frame.GetByte(8192);
        ADD_FAILURE();
    } catch (std::out_of_range const& e) {
        EXPECT_STREQ(e.what(), "Offset out of range");
    }
    CollectingSink sink;
    // 8000 + 200 = 8200 passes the end of the second block at 8192.
    EXPECT_THROW(frame.CopyDataToDataSink(8000, 200, &sink), std::out_of_range);
    // In 32 bits this offset and count add up to 0x10, so a bounds check on the plain sum would
    // let the range through.
    EXPECT_THROW(frame.CopyDataToDataSink(0xFFFFFFF0u, 0x20, &sink), std::out_of_range);
    // An empty range is accepted even at an offset outside the blocks.
    frame.CopyDataToDataSink(9000, 0, &sink);

    // A range across the block boundary feeds both blocks in order.
    sink.bytes.clear();
    frame.CopyDataToDataSink(4094, 3, &sink);
    EXPECT_EQ(sink.bytes, (std::vector<unsigned char>{4094 % 251, 4095 % 251, 4096 % 251}));

    // A reset keeps the two slots but only the first block.
    frame.ResetTxFrame();
    EXPECT_EQ(State(frame), "CurrentOffset 0, BufferCount 2, ppBuffers [*.]");
}

// Bulk appends: runs that start mid-block, fill a block exactly and cross
// into new blocks land where byte-by-byte appends would put them.
TEST(IOTxFrameBuffer, PutBytesMatchesBytewiseAppends)
{
    struct Case {
        unsigned int before; // bytes appended one by one first
        unsigned int run;    // then appended as one run
    };
    // With 4096-byte blocks, 4090 + 6 fills the first exactly and 4090 + 7 spills one byte. 10 +
    // 9000 ends in the third block, and the last case appends an empty run.
    for (Case const c : {Case {0, 5}, Case {4090, 6}, Case {4090, 7}, Case {10, 9000}, Case {0, 8192}, Case {3, 0}}) {
        std::vector<unsigned char> run(c.run);
        for (unsigned int i = 0; i < c.run; ++i)
            run[i] = static_cast<unsigned char>(i * 7 + 1);
        IOTxFrameBuffer bulk;
        IOTxFrameBuffer bytewise;
        for (unsigned int i = 0; i < c.before; ++i) {
            bulk.PutUint8(static_cast<unsigned char>(i));
            bytewise.PutUint8(static_cast<unsigned char>(i));
        }
        bulk.PutBytes(run.data(), c.run);
        for (unsigned char b : run)
            bytewise.PutUint8(b);
        EXPECT_EQ(bulk.GetLength(), c.before + c.run) << c.before << "+" << c.run;
        EXPECT_EQ(Bytes(bulk), Bytes(bytewise)) << c.before << "+" << c.run;
        // Equal states mean the bulk path allocated the same blocks, with none extra after an
        // exact fill.
        EXPECT_EQ(State(bulk), State(bytewise)) << c.before << "+" << c.run;
    }
}

TEST(IOTxFrameBuffer, PatchingAtOffsets)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    for (int i = 0; i < 10; ++i)
        frame.PutUint8(0);
    // The patches cover offsets 1-2, 4-5 and 6-9. The last one ends right at the length, and bytes
    // 0 and 3 must stay zero.
    frame.PutUint16BEAtOffset(1, 0x1234);
    frame.PutUint16LEAtOffset(4, 0x1234);
    frame.PutUint32BEAtOffset(6, 0xA1B2C3D4);
    EXPECT_EQ(frame.GetLength(), 10u);
    EXPECT_EQ(Bytes(frame), (std::vector<unsigned char>{0, 0x12, 0x34, 0, 0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}));

    IOTxFrameBuffer empty;
    // 20000 / 4096 is 4, so the table grows to five slots and only the last gets a block. The
    // write position stays at 0.
    empty.PutUint8AtOffset(20000, 0x77);
    EXPECT_EQ(State(empty), "CurrentOffset 0, BufferCount 5, ppBuffers [....*]");
    EXPECT_EQ(empty.GetByte(20000), 0x77);
    EXPECT_EQ(empty.GetLength(), 0u);

    // Patching across a block boundary.
    empty.PutUint16BEAtOffset(4095, 0xABCD);
    EXPECT_EQ(empty.GetByte(4095), 0xAB);
    EXPECT_EQ(empty.GetByte(4096), 0xCD);
    empty.ResetTxFrame(); // a missing first block is allocated
    // Blocks 1 and 4 are gone after the reset, while the table keeps its five slots.
    EXPECT_EQ(State(empty), "CurrentOffset 0, BufferCount 5, ppBuffers [*....]");
}

TEST(IOTxFrameBuffer, CopyAndMove)
{
    IOTxFrameBuffer source;
    source.ResetTxFrame();
    for (unsigned int i = 0; i < 5000; ++i)
        source.PutUint8(static_cast<unsigned char>(i));
    source.SetRedactedZone(3, 2);
    source.PutUint8AtOffset(20000, 1); // beyond the length: not copied

    IOTxFrameBuffer copy(source);
    EXPECT_EQ(Bytes(copy), Bytes(source));
    // The copy keeps the slot count and the redacted zone, but only the two blocks that 5000 bytes
    // reach.
    EXPECT_EQ(State(copy), "CurrentOffset 5000, BufferCount 5, ppBuffers [**...], RedactedOffset 3, Length 2");

    IOTxFrameBuffer assigned;
    assigned.ResetTxFrame();
    assigned.PutUint8(9);
    assigned = copy;
    EXPECT_EQ(Bytes(assigned), Bytes(source));
    // Self-assignment must not release the blocks before they are read.
    assigned = static_cast<IOTxFrameBuffer const&>(assigned);
    EXPECT_EQ(assigned.GetLength(), 5000u);

    IOTxFrameBuffer moved(std::move(copy));
    EXPECT_EQ(Bytes(moved), Bytes(source));
    EXPECT_EQ(copy.GetLength(), 0u);
    // The move takes the table and the redacted zone along. The source must still work afterwards,
    // starting with a new block.
    EXPECT_EQ(State(copy), "CurrentOffset 0, BufferCount 0, ppBuffers nullptr");
    copy.ResetTxFrame();
    EXPECT_EQ(State(copy), "CurrentOffset 0, BufferCount 1, ppBuffers [*]");
    copy.PutUint8(0x42);
    EXPECT_EQ(copy.GetByte(0), 0x42);

    // The target already owns a block here, unlike in the move construction above.
    IOTxFrameBuffer target;
    target.ResetTxFrame();
    target = std::move(moved);
    EXPECT_EQ(Bytes(target), Bytes(source));
    EXPECT_EQ(moved.GetLength(), 0u);
    EXPECT_EQ(moved.GetFirstBuffer(), nullptr);
}

TEST(IOTxFrameBuffer, ChecksumOverAFrameRange)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutChars("xx123456789", 11);
    CRCGenDNP crc;
    // Skips the two leading x characters. The digits 1 to 9 are the usual CRC check input, for
    // which CRC-16/DNP gives 0xEA82.
    frame.CopyDataToDataSink(2, 9, &crc);
    EXPECT_EQ(crc.Get(), 0xEA82);
}

TEST(IOTxFrameHex, WritesHexIntoTheTarget)
{
    IOTxFrameBuffer target;
    target.ResetTxFrame();
    // Each byte written to the adapter reaches the target as two uppercase digits, leading zeros
    // kept, so four bytes become eight characters.
    IOTxFrameHex hex(target);
    hex.PutUint8(0x3A);
    hex.PutUint8(0x00);
    hex.PutUint16BE(0xBEEF);
    EXPECT_EQ(Bytes(target), Chars("3A00BEEF"));
}

TEST(BinaryOutputToIOTxFrame, WritesFixedWidthValues)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    BinaryOutputToIOTxFrame output(&frame);
    EXPECT_EQ(output.GetStringLengthMode(), BinaryStringLengthNotAllowed);
    // The casts fix the widths at four and two bytes, both written low byte first. The string that
    // follows goes out without a length.
    output << static_cast<unsigned int>(0x01020304) << static_cast<unsigned short>(0xA0B0);
    EXPECT_TRUE(output.Write("z", 1));
    EXPECT_EQ(Bytes(frame), (std::vector<unsigned char>{4, 3, 2, 1, 0xB0, 0xA0, 'z'}));
}

}  // namespace ZV_TEST_FILE_ID
