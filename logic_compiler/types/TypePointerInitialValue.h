#pragma once

// The initial value of a pointer: an expression that folds to a constant
// address (NULL, or the address of global storage) that the pointer can take.
#include "LogicCompilerExport.h"
#include "TypeInitialValueBase.h"

class CExpr;
class CLogicParseContextEx;
class CTypePointer;

class LOGIC_COMPILER_API CTypePointerInitialValue : public CTypeInitialValueBase {
public:
    explicit CTypePointerInitialValue(CTypePointer const* pointer) : m_pPointer(pointer) {}
    ~CTypePointerInitialValue() override;

    // Reads one expression.
    bool Parse(CLogicParseContextEx& context);

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

private:
    CTypePointer const* m_pPointer;
    CExpr* m_pExpr = nullptr;   // owned
};
