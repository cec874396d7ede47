// Instruction encodings and the two-pass resolution of jumps and markers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "OutputLog.h"
#include "PointerValue.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Emits instructions into a list and compares the bytes they produce. Single instructions go
// through this helper, which gives each one a new list and hands back its bytes by value, as the
// list ends with the call. Jumps need the same code emitted twice: the first pass records where
// the markers stand, byte offsets are worked out, and the second pass fills in the distances.
Bytes Emit(std::function<void(CVMInstructionList&)> const& emit)
{
    COutputLogNull log;
    CVMInstructionList list(&log);
    emit(list);
    EXPECT_EQ(list.GetInstructionCount(), 1u);
    return list.GetInstruction(0)->m_OpCodes;
}

} // namespace

TEST(VMInstructionList, Encodings)
{
    struct Case {
        char const* name;
        std::function<void(CVMInstructionList&)> emit;
        Bytes bytes;
    };
    // Declared ahead of the table because its lambdas hold references to both values and run
    // later, in the loop.
    CValue const text("abc", ET_STRING);
    CValue const real(1.5f);
    // Operands of several bytes are stored low byte first: 0x102 becomes 2, 1, 0, 0, and 1.5 as a
    // float, 0x3FC00000, becomes 0, 0, 0xC0, 0x3F. A string carries a two-byte length and no
    // closing zero.
    Case const cases[] = {
        {"TRUE", [](CVMInstructionList& l) { l.AddLoadImmediate(true); }, {1, 1, 1}},
        {"-1", [](CVMInstructionList& l) { l.AddLoadImmediate(-1); }, {1, 8, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"UDINT", [](CVMInstructionList& l) { l.AddLoadImmediate(7u); }, {1, 9, 7, 0, 0, 0}},
        {"STRING", [&](CVMInstructionList& l) { l.AddLoadImmediate(&text); }, {1, 20, 3, 0, 'a', 'b', 'c'}},
        {"REAL", [&](CVMInstructionList& l) { l.AddLoadImmediate(&real); }, {1, 14, 0, 0, 0xC0, 0x3F}},
        {"LD ADDR", [](CVMInstructionList& l) { l.AddLoadAddress(PointerValue{1, 0, 0x102}); }, {2, 1, 2, 1, 0, 0}},
        {"LD TAG ADDR", [](CVMInstructionList& l) { l.AddLoadAddress(PointerValue{4, 3, 77}); }, {3, 3, 0, 77, 0, 0, 0}},
        {"PTR ST", [](CVMInstructionList& l) { l.AddPointerOperation(OP_PTR_ST, ET_DINT, 4); }, {5, 8, 4, 0}},
        {"LD STACK", [](CVMInstructionList& l) { l.AddLoadStack(2); }, {6, 2}},
        {"PUSH", [](CVMInstructionList& l) { l.AddPush(); }, {10}},
        {"BINARY ADD", [](CVMInstructionList& l) { l.AddOpCode(OP_BINARY, 1); }, {15, 1}},
        {"CALL FB", [](CVMInstructionList& l) { l.AddCallBuiltinFunctionBlock(1, 8, 2, 29); }, {24, 1, 8, 2, 29, 0, 0, 0}},
        {"CALL ENO", [](CVMInstructionList& l) { l.AddCallBuiltinFunction(2, 3, 4, true); }, {26, 2, 3, 4}},
        {"INIT TEMP", [](CVMInstructionList& l) { unsigned char const d[] = {9, 8}; l.AddInitTempData(2, d); },
         {22, 2, 0, 0, 0, 9, 8}},
        {"INIT LOCAL", [](CVMInstructionList& l) { l.AddInitLocalData(12); }, {23, 12, 0, 0, 0}},
        {"EDGE", [](CVMInstructionList& l) { l.AddEdgeOperation(true); }, {25, 1}},
        {"SFC", [](CVMInstructionList& l) { l.AddSFC(2, 180); }, {28, 2, 180, 0}},
    };
    for (Case const& t : cases)
        EXPECT_EQ(Emit(t.emit), t.bytes) << t.name;
}

TEST(VMInstructionList, JumpsResolveInTheSecondPass)
{
    COutputLogNull log;
    CVMInstructionList list(&log);
    VMInstructionMarker top, bottom;
    // Both passes must emit exactly this sequence, since the second relies on the positions that
    // the first gave the markers.
    auto code = [&] {
        list.AddCodeMarker(&top);
        list.AddLoadImmediate(true);                  // 0: 3 bytes
        list.AddJMPInstruction(OP_JMPZ, &bottom);     // 3: 5 bytes, forward
        list.AddPush();                               // 8
        list.AddJMPInstruction(OP_JMP, &top);         // 9: 5 bytes, backward
        list.AddCodeMarker(&bottom);
        list.AddOpCode(OP_RET);                       // 14
    };
    list.SetSecondPass(false);
    code();
    // The target of the forward jump is not known yet, so its distance is zero, but the
    // instruction already has its final 5 bytes and later offsets stay right.
    EXPECT_EQ(list.GetInstruction(1)->m_OpCodes, (Bytes{17, 0, 0, 0, 0}));
    EXPECT_TRUE(bottom.InstructionOffsetValid);
    // Four instructions come before the marker, so it refers to the one at index 4, the RET.
    EXPECT_EQ(bottom.m_InstructionIndex, 4u);
    EXPECT_FALSE(bottom.m_bByteOffsetResolved);
    list.CalclulateByteOffsets();
    EXPECT_EQ(list.GetCodeSize(), 15u);
    list.SetSecondPass(true);
    code();
    // Distances count from the end of the jump: it starts at 3 and ends at 8, and bottom is at 14,
    // so 14 - 8 = 6.
    EXPECT_EQ(list.GetInstruction(1)->m_OpCodes, (Bytes{17, 6, 0, 0, 0}));
    // The backward jump ends at 14 and top is at 0, so the distance is -14, or 0xFFFFFFF2 with the
    // low byte first.
    EXPECT_EQ(list.GetInstruction(3)->m_OpCodes, (Bytes{16, 0xF2, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(bottom.m_bByteOffsetResolved);
    EXPECT_EQ(bottom.m_ByteOffset, 14u);
    EXPECT_EQ(top.m_ByteOffset, 0u);
    // An index one past the end must give null, not read outside the list.
    EXPECT_EQ(list.GetInstruction(list.GetInstructionCount()), nullptr);
    EXPECT_NE(list.GetInstruction(list.GetInstructionCount() - 1), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
