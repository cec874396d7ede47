#pragma once

// The constant table of the standard functions that the virtual machine's
// numeric, arithmetic, string, conversion and text groups execute: name,
// minimum build, group and id, result type and inputs.
#include "ElementaryType.h"
#include "LogicCompilerExport.h"

struct LOGIC_COMPILER_API VMFunctionDefinition {
    struct ArgumentDefinition {
        char m_Name[32];
        ElementaryType m_Type;
        bool m_bResultTypeArgument;   // the argument's type decides a generic result
    };

    char m_Name[32];
    unsigned int m_MinimumBuild;
    unsigned char m_Group;
    unsigned char m_Id;
    ElementaryType m_ReturnType;      // may be a generic category
    bool m_bVariableArguments;        // argument 0 is the template of the variable inputs
    int m_ArgumentCount;              // fixed inputs used (0 to 4)
    ArgumentDefinition m_Arguments[4];
    char const* m_pHelpPath;
};

class LOGIC_COMPILER_API CVMFunctionMetadata {
public:
    static VMFunctionDefinition const m_VMFunctionDefinitions[];
    static unsigned const m_VMFunctionDefinitionCount;   // 41
};
