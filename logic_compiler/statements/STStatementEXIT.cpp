/*
 * Compiles EXIT into a jump to the marker that the parent chain reports as the loop's exit.
 * SemanticCheck turns an EXIT without such a marker into an error, and code generation asks the
 * parent again.
 */
#include "STStatementEXIT.h"

#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

bool CSTStatementEXIT::SemanticCheck(CLogicSemanticContext& context)
{
    if (m_pParent != nullptr && m_pParent->GetLoopExitCodeOffset() != nullptr)
        return true;
    context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_EXIT_OUTSIDE_LOOP);
    return false;
}

void CSTStatementEXIT::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const&,
                                       CVMInstructionList& list) const
{
    VMInstructionMarker const* exit = m_pParent != nullptr ? m_pParent->GetLoopExitCodeOffset() : nullptr;
    // Emits nothing without a loop, the case SemanticCheck has already reported.
    if (exit == nullptr)
        return;
    list.StartOfDebugSection(module, m_Location.GetStart(), "EXIT Statement");
    list.AddJMPInstruction(OP_JMP, exit);
    list.EndOfDebugSection(true);
}
