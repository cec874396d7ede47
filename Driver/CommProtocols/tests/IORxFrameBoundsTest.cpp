// The concrete receive frames: their bounds, the buffer's fill and consume
// operations, the stream-backed frame and the stream over a frame.
#include "BinaryInputFromIORxFrame.h"
#include "BinaryInputFromReadOnlyData.h"
#include "IORxFrameBuffer.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameOnBinaryInput.h"
#include "IORxFrameWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Collects what a frame feeds to a sink.
class CollectingSink : public ZVDataSink {
public:
    // Bytes pile up over calls, so a sink used for several copies also shows that a refused one
    // added nothing.
    void AddByte(unsigned char byte) override { bytes.push_back(byte); }
    std::vector<unsigned char> bytes;
};

// The message of the out_of_range that fn throws, or "" when it throws none.
template <typename Fn> std::string OutOfRangeText(Fn fn)
{
    // Only std::out_of_range is caught, so any other exception escapes and fails the calling test.
    // The empty string means that fn returned normally, which lets one table hold both accepted
    // and refused ranges.
    try {
        fn();
    } catch (std::out_of_range const& e) {
        return e.what();
    }
    return "";
}

// A stream over fixed bytes that counts its Seek calls.
class SeekCountingInput : public BinaryInputFromReadOnlyData {
public:
    SeekCountingInput(unsigned char const* data, unsigned length)
        : BinaryInputFromReadOnlyData(BinaryStringLengthNotAllowed, data, length)
    {
    }
    // Counts the call first and then really seeks, so reads after a seek still return the right
    // bytes.
    bool Seek(unsigned p) override
    {
        ++seeks;
        return BinaryInputFromReadOnlyData::Seek(p);
    }
    int seeks = 0;
};

// Each value is its offset plus 10, so a wrong offset shows up in the value read.
unsigned char const Five[] = {10, 11, 12, 13, 14};

} // namespace

