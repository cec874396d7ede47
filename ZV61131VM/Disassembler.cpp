// Listing of logic byte code, and the listing of a loaded image's code.
#include "Disassembler.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BuiltInFunctions.h"
#include "PointerValue.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "detail/VMByteCodeRead.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "ZVString.h"

namespace {

// Bytes listed on one line of the listing.
constexpr unsigned BytesPerLine = 8;
// The error text holds at most this many characters.
constexpr unsigned ErrorTextLength = 80;

// The length of the instructions whose length does not depend on their operands.
constexpr unsigned char s_FixedLength[VM_OPCODE_LAST + 1] = {
    0,   // 0: invalid
    0,   // OP_LD: from its type
    6,   // OP_LD_ADDR
    7,   // OP_LD_TAG_ADDR
    4,   // OP_PTR_LD
    4,   // OP_PTR_ST
    2,   // OP_LD_STACK
    2,   // OP_ST_STACK
    2,   // OP_LD_STATUS
    6,   // OP_PTR_LD_ARRAY
    1,   // OP_PUSH
    1,   // OP_POP
    1,   // OP_RET
    2,   // OP_CONVERT
    2,   // OP_UNARY
    2,   // OP_BINARY
    5,   // OP_JMP
    5,   // OP_JMPZ
    5,   // OP_JMPNZ
    5,   // OP_JMPU
    4,   // OP_CALL_FUNCTION
    6,   // OP_CALL
    0,   // OP_INIT_TEMP_DATA: from its length operand
    5,   // OP_INIT_LOCAL_DATA
    8,   // OP_CALL_FUNCTION_BLOCK
    2,   // OP_PTR_ST_EDGE
    4,   // OP_CALL_FUNCTION_ENO
    2,   // OP_TRUNCATE
    4,   // OP_SFC
};

// Indexed by the operator code less one, so code 1 lists as ADD and code 15 as XOR. The order has
// to follow the codes from CValue::BINARY_ADD to CValue::BINARY_XOR, or the listing shows the
// wrong operator.
char const* const s_BinaryOperatorNames[] = {
    "ADD", "SUB", "MUL", "DIV", "MOD", "POW", "EQ", "NE", "GT", "GE", "LT", "LE", "AND", "OR", "XOR",
};

using VMByteCodeRead::ReadU16;
using VMByteCodeRead::ReadU32;

char const* TypeName(unsigned char type)
{
    return CValueType::GetTypeName(static_cast<ElementaryType>(type), false);
}

void Format(std::string& text, char const* fmt, ...) __attribute__((format(printf, 2, 3)));

void Format(std::string& text, char const* fmt, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    int const n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // vsnprintf answers the length the whole text would have had, not what it stored: of 300
    // characters the buffer holds the first 255, so the count is capped there. A negative answer
    // gives an empty text.
    text.assign(buffer, n < 0 ? 0 : (static_cast<unsigned>(n) < sizeof buffer ? n : sizeof buffer - 1));
}

} // namespace

CDisassembler::CDisassembler(CBuiltInFunctions const& table, unsigned startAddress, CTextOutput* out)
    : m_Table(table), m_pOutput(out), m_Address(startAddress)
{
}

int CDisassembler::FirstByte(unsigned char opcode)
{
    // An unfinished or refused instruction leaves its bytes in m_Bytes, so they have to go before
    // the new opcode becomes element 0.
    m_Bytes.clear();
    m_Bytes.push_back(opcode);
    return Decode();
}

int CDisassembler::MoreBytes(unsigned char const* bytes, unsigned count)
{
    // With null or a zero count nothing is appended, and an unfinished instruction gets the same
    // answer again. Once an instruction is complete m_Bytes is empty, so the first byte passed
    // here would be taken as an opcode.
    if (bytes != nullptr && count != 0)
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + count);
    return Decode();
}

// A later success does not clear the text, so it has a meaning only directly after an answer of
// -1. Longer messages are cut to the buffer.
void CDisassembler::SetError(char const* fmt, ...)
{
    char buffer[ErrorTextLength + 1];
    va_list args;
    va_start(args, fmt);
    unsigned const n = zv_vsprintf_with_elipsis(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n == ZV_SPRINTF_ENCODING_ERROR)
        buffer[0] = '\0';
    m_Error = buffer;
}

