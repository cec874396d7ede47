// The block buffer of links and replication, its no-copy reader and the
// stream reader over it.
#include <gtest/gtest.h>

#include <cstring>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "BinaryStreamTestSupport.h"
#include "Crc16.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

// The pieces handed out by the no-copy reader, which consumes them.
std::vector<unsigned> ReadPieces(BinaryOutputBuffer const& buffer, Bytes* all = nullptr)
{
    std::vector<unsigned> pieces;
    // BeginRead goes back to the first block, so a second call on the same buffer lists all pieces
    // again. The read position belongs to the buffer and moves even through a const reference,
    // which is why IsEof holds afterwards.
    buffer.BeginRead();
    unsigned char const* data;
    unsigned length;
    while (buffer.ReadNoCopy(data, length)) {
        pieces.push_back(length);
        // Bytes are appended to what the caller passes in, so it has to start empty for a plain
        // comparison.
        if (all != nullptr)
            all->insert(all->end(), data, data + length);
        buffer.ReadAdvance(length);
    }
    return pieces;
}

// A buffer without data must not hand out a piece of length 0.
TEST(BinaryOutputBuffer, NewBufferHasNothingToRead)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    EXPECT_EQ(buffer.GetTotalDataSize(), 0u);
    EXPECT_TRUE(ReadPieces(buffer).empty());
    EXPECT_TRUE(buffer.IsEof());
}

TEST(BinaryOutputBuffer, BlocksFillTo8192Bytes)
{
    // A new block starts only when the previous one is full, however the writes are split: 20000
    // bytes give 8192 + 8192 + 3616 both as one write and as four of 5000. With 1, 8191 and 1 the
    // second write fills the block exactly and the third opens the next.
    struct Case {
        std::vector<unsigned> writes;
        std::vector<unsigned> pieces;
    } const cases[] = {
        {{8192}, {8192}},
        {{8192, 1}, {8192, 1}},
        {{20000}, {8192, 8192, 3616}},
        {{1, 8191, 1}, {8192, 1}},
        {{5000, 5000, 5000, 5000}, {8192, 8192, 3616}},
    };
    for (auto const& c : cases) {
        BinaryOutputBuffer buffer(BinaryStringLength7Bit);
        Bytes written;
        // Another seed for each chunk makes the chunks differ, so swapped or repeated chunks would
        // show in the comparison.
        uint32_t seed = 1;
        for (unsigned n : c.writes) {
            Bytes chunk = PatternBytes(n, seed++);
            EXPECT_TRUE(buffer.Write(chunk.data(), n));
            written.insert(written.end(), chunk.begin(), chunk.end());
        }
        Bytes read;
        EXPECT_EQ(ReadPieces(buffer, &read), c.pieces);
        EXPECT_EQ(read, written);
        EXPECT_EQ(BytesOf(buffer), written);
        EXPECT_EQ(buffer.GetTotalDataSize(), written.size());
    }
}

// Reading to the end removes nothing. The second 9000 bytes first fill the 7384 still free in the
// second block, and the remaining 1616 go to a third. The final listing starts at the first block
// again and not at the new data.
TEST(BinaryOutputBuffer, ReadingLeavesDataAndWritingContinues)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    Bytes first = PatternBytes(9000, 1);
    buffer.Write(first.data(), 9000);
    ReadPieces(buffer);
    EXPECT_TRUE(buffer.IsEof());
    EXPECT_EQ(BytesOf(buffer), first);

    Bytes second = PatternBytes(9000, 2);
    buffer.Write(second.data(), 9000);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(BytesOf(buffer), first);
    EXPECT_EQ(ReadPieces(buffer), (std::vector<unsigned>{8192, 8192, 1616}));
}

// A pointer into a block stays valid while the buffer grows, so data handed out without a copy, or
// a reserved header, can still be used after later writes. The first block is also filled up in
// place: its length goes from 1 to 8192.
TEST(BinaryOutputBuffer, BlocksNeverMove)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.AddByte(0x42);
    buffer.BeginRead();
    unsigned char const* first;
    unsigned length;
    ASSERT_TRUE(buffer.ReadNoCopy(first, length));
    Bytes more = PatternBytes(100000);
    buffer.Write(more.data(), static_cast<unsigned>(more.size()));
    unsigned char const* again;
    buffer.BeginRead();
    ASSERT_TRUE(buffer.ReadNoCopy(again, length));
    EXPECT_EQ(again, first);
    EXPECT_EQ(*again, 0x42);
    EXPECT_EQ(length, 8192u);
}

