#pragma once

// The interpreter's own form of a code image's byte code, made once when the
// code is loaded: for every code offset, the instruction that starts there
// with its operands already read, its length, the handler that carries it out
// and, for jumps, the checked target. Offsets inside another instruction get
// their own entry too, so any position the byte code can reach (a jump, a
// call, an entry offset given by the host) runs exactly what the bytes there
// say. The image format never sees this form.
#include <cstdint>
#include <memory>

#include "ZV61131VMExport.h"

// What the interpreter does for one decoded instruction. Each opcode has its
// handler; the ones below the opcodes' own say why the bytes cannot run.
enum VMHandler : uint8_t {
    VMH_TRUNCATED,            // the operands run past the end of the code; m_A: the opcode
    VMH_INVALID,              // no such opcode; m_A: the opcode
    VMH_LD_FIXED,             // m_A: type; payload bits m_C (low) and m_D (high)
    VMH_LD_STRING,            // m_A: STRING or WSTRING; the raw value follows the type byte
    VMH_LD_INVALID_TYPE,      // LD of a type without a raw form
    VMH_LD_ADDR,              // m_A: area; m_C: offset
    VMH_LD_TAG_ADDR,          // m_B: byte offset within the tag; m_C: tag id
    VMH_PTR_LD,               // m_A: type; m_B: size
    VMH_PTR_ST,               // m_A: type; m_B: size
    VMH_LD_STACK,             // m_A: index
    VMH_ST_STACK,             // m_A: index
    VMH_LD_STATUS,            // m_A: selector
    VMH_PTR_LD_ARRAY,         // m_A: element type; m_C: count
    VMH_PUSH,
    VMH_POP,
    VMH_RET,
    VMH_CONVERT,              // m_A: type
    VMH_TRUNCATE,             // m_A: type
    VMH_UNARY,                // m_A: operator
    VMH_BINARY,               // m_A: operator
    VMH_JMP,                  // m_C: target; m_B: 1 when the target is outside the code; m_D: displacement
    VMH_JMPZ,
    VMH_JMPNZ,
    VMH_JMPU,
    VMH_CALL_FUNCTION,        // m_A: group; m_B: function id; m_C: entry count
    VMH_CALL_FUNCTION_ENO,
    VMH_CALL,                 // m_C: entry count; m_D: code offset
    VMH_INIT_TEMP_DATA,       // m_C: length; the bytes follow the length word
    VMH_INIT_LOCAL_DATA,      // m_C: size
    VMH_CALL_FUNCTION_BLOCK,  // m_A: group; m_B: block id; m_C: entry count; m_D: data size
    VMH_PTR_ST_EDGE,          // m_A: 1 rising, 0 falling
    VMH_SFC,                  // m_A: block kind; m_B: size
    VMH_OUTSIDE,              // the end of the code: nothing to fetch
    VMH_COUNT
};

// One decoded instruction: 16 bytes, one per code offset.
struct VMDecodedInstruction {
    VMHandler m_Handler;
    uint8_t m_A;
    uint16_t m_B;
    uint32_t m_Length;   // bytes of the instruction: the next one starts this far on
    uint32_t m_C;
    uint32_t m_D;
};

class ZV61131VM_API CVMDecodedCode {
public:
    CVMDecodedCode() = default;

    // Decodes the instruction at every offset of code (length bytes). False,
    // nothing kept, when the memory for it cannot be had.
    bool Decode(unsigned char const* code, uint32_t length);
    void Clear();

    // The entry of each code offset, and a VMH_OUTSIDE entry for the offset
    // just past the code (null when no code is decoded).
    VMDecodedInstruction const* GetInstructions() const { return m_pInstructions.get(); }

    // The instruction at offset within length bytes of code.
    static VMDecodedInstruction DecodeAt(unsigned char const* code, uint32_t length, uint32_t offset);

private:
    std::unique_ptr<VMDecodedInstruction[]> m_pInstructions;
};