// The length becomes known in stages, because operands can decide it. LD of a STRING of three
// characters asks for 2 bytes in total, then 4 once the type is known, then 7 once the count is
// known; Decode turns these into the answers 1, 2 and 3.
long long CDisassembler::RequiredLength()
{
    unsigned char const opcode = m_Bytes.empty() ? 0 : m_Bytes[0];
    // This test also keeps the opcode inside s_FixedLength, which is indexed below. An empty
    // m_Bytes counts as opcode 0 and is refused here.
    if (opcode == 0 || opcode > VM_OPCODE_LAST) {
        SetError("Invalid OP Code %d", static_cast<int>(opcode));
        return -1;
    }
    size_t const have = m_Bytes.size();
    switch (opcode) {
    case OP_LD: {
        if (have < 2)
            return 2;
        ElementaryType const type = static_cast<ElementaryType>(m_Bytes[1]);
        if (type == ET_STRING || type == ET_WSTRING) {
            if (have < 4)
                return 4;
            long long const count = ReadU16(&m_Bytes[2]);
            // The count is in characters, and a wide one takes two bytes: a count of 3 gives 7
            // bytes for STRING and 10 for WSTRING, with the opcode, type and count included.
            return 4 + (type == ET_WSTRING ? 2 * count : count);
        }
        // The types without a logic-memory form cannot be loaded as an
        // immediate, so the length of such an instruction is unknown.
        if (type == ET_COMPOSITE || type == ET_COMPOSITE_STRING || type >= ET_CONCRETE_TYPE_COUNT) {
            SetError("Invalid immediate value type %d", static_cast<int>(type));
            return -1;
        }
        return 2 + static_cast<long long>(CValueType::GetSize(type));
    }
    case OP_INIT_TEMP_DATA: {
        if (have < 5)
            return 5;
        uint32_t const length = ReadU32(&m_Bytes[1]);
        // The answer is an int: a length beyond it cannot be asked for.
        if (length > static_cast<uint32_t>(INT_MAX) - 5) {
            SetError("Invalid INIT_TEMP_DATA Length %u", length);
            return -1;
        }
        // The data belongs to the instruction, so all of it is collected and shows in the
        // hexadecimal columns, although the text names just its length.
        return 5 + static_cast<long long>(length);
    }
    default:
        // The zero entries of the table are not reached: opcode 0 is refused above, and the other
        // two have cases of their own.
        return s_FixedLength[opcode];
    }
}

int CDisassembler::Decode()
{
    long long const required = RequiredLength();
    if (required < 0)
        return -1;
    long long const have = static_cast<long long>(m_Bytes.size());
    if (have < required)
        return static_cast<int>(required - have);
    // Drops surplus bytes, so that FormatInstruction can take the size of the vector as the length
    // of the instruction, as its LD case does.
    m_Bytes.resize(static_cast<size_t>(required));
    std::string text;
    // Formatting comes before printing, so a refused instruction leaves no partial line and
    // m_Address still points at its opcode.
    if (!FormatInstruction(text))
        return -1;
    PrintListing(text, static_cast<unsigned>(required));
    // The address moves last, because the jump target and the printed address are both worked out
    // from the start of the instruction.
    m_Address += static_cast<unsigned>(required);
    m_Bytes.clear();
    return 0;
}

