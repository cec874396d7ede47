// Decoding byte code into the interpreter's form. Every check that depends
// only on the code bytes (operands cut off by the end of the code, unknown
// opcodes, immediate types without a raw form, jump targets) is made here
// once; the interpreter makes the checks that depend on the run.
#include "VMDecodedCode.h"

#include <cstring>
#include <new>

#include "detail/VMByteCodeRead.h"
#include "VMInstructionSet.h"
#include "ValueLiteral.h"

namespace {

using VMByteCodeRead::ReadU16;
using VMByteCodeRead::ReadU32;

// Bytes each opcode needs, opcode included (LD and INIT_TEMP_DATA: the part
// that gives their length).
constexpr uint8_t s_OpcodeMinLength[VM_OPCODE_LAST + 1] = {
    0, 2, 6, 7, 4, 4, 2, 2, 2, 6, 1, 1, 1, 2, 2, 2, 5, 5, 5, 5, 4, 6, 5, 5, 8, 2, 4, 2, 4,
};

// The handler of each opcode (LD: decided by its type).
constexpr VMHandler s_HandlerOf[VM_OPCODE_LAST + 1] = {
    VMH_INVALID,      VMH_LD_FIXED,          VMH_LD_ADDR,       VMH_LD_TAG_ADDR,     VMH_PTR_LD,
    VMH_PTR_ST,       VMH_LD_STACK,          VMH_ST_STACK,      VMH_LD_STATUS,       VMH_PTR_LD_ARRAY,
    VMH_PUSH,         VMH_POP,               VMH_RET,           VMH_CONVERT,         VMH_UNARY,
    VMH_BINARY,       VMH_JMP,               VMH_JMPZ,          VMH_JMPNZ,           VMH_JMPU,
    VMH_CALL_FUNCTION, VMH_CALL,             VMH_INIT_TEMP_DATA, VMH_INIT_LOCAL_DATA, VMH_CALL_FUNCTION_BLOCK,
    VMH_PTR_ST_EDGE,  VMH_CALL_FUNCTION_ENO, VMH_TRUNCATE,      VMH_SFC,
};

// m_Length stays 0 here, so the entry gives no next instruction to step to. The opcode is kept in
// m_A to tell which instruction was cut off.
VMDecodedInstruction Truncated(unsigned char opcode)
{
    VMDecodedInstruction d{};
    d.m_Handler = VMH_TRUNCATED;
    d.m_A = opcode;
    return d;
}

// Needs at least two bytes at ip, the opcode and the type; DecodeAt's minimum length check ensures
// this, and without it remaining - 2 would wrap to a huge count.
VMDecodedInstruction DecodeLoadImmediate(unsigned char const* ip, uint32_t remaining)
{
    VMDecodedInstruction d{};
    ElementaryType const type = static_cast<ElementaryType>(ip[1]);
    uint32_t const available = remaining - 2;
    d.m_A = ip[1];
    // These types are turned away before their size is asked for. The length covers just the
    // opcode and the type byte.
    if (type == ET_COMPOSITE || type == ET_COMPOSITE_STRING || type >= ET_CONCRETE_TYPE_COUNT) {
        d.m_Handler = VMH_LD_INVALID_TYPE;
        d.m_Length = 2;
        return d;
    }
    if (type == ET_STRING || type == ET_WSTRING) {
        if (available < 2)
            return Truncated(OP_LD);
        // The length word counts characters, not bytes. A count of 3 gives raw = 2 + 3 = 5 for
        // STRING and 2 + 6 = 8 for WSTRING, so the whole instruction takes 7 or 10 bytes. The
        // largest count gives 131072, far from overflowing.
        uint32_t const raw = 2 + static_cast<uint32_t>(ReadU16(ip + 2)) * (type == ET_STRING ? 1 : 2);
        if (available < raw)
            return Truncated(OP_LD);
        d.m_Handler = VMH_LD_STRING;
        d.m_Length = 2 + raw;
        return d;
    }
    uint32_t const raw = CValueType::GetSize(type);
    if (available < raw)
        return Truncated(OP_LD);
    // The payload exactly as the value's own reader makes it.
    CValueLiteral value;
    value.SetFromDataBytes(type, ip + 2, raw);
    uint64_t bits;
    // Eight bytes are copied whatever the type, as plain bits with no conversion. They are then
    // split to fit the 32-bit fields: 0x0000000140000000 becomes m_C 0x40000000 and m_D 1, and a
    // reader must join them in that order.
    std::memcpy(&bits, value.GetValue(), sizeof bits);
    d.m_Handler = VMH_LD_FIXED;
    d.m_C = static_cast<uint32_t>(bits);
    d.m_D = static_cast<uint32_t>(bits >> 32);
    d.m_Length = 2 + raw;
    return d;
}

} // namespace

