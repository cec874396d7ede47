#pragma once

// The interpreter of logic byte code: runs the code of a loaded image
// (CVirtualMachine) for one host -- a program tag, a calculated tag, a text
// report or the debug evaluator. A stack machine over CValues: the top entry
// of the data stack is the accumulator that loads, conversions and operators
// act on; POINTER values address logic memory (global data and constants,
// the host's tags, and the Local and Temp areas of the user-function frames
// that this class keeps). The byte code is untrusted: every operand, jump
// target, stack index and memory access is checked, so no code can make the
// interpreter read or write outside its code, its stacks or its memory.
//
// A run: StartNewProgram, then ExecuteUntilCompleteOrSuspended until it
// returns something other than VM_RUN_SUSPENDED. One thread at a time; no
// locks. Built-ins are called through the interpreter's own copy of the
// default function table (GetBuiltInFn), into which the host registers its
// groups.
#include <deque>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "Value.h"
#include "VirtualMachineGlobalMem.h"

class CClientAccessContext;
class CDirectlyLocatedVariables;
class CTextOutput;
class CVirtualMachine;
struct Utf16String;
struct VMDecodedInstruction;

class ZV61131VM_API CVirtualMachineExec : public CVirtualMachineGlobalMem {
public:
    // The state of one active user-function call, saved by CALL and restored
    // by RET.
    struct CodeStackEntry {
        uint32_t m_ReturnPosition;      // code offset after the CALL instruction
        uint32_t m_RestoreSize;         // data-stack size after the return
        uint32_t m_SavedFrameBase;
        CMemoryBlock m_SavedTempData;   // the caller's Temp area
        CMemoryRef m_SavedLocalData;    // the caller's Local area
    };

    // Runs SFC control block kind over the block memory (size bytes); returns
    // a VMStatus. See SetSFCControlBlockExecutor.
    using SFCControlBlockExecutor = unsigned (*)(CVirtualMachineExec& vm, unsigned char kind, unsigned size,
                                                 CMemoryRef& block, CErrorLog& log);

    // who (on whose behalf memory and tags are written; its data format
    // settings go to the built-ins), image, globalData (the host's own copy of
    // the image's initial global data) and tags (may be null) are not owned
    // and must outlive the interpreter. The image may be null (no code).
    CVirtualMachineExec(CClientAccessContext const& who, std::string const& hostTagName, CVirtualMachine* image,
                        CMemoryBlock* globalData, CDirectlyLocatedVariables* tags);
    ~CVirtualMachineExec() override;
    // The built-in context and the saved frames point into the interpreter.
    CVirtualMachineExec(CVirtualMachineExec const&) = delete;
    CVirtualMachineExec& operator=(CVirtualMachineExec const&) = delete;

    // Prepares a run at entryOffset (a code offset) with at most
    // instructionLimit - 1 instructions; callerValue goes to every built-in
    // call; the run's timestamp is *timestampMs, or now when null. Clears the
    // code stack; the data stack, Temp and Local areas stay as the previous
    // run left them.
    void StartNewProgram(unsigned entryOffset, unsigned instructionLimit, unsigned callerValue,
                         long long const* timestampMs);

    // Dispatch: the image's code is decoded once at load into one instruction
    // per code offset; the loop jumps from handler to handler through a label
    // table (computed goto). See VirtualMachineExec.cpp.
    //
    // Executes instructions until the outermost return (VM_RUN_COMPLETE), an
    // error (VM_RUN_ERROR, VM_RUN_FATAL; messages in log), the instruction
    // limit (VM_RUN_ERROR) or a suspension by a built-in (VM_RUN_SUSPENDED:
    // nothing is cleared; call again to continue after the call). A run that
    // ends stores the final result and position and clears the runtime state.
    unsigned ExecuteUntilCompleteOrSuspended(CErrorLog& log);
    // Executes the instruction at the fetch position; returns its VMStatus.
    unsigned ExecuteInstruction(CErrorLog& log);

