#pragma once

// A BOOL variable named as an action by a step: its action control block's
// Q output is copied into the variable every scan.
#include <string>

#include "LogicCompilerExport.h"
#include "SFCAction.h"
#include "ZVTextLocation.h"

class CNamedItem;

class LOGIC_COMPILER_API SFCActionBoolean : public SFCAction {
public:
    // The action is named after the variable with "$ACB" appended, located
    // at its declaration; where places the action's debug sections.
    SFCActionBoolean(CodeBlockSFC* chart, CNamedItem* variable, CZVTextLocation const& where);
    ~SFCActionBoolean() override;

    bool CreateVariableReferences(CLogicSemanticContext& context) override;
    // Runs the control block and copies Q into the variable.
    void GenerateBooleanActionOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                      CVMInstructionList& list) const;

    CNamedItem* GetBooleanVariable() const { return m_pVariable; }

private:
    CZVTextLocation m_Where;
    CNamedItem* m_pVariable;
    CNamedItemRef* m_pVariableRef = nullptr;
    CTypeBase const* m_pVariableType = nullptr;
    CNamedItemRef* m_pQRef = nullptr;
    CTypeBase const* m_pQType = nullptr;
};
