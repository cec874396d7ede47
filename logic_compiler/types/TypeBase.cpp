/*
 * Supplies the default behaviour of the type interface, so a type family overrides only what
 * differs. The defaults carry no initial data, push no scope and need no lasting storage.
 */
#include "TypeBase.h"

#include "BinaryOutput.h"
#include "ValueType.h"

CTypeBase::~CTypeBase() = default;

bool CTypeBase::SemanticCheckInitialValue(CLogicSemanticContext&) { return true; }
CTypeBase const* CTypeBase::GetTargetType() const { return this; }
int CTypeBase::AddEnumeratedValuesToScopeStack(CLogicScopeStack&) const { return 0; }
void CTypeBase::GetAutoCompleteString(std::string&) const {}
void CTypeBase::GetInitialData(unsigned char*, unsigned int) const {}
// Relies on the family's own IsSameType, so overriding that alone also changes what may be
// assigned.
int CTypeBase::CanAssignFrom(CTypeBase const* source) const { return IsSameType(source) ? TypeAssignable : TypeNotAssignable; }
bool CTypeBase::RequiresNonVolatileStorage() const { return false; }
bool CTypeBase::GetHelpPath(std::string&) const { return false; }

void CTypeBase::SaveDebugInformation(CBinaryOutput& out, unsigned short) const
{
    out << static_cast<unsigned char>(ET_COMPOSITE) << GetSize() << static_cast<unsigned char>('U');
}

// Wraps the elementary code in a CValueType, which decides whether it belongs to the category.
bool CTypeBase::IsTypeOf(ElementaryType category) const { return CValueType(GetElementaryType()).IsTypeOf(category); }
