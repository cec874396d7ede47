#pragma once

// The shape that every binary operator level of the expression tree shares:
// the further-operand entries (the lower-level node, owned by the level, with
// the operator it was written with) and the one set of operations each level
// declares. The level's first operand is its own base part.
#include "ElementaryType.h"
#include "ErrorLocation.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CErrorLog;
class CExprPrimary;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CNamedItemRef;
class CTextOutput;
class CTypeBase;
class CValue;
class CVMInstructionList;

// A further operand with its operator token type and the token's range.
// Copying copies the pointer; the level's Clear frees the node.
template <class Node>
struct ExprTokenOperand {
    Node* m_pNode;
    int m_Operator;
    CErrorLocationTextRange m_OperatorLocation;
};

// A further operand with its operator as the level's own operator code.
template <class Node, class Operator>
struct ExprCodedOperand {
    Node* m_pNode;
    Operator m_Operator;
};

// The operations of a binary level; Level is the class being declared. They
// are the compiler's node interface (see CSTStatement) with the expression's
// extras: Parse reads the level's operands and operators; SetPrimary gives a
// level made by the compiler its one operand; EnumerateDirectlyLocatedVariables
// collects tag references; SemanticCheck types the operands against what the
// caller expects (ET_UNDEFINED: any) and returns the result type;
// GetConstantValue folds a constant level; GenerateOpCodes pushes the value
// (builtInArgument: an argument of a built-in function); GetComplexity
// estimates the code's cost to order operand evaluation;
// GetCodeGenerationCapabilities gives the NamedItemCapability bits;
// GetDeclaration prints the source; GetReference tells a bare named-item
// reference; Clear deletes the further operands.
#define EXPR_BINARY_LEVEL_OPERATIONS(Level)                                                                          \
    Level() = default;                                                                                               \
    Level(Level const&) = delete;                                                                                    \
    Level& operator=(Level const&) = delete;                                                                         \
    ~Level();                                                                                                        \
    bool Parse(CLogicParseContextEx& context);                                                                       \
    void SetPrimary(CExprPrimary* primary);                                                                          \
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);                                     \
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type);             \
    bool GetConstantValue(CErrorLog& log, CValue& value) const;                                                      \
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const; \
    unsigned GetComplexity() const;                                                                                  \
    unsigned GetCodeGenerationCapabilities() const;                                                                  \
    void GetDeclaration(CTextOutput& out, bool canonical) const;                                                     \
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const;                              \
    void Clear()
