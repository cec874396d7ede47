#pragma once

// The operator-action functions that only clients run. The server's compiler
// does not declare them; it uses this table to explain why such a name is
// undefined.
#include <string>

#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API ClientFunctionNames {
public:
    // Whether the name (letter case ignored) is an operator-action function.
    static bool IsOperatorActionFunction(std::string const& name);
    // Whether every name of the table sorts after the one before it, as the
    // binary search requires.
    static bool ValidateClientFunctionNames();
};
