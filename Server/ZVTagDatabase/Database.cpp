#include "Database.h"

#include "RootTag.h"

#include <strings.h>

CDatabaseParts::CDatabaseParts(CDriverManager& manager, DriverHostInformation const* host,
                               CDataFormatSettings const& formats, DatabaseParameters const& parameters,
                               COutputLog* log)
    : m_DriverManager(manager), m_Parameters(parameters), m_pOutputLog(log),
      m_TagFilesFolder(CZVFilePath(parameters.m_WorkingFolder)),
      m_TagManager(manager, host, formats, static_cast<int>(parameters.m_DriverLogLevel), log)
{
    m_TagManager.SetWorkingFolder(parameters.m_WorkingFolder);
}

CDatabase::CDatabase(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
                     DatabaseParameters const& parameters, COutputLog* log)
    : CDatabaseParts(manager, host, formats, parameters, log),
      CDatabaseTagFolder(&g_TagDB, this, m_TagManager, &m_ConfigState), m_AlarmManager(log)
{
    m_TagIds.emplace(0, this);
    PopulateDynamicFieldList(&g_TagDB);
    SetupTagFiles(&g_TagDB, true);
}

CDatabase::~CDatabase()
{
    m_TagManager.DeleteAllDriverTags();
}

MetadataTagType const* CDatabase::GetMetadataTagType() const
{
    return &g_TagDB;
}

TagIcon CDatabase::GetTagIcon() const
{
    return static_cast<TagIcon>(1);
}

void CDatabase::AllocateObjectId(CDatabaseTag* tag)
{
    // A tag that had an id here (put into a folder that itself went in
    // later) leaves no second entry behind: the old one would outlive it.
    auto const held = m_TagIds.find(tag->GetHostObjectId());
    if (tag->GetHostObjectId() != 0 && held != m_TagIds.end() && held->second == tag)
        m_TagIds.erase(held);
    ++m_LastTagId;
    tag->SetHostObjectId(m_LastTagId);
    m_TagIds[m_LastTagId] = tag;
}

void CDatabase::SetObjectId(int id, CDatabaseTag* tag)
{
    tag->SetHostObjectId(id);
    m_TagIds.emplace(id, tag);
    if (id > m_LastTagId)
        m_LastTagId = id;
}

void CDatabase::RemoveTagId(int id)
{
    m_TagIds.erase(id);
}

CDatabaseTag* CDatabase::FindTagById(int id) const
{
    auto const found = m_TagIds.find(id);
    return found != m_TagIds.end() ? found->second : nullptr;
}

CDatabaseTag* CDatabase::FindTagByFullName(std::string const& fullName)
{
    CDatabaseTag* tag = this;
    size_t start = 0;
    while (tag != nullptr && start < fullName.size()) {
        if (!tag->IsFolder())
            return nullptr;
        size_t const dot = fullName.find('.', start);
        size_t const end = dot == std::string::npos ? fullName.size() : dot;
        tag = static_cast<CDatabaseTagFolder*>(tag)->FindTag(fullName.substr(start, end - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
        if (start == fullName.size())
            return nullptr;
    }
    return tag;
}

void CDatabase::SetWorkingFolder(std::string const& folder)
{
    m_Parameters.m_WorkingFolder = folder;
    m_TagManager.SetWorkingFolder(folder);
    m_TagFilesFolder = TagFilesFolder(CZVFilePath(folder));
}

bool CDatabase::GetTagFilePath(std::string const& fullName, std::string const& extension, std::string& path) const
{
    // Without a working folder the mapping would lead into whatever folder
    // the process runs in.
    if (m_Parameters.m_WorkingFolder.empty())
        return false;
    CZVFilePath filePath;
    if (!m_TagFilesFolder.GetTagFilePath(fullName, extension, false, filePath))
        return false;
    path = filePath.GetPath();
    return true;
}
