#pragma once

// Marks the string family (STRING and WSTRING of any size).
#include "LogicCompilerExport.h"
#include "TypeBase.h"

class LOGIC_COMPILER_API CTypeStringBase : public virtual CTypeBase {
public:
    CTypeStringBase() = default;
};
