#pragma once

// Expression tree, level 10: the primary, optionally under the address
// operator @ or REF( ... ).
#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"

#include <memory>

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CErrorLog;
class CExprPrimary;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CNamedItemRef;
class CTextOutput;
class CTypeBase;
class CTypePointer;
class CValue;
class CVMInstructionList;

class LOGIC_COMPILER_API CExprOpPtr {
public:
    CExprOpPtr() = default;
    CExprOpPtr(CExprOpPtr const&) = delete;
    CExprOpPtr& operator=(CExprOpPtr const&) = delete;
    ~CExprOpPtr();

    bool Parse(CLogicParseContextEx& context);
    // Offers a prefix sign to the primary (never with an address operator).
    bool PropagateUnaryOperator(CLogicToken const& op);
    void SetPrimary(CExprPrimary* primary);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type);
    bool GetConstantValue(CErrorLog& log, CValue& value) const;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const;
    unsigned GetComplexity() const;
    unsigned GetCodeGenerationCapabilities() const;
    void GetDeclaration(CTextOutput& out, bool canonical) const;
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const;
    // With an address operator from the operator to the end of the primary
    // (or of REF's closing parenthesis); otherwise the primary's.
    CErrorLocationTextRange GetLocation() const;
    char const* GetAddressOperatorText() const { return AddressKind() == 1 ? "@" : "REF"; }

protected:
    // 0 none, 1 @, 2 REF
    int AddressKind() const { return m_pAddress != nullptr ? m_pAddress->m_Kind : 0; }

    CExprPrimary* m_pPrimary = nullptr;
    // The checked address's type; kept until the node goes, as callers hold
    // the type after a fold has replaced the primary.
    CTypePointer* m_pPointerType = nullptr;
    // The address operator's kind and token, the level's range and the
    // reference taken, only where there is an operator (few primaries have
    // one).
    struct AddressOperator {
        AddressOperator(int kind, CLogicToken const& token) : m_Kind(kind), m_Token(token), m_Location(token.Location()) {}
        AddressOperator(AddressOperator const&) = delete;
        AddressOperator& operator=(AddressOperator const&) = delete;

        int m_Kind;
        CLogicToken m_Token;
        CErrorLocationTextRange m_Location;
        CNamedItemRef const* m_pReference = nullptr;
    };
    std::unique_ptr<AddressOperator> m_pAddress;
};
