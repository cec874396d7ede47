// Owned logic memory: allocation and its guard word, loading, copies, range
// checks that cannot wrap, and the typed reads and writes of the interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "ClientAccessContext.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the data together with the guard behind it, because the allocated length counts both. A
// block without memory gives an empty vector, so tests can compare it with {}.
Bytes Allocation(CMemoryBlock const& block)
{
    unsigned char const* d = block.GetVMData();
    return d != nullptr ? Bytes(d, d + block.GetAllocatedDataLength()) : Bytes();
}

// Builds a block that owns a copy of the bytes. The guard is added by the block itself and is not
// part of the argument.
CMemoryBlock BlockOf(Bytes const& data)
{
    CMemoryBlock b;
    b.CopyData(static_cast<unsigned>(data.size()), data.data());
    return b;
}

// The four guard bytes in memory order. Read as a little-endian 32-bit word they are 0x600DBEEF.
Bytes const Guard = {0xEF, 0xBE, 0x0D, 0x60};

// The first argument is taken by value so that it can be extended and returned; tests use it to
// write an expected allocation as data plus guard.
Bytes Plus(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A memory interface that is not a block.
class OtherMemory : public CVMMemoryInterface {
public:
    // The range check agrees to everything on purpose. When a copy from this object is refused,
    // the reason is then that it is not a block, and not a failed range check.
    bool IsDataWithinBlock(unsigned, unsigned) const override { return true; }
    bool GetValueAtOffset(unsigned, ElementaryType, unsigned, CValue&) const override { return false; }
    bool GetCompositeValueAtOffset(unsigned, ElementaryType, unsigned, CValue&) const override { return false; }
    unsigned SetValueAtOffset(CClientAccessContext const&, unsigned, unsigned, CValue const&, ErrorLocation const&,
                              CErrorLog&) const override
    {
        // The same status that a block returns for a refused write in the tests below.
        return 2;
    }
    unsigned GetOffset() const override { return 0; }
    unsigned char* GetVMData() const override { return nullptr; }
    bool CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const override { return false; }
};

}  // namespace

// The steps share one block and build on each other, so their order matters: each one starts from
// the length and content the previous one left.
TEST(MemoryBlockTest, AllocationCarriesTheGuardWord)
{
    CMemoryBlock b;
    EXPECT_EQ(b.GetVMData(), nullptr);
    EXPECT_EQ(b.GetAllocatedDataLength(), 0u);
    EXPECT_TRUE(b.CheckGuardBytes());   // empty

    ASSERT_TRUE(b.AllocateNewData(3));
    EXPECT_EQ(b.GetDataLength(), 3u);
    // Three data bytes and four guard bytes make an allocation of seven, while the data length
    // stays at three.
    EXPECT_EQ(Allocation(b), Plus({0, 0, 0}, Guard));
    EXPECT_TRUE(b.CheckGuardBytes());

    // The same length keeps the data; another length starts over with zeros.
    b.GetVMData()[1] = 0x55;
    b.AllocateNewData(3);
    EXPECT_EQ(Allocation(b), Plus({0, 0x55, 0}, Guard));
    b.AllocateNewData(2);
    EXPECT_EQ(Allocation(b), Plus({0, 0}, Guard));

    // One byte written behind the data breaks the guard.
    b.GetVMData()[2] = 0;
    // With two data bytes, index 2 is the first guard byte. It held 0xEF, so the zero written
    // there no longer matches.
    EXPECT_FALSE(b.CheckGuardBytes());
    b.SetGuardBytes();
    EXPECT_TRUE(b.CheckGuardBytes());

    // Length zero releases the memory altogether; not even a guard is kept.
    b.AllocateNewData(0);
    EXPECT_EQ(b.GetVMData(), nullptr);
    EXPECT_EQ(b.GetAllocatedDataLength(), 0u);

    // A length whose guard cannot be counted in 32 bits is refused.
    EXPECT_FALSE(b.AllocateNewData(0xFFFFFFFE));
    // 0xFFFFFFFE plus four guard bytes is 0x100000002, which would wrap to an allocation of 2
    // bytes. The refusal leaves the block empty.
    EXPECT_EQ(b.GetAllocatedDataLength(), 0u);

    b = BlockOf({7, 8});
    EXPECT_EQ(Allocation(b), Plus({7, 8}, Guard));
    b.FreeMemoryBlock();
    EXPECT_EQ(b.GetDataLength(), 0u);
    EXPECT_EQ(b.GetVMData(), nullptr);
}

