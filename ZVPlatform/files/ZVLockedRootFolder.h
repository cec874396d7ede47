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
// Set before the threads that write start and cleared after they end; the
// checks themselves may come from any thread.
#include "ZVPlatformExport.h"

#include <string>

namespace ZVLockedRootFolder {

// Guards the folder open as the descriptor folder (not owned), reached at
// path. False, with errno set, when the descriptor cannot be examined.
ZVPLATFORM_API bool Set(std::string const& path, int folder);
ZVPLATFORM_API void Clear();
// True when a write to path may go ahead: no root is set, path is not below
// the root's path, or that path still leads to the locked folder. Otherwise
// false with errno ESTALE.
ZVPLATFORM_API bool MayWrite(char const* path);
// False once a root is set and its path no longer leads to the locked folder.
ZVPLATFORM_API bool PathLeadsToLockedFolder();

}  // namespace ZVLockedRootFolder
