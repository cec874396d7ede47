#pragma once

// Which objects refer to which tags: for each referenced absolute tag name
// (ignoring case) the names of the objects that refer to it.
#include "CommonModelExport.h"
#include "TagName.h"

#include <map>
#include <string>
#include <vector>

class CTagCrossReferenceList;

class COMMON_MODEL_API CTagReferenceIndex {
public:
    // strcasecmp order.
    struct COMMON_MODEL_API CompareNoCase {
        bool operator()(std::string const& a, std::string const& b) const;
    };

    CTagReferenceIndex() = default;

    void Clear() { m_Index.clear(); }
    // Appends location to the entry of the referenced name (duplicates kept).
    void AddTagReference(std::string const& referencedName, std::string const& location);
    // Whether the first entry not before name is name or below it.
    bool ReferencesTag(std::string const& name) const;
    // The locations of every entry that is name or below it, in index order.
    void GetReferenceLocations(std::string const& name, CTagCrossReferenceList& out) const;
    // Rewrites every location held by base after renamedTag got newName.
    void RefactorReferenceLocations(std::string const& base, CTagName const& renamedTag, std::string const& newBase,
                                    std::string const& newName);

    // Whether entry is name, or a tag below it ("." after name), ignoring case.
    static bool IsSameOrDescendant(std::string const& entry, std::string const& name);

private:
    std::map<std::string, std::vector<CTagName>, CompareNoCase> m_Index;
};