// Reads operands at fixed positions without checking the length; it relies on Decode having
// collected the whole instruction first.
bool CDisassembler::FormatInstruction(std::string& text)
{
    unsigned char const* b = m_Bytes.data();
    unsigned char const opcode = b[0];
    switch (opcode) {
    case OP_LD: {
        CValue value;
        // Skips the opcode and the type. For the two string types the data handed over still
        // begins with the 16-bit count.
        value.SetFromDataBytes(static_cast<ElementaryType>(b[1]), b + 2, static_cast<unsigned>(m_Bytes.size() - 2));
        CTextOutputString literal;
        value.GetDeclaration(literal);
        // Joined directly instead of through Format, which would cut a long string literal at 255
        // characters.
        text = "LD " + literal.GetString();
        return true;
    }
    case OP_LD_ADDR:
    case OP_LD_TAG_ADDR: {
        PointerValue pointer;
        if (opcode == OP_LD_ADDR) {
            pointer.m_Area = b[1];
            pointer.m_Frame = 0;
            pointer.m_Offset = ReadU32(b + 2);
        } else {
            // The tag form carries no area byte: a 16-bit frame and a 32-bit offset follow the
            // opcode, 7 bytes in all. The other form has an area byte and no frame, hence 6.
            pointer.m_Area = PointerValue::Tag;
            pointer.m_Frame = ReadU16(b + 1);
            pointer.m_Offset = ReadU32(b + 3);
        }
        char buffer[128];
        pointer.FormatPointerValue(buffer);
        Format(text, "%s %s", opcode == OP_LD_ADDR ? "LD ADDR" : "LD TAG ADDR", buffer);
        return true;
    }
    case OP_PTR_LD:
    case OP_PTR_ST:
        Format(text, "%s %s (%hu)", opcode == OP_PTR_LD ? "PTR LD" : "PTR ST", TypeName(b[1]), ReadU16(b + 2));
        return true;
    case OP_LD_STACK:
    case OP_ST_STACK:
        Format(text, "%s STACK[%u]", opcode == OP_LD_STACK ? "LD" : "ST", static_cast<unsigned>(b[1]));
        return true;
    case OP_LD_STATUS:
        Format(text, "LD STATUS %u", static_cast<unsigned>(b[1]));
        return true;
    case OP_PTR_LD_ARRAY:
        Format(text, "PTR LD ARRAY %s[%u]", TypeName(b[1]), ReadU32(b + 2));
        return true;
    case OP_PUSH: text = "PUSH"; return true;
    case OP_POP: text = "POP"; return true;
    case OP_RET: text = "RET"; return true;
    case OP_CONVERT:
    case OP_TRUNCATE:
        Format(text, "%s %s", opcode == OP_CONVERT ? "CONVERT" : "TRUNCATE", TypeName(b[1]));
        return true;
    case OP_UNARY:
        text = b[1] == CValue::UNARY_NEGATE ? "NEGATE" : b[1] == CValue::UNARY_NOT ? "NOT" : "???";
        return true;
    case OP_BINARY:
        text = b[1] >= CValue::BINARY_ADD && b[1] <= CValue::BINARY_XOR ? s_BinaryOperatorNames[b[1] - 1] : "???";
        return true;
    case OP_JMP:
    case OP_JMPZ:
    case OP_JMPNZ:
    case OP_JMPU: {
        // Indexed by the distance from OP_JMP, so the four opcodes must stay consecutive and in
        // this order.
        static char const* const names[] = {"JMP", "JMPZ", "JMPNZ", "JMPU"};
        int32_t const displacement = static_cast<int32_t>(ReadU32(b + 1));
        // The displacement counts from the end of the five-byte instruction: +3 at 0010 leads to
        // 0018. The sum is unsigned, so a negative displacement wraps round to the lower address.
        unsigned const target = m_Address + static_cast<unsigned>(displacement) + 5;
        Format(text, "%s %+d (%04X)", names[opcode - OP_JMP], displacement, target);
        return true;
    }
    case OP_CALL_FUNCTION:
    case OP_CALL_FUNCTION_ENO: {
        char const* name = m_Table.GetFunctionName(b[1], b[2]);
        if (name == nullptr) {
            SetError("Invalid built in function (group %d, id %d)", static_cast<int>(b[1]), static_cast<int>(b[2]));
            return false;
        }
        Format(text, opcode == OP_CALL_FUNCTION ? "%s ArgCount %u" : "%s ArgCount %u, ENO", name,
               static_cast<unsigned>(b[3]));
        return true;
    }
    case OP_CALL:
        Format(text, "CALL %04X, ArgCount %u", ReadU32(b + 2), static_cast<unsigned>(b[1]));
        return true;
    case OP_INIT_TEMP_DATA:
        Format(text, "INIT_TEMP_DATA Length %u", ReadU32(b + 1));
        return true;
    case OP_INIT_LOCAL_DATA:
        Format(text, "INIT_LOCAL_DATA Length %u", ReadU32(b + 1));
        return true;
    case OP_CALL_FUNCTION_BLOCK: {
        char const* name = m_Table.GetFunctionBlockName(b[1], b[2]);
        if (name == nullptr) {
            SetError("Invalid built in function block (group %d, id %d)", static_cast<int>(b[1]),
                     static_cast<int>(b[2]));
            return false;
        }
        Format(text, "%s ArgCount %u, DataSize %u", name, static_cast<unsigned>(b[3]), ReadU32(b + 4));
        return true;
    }
    case OP_PTR_ST_EDGE:
        text = b[1] != 0 ? "PTR ST R_EDGE" : "PTR ST F_EDGE";
        return true;
    case OP_SFC:
        Format(text, "SFC Type %d, DataSize %u", static_cast<int>(b[1]), static_cast<unsigned>(ReadU16(b + 2)));
        return true;
    default:   // RequiredLength has refused every other opcode
        SetError("Invalid OP Code %d", static_cast<int>(opcode));
        return false;
    }
}

