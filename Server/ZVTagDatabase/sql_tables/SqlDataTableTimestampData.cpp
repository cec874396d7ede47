/*
 * Steps through the records of a historic table for SQL and turns the current one into column
 * values. A time range or a key lookup begins a read, m_Context keeps its position, and GetValue
 * takes file name, offset and time from that position and leaves other columns to the derived
 * class. SQL times are in milliseconds and the table's in ticks, so times are converted on the way
 * in and out. FirstRecord or LookupFirstRecord has to succeed before the matching next call or
 * GetValue can deliver anything.
 */
#include "SqlDataTableTimestampData.h"

#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "SqlColumnRange.h"
#include "TextOutput.h"

#include <limits>

namespace {

// A bound of the range in ticks; false when it does not convert to a time.
bool BoundInTicks(CSqlValue const& bound, int64_t& ticks)
{
    CSqlValue time;
    if (!ConvertSqlKey(bound, ET_DATE_AND_TIME, time))
        return false;
    ticks = SqlMillisecondsToTicks(time.GetLINT());
    return true;
}

} // namespace

int64_t SqlMillisecondsToTicks(int64_t ms)
{
    // Values whose product would overflow are clamped to the int64_t limits, so a far-off bound
    // stays a far-off bound instead of changing sign.
    if (ms > std::numeric_limits<int64_t>::max() / SqlTicksPerMillisecond)
        return std::numeric_limits<int64_t>::max();
    if (ms < std::numeric_limits<int64_t>::min() / SqlTicksPerMillisecond)
        return std::numeric_limits<int64_t>::min();
    return ms * SqlTicksPerMillisecond;
}

bool ConvertSqlKey(CSqlValue const& key, ElementaryType type, CSqlValue& converted)
{
    if (key.IsNull())
        return false;
    // Converts a copy, so the caller's key keeps its type; after a failed conversion the content
    // of converted is not to be used.
    converted = key;
    CErrorLogToNull quiet;
    return converted.ChangeType(quiet, ErrorLocationNull(), type);
}

// ---------------------------------------------------------------------------

SqlDataTableTimestampData::SqlDataTableTimestampData(int id, CHistoricTable* table) : m_Id(id), m_pTable(table)
{
    // This reference is held until the destructor's Release.
    m_pTable->AddRef();
}

SqlDataTableTimestampData::~SqlDataTableTimestampData()
{
    // The read ends first, then each lock still held is given back; Release comes last because
    // unlocking goes through the table.
    EndRead();
    while (m_LockDepth > 0)
        UnlockDataTable();
    m_pTable->Release();
}

void SqlDataTableTimestampData::LockDataTable()
{
    m_pTable->GetLock().LockRead();
    ++m_LockDepth;
}

void SqlDataTableTimestampData::UnlockDataTable()
{
    if (m_LockDepth == 0)
        return;
    // A read must not outlive the lock it was begun under.
    EndRead();
    --m_LockDepth;
    m_pTable->GetLock().UnLockRead();
}

bool SqlDataTableTimestampData::GetTickRange(CSqlColumnRange const& range, int64_t& start, int64_t& end)
{
    // Both ends are inclusive, and a missing minimum or maximum leaves 0 or the largest int64_t.
    // An exclusive bound moves inward by one tick: exclusive bounds at ticks 1000 and 2000 give
    // 1001 to 1999, while both at 1000 give 1001 to 999, which FirstRecord treats as empty.
    int64_t low = 0;
    int64_t high = std::numeric_limits<int64_t>::max();
    CSqlValue bound;
    bool exclusive = false;
    if (range.GetMinimum(bound, exclusive)) {
        if (!BoundInTicks(bound, low))
            return false;
        if (exclusive && low < std::numeric_limits<int64_t>::max())
            ++low;
    }
    if (range.GetMaximum(bound, exclusive)) {
        if (!BoundInTicks(bound, high))
            return false;
        if (exclusive && high > std::numeric_limits<int64_t>::min())
            --high;
    }
    // Written only once both bounds have converted, so a failed call leaves the caller's range as
    // it was.
    start = low;
    end = high;
    return true;
}

bool SqlDataTableTimestampData::SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange* range)
{
    return range != nullptr && GetTickRange(*range, m_Start, m_End);
}

bool SqlDataTableTimestampData::EndRead()
{
    // Does nothing without an open read, so it can be called at any time. The result is always
    // false, which lets callers return it directly as "no record".
    if (m_bReading) {
        m_pTable->EndRead(m_Context);
        m_bReading = false;
    }
    return false;
}

bool SqlDataTableTimestampData::Started(bool found)
{
    // Set even when nothing was found, because EndRead would otherwise skip closing the read that
    // was just begun.
    m_bReading = true;
    return found || EndRead();
}

bool SqlDataTableTimestampData::FirstRecord()
{
    // m_Context is reused, so an earlier read must be closed before a new one begins.
    EndRead();
    m_bSingleRecord = false;
    if (m_Start > m_End)
        return false;
    return Started(m_pTable->BeginRead(m_Start, m_End, m_Context));
}

