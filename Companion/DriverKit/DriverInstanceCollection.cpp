#include "DriverInstanceCollection.h"

#include "BaseTag.h"
#include "OutputLog.h"
#include "TagConfiguration.h"

#include <utility>

CDriverInstanceCollection::CDriverInstanceCollection(CDriverManager& manager, DriverHostInformation const* host,
                                                     CDataFormatSettings const& formatSettings, int driverLogLevel,
                                                     COutputLog* log)
    : m_Manager(manager), m_pHost(host), m_FormatSettings(formatSettings), m_DriverLogLevel(driverLogLevel), m_pLog(log)
{
}

CDriverInstanceCollection::~CDriverInstanceCollection()
{
    DeleteAllDriverTags();
}

void CDriverInstanceCollection::AddNewDriverTag(CDriverInstance* instance, CBaseTag* tag,
                                                TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    if (tag == nullptr)
        return;
    std::unique_ptr<CBaseTag> owned(tag);
    tag->ChangeConfiguration(reason, configuration);
    if (CBaseTag* older = FindDriverTag(tag->GetFullName()))
        DeleteDriverTag(older);
    m_Tags.emplace(tag->GetFullName(), Entry{std::move(owned), instance});
}

CBaseTag* CDriverInstanceCollection::FindDriverTag(std::string const& fullName) const
{
    auto const found = m_Tags.find(fullName);
    return found != m_Tags.end() ? found->second.m_pTag.get() : nullptr;
}

CDriverInstanceCollection::Index::iterator CDriverInstanceCollection::FindEntry(CBaseTag const* tag)
{
    if (tag == nullptr)
        return m_Tags.end();
    auto const found = m_Tags.find(tag->GetFullName());
    return found != m_Tags.end() && found->second.m_pTag.get() == tag ? found : m_Tags.end();
}

CDriverInstanceCollection::Index::const_iterator CDriverInstanceCollection::FindEntry(CBaseTag const* tag) const
{
    return const_cast<CDriverInstanceCollection*>(this)->FindEntry(tag);
}

CDriverInstance* CDriverInstanceCollection::GetDriverInstanceOfTag(CBaseTag const* tag) const
{
    auto const found = FindEntry(tag);
    return found != m_Tags.end() ? found->second.m_pInstance : nullptr;
}

void CDriverInstanceCollection::DeleteDriverTag(CBaseTag* tag)
{
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return;
    std::unique_ptr<CBaseTag> owned = std::move(found->second.m_pTag);
    m_Tags.erase(found);
    owned->OnTagDelete();
}

bool CDriverInstanceCollection::RenameDriverTag(CBaseTag* tag, std::string const& newFullName)
{
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return false;
    auto const taken = m_Tags.find(newFullName);
    if (taken != m_Tags.end() && taken != found)
        return false;
    Entry entry = std::move(found->second);
    m_Tags.erase(found);
    tag->OnTagRename(newFullName);
    m_Tags.emplace(newFullName, std::move(entry));
    return true;
}

std::vector<CBaseTag*> CDriverInstanceCollection::GetDriverTags() const
{
    std::vector<CBaseTag*> tags;
    tags.reserve(m_Tags.size());
    for (auto const& [name, entry] : m_Tags)
        tags.push_back(entry.m_pTag.get());
    return tags;
}

void CDriverInstanceCollection::DeleteAllDriverTags()
{
    while (!m_Tags.empty())
        DeleteDriverTag(m_Tags.begin()->second.m_pTag.get());
}

void CDriverInstanceCollection::PrintTagLog(int level, std::string const& line)
{
    if (m_pLog != nullptr && level <= m_DriverLogLevel)
        m_pLog->PrintString(line);
}
