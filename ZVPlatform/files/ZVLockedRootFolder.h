#pragma once

// The root folder a server locked, and the writes below its path. A restore
// made while the server runs may move that folder aside and put another one
// at its path; the server must then not write into the other folder (another
// server may run on it) by path. Once a root is set, every write of the file
// layer below the root's path (open for writing, rename, erase, new folder)
// first checks that the path still leads to the locked folder (the same
// device and inode) and, when it does not, fails with ESTALE: the saves fail
// and are reported as any failed save is.
//
// The folders the server writes into as it runs (its logs, event log,
// history, configuration) are guarded the same way, each as the start found
// it: a folder (or a symbolic link the operator put there) replaced while
// the server runs, by a link to elsewhere or by another folder, is never
// written into, nor is anything removed from it. Each such folder is
// reported once, when the first write below it is refused. Writes go into
// it again, reported as taken up, once its path leads to the start's folder
// again or to a folder (not a link) of the start's folder's owner and mode
// put in its place (a log folder rotated by hand); a link, or a folder of
// another owner or mode, stays refused, and so does every folder at a path
// where the start found a link.
//
// Set before the threads that write start and cleared after they end; the
// checks themselves may come from any thread, and so may GuardFolder.
#include "ZVPlatformExport.h"

#include <string>
#include <vector>

namespace ZVLockedRootFolder {

// Guards the folder open as the descriptor folder (not owned), reached at
// path. False, with errno set, when the descriptor cannot be examined.
ZVPLATFORM_API bool Set(std::string const& path, int folder);
// Forgets the root, the guarded folders and the reporter.
ZVPLATFORM_API void Clear();
// True when a write to path may go ahead: path is not below the root's path
// or that path still leads to the locked folder, and path is below no
// guarded folder whose path leads elsewhere now. Otherwise false with errno
// ESTALE.
ZVPLATFORM_API bool MayWrite(char const* path);
// False once a root is set and its path no longer leads to the locked folder.
ZVPLATFORM_API bool PathLeadsToLockedFolder();

// Guards the folder at path (followed when it is a link) as it is now: a
// write below path, or to path itself, goes ahead only while path leads to
// this folder. Only a folder below the root set is guarded (a process that
// locked no root, such as a test's server, guards nothing and gets true).
// False, with errno set, when there is no folder at path or too many
// folders are guarded already. madeNow: the caller has just made or moved
// the folder at path itself, which then replaces a folder guarded there.
ZVPLATFORM_API bool GuardFolder(std::string const& path, bool madeNow = false);
// For a folder opened at path (folder, its descriptor): true unless path is
// a guarded folder and the descriptor is not that folder (a folder put in
// its place was opened), which is then reported as MayWrite reports it, and
// false with errno ESTALE. Without a race between a check and the open: a
// walk from the folder reads and writes where the start's folder is, or not
// at all.
ZVPLATFORM_API bool IsFolderAsGuarded(std::string const& path, int folder);
// Told once of each guarded folder found replaced (its path), on the thread
// whose write was refused, which may hold a lock of the file layer's caller
// (a log's own among them): a reporter writes where no such lock is taken.
using ReplacedFolderReporter = void (*)(char const* folder);
ZVPLATFORM_API void SetReplacedFolderReporter(ReplacedFolderReporter reporter);
// Told of a guarded folder taken up again (its path), as the reporter above.
ZVPLATFORM_API void SetTakenUpFolderReporter(ReplacedFolderReporter reporter);
// The guarded folders a write was refused in and that were not taken up
// again since, in the order guarded.
ZVPLATFORM_API std::vector<std::string> ReplacedFolders();

}  // namespace ZVLockedRootFolder
