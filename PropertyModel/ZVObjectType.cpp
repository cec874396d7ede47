/*
 * Builds the tree of object types and answers lookups over it. Each type points to its base and
 * lists its own property types and the reference fields that name it. Property and reference
 * queries walk up the base pointers, while the search for leaves walks down the derived lists, so
 * it finds only types entered through AddToBaseClassDerivedTypes.
 */
#include "ZVObjectType.h"

#include "ZVModule.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <cstring>

CZVObjectType::CZVObjectType(CZVModule const& module, char const* typeName, char const* helpLink,
                             unsigned int version)
    : CZVTargetVersion(version), m_Module(module), m_TypeName(typeName != nullptr ? typeName : ""),
      m_pHelpLink(helpLink), m_pBase(nullptr)
{
}

CZVObjectType::CZVObjectType(CZVModule const& module, char const* typeName, char const* helpLink,
                             unsigned int version, CZVObjectType& base)
    : CZVObjectType(module, typeName, helpLink, version)
{
    m_pBase = &base;
}

CZVObjectType::~CZVObjectType() = default;

void CZVObjectType::Add(CZVObjPropertyType* propertyType)
{
    m_Properties.push_back(propertyType);
}

CZVObjPropertyType* CZVObjectType::FindProperty(std::string const& name) const
{
    // A type's own properties come before its base's, so a derived type can hide a base property
    // by using the same name.
    for (CZVObjectType const* type = this; type != nullptr; type = type->m_pBase)
        for (CZVObjPropertyType* property : type->m_Properties)
            if (property->GetName() == name)
                return property;
    return nullptr;
}

int CZVObjectType::LoadResourceString(CZVLocale const& locale, unsigned int id, char* buffer, int size) const
{
    if (buffer == nullptr || size <= 0)
        return 0;
    // The module's result only tells found from missing; the length is measured in the buffer, so
    // a cut text reports what really fits.
    if (m_Module.LoadResourceString(locale, id, buffer, static_cast<unsigned>(size)) == 0)
        return 0;
    return static_cast<int>(std::strlen(buffer));
}

void CZVObjectType::AddReferringField(CZVObjPropertyTypeRef const* field) const
{
    m_ReferringFields.push_back(field);
}

void CZVObjectType::QueryReferencesToThisObjectType(std::list<ObjectReference>& references) const
{
    for (CZVObjectType const* type = this; type != nullptr; type = type->m_pBase)
        for (CZVObjPropertyTypeRef const* field : type->m_ReferringFields)
            if (field->GetRefTagFeatureFlags() == 0)
                references.push_back({&field->GetObjectType(), field});
}

void CZVObjectType::QueryMostDerivedObjectTypes(std::list<CZVObjectType const*>& types) const
{
    // If A has the derived types B and C, and C has D, a query on A appends B and then D.
    if (m_DerivedTypes.empty()) {
        types.push_back(this);
        return;
    }
    for (CZVObjectType const* derived : m_DerivedTypes)
        derived->QueryMostDerivedObjectTypes(types);
}

void CZVObjectType::AddToBaseClassDerivedTypes()
{
    // Call this once per type: a second call would list the type twice and repeat its leaves in
    // the queries.
    if (m_pBase != nullptr)
        m_pBase->m_DerivedTypes.push_back(this);
}
