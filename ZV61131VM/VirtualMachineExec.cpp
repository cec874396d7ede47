// The byte-code interpreter: the run loop, the instructions, the frames of
// user-function calls and pointer resolution for the Local and Temp areas.
//
// Dispatch: loading an image decodes its byte code once into one 16-byte
// instruction per code offset (operands read, jump targets checked;
// VMDecodedCode.h), and the run loop indexes that table by the code offset and
// jumps through a table of label addresses to each handler (computed goto).
//
// Positions are code offsets, never raw pointers; an instruction whose
// operands are cut off by the end of the code (or a position outside it) is a
// fatal error.
#include "VirtualMachineExec.h"

#include <bit>
#include <cstring>
#include <new>
#include <typeinfo>

#include "ClientAccessContext.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "Utf8String.h"
#include "VMDecodedCode.h"
#include "VMInstructionSet.h"
#include "VirtualMachine.h"

namespace {

// Messages of the interpreter carry no source location: "Error <id>: <text>".
ErrorLocationNull const s_NoLocation;

CVirtualMachineExec::SFCControlBlockExecutor s_SFCExecutor = nullptr;

unsigned char const s_GuardBytes[CMemoryBlock::GuardSize] = {0xEF, 0xBE, 0x0D, 0x60};

constexpr unsigned MaxFrameNumber = 0xFFFF;   // the frame field of a pointer is 16 bits

// CheckGuardBytes without the call: true for an empty block (or none).
inline bool GuardIntact(CMemoryBlock const* block)
{
    if (block == nullptr)
        return true;
    unsigned const allocated = block->GetAllocatedDataLength();
    if (allocated < CMemoryBlock::GuardSize)
        return true;
    unsigned char const* data = block->CMemoryBlock::GetVMData();
    return data == nullptr ||
           std::memcmp(data + allocated - CMemoryBlock::GuardSize, s_GuardBytes, CMemoryBlock::GuardSize) == 0;
}

// The payload of a POINTER value.
inline uint64_t PointerBits(unsigned area, unsigned frame, uint32_t offset)
{
    PointerValue pointer;
    pointer.m_Area = static_cast<uint16_t>(area);
    pointer.m_Frame = static_cast<uint16_t>(frame);
    pointer.m_Offset = offset;
    uint64_t bits;
    static_assert(sizeof pointer == sizeof bits);
    std::memcpy(&bits, &pointer, sizeof bits);
    return bits;
}

// The payload bits of the integer and bit-string types (SINT to LWORD), which
// the operators compute at the type's width. The payload is read as one
// little-endian 64-bit word.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t s_WidthMask[ET_LWORD + 1] = {
    0, 0, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~0ULL, ~0ULL, ~0ULL,
};

inline bool IsBitIntegerType(ElementaryType t)
{
    return t >= ET_SINT && t <= ET_LWORD;
}

inline bool IsSignedIntegerType(ElementaryType t)
{
    return t == ET_SINT || t == ET_INT || t == ET_DINT || t == ET_LINT;
}

inline int64_t SignExtended(uint64_t bits, ElementaryType t)
{
    unsigned const shift = static_cast<unsigned>(std::countl_zero(s_WidthMask[t]));
    return static_cast<int64_t>(bits << shift) >> shift;
}

// CValue::IsZero, with the integer types inline.
inline bool IsZeroValue(CValue const& v)
{
    ElementaryType const t = v.GetType();
    if (IsBitIntegerType(t))
        return (v.GetULINT() & s_WidthMask[t]) == 0;
    if (t == ET_BOOL)
        return v.GetUSINT() == 0;
    return v.IsZero();
}

// The stored number of an integer or bit-string value of type t as 64 bits:
// sign-extended from the signed types, zero-extended from the others.
inline uint64_t IntegerBitsOf(CValue const& v, ElementaryType t)
{
    uint64_t const bits = v.GetULINT() & s_WidthMask[t];
    return IsSignedIntegerType(t) ? static_cast<uint64_t>(SignExtended(bits, t)) : bits;
}

// CValue::ChangeType, with the conversions between integer and bit-string
// types inline (the number kept at the target's width, as ChangeType does).
inline bool ChangeValueType(CValue& v, CErrorLog& log, ElementaryType target)
{
    ElementaryType const t = v.GetType();
    if (t == target)
        return true;
    if (IsBitIntegerType(t) && IsBitIntegerType(target)) {
        v.SetFixedPayload(target, IntegerBitsOf(v, t) & s_WidthMask[target]);
        return true;
    }
    return v.ChangeType(log, s_NoLocation, target);
}

// Operands of two different integer or bit-string types brought to the one
// the operators promote both to, as CValue::PromoteTypes does, for the
// operators BinaryOnCommonType carries out. False, nothing changed, for every
// other pair or operator.
inline bool PromoteIntegerOperands(CValue& left, unsigned char code, CValue& right)
{
    ElementaryType const lt = left.GetType();
    ElementaryType const rt = right.GetType();
    if (lt == rt || !IsBitIntegerType(lt) || !IsBitIntegerType(rt))
        return false;
    switch (code) {
    case CValue::BINARY_ADD:
    case CValue::BINARY_SUB:
    case CValue::BINARY_MUL:
    case CValue::BINARY_AND:
    case CValue::BINARY_OR:
    case CValue::BINARY_XOR:
    case CValue::BINARY_EQ:
    case CValue::BINARY_NE:
    case CValue::BINARY_GT:
    case CValue::BINARY_GE:
    case CValue::BINARY_LT:
    case CValue::BINARY_LE:
        break;
    default:
        return false;
    }
    if (CValueType::TypePrecedence[lt] < CValueType::TypePrecedence[rt])
        left.SetFixedPayload(rt, IntegerBitsOf(left, lt) & s_WidthMask[rt]);
    else
        right.SetFixedPayload(lt, IntegerBitsOf(right, rt) & s_WidthMask[lt]);
    return true;
}

// POINTER + an integer or bit-string number: the pointer moved on by the
// number taken as a UDINT, as CValue::Add does. False for other operands.
inline bool AddToPointer(CValue& left, unsigned char code, CValue const& right)
{
    ElementaryType const rt = right.GetType();
    if (code != CValue::BINARY_ADD || left.GetType() != ET_POINTER || !IsBitIntegerType(rt))
        return false;
    PointerValue pointer = left.GetPointer();
    pointer.AddOffset(static_cast<uint32_t>(IntegerBitsOf(right, rt)));
    left.SetFixedPayload(ET_POINTER, PointerBits(pointer.m_Area, pointer.m_Frame, pointer.m_Offset));
    return true;
}

