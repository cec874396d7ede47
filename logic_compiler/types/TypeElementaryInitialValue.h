#pragma once

// The initial value of an elementary type: a constant expression folded and
// converted to the type by the semantic check.
#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "TypeInitialValueBase.h"
#include "Value.h"

class CExpr;

class LOGIC_COMPILER_API CTypeElementaryInitialValue : public CTypeInitialValueBase {
public:
    // Takes the parsed expression.
    CTypeElementaryInitialValue(ElementaryType target, CExpr* expr);
    // A compiler-made value: the value's type, as a constant expression at the range.
    CTypeElementaryInitialValue(CValue const& value, CErrorLocationTextRange const& where);
    ~CTypeElementaryInitialValue() override;

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

    CExpr const* GetExpr() const { return m_pExpr; }
    CValue const& GetValue() const { return m_Value; }

protected:
    ElementaryType m_Target;
    CExpr* m_pExpr;
    CValue m_Value;
};
