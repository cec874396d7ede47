// Reading a disk file through the 1024-byte cache.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "BinaryInputFile.h"
#include "BinaryStreamTestSupport.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

std::string WriteFile(ZVTestTempDir const& dir, Bytes const& data)
{
    std::string path = dir.File("input.bin");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path;
}

TEST(BinaryInputFile, MixedReadSizesDeliverTheFile)
{
    ZVTestTempDir dir;
    Bytes data = PatternBytes(6000);
    std::string path = WriteFile(dir, data);
    // Each sequence adds up to 6000, so IsEOF must hold after its last read. In the second one, 1
    // + 1023 ends exactly at the cache size of 1024, and 1025 is one byte more than the cache
    // holds.
    std::vector<unsigned> const sequences[] = {
        {924, 2000, 10, 3066},        // a large read with 100 bytes cached
        {1, 1023, 1024, 1025, 2927},  // reads around the cache size
        {6000},
        {5000, 1000},
    };
    for (auto const& reads : sequences) {
        CBinaryInputFile in(BinaryStringLength7Bit);
        ASSERT_TRUE(in.OpenBinaryFile(CZVFilePath(path)));
        EXPECT_EQ(in.GetLength(), 6000u);
        Bytes read;
        for (unsigned n : reads) {
            Bytes piece(n);
            in.Read(piece.data(), n);
            read.insert(read.end(), piece.begin(), piece.end());
            EXPECT_EQ(in.GetTotalBytesRead(), read.size());
        }
        EXPECT_TRUE(in.IsEOF());
        EXPECT_EQ(read, data);
    }
}

TEST(BinaryInputFile, ShortReadThrowsAndLeavesThePosition)
{
    ZVTestTempDir dir;
    Bytes data = PatternBytes(3000);
    CBinaryInputFile in(BinaryStringLength7Bit);
    ASSERT_TRUE(in.OpenBinaryFile(CZVFilePath(WriteFile(dir, data))));
    Bytes piece(2900);
    in.Read(piece.data(), 2900);
    // 100 bytes are left: 101 is one too many, and 2000 is also larger than the cache. Both must
    // report the unchanged offset 2900 and the full count asked for.
    for (unsigned n : {101u, 2000u}) {
        try {
            in.Read(piece.data(), n);
            ADD_FAILURE() << "no exception";
        } catch (CBinaryInput::EOFException const& e) {
            EXPECT_EQ(e.m_Offset, 2900u);
            EXPECT_EQ(e.m_ByteCount, n);
        }
    }
    // The stream still stands before the last 100 bytes.
    in.Read(piece.data(), 100);
    // Only the first 100 bytes of piece come from this read; the rest is left over from the read
    // of 2900.
    EXPECT_EQ(Bytes(piece.begin(), piece.begin() + 100), Bytes(data.begin() + 2900, data.end()));
    EXPECT_TRUE(in.IsEOF());
}

TEST(BinaryInputFile, SeekEmptiesTheCache)
{
    ZVTestTempDir dir;
    Bytes data = PatternBytes(3000);
    CBinaryInputFile in(BinaryStringLength7Bit);
    ASSERT_TRUE(in.OpenBinaryFile(CZVFilePath(WriteFile(dir, data))));
    unsigned char b;
    in.Read(&b, 1);
    // Offset 2500 lies outside the first 1024 bytes, so a cache kept from the first read would
    // deliver the wrong byte.
    EXPECT_TRUE(in.Seek(2500));
    in.Read(&b, 1);
    EXPECT_EQ(b, data[2500]);
    EXPECT_TRUE(in.Seek(0));
    in.Read(&b, 1);
    EXPECT_EQ(b, data[0]);
    // Seeking to the length itself is allowed and means end of file; one byte further is refused.
    EXPECT_TRUE(in.Seek(3000));
    EXPECT_TRUE(in.IsEOF());
    EXPECT_FALSE(in.Seek(3001));
}

TEST(BinaryInputFile, MissingFileKeepsTheError)
{
    ZVTestTempDir dir;
    CBinaryInputFile in(BinaryStringLength7Bit);
    EXPECT_FALSE(in.OpenBinaryFile(CZVFilePath(dir.File("missing.bin"))));
    EXPECT_EQ(in.GetLastError(), ENOENT);
    unsigned char b;
    // A reader whose open failed behaves like an empty stream: reading throws the end-of-data
    // exception.
    EXPECT_THROW(in.Read(&b, 1), CBinaryInput::EOFException);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
