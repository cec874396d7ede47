// A raw OPC UA HistoryRead of one week of LREAL history at 1 s (604,800
// records): the request decoded from its binary encoding, the table read by
// the service's raw read, the response encoded into a message body as the
// client link does and all of it freed; against the history reader reading
// the same records from the same table directly and freeing them. The
// counter "ratio" is the reader's time divided by the service's (goal: at
// least 0.67, the service within 1.5 times the reader).
//
// BM_HistoryReadRawWeek is the service's own path (the response holds the
// reader's records and writes each as a data value when saved, the numbers
// directly);
// BM_HistoryReadRawWeekDataValues the same with an array of data values made
// first, for comparison.
//
// Each side is timed in the thread's CPU time (a loaded machine's waits are
// not counted, page faults are), alternating, and the fastest of the
// iterations of each side gives the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAServiceHistoryRead.h"
#include "OpcUAServiceMessages.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVProcessHeap.h"
#include "ZVTestTempDir.h"

namespace {

constexpr long long HistorySecond = 10000000;
constexpr long long WeekOfSeconds = 7LL * 24 * 3600;
// 2024-03-04 00:00:00 UTC.
constexpr long long HistoryWeekStart = 133540272000000000LL;

// One week of history at 1 s, written once for all iterations.
class HistoryWeek {
public:
    HistoryWeek() : m_Index(ZVFileSystem::GetInstance(), &m_Errors, nullptr)
    {
        m_Index.InitialiseHistoricData(CZVFilePath(m_Folder.Path()));
        uint32_t id = 0;
        m_pTable = m_Index.AddHistoricTag("Plant.Flow", ET_LREAL, id);
        std::vector<unsigned char> record;
        for (long long i = 0; i < WeekOfSeconds; ++i) {
            long long const t = HistoryWeekStart + i * HistorySecond;
            CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(i % 977)), 192, t,
                                                          record);
            m_pTable->WriteNewRecord(t, record.data());
            if (i % 100000 == 0)
                m_Index.FlushData();
        }
        m_Index.FlushData();
    }
    ~HistoryWeek() { m_pTable->Release(); }
    CHistoricDataTable* Table() { return m_pTable; }

private:
    ZVTestTempDir m_Folder;
    HistoricTableErrorSummary m_Errors;
    CHistoricDataIndex m_Index;
    CHistoricDataTable* m_pTable = nullptr;
};

double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Details>
std::vector<uint8_t> RequestBytes(Details const& details)
{
    OpcUAHistoryReadRequest request;
    request.m_HistoryReadDetails = OpcUAExtensionObject(details);
    OpcUATypeHistoryReadValueId item;
    item.m_NodeId = OpcUANodeId(1, "Plant.Flow.Value");
    request.m_NodesToRead = {item};
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    request.SaveUAItem(out);
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    return std::vector<uint8_t>(bytes.get(), bytes.get() + out.GetTotalDataSize());
}

// The service side of one read: decode, read, encode the response into a
// message body; false when the week did not come back whole.
bool ServiceRead(std::vector<uint8_t> const& requestBytes, CHistoricDataTable* table, bool dataValues,
                 size_t& responseSize)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, requestBytes.data(),
                                   static_cast<unsigned>(requestBytes.size()));
    OpcUAHistoryReadRequest decoded;
    decoded.LoadUAItem(in);
    auto const* raw = decoded.m_HistoryReadDetails.GetBodyAs<OpcUATypeReadRawModifiedDetails>();
    OpcUAHistoryReadResponse response;
    response.m_Results.resize(1);
    std::optional<OpcUAServiceHistoryRead::RawContinuation> next;
    if (dataValues) {
        auto data = std::make_unique<OpcUATypeHistoryData>();
        OpcUAServiceHistoryRead::ReadRawPage(*raw, nullptr, 0, table, *data, next);
        response.m_Results[0].m_HistoryData.SetBody(std::move(data));
    } else {
        OpcUAServiceHistoryRead::ReadRawPage(*raw, nullptr, 0, table, response.m_Results[0].m_HistoryData, next);
    }
    BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
    response.SaveUAItem(body);
    responseSize = body.GetTotalDataSize();
    // A HistoryData of the week: 4 bytes of count, then per value a mask, a
    // Double variant and a source timestamp.
    return responseSize > static_cast<size_t>(WeekOfSeconds) * 18;
}

void RunHistoryReadRawWeek(benchmark::State& state, bool dataValues)
{
    // The heap as scada-host sets it at start: the response's 11 MB of
    // buffers are reused by the next read, not faulted in again.
    ZVKeepFreedHeapForReuse();
    static HistoryWeek week;
    OpcUATypeReadRawModifiedDetails details;
    details.m_StartTime = HistoryWeekStart;
    details.m_EndTime = HistoryWeekStart + WeekOfSeconds * HistorySecond;
    std::vector<uint8_t> const requestBytes = RequestBytes(details);

    double serviceSeconds = std::numeric_limits<double>::infinity();
    double readerSeconds = std::numeric_limits<double>::infinity();
    size_t responseSize = 0;
    for (auto _ : state) {
        // Each side frees what it made inside its timing: the service its
        // request, response and the reader's records, the reader its records.
        double start = ThreadSeconds();
        bool const whole = ServiceRead(requestBytes, week.Table(), dataValues, responseSize);
        double const seconds = ThreadSeconds() - start;
        serviceSeconds = std::min(serviceSeconds, seconds);
        state.SetIterationTime(seconds);
        if (!whole) {
            state.SkipWithError("the week was not read whole");
            break;
        }

        start = ThreadSeconds();
        {
            HistoricDataReadProcessor processor;
            processor.SetHistoricDataTable(week.Table());
            processor.ProcessOpcUARequest(details);
            benchmark::DoNotOptimize(processor.GetResults().size());
        }
        readerSeconds = std::min(readerSeconds, ThreadSeconds() - start);
    }
    state.counters["ratio"] = readerSeconds / serviceSeconds;
    state.counters["service_ms"] = serviceSeconds * 1e3;
    state.counters["reader_ms"] = readerSeconds * 1e3;
    state.counters["response_MB"] = static_cast<double>(responseSize) / 1e6;
}

void BM_HistoryReadRawWeek(benchmark::State& state)
{
    RunHistoryReadRawWeek(state, false);
}

void BM_HistoryReadRawWeekDataValues(benchmark::State& state)
{
    RunHistoryReadRawWeek(state, true);
}

} // namespace

BENCHMARK(BM_HistoryReadRawWeek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_HistoryReadRawWeekDataValues)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