TEST(BinaryOutputBuffer, ClearKeepsOneEmptyBlock)
{
    BinaryOutputBuffer single(BinaryStringLength7Bit);
    // Reserving 0 bytes changes nothing in an empty buffer and serves here only to learn the
    // address of its first block. Getting the same address after Clear shows that the block was
    // kept.
    unsigned char* block = single.ClearAndReserveHeader(0);
    single.Write("abc", 3);
    single.Clear();
    EXPECT_EQ(single.GetTotalDataSize(), 0u);
    EXPECT_EQ(single.ClearAndReserveHeader(0), block);

    BinaryOutputBuffer three(BinaryStringLength7Bit);
    Bytes data = PatternBytes(20000);
    three.Write(data.data(), 20000);
    three.Clear();
    EXPECT_EQ(three.GetTotalDataSize(), 0u);
    EXPECT_TRUE(ReadPieces(three).empty());
    // Writing after the clear must start at the front of a block again, so 9000 bytes split into
    // 8192 and 808.
    three.Write(data.data(), 9000);
    EXPECT_EQ(ReadPieces(three), (std::vector<unsigned>{8192, 808}));
}

TEST(BinaryOutputBuffer, HeaderIsFilledAfterTheBody)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.Write("stale", 5);
    // The call drops the earlier bytes and counts the header at once, so the size is 12 + 5 = 17
    // before the header has any content. The caller fills it through the pointer later, for
    // example when it depends on the body.
    unsigned char* header = buffer.ClearAndReserveHeader(12);
    buffer.Write("hello", 5);
    EXPECT_EQ(buffer.GetTotalDataSize(), 17u);
    std::memset(header, 0xAA, 12);
    Bytes bytes = BytesOf(buffer);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), Bytes(12, 0xAA));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end()), "hello");
}

TEST(BinaryOutputBuffer, SecureClearWipesTheBytes)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.Write("secret", 6);
    buffer.SecureClearBuffer();
    EXPECT_EQ(buffer.GetTotalDataSize(), 0u);
    // A header of the same length gives a pointer to the first six bytes of the block, where the
    // text had been. They must now be zeros.
    unsigned char* block = buffer.ClearAndReserveHeader(6);
    EXPECT_EQ(Bytes(block, block + 6), Bytes(6, 0));
}

TEST(BinaryOutputBuffer, CopiesAndMoves)
{
    BinaryOutputBuffer original(BinaryStringLengthUTF8);
    Bytes data = PatternBytes(10000);
    original.Write(data.data(), 10000);

    // The copy takes over the string length mode and has its own bytes: adding one to the original
    // leaves the copy at 10000.
    BinaryOutputBuffer copy(original);
    EXPECT_EQ(copy.GetStringLengthMode(), BinaryStringLengthUTF8);
    EXPECT_EQ(BytesOf(copy), data);
    original.AddByte(1);
    EXPECT_EQ(copy.GetTotalDataSize(), 10000u);

    // After the move the source reports size 0 and can be written to like a new buffer.
    BinaryOutputBuffer moved(std::move(copy));
    EXPECT_EQ(BytesOf(moved), data);
    EXPECT_EQ(copy.GetTotalDataSize(), 0u);
    // The moved-from buffer stays usable.
    copy.Write("x", 1);
    EXPECT_EQ(BytesOf(copy), Bytes{'x'});
}

