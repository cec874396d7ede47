// References into logic memory: chains of offsets, positions that would wrap,
// the typed accessors with their byte layout, strings and edge detectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ClientAccessContext.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "Utf8String.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Leaves the guard out, unlike the allocated length; tests that care about it call
// CheckGuardBytes.
Bytes Data(CMemoryBlock const& b) { return Bytes(b.GetVMData(), b.GetVMData() + b.GetDataLength()); }

// The new block has no data before the call, so the allocation always starts with zeros.
CMemoryBlock Zeros(unsigned n)
{
    CMemoryBlock b;
    b.AllocateNewData(n);
    return b;
}

// The wide string accessors take unsigned short units, while u"" literals are made of char16_t.
unsigned short const* Units(char16_t const* text) { return reinterpret_cast<unsigned short const*>(text); }

}  // namespace

// There are two ways to build on a reference: chaining keeps the first reference as the target,
// displacing takes over its target and adds to its offset. Both must end at the same byte.
TEST(MemoryRefTest, ChainedOffsetsAddUp)
{
    CMemoryBlock b = Zeros(16);
    b.GetVMData()[10] = 0x5A;
    CMemoryRef first(&b, 4);
    // The cast selects chaining; with the plain pointer the displacement constructor below would
    // be chosen.
    CMemoryRef second(static_cast<CVMMemoryInterface const*>(&first), 6);
    EXPECT_EQ(second.GetOffset(), 10u);
    // GetVMData returns the start of the block and not the position of the reference, so a caller
    // has to add GetOffset.
    EXPECT_EQ(second.GetVMData(), b.GetVMData());
    EXPECT_EQ(second.GetSINTAtOffset(0), 0x5A);
    CValue v;
    ASSERT_TRUE(second.GetValueAtOffset(0, ET_BYTE, 1, v));
    EXPECT_EQ(v.GetUSINT(), 0x5A);
    // From byte 10 of 16 there is room for six bytes: n = 6 is the last that fits and n = 7 the
    // first that does not.
    for (unsigned n = 0; n <= 8; ++n)
        EXPECT_EQ(second.IsDataWithinBlock(0, n), 10 + n <= 16) << n;

    // The displacement constructor stays on the same target.
    CMemoryRef displaced(&first, 6);
    EXPECT_EQ(displaced.GetTargetMem(), static_cast<CVMMemoryInterface const*>(&b));
    EXPECT_EQ(displaced.GetTargetMemOffset(), 10u);
    displaced.AdjustOffset(-3);
    EXPECT_EQ(displaced.GetTargetMemOffset(), 7u);

    // A reallocated block is followed: references fetch the data at each access.
    b.AllocateNewData(32);
    b.GetVMData()[10] = 0x6B;
    EXPECT_EQ(second.GetSINTAtOffset(0), 0x6B);
    // The limit follows the new length too: 10 + 22 = 32.
    EXPECT_TRUE(second.IsDataWithinBlock(0, 22));
}

// No sum of offsets may wrap around to a position inside the memory.
TEST(MemoryRefTest, PositionsBeyondThirtyTwoBitsDesignateNothing)
{
    CMemoryBlock b = Zeros(16);
    CMemoryRef high(&b, 0xFFFFFFF8);
    CMemoryRef chained(static_cast<CVMMemoryInterface const*>(&high), 0x10);   // 0x1'0000'0008
    // Wrapped to 32 bits this would be offset 8, well inside the block.
    CMemoryRef displaced(&high, 0x10);
    CMemoryRef adjusted(&b, 4);
    // One below zero; wrapping would make it 0xFFFFFFFF.
    adjusted.AdjustOffset(-5);
    CMemoryRef raised(&b, 0xFFFFFFF0);
    // Wrapped, this would be 0x10, exactly the end of the 16 bytes, where an empty range is
    // normally allowed. The zero-length check below tells that apart from a position that is
    // really out of range.
    raised.AdjustOffset(0x20);

    CClientAccessContext who("127.0.0.1");
    CErrorLogToNull log;
    for (CMemoryRef const* r : {&high, &chained, &displaced, &adjusted, &raised}) {
        EXPECT_FALSE(r->IsDataWithinBlock(0, 1));
        EXPECT_FALSE(r->IsDataWithinBlock(0, 0));
        CValue v;
        EXPECT_FALSE(r->GetValueAtOffset(0, ET_BYTE, 1, v));
        EXPECT_EQ(r->SetValueAtOffset(who, 0, 1, CValue(static_cast<unsigned char>(1)), ErrorLocationNull(), log), 2u);
        // The setter returns nothing; that it wrote nothing is shown by the comparison of the
        // whole block at the end.
        r->SetDINTAtOffset(0, -1);
        EXPECT_FALSE(r->SetEdgeAtOffset(0, true, true));
    }
    // The offset argument is added without wrapping too.
    CMemoryRef low(&b, 8);
    // 8 + 0xFFFFFFF8 is 0x100000000, which would wrap to the first byte of the block.
    EXPECT_FALSE(low.IsDataWithinBlock(0xFFFFFFF8, 4));
    low.SetINTAtOffset(0xFFFFFFF8, 0x1111);
    EXPECT_EQ(Data(b), Bytes(16, 0));
}

