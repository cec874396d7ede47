#include "HistoricDataTable.h"

#include <climits>
#include <cstring>

CHistoricDataTable::CHistoricDataTable(ZVFileSystemInterface* fileSystem, ElementaryType type,
                                       unsigned int recordSize, HistoricTableErrorSummary* summary)
    : CHistoricTable(fileSystem, recordSize, summary), m_Type(type)
{
}

template <class Better>
bool CHistoricDataTable::ScanFile(MapOfHistoricFile::const_iterator file, long long start, long long end,
                                  unsigned char* record, Better better) const
{
    ReadContext context;
    InitRead(context, start, end, ReadContext::ReadContextFile);
    context.m_FileIterator = file;
    bool found = false;
    long long best = 0;
    // Records of a file are in append order, not necessarily in time order.
    for (bool more = context.HistoricFileNextRecord(m_FolderPath, m_Files); more; more = NextRecord(context)) {
        long long const t = context.GetRecordTimestamp();
        if (!found || better(t, best)) {
            found = true;
            best = t;
            std::memcpy(record, context.m_pRecord, m_nRecordSize);
        }
    }
    EndRead(context);
    return found;
}

bool CHistoricDataTable::LowerBound(long long time, unsigned char* record) const
{
    // Files are keyed by their (exclusive) end and never overlap: from the
    // file that may hold time back to the oldest, the first file with a
    // record at or before time holds the answer.
    auto file = m_Files.upper_bound(time);
    while (true) {
        if (file != m_Files.end() &&
            ScanFile(file, LLONG_MIN, time, record, [](long long t, long long best) { return t >= best; }))
            return true;
        if (file == m_Files.begin())
            return false;
        --file;
    }
}

bool CHistoricDataTable::UpperBound(long long time, unsigned char* record) const
{
    for (auto file = m_Files.upper_bound(time); file != m_Files.end(); ++file)
        if (ScanFile(file, time, LLONG_MAX, record, [](long long t, long long best) { return t < best; }))
            return true;
    return false;
}
