#pragma once

// Formats the argument list of a call for an editor: "()" without arguments,
// otherwise "( a, b, ... )".
#include <string>

#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CCodeQueryFunctionBuilder {
public:
    // Starts the text in out with "(".
    explicit CCodeQueryFunctionBuilder(std::string& out);

    void AddArgument(std::string const& name);
    void AddArgument(char const* name, unsigned int length);
    void AddElipsis();
    // Closes the list: " )" after arguments, ")" without.
    void CompleteString();

private:
    std::string& m_Out;
    unsigned m_ArgumentCount = 0;
};
