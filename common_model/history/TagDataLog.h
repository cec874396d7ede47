#pragma once

// The bounded communication log of a tag (a driver channel or device):
// received and transmitted frames and text messages, each numbered and
// timestamped, kept in a ring that drops the oldest entry when full. The
// numbers never go back while the log lives (clearing keeps the counter), so
// a client can poll for the entries after the last number it has seen.
//
// Adding and copying out exclude each other through the log's recursive lock;
// saving and printing do not lock: callers save or print a copy made by
// CopyNewMessages, or a log no other thread adds to.
#include <cstdarg>
#include <cstdint>

#include "CommonModelExport.h"
#include "ZVCriticalSection.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CZVTimeZone;

class COMMON_MODEL_API CTagDataLog {
public:
    enum LogType : uint8_t {
        LogTypeMessage = 0, // a text, printed as a warning
        LogTypeRx = 1,      // received bytes
        LogTypeTx = 2,      // transmitted bytes
    };

    struct LogEntry {
        uint32_t m_SequenceNumber = 0;
        LogType m_Type = LogTypeMessage;
        CZVTimestamp m_Time;
        uint32_t m_Size = 0;
        unsigned char* m_pData = nullptr;

        void FreeData();
        // Data entries: lines of 16 bytes as hexadecimal and characters, the
        // first headed by the time of day and "Rx", "Tx" or "Unk", the others
        // by 15 blanks, each as an information message. Messages: one warning
        // "<time of day> <text>". The time is shown in the zone's local time.
        void SendToOutputLog(CZVTimeZone const* zone, COutputLog& log) const;
    };

    // Longest formatted message of LogMessageVA, in bytes with terminator.
    static constexpr unsigned MaxMessageBytes = 512;
    // Bytes of one dump line.
    static constexpr unsigned BytesPerLine = 16;

    explicit CTagDataLog(int capacity);
    ~CTagDataLog();
    CTagDataLog(CTagDataLog const&) = delete;
    CTagDataLog& operator=(CTagDataLog const&) = delete;

    // Clears the log and gives it a new capacity (a negative one counts as 0).
    void AllocateCapacity(int capacity);
    // Frees every entry and the ring; capacity, indexes and count become 0.
    // The last sequence number is kept.
    void Clear();

    void LogRxData(unsigned int size, unsigned char const* bytes);
    void LogTxData(unsigned int size, unsigned char const* bytes);
    // Formats at most 511 bytes (a cut text ends in "...") and logs them.
    void LogMessageVA(char const* format, va_list args) __attribute__((format(printf, 2, 0)));
    void LogMessage(unsigned int length, char const* text);
    // Takes ownership of data (new[]): numbers, stamps and stores the entry,
    // dropping the oldest when full. A log of capacity 0 frees the data.
    void AddEntry(LogType type, unsigned int size, unsigned char* data);

    // Gives target this log's capacity (clearing it) and copies, oldest first,
    // the entries numbered above afterNumber; every entry when this log's
    // last number is below afterNumber (the log was restarted).
    void CopyNewMessages(unsigned int afterNumber, CTagDataLog& target) const;

    // i32 count, the entries oldest first (u32 number, u8 type, 8-byte time,
    // u32 size, the bytes), u32 last sequence number.
    void SaveDataLog(CBinaryOutput& out) const;
    // Clears and reads the record; a log of count entries has that capacity.
    // A negative count throws std::length_error("length out of bound"); a
    // count or size beyond the bytes left throws the stream's end-of-data
    // exception before allocating. After a throw the log is empty.
    void LoadDataLog(CBinaryInput& in);
    // Every entry, oldest first.
    void SendLogToOutputLog(CZVTimeZone const* zone, COutputLog& log) const;

    int GetCapacity() const { return m_Capacity; }
    int GetCount() const { return m_Count; }
    unsigned int GetFirstIndex() const { return m_FirstIndex; }
    unsigned int GetNextIndex() const { return m_NextIndex; }
    unsigned int GetLastSequenceNumber() const { return m_LastSequenceNumber; }
    // The i-th entry held, 0 being the oldest (i below GetCount()).
    LogEntry const& GetEntry(int i) const;

private:
    LogEntry& GetNextFreeEntry();
    void AddCopy(LogType type, unsigned int size, unsigned char const* bytes);

    int32_t m_Capacity = 0;
    uint32_t m_LastSequenceNumber = 0;
    uint32_t m_NextIndex = 0;
    uint32_t m_FirstIndex = 0;
    int32_t m_Count = 0;
    LogEntry* m_pEntries = nullptr;
    mutable CZVCriticalSection m_Lock;
};
