#pragma once

// The type of a FUNCTION_BLOCK or PROGRAM written in source: called through
// the unit's entry, its instance data laid out from the unit's variables.
#include "LogicCompilerExport.h"
#include "TypeFunctionBlock.h"

class CProgramUnit;

class LOGIC_COMPILER_API CTypeFunctionBlockUserDefined : public CTypeFunctionBlock {
public:
    CTypeFunctionBlockUserDefined(std::string const& name, CErrorLocationTextRange const& where,
                                  CVariableDeclarations* vars, CProgramUnit* unit);

    void GenerateCallInstruction(CVMInstructionList& list, CErrorLocationTextRange const& where,
                                 unsigned pushedValues) const override;
    NamedItemType GetNamedItemType() const override { return NamedItemUserFunctionBlock; }
    CProgramUnit* GetProgramUnit() const { return m_pUnit; }

private:
    CProgramUnit* m_pUnit;
};
