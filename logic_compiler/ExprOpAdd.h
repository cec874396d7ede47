/*
 * Declares the tree node for sums and differences. The class derives from the next tighter level,
 * so a node is its own first operand, and a lone factor needs no extra object. Methods redeclared
 * here call the base version first and then work through m_Operands.
 */
#pragma once

// Expression tree, level 6, + and -: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpMultiply.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpAdd : public CExprOpMultiply {
public:
    enum AddOperator { OpAdd = 0, OpSub = 1 };
    struct MultiplyExpr {
        // Owned by the enclosing node and freed in its Clear.
        CExprOpMultiply* m_pNode;
        AddOperator m_Operator;
    };

    CExprOpAdd() = default;
    // A copy would share the raw operand pointers, and both destructors would delete them.
    CExprOpAdd(CExprOpAdd const&) = delete;
    CExprOpAdd& operator=(CExprOpAdd const&) = delete;
    ~CExprOpAdd();

    bool Parse(CLogicParseContextEx& context);
    void SetPrimary(CExprPrimary* primary);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type);
    bool GetConstantValue(CErrorLog& log, CValue& value) const;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const;
    unsigned GetComplexity() const;
    unsigned GetCodeGenerationCapabilities() const;
    void GetDeclaration(CTextOutput& out, bool canonical) const;
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const;
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    void Clear();
    bool TypeIsValidAsLeftOperand(CTypeBase const* type, AddOperator op) const;
    bool TypeIsValidAsRightOperand(CTypeBase const* left, CTypeBase const* right, AddOperator op) const;
    static char const* GetOperatorDeclaration(AddOperator op);

protected:
    // Empty when the expression has no + or - at this level.
    std::list<MultiplyExpr> m_Operands;
    // Range of this level; the range of the first operand alone comes from
    // CExprOpMultiply::GetLocation.
    CErrorLocationTextRange m_Location;
};