// Bytes in logic memory of the types whose value is a fixed number of bytes
// read straight from memory (0: every other type). BOOL is any non-zero byte.
constexpr uint8_t s_PlainWidth[ET_WCHAR + 1] = {
    0, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8,   // Undefined, BOOL, SINT ... LWORD
    4, 8, 8, 4, 4, 8,                           // REAL, LREAL, TIME, TIME_OF_DAY, DATE, DATE_AND_TIME
    0, 0, 8, 0, 0, 1, 2,                        // STRING, WSTRING, POINTER, COMPOSITE(_STRING), CHAR, WCHAR
};

inline unsigned PlainWidth(ElementaryType t)
{
    return t <= ET_WCHAR ? s_PlainWidth[t] : 0;
}

// The little-endian number of width bytes at at, as the payload of type t.
inline uint64_t LoadPlain(unsigned char const* at, unsigned width, ElementaryType t)
{
    // One fixed-size copy per width, not a call with a variable length.
    uint64_t bits;
    if (width == 1) {
        bits = at[0];
    } else if (width == 2) {
        uint16_t v;
        std::memcpy(&v, at, sizeof v);
        bits = v;
    } else if (width == 4) {
        uint32_t v;
        std::memcpy(&v, at, sizeof v);
        bits = v;
    } else {
        std::memcpy(&bits, at, sizeof bits);
    }
    if (t == ET_BOOL)
        bits = bits != 0 ? 1 : 0;
    return bits;
}

template <typename T> bool ComparisonOf(unsigned char code, T a, T b, bool& result)
{
    switch (code) {
    case CValue::BINARY_EQ: result = a == b; return true;
    case CValue::BINARY_NE: result = !(a == b); return true;
    case CValue::BINARY_GT: result = a > b; return true;
    case CValue::BINARY_GE: result = a >= b; return true;
    case CValue::BINARY_LT: result = a < b; return true;
    case CValue::BINARY_LE: result = a <= b; return true;
    default: return false;
    }
}

template <typename F> bool RealOperation(CValue& left, unsigned char code, F a, F b, ElementaryType t)
{
    F value;
    switch (code) {
    case CValue::BINARY_ADD: value = a + b; break;
    case CValue::BINARY_SUB: value = a - b; break;
    case CValue::BINARY_MUL: value = a * b; break;
    default: {
        // IEEE comparisons give what the ordering of CValue gives: a NaN
        // makes only NE hold.
        bool holds;
        if (!ComparisonOf(code, a, b, holds))
            return false;
        left.SetFixedPayload(ET_BOOL, holds ? 1 : 0);
        return true;
    }
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    left.SetFixedPayload(t, bits);
    return true;
}

// The binary operators on two values of one type where the result follows
// from the payloads alone: ADD, SUB, MUL, the comparisons and the logical
// operators on BOOL and the integer and bit-string types, ADD, SUB, MUL and
// the comparisons on REAL and LREAL. The result is the one
// CValue::BinaryOperation gives; false when the operation is left to it.
__attribute__((always_inline)) inline bool BinaryOnCommonType(CValue& left, unsigned char code, CValue const& right)
{
    ElementaryType const t = left.GetType();
    if (t != right.GetType())
        return false;
    if (IsBitIntegerType(t)) {
        uint64_t const mask = s_WidthMask[t];
        uint64_t const a = left.GetULINT() & mask;
        uint64_t const b = right.GetULINT() & mask;
        uint64_t value;
        switch (code) {
        case CValue::BINARY_ADD: value = a + b; break;
        case CValue::BINARY_SUB: value = a - b; break;
        case CValue::BINARY_MUL: value = a * b; break;
        case CValue::BINARY_AND: value = a & b; break;
        case CValue::BINARY_OR: value = a | b; break;
        case CValue::BINARY_XOR: value = a ^ b; break;
        default: {
            bool holds;
            bool const known = IsSignedIntegerType(t) ? ComparisonOf(code, SignExtended(a, t), SignExtended(b, t), holds)
                                                      : ComparisonOf(code, a, b, holds);
            if (!known)
                return false;
            left.SetFixedPayload(ET_BOOL, holds ? 1 : 0);
            return true;
        }
        }
        left.SetFixedPayload(t, value & mask);
        return true;
    }
    switch (t) {
    case ET_REAL: return RealOperation(left, code, left.GetREAL(), right.GetREAL(), t);
    case ET_LREAL: return RealOperation(left, code, left.GetLREAL(), right.GetLREAL(), t);
    case ET_BOOL: {
        bool const a = left.GetBool();
        bool const b = right.GetBool();
        bool holds;
        switch (code) {
        case CValue::BINARY_AND: holds = a && b; break;
        case CValue::BINARY_OR: holds = a || b; break;
        case CValue::BINARY_XOR: holds = a != b; break;
        default:
            if (!ComparisonOf(code, a, b, holds))
                return false;
            break;
        }
        left.SetFixedPayload(ET_BOOL, holds ? 1 : 0);
        return true;
    }
    default: return false;
    }
}

// A binary operator on operands BinaryOnCommonType leaves: integers of two
// types and a POINTER plus a number here, the rest by CValue. Out of line, so
// that the run loop keeps its registers for the common case.
__attribute__((noinline)) bool BinaryOnOtherOperands(CErrorLog& log, CValue& left, unsigned char code, CValue& right)
{
    if (PromoteIntegerOperands(left, code, right) && BinaryOnCommonType(left, code, right))
        return true;
    return AddToPointer(left, code, right) || left.BinaryOperation(log, s_NoLocation, code, right);
}

void LogAccessViolation(CErrorLog& log, PointerValue const& pointer)
{
    char text[80];
    pointer.FormatPointerValue(text);
    log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_ACCESS_VIOLATION, text);
}

// Copies size bytes into target from the memory the pointer on the data-stack
// top points to: the store of a whole array or edge detector.
unsigned CopyFromPointerOnStackTop(CVirtualMachineExec& vm, CErrorLog& log, CMemoryRef const& target, unsigned size)
{
    CMemoryRef source;
    unsigned const status = vm.GetPointerAddressFromStackTop(log, size, source);
    if (status != VM_STATUS_CONTINUE)
        return status;
    if (!target.CopyDataFrom(0, source, size)) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_LOCATION_NOT_WRITABLE);
        return VM_STATUS_ERROR;
    }
    return VM_STATUS_CONTINUE;
}

