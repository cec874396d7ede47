/*
 * Keeps the latest received, sent and message entries of a tag in a ring of fixed capacity, where
 * each slot owns a heap copy of its bytes. The logging methods make that copy and hand it to
 * AddEntry, which numbers it and, once the ring is full, overwrites the oldest. A reader takes
 * what is newer than a known number into a log of its own, which can then be printed or saved.
 * Some methods call others while holding m_Lock, so the lock must let the same thread enter again.
 */
#include "TagDataLog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "ZVScopedLock.h"
#include "ZVString.h"
#include "ZVUtf8.h"
#include "InputBytesLeft.h"

namespace {

// Bytes of an entry in the record before its data.
constexpr unsigned EntryHeaderBytes = 4 + 1 + 8 + 4;

} // namespace

// --- LogEntry

void CTagDataLog::LogEntry::FreeData()
{
    // Clearing the pointer makes a second call harmless, which matters because a reused slot is
    // freed twice on its way through AddEntry.
    delete[] m_pData;
    m_pData = nullptr;
    m_Size = 0;
}

void CTagDataLog::LogEntry::SendToOutputLog(CZVTimeZone const* zone, COutputLog& log) const
{
    CZVTimestamp local = m_Time;
    local.ToLocalTime(zone);
    char timeOfDay[24];
    local.TimeOfDayToText(timeOfDay);

    if (m_Type == LogTypeMessage) {
        char text[256];
        // The limit leaves one byte of the buffer for the terminator.
        unsigned const n = m_pData != nullptr ? zv_zvchar_from_utf8(m_pData, m_Size, text, sizeof text - 1) : 0;
        text[n] = '\0';
        log.PrintWarning("%s %s", timeOfDay, text);
        return;
    }

    char const* kind = m_Type == LogTypeRx ? "Rx" : m_Type == LogTypeTx ? "Tx" : "Unk";
    // Data without bytes prints no line at all.
    for (uint32_t offset = 0; offset < m_Size; offset += BytesPerLine) {
        std::string line;
        if (offset == 0) {
            line = timeOfDay;
            line += ' ';
            line += kind;
        } else {
            // Stands in for the time, a space and a two-letter kind, so with a 12-character time
            // the hex columns line up.
            line.assign(15, ' ');
        }
        uint32_t const n = std::min<uint32_t>(BytesPerLine, m_Size - offset);
        char hex[4];
        for (uint32_t i = 0; i < n; ++i) {
            zv_sprintf(hex, sizeof hex, " %02X", m_pData[offset + i]);
            line += hex;
        }
        // Each missing byte of a short last line takes three blanks, which keeps the text column
        // in place.
        line.append(3 * (BytesPerLine - n), ' ');
        line += "  ";
        for (uint32_t i = 0; i < n; ++i) {
            // isprint is undefined for negative values, so the byte is passed as unsigned.
            unsigned char const c = m_pData[offset + i];
            line += std::isprint(c) ? static_cast<char>(c) : '.';
        }
        log.AppendMessage(COutputLog::LogTypeInformation, 0, line.data(), static_cast<unsigned>(line.size()));
    }
}

// --- CTagDataLog

CTagDataLog::CTagDataLog(int capacity)
{
    AllocateCapacity(capacity);
}

CTagDataLog::~CTagDataLog()
{
    Clear();
}

void CTagDataLog::Clear()
{
    CZVScopedLock lock(m_Lock);
    if (m_pEntries != nullptr) {
        // The bytes go slot by slot before the array holding their pointers. m_LastSequenceNumber
        // is kept, so numbering continues after a clear.
        for (int32_t i = 0; i < m_Capacity; ++i)
            m_pEntries[i].FreeData();
        delete[] m_pEntries;
    }
    m_pEntries = nullptr;
    m_Capacity = 0;
    m_NextIndex = 0;
    m_FirstIndex = 0;
    m_Count = 0;
}

// Drops all entries. A capacity of 0 or less leaves no slots, and AddEntry then discards what it
// gets.
void CTagDataLog::AllocateCapacity(int capacity)
{
    CZVScopedLock lock(m_Lock);
    Clear();
    if (capacity > 0) {
        m_pEntries = new LogEntry[capacity];
        m_Capacity = capacity;
    }
}

