#pragma once

// Private to the lock classes. Lock and semaphore operations have no way to
// report a failure to their caller, and carrying on after one would let two
// threads into data that the lock protects; so a failed call stops the process
// with the source location, the call and the error text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

[[noreturn]] inline void ZVSyncFailure(char const* file, int line, char const* function, char const* call, int error)
{
    std::fprintf(stderr, "%s:%d: %s: %s failed: %s\n", file, line, function, call, std::strerror(error));
    std::abort();
}

// For the pthread calls, which return the error number.
#define ZV_SYNC_CHECK(call)                                                      \
    do {                                                                         \
        int zvSyncResult_ = (call);                                              \
        if (zvSyncResult_ != 0)                                                  \
            ZVSyncFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, #call, zvSyncResult_); \
    } while (0)
