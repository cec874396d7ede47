#pragma once

// The type of a function block that the virtual machine executes itself (the
// standard blocks, or blocks a host declares): called by group and number,
// with the instance data size.
#include <string>

#include "LogicCompilerExport.h"
#include "TypeFunctionBlock.h"

class LOGIC_COMPILER_API CTypeFunctionBlockBuiltIn : public CTypeFunctionBlock {
public:
    CTypeFunctionBlockBuiltIn(std::string const& name, unsigned int minimumBuild, CVariableDeclarations* vars,
                              unsigned char group, unsigned char number, char const* helpPath);

    void GenerateCallInstruction(CVMInstructionList& list, CErrorLocationTextRange const& where,
                                 unsigned pushedValues) const override;
    bool GetHelpPath(std::string& path) const override;

    unsigned GetMinimumBuild() const { return m_MinimumBuild; }
    unsigned char GetGroup() const { return m_Group; }
    unsigned char GetNumber() const { return m_Number; }

private:
    unsigned m_MinimumBuild;
    unsigned char m_Group;
    unsigned char m_Number;
    char const* m_pHelpPath;
};
