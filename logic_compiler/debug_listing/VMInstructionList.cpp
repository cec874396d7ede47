/*
 * Builds a code image by running the same emitter calls twice. The first pass appends instructions
 * with zero in place of jump and call targets; CalclulateByteOffsets then lays them out, and
 * SetSecondPass(true) rewinds the index so that the second pass rewrites each instruction in place
 * with real targets. Emitters start an instruction with AddOpCode and append operands to
 * m_pCurrent. Both passes must emit the same sequence with the same sizes, or the offsets computed
 * between them no longer match the code. Debug sections and scopes are recorded in the second pass
 * only.
 */
#include "VMInstructionList.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "BinaryOutput.h"
#include "LogicModule.h"
#include "PointerValue.h"
#include "ProgramUnit.h"
#include "TypeBase.h"
#include "VMDebugLineInfo.h"
#include "VMInstructionSet.h"
#include "ZVTextLocation.h"
#include "Value.h"

CVMInstructionList::CVMInstructionList(COutputLog* log) : CErrorLog(log) {}

CVMInstructionList::~CVMInstructionList()
{
    ClearCode();
    delete m_pDebugInfo;
}

// Rewinds to the first instruction but keeps the instructions, which the second pass needs for
// their offsets. Entering the second pass also replaces any earlier debug information with an
// empty one.
void CVMInstructionList::SetSecondPass(bool secondPass)
{
    m_bSecondPass = secondPass;
    m_CurrentIndex = 0;
    if (secondPass) {
        delete m_pDebugInfo;
        m_pDebugInfo = new CVMDebugLineInfo;
    }
}

// Must run after the first pass and before the second, which reads these offsets. Sizes 5, 1 and 3
// give offsets 0, 5 and 6 and a code size of 9.
void CVMInstructionList::CalclulateByteOffsets()
{
    unsigned offset = 0;
    for (CVMInstruction& instruction : m_Instructions) {
        instruction.m_ByteOffset = offset;
        offset += instruction.GetSize();
    }
    m_CodeSize = offset;
}

unsigned CVMInstructionList::GetCurrentByteOffset() const
{
    // AddOpCode advances the index in the second pass, so after it this is the offset of the
    // following instruction; past the last one it is the end of the code.
    return m_CurrentIndex < m_Instructions.size() ? m_Instructions[m_CurrentIndex].m_ByteOffset : m_CodeSize;
}

CVMInstruction const* CVMInstructionList::GetInstruction(unsigned index) const
{
    return index < m_Instructions.size() ? &m_Instructions[index] : nullptr;
}

void CVMInstructionList::ClearCode()
{
    m_Instructions.clear();
    // It pointed into the list just emptied.
    m_pCurrent = nullptr;
    m_CurrentIndex = 0;
    m_CodeSize = 0;
}

void CVMInstructionList::SaveInstructions(CBinaryOutput& out) const
{
    // Summed afresh, so saving does not depend on the offsets having been calculated.
    unsigned size = 0;
    for (CVMInstruction const& instruction : m_Instructions)
        size += instruction.GetSize();
    out << size;
    for (CVMInstruction const& instruction : m_Instructions)
        instruction.SaveCode(out);
}

// The first pass notes the index of the next instruction to be added; the second turns that index
// into a byte offset. A marker after the last instruction has an index equal to the count, finds
// no instruction and resolves to the code size.
void CVMInstructionList::AddCodeMarker(VMInstructionMarker* marker)
{
    if (!m_bSecondPass) {
        marker->InstructionOffsetValid = true;
        marker->m_InstructionIndex = static_cast<uint32_t>(m_Instructions.size());
        marker->m_ByteOffset = 0;
        marker->m_bByteOffsetResolved = false;
        return;
    }
    marker->m_bByteOffsetResolved = true;
    CVMInstruction const* at = GetInstruction(marker->m_InstructionIndex);
    marker->m_ByteOffset = at != nullptr ? at->m_ByteOffset : m_CodeSize;
}

void CVMInstructionList::AddJMPInstruction(unsigned char opcode, VMInstructionMarker const* target)
{
    AddOpCode(opcode);
    if (!m_bSecondPass) {
        // The placeholder has the width of the real displacement, so the instruction is 5 bytes
        // long in both passes.
        m_pCurrent->AddUDINT(0);
        return;
    }
    // Forward targets are not placed yet in this pass: their byte offset comes
    // from the instruction index the first pass recorded.
    CVMInstruction const* at = GetInstruction(target->m_InstructionIndex);
    unsigned const targetOffset = at != nullptr ? at->m_ByteOffset : m_CodeSize;
    // AddOpCode has already moved the index on, so this is the offset just behind the jump.
    unsigned const next = GetCurrentByteOffset();
    // A backward jump wraps around in unsigned arithmetic: target 10 with next 25 gives
    // 0xFFFFFFF1, which is -15 as a signed 32-bit value.
    m_pCurrent->AddUDINT(targetOffset - next);
    m_pDebugInfo->AddExitPoint(targetOffset);
}