// A call takes its entries (at least one) from the top of a data stack of
// size entries: VM_STATUS_CONTINUE when they are there, otherwise failure
// after logging why.
unsigned CheckCallEntries(CErrorLog& log, unsigned entries, size_t size, unsigned failure)
{
    if (entries == 0) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_ZERO_ARGUMENT_COUNT);
        return failure;
    }
    if (entries > size) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_NOT_ENOUGH_ARGUMENTS, entries, static_cast<unsigned>(size));
        return failure;
    }
    return VM_STATUS_CONTINUE;
}

} // namespace

CVirtualMachineExec::CVirtualMachineExec(CClientAccessContext const& who, std::string const& hostTagName,
                                         CVirtualMachine* image, CMemoryBlock* globalData,
                                         CDirectlyLocatedVariables* tags)
    : CVirtualMachineGlobalMem(image != nullptr ? image->GetGlobalConstantData() : nullptr, globalData, tags),
      m_pAccessContext(&who),
      m_HostTagName(hostTagName),
      m_pImage(image),
      m_BuiltInFunctions(),
      m_BuiltInContext(&who.GetDataFormatSettings(), this, m_BuiltInFunctions),
      m_pCode(nullptr),
      m_pDecoded(nullptr),
      m_CodeLength(0),
      m_EntryOffset(0),
      m_InstructionLimit(100000),
      m_CallerValue(0),
      m_InstructionPosition(0),
      m_FetchPosition(0),
      m_DataStack(1),
      m_FrameBase(0),
      m_LastBuiltInStatus(0),
      m_InstructionCount(0),
      m_FinalPosition(0)
{
    m_DataStack.reserve(64);
    FetchCode();
}

CVirtualMachineExec::~CVirtualMachineExec() = default;

void CVirtualMachineExec::SetSFCControlBlockExecutor(SFCControlBlockExecutor executor)
{
    s_SFCExecutor = executor;
}

CVirtualMachineExec::SFCControlBlockExecutor CVirtualMachineExec::GetSFCControlBlockExecutor()
{
    return s_SFCExecutor;
}

void CVirtualMachineExec::FetchCode()
{
    if (m_pImage != nullptr && m_pImage->GetOpCodes() != nullptr && m_pImage->GetDecodedCode() != nullptr) {
        m_pCode = m_pImage->GetOpCodes();
        m_pDecoded = m_pImage->GetDecodedCode();
        m_CodeLength = m_pImage->GetOpCodesLength();
    } else {
        m_pCode = nullptr;
        m_pDecoded = nullptr;
        m_CodeLength = 0;
    }
}

void CVirtualMachineExec::StartNewProgram(unsigned entryOffset, unsigned instructionLimit, unsigned callerValue,
                                          long long const* timestampMs)
{
    m_EntryOffset = entryOffset;
    m_InstructionLimit = instructionLimit;
    m_CallerValue = callerValue;
    SetCurrentTimestamp(timestampMs);
    ClearCodeStack();
    FetchCode();
    m_InstructionPosition = entryOffset;
    m_FetchPosition = entryOffset;
    m_FrameBase = 0;
    m_InstructionCount = 0;
}

void CVirtualMachineExec::ClearRuntimeState()
{
    m_TempData.FreeMemoryBlock();
    m_DataStack.resize(1);
}

void CVirtualMachineExec::ClearCodeStack()
{
    // A Local area parked in a saved Temp area would dangle.
    for (CodeStackEntry const& entry : m_CodeStack) {
        if (m_LocalData.GetTargetMem() == &entry.m_SavedTempData) {
            m_LocalData = CMemoryRef();
            break;
        }
    }
    m_CodeStack.clear();
}

bool CVirtualMachineExec::CheckGlobalMemoryGuardBytes() const
{
    return GuardIntact(m_pGlobalData) && GuardIntact(m_pGlobalConstants);
}

// --- Run loop -------------------------------------------------------------------

unsigned CVirtualMachineExec::ExecuteUntilCompleteOrSuspended(CErrorLog& log)
{
    // The first instruction always runs; the loop then checks the guard words
    // and counts before each further one.
    ++m_InstructionCount;
    unsigned status = Run<true>(log);
    if (status == VM_STATUS_CONTINUE)
        status = Run<false>(log);
    if (status == VM_STATUS_SUSPEND)
        return VM_RUN_SUSPENDED;
    return FinishRun(log, status);
}

unsigned CVirtualMachineExec::ExecuteInstruction(CErrorLog& log)
{
    return Run<true>(log);
}

unsigned CVirtualMachineExec::FinishRun(CErrorLog& log, unsigned status)
{
    if (status == VM_STATUS_FATAL && log.GetErrorCount() == 0)
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_OPCODE);
    m_FinalResult = m_DataStack.back();
    ClearRuntimeState();
    m_FinalPosition = m_InstructionPosition;
    switch (status) {
    case VM_STATUS_COMPLETE:
        return VM_RUN_COMPLETE;
    case VM_STATUS_FATAL:
        return VM_RUN_FATAL;
    default:
        return VM_RUN_ERROR;
    }
}

