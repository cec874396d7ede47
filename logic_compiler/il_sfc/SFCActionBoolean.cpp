/*
 * Couples a BOOL variable to an action control block. The variable's name gives the action its
 * name, and the generated code runs the control block and then moves its Q into the variable.
 * CreateVariableReferences must have succeeded before GenerateBooleanActionOpCodes, which uses
 * both references as they are.
 */
#include "SFCActionBoolean.h"

#include "NamedItem.h"
#include "NamedItemRef.h"
#include "VMInstructionList.h"

namespace {

CLogicToken ActionName(CNamedItem const* variable)
{
    // A variable Pump gives the action name Pump$ACB, so the control block and the variable it
    // drives keep different names.
    return CLogicToken(variable->GetName() + "$ACB", variable->GetLocation());
}

} // namespace

SFCActionBoolean::SFCActionBoolean(CodeBlockSFC* chart, CNamedItem* variable, CZVTextLocation const& where)
    : SFCAction(chart, ActionName(variable)), m_Where(where), m_pVariable(variable)
{
}

SFCActionBoolean::~SFCActionBoolean()
{
    delete m_pVariableRef;
    delete m_pQRef;
}

bool SFCActionBoolean::CreateVariableReferences(CLogicSemanticContext& context)
{
    bool ok = SFCAction::CreateVariableReferences(context);
    delete m_pVariableRef;
    m_pVariableRef = new CNamedItemRef(m_pVariable, CLogicToken(m_pVariable->GetName(), m_pVariable->GetLocation()));
    if (!m_pVariableRef->SemanticCheck(context, m_pVariableType))
        ok = false;
    delete m_pQRef;
    m_pQRef = CreateMemberReference(context, "Q", m_pQType);
    return ok && m_pQRef != nullptr;
}

void SFCActionBoolean::GenerateBooleanActionOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                                    CVMInstructionList& list) const
{
    // The control block has to run first, so that the Q loaded below belongs to this scan.
    GenerateACBOpCodes(module, m_Where, options, list);
    list.StartOfDebugSection(module, m_Where, "Copy ACB '%s' Q output to variable", m_Name.Text().c_str());
    m_pQRef->GenerateLoadOpCodes(options, false, list);
    m_pVariableRef->GenerateStoreOpCodes(options, list);
    list.EndOfDebugSection(false);
}
