#pragma once

// The instructions of one code image in emission order. All code is generated
// twice: the first pass fixes the sequence and size of every instruction, the
// second, after byte offsets are known, fills in jump and call targets and
// places markers at byte offsets. The list is also the error log that code
// generators report into.
#include <deque>
#include <string>

#include "CompileArena.h"
#include "ElementaryType.h"
#include "ErrorLog.h"
#include "LogicCompilerExport.h"
#include "VMInstruction.h"
#include "VMInstructionMarker.h"

class CBinaryOutput;
class CLogicModule;
class CProgramUnit;
class CTypeBase;
class CValue;
class CVariableDeclarations;
class CVMDebugLineInfo;
class CZVTextLocation;
struct PointerValue;

class LOGIC_COMPILER_API CVMInstructionList : public CErrorLog {
public:
    explicit CVMInstructionList(COutputLog* log);
    CVMInstructionList(CVMInstructionList const&) = delete;
    CVMInstructionList& operator=(CVMInstructionList const&) = delete;
    ~CVMInstructionList() override;

    // --- Pass control and layout -------------------------------------------------
    void SetSecondPass(bool secondPass);
    bool IsSecondPass() const { return m_bSecondPass; }
    // Gives every instruction the running sum of the sizes before it.
    void CalclulateByteOffsets();
    // The byte offset of the instruction at the current index, or the code size.
    unsigned GetCurrentByteOffset() const;
    CVMInstruction const* GetInstruction(unsigned index) const;
    unsigned GetInstructionCount() const { return static_cast<unsigned>(m_Instructions.size()); }
    unsigned GetCodeSize() const { return m_CodeSize; }
    void ClearCode();
    // The code size (u32), then every instruction's bytes.
    void SaveInstructions(CBinaryOutput& out) const;

    // --- Markers and control flow ------------------------------------------------
    void AddCodeMarker(VMInstructionMarker* marker);
    // 16 JMP, 17 JMPZ, 18 JMPNZ, 19 JMPU with a u32 displacement from the next instruction.
    void AddJMPInstruction(unsigned char opcode, VMInstructionMarker const* target);
    // CALL (21) of a user unit: the values pushed, then the callee's entry offset.
    void AddCALLInstruction(unsigned pushedValues, CProgramUnit const* unit);

    // --- Emitters: each appends one instruction ------------------------------------
    void AddOpCode(unsigned char opcode);
    void AddOpCode(unsigned char opcode, unsigned char operand);
    void AddLoadImmediate(CValue const* value);
    void AddLoadImmediate(bool value);
    void AddLoadImmediate(int value);
    void AddLoadImmediate(unsigned int value);
    void AddLoadImmediate(CTypeBase const* type);
    void AddLoadAddress(PointerValue const& address);
    void AddLoadAddress(unsigned char area, unsigned int offset);
    void AddLoadStack(unsigned int slot);
    void AddStoreStack(unsigned int slot);
    void AddLoadVMStatus(unsigned char selector);
    void AddPointerOperation(unsigned char opcode, ElementaryType type, unsigned int size);
    void AddPointerLoadArrayOperation(ElementaryType type, unsigned int count);
    void AddPush();
    void AddPop();
    void AddCallBuiltinFunction(unsigned char group, unsigned char id, unsigned char pushed, bool withENO);
    void AddCallBuiltinFunctionBlock(unsigned char group, unsigned char id, unsigned char pushed, unsigned int size);
    void AddInitTempData(unsigned int size, unsigned char const* data);
    void AddInitLocalData(unsigned int size);
    void AddEdgeOperation(bool rising);
    void AddSFC(unsigned char operation, unsigned int operand);

    // The instruction being emitted (the last one AddOpCode started).
    CVMInstruction& Current() { return *m_pCurrent; }

    // --- Debug scope and sections --------------------------------------------------
    // Recorded in the second pass only, into the debug line information that
    // the list creates when it enters that pass.
    void AddStackVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void AddLocalVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void AddTemporaryVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void RemoveVariablesFromDebugScope();
    void StartOfDebugSection(CLogicModule const* module, CZVTextLocation const& where, char const* format, ...);
    void EndOfDebugSection(bool exitPoint);
    void GenerateLineByLineSummary();
    // Null before the second pass.
    CVMDebugLineInfo const* GetDebugLineInfo() const { return m_pDebugInfo; }

private:
    // A deque: instructions stay where they are while the list grows, without
    // an allocation of their own each.
    // On the map's arena while linking (CompileArena.h).
    std::deque<CVMInstruction, CompileArenaAllocator<CVMInstruction>> m_Instructions;
    unsigned m_CodeSize = 0;
    bool m_bSecondPass = false;
    unsigned m_CurrentIndex = 0;
    CVMInstruction* m_pCurrent = nullptr;
    CVMDebugLineInfo* m_pDebugInfo = nullptr;   // owned
    std::string m_SourceName;   // reused by StartOfDebugSection
};
