#pragma once

// The one way a stored file is opened: as open(2) does, but without ever
// waiting on a FIFO (or a device) put in its place, and taking only a
// regular file. Anything else there (a FIFO, a device, a socket) fails with
// NotARegularFile, a folder with EISDIR, so that a start or a load that
// meets one names the file and goes on or ends instead of hanging.
#include "ZVPlatformExport.h"

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace ZVRegularFile {

// The error number of a file that is not a regular file: beyond the
// system's numbers; its text (ErrorText, and every text of the file layer's
// errors: ZVFormatMessage) is "it is not a regular file".
constexpr int NotARegularFile = 0x10000 + 1;
// The text of an error number: the C library's, or the one above.
ZVPLATFORM_API std::string ErrorText(int error);

// A descriptor open on the regular file at path (O_CLOEXEC, O_NOCTTY added;
// O_NONBLOCK only when flags hold it), or -1 with errno set.
ZVPLATFORM_API int Open(char const* path, int flags, mode_t mode = 0);
// The same for name inside the open folder (as openat(2)).
ZVPLATFORM_API int OpenAt(int folder, char const* name, int flags, mode_t mode = 0);
// A stream for reading the regular file at path ("r" mode, binary), or null
// with errno set. The caller closes it.
ZVPLATFORM_API FILE* OpenForReading(char const* path);
// The whole file at path; false with errno's value in error (ENOENT when it
// is not there). At most maxBytes + 1 bytes are read, so that a caller can
// tell a file larger than it takes.
ZVPLATFORM_API bool ReadWhole(char const* path, std::string& bytes, int& error,
                              size_t maxBytes = static_cast<size_t>(-1) / 2);

} // namespace ZVRegularFile
