/*
 * Emits one OP_RET inside a debug section tied to the statement's start position, so the section
 * must open before the opcode is added.
 */
#include "STStatementReturn.h"

#include "VMInstructionList.h"
#include "VMInstructionSet.h"

void CSTStatementReturn::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const&,
                                         CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_Location.GetStart(), "RETURN Statement");
    list.AddOpCode(OP_RET);
    list.EndOfDebugSection(false);
}
