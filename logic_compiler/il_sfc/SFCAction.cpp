/*
 * Gives an action its control block and the code that runs it. The block is a program variable
 * named after the action, and all references here are built on it. AllocateVariable must come
 * first, then CreateVariableReferences, whose reference and type GenerateACBOpCodes uses.
 */
#include "SFCAction.h"

#include <cassert>

#include "CodeBlockSFC.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "NamedItemRefOpStruct.h"
#include "SFCFunctionBlocks.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeBuiltInStruct.h"
#include "TypeDerived.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"

// Only the reference is deleted; the variable was added to the program's variables.
SFCAction::~SFCAction() { delete m_pACBRef; }

bool SFCAction::AllocateVariable(CLogicSemanticContext&, SFCFunctionBlocks* blocks)
{
    TypeBuiltInStruct const* acb = blocks->GetActionControlBlock();
    auto* type = new CTypeAndInitialValue(new CTypeDerived(acb, m_Name), m_Name.Location(), nullptr);
    m_pACBVar = m_pChart->GetProgramVariables()->AddVariableAndAllocateStorage(m_Name, type, LogicKeyword_VAR,
                                                                                 DeclaredSFCAction);
    assert(m_pACBVar != nullptr);
    return true;
}

bool SFCAction::CreateVariableReferences(CLogicSemanticContext& context)
{
    // A repeated check replaces the earlier reference, and deleting null on the first run does
    // nothing.
    delete m_pACBRef;
    m_pACBRef = new CNamedItemRef(m_pACBVar, m_Name);
    return m_pACBRef->SemanticCheck(context, m_pACBType);
}

CNamedItemRef* SFCAction::CreateMemberReference(CLogicSemanticContext& context, char const* member,
                                                CTypeBase const*& type)
{
    auto* ref = new CNamedItemRef(m_pACBVar, m_Name);
    // The member name takes the location of the action's name, as it has no source text itself.
    ref->AddPostfixOperator(new CNamedItemRefOpStruct(CLogicToken(member, m_Name.Location())));
    if (!ref->SemanticCheck(context, type)) {
        delete ref;
        return nullptr;
    }
    // The caller owns the returned reference.
    return ref;
}

void SFCAction::GenerateACBOpCodes(CLogicModule const* module, CZVTextLocation const& where,
                                   CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    // The marker precedes the code, so a jump to it runs the whole control-block call.
    list.AddCodeMarker(&m_Marker);
    list.StartOfDebugSection(module, where, "Execute ACB for '%s'", m_pACBVar->GetName().c_str());
    m_pACBRef->GenerateReferenceOpCodes(options, list);
    list.AddSFC(2, m_pACBType->GetSize());
    list.EndOfDebugSection(false);
}
