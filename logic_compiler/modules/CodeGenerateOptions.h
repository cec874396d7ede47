#pragma once

// The optimisation switches that every code generator receives; all on after
// construction.
#include "LogicCompilerExport.h"

struct VMInstructionMarker;

class LOGIC_COMPILER_API CCodeGenerateOptions {
public:
    CCodeGenerateOptions() = default;

    bool m_FoldConstantExpressions = true;   // a constant expression becomes one load-immediate
    bool m_FoldConstantOffsets = true;       // constant member and element offsets join the address
    bool m_FoldConstantArrayIndices = true;  // constant subscripts join the array offset
    bool m_OmitUnreferencedUnits = true;     // unreferenced FUNCTIONs and FUNCTION_BLOCKs get no code

    // Where RETURN goes inside a chart action: past the action, so that the
    // chart's other actions still run; null elsewhere (RETURN leaves the unit).
    VMInstructionMarker const* m_pReturnTarget = nullptr;
};
