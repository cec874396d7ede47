#pragma once

// A jump target or entry point in generated code. The first code-generation
// pass records the index of the instruction that follows it, the second pass
// that instruction's byte offset.
#include <cstdint>

#include "LogicCompilerExport.h"

struct LOGIC_COMPILER_API VMInstructionMarker {
    bool m_bByteOffsetResolved = false;   // placed during the second pass
    bool InstructionOffsetValid = false;  // placed during the first pass
    uint32_t m_InstructionIndex = 0;
    uint32_t m_ByteOffset = 0;
};