// Dispatch: each decoded instruction names its handler, and every handler ends
// by jumping through a table of label addresses to the next one (computed
// goto). Positions stay code offsets: pc indexes the decoded instruction of
// that offset, and the entry one past the last offset stops a run that
// reaches the end of the code.
//
// Between instructions the loop counts against the limit and checks the guard
// words of the global memory. The guard words can only change through an
// instruction that resolves a pointer or calls out (built-ins, the host's tag
// memory); those continue at checkedNext, the others, which touch only the
// data stack, the code stack and the Temp area, with ZV_NEXT. Run<false> starts
// with the check, so it is made after the first instruction of every call as
// well. The count and the position live in locals; ZV_SYNC stores them
// before a call that may read them.
template <bool SingleStep> unsigned CVirtualMachineExec::Run(CErrorLog& log)
{
    VMDecodedInstruction const* const code = m_pDecoded;
    uint32_t const codeLength = m_CodeLength;
    uint32_t const limit = m_InstructionLimit;
    uint32_t count = m_InstructionCount;
    uint32_t pc = m_FetchPosition;
    VMDecodedInstruction const* in = nullptr;
    unsigned status = VM_STATUS_CONTINUE;

    try {
        static void* const s_Handlers[VMH_COUNT] = {
            &&h_truncated,       &&h_invalid,           &&h_ld_fixed,      &&h_ld_string,     &&h_ld_invalid_type,
            &&h_ld_addr,         &&h_ld_tag_addr,       &&h_ptr_ld,        &&h_ptr_st,        &&h_ld_stack,
            &&h_st_stack,        &&h_ld_status,         &&h_ptr_ld_array,  &&h_push,          &&h_pop,
            &&h_ret,             &&h_convert,           &&h_truncate,      &&h_unary,         &&h_binary,
            &&h_jmp,             &&h_jmpz,              &&h_jmpnz,         &&h_jmpu,          &&h_call_function,
            &&h_call_function_eno, &&h_call,            &&h_init_temp_data, &&h_init_local_data,
            &&h_call_function_block, &&h_ptr_st_edge,   &&h_sfc,             &&h_outside,
        };
        static_assert(VMH_OUTSIDE + 1 == VMH_COUNT, "one label per handler");

// Leaves the count and position where the instruction's callees may read them.
#define ZV_SYNC() (m_InstructionCount = count, m_InstructionPosition = pc)
// Each handler ends in its own count and indirect jump, so that the branch
// predictor sees the pairs of handlers that follow each other.
#define ZV_NEXT(length)                                                                                               \
    do {                                                                                                              \
        pc += (length);                                                                                               \
        if (SingleStep)                                                                                               \
            goto stop;                                                                                                \
        if (++count >= limit)                                                                                         \
            goto limitReached;                                                                                        \
        in = &code[pc];                                                                                               \
        goto* s_Handlers[in->m_Handler];                                                                              \
    } while (0)
#define ZV_CHECKED_NEXT(length)                                                                                       \
    do {                                                                                                              \
        pc += (length);                                                                                               \
        goto checkedNext;                                                                                             \
    } while (0)
// A failure that leaves the fetch position on the instruction, or after it.
#define ZV_FAIL(s)                                                                                                    \
    do {                                                                                                              \
        status = (s);                                                                                                 \
        goto fail;                                                                                                    \
    } while (0)
// A handler that calls out: the call, then on to the next instruction or stop.
#define ZV_CALL_OUT(call)                                                                                             \
    do {                                                                                                              \
        ZV_SYNC();                                                                                                    \
        status = (call);                                                                                              \
        if (status != VM_STATUS_CONTINUE)                                                                             \
            goto failAfter;                                                                                           \
        ZV_CHECKED_NEXT(in->m_Length);                                                                                \
    } while (0)

        if (SingleStep)
            goto fetchChecked;
        goto checkedNext;

    checkedNext:
        // Also where Run<false> starts, and where a CALL out of the code goes.
        if constexpr (SingleStep)
            goto stop;
        if (!GuardIntact(m_pGlobalData) || !GuardIntact(m_pGlobalConstants)) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_GLOBAL_MEMORY_CORRUPTION);
            status = VM_STATUS_GUARD;
            goto stop;
        }
        if (++count >= limit)
            goto limitReached;
    fetchChecked:
        // Within the code every position is one the decoding has checked:
        // the next instruction of one that is not cut off, a checked jump
        // target, a return position. Only these ways in need the check.
        if (pc >= codeLength)
            ZV_FAIL(VM_STATUS_FATAL);   // nothing to fetch: a position outside the code
        in = &code[pc];
        goto* s_Handlers[in->m_Handler];
    limitReached:
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INSTRUCTION_LIMIT_REACHED, limit);
        status = VM_STATUS_LIMIT;
        goto stop;

    h_outside:
        ZV_FAIL(VM_STATUS_FATAL);   // the end of the code: nothing to fetch

    h_truncated:
        // The checks these two make before reading their operands come first.
        if (in->m_A == OP_BINARY && m_DataStack.size() < 2) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            ZV_FAIL(VM_STATUS_ERROR);
        }
        if (in->m_A == OP_PTR_ST_EDGE && m_DataStack.size() <= 1) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            ZV_FAIL(VM_STATUS_FATAL);
        }
        ZV_FAIL(VM_STATUS_FATAL);

    h_invalid:
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_INSTRUCTION, static_cast<int>(in->m_A));
        ZV_FAIL(VM_STATUS_FATAL);

    h_ld_fixed:
        m_DataStack.back().SetFixedPayload(static_cast<ElementaryType>(in->m_A),
                                           in->m_C | (static_cast<uint64_t>(in->m_D) << 32));
        ZV_NEXT(in->m_Length);

    h_ld_string:
        if (!m_DataStack.back().SetFromDataBytes(static_cast<ElementaryType>(in->m_A), m_pCode + pc + 2,
                                                 in->m_Length - 2)) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
            ZV_FAIL(VM_STATUS_ERROR);
        }
        ZV_NEXT(in->m_Length);

    h_ld_invalid_type:
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
        ZV_FAIL(VM_STATUS_ERROR);

    h_ld_addr: {
        unsigned const area = in->m_A;
        unsigned frame = 0;
        if (area == PointerValue::Local || area == PointerValue::Temp) {
            frame = static_cast<unsigned>(m_CodeStack.size());
            if (frame > MaxFrameNumber) {
                // The frame would not fit the pointer and would name another frame.
                log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_POINTER_STACK_FRAME, frame);
                ZV_FAIL(VM_STATUS_ERROR);
            }
        }
        m_DataStack.back().SetFixedPayload(ET_POINTER, PointerBits(area, frame, in->m_C));
        ZV_NEXT(in->m_Length);
    }

    h_ld_tag_addr:
        m_DataStack.back().SetFixedPayload(ET_POINTER, PointerBits(PointerValue::Tag, in->m_B, in->m_C));
        ZV_NEXT(in->m_Length);

    h_ptr_ld:
        ZV_CALL_OUT(ExecPointerLoad(log, *in));

    h_ptr_st:
        ZV_CALL_OUT(ExecPointerStore(log, *in));

    h_ld_stack:
    h_st_stack: {
        uint32_t const index = m_FrameBase + in->m_A;
        if (index >= m_DataStack.size()) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_STACK_OFFSET_BEYOND_END, index);
            ZV_FAIL(VM_STATUS_ERROR);
        }
        CValue& entry = m_DataStack[index];
        CValue& top = m_DataStack.back();
        if (&entry != &top) {
            if (in->m_Handler == VMH_LD_STACK)
                top = entry;
            else
                entry = top;
        }
        ZV_NEXT(2);
    }

    h_ld_status:
        switch (in->m_A) {
        case VM_STATUS_SELECT_ENO:
            m_DataStack.back().SetFixedPayload(ET_BOOL, m_LastBuiltInStatus == 0 ? 1 : 0);
            break;
        case VM_STATUS_SELECT_DATA_STACK_SIZE:
            m_DataStack.back().SetFixedPayload(ET_UDINT, static_cast<uint32_t>(m_DataStack.size()));
            break;
        case VM_STATUS_SELECT_CODE_STACK_SIZE:
            m_DataStack.back().SetFixedPayload(ET_UDINT, static_cast<uint32_t>(m_CodeStack.size()));
            break;
        default:
            ZV_FAIL(VM_STATUS_FATAL);
        }
        ZV_NEXT(2);

    h_ptr_ld_array:
        ZV_CALL_OUT(ExecPointerLoadArray(log, *in));

    h_push:
        m_DataStack.emplace_back();
        ZV_NEXT(1);

    h_pop:
        if (m_DataStack.size() <= 1) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            ZV_FAIL(VM_STATUS_FATAL);
        }
        m_DataStack.pop_back();
        ZV_NEXT(1);

    h_ret:
        if (m_CodeStack.empty())
            ZV_FAIL(VM_STATUS_COMPLETE);
        PopFrame();
        pc = m_FetchPosition;
        ZV_NEXT(0);

    h_convert:
        if (!m_DataStack.back().ChangeType(log, s_NoLocation, static_cast<ElementaryType>(in->m_A)))
            ZV_FAIL(VM_STATUS_ERROR);
        ZV_NEXT(2);

    h_truncate:
        if (!m_DataStack.back().Truncate(log, s_NoLocation, static_cast<ElementaryType>(in->m_A)))
            ZV_FAIL(VM_STATUS_ERROR);
        ZV_NEXT(2);

    h_unary:
        if (!m_DataStack.back().UnaryOperation(log, s_NoLocation, in->m_A))
            ZV_FAIL(VM_STATUS_ERROR);
        ZV_NEXT(2);

    h_binary: {
        size_t const size = m_DataStack.size();
        if (size < 2) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            ZV_FAIL(VM_STATUS_ERROR);
        }
        CValue& left = m_DataStack[size - 2];
        CValue& right = m_DataStack[size - 1];
        if (!BinaryOnCommonType(left, in->m_A, right) && !BinaryOnOtherOperands(log, left, in->m_A, right))
            ZV_FAIL(VM_STATUS_ERROR);
        m_DataStack.pop_back();
        ZV_NEXT(2);
    }

    h_jmp:
        goto jump;
    h_jmpz:
        if (IsZeroValue(m_DataStack.back()))
            goto jump;
        ZV_NEXT(5);
    h_jmpnz:
        if (!IsZeroValue(m_DataStack.back()))
            goto jump;
        ZV_NEXT(5);
    h_jmpu:
        if (m_DataStack.back().IsUndefined())
            goto jump;
        ZV_NEXT(5);
    jump:
        if (in->m_B != 0) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_JMP_OFFSET_OUT_OF_RANGE,
                         static_cast<int>(static_cast<int32_t>(in->m_D)));
            ZV_FAIL(VM_STATUS_ERROR);
        }
        pc = in->m_C;
        ZV_NEXT(0);

    h_call_function:
    h_call_function_eno:
        ZV_CALL_OUT(ExecCallFunction(log, *in));

    h_call: {
        size_t const size = m_DataStack.size();
        status = CheckCallEntries(log, in->m_C, size, VM_STATUS_ERROR);
        if (status != VM_STATUS_CONTINUE)
            goto failAfter;
        uint32_t const frameBase = static_cast<uint32_t>(size - in->m_C);
        PushFrame(pc + in->m_Length, frameBase + 1, frameBase);
        pc = in->m_D;
        if (pc >= codeLength)
            goto checkedNext;
        ZV_NEXT(0);
    }

    h_init_temp_data:
        if (!m_TempData.CopyData(in->m_C, m_pCode + pc + 5))
            ZV_FAIL(VM_STATUS_FATAL);
        ZV_NEXT(in->m_Length);

    h_init_local_data:
        ZV_CALL_OUT(ExecInitLocalData(log, *in));

    h_call_function_block:
        ZV_CALL_OUT(ExecCallFunctionBlock(log, *in));

    h_ptr_st_edge:
        if (m_DataStack.size() <= 1) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            ZV_FAIL(VM_STATUS_FATAL);
        }
        ZV_CALL_OUT(ExecPointerStoreEdge(log, *in));

    h_sfc:
        ZV_CALL_OUT(ExecSFC(log, *in));

    fail:
        // The instruction position names the failing instruction; the fetch
        // position stays on it.
        m_InstructionPosition = pc;
        m_FetchPosition = pc;
        m_InstructionCount = count;
        return status;
    failAfter:
        m_InstructionPosition = pc;
        m_FetchPosition = pc + in->m_Length;
        m_InstructionCount = count;
        return status;
    stop:
        // After a completed instruction: both positions on the next one.
        m_InstructionPosition = pc;
        m_FetchPosition = pc;
        m_InstructionCount = count;
        return status;

