/*
 * Maps each referenced tag name to the objects that refer to it, and answers queries for a tag
 * together with everything below it. The map order and the name test both ignore case and must
 * stay in agreement.
 */
#include "TagReferenceIndex.h"

#include "TagCrossReferenceList.h"

#include <strings.h>

bool CTagReferenceIndex::CompareNoCase::operator()(std::string const& a, std::string const& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void CTagReferenceIndex::AddTagReference(std::string const& referencedName, std::string const& location)
{
    // Names differing only in case share one entry, which keeps the spelling added first.
    m_Index[referencedName].emplace_back(location);
}

bool CTagReferenceIndex::IsSameOrDescendant(std::string const& entry, std::string const& name)
{
    std::string::size_type const length = name.size();
    if (entry.size() < length)
        return false;
    if (entry.size() == length)
        return strcasecmp(entry.c_str(), name.c_str()) == 0;
    // The dot test separates children from names that merely begin alike: for "Pump", "pump.Run"
    // matches and "Pump2" does not.
    return strncasecmp(entry.c_str(), name.c_str(), length) == 0 && entry[length] == '.';
}

bool CTagReferenceIndex::ReferencesTag(std::string const& name) const
{
    auto found = m_Index.lower_bound(name);
    return found != m_Index.end() && IsSameOrDescendant(found->first, name);
}

void CTagReferenceIndex::GetReferenceLocations(std::string const& name, CTagCrossReferenceList& out) const
{
    // A location listed under several matching entries is passed on once for each of them.
    for (auto const& entry : m_Index)
        if (IsSameOrDescendant(entry.first, name))
            for (CTagName const& location : entry.second)
                out.AddCrossReference(location.TagName());
}

void CTagReferenceIndex::RefactorReferenceLocations(std::string const& base, CTagName const& renamedTag,
                                                    std::string const& newBase, std::string const& newName)
{
    // Only the locations change; the keys, and with them the map order, stay.
    for (auto& entry : m_Index)
        for (CTagName& location : entry.second)
            location.RefactorTagName(base, renamedTag, newBase, newName);
}
