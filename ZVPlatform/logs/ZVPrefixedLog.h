#pragma once

// Lines written under an object's name, and the release of a
// reference-counted object that logs the new count.
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "OutputLog.h"
#include "ZVRefCount.h"

inline void ZVPrefixedInfo(COutputLog* log, char const* prefix, unsigned prefixLength, char const* format, ...)
    __attribute__((format(printf, 4, 5)));

inline void ZVPrefixedInfo(COutputLog* log, char const* prefix, unsigned prefixLength, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    log->PrefixedPrintInfoVA(prefix, prefixLength, format, args);
    va_end(args);
}

// Does nothing without a log.
inline void ZVPrefixedError(COutputLog* log, char const* prefix, unsigned prefixLength, char const* format, ...)
    __attribute__((format(printf, 4, 5)));

inline void ZVPrefixedError(COutputLog* log, char const* prefix, unsigned prefixLength, char const* format, ...)
{
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    log->PrefixedPrintErrorVA(prefix, prefixLength, format, args);
    va_end(args);
}

// Decrements refCount and, when logIt (log then set), writes the new count
// with format ("Release, RefCount = %ld" unless given) under name into log.
// Once the count is down another holder may delete the object that owns name
// at any time, so the line is written from copies taken before. Returns the
// new count: the caller deletes itself at 0.
template <std::size_t N>
long ZVReleaseLogged(CZVRefCount& refCount, COutputLog* log, bool logIt, char const (&name)[N], unsigned nameLength,
                     char const* format = "Release, RefCount = %ld")
{
    char nameCopy[N];
    if (logIt)
        memcpy(nameCopy, name, N);
    long const count = refCount.Decrement();
    if (logIt)
        ZVPrefixedInfo(log, nameCopy, nameLength, format, count);
    return count;
}
