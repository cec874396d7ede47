#pragma once

// The leaves of the expression tree: literals, constants, conversions,
// parenthesised sub-expressions and named item references.
#include <string>

#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CErrorLog;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CLogicToken;
class CNamedItemRef;
class CTextOutput;
class CTypeBase;
class CValue;
class CVMInstructionList;

class LOGIC_COMPILER_API CExprPrimary {
public:
    CExprPrimary() = default;
    CExprPrimary(CExprPrimary const&) = delete;
    CExprPrimary& operator=(CExprPrimary const&) = delete;
    virtual ~CExprPrimary() = default;

    virtual bool PropagateUnaryOperator(CLogicToken const& op);
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    virtual bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) = 0;
    virtual void GetDeclaration(CTextOutput& out, bool canonical) const = 0;
    virtual unsigned GetComplexity() const;
    virtual unsigned GetCodeGenerationCapabilities() const = 0;
    virtual void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                 CVMInstructionList& list) const = 0;
    virtual bool GetConstantValue(CErrorLog& log, CValue& value) const = 0;
    virtual CErrorLocationTextRange const& GetLocation() const = 0;
    virtual bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const;

    // Reads one primary; null after a syntax error (logged).
    static CExprPrimary* Parse(CLogicParseContextEx& context);
    // TO_x, x_TO_y and ANY_TO_y name a conversion from (54 for ANY) to.
    static bool IsCast(CLogicParseContextEx& context, std::string const& name, ElementaryType& from,
                       ElementaryType& to);
    // TRUNC_x, x_TRUNC_y and ANY_TRUNC_y name a truncation.
    static bool IsTruncate(CLogicParseContextEx& context, std::string const& name, ElementaryType& from,
                           ElementaryType& to);
};
