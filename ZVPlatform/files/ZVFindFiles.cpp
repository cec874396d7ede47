#include "ZVFindFiles.h"

#include <cstring>

#include "ZVFilePath.h"
#include "ZVTimestamp.h"

CZVFindFiles::CZVFindFiles() : m_pDir(nullptr), m_pEntry(nullptr)
{
    std::memset(&m_Status, 0, sizeof m_Status);
}

CZVFindFiles::~CZVFindFiles()
{
    CloseFolder();
}

void CZVFindFiles::CloseFolder()
{
    if (m_pDir != nullptr) {
        // A read-only folder stream: closing it cannot lose anything.
        (void)::closedir(m_pDir);
        m_pDir = nullptr;
    }
    m_pEntry = nullptr;
}

bool CZVFindFiles::FirstFile(std::string const& pattern)
{
    CloseFolder();
    CZVFilePath path(pattern);
    if (path.FindName() == 0)
        return false;
    path.GetDirectory(m_Folder);
    path.GetNameAndExtension(m_Pattern);
    // A pattern directly under the root has an empty folder part.
    if (m_Folder.empty())
        m_Folder = "/";
    m_pDir = ::opendir(m_Folder.c_str());
    if (m_pDir == nullptr)
        return false;
    return NextFile();
}

bool CZVFindFiles::NextFile()
{
    if (m_pDir == nullptr)
        return false;
    while ((m_pEntry = ::readdir(m_pDir)) != nullptr) {
        if (!MatchesPattern(m_pEntry->d_name, m_Pattern.c_str()))
            continue;
        std::string full = m_Folder;
        if (full.back() != '/')
            full += '/';
        full += m_pEntry->d_name;
        // An entry that vanished or a link that points nowhere is still listed,
        // with the link's own status or an empty one.
        if (::stat(full.c_str(), &m_Status) != 0 && ::lstat(full.c_str(), &m_Status) != 0)
            std::memset(&m_Status, 0, sizeof m_Status);
        return true;
    }
    CloseFolder();
    return false;
}

void CZVFindFiles::GetName(std::string& name) const
{
    if (m_pEntry != nullptr)
        name = m_pEntry->d_name;
    else
        name.clear();
}

unsigned int CZVFindFiles::GetSize() const
{
    return static_cast<unsigned int>(m_Status.st_size);
}

void CZVFindFiles::GetModificationTime(CZVTimestamp& time) const
{
    time.SetFromTimespec(m_Status.st_mtim);
}

bool CZVFindFiles::IsDirectory() const
{
    if (S_ISDIR(m_Status.st_mode))
        return true;
    if (m_pEntry == nullptr)
        return false;
    return std::strcmp(m_pEntry->d_name, ".") == 0 || std::strcmp(m_pEntry->d_name, "..") == 0;
}

bool CZVFindFiles::MatchesPattern(char const* name, char const* pattern)
{
    // Iterative form of the recursive "shortest first" match: on a mismatch
    // the most recent "*" takes one more character. Same results, without the
    // exponential cost of recursion on patterns with several stars.
    char const* starPattern = nullptr;
    char const* starName = nullptr;
    while (*name != 0) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != 0 && (*pattern == '?' || *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}
