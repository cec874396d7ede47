/*
 * Handles OR in the expression tree and offers the entry points for whole expressions. The first
 * operand lives in the CExprOpLogicalXor base part and the further ones in m_Operands, so the
 * passes treat the base first and then the list from left to right. With an empty list the node
 * simply passes on the answer of its base. GenerateOpCodes tries to fold the expression to a
 * constant and falls back on GenerateOperatorOpCodes.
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

using ExprLevelSupport::TypeName;
using ExprLevelSupport::Widen;

CExpr::~CExpr() { Clear(); }

// Frees only the operands of this level; the first operand belongs to the base part and stays.
void CExpr::Clear()
{
    for (auto& e : m_Operands)
        delete e;
    m_Operands.clear();
}

bool CExpr::Parse(CLogicParseContextEx& context)
{
    // The first lambda tells ParseLevel which token continues this level; the second stores an
    // operand node, which m_Operands owns from then on.
    return ExprLevelSupport::ParseLevel<CExprOpLogicalXor>(
        context, *this, m_Location, [](int type) { return type == LogicKeyword_OR; },
        [this](CExprOpLogicalXor* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExpr::SetPrimary(CExprPrimary* primary)
{
    // Old OR operands have to go, or they would still be combined with the new primary. The range
    // is then taken from the base, as the expression now consists of that primary alone.
    Clear();
    CExprOpLogicalXor::SetPrimary(primary);
    m_Location = CExprOpLogicalXor::GetLocation();
}

void CExpr::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpLogicalXor::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExpr::GetCodeGenerationCapabilities() const
{
    // An OR yields a computed value, so nothing beyond reading it is offered once there is an
    // operator.
    return m_Operands.empty() ? CExprOpLogicalXor::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExpr::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_Operands.empty() && CExprOpLogicalXor::GetReference(ref, notCount, isAddress);
}

unsigned CExpr::GetComplexity() const
{
    return CExprOpLogicalXor::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExpr::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpLogicalXor::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" OR ");
        e->GetDeclaration(out, canonical);
    }
}

bool CExpr::TypeIsValidAsOperand(CTypeBase const* type) const { return ExprLevelSupport::IsIntOrBit(type); }

bool CExpr::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // The expected type is passed down only when there is no OR; otherwise it describes the result
    // and not the single operand.
    bool ok = CExprOpLogicalXor::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    CErrorLocationTextRange const firstRange = CExprOpLogicalXor::GetLocation();
    if (ok && !TypeIsValidAsOperand(type)) {
        context.LogError(firstRange, g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, "OR",
                         TypeName(type).c_str());
        ok = false;
    }
    // Without a valid left type there is nothing to widen, so the right operands are not checked
    // at all.
    if (!ok)
        return false;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        // The outcome is kept per operand, so one bad operand does not hide errors in the next,
        // and only valid types widen the result.
        bool passed = e->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !TypeIsValidAsOperand(operand)) {
            context.LogError(e->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE, "OR",
                             TypeName(operand).c_str());
            passed = false;
        } else if (passed) {
            type = Widen(type, operand);
        }
        ok = ok && passed;
    }
    return ok;
}

bool CExpr::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpLogicalXor::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        // A true left side is no short cut: one operand that is not constant makes the whole fold
        // fail. On failure value may hold a partial result and must not be used.
        if (!e->GetConstantValue(log, right) || !value.LogicalOr(log, m_Location, right))
            return false;
    }
    return true;
}

void CExpr::GenerateOperatorOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                    CVMInstructionList& list) const
{
    // For `a OR b OR c` the order is a, push, b, OR, push, c, OR. Each push saves the running
    // result while the next operand is evaluated.
    CExprOpLogicalXor::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        list.AddPush();
        e->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, CValue::BINARY_OR);
    }
}

void CExpr::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    if (options.m_FoldConstantExpressions) {
        // Failing to fold is normal, for instance with an ordinary variable in the expression, so
        // errors from the attempt are discarded.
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
    if (!expr->Parse(context)) {
        delete expr;
        return nullptr;
    }
    return expr;
}

bool CExpr::ParseNewStandaloneExpr(CLogicParseContextEx& context, CExpr*& expr)
{
    expr = nullptr;
    CLogicToken token;
    // Empty input counts as success with a null expr, so callers must test expr as well as the
    // return value.
    if (context.GetToken(token) == ParseTokenEOF)
        return true;
    context.ReplaceToken(std::move(token));
    expr = ParseNewExpr(context);
    if (expr == nullptr)
        return false;
    // The expression has to use up the input: in `a b` the leftover b is a syntax error and the
    // tree already built is freed.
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
    // On failure a further error is logged after those of the fold itself; contextId selects the
    // text saying what the constant is needed for.
    if (GetConstantValue(log, value))
        return true;
    char text[256];
    log.GetResourceString(g_LogicCompilerModule, contextId, text, sizeof text);
    log.LogError(m_Location, g_LogicCompilerModule, LC_MSG_CONSTANT_REQUIRED, text);
    return false;
}

bool CExpr::GetConstantIntegerValue(CErrorLog& log, unsigned int contextId, long long& value) const
{
    CValue folded;
    if (!GetConstantValue(log, contextId, folded))
        return false;
    // The type of the folded value decides, so a constant such as 1.5 is refused here and not
    // rounded.
    if (!CValueType(folded.GetType()).IsTypeOf(ET_ANY_INT)) {
        char text[256];
        log.GetResourceString(g_LogicCompilerModule, contextId, text, sizeof text);
        log.LogError(m_Location, g_LogicCompilerModule, LC_MSG_CONSTANT_INTEGRAL_REQUIRED, text);
        return false;
    }
    return folded.GetIntegerValue(log, m_Location, value);
}
