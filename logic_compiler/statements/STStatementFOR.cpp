/*
 * Turns a FOR loop into an initial store, a test at the head, the body, and an increment that
 * jumps back to the test. Parse carries on after every syntax error but a missing control
 * variable, so start, end or step may be null afterwards. SemanticCheck rejects a loop without
 * start or end and settles the control variable's type and the constant step. GenerateOpCodes uses
 * start and end unchecked and picks its comparison from the step, so it needs a successful
 * SemanticCheck first.
 */
#include "STStatementFOR.h"

#include "CodeBlockST.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

// The statement owns these parts; those that were not parsed are null, which delete accepts.
CSTStatementFOR::~CSTStatementFOR()
{
    delete m_pControl;
    delete m_pStart;
    delete m_pEnd;
    delete m_pStep;
    delete m_pBody;
}

bool CSTStatementFOR::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    // This is the one failure return. It leaves m_pControl and m_pBody null, and the other methods
    // use both unchecked, so they must not be called after it.
    if (!token.IsAnyIdentifier()) {
        context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_FOR_VARIABLE_EXPECTED,
                         token.Type() == ParseTokenEOF ? "End of File" : token.Text().c_str());
        context.ReplaceToken(std::move(token));
        context.SkipToAfterToken(LogicKeyword_END_FOR);
        return false;
    }
    m_pControl = new CNamedItemRef(token);
    CLogicToken current;
    if (!m_pControl->ParseNamedItemRef(context)) {
        context.ReplaceToken(std::move(token));
        current = context.SkipToToken(5, LogicTokenAssign, LogicKeyword_TO, LogicKeyword_DO, LogicKeyword_BY, ';');
    } else {
        context.GetToken(current);
        // A plain = is reported but then accepted in place of :=, so the start expression is still
        // parsed.
        if (current.Type() == '=') {
            context.LogUnexpectedTokenError(current, ":=");
        } else if (current.Type() != LogicTokenAssign) {
            context.LogUnexpectedTokenError(current, ":=");
            context.ReplaceToken(std::move(current));
            current = context.SkipToToken(5, LogicTokenAssign, LogicKeyword_TO, LogicKeyword_DO, LogicKeyword_BY, ';');
        }
    }
    // Each header part is parsed only if current holds the token that introduces it, so recovery
    // loses just the parts it skipped. For example, FOR i 1 TO 5 DO reports the missing :=, skips
    // to TO, leaves m_pStart null and still reads 5 as the end.
    if (current.Type() == LogicTokenAssign || current.Type() == '=') {
        m_pStart = CExpr::ParseNewExpr(context);
        if (m_pStart != nullptr) {
            context.GetToken(current);
            if (current.Type() != LogicKeyword_TO) {
                context.LogUnexpectedTokenError(current, "TO");
                context.ReplaceToken(std::move(current));
                current = context.SkipToToken(4, LogicKeyword_TO, LogicKeyword_DO, LogicKeyword_BY, ';');
            }
        } else {
            current = context.SkipToToken(4, LogicKeyword_TO, LogicKeyword_DO, LogicKeyword_BY, ';');
        }
    }
    if (current.Type() == LogicKeyword_TO) {
        m_pEnd = CExpr::ParseNewExpr(context);
        if (m_pEnd != nullptr) {
            context.GetToken(current);
            if (current.Type() != LogicKeyword_BY && current.Type() != LogicKeyword_DO) {
                context.LogUnexpectedTokenError(current, "BY", "DO");
                context.ReplaceToken(std::move(current));
                current = context.SkipToToken(3, LogicKeyword_DO, LogicKeyword_BY, ';');
            }
        } else {
            current = context.SkipToToken(3, LogicKeyword_DO, LogicKeyword_BY, ';');
        }
    }
    if (current.Type() == LogicKeyword_BY) {
        m_pStep = CExpr::ParseNewExpr(context);
        if (m_pStep != nullptr) {
            context.GetToken(current);
            if (current.Type() != LogicKeyword_DO) {
                context.LogUnexpectedTokenError(current, "DO");
                context.ReplaceToken(std::move(current));
                current = context.SkipToToken(2, LogicKeyword_DO, ';');
            }
        } else {
            current = context.SkipToToken(2, LogicKeyword_DO, ';');
        }
    }
    // The body is parsed even if the header broke off, so m_pBody is set whenever Parse returns
    // true.
    m_pBody = new CodeBlockST;
    m_pBody->ParseStatementList(context, this);
    context.GetToken(current);
    if (current.Type() != LogicKeyword_END_FOR) {
        context.LogUnexpectedTokenError(current, "END_FOR");
        context.ReplaceToken(std::move(current));
        current = context.SkipToToken(2, LogicKeyword_END_FOR, ';');
    }
    if (current.Type() == LogicKeyword_END_FOR) {
        m_EndFor = current.Location();
        m_Location.SetEnd(current.Location().GetEnd());
    }
    return true;
}

void CSTStatementFOR::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pControl->EnumerateDirectlyLocatedVariables(list);
    // Any of the three can be null after a syntax error, and the step also when BY is left out.
    for (CExpr* expr : {m_pStart, m_pEnd, m_pStep})
        if (expr != nullptr)
            expr->EnumerateDirectlyLocatedVariables(list);
    m_pBody->EnumerateDirectlyLocatedVariables(list);
}

