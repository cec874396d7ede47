/*
 * Ties a callable block type to the program unit that implements it, so that a call through the
 * type becomes a CALL of that unit.
 */
#include "TypeFunctionBlockUserDefined.h"

#include "VMInstructionList.h"

CTypeFunctionBlockUserDefined::CTypeFunctionBlockUserDefined(std::string const& name,
                                                             CErrorLocationTextRange const& where,
                                                             CVariableDeclarations* vars, CProgramUnit* unit)
    : CTypeBase(), CTypeFunctionBlock(name, where, vars), m_pUnit(unit)
{
    m_bMayHoldUserBlocks = true;
}

void CTypeFunctionBlockUserDefined::GenerateCallInstruction(CVMInstructionList& list, CErrorLocationTextRange const&,
                                                            unsigned pushedValues) const
{
    // The target is given as the unit, not as a code offset.
    list.AddCALLInstruction(pushedValues, m_pUnit);
}
