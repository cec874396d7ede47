#pragma once

// Lines written under an object's name, and the release of a
// reference-counted object that logs the new count.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <memory>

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
// and its log at any time: nothing of the object is touched after the
// decrement. The line is written from a copy of the name taken before, into
// the log held here (the object's own shared log stays alive while it is
// held). Returns the new count: the caller deletes itself at 0.
template <typename Log, std::size_t N>
long ZVReleaseLogged(CZVRefCount& refCount, std::shared_ptr<Log> const& log, bool logIt,
                     char const (&name)[N], unsigned nameLength, char const* format = "Release, RefCount = %ld")
{
    char nameCopy[N];
    std::shared_ptr<Log> held;
    if (logIt) {
        memcpy(nameCopy, name, N);
        held = log;
    }
    long const count = refCount.Decrement();
    if (held != nullptr)
        ZVPrefixedInfo(held.get(), nameCopy, nameLength, format, count);
    return count;
}
