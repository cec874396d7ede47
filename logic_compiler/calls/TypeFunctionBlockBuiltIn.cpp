/*
 * Supplies the call instruction for blocks identified by a group and a number, together with an
 * optional help path.
 */
#include "TypeFunctionBlockBuiltIn.h"

#include "VMInstructionList.h"

CTypeFunctionBlockBuiltIn::CTypeFunctionBlockBuiltIn(std::string const& name, unsigned int minimumBuild,
                                                     CVariableDeclarations* vars, unsigned char group,
                                                     unsigned char number, char const* helpPath)
    : CTypeBase(), CTypeFunctionBlock(name, CErrorLocationTextRange(), vars), m_MinimumBuild(minimumBuild),
      m_Group(group), m_Number(number), m_pHelpPath(helpPath)
{
}

void CTypeFunctionBlockBuiltIn::GenerateCallInstruction(CVMInstructionList& list, CErrorLocationTextRange const&,
                                                        unsigned pushedValues) const
{
    // The count is passed as one byte, so it must not exceed 255: 256 would arrive as 0.
    list.AddCallBuiltinFunctionBlock(m_Group, m_Number, static_cast<unsigned char>(pushedValues & 0xFF), GetSize());
}

bool CTypeFunctionBlockBuiltIn::GetHelpPath(std::string& path) const
{
    // Without a help path the caller's string stays unchanged.
    if (m_pHelpPath == nullptr)
        return false;
    path = m_pHelpPath;
    return true;
}
