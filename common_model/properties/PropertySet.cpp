/*
 * Manages property groups in a map sorted by order number and hands the work on single properties
 * to the groups. Lookups, dumps and saved records therefore all follow ascending order numbers.
 * Merging narrows the set to what two selections share, first by group and then by property inside
 * each group.
 */
#include "PropertySet.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVModule.h"
#include "InputBytesLeft.h"

namespace {

// Order number, an empty name and the property count.
constexpr unsigned MinGroupBytes = 9;

} // namespace

void CPropertySet::SetHelpLink(char const* link)
{
    if (link != nullptr)
        m_HelpLink = link;
}

CPropertySetGroup& CPropertySet::FindCreateGroup(CZVLocale const& locale, int order, CZVModule const& module,
                                                 unsigned nameId, bool showExpanded, bool orderById)
{
    auto it = m_Groups.find(order);
    if (it != m_Groups.end())
        return it->second;
    std::string name;
    module.LoadResourceString(locale, nameId, name);
    // A map does not move its elements, so the returned reference stays valid while further groups
    // are added, until this group is erased.
    return m_Groups.emplace(order, CPropertySetGroup(name, showExpanded, orderById)).first->second;
}

void CPropertySet::SetProperty(std::string const& name, CValue const& value)
{
    for (auto& [order, group] : m_Groups)
        group.SetProperty(name, value);
}

CPropertySetGroup::Property const* CPropertySet::FindProperty(std::string const& name) const
{
    for (auto const& [order, group] : m_Groups)
        if (CPropertySetGroup::Property const* property = group.FindProperty(name))
            return property;
    return nullptr;
}

void CPropertySet::Merge(CPropertySet const& other)
{
    if (m_Groups.empty()) {
        m_HelpLink = other.m_HelpLink;
        m_Groups = other.m_Groups;
        return;
    }
    // Erasing returns the next iterator, so the loop advances by hand only when a group is kept.
    // Groups 1, 2, 3 merged with 2, 3, 4 leave 2 and 3.
    for (auto it = m_Groups.begin(); it != m_Groups.end();) {
        auto match = other.m_Groups.find(it->first);
        if (match == other.m_Groups.end()) {
            it = m_Groups.erase(it);
        } else {
            it->second.Merge(match->second);
            ++it;
        }
    }
}

void CPropertySet::Save(unsigned short version, CBinaryOutput& out) const
{
    if (version >= HelpLinkVersion)
        out << m_HelpLink;
    out << static_cast<unsigned>(m_Groups.size());
    for (auto const& [order, group] : m_Groups) {
        out << order;
        group.Save(version, out);
    }
}

bool CPropertySet::Load(unsigned short version, CBinaryInput& in)
{
    m_Groups.clear();
    if (version >= HelpLinkVersion)
        in >> m_HelpLink;
    unsigned count = 0;
    in >> count;
    // Multiplied in 64 bits because a 32-bit product could wrap: 477218589 groups times 9 would
    // come out as 5 and pass as a tiny record.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinGroupBytes);
    for (unsigned i = 0; i < count; ++i) {
        int order = 0;
        in >> order;
        // Creates the group in place, so after a failed load the groups read so far, including the
        // partial one, remain. A repeated order number loads into the same group again, replacing
        // its properties.
        CPropertySetGroup& group = m_Groups[order];
        if (!group.Load(version, in))
            return false;
    }
    return true;
}

void CPropertySet::Dump(CTextOutput& out) const
{
    for (auto const& [order, group] : m_Groups)
        group.Dump(out);
}
