#pragma once

// The leaves of the expression tree: literals, constants, conversions,
// parenthesised sub-expressions and named item references.
#include <string>

#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "CompileArena.h"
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

class LOGIC_COMPILER_API CExprPrimary : public CCompileArenaNode {
public:
    CExprPrimary() = default;
    CExprPrimary(CExprPrimary const&) = delete;
    CExprPrimary& operator=(CExprPrimary const&) = delete;
    virtual ~CExprPrimary() = default;

    // Every node of an expression follows the compiler's node interface
    // (see CSTStatement): Parse (the static Parse below for primaries),
    // EnumerateDirectlyLocatedVariables, SemanticCheck, GenerateOpCodes.
    // Offers a prefix '+' or '-' to the primary: a numeric literal takes the
    // sign into its own value and returns true; false by default.
    virtual bool PropagateUnaryOperator(CLogicToken const& op);
    // Adds the tag references below the primary to the list; none by default.
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    // Resolves and checks the primary; expected is the type the context wants
    // (ET_UNDEFINED: any), type receives the primary's type. False on an error.
    virtual bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) = 0;
    // The primary as source text; canonical prints a checked literal as its
    // typed value instead of its text.
    virtual void GetDeclaration(CTextOutput& out, bool canonical) const = 0;
    // An estimate of the code's cost, used to order operand evaluation; 1 by default.
    virtual unsigned GetComplexity() const;
    // The NamedItemCapability bits: whether the primary can be loaded,
    // stored to, referenced or called.
    virtual unsigned GetCodeGenerationCapabilities() const = 0;
    // Appends the code that pushes the primary's value; builtInArgument is
    // set for an argument of a built-in function (only references act on it).
    virtual void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                 CVMInstructionList& list) const = 0;
    // The value when the primary is a constant known at compile time (after the check).
    virtual bool GetConstantValue(CErrorLog& log, CValue& value) const = 0;
    // The primary's source range.
    virtual CErrorLocationTextRange GetLocation() const = 0;
    // Whether the primary is a bare reference to a named item (under NOTs,
    // an address operator and parentheses, counted in notCount and
    // isAddress); false by default.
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