#undef ZV_SYNC
#undef ZV_NEXT
#undef ZV_CHECKED_NEXT
#undef ZV_FAIL
#undef ZV_CALL_OUT
    } catch (std::bad_alloc const&) {
        // Byte code that grows the stacks until memory runs out ends fatally.
        m_InstructionPosition = pc;
        m_InstructionCount = count;
        return VM_STATUS_FATAL;
    }
}

template unsigned CVirtualMachineExec::Run<true>(CErrorLog& log);
template unsigned CVirtualMachineExec::Run<false>(CErrorLog& log);

// --- Instructions that call out ------------------------------------------------------

unsigned CVirtualMachineExec::ExecPointerLoad(CErrorLog& log, VMDecodedInstruction const& in)
{
    ElementaryType const type = static_cast<ElementaryType>(in.m_A);
    unsigned const size = in.m_B;
    // A number read straight from the global memory or the current frame's
    // areas; the rest, and every refusal, through the memory interface.
    CValue& top = m_DataStack.back();
    unsigned const width = PlainWidth(type);
    if (width != 0 && top.GetType() == ET_POINTER) {
        if (unsigned char const* at = PlainBytes(top.GetPointer(), size > width ? size : width)) {
            top.SetFixedPayload(type, LoadPlain(at, width, type));
            return VM_STATUS_CONTINUE;
        }
    }
    // A tag's value straight from the host, when it can.
    if (top.GetType() == ET_POINTER && m_pDirectlyLocatedVariables != nullptr) {
        PointerValue const pointer = top.GetPointer();
        if (pointer.m_Area == PointerValue::Tag &&
            m_pDirectlyLocatedVariables->LoadLocatedValue(pointer, type, size, top))
            return VM_STATUS_CONTINUE;
    }
    CMemoryRef source;
    unsigned const status = GetPointerAddressFromStackTop(log, size, source);
    if (status != VM_STATUS_CONTINUE)
        return status;
    if (!source.GetValueAtOffset(0, type, size, m_DataStack.back())) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
        return VM_STATUS_ERROR;
    }
    return VM_STATUS_CONTINUE;
}

