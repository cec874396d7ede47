// A raw OPC UA HistoryRead of one week of LREAL history at 1 s (604,800
// records): the request decoded from its binary encoding, the table read by
// the service's raw read (the history reader, its records turned into data
// values), the HistoryData put into the response, the response encoded and
// all of it freed; against the history reader reading the same records from
// the same table directly and freeing them. The counter "ratio" is the reader's time divided by the
// service's (goal: at least 0.67, the service within 1.5 times the reader).
// The two are timed in alternating iterations, so a busy machine slows both.
#include <benchmark/benchmark.h>

#include <chrono>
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

std::vector<uint8_t> Encoded(OpcUAType const& structure)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    structure.SaveUAItem(out);
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    return std::vector<uint8_t>(bytes.get(), bytes.get() + out.GetTotalDataSize());
}

void BM_HistoryReadRawWeek(benchmark::State& state)
{
    static HistoryWeek week;
    OpcUATypeReadRawModifiedDetails details;
    details.m_StartTime = HistoryWeekStart;
    details.m_EndTime = HistoryWeekStart + WeekOfSeconds * HistorySecond;
    OpcUAHistoryReadRequest request;
    request.m_HistoryReadDetails = OpcUAExtensionObject(details);
    OpcUATypeHistoryReadValueId item;
    item.m_NodeId = OpcUANodeId(1, "Plant.Flow.Value");
    request.m_NodesToRead = {item};
    std::vector<uint8_t> const requestBytes = Encoded(request);

    double serviceSeconds = 0;
    double readerSeconds = 0;
    size_t responseSize = 0;
    for (auto _ : state) {
        // Each side frees what it made inside its timing: the service its
        // request, response and reader's records, the reader its records.
        auto start = std::chrono::steady_clock::now();
        bool whole = false;
        {
            BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, requestBytes.data(),
                                           static_cast<unsigned>(requestBytes.size()));
            OpcUAHistoryReadRequest decoded;
            decoded.LoadUAItem(in);
            auto const* raw = decoded.m_HistoryReadDetails.GetBodyAs<OpcUATypeReadRawModifiedDetails>();
            auto data = std::make_unique<OpcUATypeHistoryData>();
            std::optional<OpcUAServiceHistoryRead::RawContinuation> next;
            OpcUAServiceHistoryRead::ReadRawPage(*raw, nullptr, 0, week.Table(), *data, next);
            OpcUAHistoryReadResponse response;
            response.m_Results.resize(1);
            response.m_Results[0].m_HistoryData.SetBody(std::move(data));
            responseSize = Encoded(response).size();
            auto const* read = response.m_Results[0].m_HistoryData.GetBodyAs<OpcUATypeHistoryData>();
            whole = read != nullptr && read->m_DataValues.size() == static_cast<size_t>(WeekOfSeconds);
        }
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serviceSeconds += seconds;
        state.SetIterationTime(seconds);
        if (!whole) {
            state.SkipWithError("the week was not read whole");
            break;
        }

        start = std::chrono::steady_clock::now();
        {
            HistoricDataReadProcessor processor;
            processor.SetHistoricDataTable(week.Table());
            processor.ProcessOpcUARequest(details);
            benchmark::DoNotOptimize(processor.GetResults().size());
        }
        readerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio"] = readerSeconds / serviceSeconds;
    state.counters["response_MB"] = static_cast<double>(responseSize) / 1e6;
}

} // namespace

BENCHMARK(BM_HistoryReadRawWeek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