// offset must be less than length: the opcode byte is read unchecked, and a larger offset would
// make remaining wrap. Decode's loop keeps to this.
VMDecodedInstruction CVMDecodedCode::DecodeAt(unsigned char const* code, uint32_t length, uint32_t offset)
{
    unsigned char const* const ip = code + offset;
    uint32_t const remaining = length - offset;
    unsigned char const opcode = ip[0];
    VMDecodedInstruction d{};
    // Must come before the two table lookups, whose last index is VM_OPCODE_LAST.
    if (opcode == 0 || opcode > VM_OPCODE_LAST) {
        d.m_Handler = VMH_INVALID;
        d.m_A = opcode;
        return d;
    }
    d.m_Length = s_OpcodeMinLength[opcode];
    // This one check covers the fixed-size operand reads in the switch. Only LD and
    // INIT_TEMP_DATA, whose length depends on their own operands, check again.
    if (remaining < d.m_Length)
        return Truncated(opcode);
    d.m_Handler = s_HandlerOf[opcode];
    // The operands, by their layout.
    switch (opcode) {
    case OP_LD:
        return DecodeLoadImmediate(ip, remaining);
    case OP_LD_STACK:
    case OP_ST_STACK:
    case OP_LD_STATUS:
    case OP_CONVERT:
    case OP_TRUNCATE:
    case OP_UNARY:
    case OP_BINARY:
        d.m_A = ip[1];
        break;
    case OP_PTR_ST_EDGE:
        d.m_A = ip[1] != 0 ? 1 : 0;
        break;
    case OP_PTR_LD:   // u8, u16
    case OP_PTR_ST:
    case OP_SFC:
        d.m_A = ip[1];
        d.m_B = ReadU16(ip + 2);
        break;
    case OP_LD_ADDR:   // u8, u32
    case OP_PTR_LD_ARRAY:
        d.m_A = ip[1];
        d.m_C = ReadU32(ip + 2);
        break;
    case OP_LD_TAG_ADDR:
        d.m_B = ReadU16(ip + 1);
        d.m_C = ReadU32(ip + 3);
        break;
    case OP_JMP:
    case OP_JMPZ:
    case OP_JMPNZ:
    case OP_JMPU: {
        int32_t const displacement = static_cast<int32_t>(ReadU32(ip + 1));
        // The displacement counts from the end of the five-byte jump. At offset 10, -15 reaches
        // target 0, while -16 gives -1 and sets m_B. The sum is made in 64 bits so that it cannot
        // wrap back into range; a target equal to length is refused too.
        int64_t const target = static_cast<int64_t>(offset) + 5 + displacement;
        d.m_D = static_cast<uint32_t>(displacement);
        if (target < 0 || target >= static_cast<int64_t>(length))
            d.m_B = 1;
        else
            d.m_C = static_cast<uint32_t>(target);
        break;
    }
    case OP_CALL_FUNCTION:   // u8 group, u8 id, u8 entries (, u32 data size)
    case OP_CALL_FUNCTION_ENO:
    case OP_CALL_FUNCTION_BLOCK:
        d.m_A = ip[1];
        d.m_B = ip[2];
        d.m_C = ip[3];
        if (opcode == OP_CALL_FUNCTION_BLOCK)
            d.m_D = ReadU32(ip + 4);
        break;
    case OP_CALL:
        d.m_C = ip[1];
        d.m_D = ReadU32(ip + 2);
        break;
    case OP_INIT_TEMP_DATA: {
        uint32_t const bytes = ReadU32(ip + 1);
        // Written as a subtraction because 5 + bytes could wrap: 0xFFFFFFFF would become 4 and
        // pass. remaining is at least 5 here, so the left side cannot go below zero.
        if (remaining - 5 < bytes)
            return Truncated(opcode);
        d.m_C = bytes;
        d.m_Length = 5 + bytes;
        break;
    }
    case OP_INIT_LOCAL_DATA:
        d.m_C = ReadU32(ip + 1);
        break;
    default:   // PUSH, POP, RET
        break;
    }
    return d;
}

bool CVMDecodedCode::Decode(unsigned char const* code, uint32_t length)
{
    // Dropping the old table first means a failed allocation leaves no stale instructions. Empty
    // code also ends with a null table but counts as success, so callers must go by the return
    // value.
    Clear();
    if (code == nullptr || length == 0)
        return true;
    // The cast comes before the + 1 so that the count is not added up in 32 bits. At 16 bytes an
    // entry, 1000 bytes of code take 16016 bytes.
    m_pInstructions.reset(new (std::nothrow) VMDecodedInstruction[static_cast<size_t>(length) + 1]);
    if (!m_pInstructions)
        return false;
    for (uint32_t offset = 0; offset < length; ++offset)
        m_pInstructions[offset] = DecodeAt(code, length, offset);
    // An instruction that passed the length checks ends at length at the latest, so stepping on
    // from the last one lands on this entry and not past the table.
    m_pInstructions[length] = VMDecodedInstruction{};
    m_pInstructions[length].m_Handler = VMH_OUTSIDE;
    return true;
}

void CVMDecodedCode::Clear()
{
    m_pInstructions.reset();
}
