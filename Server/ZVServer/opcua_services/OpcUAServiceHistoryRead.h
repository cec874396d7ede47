#pragma once

// HistoryRead of the recorded values of tags that keep history: raw values
// between two times, one aggregate per processing interval, or the values at
// given times. Each node's historic table is read by the tag database's
// history reader and its records return as one HistoryData.
//
// A raw read cut at numValuesPerNode returns a continuation point that holds
// all the next read needs: the session, the node, the request's times, limit
// and bounds flag, the time of the last value returned and how many values
// at that time were returned (values may share a time). The session keeps
// only which points are still valid (each once: a read or a release uses it
// up); the point is signed with a key of this process, so one that was
// altered, cut, or made for another session or node is refused.
// Processed and at-time reads always return everything.
//
// A result's HistoryData holds the history reader's records, not data
// values: each record is encoded as a DataValue only when the response is
// saved, so a read of a week of values makes no array of data values beside
// the reader's records and the response's bytes.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CHistoricDataTable;
class HistoricDataReadProcessor;
class OpcUABrowseResult;
class OpcUAByteString;
class OpcUAExtensionObject;
struct OpcUATypeHistoryData;
struct OpcUATypeReadAtTimeDetails;
struct OpcUATypeReadProcessedDetails;
struct OpcUATypeReadRawModifiedDetails;

// The status codes of history reads.
namespace OpcUAHistoryStatus {
constexpr uint32_t Bad_HistoryOperationInvalid = 0x80710000;
constexpr uint32_t Bad_HistoryOperationUnsupported = 0x80720000;
constexpr uint32_t Bad_InvalidArgument = 0x80AB0000;
constexpr uint32_t Bad_AggregateListMismatch = 0x80D40000;
constexpr uint32_t Bad_AggregateNotSupported = 0x80D50000;
} // namespace OpcUAHistoryStatus

class SERVER_API OpcUAServiceHistoryRead
    : public OpcUAServiceOf<OpcUAHistoryReadRequest, OpcUAHistoryReadResponse> {
public:
    // A supported aggregate: its standard function node (namespace 0) and the
    // history reader's aggregate code.
    struct AggregateFunction {
        uint32_t m_NodeId;
        uint32_t m_Code;
    };

    // Where a cut raw read goes on from.
    struct RawContinuation {
        uint32_t m_SessionNumber = 0;
        OpcUANodeId m_NodeId;
        int64_t m_StartTime = 0;
        int64_t m_EndTime = 0;
        uint32_t m_NumValuesPerNode = 0;
        bool m_ReturnBounds = false;
        // The time of the last value returned (the earliest for a read
        // backwards) and how many values at that time were returned.
        int64_t m_LastTime = 0;
        uint32_t m_CountAtLastTime = 0;
    };

    explicit OpcUAServiceHistoryRead(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

    // The ten supported aggregates, in the order a browse lists them.
    static std::span<AggregateFunction const> GetAggregateFunctions();
    // The history reader's code of an aggregate function node; nothing for
    // one this server does not compute.
    static std::optional<uint32_t> FindAggregateCode(OpcUANodeId const& function);
    // One HasComponent reference per supported aggregate, in table order.
    static void AddAggregateFunctionsToBrowseResult(OpcUABrowseResult& result);

    static OpcUAByteString SaveContinuationPoint(RawContinuation const& point);
    // Nothing for a point that is not one this process signed.
    static std::optional<RawContinuation> LoadContinuationPoint(OpcUAByteString const& point);

    // One raw read of a table as the service does it: details as the client
    // sent them, optionally going on from a continuation point. Without a
    // continuation point next is null and the read is whole. The service's
    // form sets historyData to a HistoryData of the reader's records, encoded
    // when saved; the other appends the same values as data values.
    static void ReadRawPage(OpcUATypeReadRawModifiedDetails const& details, RawContinuation const* from,
                            uint32_t timestampsToReturn, CHistoricDataTable* table, OpcUAExtensionObject& historyData,
                            std::optional<RawContinuation>& next);
    static void ReadRawPage(OpcUATypeReadRawModifiedDetails const& details, RawContinuation const* from,
                            uint32_t timestampsToReturn, CHistoricDataTable* table, OpcUATypeHistoryData& data,
                            std::optional<RawContinuation>& next);

    // Sets historyData to a HistoryData of all the results of a reader that
    // has read, encoded when saved; the reader lets its table go.
    static void SetHistoryRecords(OpcUAExtensionObject& historyData, std::unique_ptr<HistoricDataReadProcessor> reader,
                                  uint32_t timestampsToReturn);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;

private:
    // By the details' kind; the item gives the node and continuation point.
    void ReadData(OpcUAExtensionObject const& details, unsigned nodeIndex, OpcUATypeHistoryReadValueId const& item,
                  CHistoricDataTable* table, OpcUATypeHistoryReadResult& result);
    void ReadRawModifiedData(OpcUATypeReadRawModifiedDetails const& details, OpcUATypeHistoryReadValueId const& item,
                             CHistoricDataTable* table, OpcUATypeHistoryReadResult& result);
    void ReadProcessedData(OpcUATypeReadProcessedDetails const& details, unsigned nodeIndex,
                           CHistoricDataTable* table, OpcUATypeHistoryReadResult& result);
    void ReadAtTime(OpcUATypeReadAtTimeDetails const& details, CHistoricDataTable* table,
                    OpcUATypeHistoryReadResult& result);
    // The node's table (with a reference) or the status that refuses it.
    uint32_t FindHistoricTable(OpcUATypeHistoryReadValueId const& item, CHistoricDataTable*& table) const;

    uint32_t m_SessionNumber = 0;
    // The session of the request, while it is processed.
    OpcUASession* m_pSession = nullptr;
};
