/*
 * Answers raw, at-time and processed history reads from one table and turns the results into OPC
 * UA data values. Each Process method translates its request into the members that describe a
 * read, then ReadResults runs the matching read under the table's read lock. The reads collect
 * into m_Results through AddResult, keyed by time for raw reads and by position for the others,
 * and GetOpcUAHistoryData converts them in key order. The table must be set before a request is
 * processed. No method here clears earlier results or a refusal, so a processor serves one
 * request.
 */
#include "HistoricDataReadProcessor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "HisdataAggregator.h"
#include "HisdataReadRequest.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAStatusCodes.h"
#include "Value.h"

namespace {

// Stops at the ends of the 64-bit range: INT64_MAX plus 1 stays INT64_MAX, where wrapping would
// turn an open end into the earliest time.
int64_t SaturatingAdd(int64_t time, int64_t delta)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(time, delta, &sum))
        return delta > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Fills a processed result from the aggregate of the code over one bin;
// codes without a computation leave the result as it is.
void ApplyAggregate(uint32_t code, CHisdataAggregator::Aggregate const& bin, int64_t binTime,
                    CHistoricDataRecord& result)
{
    using Processor = HistoricDataReadProcessor;
    CHisdataAggregator::AggregateResult value;
    // Stays the start of the bin unless the aggregate reports the time of a record, as the
    // actual-time, start and end codes do.
    int64_t time = binTime;
    bool hasValue = false;
    switch (code) {
    case Processor::AggregateAverage: hasValue = bin.GetAverage(value); break;
    // A count needs no data check: an empty bin has the valid count 0. It is also an integer,
    // while the other aggregates are LREAL, so it fills the result itself.
    case Processor::AggregateCount: {
        int32_t count = 0;
        bin.GetCount(count, value.m_Quality, value.m_Kind);
        result.SetValue(CValue(count));
        result.SetQuality(value.m_Quality);
        result.SetKind(value.m_Kind);
        return;
    }
    case Processor::AggregateMinimumActualTime: hasValue = bin.GetMinimumActualTime(time, value); break;
    case Processor::AggregateMinimum: hasValue = bin.GetMinimum(binTime, value); break;
    case Processor::AggregateMaximumActualTime: hasValue = bin.GetMaximumActualTime(time, value); break;
    case Processor::AggregateMaximum: hasValue = bin.GetMaximum(binTime, value); break;
    case Processor::AggregateStart: hasValue = bin.GetStart(time, value); break;
    case Processor::AggregateEnd: hasValue = bin.GetEnd(time, value); break;
    case Processor::AggregateDelta: hasValue = bin.GetDelta(value); break;
    case Processor::AggregateRange: hasValue = bin.GetRange(value); break;
    default: return;
    }
    // Quality and kind are set before the data check so that a bin without good values is reported
    // as bad with no data, at the bin's start and without a value.
    result.SetQuality(value.m_Quality);
    result.SetKind(value.m_Kind);
    if (!hasValue)
        return;
    result.SetValue(CValue(value.m_Value));
    result.SetTimestamp(time);
}

} // namespace

HistoricDataReadProcessor::~HistoricDataReadProcessor()
{
    if (m_pTable != nullptr)
        m_pTable->Release();
}

// The processor holds its own reference to the table until another is set or it is destroyed. The
// new reference is taken before the old one is released, so setting the same table again cannot
// drop its last reference.
void HistoricDataReadProcessor::SetHistoricDataTable(CHistoricDataTable* table)
{
    if (table != nullptr)
        table->AddRef();
    if (m_pTable != nullptr)
        m_pTable->Release();
    m_pTable = table;
}

// The attributes belong to the index and are used only inside its lock; the table's reference is
// also taken there, and it keeps the table usable after the lock is left. An unknown id leaves the
// processor without a table, and its reads then give no results.
void HistoricDataReadProcessor::SetHistoricDataTableFromHistoricId(CHistoricDataIndex& index, uint32_t historicId)
{
    CZVCriticalSection& cs = index.GetHistoricCS();
    cs.Enter();
    HistoricTagAttributes const* attributes = index.FindHistoricTagAttributes(historicId);
    SetHistoricDataTable(attributes != nullptr ? attributes->m_pTable : nullptr);
    cs.Leave();
}

