// Inflating input: round trips of zlib output, seeking, and corrupt or short
// compressed data that must fail rather than hang.
#include <gtest/gtest.h>

#include <zlib.h>

#include <stdexcept>

#include "BinaryInputData.h"
#include "BinaryInputZlibInflate.h"
#include "BinaryStreamTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

// compress2 takes the room in out through size and puts the real length back there. compressBound
// is the worst case for this input, so the call cannot run out of space, and the resize then cuts
// off the unused tail.
Bytes Compress(Bytes const& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// A read-only source that counts the calls the inflater makes on it.
class CountingSource : public BinaryInputFromReadOnlyData {
public:
    explicit CountingSource(Bytes const& bytes)
        : BinaryInputFromReadOnlyData(BinaryStringLengthNotAllowed, bytes.data(), static_cast<unsigned>(bytes.size()))
    {
    }
    // Both overrides count first and then forward unchanged, so the inflater sees an ordinary
    // source and a test can tell from the counters whether it was touched.
    void Read(void* buf, unsigned n) override
    {
        ++m_Reads;
        BinaryInputFromReadOnlyData::Read(buf, n);
    }
    bool Seek(unsigned p) override
    {
        ++m_Seeks;
        return BinaryInputFromReadOnlyData::Seek(p);
    }
    int m_Reads = 0;
    int m_Seeks = 0;
};

// The source is allocated here and its raw pointer goes to the inflater; no test deletes it. A
// pointer returned through source is used only while the inflater is still alive.
BinaryInputZlibInflate MakeInflater(Bytes const& compressed, unsigned length, CountingSource** source = nullptr)
{
    auto* counting = new CountingSource(compressed);
    if (source != nullptr)
        *source = counting;
    return BinaryInputZlibInflate(BinaryStringLength7Bit, length, counting);
}

TEST(BinaryInputZlibInflate, RoundTripsFromEmptyToOneMegabyte)
{
    // 1023, 1024 and 1025 lie around the edge of one inflated window. Size 0 skips the read loop,
    // so there the end must be reported before anything was read.
    for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(65537),
                        size_t(1) << 20}) {
        SCOPED_TRACE(size);
        Bytes data = PatternBytes(size, static_cast<uint32_t>(size));
        Bytes compressed = Compress(data);
        auto in = MakeInflater(compressed, static_cast<unsigned>(size));
        EXPECT_EQ(in.GetLength(), size);
        Bytes read(size);
        // Uneven pieces exercise the hand-over between 1024-byte windows.
        size_t position = 0;
        // The step runs 1, 4, 13, 40, 121, 364, 1093, 3280, 4841 and so on. The remainder plus one
        // keeps it between 1 and 5000, so it is never 0 and the loop must end.
        for (unsigned step = 1; position < size; step = step * 3 % 5000 + 1) {
            // The last piece is cut to what is left, so the loop itself never asks for a byte past
            // the end.
            unsigned n = static_cast<unsigned>(std::min<size_t>(step, size - position));
            in.Read(read.data() + position, n);
            position += n;
            EXPECT_EQ(in.Tell(), position);
        }
        EXPECT_TRUE(in.IsEOF());
        EXPECT_EQ(read, data);
        unsigned char extra;
        EXPECT_THROW(in.Read(&extra, 1), CBinaryInput::EOFException);
    }
}

TEST(BinaryInputZlibInflate, BackwardSeekInflatesAgain)
{
    Bytes data = PatternBytes(10000);
    Bytes compressed = Compress(data);
    CountingSource* source;
    auto in = MakeInflater(compressed, 10000, &source);
    Bytes all(10000);
    in.Read(all.data(), 10000);

    EXPECT_TRUE(in.Seek(10));
    // Offset 10 left the window long ago, so the inflater has to rewind its source, and does so
    // with exactly one seek.
    EXPECT_EQ(source->m_Seeks, 1);
    Bytes again(100);
    in.Read(again.data(), 100);
    EXPECT_EQ(again, Bytes(data.begin() + 10, data.begin() + 110));

    // Forward seeks read on; a position past the end is refused.
    EXPECT_TRUE(in.Seek(9000));
    unsigned char b;
    in.Read(&b, 1);
    EXPECT_EQ(b, data[9000]);
    // The refused seek must not move the position: 9000 plus the one byte read gives 9001.
    // Position 10000, just behind the last byte, is still valid and counts as the end.
    EXPECT_FALSE(in.Seek(10001));
    EXPECT_EQ(in.Tell(), 9001u);
    EXPECT_TRUE(in.Seek(10000));
    EXPECT_TRUE(in.IsEOF());
}

