// The byte-code interpreter: the run loop, the instructions, the frames of
// user-function calls and pointer resolution for the Local and Temp areas.
//
// Positions are code offsets, never raw pointers, and every instruction checks
// that its operands lie inside the code before it reads them; an instruction
// cut off by the end of the code (or a position outside it) is a fatal error.
#include "VirtualMachineExec.h"

#include <cstring>
#include <new>

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "Utf8String.h"
#include "VMInstructionSet.h"
#include "VirtualMachine.h"

namespace {

// Messages of the interpreter carry no source location: "Error <id>: <text>".
ErrorLocationNull const s_NoLocation;

CVirtualMachineExec::SFCControlBlockExecutor s_SFCExecutor = nullptr;

unsigned char const s_GuardBytes[CMemoryBlock::GuardSize] = {0xEF, 0xBE, 0x0D, 0x60};

constexpr unsigned MaxFrameNumber = 0xFFFF;   // the frame field of a pointer is 16 bits

inline uint16_t ReadU16(unsigned char const* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(unsigned char const* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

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
    if (m_pImage != nullptr && m_pImage->GetOpCodes() != nullptr) {
        m_pCode = m_pImage->GetOpCodes();
        m_CodeLength = m_pImage->GetOpCodesLength();
    } else {
        m_pCode = nullptr;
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
    unsigned status;
    try {
        ++m_InstructionCount;
        status = Step(log);
        while (status == VM_STATUS_CONTINUE) {
            if (!GuardIntact(m_pGlobalData) || !GuardIntact(m_pGlobalConstants)) {
                log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_GLOBAL_MEMORY_CORRUPTION);
                status = VM_STATUS_GUARD;
                break;
            }
            if (++m_InstructionCount >= m_InstructionLimit) {
                log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INSTRUCTION_LIMIT_REACHED, m_InstructionLimit);
                status = VM_STATUS_LIMIT;
                break;
            }
            status = Step(log);
        }
    } catch (std::bad_alloc const&) {
        // Byte code that grows the stacks until memory runs out ends fatally.
        status = VM_STATUS_FATAL;
    }
    if (status == VM_STATUS_SUSPEND)
        return VM_RUN_SUSPENDED;
    return FinishRun(log, status);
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

// --- Instructions -----------------------------------------------------------------

// The instruction needs n bytes (opcode included) at the instruction position.
#define ZV_NEED(n)                                                                                                    \
    do {                                                                                                              \
        if (remaining < static_cast<uint32_t>(n))                                                                     \
            return VM_STATUS_FATAL;                                                                                   \
    } while (0)

unsigned CVirtualMachineExec::ExecuteInstruction(CErrorLog& log)
{
    return Step(log);
}

inline unsigned CVirtualMachineExec::Step(CErrorLog& log)
{
    m_InstructionPosition = m_FetchPosition;
    if (m_FetchPosition >= m_CodeLength)
        return VM_STATUS_FATAL;   // nothing to fetch: a position outside the code
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    unsigned status = VM_STATUS_CONTINUE;

    switch (ip[0]) {
    case OP_LD:
        status = ExecLoadImmediate(log);
        break;

    case OP_LD_ADDR: {
        ZV_NEED(6);
        unsigned const area = ip[1];
        unsigned frame = 0;
        if (area == PointerValue::Local || area == PointerValue::Temp) {
            frame = static_cast<unsigned>(m_CodeStack.size());
            if (frame > MaxFrameNumber) {
                // The frame would not fit the pointer and would name another frame.
                log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_POINTER_STACK_FRAME, frame);
                return VM_STATUS_ERROR;
            }
        }
        m_DataStack.back().SetAddress(static_cast<unsigned short>(area), static_cast<unsigned short>(frame),
                                      ReadU32(ip + 2));
        m_FetchPosition += 6;
        break;
    }

    case OP_LD_TAG_ADDR:
        ZV_NEED(7);
        m_DataStack.back().SetAddress(PointerValue::Tag, ReadU16(ip + 1), ReadU32(ip + 3));
        m_FetchPosition += 7;
        break;

    case OP_PTR_LD: {
        ZV_NEED(4);
        ElementaryType const type = static_cast<ElementaryType>(ip[1]);
        unsigned const size = ReadU16(ip + 2);
        m_FetchPosition += 4;
        CMemoryRef source;
        status = GetPointerAddressFromStackTop(log, size, source);
        if (status != VM_STATUS_CONTINUE)
            break;
        if (!source.GetValueAtOffset(0, type, size, m_DataStack.back())) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
            status = VM_STATUS_ERROR;
        }
        break;
    }

    case OP_PTR_ST:
        status = ExecPointerStore(log);
        break;

    case OP_LD_STACK:
    case OP_ST_STACK: {
        ZV_NEED(2);
        uint32_t const index = m_FrameBase + ip[1];
        if (index >= m_DataStack.size()) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_STACK_OFFSET_BEYOND_END, index);
            return VM_STATUS_ERROR;
        }
        CValue& entry = m_DataStack[index];
        CValue& top = m_DataStack.back();
        if (&entry != &top) {
            if (ip[0] == OP_LD_STACK)
                top = entry;
            else
                entry = top;
        }
        m_FetchPosition += 2;
        break;
    }

    case OP_LD_STATUS:
        ZV_NEED(2);
        switch (ip[1]) {
        case VM_STATUS_SELECT_ENO:
            m_DataStack.back().SetBool(m_LastBuiltInStatus == 0);
            break;
        case VM_STATUS_SELECT_DATA_STACK_SIZE:
            m_DataStack.back().SetInteger(static_cast<long long>(m_DataStack.size()), ET_UDINT);
            break;
        case VM_STATUS_SELECT_CODE_STACK_SIZE:
            m_DataStack.back().SetInteger(static_cast<long long>(m_CodeStack.size()), ET_UDINT);
            break;
        default:
            return VM_STATUS_FATAL;
        }
        m_FetchPosition += 2;
        break;

    case OP_PTR_LD_ARRAY:
        status = ExecPointerLoadArray(log);
        break;

    case OP_PUSH:
        m_DataStack.emplace_back();
        m_FetchPosition += 1;
        break;

    case OP_POP:
        if (m_DataStack.size() <= 1) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            return VM_STATUS_FATAL;
        }
        m_DataStack.pop_back();
        m_FetchPosition += 1;
        break;

    case OP_RET:
        if (m_CodeStack.empty())
            return VM_STATUS_COMPLETE;
        PopFrame();
        break;

    case OP_CONVERT:
    case OP_TRUNCATE: {
        ZV_NEED(2);
        ElementaryType const type = static_cast<ElementaryType>(ip[1]);
        CValue& top = m_DataStack.back();
        bool const done = ip[0] == OP_CONVERT ? top.ChangeType(log, s_NoLocation, type)
                                              : top.Truncate(log, s_NoLocation, type);
        if (!done)
            return VM_STATUS_ERROR;
        m_FetchPosition += 2;
        break;
    }

    case OP_UNARY:
        ZV_NEED(2);
        if (!m_DataStack.back().UnaryOperation(log, s_NoLocation, ip[1]))
            return VM_STATUS_ERROR;
        m_FetchPosition += 2;
        break;

    case OP_BINARY: {
        size_t const size = m_DataStack.size();
        if (size < 2) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
            return VM_STATUS_ERROR;
        }
        ZV_NEED(2);
        if (!m_DataStack[size - 2].BinaryOperation(log, s_NoLocation, ip[1], m_DataStack[size - 1]))
            return VM_STATUS_ERROR;
        m_DataStack.pop_back();
        m_FetchPosition += 2;
        break;
    }

    case OP_JMP:
    case OP_JMPZ:
    case OP_JMPNZ:
    case OP_JMPU: {
        ZV_NEED(5);
        int32_t const displacement = static_cast<int32_t>(ReadU32(ip + 1));
        bool jump;
        switch (ip[0]) {
        case OP_JMP:
            jump = true;
            break;
        case OP_JMPZ:
            jump = m_DataStack.back().IsZero();
            break;
        case OP_JMPNZ:
            jump = !m_DataStack.back().IsZero();
            break;
        default:
            jump = m_DataStack.back().IsUndefined();
            break;
        }
        int64_t const next = static_cast<int64_t>(m_FetchPosition) + 5;
        if (!jump) {
            m_FetchPosition = static_cast<uint32_t>(next);
            break;
        }
        int64_t const target = next + displacement;
        if (target < 0 || target >= static_cast<int64_t>(m_CodeLength)) {
            log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_JMP_OFFSET_OUT_OF_RANGE, static_cast<int>(displacement));
            return VM_STATUS_ERROR;
        }
        m_FetchPosition = static_cast<uint32_t>(target);
        break;
    }

    case OP_CALL_FUNCTION:
    case OP_CALL_FUNCTION_ENO:
        status = ExecCallFunction(log, ip[0] == OP_CALL_FUNCTION_ENO);
        break;

    case OP_CALL:
        status = ExecCall(log);
        break;

    case OP_INIT_TEMP_DATA: {
        ZV_NEED(5);
        uint32_t const length = ReadU32(ip + 1);
        if (remaining - 5 < length)
            return VM_STATUS_FATAL;
        if (!m_TempData.CopyData(length, ip + 5))
            return VM_STATUS_FATAL;
        m_FetchPosition += 5 + length;
        break;
    }

    case OP_INIT_LOCAL_DATA: {
        ZV_NEED(5);
        unsigned const size = ReadU32(ip + 1);
        m_FetchPosition += 5;
        CMemoryRef local;
        status = GetPointerAddressFromStackTop(log, size, local);
        if (status == VM_STATUS_CONTINUE)
            m_LocalData = local;
        break;
    }

    case OP_CALL_FUNCTION_BLOCK:
        status = ExecCallFunctionBlock(log);
        break;

    case OP_PTR_ST_EDGE:
        status = ExecPointerStoreEdge(log);
        break;

    case OP_SFC:
        status = ExecSFC(log);
        break;

    default:
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_INSTRUCTION, static_cast<int>(ip[0]));
        return VM_STATUS_FATAL;
    }

    if (status == VM_STATUS_CONTINUE)
        m_InstructionPosition = m_FetchPosition;
    return status;
}