TEST(IORxFrameBuffer, ReadBoundsTable)
{
    // Five bytes in a capacity of 8 keep the two limits apart: offsets 5 to 7 fit the storage but
    // hold no data and must be refused.
    IORxFrameBuffer frame(8);
    ASSERT_TRUE(frame.AddOctets(Five, 5));
    unsigned char out[8] = {};
    struct Case {
        unsigned int offset, count;
        char const* error;
    };
    // The offset is judged before the length, so 5+1 reports the offset although its end is
    // outside too. The two 0xFFFFFFFF rows wrap in 32 bits: 1 + 0xFFFFFFFF is 0 and 0xFFFFFFFF + 2
    // is 1, so a check on the plain sum would accept both. A count of zero passes at any offset,
    // even 9.
    Case const cases[] = {
        {0, 5, ""},
        {4, 1, ""},
        {5, 1, "Offset outside of buffer"},
        {7, 1, "Offset outside of buffer"}, // inside the capacity, past the held bytes
        {3, 3, "Offset + Length outside of buffer"},
        {1, 0xFFFFFFFFu, "Offset + Length outside of buffer"},
        {0xFFFFFFFFu, 2, "Offset outside of buffer"},
        {9, 0, ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(OutOfRangeText([&] { frame.GetBytes(c.offset, c.count, out); }), c.error)
            << c.offset << "+" << c.count;
        // A new sink for each row: a refused range must leave it empty, so the whole range has to
        // be checked before the first byte is fed.
        CollectingSink sink;
        EXPECT_EQ(OutOfRangeText([&] { frame.CopyDataToDataSink(c.offset, c.count, &sink); }), c.error)
            << "sink " << c.offset << "+" << c.count;
        if (*c.error) {
            EXPECT_TRUE(sink.bytes.empty());
        } else if (c.count != 0) {
            EXPECT_EQ(sink.bytes, std::vector<unsigned char>(Five + c.offset, Five + c.offset + c.count));
        } else {
            EXPECT_TRUE(sink.bytes.empty());
        }
    }
    EXPECT_EQ(frame.GetUint8(4), 14);
    EXPECT_EQ(OutOfRangeText([&] { (void)frame.GetUint8(5); }), "Offset outside of buffer");
}

TEST(IORxFrameBuffer, FillAndConsume)
{
    IORxFrameBuffer frame(4);
    // AddOctets takes all or nothing: five bytes do not fit in four, so none are stored and the
    // length stays 0.
    EXPECT_FALSE(frame.AddOctets(Five, 5));
    EXPECT_EQ(frame.GetLength(), 0u);
    for (unsigned char b : Five)
        frame.AddByte(b); // the fifth is dropped
    EXPECT_EQ(frame.GetLength(), 4u);
    // Bytes 10 to 13 are 0x0A to 0x0D with the lowest offset least significant, so this value
    // proves that the first four were kept in order.
    EXPECT_EQ(frame.GetUint32LE(0), 0x0D0C0B0Au);
    EXPECT_FALSE(frame.AddOctet(1));
    EXPECT_EQ(frame.GetWriteCapacity(), 0u);

    // Marking changes only the unprocessed count; the bytes stay held. Removing octets from the
    // start drops the mark as well, so all three remaining bytes count as unprocessed again, not
    // zero.
    frame.MarkAsProcessed();
    EXPECT_EQ(frame.GetUnprocessedOctetCount(), 0u);
    frame.RemoveOctetsFromStartOfBuffer(1);
    EXPECT_EQ(frame.GetLength(), 3u);
    EXPECT_EQ(frame.GetUnprocessedOctetCount(), 3u);
    EXPECT_EQ(frame.GetUint8(0), 11);
    // The removed byte's room can be written again at the end: 99 lands at offset 3, behind 11, 12
    // and 13.
    EXPECT_EQ(frame.GetWriteCapacity(), 1u);
    EXPECT_TRUE(frame.AddOctet(99));
    EXPECT_EQ(frame.GetUint8(3), 99);

    // Asking to remove more than is held empties the buffer instead of failing.
    frame.RemoveOctetsFromStartOfBuffer(100);
    EXPECT_EQ(frame.GetLength(), 0u);
    EXPECT_EQ(frame.GetUnprocessedOctetCount(), 0u);

    EXPECT_TRUE(frame.AddOctets(Five, 4));
    frame.ResetBuffer();
    EXPECT_EQ(frame.GetLength(), 0u);
    EXPECT_TRUE(frame.AddOctets(Five, 0));
}

TEST(IORxFrameByteArray, Bounds)
{
    unsigned char const three[] = {1, 2, 3};
    IORxFrameByteArray frame(three, 3);
    unsigned char out = 0;
    frame.GetBytes(2, 1, &out);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(OutOfRangeText([&] { frame.GetBytes(2, 2, &out); }), "Read outside of buffer");
    // A zero count is accepted before the offset or the destination matters: offset 7 lies past
    // the three bytes and the pointer is null.
    EXPECT_EQ(OutOfRangeText([&] { frame.GetBytes(7, 0, nullptr); }), "");
    EXPECT_EQ(OutOfRangeText([&] { frame.GetBytes(3, 1, &out); }), "Read outside of buffer");
    // 1 + 0xFFFFFFFF wraps to 0, so the bound must not rest on a 32-bit sum.
    EXPECT_EQ(OutOfRangeText([&] { frame.GetBytes(1, 0xFFFFFFFFu, &out); }), "Read outside of buffer");
    EXPECT_EQ(OutOfRangeText([&] { (void)frame.GetUint8(3); }), "Read outside of buffer");

    CollectingSink sink;
    frame.CopyDataToDataSink(1, 2, &sink);
    EXPECT_EQ(sink.bytes, (std::vector<unsigned char>{2, 3}));
    // The sink still holds the two bytes of the copy before, so a size of 2 afterwards shows that
    // byte 3, which was in range, was not fed either.
    EXPECT_EQ(OutOfRangeText([&] { frame.CopyDataToDataSink(2, 2, &sink); }), "Read outside of buffer");
    EXPECT_EQ(sink.bytes.size(), 2u);
}

TEST(IORxFrameWindow, ReadsStayInsideTheWindow)
{
    IORxFrameByteArray frame(Five, 5);
    // Without a length the window runs to the end of the frame: offsets 2 to 4, which hold 12, 13
    // and 14.
    IORxFrameWindow rest(frame, 2);
    EXPECT_EQ(rest.GetLength(), 3u);
    EXPECT_EQ(rest.GetUint24BE(0), 0x0C0D0Eu);

    IORxFrameWindow middle(frame, 1, 2);
    EXPECT_EQ(middle.GetUint16LE(0), 0x0C0B);
    unsigned char out[4] = {};
    // Offset 2 of this window is byte 13 of the frame, which exists; the window's own length must
    // refuse it.
    EXPECT_EQ(OutOfRangeText([&] { (void)middle.GetUint8(2); }), "Offset outside of buffer");
    EXPECT_EQ(OutOfRangeText([&] { middle.GetBytes(1, 2, out); }), "Offset + Length outside of buffer");
    // Adding the window's start of 1 to this offset would wrap to 0, a valid place in the frame,
    // so the window must check before it translates.
    EXPECT_EQ(OutOfRangeText([&] { middle.GetBytes(0xFFFFFFFFu, 2, out); }), "Offset outside of buffer");
    EXPECT_EQ(OutOfRangeText([&] { middle.GetBytes(9, 0, out); }), "");

    // A start equal to the frame's length gives a valid empty window. One past it is refused at
    // construction, even with a length of 0.
    IORxFrameWindow atEnd(frame, 5);
    EXPECT_EQ(atEnd.GetLength(), 0u);
    EXPECT_EQ(OutOfRangeText([&] { IORxFrameWindow beyond(frame, 6); }), "Offset outside of buffer");
    EXPECT_EQ(OutOfRangeText([&] { IORxFrameWindow beyond(frame, 6, 0); }), "Offset outside of buffer");

    // A window longer than its frame is still bounded by the frame.
    IORxFrameWindow tooLong(frame, 3, 10);
    // Four bytes pass the window's length of 10, but from offset 3 the frame has only two left.
    // The error text is therefore the frame's, not the window's.
    EXPECT_EQ(OutOfRangeText([&] { tooLong.GetBytes(0, 4, out); }), "Read outside of buffer");

    // Windows nest.
    IORxFrameWindow inner(rest, 1, 1);
    // The starts add up: 2 + 1 + 0 is offset 3 of the frame, which holds 13.
    EXPECT_EQ(inner.GetUint8(0), 13);
}

TEST(IORxFrameOnBinaryInput, AscendingReadsDoNotSeek)
{
    unsigned char const bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    SeekCountingInput input(bytes, sizeof bytes);
    IORxFrameOnBinaryInput frame(&input);
    EXPECT_EQ(frame.GetLength(), 9u);
    // These reads cover offsets 0, 1-2, 3-6 and 7 without a gap, so each begins where the stream
    // already stands.
    EXPECT_EQ(frame.GetUint8(0), 1);
    EXPECT_EQ(frame.GetUint16BE(1), 0x0203);
    EXPECT_EQ(frame.GetUint32LE(3), 0x07060504u);
    EXPECT_EQ(frame.GetUint8(7), 8);
    EXPECT_EQ(input.seeks, 0);

    EXPECT_EQ(frame.GetUint8(2), 3); // out of order: one seek
    EXPECT_EQ(input.seeks, 1);
    EXPECT_EQ(frame.GetUint8(3), 4);
    EXPECT_EQ(input.seeks, 1);

    // Past the end the stream's own EOFException comes through, not the std::out_of_range of the
    // other frames.
    EXPECT_THROW((void)frame.GetUint16LE(8), CBinaryInput::EOFException);
    EXPECT_THROW((void)frame.GetUint8(20), CBinaryInput::EOFException);
    EXPECT_EQ(frame.GetUint8(0), 1); // usable after a failed read
}

TEST(BinaryInputFromIORxFrame, ReadsTheFrameAsAStream)
{
    unsigned char const bytes[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    IORxFrameByteArray frame(bytes, sizeof bytes);
    BinaryInputFromIORxFrame input(&frame);
    EXPECT_EQ(input.GetStringLengthMode(), BinaryStringLengthNotAllowed);
    EXPECT_EQ(input.GetLength(), 7u);
    unsigned short a = 0;
    unsigned int b = 0;
    // The stream reads little-endian: 34 12 gives 0x1234 and 78 56 34 12 gives 0x12345678, which
    // leaves one of the seven bytes.
    input >> a >> b;
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0x12345678u);
    EXPECT_EQ(input.Tell(), 6u);
    EXPECT_FALSE(input.IsEOF());
    // Two bytes are wanted and one is left, so the frame's bounds error reaches the reader of the
    // stream.
    EXPECT_THROW(input >> a, std::out_of_range);
    // Seek accepts a position past the end and returns true; only IsEOF tells, so its result is no
    // bounds check.
    EXPECT_TRUE(input.Seek(100));
    EXPECT_TRUE(input.IsEOF());
    EXPECT_TRUE(input.Seek(6));
    unsigned char c = 0;
    input >> c;
    EXPECT_EQ(c, 0xFF);
    // IsEOF turns true as soon as the last byte is consumed, without a failed read first.
    EXPECT_TRUE(input.IsEOF());
}

}  // namespace ZV_TEST_FILE_ID
