/*
 * Emits a bare CALL to the unit when the reference starts with a call, and nothing otherwise.
 * Unlike a user function's call, it pushes no arguments and stores no outputs here.
 */
#include "FunctionBlock.h"

#include "NamedItemRef.h"
#include "NamedItemRefOp.h"
#include "NamedItemRefOpFunc.h"
#include "VMInstructionList.h"

CFunctionBlock::CFunctionBlock(std::string const& name, CErrorLocationTextRange const& location,
                               CTypeAndInitialValue* type, NamedItemType kind, CProgramUnit* unit)
    : CNamedItem(name, 300, location, type, kind), m_pUnit(unit)
{
}

unsigned CFunctionBlock::GetCodeGenerationCapabilities() const { return CapabilityCall; }

void CFunctionBlock::GenerateCallOpCodes(CCodeGenerateOptions const&, CVMInstructionList& list,
                                         CNamedItemRef const* ref) const
{
    // The count is 1 because no argument or result slot is added here.
    if (CNamedItemRefOpFunc::LeadingCall(ref) != nullptr)
        list.AddCALLInstruction(1, m_pUnit);
}
