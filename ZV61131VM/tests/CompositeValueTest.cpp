// Arrays of fixed-size elements: elements, copies, files and the stream body.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CompositeValue.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Checks CCompositeValue, an array that holds an element type, a count and the elements' bytes.
// Data copies those bytes out for comparison, and Saved runs SaveCompositeValue into a buffer and
// returns the stream body. That body is one type byte, a four-byte count with the low byte first,
// then the element data. The tests go from element access through copying and moving to loading
// from a stream and from a file, including what the array holds after each kind of failure.
Bytes Data(CCompositeValue const& c) { return Bytes(c.GetData(), c.GetData() + c.GetDataLength()); }

Bytes Saved(CCompositeValue const& c)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    c.SaveCompositeValue(out);
    // The caller owns this array and must free it with delete[], so the bytes are copied into the
    // vector first.
    unsigned char* bytes = out.ToByteArray();
    Bytes result(bytes, bytes + out.GetTotalDataSize());
    delete[] bytes;
    return result;
}

} // namespace

TEST(CompositeValueTest, ElementsInLogicMemoryLayout)
{
    // Each INT takes two bytes, low byte first: FF FF reads as -1 and 34 12 as 0x1234.
    unsigned char const data[] = {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12};
    CCompositeValue const c(ET_INT, 3, data);
    EXPECT_EQ(c.GetType(), ET_INT);
    EXPECT_EQ(c.GetElementCount(), 3u);
    EXPECT_EQ(c.GetDataLength(), 6u);

    struct Case {
        unsigned m_Index;
        bool m_Found;
        short m_Value;
    };
    Case const cases[] = {{0, true, 1}, {1, true, -1}, {2, true, 0x1234}, {3, false, 99}, {1000, false, 99}};
    for (Case const& k : cases) {
        // Set afresh for each index, so that 99 after a failed lookup shows the output was left
        // alone.
        CValue out(static_cast<short>(99));
        EXPECT_EQ(c.GetElement(k.m_Index, out), k.m_Found) << k.m_Index;
        EXPECT_EQ(out.GetType(), ET_INT);
        EXPECT_EQ(out.GetINT(), k.m_Value) << k.m_Index;
    }

    // Without a fixed element size there are no elements to read.
    CCompositeValue const strings(ET_STRING, 4, data);
    // The count of 4 passed to the constructor is not kept, because STRING has no fixed element
    // size.
    EXPECT_EQ(strings.GetElementCount(), 0u);
    CValue out(1);
    EXPECT_FALSE(strings.GetElement(0, out));
    EXPECT_EQ(out.GetDINT(), 1);

    CCompositeValue const empty;
    EXPECT_EQ(empty.GetType(), ET_UNDEFINED);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_FALSE(empty.GetElement(0, out));
}

TEST(CompositeValueTest, CopiesAreDeep)
{
    unsigned char const data[] = {1, 2, 3, 4};
    // Allocated on the heap so that it can be destroyed before the copies are read; a shared
    // buffer would be gone by then.
    auto* original = new CCompositeValue(ET_WORD, 2, data);
    CCompositeValue copy(*original);
    // Starts with another type and a shorter buffer, so the assignment has to replace type, size
    // and bytes.
    CCompositeValue assigned(ET_BYTE, 1, data);
    assigned = *original;
    delete original;
    EXPECT_EQ(Data(copy), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Data(assigned), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(assigned.GetType(), ET_WORD);

    CCompositeValue& alias = copy;
    // Self-assignment: freeing the old buffer before copying from it would lose the data.
    copy = alias;
    EXPECT_EQ(Data(copy), (Bytes{1, 2, 3, 4}));

    CCompositeValue moved(std::move(copy));
    EXPECT_EQ(Data(moved), (Bytes{1, 2, 3, 4}));
    // The source of a move must end up empty, so that only one object owns the buffer.
    EXPECT_EQ(copy.GetElementCount(), 0u);
}

TEST(CompositeValueTest, SaveAndLoadRoundTrip)
{
    unsigned char const data[] = {0x10, 0x20, 0x30};
    CCompositeValue const c(ET_BYTE, 3, data);
    Bytes const saved = Saved(c);
    EXPECT_EQ(saved, (Bytes{ET_BYTE, 3, 0, 0, 0, 0x10, 0x20, 0x30}));

    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, saved.data(), static_cast<unsigned>(saved.size()));
    // The differing type and zero count must both be overwritten from the stream.
    CCompositeValue loaded(ET_LREAL, 0, nullptr);
    ASSERT_TRUE(loaded.LoadCompositeValue(in));
    EXPECT_EQ(loaded.GetType(), ET_BYTE);
    EXPECT_EQ(Data(loaded), (Bytes{0x10, 0x20, 0x30}));
    // The load must take exactly its own body, or whatever followed it in a stream would be read
    // from the wrong place.
    EXPECT_TRUE(in.IsEOF());

    EXPECT_EQ(Saved(CCompositeValue()), (Bytes{0, 0, 0, 0, 0}));
}

