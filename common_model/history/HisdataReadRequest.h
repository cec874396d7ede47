#pragma once

// One read of one historic item, as a client's History Read request carries
// it: raw values in a time range (type 1), values at given times (type 2) or
// processed values over a time range (type 3).
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <vector>

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CHisdataReadRequest {
public:
    enum ReadType : unsigned int { ReadRaw = 1, ReadAtTime = 2, ReadProcessed = 3 };

    // Timestamps one request may carry: fewer than 4096.
    static constexpr unsigned int MaxTimestamps = 4095;

    // Type 0: all numbers 0, no timestamps, unset times.
    CHisdataReadRequest() = default;
    // Raw values between start and end.
    CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId, CZVTimestamp const& start,
                        CZVTimestamp const& end, unsigned int numValues, bool readReverse, bool bounds);
    // Values at the given times (copied).
    CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId, unsigned int numTimestamps,
                        long long const* timestamps);
    // Processed values; read reverse is set when start is later than end.
    CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId, CZVTimestamp const& start,
                        CZVTimestamp const& end, long long resampleInterval, unsigned int aggregate);

    // u32 call index, u8 type, u32 historic id, then the fields of the type.
    // The version does not change the format. Loading throws
    // std::invalid_argument("invalid type") for a type other than 1-3 and
    // std::length_error("too many timestamps") for 4096 timestamps or more
    // (or more than the bytes left hold) before any timestamp is read. A
    // processed read gets read reverse from its start and end.
    void SaveReadRequest(unsigned short version, CBinaryOutput& out) const;
    void LoadReadRequest(unsigned short version, CBinaryInput& in);

    unsigned int GetType() const { return m_Type; }
    unsigned int GetCallIndex() const { return m_CallIndex; }
    unsigned int GetServerHistoricId() const { return m_ServerHistoricId; }
    CZVTimestamp const& GetStartTime() const { return m_StartTime; }
    CZVTimestamp const& GetEndTime() const { return m_EndTime; }
    unsigned int GetNumValues() const { return m_NumValues; }
    bool IsReadReverse() const { return m_ReadReverse; }
    bool GetBounds() const { return m_Bounds; }
    long long GetResampleInterval() const { return m_ResampleInterval; }
    unsigned int GetAggregate() const { return m_Aggregate; }
    unsigned int GetNumTimestamps() const { return static_cast<unsigned int>(m_Timestamps.size()); }
    // The timestamps of a type 2 request, or null when there are none.
    long long const* GetTimestamps() const { return m_Timestamps.empty() ? nullptr : m_Timestamps.data(); }

private:
    unsigned int m_Type = 0;
    unsigned int m_CallIndex = 0;
    unsigned int m_ServerHistoricId = 0;
    CZVTimestamp m_StartTime;
    CZVTimestamp m_EndTime;
    unsigned int m_NumValues = 0;
    bool m_ReadReverse = false;
    bool m_Bounds = false;
    long long m_ResampleInterval = 0; // 100-ns units
    unsigned int m_Aggregate = 0;
    std::vector<long long> m_Timestamps;
};