unsigned CVirtualMachineExec::ExecPointerStore(CErrorLog& log, VMDecodedInstruction const& in)
{
    ElementaryType const type = static_cast<ElementaryType>(in.m_A);
    unsigned const size = in.m_B;
    if (m_DataStack.size() <= 1) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
        return VM_STATUS_ERROR;
    }
    if (m_DataStack.back().IsUndefined()) {
        m_DataStack.pop_back();
        return VM_STATUS_CONTINUE;
    }
    // A number stored straight into the global memory or the current frame's
    // areas, converted as below; the rest through the memory interface.
    if (size != 0 && type != ET_COMPOSITE && m_DataStack.back().GetType() == ET_POINTER) {
        if (unsigned char* at = PlainBytes(m_DataStack.back().GetPointer(), size)) {
            m_DataStack.pop_back();
            CValue& value = m_DataStack.back();
            if (!ChangeValueType(value, log, type))
                return VM_STATUS_ERROR;
            return value.GetRawData(at, size) ? VM_STATUS_CONTINUE : VM_STATUS_ERROR;
        }
    }
    // A tag's value straight to the host, when it can.
    if (type != ET_COMPOSITE && m_DataStack.back().GetType() == ET_POINTER && m_pDirectlyLocatedVariables != nullptr) {
        PointerValue const pointer = m_DataStack.back().GetPointer();
        if (pointer.m_Area == PointerValue::Tag) {
            CValue& value = m_DataStack[m_DataStack.size() - 2];
            if (!ChangeValueType(value, log, type))
                return VM_STATUS_ERROR;
            unsigned stored = 0;
            if (m_pDirectlyLocatedVariables->StoreLocatedValue(*m_pAccessContext, pointer, size, value, log, stored)) {
                m_DataStack.pop_back();
                return stored;
            }
        }
    }
    CMemoryRef target;
    unsigned status = GetPointerAddressFromStackTop(log, size, target);
    if (status != VM_STATUS_CONTINUE)
        return status;
    m_DataStack.pop_back();
    CValue& value = m_DataStack.back();
    if (type != ET_COMPOSITE) {
        if (!value.ChangeType(log, s_NoLocation, type))
            return VM_STATUS_ERROR;
        return target.SetValueAtOffset(*m_pAccessContext, 0, size, value, s_NoLocation, log);
    }
    // An array is copied from the memory the value points to.
    return CopyFromPointerOnStackTop(*this, log, target, size);
}

unsigned CVirtualMachineExec::ExecPointerStoreEdge(CErrorLog& log, VMDecodedInstruction const& in)
{
    bool const rising = in.m_A != 0;
    if (m_DataStack.back().IsUndefined()) {
        m_DataStack.pop_back();
        return VM_STATUS_CONTINUE;
    }
    unsigned constexpr detectorSize = 3;   // Q, input, previous input
    CMemoryRef target;
    unsigned status = GetPointerAddressFromStackTop(log, detectorSize, target);
    if (status != VM_STATUS_CONTINUE)
        return status;
    m_DataStack.pop_back();
    CValue& value = m_DataStack.back();
    if (value.GetType() != ET_POINTER) {
        if (!value.ChangeTypeToBOOL(log, s_NoLocation))
            return VM_STATUS_ERROR;
        if (!target.SetEdgeAtOffset(0, rising, value.GetBool())) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_LOCATION_NOT_WRITABLE);
            return VM_STATUS_ERROR;
        }
        return VM_STATUS_CONTINUE;
    }
    // A whole detector is copied from the one the value points to.
    return CopyFromPointerOnStackTop(*this, log, target, detectorSize);
}

unsigned CVirtualMachineExec::ExecInitLocalData(CErrorLog& log, VMDecodedInstruction const& in)
{
    CMemoryRef local;
    unsigned const status = GetPointerAddressFromStackTop(log, in.m_C, local);
    if (status == VM_STATUS_CONTINUE)
        m_LocalData = local;
    return status;
}

unsigned CVirtualMachineExec::ExecPointerLoadArray(CErrorLog& log, VMDecodedInstruction const& in)
{
    ElementaryType const elementType = static_cast<ElementaryType>(in.m_A);
    uint32_t const count = in.m_C;
    // The whole array must lie inside the memory, not only its start.
    uint64_t const extent = static_cast<uint64_t>(count) * CValueType::GetSize(elementType);
    CValue& top = m_DataStack.back();
    if (extent > UINT32_MAX && top.GetType() == ET_POINTER) {
        LogAccessViolation(log, top.GetPointer());
        return VM_STATUS_ERROR;
    }
    CMemoryRef source;
    unsigned const status = GetPointerAddressFromStackTop(log, static_cast<unsigned>(extent), source);
    if (status != VM_STATUS_CONTINUE)
        return status;
    if (!source.GetCompositeValueAtOffset(0, elementType, count, top)) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
        return VM_STATUS_ERROR;
    }
    return VM_STATUS_CONTINUE;
}

unsigned CVirtualMachineExec::ExecCallFunction(CErrorLog& log, VMDecodedInstruction const& in)
{
    unsigned char const group = in.m_A;
    unsigned char const id = static_cast<unsigned char>(in.m_B);
    unsigned const entries = in.m_C;
    size_t const size = m_DataStack.size();
    if (unsigned const status = CheckCallEntries(log, entries, size, VM_STATUS_ERROR); status != VM_STATUS_CONTINUE)
        return status;
    size_t const resultIndex = size - entries;
    CValue* arguments = entries > 1 ? &m_DataStack[resultIndex + 1] : nullptr;
    m_BuiltInContext.SetCurrentFunction(m_CallerValue, false, group, id);
    unsigned status = m_BuiltInFunctions.Execute(log, m_BuiltInContext, static_cast<unsigned char>(entries - 1),
                                                 arguments, m_DataStack[resultIndex]);
    m_DataStack.resize(resultIndex + 1);
    m_LastBuiltInStatus = status;
    if (in.m_Handler == VMH_CALL_FUNCTION_ENO && status == VM_STATUS_ERROR)
        status = VM_STATUS_CONTINUE;   // left for the code to read with LD STATUS
    return status;
}

