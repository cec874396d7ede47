#include "ZVLockedRootFolder.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

struct LockedRootFolder {
    std::string m_Path;  // without a trailing '/'
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
};

LockedRootFolder s_LockedRootFolder;
std::atomic<bool> s_bLockedRootFolderSet {false};

// A folder the server writes into, as the start found it. Entries are only
// added (under s_GuardedFoldersLock) and published by the count, so the
// checks read them without a lock.
struct GuardedFolder {
    LockedRootFolder m_Folder;
    std::atomic<bool> m_bReplaced {false};
};

constexpr size_t kMaxGuardedFolders = 32;
std::array<GuardedFolder, kMaxGuardedFolders> s_GuardedFolders;
std::atomic<size_t> s_nGuardedFolders {0};
std::mutex s_GuardedFoldersLock;
std::atomic<ZVLockedRootFolder::ReplacedFolderReporter> s_ReplacedFolderReporter {nullptr};

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsBelow(char const* path, std::string const& folder)
{
    return std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           (path[folder.size()] == '\0' || path[folder.size()] == '/');
}

bool LeadsTo(LockedRootFolder const& folder)
{
    struct stat info {};
    return ::stat(folder.m_Path.c_str(), &info) == 0 && info.st_dev == folder.m_Device &&
           info.st_ino == folder.m_Inode;
}

}  // namespace

bool ZVLockedRootFolder::Set(std::string const& path, int folder)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    s_LockedRootFolder.m_Path = WithoutTrailingSlash(path);
    s_LockedRootFolder.m_Device = info.st_dev;
    s_LockedRootFolder.m_Inode = info.st_ino;
    s_bLockedRootFolderSet = true;
    return true;
}

void ZVLockedRootFolder::Clear()
{
    s_bLockedRootFolderSet = false;
    s_LockedRootFolder = LockedRootFolder();
    std::lock_guard<std::mutex> const lock(s_GuardedFoldersLock);
    for (size_t i = 0; i < s_nGuardedFolders; ++i) {
        s_GuardedFolders[i].m_Folder = LockedRootFolder();
        s_GuardedFolders[i].m_bReplaced = false;
    }
    s_nGuardedFolders = 0;
    s_ReplacedFolderReporter = nullptr;
}

bool ZVLockedRootFolder::PathLeadsToLockedFolder()
{
    return !s_bLockedRootFolderSet || LeadsTo(s_LockedRootFolder);
}

namespace {

// The folder was found replaced: told once, and the caller's step fails.
bool RefuseReplaced(GuardedFolder& folder)
{
    if (!folder.m_bReplaced.exchange(true))
        if (ZVLockedRootFolder::ReplacedFolderReporter const reporter = s_ReplacedFolderReporter)
            reporter(folder.m_Folder.m_Path.c_str());
    errno = ESTALE;
    return false;
}

}  // namespace

bool ZVLockedRootFolder::MayWrite(char const* path)
{
    if (path == nullptr)
        return true;
    if (s_bLockedRootFolderSet && IsBelow(path, s_LockedRootFolder.m_Path) && !PathLeadsToLockedFolder()) {
        errno = ESTALE;
        return false;
    }
    size_t const guarded = s_nGuardedFolders.load(std::memory_order_acquire);
    for (size_t i = 0; i < guarded; ++i) {
        GuardedFolder& folder = s_GuardedFolders[i];
        if (IsBelow(path, folder.m_Folder.m_Path) && !LeadsTo(folder.m_Folder))
            return RefuseReplaced(folder);
    }
    return true;
}

bool ZVLockedRootFolder::IsFolderAsGuarded(std::string const& path, int folder)
{
    std::string const wanted = WithoutTrailingSlash(path);
    size_t const guarded = s_nGuardedFolders.load(std::memory_order_acquire);
    for (size_t i = 0; i < guarded; ++i) {
        GuardedFolder& entry = s_GuardedFolders[i];
        if (entry.m_Folder.m_Path != wanted)
            continue;
        struct stat info {};
        if (::fstat(folder, &info) == 0 && info.st_dev == entry.m_Folder.m_Device &&
            info.st_ino == entry.m_Folder.m_Inode)
            return true;
        return RefuseReplaced(entry);
    }
    return true;
}

bool ZVLockedRootFolder::GuardFolder(std::string const& path)
{
    if (!s_bLockedRootFolderSet || !IsBelow(path.c_str(), s_LockedRootFolder.m_Path))
        return true;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    std::lock_guard<std::mutex> const lock(s_GuardedFoldersLock);
    size_t const count = s_nGuardedFolders.load(std::memory_order_relaxed);
    std::string const folder = WithoutTrailingSlash(path);
    for (size_t i = 0; i < count; ++i)
        if (s_GuardedFolders[i].m_Folder.m_Path == folder)
            return true;
    if (count == kMaxGuardedFolders) {
        errno = ENOSPC;
        return false;
    }
    s_GuardedFolders[count].m_Folder = LockedRootFolder {folder, info.st_dev, info.st_ino};
    s_GuardedFolders[count].m_bReplaced = false;
    s_nGuardedFolders.store(count + 1, std::memory_order_release);
    return true;
}

void ZVLockedRootFolder::SetReplacedFolderReporter(ReplacedFolderReporter reporter)
{
    s_ReplacedFolderReporter = reporter;
}

std::vector<std::string> ZVLockedRootFolder::ReplacedFolders()
{
    std::vector<std::string> folders;
    size_t const guarded = s_nGuardedFolders.load(std::memory_order_acquire);
    for (size_t i = 0; i < guarded; ++i)
        if (s_GuardedFolders[i].m_bReplaced)
            folders.push_back(s_GuardedFolders[i].m_Folder.m_Path);
    return folders;
}
