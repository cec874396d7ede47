#pragma once

// The initial value of a subrange: an elementary initial value of the base
// code that must also lie within the bounds.
#include "LogicCompilerExport.h"
#include "TypeElementaryInitialValue.h"

class CTypeSubrange;

class LOGIC_COMPILER_API CTypeSubrangeInitialValue : public CTypeElementaryInitialValue {
public:
    CTypeSubrangeInitialValue(ElementaryType target, CExpr* expr, CTypeSubrange const* subrange)
        : CTypeElementaryInitialValue(target, expr), m_pSubrange(subrange)
    {
    }

    bool SemanticCheck(CLogicSemanticContext& context) override;

private:
    CTypeSubrange const* m_pSubrange;
};