void HistoricDataReadProcessor::ProcessOpcHdaClassicRequest(CHisdataReadRequest const& request)
{
    m_RequestType = request.GetType();
    m_StartTime = request.GetStartTime().GetValue();
    m_EndTime = request.GetEndTime().GetValue();
    m_NumValues = request.GetNumValues();
    m_bReverse = request.IsReadReverse();
    m_bBounds = request.GetBounds();
    m_ResampleInterval = request.GetResampleInterval();
    m_Aggregate = request.GetAggregate();
    long long const* times = request.GetTimestamps();
    // A null pointer gives an empty list, whatever count the request states.
    m_RequestedTimes.assign(times, times + (times != nullptr ? request.GetNumTimestamps() : 0));
    ReadResults();
}

// Translates the inclusive OPC UA range into the half-open one ReadRaw expects. A time of 0 means
// not given, so both zero tests must come before the times are compared.
void HistoricDataReadProcessor::ProcessOpcUARequest(OpcUATypeReadRawModifiedDetails const& details)
{
    m_RequestType = RequestRaw;
    m_NumValues = details.m_NumValuesPerNode;
    m_bBounds = details.m_ReturnBounds;
    int64_t const s = details.m_StartTime;
    int64_t const e = details.m_EndTime;
    if (s == 0) {
        // Without a start the read goes back from the end, and a limit of N keeps the latest N
        // records up to it.
        m_bReverse = true;
        m_StartTime = 0;
        m_EndTime = e;
    } else if (e == 0) {
        m_bReverse = false;
        m_StartTime = s;
        m_EndTime = INT64_MAX;
    } else if (e == s) {
        m_bReverse = false;
        m_StartTime = m_EndTime = s;
    } else if (e > s) {
        // ReadRaw leaves out the end of a forward read, so the end moves one unit on: 100 to 200
        // becomes 100 to 201 and reads 100 to 200. The requested end is kept apart for the bounds.
        m_bReverse = false;
        m_StartTime = s;
        m_EndTime = SaturatingAdd(e, 1);
        m_InclusiveEnd = e;
    } else {
        // An end before the start asks for a backward read. The times swap places and the lower
        // one moves down by one, because ReadRaw leaves out the lower edge here: 200 to 100
        // becomes 99 to 200 and reads 100 to 200.
        m_bReverse = true;
        m_StartTime = SaturatingAdd(e, -1);
        m_EndTime = s;
        m_InclusiveStart = e;
    }
    ReadResults();
}

void HistoricDataReadProcessor::ProcessOpcUARequest(OpcUATypeReadProcessedDetails const& details, uint32_t aggregate)
{
    m_RequestType = RequestProcessed;
    m_StartTime = details.m_StartTime;
    m_EndTime = details.m_EndTime;
    m_Aggregate = aggregate;
    // Milliseconds to 100-ns units: 1000 ms become 10,000,000.
    double const units = details.m_ProcessingInterval * 10000.0;
    // The interval is the client's: a NaN or negative one is refused before
    // anything is converted or allocated; one beyond the 64-bit range is one
    // interval of the whole span.
    if (!(units >= 0.0)) {
        // Written as a negated comparison because NaN fails every comparison and so ends up here
        // too. ReadResults then returns before touching the table.
        m_bRefused = true;
        m_ResampleInterval = 0;
    } else if (units >= 9223372036854775807.0) {
        // The constant rounds to 2^63 as a double, the first value that no longer fits; converting
        // it to int64_t would be undefined.
        m_ResampleInterval = INT64_MAX;
    } else {
        m_ResampleInterval = static_cast<int64_t>(units);
    }
    ReadResults();
}

void HistoricDataReadProcessor::ProcessOpcUARequest(OpcUATypeReadAtTimeDetails const& details)
{
    m_RequestType = RequestAtTime;
    m_RequestedTimes = details.m_ReqTimes;
    ReadResults();
}

// Holds the table's read lock over the whole read, so the record reads and the later bound lookups
// see the same state of the table.
void HistoricDataReadProcessor::ReadResults()
{
    if (m_pTable == nullptr || m_bRefused)
        return;
    m_pTable->GetLock().LockRead();
    switch (m_RequestType) {
    case RequestRaw: ReadRaw(); break;
    case RequestAtTime: ReadAtTime(); break;
    case RequestProcessed: ReadProcessed(); break;
    default: break;
    }
    m_pTable->GetLock().UnLockRead();
}