TEST(CompositeValueTest, LoadRejectsBodiesThatCannotBeArrays)
{
    struct Case {
        char const* m_pName;
        Bytes m_Body;
        bool m_Throws;
    };
    // The first count is 0x1FFFFFFF; times 8 bytes that is 0xFFFFFFF8, which still fits 32 bits,
    // so it is the end of the data that stops the load. The second case needs 8 bytes and has 5.
    Case const cases[] = {
        // A count far beyond the data: the stream ends before memory is claimed.
        {"huge count", {ET_LREAL, 0xFF, 0xFF, 0xFF, 0x1F, 1, 2, 3}, true},
        {"data cut short", {ET_DINT, 2, 0, 0, 0, 1, 2, 3, 4, 5}, true},
        {"missing count", {ET_DINT, 2}, true},
    };
    unsigned char const old[] = {7};
    for (Case const& c : cases) {
        CCompositeValue loaded(ET_BYTE, 1, old);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, c.m_Body.data(), static_cast<unsigned>(c.m_Body.size()));
        EXPECT_THROW(loaded.LoadCompositeValue(in), CBinaryInput::EOFException) << c.m_pName;
        // The array is unchanged by a failed load.
        EXPECT_EQ(Data(loaded), (Bytes{7})) << c.m_pName;
    }

    struct Refusal {
        char const* m_pName;
        Bytes m_Body;
    };
    // A count of 0x20000000 times 8 bytes is 0x100000000, the first LREAL size that no longer fits
    // 32 bits.
    Refusal const refusals[] = {
        {"elements without a fixed size", {ET_STRING, 2, 0, 0, 0, 'a', 'b'}},
        {"more than 4 GiB", {ET_LREAL, 0, 0, 0, 0x20}},
    };
    for (Refusal const& r : refusals) {
        CCompositeValue loaded(ET_BYTE, 1, old);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, r.m_Body.data(), static_cast<unsigned>(r.m_Body.size()));
        // A refused body returns false and empties the array, whereas a stream that ends early
        // throws and keeps the old contents.
        EXPECT_FALSE(loaded.LoadCompositeValue(in)) << r.m_pName;
        EXPECT_EQ(loaded.GetElementCount(), 0u) << r.m_pName;
        EXPECT_EQ(loaded.GetData(), nullptr) << r.m_pName;
    }
}

TEST(CompositeValueTest, ReadBYTEArrayFromFile)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("data.bin");
    {
        // The inner scope closes the file, so its bytes are written out before the array reads it.
        std::ofstream f(path, std::ios::binary);
        // The length is explicit because the second byte is NUL.
        f.write("\x01\x00\xFF", 3);
    }
    std::string const empty = dir.File("empty.bin");
    { std::ofstream f(empty, std::ios::binary); }

    unsigned char const old[] = {1, 2, 3, 4};
    CCompositeValue c(ET_WORD, 2, old);
    ASSERT_TRUE(c.ReadBYTEArrayFromFile(CZVFilePath(path)));
    EXPECT_EQ(c.GetType(), ET_BYTE);
    EXPECT_EQ(Data(c), (Bytes{1, 0, 0xFF}));

    // An empty file is a success with no elements; the type still becomes BYTE.
    ASSERT_TRUE(c.ReadBYTEArrayFromFile(CZVFilePath(empty)));
    EXPECT_EQ(c.GetType(), ET_BYTE);
    EXPECT_EQ(c.GetElementCount(), 0u);

    CCompositeValue missing(ET_WORD, 2, old);
    EXPECT_FALSE(missing.ReadBYTEArrayFromFile(CZVFilePath(dir.File("missing.bin"))));
    // A file that cannot be read also clears the old contents.
    EXPECT_EQ(missing.GetElementCount(), 0u);
    EXPECT_EQ(missing.GetData(), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
