#pragma once

// Generated code as short text for tests that pin instruction sequences:
// "imm" a load of an immediate, "addr" a load of an address, "ld"/"st" the
// pointer load and store, "PUSH", "POP", "NOT" (unary NOT), "BIN n" with the
// operator code, the jumps by name, "SFC k n" with kind and size, "RET";
// anything else "op n". Items are separated by ", ".
#include <string>

#include "VMInstruction.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

inline std::string ShortCode(CVMInstruction const& instruction)
{
    std::vector<unsigned char> const& bytes = instruction.m_OpCodes;
    switch (bytes[0]) {
    case OP_LD: return "imm";
    case OP_LD_ADDR: return "addr";
    case OP_PTR_LD: return "ld";
    case OP_PTR_ST: return "st";
    case OP_PUSH: return "PUSH";
    case OP_POP: return "POP";
    case OP_RET: return "RET";
    case OP_JMP: return "JMP";
    case OP_JMPZ: return "JMPZ";
    case OP_JMPNZ: return "JMPNZ";
    case OP_UNARY: return bytes[1] == CValue::UNARY_NOT ? "NOT" : "UN " + std::to_string(bytes[1]);
    case OP_BINARY: return "BIN " + std::to_string(bytes[1]);
    case OP_SFC: return "SFC " + std::to_string(bytes[1]) + " " + std::to_string(bytes[2] | (bytes[3] << 8));
    default: return "op " + std::to_string(bytes[0]);
    }
}

inline std::string ShortCode(CVMInstructionList const& list)
{
    std::string text;
    for (unsigned k = 0; k < list.GetInstructionCount(); ++k)
        text += (k == 0 ? "" : ", ") + ShortCode(*list.GetInstruction(k));
    return text;
}