// Keeps at most m_NumValues results, with 0 for no limit. A forward read keeps the earliest keys
// and a reverse read the latest.
void HistoricDataReadProcessor::AddResult(int64_t key, CHistoricDataRecord record)
{
    // Reads deliver keys in ascending order: the end is the usual place.
    if (m_NumValues == 0 || m_Results.size() < m_NumValues) {
        m_Results.emplace_hint(m_Results.end(), key, std::move(record));
        return;
    }
    // The limit is at least 1 and has been reached here, so there is an earliest or latest entry
    // to compare with.
    if (m_bReverse) {
        // The latest N as written: of equal times the later-written stays,
        // as it would in a read of the whole range cut to its last N.
        auto earliest = m_Results.begin();
        if (key >= earliest->first) {
            m_Results.erase(earliest);
            m_Results.emplace_hint(m_Results.end(), key, std::move(record));
        }
    } else {
        auto latest = std::prev(m_Results.end());
        // An equal key does not displace what is there: with limit 2 and keys 10 and 20, another
        // 20 is dropped, while 15 replaces 20.
        if (key < latest->first) {
            m_Results.erase(latest);
            m_Results.emplace(key, std::move(record));
        }
    }
}

// Adds the neighbouring record under its own time, which lies outside the range. If there is none,
// a marker at the edge itself tells the client that the bound was not found.
void HistoricDataReadProcessor::AddBound(int64_t time, bool lower)
{
    unsigned const size = m_pTable->GetRecordSize();
    std::vector<unsigned char> record(size);
    bool const found = lower ? m_pTable->LowerBound(time, record.data()) : m_pTable->UpperBound(time, record.data());
    if (found) {
        CHistoricDataRecord const bound(record.data(), size, m_pTable->GetElementaryType());
        AddResult(bound.GetTimestamp(), bound);
    } else {
        AddResult(time, CHistoricDataRecord(time, CHistoricDataRecord::KindNoBound));
    }
}

// Leaves out the far edge in reading direction: 100 to 200 reads 100 to 199 forwards and 101 to
// 200 in reverse. Equal times are left alone and read that one instant.
void HistoricDataReadProcessor::ReadRaw()
{
    m_nRecordsRead = 0;
    int64_t first = m_StartTime;
    int64_t last = m_EndTime;
    if (m_StartTime != m_EndTime) {
        if (m_bReverse)
            first = SaturatingAdd(m_StartTime, 1);
        else
            last = SaturatingAdd(m_EndTime, -1);
    }
    unsigned const size = m_pTable->GetRecordSize();
    ElementaryType const type = m_pTable->GetElementaryType();
    CHistoricTable::ReadContext context;
    // A forward request whose start lies after its end leaves an empty range, and the table is not
    // read.
    if (first <= last) {
        for (bool more = m_pTable->BeginRead(first, last, context); more; more = m_pTable->NextRecord(context)) {
            // Counts the records read, including those AddResult then drops for the limit.
            ++m_nRecordsRead;
            AddResult(context.GetRecordTimestamp(), CHistoricDataRecord(context.m_pRecord, size, type));
        }
        m_pTable->EndRead(context);
    }
    if (!m_bBounds)
        return;
    // The bound of an edge the range includes is the time itself: a record
    // there is its own bound, and none is looked for beyond it.
    int64_t const boundStart = m_InclusiveStart.value_or(m_StartTime);
    int64_t const boundEnd = m_InclusiveEnd.value_or(m_EndTime);
    // An open edge, 0 or INT64_MAX, has no bound. Bounds share the limit with the records: a
    // forward read limited to 2 that holds 110 and 120 takes a lower bound at 90 in place of 120,
    // and an upper bound at 210 is then dropped.
    if (m_StartTime != 0 && (m_Results.empty() || m_Results.begin()->first > boundStart))
        AddBound(boundStart, true);
    if (m_EndTime != INT64_MAX && (m_Results.empty() || std::prev(m_Results.end())->first < boundEnd))
        AddBound(boundEnd, false);
}

// Results are keyed by position in the request, so the answers keep the client's order and
// repeated times each get their own.
void HistoricDataReadProcessor::ReadAtTime()
{
    unsigned const size = m_pTable->GetRecordSize();
    ElementaryType const type = m_pTable->GetElementaryType();
    std::vector<unsigned char> earlier(size);
    std::vector<unsigned char> later(size);
    CHistoricTable::ReadContext context;
    for (size_t i = 0; i < m_RequestedTimes.size(); ++i) {
        int64_t const t = m_RequestedTimes[i];
        bool const exact = m_pTable->BeginRead(t, t, context);
        // The record is copied out before EndRead, as the context's pointer is not used past the
        // end of its read.
        if (exact)
            std::memcpy(earlier.data(), context.m_pRecord, size);
        m_pTable->EndRead(context);
        // Without a record at the exact time the result is built from the neighbours on both
        // sides; if either is lacking, it is marked as having no data.
        if (exact)
            AddResult(static_cast<int64_t>(i), CHistoricDataRecord(earlier.data(), size, type));
        else if (m_pTable->LowerBound(t, earlier.data()) && m_pTable->UpperBound(t, later.data()))
            AddResult(static_cast<int64_t>(i), CHistoricDataRecord(t, type, earlier.data(), later.data(), size));
        else
            AddResult(static_cast<int64_t>(i), CHistoricDataRecord(t, CHistoricDataRecord::KindNoData));
    }
}

