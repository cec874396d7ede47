#pragma once

// Cursors over a time-keyed historic record table: the base reads a table by
// time range (the range of WHERE on the time column is applied to the files
// themselves, so a day of a week-long history reads one day of records), by
// record (file name and position) or by file, and gives the first three
// columns of every such table: FileName, FileOffset (the record's index in
// its file) and the record time in milliseconds. SqlDataTableHistoricData
// adds the columns of one tag's history: Quality, Value and LogReason.
//
// Locking: the executor brackets the cursor's use with the table's reader
// lock (LockDataTable); the historian's flushes wait meanwhile.
#include "ZVTagDatabaseExport.h"

#include "DataTable.h"
#include "ElementaryType.h"
#include "HistoricTable.h"

#include <cstdint>
#include <string>

class CHistoricDataTable;

// The key converted to type with the value-conversion rules, messages
// dropped; false when it is NULL or does not convert.
TAG_DATABASE_API bool ConvertSqlKey(CSqlValue const& key, ElementaryType type, CSqlValue& converted);

// SQL times are milliseconds; record times 100-ns ticks.
constexpr int64_t SqlTicksPerMillisecond = 10000;
// Milliseconds to ticks, saturating at the ends of the 64-bit range.
TAG_DATABASE_API int64_t SqlMillisecondsToTicks(int64_t ms);

class TAG_DATABASE_API SqlDataTableTimestampData : public DataTable {
public:
    // Columns every time-keyed table starts with.
    enum Column : uint32_t { ColumnFileName = 0, ColumnFileOffset = 1, ColumnTime = 2 };
    // Indexes every time-keyed table declares, in this order.
    enum Index : uint32_t { IndexFileNameFileOffset = 0, IndexTime = 1, IndexFileName = 2 };

    // Takes a reference of its own to the table.
    SqlDataTableTimestampData(int id, CHistoricTable* table);
    // Ends a read still open, releases the lock still held and the table.
    ~SqlDataTableTimestampData() override;

    bool RequiresLock() override { return true; }
    void LockDataTable() override;
    void UnlockDataTable() override;
    // The time column's bounds become the range of the scans: milliseconds
    // to ticks, an exclusive minimum one tick later, an exclusive maximum one
    // tick earlier. False, range unchanged, when a bound is no time.
    bool SetDirectColumnRangeFilter(CSqlExecuteContext& context, CSqlColumnRange* range) override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // Index 0: (file name, offset) is one record, (file name) alone every
    // record of the file; index 1: the records at exactly that time; index
    // 2: every record of the file.
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    // Columns 0-2; the others are the derived table's (GetRecordValue).
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;

    int64_t GetRangeStart() const { return m_Start; }
    int64_t GetRangeEnd() const { return m_End; }

    // FileName, FileOffset or the time of the record a read stands on;
    // false for another column.
    static bool GetPositionValue(CHistoricTable::ReadContext const& context, uint32_t column, CSqlValue& value);
    // The range of a time column's bounds in ticks (see
    // SetDirectColumnRangeFilter); false when a bound is no time.
    static bool GetTickRange(CSqlColumnRange const& range, int64_t& start, int64_t& end);

protected:
    // A column past the first three of the current record; false for a
    // column the table does not have.
    virtual bool GetRecordValue(uint32_t column, unsigned char const* record, CSqlValue& value) = 0;

    CHistoricTable* GetTable() const { return m_pTable; }

private:
    // Ends the open read; false, for the callers' convenience.
    bool EndRead();
    // The result of a begun read: ended at once when it found nothing.
    bool Started(bool found);

    int m_Id;
    CHistoricTable* m_pTable;
    int64_t m_Start = 0;
    int64_t m_End = INT64_MAX;
    CHistoricTable::ReadContext m_Context;
    bool m_bReading = false;
    bool m_bSingleRecord = false;
    int m_LockDepth = 0;
};

// One tag's history table: FileName, FileOffset, ValueTime, Quality, Value
// (decoded in the tag's type), LogReason.
class TAG_DATABASE_API SqlDataTableHistoricData : public SqlDataTableTimestampData {
public:
    enum Column : uint32_t { ColumnQuality = 3, ColumnValue = 4, ColumnLogReason = 5 };

    SqlDataTableHistoricData(int id, CHistoricDataTable* table, uint32_t historicId, ElementaryType type);

    // "HistoricData.Historic%06u".
    void GetOneLineSummary(CTextOutput& out) override;
    uint32_t GetHistoricId() const { return m_HistoricId; }

    // Quality, Value and LogReason of a record of the type; false for any
    // other column.
    static bool GetHistoricRecordValue(ElementaryType type, unsigned recordSize, uint32_t column,
                                       unsigned char const* record, CSqlValue& value);

protected:
    bool GetRecordValue(uint32_t column, unsigned char const* record, CSqlValue& value) override;

private:
    uint32_t m_HistoricId;
    ElementaryType m_Type;
};