// Counts i from the oldest entry. With capacity 4 and the oldest in slot 3, entry 2 is in slot (3
// + 2) % 4 = 1. The log must have slots, or the modulo divides by zero.
CTagDataLog::LogEntry const& CTagDataLog::GetEntry(int i) const
{
    return m_pEntries[(m_FirstIndex + static_cast<uint32_t>(i)) % static_cast<uint32_t>(m_Capacity)];
}

// The caller holds the lock and has checked that there are slots. With capacity 3, all full and
// the oldest in slot 0, slot 0 is handed out, the count stays 3 and slot 1 becomes the oldest.
CTagDataLog::LogEntry& CTagDataLog::GetNextFreeEntry()
{
    LogEntry& entry = m_pEntries[m_NextIndex];
    m_NextIndex = (m_NextIndex + 1) % static_cast<uint32_t>(m_Capacity);
    if (++m_Count > m_Capacity) {
        // Full: the slot handed out is the oldest entry's.
        entry.FreeData();
        --m_Count;
        m_FirstIndex = (m_FirstIndex + 1) % static_cast<uint32_t>(m_Capacity);
    }
    return entry;
}

// Takes ownership of data, which must come from new[] of unsigned char, and deletes it even when
// nothing can be stored.
void CTagDataLog::AddEntry(LogType type, unsigned int size, unsigned char* data)
{
    CZVScopedLock lock(m_Lock);
    if (m_Capacity <= 0) {
        delete[] data;
        return;
    }
    LogEntry& entry = GetNextFreeEntry();
    entry.FreeData();
    entry.m_SequenceNumber = ++m_LastSequenceNumber;
    entry.m_Type = type;
    entry.m_Time = CZVTimestamp::UTCNow();
    // A size never goes with a null pointer; printing, copying and saving rely on that.
    entry.m_Size = data != nullptr ? size : 0;
    entry.m_pData = data;
}

void CTagDataLog::AddCopy(LogType type, unsigned int size, unsigned char const* bytes)
{
    unsigned char* copy = nullptr;
    if (size > 0 && bytes != nullptr) {
        // Copied before AddEntry takes the lock, so the lock is held only briefly.
        copy = new unsigned char[size];
        std::memcpy(copy, bytes, size);
    }
    AddEntry(type, copy != nullptr ? size : 0, copy);
}

void CTagDataLog::LogRxData(unsigned int size, unsigned char const* bytes)
{
    AddCopy(LogTypeRx, size, bytes);
}

void CTagDataLog::LogTxData(unsigned int size, unsigned char const* bytes)
{
    AddCopy(LogTypeTx, size, bytes);
}

void CTagDataLog::LogMessageVA(char const* format, va_list args)
{
    char text[MaxMessageBytes];
    unsigned const length = zv_vsprintf_with_elipsis(text, sizeof text, format, args);
    // Text that cannot be formatted is not logged.
    if (length == ZV_SPRINTF_ENCODING_ERROR)
        return;
    LogMessage(length, text);
}

void CTagDataLog::LogMessage(unsigned int length, char const* text)
{
    // Messages are stored as UTF-8 without a terminator; the length is measured first to size the
    // buffer.
    unsigned const utf8Length = zv_utf8len_of_zvchar(text, length, UINT_MAX);
    unsigned char* utf8 = utf8Length > 0 ? new unsigned char[utf8Length] : nullptr;
    unsigned const copied = utf8 != nullptr ? zv_utf8_from_zvchar(text, length, utf8, utf8Length) : 0;
    AddEntry(LogTypeMessage, copied, utf8);
}