void HistoricDataReadProcessor::ReadProcessed()
{
    CHisdataAggregator aggregator(m_StartTime, m_EndTime, m_ResampleInterval);
    // The interval of a classic request arrives here unchecked, so the aggregator's refusal is
    // what stops a negative one or one that needs too many bins.
    if (aggregator.IsRefused()) {
        m_bRefused = true;
        return;
    }
    unsigned const size = m_pTable->GetRecordSize();
    ElementaryType const type = m_pTable->GetElementaryType();
    CHistoricTable::ReadContext context;
    // The table is read in ascending order even when the request runs backwards; the aggregator
    // places records by time, so the order does not matter to it.
    int64_t const first = std::min(m_StartTime, m_EndTime);
    int64_t const last = std::max(m_StartTime, m_EndTime);
    for (bool more = m_pTable->BeginRead(first, last, context); more; more = m_pTable->NextRecord(context)) {
        CHistoricDataRecord const record(context.m_pRecord, size, type);
        // A copy of its own, because AddRecord converts the value in place.
        CValue value = record.GetValue();
        aggregator.AddRecord(record.GetTimestamp(), record.GetQuality(), value, record.GetFlag());
    }
    m_pTable->EndRead(context);
    // Every bin gives a result, even an empty one, so the client receives one value per interval.
    for (uint32_t i = 0; i < aggregator.GetBinCount(); ++i) {
        int64_t const binTime = aggregator.GetAggregateBinTimestamp(i);
        CHistoricDataRecord result(binTime, 0);
        // This quality stands for aggregate codes that ApplyAggregate does not compute; the others
        // overwrite it.
        result.SetQuality(CHisdataAggregator::QualityGood);
        ApplyAggregate(m_Aggregate, *aggregator.GetAggregateBin(i), binTime, result);
        if (aggregator.IsAggregateBinPartial(i))
            result.SetKind(result.GetKind() | CHistoricDataRecord::KindPartial);
        // Keyed by bin number rather than time, which keeps a backward request in its own order,
        // with the latest bin first.
        AddResult(i, result);
    }
}

// Appends to the values already in data. Source and server timestamp both take the record's time,
// as asked for by timestampsToReturn.
void HistoricDataReadProcessor::GetOpcUAHistoryData(uint32_t timestampsToReturn, OpcUATypeHistoryData& data) const
{
    data.m_DataValues.reserve(data.m_DataValues.size() + m_Results.size());
    // One variant serves every value: a raw read of a week turns hundreds of
    // thousands of records into data values, and a variant is large.
    OpcUAVariant variant;
    for (auto const& [key, record] : m_Results) {
        OpcUADataValue& value = data.m_DataValues.emplace_back();
        uint32_t const status = GetOpcUAStatus(record);
        if (HasOpcUAValue(record, status)) {
            // The variant was moved from in the previous round, so it must be filled anew before
            // each use.
            variant.SetVMValue(record.GetValue());
            value.SetValue(std::move(variant));
        }
        if (timestampsToReturn == ReturnSource || timestampsToReturn == ReturnBoth)
            value.SetSourceTimestamp(record.GetTimestamp());
        if (timestampsToReturn == ReturnServer || timestampsToReturn == ReturnBoth)
            value.SetServerTimestamp(record.GetTimestamp());
        if (status != OpcUAStatusCode::Good)
            value.SetStatus(status);
    }
}

// The markers are tested before the quality because they give a more exact reason than a status
// derived from it.
uint32_t HistoricDataReadProcessor::GetOpcUAStatus(CHistoricDataRecord const& record)
{
    if ((record.GetKind() & CHistoricDataRecord::KindNoBound) != 0)
        return OpcUAStatusCode::Bad_BoundNotFound;
    if ((record.GetKind() & CHistoricDataRecord::KindNoData) != 0)
        return OpcUAStatusCode::Bad_NoData;
    return OpcUAStatusCode::OpcUAStatusCodeFromQuality(record.GetQuality());
}

// A bad status normally goes out without a value; a bound that was not found is the exception and
// has its value set despite its bad status.
bool HistoricDataReadProcessor::HasOpcUAValue(CHistoricDataRecord const& record, uint32_t status)
{
    return (record.GetKind() & CHistoricDataRecord::KindNoBound) != 0 || !OpcUAStatusCode::OpcUAStatusIsBad(status);
}