    // --- Data stack (indexes count from the current frame's base) -------------
    bool GetStackEntry(int index, CValue& out) const;
    bool SetStackEntry(int index, CValue const& value);
    CValue& GetStackTop() { return m_DataStack.back(); }
    bool GetStackTop(CValue& out) const;
    unsigned GetStackSize() const { return static_cast<unsigned>(m_DataStack.size()); }
    unsigned GetFrameBase() const { return m_FrameBase; }

    // --- Code stack ------------------------------------------------------------
    int GetCodeStackSize() const { return static_cast<int>(m_CodeStack.size()); }
    // Code offset entry i returns to; std::out_of_range for an index outside
    // the code stack.
    unsigned GetCodeStackReturnPC(int i) const;
    // Code offset of the instruction being (or last) executed.
    unsigned GetCurrentPC() const { return m_InstructionPosition; }

    unsigned GetInstructionCount() const { return m_InstructionCount; }
    unsigned GetInstructionLimit() const { return m_InstructionLimit; }
    unsigned GetEntryOffset() const { return m_EntryOffset; }
    unsigned GetCallerValue() const { return m_CallerValue; }
    unsigned GetLastBuiltInStatus() const { return m_LastBuiltInStatus; }
    // Where and with which top entry the last run ended.
    unsigned GetFinalPC() const { return m_FinalPosition; }
    CValue const& GetFinalResult() const { return m_FinalResult; }

    // The interpreter's function table, where the host registers its groups.
    CBuiltInFunctions& GetBuiltInFn() { return m_BuiltInFunctions; }
    CBuiltInFunctions const& GetBuiltInFn() const { return m_BuiltInFunctions; }
    CBuiltInFunctionContext& GetBuiltInFunctionContext() { return m_BuiltInContext; }
    CClientAccessContext const& GetAccessContext() const { return *m_pAccessContext; }
    CVirtualMachine* GetVirtualMachine() const { return m_pImage; }
    void SetHostTagName(std::string const& name) { m_HostTagName = name; }
    std::string const& GetHostTagName() const { return m_HostTagName; }

    // Frees the Temp area and cuts the data stack to its bottom entry.
    void ClearRuntimeState();
    void ClearCodeStack();

    // Both global blocks still end in their guard words.
    bool CheckGlobalMemoryGuardBytes() const;

    // Resolves any pointer for an access of size bytes into out: 0 done, 2
    // refused after logging (Local and Temp here: 218 unknown frame, 212
    // outside the area; other areas as CVirtualMachineGlobalMem).
    unsigned GetPointerAddress(CErrorLog& log, PointerValue const* pointer, unsigned size, CMemoryRef& out) const;
    // The same for the top entry, which must be a POINTER (else 217, status 2).
    unsigned GetPointerAddressFromStackTop(CErrorLog& log, unsigned size, CMemoryRef& out);

    // --- Writing through a pointer value (output parameters of built-ins) ------
    // An undefined (or null) pointer is an unconnected output: true, nothing
    // written. A value that is not a POINTER gives false (the BOOL, INT, UDINT
    // and TIME forms log 227). Otherwise the pointer is resolved for exactly
    // the bytes written and the value is written on behalf of the access
    // context; true when it was written.
    bool SetBoolValueViaPointer(CErrorLog& log, CValue const* pointer, bool value);
    bool SetIntegerValueViaPointer(CErrorLog& log, CValue const* pointer, short value);
    bool SetUDINTValueViaPointer(CErrorLog& log, CValue const* pointer, unsigned value);
    // The 64-bit number (a TIME in milliseconds).
    bool SetTimeValueViaPointer(CErrorLog& log, CValue const* pointer, long long value);
    // A WSTRING of (units + 1) x 2 bytes: text (converted to WSTRING when it
    // is another type), the string (null: empty), or count units.
    bool SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, CValue const& text);
    bool SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, Utf16String const* text);
    bool SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, unsigned count, unsigned short const* units);

    // Lists the image's code from startOffset to its end (defined with the
    // disassembler). False when an instruction cannot be listed.
    bool DisassembleCode(unsigned startOffset, CTextOutput& out) const;

    // The executor of the SFC instruction, installed once by the library's SFC
    // control blocks while it is loaded. Without one the instruction is fatal.
    static void SetSFCControlBlockExecutor(SFCControlBlockExecutor executor);
    static SFCControlBlockExecutor GetSFCControlBlockExecutor();

