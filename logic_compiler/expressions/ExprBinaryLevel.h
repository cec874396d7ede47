#pragma once

// The shape that every binary operator level of the expression tree shares:
// the further-operand entries (the lower-level node, owned by the level, with
// the operator it was written with) and the one set of operations each level
// declares. The level's first operand is its own base part.
#include "CompactTextRange.h"
#include "CompileArena.h"
#include "ElementaryType.h"
#include "ErrorLocation.h"

#include <cstddef>
#include <memory>
#include <vector>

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
    CCompactTextRange m_OperatorLocation;
};

// A further operand with its operator as the level's own operator code.
template <class Node, class Operator>
struct ExprCodedOperand {
    Node* m_pNode;
    Operator m_Operator;
};

// The further operands of a level in source order, and the range of the
// whole level from its first operand to its last. Most levels of most
// expressions have no further operand: such a level holds a null pointer
// only, and its range is its first operand's (the level's GetLocation).
template <class Entry>
class ExprLevelOperands {
public:
    ExprLevelOperands() = default;
    ExprLevelOperands(ExprLevelOperands const&) = delete;
    ExprLevelOperands& operator=(ExprLevelOperands const&) = delete;

    bool empty() const { return m_pData == nullptr; }
    std::size_t size() const { return m_pData != nullptr ? m_pData->Size() : 0; }
    Entry* begin() { return m_pData != nullptr ? m_pData->Entries() : nullptr; }
    Entry* end() { return begin() + size(); }
    Entry const* begin() const { return m_pData != nullptr ? m_pData->Entries() : nullptr; }
    Entry const* end() const { return begin() + size(); }
    Entry& front() { return *begin(); }
    Entry const& front() const { return *begin(); }
    void push_back(Entry const& entry)
    {
        if (m_pData == nullptr) {
            m_pData = std::make_unique<Data>();
            m_pData->m_First = entry;
            return;
        }
        if (m_pData->m_More.empty())
            m_pData->m_More.push_back(m_pData->m_First);
        m_pData->m_More.push_back(entry);
    }
    // Forgets the entries (their nodes belong to the level, which frees them).
    void clear() { m_pData.reset(); }

    // The level's range; only while there are entries.
    CErrorLocationTextRange Range() const { return m_pData->m_Range.Full(); }
    // After the first entry the range starts as first, the first operand's;
    // every entry moves its end to end.
    void ExtendRange(CErrorLocationTextRange const& first, CZVTextLocation const& end)
    {
        if (m_pData->Size() == 1)
            m_pData->m_Range = first;
        m_pData->m_Range.SetEnd(end);
    }

private:
    // Most levels that have further operands have one: it is kept in place,
    // without an allocation of its own. A second one moves both into m_More,
    // which from then on holds them all, so that the entries stay one run.
    struct Data : CCompileArenaNode {
        Entry m_First{};
        std::vector<Entry, CompileArenaAllocator<Entry>> m_More;
        CCompactTextRange m_Range;

        std::size_t Size() const { return m_More.empty() ? 1 : m_More.size(); }
        Entry* Entries() { return m_More.empty() ? &m_First : m_More.data(); }
        Entry const* Entries() const { return m_More.empty() ? &m_First : m_More.data(); }
    };
    std::unique_ptr<Data> m_pData;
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
