#pragma once

// The operator-action functions that only clients run. The compiler uses the
// list to explain why such a name is undefined in server-side code.
#include <string>

#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API ClientFunctionNames {
public:
    // Whether the name (any letter case) is an operator-action function.
    static bool IsOperatorActionFunction(std::string const& name);
    // True when every name compares greater than the one before it; the
    // lookup depends on that order.
    static bool ValidateClientFunctionNames();

    static char const* const m_Names[66];
};