unsigned CVirtualMachineExec::ExecLoadImmediate(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(2);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    ElementaryType const type = static_cast<ElementaryType>(ip[1]);
    uint32_t const available = remaining - 2;
    uint32_t raw;
    switch (type) {
    case ET_STRING:
    case ET_WSTRING:
        if (available < 2)
            return VM_STATUS_FATAL;
        raw = 2 + static_cast<uint32_t>(ReadU16(ip + 2)) * (type == ET_STRING ? 1 : 2);
        break;
    case ET_COMPOSITE:
    case ET_COMPOSITE_STRING:
        raw = 0;
        break;
    default:
        raw = type < ET_CONCRETE_TYPE_COUNT ? CValueType::GetSize(type) : 0;
        break;
    }
    if (type == ET_COMPOSITE || type == ET_COMPOSITE_STRING || type >= ET_CONCRETE_TYPE_COUNT) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
        return VM_STATUS_ERROR;
    }
    if (available < raw)
        return VM_STATUS_FATAL;
    if (!m_DataStack.back().SetFromDataBytes(type, ip + 2, raw)) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_INVALID_IMMEDIATE_VALUE);
        return VM_STATUS_ERROR;
    }
    m_FetchPosition += 2 + raw;
    return VM_STATUS_CONTINUE;
}

