#pragma once

// The history of one tag: a historic record table of fixed-size records
// {i64 time (100-ns units), u16 quality, u8 reason, value}, where the value's
// form and size follow the tag's elementary type (see CHistoricDataIndex),
// plus the two look-ups a plot read needs at the edges of its window.
#include "DriverKitExport.h"
#include "ElementaryType.h"
#include "HistoricTable.h"

class DRIVERKIT_API CHistoricDataTable : public CHistoricTable {
public:
    // Offsets within a record.
    static constexpr unsigned QualityOffset = 8;
    static constexpr unsigned ReasonOffset = 10;
    static constexpr unsigned ValueOffset = 11;

    // recordSize is the type's (CHistoricDataIndex::GetHistoricRecordSize).
    CHistoricDataTable(ZVFileSystemInterface* fileSystem, ElementaryType type, unsigned int recordSize,
                       HistoricTableErrorSummary* summary);

    ElementaryType GetElementaryType() const { return m_Type; }

    // The caller holds the read lock. Both copy the record-size bytes of the
    // record found into record and return false when there is none; only
    // records already in the files count.
    // The last record at or before time (the latest written of equal times).
    bool LowerBound(long long time, unsigned char* record) const;
    // The first record at or after time (the earliest written of equal times).
    bool UpperBound(long long time, unsigned char* record) const;

private:
    // Scans one file for the record of [start, end] that `better` prefers;
    // true when the file holds one.
    template <class Better>
    bool ScanFile(MapOfHistoricFile::const_iterator file, long long start, long long end, unsigned char* record,
                  Better better) const;

    ElementaryType m_Type;
};
