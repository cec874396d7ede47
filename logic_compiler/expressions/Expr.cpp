/*
 * Implements the outermost level of the expression tree, OR, together with the entry points that
 * callers use on a whole expression. The tree operations pass this object, its further operands
 * and the lower level's type to shared templates in ExprLevelSupport, and add only what is
 * particular to OR: its token, its text, its opcode and its folding step. On top of these stand
 * the creators, which parse a tree or build one around a constant and hand it to the caller to
 * own, and the constant getters, which turn a failed fold into an error about the expression's
 * context.
 */
#include "Expr.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "CodeGenerateOptions.h"
#include "ExprPrimaryConstant.h"
#include "ValueType.h"
#include "detail/ExprLevelSupport.h"

namespace L = ExprLevelSupport;

CExpr::~CExpr() { Clear(); }

// The entries hold owning raw pointers and the container's own clear only forgets them, so the
// nodes have to be deleted here. The destructor relies on this; the base parts release their own
// operands in their own destructors.
void CExpr::Clear() { L::ClearOperands(m_Operands); }

bool CExpr::Parse(CLogicParseContextEx& context)
{
    // OR is the only operator of this level, so an entry is the bare node and the operator token
    // is dropped. For a OR b OR c, a goes into the base part and m_Operands holds b, then c.
    return L::ParseLevel<CExprOpLogicalXor>(
        context, *this, m_Operands, [](int type) { return type == LogicKeyword_OR; },
        [this](CExprOpLogicalXor* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExpr::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpLogicalXor>(*this, m_Operands, primary);
}

void CExpr::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpLogicalXor>(*this, m_Operands, list);
}

unsigned CExpr::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpLogicalXor>(*this, m_Operands);
}

bool CExpr::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpLogicalXor>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExpr::GetComplexity() const { return L::GetComplexity<CExprOpLogicalXor>(*this, m_Operands); }

void CExpr::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpLogicalXor>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return "OR"; });
}

bool CExpr::GetConstantValue(CErrorLog& log, CValue& value) const
{
    return L::GetConstantValue<CExprOpLogicalXor>(*this, m_Operands, log, value,
                               [](auto const&, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                                   CValue& right) -> bool { return left.LogicalOr(errors, where, right); });
}

void CExpr::GenerateOperatorOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                   CVMInstructionList& list) const
{
    L::GenerateOpCodes<CExprOpLogicalXor>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const&) -> unsigned char { return CValue::BINARY_OR; });
}

bool CExpr::TypeIsValidAsOperand(CTypeBase const* type) const { return L::IsIntOrBit(type); }

bool CExpr::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // The test ignores its second argument and is passed for both predicates, so an operand is
    // judged by its own type alone, wherever it stands.
    auto const valid = [this](CTypeBase const* operand, auto const&) { return TypeIsValidAsOperand(operand); };
    return L::CheckStrictLevel<CExprOpLogicalXor>(*this, m_Operands, context, expected, type, valid, valid,
                                                  [](auto const&) { return "OR"; });
}

void CExpr::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    // Folding is tried on the whole expression before any operator code is emitted: with the
    // option on, 2 + 3 becomes one immediate load of 5. Failing to fold is no error here, so the
    // attempt gets a log of its own and control falls through to the ordinary code.
    if (options.m_FoldConstantExpressions) {
        CErrorLogToNull quiet;
        CValue value;
        if (GetConstantValue(quiet, value)) {
            list.AddLoadImmediate(&value);
            return;
        }
    }
    GenerateOperatorOpCodes(options, builtInArgument, list);
}

CExpr* CExpr::ParseNewExpr(CLogicParseContextEx& context)
{
    CExpr* expr = new CExpr;
    // A failed parse may already have attached operands; deleting the node frees them through the
    // destructors of its levels.
    if (!expr->Parse(context)) {
        delete expr;
        return nullptr;
    }
    return expr;
}

// True with a null expr means empty input, so a caller has to test the pointer as well as the
// result. On every failure expr is null too, and nothing is left to free.
bool CExpr::ParseNewStandaloneExpr(CLogicParseContextEx& context, CExpr*& expr)
{
    expr = nullptr;
    CLogicToken token;
    if (context.GetToken(token) == ParseTokenEOF)
        return true;
    // The token was read only to detect empty input. It goes back because it is the first token of
    // the expression.
    context.ReplaceToken(std::move(token));
    expr = ParseNewExpr(context);
    if (expr == nullptr)
        return false;
    // Parsing stops at the first token that cannot continue the expression. For a OR b c the tree
    // for a OR b is complete, but c remains, so the input is refused and the tree freed.
    if (context.GetToken(token) != ParseTokenEOF) {
        context.LogSyntaxError(token);
        delete expr;
        expr = nullptr;
        return false;
    }
    return true;
}

CExpr* CExpr::CreateConstantExpr(CValue const& value, CErrorLocationTextRange const& where)
{
    CExpr* expr = new CExpr;
    expr->SetPrimary(new CExprPrimaryConstant(value, where));
    return expr;
}

bool CExpr::GetConstantValue(CErrorLog& log, unsigned int contextId, CValue& value) const
{
    // The two-argument overload does the folding with the same log, so whatever it reports comes
    // before the context message.
    if (GetConstantValue(log, value))
        return true;
    char text[256];
    log.GetResourceString(g_LogicCompilerModule, contextId, text, sizeof text);
    log.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_CONSTANT_REQUIRED, text);
    return false;
}

bool CExpr::GetConstantIntegerValue(CErrorLog& log, unsigned int contextId, long long& value) const
{
    CValue folded;
    if (!GetConstantValue(log, contextId, folded))
        return false;
    // The type decides, not the value: a REAL constant of 2.0 is refused although it is whole. The
    // conversion below can still fail, and its result is passed on.
    if (!CValueType(folded.GetType()).IsTypeOf(ET_ANY_INT)) {
        char text[256];
        log.GetResourceString(g_LogicCompilerModule, contextId, text, sizeof text);
        log.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_CONSTANT_INTEGRAL_REQUIRED, text);
        return false;
    }
    return folded.GetIntegerValue(log, GetLocation(), value);
}
