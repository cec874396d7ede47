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
// checks read them without a lock; a folder taken up again changes its
// device and inode (under the lock).
struct GuardedFolder {
    std::string m_Path;  // without a trailing '/'
    std::atomic<dev_t> m_Device {0};
    std::atomic<ino_t> m_Inode {0};
    // What a folder put at the path must be to be taken up again: a folder
    // (not a link) of this owner and mode, where the start found a folder.
    uid_t m_Owner = 0;
    mode_t m_Mode = 0;
    bool m_bStartFoundLink = false;
    std::atomic<bool> m_bReplaced {false};
};

// Entries in chunks that never move once made: a server guards a folder
// for each folder of tag files too.
constexpr size_t kGuardedFolderChunk = 64;
constexpr size_t kGuardedFolderChunks = 64;
constexpr size_t kMaxGuardedFolders = kGuardedFolderChunk * kGuardedFolderChunks;
std::array<std::atomic<GuardedFolder*>, kGuardedFolderChunks> s_GuardedFolderChunks {};
std::atomic<size_t> s_nGuardedFolders {0};
std::mutex s_GuardedFoldersLock;
std::atomic<ZVLockedRootFolder::ReplacedFolderReporter> s_ReplacedFolderReporter {nullptr};
std::atomic<ZVLockedRootFolder::ReplacedFolderReporter> s_TakenUpFolderReporter {nullptr};

GuardedFolder& Guarded(size_t i)
{
    return s_GuardedFolderChunks[i / kGuardedFolderChunk].load(std::memory_order_acquire)[i % kGuardedFolderChunk];
}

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

bool IsFolder(GuardedFolder const& folder, struct stat const& info)
{
    return info.st_dev == folder.m_Device.load() && info.st_ino == folder.m_Inode.load();
}

