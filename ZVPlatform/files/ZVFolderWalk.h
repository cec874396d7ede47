#pragma once

// Folders opened one by one without following symbolic links, so that a
// link put in place of a folder (or of a file) below a base folder cannot
// lead a read or a write out of it. The base folder itself is opened as it
// is: it may be a link an operator made on purpose.
#include "ZVPlatformExport.h"

#include <string>
#include <utility>

namespace ZVFolderWalk {

// An open descriptor that closes itself.
class ZVPLATFORM_API Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd();
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    Fd(Fd&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_Fd, other.m_Fd);
        return *this;
    }
    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }
    int Release()
    {
        int const fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

// The folder name inside the open folder parent, not followed when it is a
// link (errno ELOOP, or ENOTDIR for a link or a file).
ZVPLATFORM_API Fd OpenFolderAt(int parent, char const* name);

// The folder that holds path, reached from base through each folder between
// them without following a link; name is then path's last component, to be
// opened or removed relative to the folder (with O_NOFOLLOW). Not open, with
// errno set, when a folder on the way cannot be opened or is a link or a
// file (ELOOP or ENOTDIR), when path is not below base (EINVAL), or when base
// is a guarded folder of the locked root and another stands in its place
// now (ESTALE, ZVLockedRootFolder::IsFolderAsGuarded).
ZVPLATFORM_API Fd OpenParentBelow(std::string const& base, std::string const& path, std::string& name);

// Removes the file at path (below base) as OpenParentBelow reaches it: a
// link in its place is removed itself, never what it names. False with
// errno set when it cannot (ENOENT when there is no such file), or when the
// locked root forbids the write (ESTALE).
ZVPLATFORM_API bool UnlinkBelow(std::string const& base, std::string const& path);

// Renames the file at from to to (both below base, reached as
// OpenParentBelow reaches them), replacing a file under the new name in one
// step; neither name is followed when it is a link. The file's contents
// reach the disk before the rename and the folders' entries after it. False
// with errno set when it cannot, or when the locked root forbids the write
// (ESTALE).
ZVPLATFORM_API bool RenameBelow(std::string const& base, std::string const& from, std::string const& to);

}  // namespace ZVFolderWalk