bool SqlDataTableTimestampData::NextRecord()
{
    if (!m_bReading)
        return false;
    // Running out of records closes the read; further calls then return false at once.
    return m_pTable->NextRecord(m_Context) || EndRead();
}

bool SqlDataTableTimestampData::LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys)
{
    EndRead();
    m_bSingleRecord = false;
    if (keyCount < 1 || keys == nullptr)
        return false;
    CSqlValue key;
    if (index == IndexTime) {
        if (!ConvertSqlKey(keys[0], ET_DATE_AND_TIME, key))
            return false;
        int64_t const time = SqlMillisecondsToTicks(key.GetLINT());
        // The same tick serves as start and end, so the range is a single point in time.
        return Started(m_pTable->BeginRead(time, time, m_Context));
    }
    if (index != IndexFileNameFileOffset && index != IndexFileName)
        return false;
    if (!ConvertSqlKey(keys[0], ET_WSTRING, key))
        return false;
    std::string file;
    key.GetStringValue(file);
    // With the offset key the lookup names one record; with the file name alone, under either
    // index, it reads the file's records.
    if (index == IndexFileNameFileOffset && keyCount >= 2) {
        CSqlValue offset;
        if (!ConvertSqlKey(keys[1], ET_UDINT, offset))
            return false;
        m_bSingleRecord = true;
        return Started(m_pTable->BeginReadRecord(file.c_str(), static_cast<unsigned>(file.size()), offset.GetUDINT(),
                                                 m_Context));
    }
    return Started(m_pTable->BeginReadFile(file.c_str(), static_cast<unsigned>(file.size()), m_Context));
}

bool SqlDataTableTimestampData::LookupNextRecord(uint32_t)
{
    // A lookup by file name and offset has one result, so the next step ends the read instead of
    // moving on.
    if (m_bSingleRecord)
        return EndRead();
    return NextRecord();
}

bool SqlDataTableTimestampData::GetPositionValue(CHistoricTable::ReadContext const& context, uint32_t column,
                                                 CSqlValue& value)
{
    switch (column) {
    case ColumnFileName: {
        char name[CHistoricTable::FileNameLength + 1];
        int const length = context.m_FileIterator->second.GetFileName(name);
        value = CSqlValue(std::string(name, static_cast<size_t>(length)), ET_WSTRING);
        return true;
    }
    case ColumnFileOffset:
        value = CSqlValue(context.m_nRecordIndex, ET_UDINT);
        return true;
    case ColumnTime:
        // The division drops any fraction of a millisecond.
        value = CSqlValue(int64_t(context.GetRecordTimestamp() / SqlTicksPerMillisecond), ET_DATE_AND_TIME);
        return true;
    default:
        return false;
    }
}

bool SqlDataTableTimestampData::GetValue(CDataFormatSettings const*, int instance, uint32_t column, CSqlValue& value)
{
    // Without an open read m_Context has no valid position, so no column can be delivered.
    if (instance != m_Id || !m_bReading || m_Context.m_pRecord == nullptr)
        return false;
    if (GetPositionValue(m_Context, column, value))
        return true;
    return GetRecordValue(column, m_Context.m_pRecord, value);
}

// ---------------------------------------------------------------------------

SqlDataTableHistoricData::SqlDataTableHistoricData(int id, CHistoricDataTable* table, uint32_t historicId,
                                                   ElementaryType type)
    : SqlDataTableTimestampData(id, table), m_HistoricId(historicId), m_Type(type)
{
}

void SqlDataTableHistoricData::GetOneLineSummary(CTextOutput& out)
{
    out.Print("HistoricData.%s", CHistoricDataIndex::GetHistoricTableName(m_HistoricId).c_str());
}

bool SqlDataTableHistoricData::GetHistoricRecordValue(ElementaryType type, unsigned recordSize, uint32_t column,
                                                      unsigned char const* record, CSqlValue& value)
{
    switch (column) {
    case ColumnQuality:
        // The quality is stored low byte first: bytes 0x34 and 0x12 give 0x1234.
        value = CSqlValue(uint32_t(record[CHistoricDataTable::QualityOffset] |
                                   record[CHistoricDataTable::QualityOffset + 1] << 8),
                          ET_UINT);
        return true;
    case ColumnValue: {
        CValue decoded;
        // A value that cannot be decoded reads as null and still returns true, since false stands
        // for an unknown column.
        if (CHistoricDataIndex::GetValueFromHistoricDataRecord(type, record, recordSize, decoded))
            static_cast<CValue&>(value) = decoded;
        else
            value.SetNull();
        return true;
    }
    case ColumnLogReason:
        value = CSqlValue(uint32_t(record[CHistoricDataTable::ReasonOffset]), ET_USINT);
        return true;
    default:
        return false;
    }
}

bool SqlDataTableHistoricData::GetRecordValue(uint32_t column, unsigned char const* record, CSqlValue& value)
{
    return GetHistoricRecordValue(m_Type, GetTable()->GetRecordSize(), column, record, value);
}
