#pragma once

// For threads that sleep in poll (the platform's socket, server and URL
// threads, the driver kit's port): the pipe over which other threads
// wake them, one event byte at a time.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "ZVTimestamp.h"

// The ppoll time-out from now until deadline (a CZVTimestamp value), set in
// ts; null to wait without limit when deadline is Never.
inline timespec const* ZVPollTimeout(CZVTimestamp const& now, long long deadline, timespec& ts)
{
    timeval tv {};
    timeval const* timeout = now.GetSelectTimeout(deadline, tv);
    if (timeout == nullptr)
        return nullptr;
    ts.tv_sec = timeout->tv_sec;
    ts.tv_nsec = static_cast<long>(timeout->tv_usec) * 1000;
    return &ts;
}

// Creates the pipe, both ends close-on-exec; 0, or the error with both ends -1.
inline int ZVOpenEventPipe(int (&ends)[2])
{
    if (pipe2(ends, O_CLOEXEC) == 0)
        return 0;
    int const error = errno;
    ends[0] = ends[1] = -1;
    return error;
}

// Reads one event byte, retrying on EINTR. On failure returns false with error
// the errno, or 0 when the write end is gone.
inline bool ZVReadEventByte(int fd, unsigned char& event, int& error)
{
    ssize_t result;
    do {
        result = read(fd, &event, 1);
    } while (result < 0 && errno == EINTR);
    if (result == 1)
        return true;
    error = result < 0 ? errno : 0;
    return false;
}

// Writes one event byte, retrying on EINTR; 0, or the errno (EIO when nothing
// was written).
inline int ZVWriteEventByte(int fd, unsigned char event)
{
    ssize_t result;
    do {
        result = write(fd, &event, 1);
    } while (result < 0 && errno == EINTR);
    if (result == 1)
        return 0;
    return result < 0 ? errno : EIO;
}

// Closes the ends that are open and sets both to -1; onCloseError(errno) for
// each close that fails.
template <typename OnCloseError> void ZVCloseEventPipe(int (&ends)[2], OnCloseError onCloseError)
{
    for (int& end : ends) {
        if (end != -1 && close(end) != 0)
            onCloseError(errno);
        end = -1;
    }
}