TEST(BinaryInputZlibInflate, SeekInsideTheWindowLeavesTheSourceAlone)
{
    Bytes data = PatternBytes(5000);
    Bytes compressed = Compress(data);
    CountingSource* source;
    auto in = MakeInflater(compressed, 5000, &source);
    Bytes head(1500);
    in.Read(head.data(), 1500);
    // After 1500 bytes the current window covers offsets 1024 to 2047, so stepping back to 1499
    // needs no new input. The count is taken here so that the later read can be shown to add
    // nothing to it.
    int reads = source->m_Reads;

    // The byte just delivered is still in the last inflated window.
    EXPECT_TRUE(in.Seek(1499));
    unsigned char b;
    in.Read(&b, 1);
    EXPECT_EQ(b, data[1499]);
    EXPECT_EQ(source->m_Seeks, 0);
    EXPECT_EQ(source->m_Reads, reads);
}

TEST(BinaryInputZlibInflate, CorruptDataThrowsZlibError)
{
    Bytes data = PatternBytes(50000);
    Bytes good = Compress(data);
    struct Case {
        char const* name;
        Bytes compressed;
    };
    Bytes badHeader = good;
    // The first byte names the compression method and is part of the header check, so 0 is refused
    // before any data is inflated.
    badHeader[0] = 0x00;
    Bytes badBody = good;
    // Starting at offset 10 leaves the two header bytes intact, so the error has to come from the
    // compressed data.
    for (size_t i = 10; i < 40; ++i)
        badBody[i] ^= 0x5A;
    // The stream ends with the checksum of the plain data. All 50000 bytes inflate correctly here
    // and only the final comparison fails.
    Bytes badTrailer = good;
    badTrailer.back() ^= 0xFF;
    Case const cases[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 2)},
        {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"bad header", badHeader},
        {"bad body", badBody},
        {"bad checksum", badTrailer},
        {"garbage", PatternBytes(3000, 9)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Ask for one byte more than the data so that the trailer is checked.
        auto in = MakeInflater(c.compressed, 50001);
        Bytes read(50001);
        // A broken or cut stream must give the zlib error and not the end-of-data exception, or a
        // caller would take damage for a normal end.
        try {
            in.Read(read.data(), 50001);
            ADD_FAILURE() << "no exception";
        } catch (std::logic_error const& e) {
            EXPECT_STREQ(e.what(), "ZLIB error");
        } catch (CBinaryInput::EOFException const&) {
            ADD_FAILURE() << "end of data instead of a zlib error";
        }
    }
}

// The stream is complete and its checksum is right, only the declared length is too large. That is
// an end of data and not a zlib error, and asking again gives the same answer.
TEST(BinaryInputZlibInflate, DeclaredLengthBeyondTheDataEndsWithEOF)
{
    Bytes data = PatternBytes(3000);
    Bytes compressed = Compress(data);
    auto in = MakeInflater(compressed, 4000);
    Bytes read(3000);
    in.Read(read.data(), 3000);
    EXPECT_EQ(read, data);
    unsigned char b;
    EXPECT_THROW(in.Read(&b, 1), CBinaryInput::EOFException);
    EXPECT_THROW(in.Read(&b, 1), CBinaryInput::EOFException);
}

TEST(BinaryInputZlibInflate, RandomDamageNeverHangs)
{
    Bytes data = PatternBytes(20000, 3);
    Bytes good = Compress(data);
    // The fixed start value makes the damage the same in all runs. The first step gives
    // 3429651764, whose remainder by 8 is 4, so bit 4 is flipped in the byte picked by the higher
    // bits.
    uint32_t x = 7;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = good;
        for (int k = 0; k < 1 + round % 4; ++k) {
            x = x * 1103515245u + 12345u;
            damaged[(x >> 8) % damaged.size()] ^= static_cast<uint8_t>(1u << (x % 8));
        }
        x = x * 1103515245u + 12345u;
        // One round in three also cuts the stream at a random length, which may be 0.
        if (round % 3 == 0)
            damaged.resize((x >> 8) % damaged.size());
        auto in = MakeInflater(damaged, 20000);
        Bytes read(20000);
        // Success and both exceptions are accepted, since a flipped bit can show up in different
        // ways. What counts is that the read returns and that nothing else is thrown.
        try {
            in.Read(read.data(), 20000);
        } catch (std::logic_error const&) {
        } catch (CBinaryInput::EOFException const&) {
        }
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