unsigned CVirtualMachineExec::ExecPointerStore(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(4);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    ElementaryType const type = static_cast<ElementaryType>(ip[1]);
    unsigned const size = ReadU16(ip + 2);
    m_FetchPosition += 4;
    if (m_DataStack.size() <= 1) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
        return VM_STATUS_ERROR;
    }
    if (m_DataStack.back().IsUndefined()) {
        m_DataStack.pop_back();
        return VM_STATUS_CONTINUE;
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

unsigned CVirtualMachineExec::ExecPointerStoreEdge(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    if (m_DataStack.size() <= 1) {
        log.LogError(s_NoLocation, g_61131VMModule, ZVVM_MSG_DATA_STACK_UNDERFLOW);
        return VM_STATUS_FATAL;
    }
    ZV_NEED(2);
    bool const rising = m_pCode[m_FetchPosition + 1] != 0;
    m_FetchPosition += 2;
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

unsigned CVirtualMachineExec::ExecPointerLoadArray(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(6);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    ElementaryType const elementType = static_cast<ElementaryType>(ip[1]);
    uint32_t const count = ReadU32(ip + 2);
    m_FetchPosition += 6;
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

unsigned CVirtualMachineExec::ExecCallFunction(CErrorLog& log, bool withENO)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(4);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    unsigned char const group = ip[1];
    unsigned char const id = ip[2];
    unsigned const entries = ip[3];
    m_FetchPosition += 4;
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
    if (withENO && status == VM_STATUS_ERROR)
        status = VM_STATUS_CONTINUE;   // left for the code to read with LD STATUS
    return status;
}

unsigned CVirtualMachineExec::ExecCallFunctionBlock(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(8);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    unsigned char const group = ip[1];
    unsigned char const id = ip[2];
    unsigned const entries = ip[3];
    uint32_t const dataSize = ReadU32(ip + 4);
    m_FetchPosition += 8;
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

unsigned CVirtualMachineExec::ExecCall(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(6);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    unsigned const entries = ip[1];
    uint32_t const codeOffset = ReadU32(ip + 2);
    m_FetchPosition += 6;
    size_t const size = m_DataStack.size();
    if (unsigned const status = CheckCallEntries(log, entries, size, VM_STATUS_ERROR); status != VM_STATUS_CONTINUE)
        return status;
    uint32_t const frameBase = static_cast<uint32_t>(size - entries);
    PushFrame(m_FetchPosition, frameBase + 1, frameBase);
    m_FetchPosition = codeOffset;
    return VM_STATUS_CONTINUE;
}

unsigned CVirtualMachineExec::ExecSFC(CErrorLog& log)
{
    uint32_t const remaining = m_CodeLength - m_FetchPosition;
    ZV_NEED(4);
    unsigned char const* const ip = m_pCode + m_FetchPosition;
    unsigned char const kind = ip[1];
    unsigned const size = ReadU16(ip + 2);
    m_FetchPosition += 4;
    CMemoryRef block;
    unsigned const status = GetPointerAddressFromStackTop(log, size, block);
    if (status != VM_STATUS_CONTINUE)
        return status;
    if (s_SFCExecutor == nullptr)
        return VM_STATUS_FATAL;
    return s_SFCExecutor(*this, kind, size, block, log);
}

#undef ZV_NEED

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

bool CVirtualMachineExec::SetBoolValueViaPointer(CErrorLog& log, CValue const* pointer, bool value)
{
    return SetValueViaPointer(log, pointer, 1, CValue(value), true);
}

bool CVirtualMachineExec::SetIntegerValueViaPointer(CErrorLog& log, CValue const* pointer, short value)
{
    return SetValueViaPointer(log, pointer, 2, CValue(value), true);
}

bool CVirtualMachineExec::SetUDINTValueViaPointer(CErrorLog& log, CValue const* pointer, unsigned value)
{
    return SetValueViaPointer(log, pointer, 4, CValue(value), true);
}

bool CVirtualMachineExec::SetTimeValueViaPointer(CErrorLog& log, CValue const* pointer, long long value)
{
    return SetValueViaPointer(log, pointer, 8, CValue(value, ET_LINT), true);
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
