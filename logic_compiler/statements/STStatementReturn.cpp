/*
 * Compiles RETURN into a jump when the options name a return target, and into a plain return
 * instruction otherwise.
 */
#include "STStatementReturn.h"

#include "CodeGenerateOptions.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

void CSTStatementReturn::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                         CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_Location.GetStart(), "RETURN Statement");
    // The target comes from the caller's options.
    if (options.m_pReturnTarget != nullptr)
        list.AddJMPInstruction(OP_JMP, options.m_pReturnTarget);
    else
        list.AddOpCode(OP_RET);
    list.EndOfDebugSection(false);
}