void CDisassembler::PrintListing(std::string const& text, unsigned length)
{
    // Without an output the lengths, addresses and errors are still worked out as usual; just the
    // printing is left out.
    if (m_pOutput == nullptr)
        return;
    char field[16];
    std::snprintf(field, sizeof field, "%04X ", m_Address);
    std::string line = field;
    for (unsigned i = 0; i < length; ++i) {
        if (i != 0 && i % BytesPerLine == 0) {
            m_pOutput->Print("%s", line.c_str());
            m_pOutput->PrintLine();
            // Five spaces replace the address and its blank, which puts the bytes of a
            // continuation line under those above.
            line.assign(5, ' ');
        }
        std::snprintf(field, sizeof field, "%02X ", static_cast<unsigned>(m_Bytes[i]));
        line += field;
    }
    unsigned const onLastLine = length % BytesPerLine;
    // A byte takes three columns, so a last line of 5 bytes gets 9 spaces and the text starts in
    // the same column as after 8 bytes. A full line has remainder 0 and needs none.
    if (onLastLine != 0)
        line.append(3 * (BytesPerLine - onLastLine), ' ');
    line += " : ";
    line += text;
    // The line is passed as an argument, not as the format, because a listed string literal may
    // contain percent signs.
    m_pOutput->Print("%s", line.c_str());
    m_pOutput->PrintLine();
}

bool CVirtualMachineExec::DisassembleCode(unsigned startOffset, CTextOutput& out) const
{
    // Without an image or code the length is 0, so the loop does not run and the answer is true
    // with nothing listed. A start offset at or past the end gives the same.
    unsigned char const* code = m_pImage != nullptr ? m_pImage->GetOpCodes() : nullptr;
    unsigned const length = code != nullptr ? m_pImage->GetOpCodesLength() : 0;
    CDisassembler disassembler(m_BuiltInFunctions, startOffset, &out);
    unsigned position = startOffset;
    while (position < length) {
        unsigned const start = position;
        int answer = disassembler.FirstByte(code[position++]);
        while (answer > 0) {
            unsigned const more = static_cast<unsigned>(answer);
            // Comparing with the bytes left avoids a sum that could overflow. With 10 bytes of
            // code and a JMP at offset 8, position is 9 and 4 more are asked for; 1 is left, so
            // the message says 3 are missing and 2 bytes remain.
            if (more > length - position) {
                // The last instruction is cut off by the end of the code.
                out.PrintLine("*** Disassembler failure: Instruction needs %u more byte(s) than the code holds",
                              more - (length - position));
                out.PrintLine("%d bytes remaining", static_cast<int>(length - start));
                return false;
            }
            answer = disassembler.MoreBytes(code + position, more);
            // Exactly the bytes asked for are handed over, so position and the disassembler's own
            // address advance together and the listed addresses are offsets into the code.
            position += more;
        }
        if (answer < 0) {
            out.PrintLine("*** Disassembler failure: %s", disassembler.GetDisassemblerError().c_str());
            // Counted from the opcode of the refused instruction, not from the bytes already
            // handed over. The lines of earlier instructions stay printed.
            out.PrintLine("%d bytes remaining", static_cast<int>(length - start));
            return false;
        }
    }
    return true;
}
