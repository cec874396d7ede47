#pragma once

// One history read of one tag's history table, for an OPC UA client (from
// the history-read details) or a native client (from its history read
// request): raw values between two times (optionally with the bounding
// values and a limit), one aggregate per interval (processed), or the values
// at given times. Results are kept as history records ordered by a key: raw
// reads key by the record's time, at-time and processed reads by the index
// of the requested time or interval.
//
// A processor lives on the stack of one request on one thread. It holds the
// table's read lock for the whole read (the historian's flushes wait).
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "HistoricDataRecord.h"

class CHisdataReadRequest;
class CHistoricDataIndex;
class CHistoricDataTable;
struct OpcUATypeHistoryData;
struct OpcUATypeReadAtTimeDetails;
struct OpcUATypeReadProcessedDetails;
struct OpcUATypeReadRawModifiedDetails;

class TAG_DATABASE_API HistoricDataReadProcessor {
public:
    enum RequestType : uint32_t { RequestRaw = 1, RequestAtTime = 2, RequestProcessed = 3 };
    // The aggregates that are computed (the OPC HDA aggregate ids). Every
    // other code gives one empty result per interval.
    enum Aggregate : uint32_t {
        AggregateInterpolative = 1,
        AggregateTotal = 2,
        AggregateAverage = 3,
        AggregateCount = 5,
        AggregateMinimumActualTime = 7,
        AggregateMinimum = 8,
        AggregateMaximumActualTime = 9,
        AggregateMaximum = 10,
        AggregateStart = 11,
        AggregateEnd = 12,
        AggregateDelta = 13,
        AggregateRange = 18,
    };
    // Which timestamps an OPC UA data value carries.
    enum TimestampsToReturn : uint32_t { ReturnSource = 0, ReturnServer = 1, ReturnBoth = 2 };

    typedef std::multimap<int64_t, CHistoricDataRecord> MultiMapOfHistoricDataRecord;

    HistoricDataReadProcessor() = default;
    // Releases the table.
    ~HistoricDataReadProcessor();
    HistoricDataReadProcessor(HistoricDataReadProcessor const&) = delete;
    HistoricDataReadProcessor& operator=(HistoricDataReadProcessor const&) = delete;

    // The table of a history id, with a reference of its own; none when the
    // id is unknown. Takes the index's critical section.
    void SetHistoricDataTableFromHistoricId(CHistoricDataIndex& index, uint32_t historicId);
    // The given table (may be null), with a reference of its own.
    void SetHistoricDataTable(CHistoricDataTable* table);

    // Each takes the request's parameters and reads (ReadResults).
    void ProcessOpcHdaClassicRequest(CHisdataReadRequest const& request);
    // Raw. Times of 0 are "not given": only an end reads backwards from it
    // (the newest values), only a start reads forwards to the end of the
    // history, an end before the start reads backwards; both ends are
    // included.
    void ProcessOpcUARequest(OpcUATypeReadRawModifiedDetails const& details);
    // Processed with the aggregate code. The processing interval (ms) becomes
    // 100-ns units, truncated; a negative or NaN interval is refused (no
    // results), and so is one that would make too many intervals.
    void ProcessOpcUARequest(OpcUATypeReadProcessedDetails const& details, uint32_t aggregate);
    // At the requested times.
    void ProcessOpcUARequest(OpcUATypeReadAtTimeDetails const& details);

    // Reads the request set: nothing without a table or for a refused
    // interval; otherwise under the table's read lock.
    void ReadResults();

    // Appends one data value per result in ascending key order: the value,
    // the timestamps chosen (each the record's time) and the status
    // Bad_BoundNotFound for a missing bound (else Good, not encoded).
    void GetOpcUAHistoryData(uint32_t timestampsToReturn, OpcUATypeHistoryData& data) const;
    // The status of a record as an OPC UA data value: Bad_BoundNotFound for
    // a missing bound, Bad_NoData for no value at the time asked, else the
    // status code of the record's quality.
    static uint32_t GetOpcUAStatus(CHistoricDataRecord const& record);
    // Whether the record's data value carries its value: not when its
    // status is bad (a missing bound keeps its placeholder value).
    static bool HasOpcUAValue(CHistoricDataRecord const& record, uint32_t status);

    bool IsValidHistoricData() const { return m_pTable != nullptr; }
    // Stored records a raw read found in its range.
    uint32_t GetAvailableRecordCount() const { return m_nRecordsRead; }
    MultiMapOfHistoricDataRecord const& GetResults() const { return m_Results; }
    // True when a processed read's interval was refused.
    bool IsRefused() const { return m_bRefused; }

private:
    void ReadRaw();
    void ReadAtTime();
    void ReadProcessed();
    // Adds under the limit: with N results held, a reverse read keeps the
    // latest N keys, a forward read the earliest N.
    void AddResult(int64_t key, CHistoricDataRecord record);
    // The stored record LowerBound (or UpperBound) finds for time, or an
    // empty record at time marked as a missing bound.
    void AddBound(int64_t time, bool lower);

    uint32_t m_RequestType = 0;
    int64_t m_StartTime = 0;
    int64_t m_EndTime = 0;
    // An OPC UA raw read from s to e includes both ends: its bounds are
    // looked for at the end it gave, not one unit beyond.
    std::optional<int64_t> m_InclusiveStart;
    std::optional<int64_t> m_InclusiveEnd;
    uint32_t m_NumValues = 0;
    bool m_bReverse = false;
    bool m_bBounds = false;
    int64_t m_ResampleInterval = 0;
    uint32_t m_Aggregate = 0;
    std::vector<int64_t> m_RequestedTimes;
    bool m_bRefused = false;
    CHistoricDataTable* m_pTable = nullptr;
    uint32_t m_nRecordsRead = 0;
    MultiMapOfHistoricDataRecord m_Results;
};