// Copying duplicates the bytes without recomputing the guard, so damage done before a copy can
// still be detected afterwards. The damaged block is therefore used as the source throughout.
TEST(MemoryBlockTest, CopiesTakeTheWholeAllocation)
{
    CMemoryBlock a = BlockOf({1, 2, 3});
    // Index 4 is the second guard byte, behind three data bytes.
    a.GetVMData()[4] = 0;   // damage the guard: a copy keeps it as it is
    CMemoryBlock copy(a);
    EXPECT_NE(copy.GetVMData(), a.GetVMData());
    EXPECT_EQ(Allocation(copy), Allocation(a));
    EXPECT_FALSE(copy.CheckGuardBytes());

    // The target starts with a different length, so the assignment has to replace its allocation
    // and cannot just overwrite the bytes in place.
    CMemoryBlock assigned = BlockOf({9});
    assigned = a;
    EXPECT_EQ(Allocation(assigned), Allocation(a));
    assigned = CMemoryBlock();
    EXPECT_EQ(assigned.GetVMData(), nullptr);

    // The move takes over the allocation, damaged guard included, and leaves the source without
    // memory.
    CMemoryBlock moved(std::move(copy));
    EXPECT_EQ(Allocation(moved), Allocation(a));
    EXPECT_EQ(copy.GetVMData(), nullptr);   // NOLINT(bugprone-use-after-move)
}

// The length given to the load counts data and guard together, as in the allocated length. A
// length of 6 therefore gives 2 data bytes, and 4 gives none but still loads a guard.
TEST(MemoryBlockTest, LoadDataReadsDataAndStoredGuard)
{
    Bytes const stream = {0xA1, 0xA2, 1, 2, 3, 4, 0xFF};
    struct Case {
        unsigned length;
        bool ok;
        unsigned dataLength;
        Bytes allocation;
    } const cases[] = {
        {0, true, 0, {}},
        {6, true, 2, {0xA1, 0xA2, 1, 2, 3, 4}},   // the guard as stored, not rewritten
        {4, true, 0, {0xA1, 0xA2, 1, 2}},
        {7, true, 3, stream},
        {3, false, 0, {}},     // no room for a guard
        {8, false, 0, {}},     // more than the stream holds
        {0xFFFFFFFF, false, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.length);
        // A new reader for each case, so that every load starts at the first byte of the stream.
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, stream.data(), static_cast<unsigned>(stream.size()));
        // The block already holds data, so a refused load must also be seen to empty it; the old
        // bytes may not stay behind.
        CMemoryBlock b = BlockOf({5, 5});
        EXPECT_EQ(b.LoadData(c.length, in), c.ok);
        EXPECT_EQ(b.GetDataLength(), c.dataLength);
        EXPECT_EQ(Allocation(b), c.allocation);
    }
}

