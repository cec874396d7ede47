#include "ZVLockedRootFolder.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

struct LockedRootFolder {
    std::string m_Path;  // without a trailing '/'
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
};

LockedRootFolder s_LockedRootFolder;
std::atomic<bool> s_bLockedRootFolderSet {false};

bool IsBelowLockedRoot(char const* path)
{
    std::string const& root = s_LockedRootFolder.m_Path;
    return std::strncmp(path, root.c_str(), root.size()) == 0 &&
           (path[root.size()] == '\0' || path[root.size()] == '/');
}

}  // namespace

bool ZVLockedRootFolder::Set(std::string const& path, int folder)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    s_LockedRootFolder.m_Path = path;
    while (s_LockedRootFolder.m_Path.size() > 1 && s_LockedRootFolder.m_Path.back() == '/')
        s_LockedRootFolder.m_Path.pop_back();
    s_LockedRootFolder.m_Device = info.st_dev;
    s_LockedRootFolder.m_Inode = info.st_ino;
    s_bLockedRootFolderSet = true;
    return true;
}

void ZVLockedRootFolder::Clear()
{
    s_bLockedRootFolderSet = false;
    s_LockedRootFolder = LockedRootFolder();
}

bool ZVLockedRootFolder::PathLeadsToLockedFolder()
{
    if (!s_bLockedRootFolderSet)
        return true;
    struct stat info {};
    return ::stat(s_LockedRootFolder.m_Path.c_str(), &info) == 0 && info.st_dev == s_LockedRootFolder.m_Device &&
           info.st_ino == s_LockedRootFolder.m_Inode;
}

bool ZVLockedRootFolder::MayWrite(char const* path)
{
    if (!s_bLockedRootFolderSet || path == nullptr || !IsBelowLockedRoot(path) || PathLeadsToLockedFolder())
        return true;
    errno = ESTALE;
    return false;
}
