/*
 * Checks the ^ operation and generates its load. SemanticCheck records the pointer type it finds,
 * and IsReadonly and GenerateOffsetOpCodes work from that record, so the check has to run before
 * them.
 */
#include "NamedItemRefOpDereference.h"

#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypePointer.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

bool CNamedItemRefOpDereference::SemanticCheck(CLogicSemanticContext& context, bool& addressable,
                                               CTypeBase const*& type)
{
    m_pPointer = dynamic_cast<CTypePointer const*>(type->GetTargetType());
    // The untyped pointer (NULL) has nothing to dereference to.
    if (m_pPointer == nullptr || m_pPointer->GetPointerTargetType() == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_DEREFERENCE_TYPE);
        return false;
    }
    addressable = true;
    type = m_pPointer->GetPointerTargetType();
    return true;
}

void CNamedItemRefOpDereference::GetDeclaration(CTextOutput& out, bool) const { out.Print("^"); }

bool CNamedItemRefOpDereference::IsReadonly(bool readonlySoFar) const
{
    // The pointer's own constancy replaces what the operations to the left gave: a non-constant
    // pointer kept in a read-only item still leads to a writable target.
    return m_pPointer != nullptr ? m_pPointer->IsConstant() : readonlySoFar;
}

void CNamedItemRefOpDereference::GenerateOffsetOpCodes(CCodeGenerateOptions const&, CVMInstructionList& list) const
{
    // A pointer whose elementary type is ET_COMPOSITE emits no load, so the accumulator stays as
    // it was.
    if (m_pPointer != nullptr && m_pPointer->GetElementaryType() != ET_COMPOSITE)
        list.AddPointerOperation(OP_PTR_LD, m_pPointer->GetElementaryType(), m_pPointer->GetSize());
}
