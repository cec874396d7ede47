#pragma once

// One kind of configurable object (every tag type of every driver is one):
// its name, the resource module of the library that registers it, its help
// link, the server versions that have it, its base type, and the property
// types registered for it in registration order.
//
// Object types are static objects of the registering library, built by its
// static initialisers and read only afterwards: after load every operation
// only reads and may run on any thread. The lists hold raw pointers to other
// static objects and never delete them.
#include "PropertyModelExport.h"
#include "ZVTargetVersion.h"

#include <list>
#include <string>
#include <vector>

class CZVLocale;
class CZVModule;
class CZVObjPropertyType;
class CZVObjPropertyTypeRef;

class PROPERTY_MODEL_API CZVObjectType : public CZVTargetVersion {
public:
    // A reference property type of some object type that refers to this type.
    struct ObjectReference {
        CZVObjectType const* m_pObjectType;          // owns the referring field
        CZVObjPropertyTypeRef const* m_pReferringField;
    };

    // A root type. The module is held by address and must outlive the type;
    // the help link text is not copied.
    CZVObjectType(CZVModule const& module, char const* typeName, char const* helpLink, unsigned int version);
    // A type derived from base. Only the base is recorded: the type does not
    // enter itself in the base's derived types (see AddToBaseClassDerivedTypes).
    CZVObjectType(CZVModule const& module, char const* typeName, char const* helpLink, unsigned int version,
                  CZVObjectType& base);
    CZVObjectType(CZVObjectType const&) = delete;
    CZVObjectType& operator=(CZVObjectType const&) = delete;
    ~CZVObjectType() override;

    CZVModule const& GetModule() const { return m_Module; }
    std::string const& GetTypeName() const { return m_TypeName; }
    char const* GetHelpLink() const { return m_pHelpLink; }
    CZVObjectType* GetBaseClass() const { return m_pBase; }
    // The type's own property types in registration order.
    std::vector<CZVObjPropertyType*> const& GetProperties() const { return m_Properties; }
    // The directly derived types entered so far, in the order they were entered.
    std::vector<CZVObjectType*> const& GetDerivedTypes() const { return m_DerivedTypes; }

    // Appends a property type. Called only by the property type's constructor,
    // so the list is in the order the registering library constructs them.
    void Add(CZVObjPropertyType* propertyType);

    // The first property type of this type named exactly name (case matters),
    // else the same search up the base chain; null when no type has one.
    // Version ranges are not considered.
    CZVObjPropertyType* FindProperty(std::string const& name) const;

    // Resource string id of the type's module in the locale's language into
    // buffer (cut to size - 1 bytes, terminated). Returns the length of the
    // text in the buffer, 0 when the string is missing (buffer unchanged).
    int LoadResourceString(CZVLocale const& locale, unsigned int id, char* buffer, int size) const;

    // Appends a reference property type that names this type. Called by the
    // reference property type's constructor; const because the type itself
    // is referred to through const pointers.
    void AddReferringField(CZVObjPropertyTypeRef const* field) const;

    // Appends one record for every referring field whose reference feature
    // flags are 0, in registration order, then the same for the base type, up
    // the chain: the references to the most derived type come first.
    void QueryReferencesToThisObjectType(std::list<ObjectReference>& references) const;

    // Appends this type when no derived type has been entered; otherwise the
    // most derived types below each derived type, in the order they were
    // entered: only leaves are appended.
    void QueryMostDerivedObjectTypes(std::list<CZVObjectType const*>& types) const;

protected:
    // Enters this type in its base type's list of derived types (nothing for
    // a root type). The class that builds tag-type metadata on top of the
    // object type calls it for every derived type it constructs, so that
    // QueryMostDerivedObjectTypes can find the leaves.
    void AddToBaseClassDerivedTypes();

private:
    CZVModule const& m_Module;
    std::string m_TypeName;
    char const* m_pHelpLink;
    CZVObjectType* m_pBase;
    std::vector<CZVObjectType*> m_DerivedTypes;
    std::vector<CZVObjPropertyType*> m_Properties;
    mutable std::vector<CZVObjPropertyTypeRef const*> m_ReferringFields;
};
