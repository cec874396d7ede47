#pragma once

// The base of every configured object (each tag is one): its object type and
// its property values, indexed by name and by numeric id. Configuration
// changes arrive by property name as CValues and are converted, validated
// and stored with one of four results:
//   0 not found (message 803), 1 rejected (veto, failed conversion or value
//   refused; the value is unchanged), 2 unchanged (equal value), 3 changed.
//
// The property values are members or children of the subclass: the object
// neither owns nor deletes them. The object takes no lock; the tag database
// serialises configuration changes under its own lock.
#include "PropertyModelExport.h"

#include <map>
#include <string>
#include <strings.h>

class CDataSubscriptionClient;
class CErrorLog;
class CLogicModuleMap;
class CLogicParseContext;
class CPropertySet;
class CTextOutput;
class CValue;
class CZVLocale;
class CZVObjectType;
class CZVProperty;
class ErrorLocation;

class PROPERTY_MODEL_API CZVObject {
public:
    // The version at which the short forms of SetConfigurationProperty and
    // CopyPropertiesFrom work.
    static constexpr unsigned int CurrentVersion = 378;

    // Link status of a property (GetPropertyLinkStatus).
    enum PropertyLinkStatus : int {
        LinkNone = 0,       // not linked
        LinkTemplate = 1,   // follows the object's template
        LinkLocal = 2,      // a local override on this object
    };

    // Results of SetConfigurationProperty and CZVProperty::SetPropertyValue.
    enum SetResult : int {
        SetNotFound = 0,
        SetRejected = 1,
        SetUnchanged = 2,
        SetChanged = 3,
    };

    struct CompareStringNoCase {
        bool operator()(std::string const& a, std::string const& b) const
        {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    using PropertiesByName = std::multimap<std::string, CZVProperty*, CompareStringNoCase>;

    explicit CZVObject(CZVObjectType const* type);
    CZVObject(CZVObjectType const* type, std::string const& hostTagName, char const* fileName);
    CZVObject(CZVObject const&) = delete;
    CZVObject& operator=(CZVObject const&) = delete;
    virtual ~CZVObject();

    virtual CZVObjectType const* GetZVObjectType() const = 0;
    // 0 unless a subclass links properties to a template.
    virtual int GetPropertyLinkStatus(CZVProperty const* property) const;
    // The object a reference value (a tag name, say) names; null by default.
    virtual CZVObject const* LookupReference(CValue const& value) const;
    // Called after a configuration change stored a new value.
    virtual void OnPropertyValueChange(char const* name, CValue const& value);
    // Asked before a configuration change; false refuses it (result 1).
    virtual bool ValidatePropertyChange(CZVProperty* property, CValue const& value);

    // Enters a property value in both indexes; the id index keeps the first
    // property of each id. Called by the property value's constructor.
    void AddProperty(CZVProperty* property);
    // Takes a property value out of both indexes (an object whose property
    // list changes with its type drops the values it deletes).
    void RemoveProperty(CZVProperty* property);
    PropertiesByName const& GetProperties() const { return m_PropertiesByName; }

    std::string const& GetHostTagName() const { return m_HostTagName; }
    void SetHostTagName(std::string const& name) { m_HostTagName = name; }
    std::string const& GetFileName() const { return m_FileName; }
    int GetHostObjectId() const { return m_HostObjectId; }
    void SetHostObjectId(int id) { m_HostObjectId = id; }
    // "<host tag name>?File=<file name>&Item=<host object id>".
    void GetHostDocumentLink(std::string& link) const;

    // The first property of that name (case ignored), in index order, whose
    // type exists on the version; null when none.
    CZVProperty* FindProperty(unsigned int version, std::string const& name);
    CZVProperty const* FindProperty(unsigned int version, std::string const& name) const;
    // The property of that id when its type exists on the version.
    CZVProperty* FindPropertyById(unsigned int version, unsigned int id);
    CZVProperty const* FindPropertyById(unsigned int version, unsigned int id) const;

    // Each leaves the output unchanged when the property is missing. The
    // double form reads SINT to UDINT, REAL and LREAL; the unsigned form SINT
    // to UDINT, signed ones sign-extended; other types leave it unchanged.
    void GetPropertyValue(unsigned int version, char const* name, std::string& text) const;
    void GetPropertyValue(unsigned int version, char const* name, CValue& value) const;
    void GetPropertyValue(unsigned int version, char const* name, double& value) const;
    void GetPropertyValue(unsigned int version, char const* name, unsigned int& value) const;

    // A configuration change (see the results above). The value is converted
    // to the property's type (conversion errors logged at where); on result 3
    // OnPropertyValueChange gets the name and the converted value.
    int SetConfigurationProperty(unsigned int version, ErrorLocation const& where, char const* name,
                                 CValue const& value, CErrorLog& errors);
    // The same on the current version without location, messages dropped.
    int SetConfigurationProperty(char const* name, CValue const& value);
    int SetConfigurationProperty(char const* name, CValue const& value, CErrorLog& errors);

    bool HasPropertyErrors() const;

    // After a property entry of the text configuration: true when the next
    // token is ";", else the unexpected-token error naming ";" and false.
    static bool ReadTrailingSemicolon(CLogicParseContext& context);

    // Copies the values of the source's editable properties that exist on
    // the current version into the properties of exactly the same name,
    // except those the source reports as local overrides. Results are
    // ignored, messages dropped, OnPropertyValueChange is not called.
    void CopyPropertiesFrom(CZVObject const* source);

    // Adds this object's visible properties of the version to the editor's
    // set; called once per selected object on one set, so that an entry
    // counts the objects and flags values that differ from the first.
    void GetPropertySet(CZVLocale const& locale, unsigned int version, CPropertySet& set) const;

    // Hooks of property values that carry logic bindings, tag references or
    // compiled code, applied to every property.
    void AllocateUniqueIdsToDataAndCodeBindings(unsigned int firstId);
    void AddTagReferencesToDataSubscription(CDataSubscriptionClient* client);
    void PropagateSubscriptionResultToTagReferences(CDataSubscriptionClient const* client);
    void AddDataAndCodeToModuleMap(CLogicModuleMap& map);
    void PrintCodeErrors(CTextOutput& out) const;

protected:
    // The type given at construction, for subclasses that return it from
    // GetZVObjectType.
    CZVObjectType const* GetConstructedObjectType() const { return m_pObjectType; }

private:
    CZVObjectType const* m_pObjectType;
    std::string m_HostTagName;
    std::string m_FileName;
    int m_HostObjectId = 0;
    PropertiesByName m_PropertiesByName;
    std::map<unsigned int, CZVProperty*> m_PropertiesById;
};
