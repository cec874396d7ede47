/*
 * Compiles an assignment to a named variable. The target arrives already parsed; Parse adds the
 * value, SemanticCheck stores both types, and GenerateOpCodes evaluates the value before storing
 * it. Code generation uses the value without a null test, so it needs a successful check first.
 */
#include "STStatementAssign.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "NamedItemRef.h"
#include "TypeBase.h"
#include "VMInstructionList.h"

CSTStatementAssign::CSTStatementAssign(CSTStatement* parent, CErrorLocationTextRange const& where, CNamedItemRef* target)
    : CSTStatement(parent, where), m_pTarget(target)
{
}

CSTStatementAssign::~CSTStatementAssign()
{
    delete m_pTarget;
    delete m_pValue;
}

bool CSTStatementAssign::Parse(CLogicParseContextEx& context)
{
    // True even when the value is null: the input already stands before the ';', and keeping the
    // statement lets the target's tag references still be collected. SemanticCheck then fails it.
    m_pValue = ParseAssignedValue(context);
    return true;
}

void CSTStatementAssign::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pTarget->EnumerateDirectlyLocatedVariables(list);
    if (m_pValue != nullptr)
        m_pValue->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementAssign::SemanticCheck(CLogicSemanticContext& context)
{
    if (m_pValue == nullptr)
        return false;
    // Both sides are checked before either result is tested, so errors on each side are logged
    // together. The target's elementary type is handed to the value as the expected type.
    bool const targetOk = m_pTarget->SemanticCheckVariable(context, m_pTargetType);
    ElementaryType const expected = m_pTargetType != nullptr ? m_pTargetType->GetElementaryType() : ET_UNDEFINED;
    bool const valueOk = m_pValue->SemanticCheck(context, expected, m_pValueType);
    if (!targetOk || !valueOk)
        return false;
    // Some expressions pass their own check yet cannot deliver a value to store.
    if ((m_pValue->GetCodeGenerationCapabilities() & CapabilityGetValue) == 0) {
        context.LogError(m_pValue->GetTextLocation(), g_LogicCompilerModule, LC_MSG_NOT_A_VALUE);
        return false;
    }
    if (m_pTarget->IsReadonly()) {
        context.LogError(m_pTarget->GetLocation(), g_LogicCompilerModule, LC_MSG_TARGET_READ_ONLY);
        return false;
    }
    // Without both types there is nothing to compare, and the assignment is accepted.
    if (m_pTargetType != nullptr && m_pValueType != nullptr)
        return CheckAssignable(context, m_pTargetType, m_pValue, m_pValueType);
    return true;
}

void CSTStatementAssign::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                         CVMInstructionList& list) const
{
    CZVTextLocation const at = m_pValue->GetTextLocation().GetEnd();
    list.StartOfDebugSection(module, at, "Evaluate RHS");
    m_pValue->GenerateOpCodes(options, false, list);
    list.EndOfDebugSection(false);
    list.StartOfDebugSection(module, at, "Assign to LHS");
    m_pTarget->GenerateStoreOpCodes(options, list);
    list.EndOfDebugSection(true);
}