TEST(BinaryOutputBuffer, CopiesAllDataToSinksAndOutputs)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    Bytes data = PatternBytes(17000);
    buffer.Write(data.data(), 17000);

    // Both checksums start from the same value. The sink receives 17000 bytes in blocks, the
    // expected one gets them in one call, so they agree only if the blocks arrive complete and in
    // order.
    CCrc16 crc(0xFFFF), expected(0xFFFF);
    expected.AddBytes(data.data(), 17000);
    buffer.CopyAllDataToDataSink(crc);
    EXPECT_EQ(crc.Get(), expected.Get());

    BinaryOutputBuffer target(BinaryStringLength7Bit);
    // The one byte in front shifts the copied data against the block edges of the target, so
    // source and target blocks do not line up.
    target.Write("h", 1);
    buffer.CopyAllDataToBinaryOutput(target);
    Bytes joined = {'h'};
    joined.insert(joined.end(), data.begin(), data.end());
    EXPECT_EQ(BytesOf(target), joined);

    // As a data sink the buffer appends.
    ZVDataSink& sink = target;
    // Called through the base class, AddBytes must end up in the same data as Write: 1 + 17000 + 2
    // = 17003.
    sink.AddBytes(reinterpret_cast<unsigned char const*>("yz"), 2);
    EXPECT_EQ(target.GetTotalDataSize(), 17003u);
}

TEST(BinaryInputFromBinaryOutputBuffer, ReadsAcrossBlocks)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    Bytes data = PatternBytes(20000);
    buffer.Write(data.data(), 20000);

    // The steps stay inside a block, match it exactly, cross an edge or span all three blocks. A
    // fresh reader starts at the front again.
    for (unsigned step : {1u, 7u, 1000u, 8192u, 8193u, 20000u}) {
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        EXPECT_EQ(in.GetLength(), 20000u);
        Bytes read;
        while (!in.IsEOF()) {
            // Without the limit the last read would run past the end and throw. A step of 8193
            // gives reads of 8193, 8193 and 3614.
            unsigned n = std::min(step, 20000u - in.Tell());
            Bytes piece(n);
            in.Read(piece.data(), n);
            read.insert(read.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(read, data) << step;
    }
}

TEST(BinaryInputFromBinaryOutputBuffer, EOFReportsTheMissingPart)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.Write("0123456789", 10);
    CBinaryInputFromBinaryOutputBuffer in(&buffer);
    char text[10];
    in.Read(text, 6);
    try {
        // Four bytes are left and ten are asked for, so the exception reports the 6 missing ones
        // and offset 10, the end of the data.
        in.Read(text, 10);
        FAIL() << "no exception";
    } catch (CBinaryInput::EOFException const& e) {
        EXPECT_EQ(e.m_ByteCount, 6u);
        EXPECT_EQ(e.m_Offset, 10u);
    }
}

TEST(BinaryInputFromBinaryOutputBuffer, SeeksAndSeesLaterWrites)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    Bytes data = PatternBytes(8192);
    buffer.Write(data.data(), 8192);
    CBinaryInputFromBinaryOutputBuffer in(buffer);

    // The first block is exactly full, so this position is the end of the data and also a block
    // edge. One further is refused and leaves the position alone.
    EXPECT_TRUE(in.Seek(8192));
    EXPECT_TRUE(in.IsEOF());
    EXPECT_FALSE(in.Seek(8193));
    EXPECT_EQ(in.Tell(), 8192u);

    // Bytes appended after the reader reached the end are read next, also
    // when they start a new block.
    buffer.Write("ab", 2);
    char two[2];
    in.Read(two, 2);
    EXPECT_EQ(std::string(two, 2), "ab");

    // Going back from the second block to the last byte of the first must find the old data.
    EXPECT_TRUE(in.Seek(8191));
    unsigned char last;
    in.Read(&last, 1);
    EXPECT_EQ(last, data[8191]);
}

TEST(BinaryInputFromBinaryOutputBuffer, StreamRoundTripKeepsTheMode)
{
    BinaryOutputBuffer buffer(BinaryStringLengthUTF8);
    buffer << std::string(200, 'x') << 42;
    // The reader takes the string length mode from the buffer, so lengths are read the way they
    // were written without the caller passing the mode again.
    CBinaryInputFromBinaryOutputBuffer in(buffer);
    EXPECT_EQ(in.GetStringLengthMode(), BinaryStringLengthUTF8);
    std::string s;
    int v;
    in >> s >> v;
    EXPECT_EQ(s, std::string(200, 'x'));
    EXPECT_EQ(v, 42);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
