/*
 * Turns a linked instruction list into one line of text, so that a test can compare a whole call
 * sequence with a single string. The listing takes the text of each instruction in list order and
 * joins the results with spaces. Both functions keep no state and only read what they are given;
 * the opcode byte picks the text, and the bytes after it supply the operands.
 */
#pragma once

// Helpers shared by the call tests: the instructions of a linked image as
// text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace CallTest {

// One instruction as text: a short name, with the operands that the call
// tests look at ("LD:BOOL:1", "LD:EMPTY", "CALLF:1:2:2", "CALL:5").
inline std::string CallInstructionText(CVMInstruction const& instruction)
{
    std::vector<unsigned char> const& b = instruction.m_OpCodes;
    // Gives the byte at index i as a decimal number, or 0 where the instruction is shorter, so the
    // bytes {OP_CALL, 5} read CALL:5. Wider operands are not put together.
    auto const n = [&](std::size_t i) { return std::to_string(i < b.size() ? b[i] : 0); };
    switch (b[0]) {
    case OP_LD:
        if (b.size() > 1 && b[1] == ET_UNDEFINED)
            return "LD:EMPTY";
        if (b.size() > 1 && b[1] == ET_BOOL)
            return "LD:BOOL:" + n(2);
        if (b.size() > 1 && b[1] == ET_TYPE)
            return "LD:TYPE:" + n(2);
        return "LD";
    case OP_LD_ADDR: return "ADDR";
    case OP_PTR_LD: return "PLD";
    case OP_PTR_ST: return "PST";
    case OP_LD_STACK: return "LDS:" + n(1);
    case OP_ST_STACK: return "STS:" + n(1);
    case OP_LD_STATUS: return "STATUS:" + n(1);
    case OP_PUSH: return "PUSH";
    case OP_POP: return "POP";
    case OP_RET: return "RET";
    case OP_CONVERT: return "CONV";
    case OP_UNARY: return b.size() > 1 && b[1] == 2 ? "NOT" : "NEG";
    case OP_BINARY: return "BIN";
    case OP_JMP: return "JMP";
    case OP_JMPZ: return "JMPZ";
    case OP_JMPNZ: return "JMPNZ";
    case OP_CALL_FUNCTION: return "CALLF:" + n(1) + ":" + n(2) + ":" + n(3);
    case OP_CALL_FUNCTION_ENO: return "CALLFENO:" + n(1) + ":" + n(2) + ":" + n(3);
    case OP_CALL: return "CALL:" + n(1);
    case OP_CALL_FUNCTION_BLOCK: return "CALLFB:" + n(1) + ":" + n(2) + ":" + n(3) + ":" + n(4);
    case OP_INIT_TEMP_DATA: return "INITTEMP";
    case OP_INIT_LOCAL_DATA: return "INITLOCAL";
    case OP_PTR_ST_EDGE: return "EDGE";
    // An opcode without a case shows as its bare number, so the listing still has one word per
    // instruction.
    default: return std::to_string(b[0]);
    }
}

inline std::string ListingOf(CVMInstructionList const* list)
{
    std::string text;
    for (unsigned k = 0; k < list->GetInstructionCount(); ++k) {
        if (!text.empty())
            text += " ";
        text += CallInstructionText(*list->GetInstruction(k));
    }
    return text;
}

} // namespace CallTest