// A check written as offset + size <= 16 would accept the wrapping cases: 0xFFFFFFF8 + 0x10 wraps
// to 8 and 8 + 0xFFFFFFFF wraps to 7. An empty range is allowed right at the end, offset 16, but
// not behind it.
TEST(MemoryBlockTest, RangeChecksNeverWrap)
{
    CMemoryBlock b;
    b.AllocateNewData(16);
    struct Case {
        unsigned offset, size;
        bool within;
    } const cases[] = {
        {0, 16, true},          {16, 0, true},          {15, 1, true},
        {16, 1, false},         {0, 17, false},         {17, 0, false},
        {8, 0xFFFFFFFF, false}, {0xFFFFFFFF, 2, false}, {0xFFFFFFF8, 0x10, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(b.IsDataWithinBlock(c.offset, c.size), c.within) << c.offset << "+" << c.size;

    CMemoryBlock empty;
    EXPECT_TRUE(empty.IsDataWithinBlock(0, 0));
    EXPECT_FALSE(empty.IsDataWithinBlock(0, 1));
}

// Reads are checked against the data length, and strings additionally against the count stored in
// front of their characters. That count comes from memory and may claim more than is there.
TEST(MemoryBlockTest, ReadsStayInsideTheData)
{
    // A STRING "ab", a WSTRING claiming 4 units with only 3 present, LE numbers.
    CMemoryBlock b = BlockOf({2, 0, 'a', 'b', 4, 0, 'x', 0, 'y', 0, 0x34, 0x12});
    struct Case {
        unsigned offset;
        ElementaryType type;
        unsigned size;
        bool ok;
        std::string text;
    } const cases[] = {
        {0, ET_STRING, 4, true, "'ab'"},
        {10, ET_INT, 2, true, "4660"},
        {11, ET_INT, 2, false, ""},           // one byte past the end
        {4, ET_WSTRING, 8, false, ""},        // its length word counts beyond the data
        {10, ET_STRING, 2, false, ""},        // length word 0x1234
        {12, ET_STRING, 0, false, ""},        // no room for the length word
        {0xFFFFFFFF, ET_BOOL, 1, false, ""},
        {0, ET_COMPOSITE, 4, false, ""},      // no logic-memory form
        {12, ET_UNDEFINED, 0, true, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        // Starts with a value, so that a refused read must be seen to reset it to undefined.
        CValue v(7);
        EXPECT_EQ(b.GetValueAtOffset(c.offset, c.type, c.size, v), c.ok);
        // The ET_UNDEFINED read succeeds with size 0 and has no text to compare, so it is left out
        // here.
        if (c.ok && !c.text.empty()) {
            CTextOutputString out;
            v.GetAsText(nullptr, out);
            // Strings print with single quotes. The bytes 0x34, 0x12 form 0x1234, which prints as
            // 4660.
            EXPECT_EQ(out.GetString(), c.text);
        } else if (!c.ok) {
            EXPECT_TRUE(v.IsUndefined());
        }
    }
}

TEST(MemoryBlockTest, CompositeReadsCheckTheWholeExtent)
{
    CMemoryBlock b = BlockOf({1, 2, 3, 4, 5, 6, 7, 8});
    CValue v;
    // Three INTs of two bytes from offset 2 end at byte 8, exactly the end of the data.
    ASSERT_TRUE(b.GetCompositeValueAtOffset(2, ET_INT, 3, v));
    ASSERT_EQ(v.GetType(), ET_COMPOSITE);
    CCompositeValue const* c = v.GetCompositeValue();
    ASSERT_EQ(c->GetElementCount(), 3u);
    EXPECT_EQ(Bytes(c->GetData(), c->GetData() + 6), (Bytes{3, 4, 5, 6, 7, 8}));

    // A refused composite read leaves the target as it was, unlike GetValueAtOffset, which resets
    // it to undefined. The 5 is a DINT, and the type is checked at the end.
    CValue untouched(5);
    // Four INTs need bytes 2 to 9, but the data ends after byte 7.
    EXPECT_FALSE(b.GetCompositeValueAtOffset(2, ET_INT, 4, untouched));
    // 0x20000000 LINTs are 4 GiB: 0 bytes if the product wrapped in 32 bits.
    EXPECT_FALSE(b.GetCompositeValueAtOffset(0, ET_LINT, 0x20000000, untouched));
    // Zero elements need no room, yet a start behind the end is still refused.
    EXPECT_FALSE(b.GetCompositeValueAtOffset(9, ET_BYTE, 0, untouched));
    EXPECT_EQ(untouched.GetType(), ET_DINT);
}

TEST(MemoryBlockTest, WritesStayInsideTheData)
{
    CClientAccessContext who("127.0.0.1");
    CErrorLogToNull log;
    ErrorLocationNull nowhere;
    CValue text;
    text.SetString("hello", ET_STRING);
    CValue composite;
    // One byte of payload fits the size of 1 used below, so the refusal is due to the composite
    // type and not to missing room.
    composite.SetCompositeValue(new CCompositeValue(ET_BYTE, 1, "x"));
    struct Case {
        unsigned offset, size;
        CValue value;
        // 0 means written, 2 means refused with the data unchanged.
        unsigned status;
        Bytes data;
    } const cases[] = {
        {1, 2, CValue(static_cast<short>(0x0102)), 0, {0, 2, 1, 0, 0, 0}},
        {5, 2, CValue(static_cast<short>(1)), 2, {0, 0, 0, 0, 0, 0}},      // one byte past the end
        {0xFFFFFFFF, 2, CValue(static_cast<short>(1)), 2, {0, 0, 0, 0, 0, 0}},
        {0, 1, CValue(static_cast<short>(1)), 2, {0, 0, 0, 0, 0, 0}},      // too small for an INT
        {0, 5, text, 0, {3, 0, 'h', 'e', 'l', 0}},                         // a string cut to its room
        {0, 1, composite, 2, {0, 0, 0, 0, 0, 0}},
        {6, 0, CValue(), 0, {0, 0, 0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case writes into fresh zeros, so the expected bytes show the effect of that write
        // alone. Five bytes of room for "hello" leave three characters after the two-byte length
        // word, hence "hel".
        CMemoryBlock b;
        b.AllocateNewData(6);
        EXPECT_EQ(b.SetValueAtOffset(who, c.offset, c.size, c.value, nowhere, log), c.status);
        EXPECT_EQ(Allocation(b), Plus(c.data, Guard));
    }
    // Refused writes are told by their status only and add nothing to the error count.
    EXPECT_EQ(log.GetErrorCount(), 0u);
}

TEST(MemoryBlockTest, CopyDataFromFollowsReferencesToABlock)
{
    CMemoryBlock source = BlockOf({10, 11, 12, 13, 14, 15});
    CMemoryRef outer(&source, 1);
    // The cast selects the constructor that refers to the other reference as a memory of its own.
    // Without it, the overload for references would apply the offset to the block directly and
    // there would be no chain to follow.
    CMemoryRef chained(static_cast<CVMMemoryInterface const*>(&outer), 2);   // byte 3 of the source
    OtherMemory other;

    struct Case {
        char const* name;
        CMemoryRef from;
        unsigned offset, size;
        bool ok;
        Bytes data;
    } const cases[] = {
        {"chain", chained, 1, 3, true, {0, 13, 14, 15}},
        {"direct", CMemoryRef(&source, 0), 0, 4, true, {10, 11, 12, 13}},
        {"source end passed", chained, 0, 4, false, {0, 0, 0, 0}},
        {"destination end passed", CMemoryRef(&source, 0), 2, 3, false, {0, 0, 0, 0}},
        {"no target", CMemoryRef(), 0, 1, false, {0, 0, 0, 0}},
        {"not a block", CMemoryRef(&other, 0), 0, 1, false, {0, 0, 0, 0}},
        {"source offset wraps", CMemoryRef(static_cast<CVMMemoryInterface const*>(&outer), 0xFFFFFFFF), 0, 1,
         false, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryBlock b;
        b.AllocateNewData(4);
        EXPECT_EQ(b.CopyDataFrom(c.offset, c.from, c.size), c.ok);
        // A refused copy must not write a part of the range. In the wrapping case 1 + 0xFFFFFFFF
        // would become 0 and copy the byte 10, so an unchanged target shows that the sum was not
        // cut to 32 bits.
        EXPECT_EQ(Allocation(b), Plus(c.data, Guard));
    }

    // Block to block, overlapping ranges included.
    CMemoryBlock b = BlockOf({1, 2, 3, 4, 5});
    // Moves bytes 0 to 2 onto bytes 1 to 3. A plain ascending byte loop would read bytes it had
    // already overwritten and give 1, 1, 1, 1, 5.
    EXPECT_TRUE(b.CopyDataFrom(3, 1, &b, 0));
    EXPECT_EQ(Allocation(b), Plus({1, 1, 2, 3, 5}, Guard));
    // The destination range would wrap to end at byte 1, so it has to be refused.
    EXPECT_FALSE(b.CopyDataFrom(2, 0xFFFFFFFF, &b, 0));
    EXPECT_FALSE(b.CopyDataFrom(1, 0, nullptr, 0));
}

}  // namespace ZV_TEST_FILE_ID
