#pragma once

// The properties of a selection of tags or objects, in groups keyed by their
// order number, with the help link of the object type. The property model
// fills it object by object and merges the sets of several selections.
#include "CommonModelExport.h"
#include "PropertySetGroup.h"

#include <map>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API CPropertySet {
public:
    // Link version from which the record carries the help link.
    static constexpr unsigned short HelpLinkVersion = 27;

    CPropertySet() = default;

    std::string const& GetHelpLink() const { return m_HelpLink; }
    std::map<int, CPropertySetGroup> const& GetGroups() const { return m_Groups; }

    // Removes the groups; the help link stays.
    void Clear() { m_Groups.clear(); }
    bool IsEmpty() const { return m_Groups.empty(); }
    // A null pointer leaves the help link unchanged.
    void SetHelpLink(char const* link);
    // The group of that order number; a new one is named by the module's
    // message nameId for the locale (an existing group keeps name and flags).
    CPropertySetGroup& FindCreateGroup(CZVLocale const& locale, int order, CZVModule const& module, unsigned nameId,
                                       bool showExpanded, bool orderById);
    // Sets the value in every group that holds the property.
    void SetProperty(std::string const& name, CValue const& value);
    // The property in the lowest-numbered group that holds one; null if none.
    CPropertySetGroup::Property const* FindProperty(std::string const& name) const;
    // An empty set becomes a copy of other; otherwise keeps only the groups
    // other holds too, each merged with other's group.
    void Merge(CPropertySet const& other);

    // Help link (from 27), u32 group count, then (i32 order, group) in
    // ascending order.
    void Save(unsigned short version, CBinaryOutput& out) const;
    // Clears the groups first; false when a value cannot be decoded.
    bool Load(unsigned short version, CBinaryInput& in);
    void Dump(CTextOutput& out) const;

private:
    std::string m_HelpLink;
    std::map<int, CPropertySetGroup> m_Groups;
};
