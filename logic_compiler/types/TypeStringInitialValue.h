#pragma once

// The initial value of a string: a constant string expression, folded and
// converted to the string's kind, no longer than the string's size (bytes of
// UTF-8 for STRING, 16-bit units for WSTRING).
#include "LogicCompilerExport.h"
#include "TypeInitialValueBase.h"
#include "Value.h"

class CExpr;
class CTypeString;

class LOGIC_COMPILER_API CTypeStringInitialValue : public CTypeInitialValueBase {
public:
    // Takes the expression.
    CTypeStringInitialValue(CTypeString const* string, CExpr* expr) : m_pString(string), m_pExpr(expr) {}
    ~CTypeStringInitialValue() override;

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

private:
    CTypeString const* m_pString;
    CExpr* m_pExpr;
    CValue m_Value;
};
