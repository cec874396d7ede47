/*
 * Joins the names that separately parsed modules declare into one table that ignores case, so that
 * an external declaration in one module finds its definition in another. Names go in first and are
 * resolved afterwards, as a lookup sees just what has been added so far; clashes and misses are
 * logged and leave the table unchanged.
 */
#include "GlobalNamespace.h"

#include "BinaryOutput.h"
#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "NamedItem.h"

void CGlobalNamespace::AddNamedItem(CErrorLog& log, CNamedItem* item)
{
    auto inserted = m_Items.emplace(item->GetName(), item);
    if (inserted.second)
        return;
    // emplace leaves an existing entry alone, so inserted.first is the older item.
    CNamedItem const* existing = inserted.first->second;
    // The error goes to whichever item has a place in the source; a generated one has a null
    // location.
    if (item->GetLocation().IsNull()) {
        log.LogError(existing->GetLocation(), g_LogicCompilerModule, LC_MSG_GENERATED_REDEFINITION,
                     item->GetName().c_str());
    } else if (existing->GetLocation().IsNull()) {
        log.LogError(item->GetLocation(), g_LogicCompilerModule, LC_MSG_GENERATED_REDEFINITION,
                     item->GetName().c_str());
    } else {
        log.LogError(item->GetLocation(), g_LogicCompilerModule, LC_MSG_REDEFINITION, item->GetName().c_str());
        log.LogInformation(existing->GetLocation(), g_LogicCompilerModule, LC_MSG_SEE_DECLARATION,
                           existing->GetName().c_str());
    }
}

CNamedItem* CGlobalNamespace::ResolveExternalNamedItem(CErrorLog& log, CNamedItem const* external) const
{
    CNamedItem* found = FindNamedItem(external->GetName());
    if (found == nullptr)
        log.LogError(external->GetLocation(), g_LogicCompilerModule, LC_MSG_UNRESOLVED_EXTERNAL,
                     external->GetName().c_str());
    return found;
}

CNamedItem* CGlobalNamespace::FindNamedItem(std::string const& name) const
{
    auto found = m_Items.find(name);
    return found == m_Items.end() ? nullptr : found->second;
}

void CGlobalNamespace::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    // The count goes first, so a reader knows how many pairs follow.
    out << static_cast<unsigned>(m_Items.size());
    for (auto const& entry : m_Items) {
        out << entry.first;
        entry.second->SaveDebugInformation(out, version);
    }
}
