// The historic record table: reading records by time range, by file and by
// record through a read context. The caller holds the table's read lock.
#include <algorithm>
#include <climits>
#include <cstring>

#include "HistoricTable.h"
#include "ZVFile.h"
#include "ZVFileSystemInterface.h"
#include "ZVTimestamp.h"
#include "detail/HistoricTableDetail.h"

namespace {

// Bytes a context reads ahead from a file in one call.
constexpr unsigned int kReadAheadBytes = 64u << 10;

}  // namespace

// --- ReadContext ------------------------------------------------------------------

CHistoricTable::ReadContext::ReadContext()
    : m_StartTime(0),
      m_EndTime(LLONG_MAX),
      m_State(ReadContextNone),
      m_FileIterator(),
      m_nRecordIndex(0),
      m_pFile(nullptr),
      m_nRecordSize(0),
      m_pBuffer(nullptr),
      m_pRecord(nullptr),
      m_nFilesOpened(0),
      m_nRecordsRead(0),
      m_nBufferRecords(0),
      m_nBufferFill(0),
      m_nBufferPos(0),
      m_bEndOfFile(false)
{
}

CHistoricTable::ReadContext::~ReadContext()
{
    delete m_pFile;
    delete[] m_pBuffer;
}

void CHistoricTable::ReadContext::InitReadContext(ZVFileSystemInterface* fileSystem, long long start, long long end,
                                                  unsigned int recordSize, ReadContextState state)
{
    if (m_pFile == nullptr)
        m_pFile = fileSystem->GetFile();
    else if (m_pFile->IsFileOpen())
        (void)m_pFile->CloseFile();   // a read that was not ended; read-only, nothing to lose
    m_StartTime = start;
    m_EndTime = end;
    m_State = state;
    if (recordSize != m_nRecordSize || m_pBuffer == nullptr) {
        delete[] m_pBuffer;
        m_nRecordSize = recordSize;
        m_nBufferRecords = std::max(1u, kReadAheadBytes / recordSize);
        m_pBuffer = new unsigned char[static_cast<size_t>(m_nBufferRecords) * recordSize];
    }
    m_pRecord = m_pBuffer;
    m_nFilesOpened = 0;
    m_nRecordsRead = 0;
    ResetReadAhead();
}

void CHistoricTable::ReadContext::ResetReadAhead()
{
    m_nBufferFill = 0;
    m_nBufferPos = 0;
    m_bEndOfFile = false;
}

// Points m_pRecord at the next whole record of the open file, reading ahead
// when the buffer holds no whole record. False at the end of the file, on a
// failed read and before a trailing partial record.
bool CHistoricTable::ReadContext::ReadRecordIntoBuffer()
{
    if (m_nBufferFill - m_nBufferPos < m_nRecordSize) {
        if (m_bEndOfFile || m_pFile == nullptr || !m_pFile->IsFileOpen())
            return false;
        unsigned int leftover = m_nBufferFill - m_nBufferPos;
        std::memmove(m_pBuffer, m_pBuffer + m_nBufferPos, leftover);
        m_nBufferFill = leftover;
        m_nBufferPos = 0;
        // A one-record read needs no more than its record.
        unsigned int capacity = m_State == ReadContextRecord ? m_nRecordSize : m_nBufferRecords * m_nRecordSize;
        while (m_nBufferFill < capacity) {
            unsigned int count = 0;
            if (!m_pFile->ReadBytes(m_pBuffer + m_nBufferFill, capacity - m_nBufferFill, count) || count == 0) {
                m_bEndOfFile = true;
                break;
            }
            m_nBufferFill += count;
        }
        if (m_nBufferFill < m_nRecordSize)
            return false;
    }
    m_pRecord = m_pBuffer + m_nBufferPos;
    m_nBufferPos += m_nRecordSize;
    ++m_nRecordsRead;
    return true;
}

bool CHistoricTable::ReadContext::HistoricFileReadNextRecord()
{
    if (!ReadRecordIntoBuffer())
        return false;
    for (;;) {
        long long t = GetRecordTimestamp();
        if (t >= m_StartTime && t <= m_EndTime)
            return true;
        ++m_nRecordIndex;
        if (!ReadRecordIntoBuffer())
            return false;
    }
}