private:
    // Internal to the library: direct calls within the run loop, no
    // interposable entry points.
#define ZV_VM_INTERNAL __attribute__((visibility("hidden")))
    // Runs instructions from the fetch position: one (SingleStep), or until
    // one yields a status other than VM_STATUS_CONTINUE, the guard words are
    // found damaged or the limit is reached (starting with those checks).
    template <bool SingleStep> ZV_VM_INTERNAL unsigned Run(CErrorLog& log);
    // The code of the image (null, 0 without an image).
    void FetchCode();
    // The Set...ViaPointer writes of a fixed-size number through a Global or
    // GlobalConstant pointer whose bytes lie inside their block: stores the
    // size low bytes of bits there, little-endian, as the block would, and
    // gives true. False, nothing written, for every other pointer.
    bool StoreInGlobalBlock(CValue const* pointer, unsigned size, uint64_t bits) const;
    // Writes value (size bytes) through pointer; see Set...ViaPointer.
    bool SetValueViaPointer(CErrorLog& log, CValue const* pointer, unsigned size, CValue const& value,
                            bool logNonPointer);
    // Ends the run: final result, runtime state, final position; the run result.
    unsigned FinishRun(CErrorLog& log, unsigned status);
    // CALL and RET keep a Local area that lies in the Temp area valid while
    // the Temp area is parked in (or taken back from) a code-stack entry.
    ZV_VM_INTERNAL void PushFrame(uint32_t returnPosition, uint32_t restoreSize, uint32_t newFrameBase);
    ZV_VM_INTERNAL void PopFrame();

    // The bytes a pointer designates when they lie in the global memory or
    // in the current frame's Temp area or Local area (a view straight into a
    // block) and all extent bytes are inside it; null for every other pointer,
    // which then takes GetPointerAddress.
    ZV_VM_INTERNAL unsigned char* PlainBytes(PointerValue const& pointer, unsigned extent) const;
    // The instruction bodies that are not inline in the dispatch loop.
    ZV_VM_INTERNAL unsigned ExecPointerLoad(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecPointerStore(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecPointerStoreEdge(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecPointerLoadArray(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecInitLocalData(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecCallFunction(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecCallFunctionBlock(CErrorLog& log, VMDecodedInstruction const& in);
    ZV_VM_INTERNAL unsigned ExecSFC(CErrorLog& log, VMDecodedInstruction const& in);

    CClientAccessContext const* m_pAccessContext;
    std::string m_HostTagName;
    CVirtualMachine* m_pImage;
    CBuiltInFunctions m_BuiltInFunctions;
    CBuiltInFunctionContext m_BuiltInContext;
    unsigned char const* m_pCode;
    VMDecodedInstruction const* m_pDecoded;   // the image's decoded form of m_pCode
    uint32_t m_CodeLength;
    uint32_t m_EntryOffset;
    uint32_t m_InstructionLimit;
    uint32_t m_CallerValue;
    uint32_t m_InstructionPosition;   // code offset of the instruction being executed
    uint32_t m_FetchPosition;         // code offset of the next byte to fetch
    std::vector<CValue> m_DataStack;  // never empty
    uint32_t m_FrameBase;
    CMemoryBlock m_TempData;
    CMemoryRef m_LocalData;
    // A deque keeps its entries in place while calls are pushed: a Local area
    // may lie in the Temp area saved in an entry.
    std::deque<CodeStackEntry> m_CodeStack;
    uint32_t m_LastBuiltInStatus;
    uint32_t m_InstructionCount;
    uint32_t m_FinalPosition;
    CValue m_FinalResult;
};
#undef ZV_VM_INTERNAL