// Unlike a jump, a call stores the callee's offset from the start of the code, not a displacement.
// The callee's entry marker must have been placed in the first pass, which also makes calls to
// units emitted later possible.
void CVMInstructionList::AddCALLInstruction(unsigned pushedValues, CProgramUnit const* unit)
{
    AddOpCode(OP_CALL, static_cast<unsigned char>(pushedValues));
    if (!m_bSecondPass) {
        m_pCurrent->AddUDINT(0);
        return;
    }
    VMInstructionMarker const& entry = unit->GetEntryPoint();
    assert(entry.InstructionOffsetValid && "call of a unit whose entry was never placed");
    CVMInstruction const* at = GetInstruction(entry.m_InstructionIndex);
    unsigned const targetOffset = at != nullptr ? at->m_ByteOffset : m_CodeSize;
    m_pCurrent->AddUDINT(targetOffset);
    CLogicModule const* module = unit->GetLogicModule();
    m_pDebugInfo->AddCallTarget(m_pCurrent->m_ByteOffset, targetOffset, module != nullptr ? module->GetModuleId() : 0);
}

// Starts an instruction and makes it the target of the operand calls that follow. The first pass
// appends a new one; the second takes the next existing one, and the asserts check that the passes
// agree on count and opcode.
void CVMInstructionList::AddOpCode(unsigned char opcode)
{
    if (!m_bSecondPass) {
        m_pCurrent = &m_Instructions.emplace_back();
    } else {
        assert(m_CurrentIndex < m_Instructions.size() && "second pass emits more code than the first");
        m_pCurrent = &m_Instructions[m_CurrentIndex++];
        assert(m_pCurrent->GetOpCode() == opcode && "second pass emits another instruction than the first");
        // Only the bytes are dropped; m_ByteOffset stays, as jumps, calls and markers still read
        // it.
        m_pCurrent->m_OpCodes.clear();
    }
    m_pCurrent->AddUSINT(opcode);
}

void CVMInstructionList::AddOpCode(unsigned char opcode, unsigned char operand)
{
    AddOpCode(opcode);
    m_pCurrent->AddUSINT(operand);
}

void CVMInstructionList::AddLoadImmediate(CValue const* value)
{
    AddOpCode(OP_LD);
    m_pCurrent->AddImmediateValue(*value);
}

void CVMInstructionList::AddLoadImmediate(bool value)
{
    AddOpCode(OP_LD, ET_BOOL);
    m_pCurrent->AddUSINT(value ? 1 : 0);
}

void CVMInstructionList::AddLoadImmediate(int value)
{
    AddOpCode(OP_LD, ET_DINT);
    m_pCurrent->AddDINT(value);
}

void CVMInstructionList::AddLoadImmediate(unsigned int value)
{
    AddOpCode(OP_LD, ET_UDINT);
    m_pCurrent->AddUDINT(value);
}

// Loads a type as a value: its elementary code, then a 16-bit size that is filled in for STRING
// and WSTRING only and is 0 for other types, so the instruction is always 5 bytes long.
void CVMInstructionList::AddLoadImmediate(CTypeBase const* type)
{
    AddOpCode(OP_LD, ET_TYPE);
    ElementaryType const code = type->GetElementaryType();
    m_pCurrent->AddUSINT(static_cast<uint8_t>(code));
    bool const isString = code == ET_STRING || code == ET_WSTRING;
    m_pCurrent->AddUINT(static_cast<uint16_t>(isString ? type->GetSize() : 0));
}

void CVMInstructionList::AddLoadAddress(PointerValue const& address)
{
    // A tag address needs its frame as well as the offset, so it has an opcode of its own; other
    // areas fit in the one-byte area operand.
    if (address.m_Area == PointerValue::Tag) {
        AddOpCode(OP_LD_TAG_ADDR);
        m_pCurrent->AddUINT(address.m_Frame);
        m_pCurrent->AddUDINT(address.m_Offset);
        return;
    }
    AddLoadAddress(static_cast<unsigned char>(address.m_Area), address.m_Offset);
}

void CVMInstructionList::AddLoadAddress(unsigned char area, unsigned int offset)
{
    AddOpCode(OP_LD_ADDR, area);
    m_pCurrent->AddUDINT(offset);
}

// The slot is encoded in one byte, which limits it to 0 to 255.
void CVMInstructionList::AddLoadStack(unsigned int slot) { AddOpCode(OP_LD_STACK, static_cast<unsigned char>(slot)); }

void CVMInstructionList::AddStoreStack(unsigned int slot) { AddOpCode(OP_ST_STACK, static_cast<unsigned char>(slot)); }