// Where the start found a folder, only that folder itself at the path
// leads to it: a symbolic link put there leads elsewhere even when it names
// the very folder moved away on the same disk (the same device and inode).
// Where the start found a link (a folder the operator put elsewhere), the
// link is followed.
bool LeadsTo(GuardedFolder const& folder)
{
    struct stat info {};
    if (folder.m_bStartFoundLink)
        return ::stat(folder.m_Path.c_str(), &info) == 0 && IsFolder(folder, info);
    return ::lstat(folder.m_Path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && IsFolder(folder, info);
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
    s_nGuardedFolders = 0;
    for (std::atomic<GuardedFolder*>& chunk : s_GuardedFolderChunks)
        delete[] chunk.exchange(nullptr);
    s_ReplacedFolderReporter = nullptr;
    s_TakenUpFolderReporter = nullptr;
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
            reporter(folder.m_Path.c_str());
    errno = ESTALE;
    return false;
}

// A folder refused before that writes may go into again: the start's
// folder back at its path, or a folder put there as the server would make
// it (a log folder rotated by hand). Told once each time.
void NoteTakenUp(GuardedFolder& folder)
{
    if (folder.m_bReplaced.exchange(false))
        if (ZVLockedRootFolder::ReplacedFolderReporter const reporter = s_TakenUpFolderReporter)
            reporter(folder.m_Path.c_str());
}

// The path leads elsewhere than the folder guarded: true, with the folder
// at the path taken up in its place, when it is a folder (not a symbolic
// link) of the guarded folder's owner and mode, where the start found a
// folder; a link or a folder of another owner or mode stays refused.
bool TakeUp(GuardedFolder& folder)
{
    if (folder.m_bStartFoundLink)
        return false;
    struct stat info {};
    if (::lstat(folder.m_Path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != folder.m_Owner ||
        (info.st_mode & 07777) != folder.m_Mode)
        return false;
    {
        std::lock_guard<std::mutex> const lock(s_GuardedFoldersLock);
        folder.m_Device = info.st_dev;
        folder.m_Inode = info.st_ino;
    }
    folder.m_bReplaced = true;  // told as taken up even when no write was refused yet
    NoteTakenUp(folder);
    return true;
}

// True when a write below the guarded folder may go ahead.
bool MayWriteBelow(GuardedFolder& folder)
{
    if (LeadsTo(folder)) {
        if (folder.m_bReplaced.load(std::memory_order_relaxed))
            NoteTakenUp(folder);
        return true;
    }
    return TakeUp(folder) || RefuseReplaced(folder);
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
        GuardedFolder& folder = Guarded(i);
        if (IsBelow(path, folder.m_Path) && !MayWriteBelow(folder))
            return false;
    }
    return true;
}

bool ZVLockedRootFolder::IsFolderAsGuarded(std::string const& path, int folder)
{
    std::string const wanted = WithoutTrailingSlash(path);
    size_t const guarded = s_nGuardedFolders.load(std::memory_order_acquire);
    for (size_t i = 0; i < guarded; ++i) {
        GuardedFolder& entry = Guarded(i);
        if (entry.m_Path != wanted)
            continue;
        struct stat info {};
        if (::fstat(folder, &info) != 0)
            return RefuseReplaced(entry);
        if (IsFolder(entry, info)) {
            if (entry.m_bReplaced.load(std::memory_order_relaxed))
                NoteTakenUp(entry);
            return true;
        }
        // The folder opened is the one now at the path, taken up in the
        // guarded one's place.
        struct stat now {};
        if (TakeUp(entry) && ::stat(wanted.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
            now.st_ino == info.st_ino)
            return true;
        return RefuseReplaced(entry);
    }
    return true;
}

bool ZVLockedRootFolder::GuardFolder(std::string const& path, bool madeNow)
{
    if (!s_bLockedRootFolderSet || !IsBelow(path.c_str(), s_LockedRootFolder.m_Path))
        return true;
    struct stat link {};
    struct stat info {};
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    std::lock_guard<std::mutex> const lock(s_GuardedFoldersLock);
    size_t const count = s_nGuardedFolders.load(std::memory_order_relaxed);
    std::string const folder = WithoutTrailingSlash(path);
    for (size_t i = 0; i < count; ++i) {
        GuardedFolder& entry = Guarded(i);
        if (entry.m_Path != folder)
            continue;
        // The server made or moved the folder there itself: it is the one
        // guarded from now on.
        if (madeNow && !S_ISLNK(link.st_mode)) {
            entry.m_Device = info.st_dev;
            entry.m_Inode = info.st_ino;
        }
        return true;
    }
    if (count == kMaxGuardedFolders) {
        errno = ENOSPC;
        return false;
    }
    std::atomic<GuardedFolder*>& chunk = s_GuardedFolderChunks[count / kGuardedFolderChunk];
    if (chunk.load(std::memory_order_relaxed) == nullptr)
        chunk.store(new GuardedFolder[kGuardedFolderChunk], std::memory_order_release);
    GuardedFolder& entry = Guarded(count);
    entry.m_Path = folder;
    entry.m_Device = info.st_dev;
    entry.m_Inode = info.st_ino;
    entry.m_Owner = info.st_uid;
    entry.m_Mode = info.st_mode & 07777;
    entry.m_bStartFoundLink = S_ISLNK(link.st_mode);
    entry.m_bReplaced = false;
    s_nGuardedFolders.store(count + 1, std::memory_order_release);
    return true;
}

void ZVLockedRootFolder::SetReplacedFolderReporter(ReplacedFolderReporter reporter)
{
    s_ReplacedFolderReporter = reporter;
}

void ZVLockedRootFolder::SetTakenUpFolderReporter(ReplacedFolderReporter reporter)
{
    s_TakenUpFolderReporter = reporter;
}

std::vector<std::string> ZVLockedRootFolder::ReplacedFolders()
{
    std::vector<std::string> folders;
    size_t const guarded = s_nGuardedFolders.load(std::memory_order_acquire);
    for (size_t i = 0; i < guarded; ++i)
        if (Guarded(i).m_bReplaced)
            folders.push_back(Guarded(i).m_Path);
    return folders;
}