unsigned CVirtualMachineExec::ExecCallFunctionBlock(CErrorLog& log, VMDecodedInstruction const& in)
{
    unsigned char const group = in.m_A;
    unsigned char const id = static_cast<unsigned char>(in.m_B);
    unsigned const entries = in.m_C;
    uint32_t const dataSize = in.m_D;
    size_t const size = m_DataStack.size();
    if (unsigned const status = CheckCallEntries(log, entries, size, VM_STATUS_FATAL); status != VM_STATUS_CONTINUE)
        return status;
    // EN, the ENO pointer and the instance pointer at least.
    if (entries < 3)
        return VM_STATUS_FATAL;
    size_t const base = size - entries;

    // The instance holds EN and ENO in its first two bytes, whatever size the
    // code claims.
    CMemoryRef instance;
    unsigned status = GetPointerAddressFromStackTop(log, dataSize < 2 ? 2 : dataSize, instance);
    if (status != VM_STATUS_CONTINUE)
        return status;
    bool enable = false;
    if (!m_DataStack[base].GetBoolValue(log, s_NoLocation, enable))
        return VM_STATUS_FATAL;
    instance.SetBOOLAtOffset(0, enable);
    instance.SetBOOLAtOffset(1, enable);
    if (!SetBoolValueViaPointer(log, &m_DataStack[base + 1], enable))
        return VM_STATUS_FATAL;
    if (enable) {
        m_BuiltInContext.SetCurrentFunction(m_CallerValue, true, group, id);
        CValue* arguments = entries > 3 ? &m_DataStack[base + 2] : nullptr;
        status = m_BuiltInFunctions.ExecuteFunctionBlock(*this, m_BuiltInContext, instance, dataSize,
                                                         static_cast<unsigned char>(entries - 3), arguments, log);
        m_LastBuiltInStatus = status;
        if (status == VM_STATUS_FATAL)
            return VM_STATUS_FATAL;
    }
    m_DataStack.resize(base + 1);
    return VM_STATUS_CONTINUE;
}

unsigned CVirtualMachineExec::ExecSFC(CErrorLog& log, VMDecodedInstruction const& in)
{
    unsigned char const kind = in.m_A;
    unsigned const size = in.m_B;
    CMemoryRef block;
    unsigned const status = GetPointerAddressFromStackTop(log, size, block);
    if (status != VM_STATUS_CONTINUE)
        return status;
    if (s_SFCExecutor == nullptr)
        return VM_STATUS_FATAL;
    return s_SFCExecutor(*this, kind, size, block, log);
}

// --- Frames -------------------------------------------------------------------------

void CVirtualMachineExec::PushFrame(uint32_t returnPosition, uint32_t restoreSize, uint32_t newFrameBase)
{
    CodeStackEntry& entry = m_CodeStack.emplace_back();
    entry.m_ReturnPosition = returnPosition;
    entry.m_RestoreSize = restoreSize;
    entry.m_SavedFrameBase = m_FrameBase;
    // The caller's Temp area is parked in the entry (the callee starts with
    // none); a caller's Local area inside it follows it there, so that the
    // caller's frame keeps designating the caller's data during the call.
    entry.m_SavedTempData = std::move(m_TempData);
    if (m_LocalData.GetTargetMem() == &m_TempData)
        entry.m_SavedLocalData = CMemoryRef(&entry.m_SavedTempData, m_LocalData.GetTargetMemOffset());
    else
        entry.m_SavedLocalData = m_LocalData;
    m_FrameBase = newFrameBase;
}

void CVirtualMachineExec::PopFrame()
{
    CodeStackEntry& entry = m_CodeStack.back();
    m_FetchPosition = entry.m_ReturnPosition;
    m_FrameBase = entry.m_SavedFrameBase;
    m_DataStack.resize(entry.m_RestoreSize);
    m_TempData = std::move(entry.m_SavedTempData);
    if (entry.m_SavedLocalData.GetTargetMem() == &entry.m_SavedTempData)
        m_LocalData = CMemoryRef(&m_TempData, entry.m_SavedLocalData.GetTargetMemOffset());
    else
        m_LocalData = entry.m_SavedLocalData;
    m_CodeStack.pop_back();
}

// --- Stacks -----------------------------------------------------------------------

bool CVirtualMachineExec::GetStackEntry(int index, CValue& out) const
{
    int64_t const absolute = static_cast<int64_t>(m_FrameBase) + index;
    if (absolute < 0 || absolute >= static_cast<int64_t>(m_DataStack.size()))
        return false;
    out = m_DataStack[static_cast<size_t>(absolute)];
    return true;
}

bool CVirtualMachineExec::SetStackEntry(int index, CValue const& value)
{
    int64_t const absolute = static_cast<int64_t>(m_FrameBase) + index;
    if (absolute < 0 || absolute >= static_cast<int64_t>(m_DataStack.size()))
        return false;
    CValue& entry = m_DataStack[static_cast<size_t>(absolute)];
    if (&entry != &value)
        entry = value;
    return true;
}

bool CVirtualMachineExec::GetStackTop(CValue& out) const
{
    if (m_DataStack.empty())
        return false;
    out = m_DataStack.back();
    return true;
}

unsigned CVirtualMachineExec::GetCodeStackReturnPC(int i) const
{
    return m_CodeStack.at(static_cast<size_t>(i)).m_ReturnPosition;
}

// --- Pointers ---------------------------------------------------------------------

unsigned CVirtualMachineExec::GetPointerAddress(CErrorLog& log, PointerValue const* pointer, unsigned size,
                                                CMemoryRef& out) const
{
    if (pointer == nullptr) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_NULL_POINTER_DEREFERENCE);
        return VM_STATUS_ERROR;
    }
    unsigned const area = pointer->m_Area;
    if (area == PointerValue::Global || area == PointerValue::GlobalConstant) {
        // The range check of GetGlobalPointerAddress inline; it logs a refusal.
        CMemoryBlock const* block = area == PointerValue::Global ? m_pGlobalData : m_pGlobalConstants;
        uint64_t const length = block != nullptr ? block->GetDataLength() : 0;
        if (block != nullptr && pointer->m_Offset <= length && size <= length - pointer->m_Offset) {
            out = CMemoryRef(block, pointer->m_Offset);
            return VM_STATUS_CONTINUE;
        }
    }
    if (area != PointerValue::Local && area != PointerValue::Temp)
        return GetGlobalPointerAddress(log, s_NoLocation, pointer, size, out);

    unsigned const frame = pointer->m_Frame;
    size_t const frames = m_CodeStack.size();
    CMemoryRef resolved;
    if (frame < frames) {
        CodeStackEntry const& entry = m_CodeStack[frame];
        resolved = area == PointerValue::Temp ? CMemoryRef(&entry.m_SavedTempData, pointer->m_Offset)
                                              : CMemoryRef(&entry.m_SavedLocalData, pointer->m_Offset);
    } else if (frame == frames) {
        resolved = area == PointerValue::Temp ? CMemoryRef(&m_TempData, pointer->m_Offset)
                                              : CMemoryRef(&m_LocalData, pointer->m_Offset);
    } else {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_POINTER_STACK_FRAME, frame);
        return VM_STATUS_ERROR;
    }
    if (!resolved.IsDataWithinBlock(0, size)) {
        LogAccessViolation(log, *pointer);
        return VM_STATUS_ERROR;
    }
    out = resolved;
    return VM_STATUS_CONTINUE;
}