void CVMInstructionList::AddLoadVMStatus(unsigned char selector) { AddOpCode(OP_LD_STATUS, selector); }

void CVMInstructionList::AddPointerOperation(unsigned char opcode, ElementaryType type, unsigned int size)
{
    AddOpCode(opcode, static_cast<unsigned char>(type));
    m_pCurrent->AddUINT(static_cast<uint16_t>(size));
}

void CVMInstructionList::AddPointerLoadArrayOperation(ElementaryType type, unsigned int count)
{
    AddOpCode(OP_PTR_LD_ARRAY, static_cast<unsigned char>(type));
    m_pCurrent->AddUDINT(count);
}

void CVMInstructionList::AddPush() { AddOpCode(OP_PUSH); }

void CVMInstructionList::AddPop() { AddOpCode(OP_POP); }

void CVMInstructionList::AddCallBuiltinFunction(unsigned char group, unsigned char id, unsigned char pushed,
                                                bool withENO)
{
    AddOpCode(withENO ? OP_CALL_FUNCTION_ENO : OP_CALL_FUNCTION, group);
    m_pCurrent->AddUSINT(id);
    m_pCurrent->AddUSINT(pushed);
}

void CVMInstructionList::AddCallBuiltinFunctionBlock(unsigned char group, unsigned char id, unsigned char pushed,
                                                     unsigned int size)
{
    AddOpCode(OP_CALL_FUNCTION_BLOCK, group);
    m_pCurrent->AddUSINT(id);
    m_pCurrent->AddUSINT(pushed);
    m_pCurrent->AddUDINT(size);
}

void CVMInstructionList::AddInitTempData(unsigned int size, unsigned char const* data)
{
    AddOpCode(OP_INIT_TEMP_DATA);
    // One opcode byte and four size bytes precede the data; reserving them together avoids
    // regrowing the vector for a long block.
    m_pCurrent->m_OpCodes.reserve(5 + size);
    m_pCurrent->AddUDINT(size);
    m_pCurrent->AddData(size, data);
}

void CVMInstructionList::AddInitLocalData(unsigned int size)
{
    AddOpCode(OP_INIT_LOCAL_DATA);
    m_pCurrent->AddUDINT(size);
}

void CVMInstructionList::AddEdgeOperation(bool rising) { AddOpCode(OP_PTR_ST_EDGE, rising ? 1 : 0); }

void CVMInstructionList::AddSFC(unsigned char operation, unsigned int operand)
{
    AddOpCode(OP_SFC, operation);
    m_pCurrent->AddUINT(static_cast<uint16_t>(operand));
}

void CVMInstructionList::AddStackVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    // Scopes belong to the debug information, which is created on entering the second pass.
    if (m_bSecondPass)
        m_pDebugInfo->AddStackVariablesIntoDebugScope(vars);
}

void CVMInstructionList::AddLocalVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    if (m_bSecondPass)
        m_pDebugInfo->AddLocalVariablesIntoDebugScope(vars);
}

void CVMInstructionList::AddTemporaryVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    if (m_bSecondPass)
        m_pDebugInfo->AddTemporaryVariablesIntoDebugScope(vars);
}

void CVMInstructionList::RemoveVariablesFromDebugScope()
{
    if (m_bSecondPass)
        m_pDebugInfo->RemoveVariablesFromDebugScope();
}

// Opens a section at the next instruction to be emitted, so it must be called before the code it
// describes. A null module is recorded with id 0.
void CVMInstructionList::StartOfDebugSection(CLogicModule const* module, CZVTextLocation const& where,
                                             char const* format, ...)
{
    if (!m_bSecondPass)
        return;
    // Most titles are plain texts; only those with arguments are formatted.
    char title[512];
    std::string_view text;
    // Either way a title is cut to 511 characters. A format containing any percent sign, even a
    // doubled one, takes the formatting path.
    if (std::strchr(format, '%') == nullptr) {
        text = std::string_view(format).substr(0, sizeof title - 1);
    } else {
        va_list args;
        va_start(args, format);
        std::vsnprintf(title, sizeof title, format, args);
        va_end(args);
        text = title;
    }
    where.GetSourceName(m_SourceName);
    m_pDebugInfo->StartOfSection(module != nullptr ? module->GetModuleId() : 0, m_SourceName, where.GetLine(), text,
                                 m_CurrentIndex, GetCurrentByteOffset());
}

void CVMInstructionList::EndOfDebugSection(bool exitPoint)
{
    // The index and offset passed are those of the instruction after the section's last one.
    if (m_bSecondPass)
        m_pDebugInfo->EndOfSection(exitPoint, m_CurrentIndex, GetCurrentByteOffset());
}

void CVMInstructionList::GenerateLineByLineSummary()
{
    // There is nothing to summarize until a second pass has been started.
    if (m_pDebugInfo != nullptr)
        m_pDebugInfo->GenerateLineByLineSummary();
}
