#include "ZVRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZVError.h"

namespace {

// The descriptor fd when it is open on a regular file, its O_NONBLOCK
// cleared unless the caller asked for it; else -1 with errno set. A FIFO
// that has no reader fails a non-blocking open for writing with ENXIO: what
// is there (statted as the open would have reached it) says why.
int CheckedDescriptor(int fd, int flags, int folder, char const* name)
{
    if (fd < 0) {
        int const error = errno;
        struct stat st {};
        bool const follow = (flags & O_NOFOLLOW) == 0;
        if (error == ENXIO && ::fstatat(folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode))
            errno = ZVRegularFile::NotARegularFile;
        else
            errno = error;
        return -1;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = ZVRegularFile::NotARegularFile;
    else if ((flags & O_NONBLOCK) == 0) {
        int const status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

namespace ZVRegularFile {

std::string ErrorText(int error)
{
    char text[256];
    ZVFormatMessage(error, text, sizeof text);
    return text;
}

int OpenAt(int folder, char const* name, int flags, mode_t mode)
{
    int const withoutWaiting = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    do
        fd = ::openat(folder, name, withoutWaiting, mode);
    while (fd < 0 && errno == EINTR);
    return CheckedDescriptor(fd, flags, folder, name);
}

int Open(char const* path, int flags, mode_t mode)
{
    return OpenAt(AT_FDCWD, path, flags, mode);
}

FILE* OpenForReading(char const* path)
{
    int const fd = Open(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    FILE* const file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        int const error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool ReadWhole(char const* path, std::string& bytes, int& error, size_t maxBytes)
{
    bytes.clear();
    error = 0;
    int const fd = Open(path, O_RDONLY);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char block[65536];
    while (bytes.size() <= maxBytes) {
        ssize_t const n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        bytes.append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > maxBytes + 1)
        bytes.resize(maxBytes + 1);
    return error == 0;
}

} // namespace ZVRegularFile
