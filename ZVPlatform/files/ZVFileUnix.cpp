#include "ZVFileUnix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZVFilePath.h"
#include "ZVFolderWalk.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"

ZVFileUnix::ZVFileUnix() : m_Fd(-1), m_Size(0) {}

ZVFileUnix::~ZVFileUnix()
{
    CloseFile();
}

bool ZVFileUnix::FailWithErrno()
{
    SetLastError(errno);
    return false;
}

// Opens path with flags, replacing a file that this object still has open.
bool ZVFileUnix::Open(CZVFilePath const& path, int flags)
{
    if (m_Fd != -1)
        CloseFile();
    if ((flags & O_ACCMODE) != O_RDONLY && !ZVLockedRootFolder::MayWrite(path.GetPathCStr()))
        return FailWithErrno();
    // A file is never written through a symbolic link in its place: a link
    // planted in the root (a table, a log) would have the server append to
    // or truncate whatever file it names, outside the root too.
    if ((flags & O_ACCMODE) != O_RDONLY)
        flags |= O_NOFOLLOW;
    mode_t const mode = m_bOwnerOnly ? 0600 : 0664;
    int fd;
    if (!m_LinkFreeBelow.empty()) {
        std::string name;
        ZVFolderWalk::Fd const folder = ZVFolderWalk::OpenParentBelow(m_LinkFreeBelow, path.GetPath(), name);
        if (!folder.IsOpen())
            return FailWithErrno();
        fd = ZVRegularFile::OpenAt(folder.Get(), name.c_str(), flags | O_NOFOLLOW, mode);
    } else {
        fd = ZVRegularFile::Open(path.GetPathCStr(), flags, mode);
    }
    if (fd < 0)
        return FailWithErrno();
    if (m_bOwnerOnly && (flags & O_ACCMODE) != O_RDONLY && ::fchmod(fd, 0600) != 0) {
        FailWithErrno();
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

bool ZVFileUnix::OpenFileForWrite(CZVFilePath const& path)
{
    if (!Open(path, O_WRONLY | O_CREAT | O_TRUNC))
        return false;
    // The file was just truncated, whatever this object held before.
    m_Size = 0;
    return true;
}

bool ZVFileUnix::OpenAndTakeSize(CZVFilePath const& path, int flags, bool toEnd)
{
    if (!Open(path, flags))
        return false;
    struct stat st;
    if (::fstat(m_Fd, &st) != 0 || (toEnd && ::lseek(m_Fd, 0, SEEK_END) < 0)) {
        FailWithErrno();
        ::close(m_Fd);
        m_Fd = -1;
        return false;
    }
    // A folder, a FIFO or a device in a file's place never opened
    // (ZVRegularFile): it is a file that is there and cannot be read.
    m_Size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ZVFileUnix::OpenFileForAppend(CZVFilePath const& path)
{
    return OpenAndTakeSize(path, O_WRONLY | O_CREAT, true);
}

bool ZVFileUnix::OpenFileForRead(CZVFilePath const& path, bool)
{
    return OpenAndTakeSize(path, O_RDONLY, false);
}

bool ZVFileUnix::CloseFile()
{
    ClearLastError();
    if (m_Fd == -1)
        return true;
    int result = ::close(m_Fd);
    // The descriptor is released even when close reports an error.
    m_Fd = -1;
    return result == 0 || FailWithErrno();
}

bool ZVFileUnix::WriteBytes(void const* data, unsigned int n)
{
    ClearLastError();
    if (n == 0) {
        if (m_Fd != -1)
            return true;
        SetLastError(EBADF);
        return false;
    }
    auto const* p = static_cast<char const*>(data);
    unsigned int remaining = n;
    while (remaining > 0) {
        ssize_t written = ::write(m_Fd, p, remaining);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return FailWithErrno();
        }
        if (written == 0) {
            SetLastError(EIO);
            return false;
        }
        m_Size += static_cast<uint64_t>(written);
        p += written;
        remaining -= static_cast<unsigned int>(written);
    }
    return true;
}

bool ZVFileUnix::ReadBytes(void* buffer, unsigned int n, unsigned int& count)
{
    ClearLastError();
    count = 0;
    ssize_t result;
    do
        result = ::read(m_Fd, buffer, n);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return FailWithErrno();
    count = static_cast<unsigned int>(result);
    return true;
}

bool ZVFileUnix::SyncFile()
{
    ClearLastError();
    if (m_Fd == -1 || ::fdatasync(m_Fd) == 0)
        return true;
    return FailWithErrno();
}

bool ZVFileUnix::TruncateFile(long long length)
{
    ClearLastError();
    if (::ftruncate(m_Fd, static_cast<off_t>(length)) != 0)
        return FailWithErrno();
    m_Size = static_cast<uint64_t>(length);
    return true;
}

bool ZVFileUnix::SkipBytes(unsigned int n)
{
    ClearLastError();
    return ::lseek(m_Fd, static_cast<off_t>(n), SEEK_CUR) >= 0 || FailWithErrno();
}

bool ZVFileUnix::SeekToOffset(unsigned int offset)
{
    ClearLastError();
    if (!m_bAllowSeekBeyondEndOfFile) {
        off_t end = ::lseek(m_Fd, 0, SEEK_END);
        if (end < 0)
            return FailWithErrno();
        if (static_cast<off_t>(offset) > end)
            return false;
    }
    return ::lseek(m_Fd, static_cast<off_t>(offset), SEEK_SET) >= 0 || FailWithErrno();
}
