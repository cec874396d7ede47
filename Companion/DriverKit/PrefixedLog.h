#pragma once

// Informational lines written under a fixed name ("HistoricDataIndex: ..."),
// for the stores that log through an optional output log.
#include "OutputLog.h"

#include <cstdarg>
#include <cstddef>

// Does nothing without a log.
template <std::size_t N>
inline void PrintPrefixedInfoVA(COutputLog* log, char const (&prefix)[N], char const* format, va_list args)
    __attribute__((format(printf, 3, 0)));

template <std::size_t N>
inline void PrintPrefixedInfoVA(COutputLog* log, char const (&prefix)[N], char const* format, va_list args)
{
    if (log != nullptr)
        log->PrefixedPrintInfoVA(prefix, N - 1, format, args);
}
