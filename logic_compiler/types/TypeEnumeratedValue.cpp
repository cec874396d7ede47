/*
 * Makes an enumeration value behave as a named constant. The number given by the enumeration's
 * check is wrapped in a constant of the enumeration's storage type, and both constant folding and
 * code generation take it from there, so the two cannot disagree.
 */
#include "TypeEnumeratedValue.h"

#include "LogicToken.h"
#include "TypeAndInitialValue.h"
#include "TypeDerived.h"
#include "TypeEnumerated.h"
#include "VMInstructionList.h"
#include "Value.h"

CTypeEnumeratedValue::CTypeEnumeratedValue(CTypeEnumerated const* enumeration, CLogicToken const& name, int value)
    : CNamedItem(name.Text(), 300, name.Location(),
                 new CTypeAndInitialValue(new CTypeDerived(enumeration, name), name.Location(), nullptr),
                 NamedItemEnumeratedValue),
      m_pEnumeration(enumeration), m_Value(value)
{
}

// The type wrapper made in the constructor belongs to this item. The enumeration pointer is only
// borrowed and is not deleted here.
CTypeEnumeratedValue::~CTypeEnumeratedValue() { delete m_pType; }

bool CTypeEnumeratedValue::GetConstantValue(CValue& value) const
{
    value = CValue(static_cast<long long>(m_Value), m_pEnumeration->GetElementaryType());
    return true;
}

bool CTypeEnumeratedValue::GetConstantValue(CErrorLog&, CNamedItemRef const*, CValue& value) const
{
    // The number is fixed at construction, so neither the log nor the reference is needed and
    // folding cannot fail.
    return GetConstantValue(value);
}

// Reading is the one capability reported, as a constant has no storage to write to.
unsigned CTypeEnumeratedValue::GetCodeGenerationCapabilities() const { return CapabilityGetValue; }

void CTypeEnumeratedValue::GenerateGetValueOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list,
                                                   CNamedItemRef const*) const
{
    CValue value;
    GetConstantValue(value);
    list.AddLoadImmediate(&value);
}