// A reference without a target can be called like any other: checks and copies are refused, writes
// return status 2, and getters give zero or a null pointer value.
TEST(MemoryRefTest, NoTargetRefusesEverything)
{
    CMemoryRef none;
    CClientAccessContext who("127.0.0.1");
    CErrorLogToNull log;
    CValue v(3);
    // Even an empty range is refused, whereas an empty block accepts it at offset 0.
    EXPECT_FALSE(none.IsDataWithinBlock(0, 0));
    EXPECT_FALSE(none.GetValueAtOffset(0, ET_INT, 2, v));
    EXPECT_FALSE(none.GetCompositeValueAtOffset(0, ET_INT, 1, v));
    EXPECT_EQ(none.SetValueAtOffset(who, 0, 2, CValue(static_cast<short>(1)), ErrorLocationNull(), log), 2u);
    EXPECT_EQ(none.GetVMData(), nullptr);
    EXPECT_FALSE(none.CopyDataFrom(0, none, 0));
    EXPECT_EQ(none.GetDINTAtOffset(0), 0);
    EXPECT_TRUE(none.GetPointerAddressAtOffset(0).IsNull());
    EXPECT_FALSE(none.SetEdgeAtOffset(0, true, true));
}

// Each case writes through the setter, compares the raw bytes and reads back through the getter.
// The byte comparison is needed because a setter and getter sharing the same wrong byte order
// would still agree with each other.
TEST(MemoryRefTest, TypedAccessorsAreLittleEndianAtAnyOffset)
{
    CMemoryBlock b = Zeros(12);
    CMemoryRef r(&b, 1);   // odd: nothing may assume alignment
    struct Case {
        char const* name;
        void (*set)(CMemoryRef const&);
        Bytes bytes;   // data bytes 1.. after the write
        bool (*check)(CMemoryRef const&);
    } const cases[] = {
        {"BOOL", [](CMemoryRef const& m) { m.SetBOOLAtOffset(0, true); }, {1},
         [](CMemoryRef const& m) { return m.GetBOOLAtOffset(0); }},
        {"SINT", [](CMemoryRef const& m) { m.SetSINTAtOffset(0, -2); }, {0xFE},
         [](CMemoryRef const& m) { return m.GetSINTAtOffset(0) == -2; }},
        {"INT", [](CMemoryRef const& m) { m.SetINTAtOffset(0, -2); }, {0xFE, 0xFF},
         [](CMemoryRef const& m) { return m.GetINTAtOffset(0) == -2; }},
        {"DINT", [](CMemoryRef const& m) { m.SetDINTAtOffset(0, 0x01020304); }, {4, 3, 2, 1},
         [](CMemoryRef const& m) { return m.GetDINTAtOffset(0) == 0x01020304; }},
        {"LINT", [](CMemoryRef const& m) { m.SetLINTAtOffset(0, -0x0102030405060708LL); },
         {0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE},
         [](CMemoryRef const& m) { return m.GetLINTAtOffset(0) == -0x0102030405060708LL; }},
        {"REAL", [](CMemoryRef const& m) { m.SetREALAtOffset(0, 1.5f); }, {0, 0, 0xC0, 0x3F},
         [](CMemoryRef const& m) { return m.GetREALAtOffset(0) == 1.5f; }},
        {"LREAL", [](CMemoryRef const& m) { m.SetLREALAtOffset(0, -2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0},
         [](CMemoryRef const& m) { return m.GetLREALAtOffset(0) == -2.0; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears only the data, so leftovers of a wider type cannot show up in the next case and
        // the guard stays as it was set.
        std::fill(b.GetVMData(), b.GetVMData() + 12, 0);
        c.set(r);
        Bytes expected(12, 0);
        // Shifted by one because the reference starts at byte 1. All 12 bytes are compared, so a
        // write that is too wide is noticed as well.
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 1);
        EXPECT_EQ(Data(b), expected);
        EXPECT_TRUE(c.check(r));
        EXPECT_TRUE(b.CheckGuardBytes());
    }

    Bytes pointer = {4, 0, 2, 0, 7, 0, 0, 0};
    std::copy(pointer.begin(), pointer.end(), b.GetVMData() + 3);
    // Offset 2 from a reference at byte 1 is byte 3, where the pointer was placed. Its area is
    // read from the start, the frame from byte 2 and the offset from byte 4, low byte first.
    PointerValue p = r.GetPointerAddressAtOffset(2);
    EXPECT_EQ(p.m_Area, PointerValue::Tag);
    EXPECT_EQ(p.m_Frame, 2);
    EXPECT_EQ(p.m_Offset, 7u);
}

TEST(MemoryRefTest, AccessorsOutsideTheMemoryTouchNothing)
{
    CMemoryBlock b = Zeros(8);
    // The filling is not zero, so a getter that returns 0 below has really refused the read and
    // not just found zeros.
    std::fill(b.GetVMData(), b.GetVMData() + 8, 0x11);
    CMemoryRef r(&b, 4);
    r.SetLINTAtOffset(0, -1);           // 4 bytes would land on the guard
    // Four bytes from 4 + 1 would end at 9, one past the data.
    r.SetDINTAtOffset(1, -1);
    r.SetLREALAtOffset(0, 1.0);
    r.SetSTRINGAtOffset(0, 10, 3, reinterpret_cast<unsigned char const*>("abc"));   // 5 bytes
    r.SetWSTRINGAtOffset(2, 10, 1, Units(u"a"));   // 4 bytes
    EXPECT_EQ(Data(b), Bytes(8, 0x11));
    EXPECT_TRUE(b.CheckGuardBytes());
    EXPECT_EQ(r.GetLINTAtOffset(0), 0);
    EXPECT_EQ(r.GetDINTAtOffset(1), 0);
    EXPECT_TRUE(r.GetPointerAddressAtOffset(0).IsNull());
    // An edge detector takes three bytes. From 4 + 2 they would end at 9, from 4 + 1 they end
    // exactly at 8.
    EXPECT_FALSE(r.SetEdgeAtOffset(2, true, true));
    EXPECT_TRUE(r.SetEdgeAtOffset(1, true, true));
}

TEST(MemoryRefTest, StringsAreCutToTheirMaximum)
{
    CMemoryBlock b = Zeros(16);
    CMemoryRef r(&b, 0);
    // Eight characters are offered but the maximum is five, so the count word holds 5 and the rest
    // is dropped.
    r.SetSTRINGAtOffset(1, 5, 8, reinterpret_cast<unsigned char const*>("abcdefgh"));
    EXPECT_EQ(Data(b), (Bytes{0, 5, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0}));

    Utf8String* s = Utf8StringCopy("xy", 2);
    r.SetSTRINGAtOffset(0, 10, s);
    // The setter copies the characters into the memory, so the caller still owns the string and
    // frees it.
    Utf8StringFree(s);
    EXPECT_EQ(Bytes(b.GetVMData(), b.GetVMData() + 4), (Bytes{2, 0, 'x', 'y'}));
    // The cast picks the overload for string objects. A null string is stored as an empty one,
    // with count 0.
    r.SetSTRINGAtOffset(0, 10, static_cast<Utf8String const*>(nullptr));
    EXPECT_EQ(Bytes(b.GetVMData(), b.GetVMData() + 2), (Bytes{0, 0}));

    std::fill(b.GetVMData(), b.GetVMData() + 16, 0);
    // The count and the maximum are in 16-bit units and not in bytes: three units take six bytes
    // after the count word. The accented letter is a single unit, 0xE9.
    r.SetWSTRINGAtOffset(2, 3, 4, Units(u"\u00e9bcd"));
    EXPECT_EQ(Data(b), (Bytes{0, 0, 3, 0, 0xE9, 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0}));
    unsigned short units[4] = {};
    // The result is the smaller of the stored count and the capacity, so the array is not written
    // beyond its given size.
    EXPECT_EQ(r.GetWSTRINGAtOffset(2, units, 2), 2u);   // the capacity
    EXPECT_EQ(units[0], 0xE9);
    EXPECT_EQ(units[1], 'b');
    EXPECT_EQ(r.GetWSTRINGAtOffset(2, units, 4), 3u);   // the stored count
    EXPECT_EQ(units[2], 'c');

    Utf16String* w = Utf16StringCopy("q", 1);
    r.SetWSTRINGAtOffset(0, 10, w);
    Utf16StringFree(w);
    EXPECT_EQ(r.GetWSTRINGAtOffset(0, units, 4), 1u);
    EXPECT_EQ(units[0], 'q');
    r.SetWSTRINGAtOffset(0, 10, static_cast<Utf16String const*>(nullptr));
    EXPECT_EQ(r.GetWSTRINGAtOffset(0, units, 4), 0u);

    // A stored count that runs past the memory reads nothing.
    b.GetVMData()[12] = 9;
    b.GetVMData()[13] = 0;
    // Nine units need 12 + 2 + 18 = 32 bytes, but the block has only 16. The result is 0 and not
    // the part that would fit.
    EXPECT_EQ(r.GetWSTRINGAtOffset(12, units, 4), 0u);
}

// The state is carried from step to step, so the order of the rows matters. For a rising edge Q is
// input AND NOT previous, and previous then takes the input: after a first TRUE, Q is set for one
// call and a second TRUE clears it.
TEST(MemoryRefTest, EdgeDetectors)
{
    CMemoryBlock b = Zeros(4);
    CMemoryRef r(&b, 1);
    struct Step {
        bool rising, input;
        Bytes state;   // Q, input, previous
    } const steps[] = {
        {true, false, {0, 0, 0}}, {true, true, {1, 1, 1}}, {true, true, {0, 1, 1}},
        {true, false, {0, 0, 0}}, {true, true, {1, 1, 1}},
        // Falling: previous holds NOT input, so Q is set on the step from TRUE to FALSE.
        {false, true, {0, 1, 0}}, {false, false, {1, 0, 1}}, {false, false, {0, 0, 1}},
        {false, true, {0, 1, 0}},
    };
    int i = 0;
    for (Step const& s : steps) {
        EXPECT_TRUE(r.SetEdgeAtOffset(0, s.rising, s.input));
        // The reference starts at byte 1, so the three state bytes are 1 to 3.
        EXPECT_EQ(Bytes(b.GetVMData() + 1, b.GetVMData() + 4), s.state) << "step " << i++;
    }
    // Any non-zero byte reads as true.
    b.GetVMData()[3] = 0x80;
    // The input is TRUE and 0x80 counts as a previous TRUE, so there is no edge and Q becomes 0.
    EXPECT_TRUE(r.SetEdgeAtOffset(0, true, true));
    EXPECT_EQ(b.GetVMData()[1], 0);

    CMemoryBlock empty;
    EXPECT_FALSE(CMemoryRef(&empty, 0).SetEdgeAtOffset(0, true, true));
}

// Every call must reach the block with the reference's offset of 2 added.
TEST(MemoryRefTest, InterfaceCallsForwardWithTheOffset)
{
    CMemoryBlock b = Zeros(8);
    CMemoryRef r(&b, 2);
    CClientAccessContext who("127.0.0.1");
    CErrorLogToNull log;
    // The write lands at byte 3, low byte first: 0x0B, then 0x0A.
    EXPECT_EQ(r.SetValueAtOffset(who, 1, 2, CValue(static_cast<short>(0x0A0B)), ErrorLocationNull(), log), 0u);
    EXPECT_EQ(Data(b), (Bytes{0, 0, 0, 0x0B, 0x0A, 0, 0, 0}));
    CValue v;
    ASSERT_TRUE(r.GetCompositeValueAtOffset(1, ET_BYTE, 2, v));
    EXPECT_EQ(v.GetCompositeValue()->GetData()[1], 0x0A);
    // Six bytes from position 3 would end at 9, past the eight bytes of data.
    EXPECT_FALSE(r.GetCompositeValueAtOffset(1, ET_BYTE, 6, v));

    CMemoryBlock source = Zeros(4);
    source.GetVMData()[3] = 0x77;
    // The destination is 2 + 5 = 7, the last byte of the block; one further is refused below. The
    // source reference adds its own offset of 3.
    EXPECT_TRUE(r.CopyDataFrom(5, CMemoryRef(&source, 3), 1));
    EXPECT_EQ(b.GetVMData()[7], 0x77);
    EXPECT_FALSE(r.CopyDataFrom(6, CMemoryRef(&source, 3), 1));
}

}  // namespace ZV_TEST_FILE_ID
