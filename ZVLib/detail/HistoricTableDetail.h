#pragma once

// Helpers shared by the sources of the historic record table (not installed,
// not exported).
#include <cstdint>
#include <cstring>

#include "HistoricTable.h"
#include "OutputLog.h"

class CZVTimestamp;

// Parses a file name "YYYYMMDDhhmm_YYYYMMDDhhmm.zvhis" into its span. Only a
// name that the table itself would write for that span is accepted (digits
// only, valid dates and times, ".zvhis", start before end), so that every
// file the table enters can be found again under the name it computes.
__attribute__((visibility("hidden"))) bool ParseHistoricFileName(char const* name, unsigned int length,
                                                                 CZVTimestamp& start, CZVTimestamp& end);

// The timestamp at the start of a record: signed 64-bit little-endian.
inline long long HistoricRecordTimestamp(unsigned char const* record)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | record[i];
    return static_cast<long long>(v);
}

// The caller's log, or the null sink when the caller passes none.
inline COutputLog& HistoricLogOrNull(COutputLog* log, COutputLogNull& null)
{
    return log != nullptr ? *log : null;
}