bool CHistoricTable::ReadContext::HistoricFileNextRecord(CZVFilePath const& folder, MapOfHistoricFile const& files)
{
    while (m_FileIterator != files.end()) {
        if (m_FileIterator->second.OverlapsSearchRange(m_StartTime, m_EndTime)) {
            ++m_nFilesOpened;
            CZVFilePath path;
            m_FileIterator->second.GetFilePath(folder, path);
            if (m_pFile->OpenFileForRead(path, false)) {
                ResetReadAhead();
                m_nRecordIndex = 0;
                if (HistoricFileReadNextRecord())
                    return true;
                (void)m_pFile->CloseFile();
            }
        }
        // A read of one named file never goes on to the files after it.
        if (m_State == ReadContextFile)
            return false;
        ++m_FileIterator;
    }
    return false;
}

long long CHistoricTable::ReadContext::GetRecordTimestamp() const
{
    return HistoricRecordTimestamp(m_pRecord);
}

// --- the table's reads -------------------------------------------------------------

namespace {

// The file of the map that has the name's span; end() when the name does not
// parse or no file has that span.
CHistoricTable::MapOfHistoricFile::const_iterator FindNamedFile(CHistoricTable::MapOfHistoricFile const& files,
                                                                char const* name, unsigned int length)
{
    CZVTimestamp start, end;
    if (!ParseHistoricFileName(name, length, start, end))
        return files.end();
    auto file = files.find(end.GetValue());
    // Only the file of that name: another file that happens to end at the
    // same time holds other records.
    if (file == files.end() || file->second.m_StartTime != start.GetValue())
        return files.end();
    return file;
}

}  // namespace

bool CHistoricTable::BeginRead(long long start, long long end, ReadContext& context) const
{
    InitRead(context, start, end, ReadContext::ReadContextRange);
    context.m_FileIterator = m_Files.begin();
    context.m_nRecordIndex = 0;
    return context.HistoricFileNextRecord(m_FolderPath, m_Files);
}

bool CHistoricTable::BeginReadFLowerBound(long long time, ReadContext& context) const
{
    InitRead(context, 0, time, ReadContext::ReadContextRange);
    auto file = m_Files.upper_bound(time);
    if (!m_Files.empty() && file != m_Files.begin())
        --file;
    context.m_FileIterator = file;
    context.m_nRecordIndex = 0;
    return context.HistoricFileNextRecord(m_FolderPath, m_Files);
}

bool CHistoricTable::BeginReadFile(char const* name, unsigned int length, ReadContext& context) const
{
    InitRead(context, 0, LLONG_MAX, ReadContext::ReadContextFile);
    auto file = FindNamedFile(m_Files, name, length);
    context.m_FileIterator = file;
    if (file == m_Files.end())
        return false;
    context.m_nRecordIndex = 0;
    return context.HistoricFileNextRecord(m_FolderPath, m_Files);
}

bool CHistoricTable::BeginReadRecord(char const* name, unsigned int length, unsigned int index,
                                     ReadContext& context) const
{
    InitRead(context, 0, LLONG_MAX, ReadContext::ReadContextRecord);
    auto file = FindNamedFile(m_Files, name, length);
    context.m_FileIterator = file;
    if (file == m_Files.end())
        return false;
    context.m_nRecordIndex = index;
    if (index >= file->second.m_nRecords)
        return false;
    unsigned long long offset = static_cast<unsigned long long>(index) * m_nRecordSize;
    if (offset > UINT_MAX)
        return false;
    CZVFilePath path;
    file->second.GetFilePath(m_FolderPath, path);
    ++context.m_nFilesOpened;
    if (!context.m_pFile->OpenFileForRead(path, false))
        return false;
    if (!context.m_pFile->SkipBytes(static_cast<unsigned int>(offset)))
        return false;
    return context.HistoricFileReadNextRecord();
}

bool CHistoricTable::NextRecord(ReadContext& context) const
{
    if (context.m_State != ReadContext::ReadContextRange && context.m_State != ReadContext::ReadContextFile)
        return false;
    // Nothing open: the read has ended (or never found a record).
    if (context.m_pFile == nullptr || !context.m_pFile->IsFileOpen())
        return false;
    ++context.m_nRecordIndex;
    if (context.HistoricFileReadNextRecord())
        return true;
    (void)context.m_pFile->CloseFile();
    context.ResetReadAhead();
    if (context.m_State != ReadContext::ReadContextRange)
        return false;
    ++context.m_FileIterator;
    return context.HistoricFileNextRecord(m_FolderPath, m_Files);
}

void CHistoricTable::EndRead(ReadContext& context) const
{
    if (context.m_pFile != nullptr)
        (void)context.m_pFile->CloseFile();   // read-only: a failed close loses nothing
    context.ResetReadAhead();
}
