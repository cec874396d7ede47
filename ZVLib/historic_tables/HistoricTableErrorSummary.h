#pragma once

// The error summary of a historic record table: file-system errors plus the
// number of records that were dropped. Guarded by the base class's lock.
#include <cstdint>

#include "FileSystemErrorSummary.h"

class ZVLIB_API HistoricTableErrorSummary : public FileSystemErrorSummary {
public:
    HistoricTableErrorSummary();

    void AddRecordLostCount(unsigned int count);
    unsigned int GetRecordLostCount() const;
    // True when records were lost or any file-system error was counted.
    bool HasError() const;
    // The file-system summary, then "Lost Records (n)" (after ", " when
    // file-system errors were printed) when records were lost.
    void GetHistoricTableErrorSummary(CTextOutput& out) const;

protected:
    uint32_t m_nRecordsLost;
};