inline unsigned char* CVirtualMachineExec::PlainBytes(PointerValue const& pointer, unsigned extent) const
{
    CMemoryBlock const* block;
    uint64_t at = pointer.m_Offset;
    switch (pointer.m_Area) {
    case PointerValue::Global:
        block = m_pGlobalData;
        break;
    case PointerValue::GlobalConstant:
        block = m_pGlobalConstants;
        break;
    case PointerValue::Temp:
        if (pointer.m_Frame != m_CodeStack.size())
            return nullptr;
        block = &m_TempData;
        break;
    case PointerValue::Local: {
        if (pointer.m_Frame != m_CodeStack.size())
            return nullptr;
        // Only a Local area that is a view straight into a block.
        CVMMemoryInterface const* target = m_LocalData.GetTargetMem();
        if (target == nullptr || &typeid(*target) != &typeid(CMemoryBlock))
            return nullptr;
        block = static_cast<CMemoryBlock const*>(target);
        at += m_LocalData.GetTargetMemOffset();
        break;
    }
    default:
        return nullptr;
    }
    if (block == nullptr)
        return nullptr;
    uint64_t const length = block->GetDataLength();
    unsigned char* data = block->CMemoryBlock::GetVMData();
    if (data == nullptr || at > length || extent > length - at)
        return nullptr;
    return data + at;
}

unsigned CVirtualMachineExec::GetPointerAddressFromStackTop(CErrorLog& log, unsigned size, CMemoryRef& out)
{
    CValue const& top = m_DataStack.back();
    if (top.GetType() != ET_POINTER) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_POINTER_OPERATION_ON_NON_POINTER, static_cast<unsigned>(top.GetType()));
        return VM_STATUS_ERROR;
    }
    PointerValue const pointer = top.GetPointer();
    return GetPointerAddress(log, &pointer, size, out);
}

bool CVirtualMachineExec::SetValueViaPointer(CErrorLog& log, CValue const* pointer, unsigned size,
                                             CValue const& value, bool logNonPointer)
{
    if (pointer == nullptr || pointer->IsUndefined())
        return true;   // the output is not connected
    if (pointer->GetType() != ET_POINTER) {
        if (logNonPointer)
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INTERNAL_LOGIC_ERROR, "Pointer value expected");
        return false;
    }
    PointerValue const address = pointer->GetPointer();
    CMemoryRef target;
    if (GetPointerAddress(log, &address, size, target) != VM_STATUS_CONTINUE)
        return false;
    return target.SetValueAtOffset(*m_pAccessContext, 0, size, value, s_NoLocation, log) == 0;
}

bool CVirtualMachineExec::StoreInGlobalBlock(CValue const* pointer, unsigned size, uint64_t bits) const
{
    if (pointer == nullptr || pointer->GetType() != ET_POINTER)
        return false;
    PointerValue const address = pointer->GetPointer();
    CMemoryBlock const* block = address.m_Area == PointerValue::Global           ? m_pGlobalData
                                : address.m_Area == PointerValue::GlobalConstant ? m_pGlobalConstants
                                                                                 : nullptr;
    if (block == nullptr)
        return false;
    uint64_t const length = block->GetDataLength();
    unsigned char* data = block->CMemoryBlock::GetVMData();
    if (data == nullptr || address.m_Offset > length || size > length - address.m_Offset)
        return false;
    for (unsigned i = 0; i < size; ++i)
        data[address.m_Offset + i] = static_cast<unsigned char>(bits >> (8 * i));
    return true;
}

bool CVirtualMachineExec::SetBoolValueViaPointer(CErrorLog& log, CValue const* pointer, bool value)
{
    return StoreInGlobalBlock(pointer, 1, value ? 1 : 0) || SetValueViaPointer(log, pointer, 1, CValue(value), true);
}

bool CVirtualMachineExec::SetIntegerValueViaPointer(CErrorLog& log, CValue const* pointer, short value)
{
    return StoreInGlobalBlock(pointer, 2, static_cast<uint16_t>(value)) ||
           SetValueViaPointer(log, pointer, 2, CValue(value), true);
}

bool CVirtualMachineExec::SetUDINTValueViaPointer(CErrorLog& log, CValue const* pointer, unsigned value)
{
    return StoreInGlobalBlock(pointer, 4, value) || SetValueViaPointer(log, pointer, 4, CValue(value), true);
}

bool CVirtualMachineExec::SetTimeValueViaPointer(CErrorLog& log, CValue const* pointer, long long value)
{
    return StoreInGlobalBlock(pointer, 8, static_cast<uint64_t>(value)) ||
           SetValueViaPointer(log, pointer, 8, CValue(value, ET_LINT), true);
}

bool CVirtualMachineExec::SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, CValue const& text)
{
    if (text.GetType() != ET_WSTRING) {
        CValue converted(text);
        if (!converted.ChangeTypeToWSTRING(log, s_NoLocation))
            return false;
        return SetVMWStringViaPointer(log, pointer, converted);
    }
    Utf16String const* units = text.GetUtf16String();
    unsigned const count = units != nullptr ? units->m_Length : 0;
    return SetValueViaPointer(log, pointer, (count + 1) * 2, text, false);
}

bool CVirtualMachineExec::SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, Utf16String const* text)
{
    if (text == nullptr)
        return SetVMWStringViaPointer(log, pointer, 0u, nullptr);
    return SetVMWStringViaPointer(log, pointer, text->m_Length, text->m_Data);
}

bool CVirtualMachineExec::SetVMWStringViaPointer(CErrorLog& log, CValue const* pointer, unsigned count,
                                                 unsigned short const* units)
{
    if (units == nullptr)
        count = 0;
    else if (count > 0xFFFF)
        count = 0xFFFF;   // the longest logic WSTRING
    CValue text(ET_WSTRING);
    if (count != 0)
        text.SetUtf16StringFromVMWString(units, count);
    return SetValueViaPointer(log, pointer, (count + 1) * 2, text, false);
}