// Checks one bound or the step against the control variable's type; name is the word put into the
// messages. A missing or invalid expression, or a type that cannot be assigned, gives false, while
// a possible loss of data only warns.
bool CSTStatementFOR::CheckBound(CLogicSemanticContext& context, char const* name, CExpr* expr, CTypeBase const*& type)
{
    if (expr == nullptr)
        return false;
    if (!expr->SemanticCheck(context, m_ControlElementaryType, type) || !context.RequireValue(expr))
        return false;
    // SemanticCheck has already reported a control variable that is not integral, so comparing
    // types with it would only add follow-up errors.
    if (m_pControlType == nullptr || !m_pControlType->IsTypeOf(ET_ANY_INTEGRAL) || type == nullptr)
        return true;
    int const compatibility = m_pControlType->CanAssignFrom(type);
    if (compatibility == TypeNotAssignable) {
        context.LogError(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_FOR_CANNOT_CONVERT, name,
                         type->GetAbbreviatedTypeName().c_str(), m_pControlType->GetAbbreviatedTypeName().c_str());
        return false;
    }
    if (compatibility == TypeAssignableWithLoss)
        context.LogWarning(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_FOR_LOSS_OF_DATA, name,
                           type->GetAbbreviatedTypeName().c_str(), m_pControlType->GetAbbreviatedTypeName().c_str());
    return true;
}

bool CSTStatementFOR::SemanticCheck(CLogicSemanticContext& context)
{
    m_pControlType = nullptr;
    m_ControlElementaryType = ET_UNDEFINED;
    if (!m_pControl->SemanticCheckVariable(context, m_pControlType))
        return false;
    bool ok = true;
    if (m_pControlType == nullptr || !m_pControlType->IsTypeOf(ET_ANY_INTEGRAL)) {
        context.LogError(m_pControl->GetLocation(), g_LogicCompilerModule, LC_MSG_FOR_CONTROL_TYPE,
                         m_pControlType != nullptr ? m_pControlType->GetAbbreviatedTypeName().c_str() : "");
        ok = false;
    } else {
        m_ControlElementaryType = m_pControlType->GetElementaryType();
        if (m_pControl->IsReadonly()) {
            context.LogError(m_pControl->GetLocation(), g_LogicCompilerModule, LC_MSG_FOR_CONTROL_CONSTANT);
            ok = false;
        }
    }
    // The call stands before && ok so that it runs even after an earlier error; the other way
    // round, one error would hide those in the remaining parts.
    ok = CheckBound(context, "Start", m_pStart, m_pStartType) && ok;
    ok = CheckBound(context, "End", m_pEnd, m_pEndType) && ok;
    m_StepValue.ClearValue();
    if (m_pStep != nullptr) {
        ok = CheckBound(context, "Step", m_pStep, m_pStepType) && ok;
        // Here ok also covers the control variable, start and end, so the step is evaluated only
        // when all of them passed.
        if (ok) {
            if (!m_pStep->GetConstantValue(context, m_StepValue)) {
                context.LogError(m_pStep->GetTextLocation(), g_LogicCompilerModule, LC_MSG_FOR_BY_NOT_CONSTANT);
                ok = false;
            }
        }
    } else if (m_ControlElementaryType != ET_UNDEFINED) {
        // Without BY the step is 1, in the control variable's own elementary type.
        m_StepValue.SetInteger(1, m_ControlElementaryType);
    }
    return m_pBody->SemanticCheck(context) && ok;
}

// With FOR i := 1 TO 3 and a body that leaves i alone, the body sees 1, 2 and 3; the increment
// then stores 4, the test 4 > 3 jumps to the exit, and i keeps the value 4. With 3 TO 1 BY -1 the
// loop ends when 0 < 1.
void CSTStatementFOR::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                      CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_Location.GetStart(), "Initialize FOR loop variable");
    m_pStart->GenerateOpCodes(options, false, list);
    m_pControl->GenerateStoreOpCodes(options, list);
    list.EndOfDebugSection(false);
    // The marker follows the initial store, or each pass would reset the variable. The end
    // expression lies behind it and is therefore evaluated again before every pass.
    list.AddCodeMarker(&m_TestMarker);
    list.StartOfDebugSection(module, m_Location.GetStart(), "Test FOR loop variable");
    m_pControl->GenerateLoadOpCodes(options, false, list);
    list.AddPush();
    m_pEnd->GenerateOpCodes(options, false, list);
    // The comparison is chosen at compile time, which works because the step is a constant: a
    // negative step leaves below the end value, any other step above it. Equality stays in the
    // loop, so the end value itself is included.
    list.AddOpCode(OP_BINARY, m_StepValue.IsNegative() ? CValue::BINARY_LT : CValue::BINARY_GT);
    list.AddJMPInstruction(OP_JMPNZ, &m_ExitMarker);
    list.EndOfDebugSection(true);
    m_pBody->GenerateOpCodes(module, options, list);
    list.StartOfDebugSection(module, m_EndFor.GetStart(), "Increment FOR loop variable and repeat");
    m_pControl->GenerateLoadOpCodes(options, false, list);
    list.AddPush();
    list.AddLoadImmediate(&m_StepValue);
    list.AddOpCode(OP_BINARY, CValue::BINARY_ADD);
    m_pControl->GenerateStoreOpCodes(options, list);
    list.AddJMPInstruction(OP_JMP, &m_TestMarker);
    list.EndOfDebugSection(false);
    // Both the failed test and an EXIT in the body land here, behind the jump back.
    list.AddCodeMarker(&m_ExitMarker);
}
