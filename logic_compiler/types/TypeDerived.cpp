/*
 * Holds the two members of a named type that do not simply forward to its base.
 */
#include "TypeDerived.h"

#include "TextOutput.h"

bool CTypeDerived::SemanticCheckInitialValue(CLogicSemanticContext&) { return true; }

void CTypeDerived::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (expand)
        m_pBase->GetDeclaration(out, true);
    else
        out.Print("%s", m_Name.Text().c_str());
}
