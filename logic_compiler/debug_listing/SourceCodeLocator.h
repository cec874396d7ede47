#pragma once

// Supplies the source text of a module by name to the compiler driver.
#include <string>

#include "LogicCompilerExport.h"

class CTextInput;

class LOGIC_COMPILER_API SourceCodeLocator {
public:
    virtual ~SourceCodeLocator() = default;
    // A new text input over the module's source (the caller deletes it), or
    // null when there is no such module.
    virtual CTextInput* GetTextInputForModule(std::string const& name) const = 0;
};
