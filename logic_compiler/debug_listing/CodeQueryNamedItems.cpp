/*
 * Keeps completion candidates in a sorted map and answers prefix queries from it. The map order
 * and the prefix test both ignore letter case, and GetUniqueMatch depends on that agreement.
 */
#include "CodeQueryNamedItems.h"

#include <strings.h>

#include "TextOutput.h"

bool CCodeQueryCompareName::operator()(std::string const& a, std::string const& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void CCodeQueryNamedItems::AddNamedItem(std::string const& name, std::string const& additionalText,
                                        CSourceLocation const& where, NamedItemType kind)
{
    auto inserted = m_Items.emplace(name, CCodeQueryNamedItem(name, additionalText, CCodeQueryNamedItem::GetCategory(kind)));
    // The first entry wins, so its location and flag must not be overwritten by a later duplicate.
    if (!inserted.second)
        return;
    inserted.first->second.SetSourceLocation(where);
    inserted.first->second.SetFlag(CCodeQueryNamedItem::IsFlaggedKind(kind));
}

void CCodeQueryNamedItems::AddKeyword(char const* keyword)
{
    m_Items.emplace(keyword, CCodeQueryNamedItem(keyword, std::string(), CCodeQueryNamedItem::CategoryKeyword));
}

bool CCodeQueryNamedItems::GetUniqueMatch(std::string const& prefix, std::string& completion) const
{
    if (prefix.empty())
        return false;
    unsigned matches = 0;
    CCodeQueryNamedItem const* match = nullptr;
    // Names sharing a prefix are neighbours in this order. With ABS, ACOS and ADD, prefix "ac"
    // starts at ACOS and stops at ADD, giving one match.
    for (auto it = m_Items.lower_bound(prefix); it != m_Items.end(); ++it) {
        if (strncasecmp(it->first.c_str(), prefix.c_str(), prefix.size()) != 0)
            break;
        ++matches;
        match = &it->second;
    }
    // A full name can still be ambiguous: "LOG" also matches LOG_REASON_TO_STRING.
    if (matches != 1)
        return false;
    completion = match->GetName() + match->GetAdditionalAutoCompleteText();
    return true;
}

void CCodeQueryNamedItems::GetAllItems(CTextOutput& out) const
{
    for (auto const& entry : m_Items)
        out.PrintLine("%s%s", entry.second.GetName().c_str(), entry.second.GetAdditionalAutoCompleteText().c_str());
}
