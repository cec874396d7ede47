/*
 * Stands for a category of types instead of a concrete one, and answers assignment by asking
 * whether the source belongs to that category.
 */
#include "TypeGeneric.h"

#include "TextOutput.h"

void CTypeGeneric::GetDeclaration(CTextOutput& out, bool) const
{
    std::string name;
    GetAbbreviatedTypeName(name);
    out.Print("%s", name.c_str());
}

void CTypeGeneric::GetAbbreviatedTypeName(std::string& name) const
{
    switch (m_Type) {
    case ET_ANY_MAGNITUDE: name = "ANY_MAGNITUDE"; break;
    case ET_ANY_REAL: name = "ANY_REAL"; break;
    case ET_ANY_INT: name = "ANY_INT"; break;
    case ET_ANY_STRING: name = "ANY_STRING"; break;
    case ET_ANY_DATE: name = "ANY_DATE"; break;
    case ET_ANY: name = "ANY"; break;
    // A category without a case leaves the string as the caller passed it.
    default: break;
    }
}

int CTypeGeneric::CanAssignFrom(CTypeBase const* source) const
{
    return source->IsTypeOf(m_Type) ? TypeAssignable : TypeNotAssignable;
}

// This compares the category itself, not membership: a concrete type that can be assigned to
// ANY_INT is still not the same type as ANY_INT.
bool CTypeGeneric::IsSameType(CTypeBase const* other) const { return other->GetElementaryType() == m_Type; }
