#include "Type.h"

#include "VMInstructionList.h"
#include "Value.h"

CType::CType(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
             NamedItemType kind, unsigned minimumBuild)
    : CNamedItem(name, minimumBuild, location, type, kind)
{
}

// Enumerated-type qualification (Type#Value) is what makes a type name a
// constant; until that operation exists a type name has no value.
bool CType::GetConstantValue(CErrorLog&, CNamedItemRef const*, CValue&) const { return false; }

unsigned CType::GetCodeGenerationCapabilities() const
{
    return m_Kind == NamedItemEnumeratedType ? static_cast<unsigned>(CapabilityGetValue) : 0u;
}

void CType::GenerateGetValueOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList&, CNamedItemRef const*) const
{
}
