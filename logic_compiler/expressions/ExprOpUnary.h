#pragma once

// Expression tree, level 9: one optional prefix -, + or NOT over the address
// level.
#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "ExprOpPtr.h"
#include "CompileArena.h"
#include "LogicCompilerExport.h"

#include <memory>

class LOGIC_COMPILER_API CExprOpUnary : public CCompileArenaNode {
public:
    CExprOpUnary() = default;
    CExprOpUnary(CExprOpUnary const&) = delete;
    CExprOpUnary& operator=(CExprOpUnary const&) = delete;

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
    // From a kept prefix operator to the operand's end; otherwise the
    // operand's.
    CErrorLocationTextRange GetLocation() const
    {
        return m_pOperatorRange != nullptr ? m_pOperatorRange->m_Range : m_Operand.GetLocation();
    }

protected:
    int m_UnaryOperator = 0;   // 0, or the token type of -, + or NOT
    CExprOpPtr m_Operand;
    // Only while there is a prefix operator; on the syntax tree's arena.
    struct OperatorRange : CCompileArenaNode {
        explicit OperatorRange(CErrorLocationTextRange const& range) : m_Range(range) {}
        CErrorLocationTextRange m_Range;
    };
    std::unique_ptr<OperatorRange> m_pOperatorRange;
};