void CTagDataLog::CopyNewMessages(unsigned int afterNumber, CTagDataLog& target) const
{
    if (&target == this)
        return;
    // The target is the caller's private copy: only this log's lock is held.
    CZVScopedLock lock(m_Lock);
    target.Clear();
    if (m_Capacity > 0) {
        target.m_pEntries = new LogEntry[m_Capacity];
        target.m_Capacity = m_Capacity;
    }
    // A last number below the reader's means the numbering began anew, so all entries count as
    // new. With last number 15, a reader at 12 gets 13 to 15, while one at 120 gets everything.
    bool const restarted = m_LastSequenceNumber < afterNumber;
    for (int32_t i = 0; i < m_Count; ++i) {
        LogEntry const& entry = GetEntry(i);
        if (!restarted && entry.m_SequenceNumber <= afterNumber)
            continue;
        // Cannot run past the end, as the target has as many slots as this log.
        LogEntry& copy = target.m_pEntries[target.m_Count++];
        copy.m_SequenceNumber = entry.m_SequenceNumber;
        copy.m_Type = entry.m_Type;
        copy.m_Time = entry.m_Time;
        if (entry.m_Size > 0) {
            copy.m_pData = new unsigned char[entry.m_Size];
            std::memcpy(copy.m_pData, entry.m_pData, entry.m_Size);
            copy.m_Size = entry.m_Size;
        }
    }
    target.m_FirstIndex = 0;
    target.m_NextIndex = m_Capacity > 0 ? static_cast<uint32_t>(target.m_Count) % static_cast<uint32_t>(m_Capacity) : 0;
    target.m_LastSequenceNumber = m_LastSequenceNumber;
}

// Takes no lock, so no other thread may change the log meanwhile. Entries go out oldest first,
// which lets LoadDataLog start its ring at slot 0.
void CTagDataLog::SaveDataLog(CBinaryOutput& out) const
{
    out << static_cast<int>(m_Count);
    for (int32_t i = 0; i < m_Count; ++i) {
        LogEntry const& entry = GetEntry(i);
        out << entry.m_SequenceNumber << static_cast<unsigned char>(entry.m_Type) << entry.m_Time << entry.m_Size;
        if (entry.m_Size > 0)
            out.Write(entry.m_pData, entry.m_Size);
    }
    // Written separately, because an empty log can still have a last number.
    out << m_LastSequenceNumber;
}

void CTagDataLog::LoadDataLog(CBinaryInput& in)
{
    Clear();
    int count;
    in >> count;
    if (count < 0)
        throw std::length_error("length out of bound");
    // The extra 4 bytes are the last sequence number after the entries.
    RequireInputBytes(in, uint64_t(count) * EntryHeaderBytes + 4);

    // Read aside, so that a damaged record leaves an empty log.
    std::unique_ptr<LogEntry[]> entries(count > 0 ? new LogEntry[count] : nullptr);
    // Frees the entries' bytes if reading throws. It is declared after the array's owner and so
    // destroyed before it, while the slots still exist.
    struct FreeAll {
        LogEntry* m_pEntries;
        int m_Count;
        bool m_bKeep = false;
        ~FreeAll()
        {
            if (!m_bKeep)
                for (int i = 0; i < m_Count; ++i)
                    m_pEntries[i].FreeData();
        }
    } freeAll{entries.get(), count};

    for (int i = 0; i < count; ++i) {
        LogEntry& entry = entries[i];
        unsigned char type;
        uint32_t size;
        in >> entry.m_SequenceNumber >> type >> entry.m_Time >> size;
        entry.m_Type = static_cast<LogType>(type);
        RequireInputBytes(in, size);
        if (size > 0) {
            // Stored in the entry before the read, so that FreeAll also finds it when the read
            // fails.
            entry.m_pData = new unsigned char[size];
            entry.m_Size = size;
            in.Read(entry.m_pData, size);
        }
    }
    uint32_t last;
    in >> last;

    CZVScopedLock lock(m_Lock);
    // From here the log owns the bytes, so the cleanup must be switched off.
    freeAll.m_bKeep = true;
    m_pEntries = entries.release();
    // The loaded ring is exactly full, so the oldest and the next slot are both 0 and the next
    // entry replaces the oldest.
    m_Capacity = count;
    m_Count = count;
    m_FirstIndex = 0;
    m_NextIndex = 0;
    m_LastSequenceNumber = last;
}

// Also runs without the lock, and so suits a log that only the caller uses.
void CTagDataLog::SendLogToOutputLog(CZVTimeZone const* zone, COutputLog& log) const
{
    for (int32_t i = 0; i < m_Count; ++i)
        GetEntry(i).SendToOutputLog(zone, log);
}
