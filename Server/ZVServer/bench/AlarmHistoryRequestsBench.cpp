// The two bulk reads of operator clients, over one native link against the
// same work done in the process, reported in the counter "ratio" (baseline
// time / link time, medians):
//   - Hisdata Read of 100,000 history records of one tag, against a
//     HistoricDataReadProcessor reading the same table;
//   - Alarm Event Get Updates over 10,000 active alarms with 1 % of them
//     changed before each poll, against CDatabase::GetAlarms filling a
//     subscription of the same alarms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "BenchTiming.h"
#include "AlarmEventSubscription.h"
#include "AlarmTags.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "HisdataReadRequest.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfigurationAndData.h"
#include "Value.h"
#include "ZVAlarmData.h"
#include "ZVFilePath.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"

namespace {

using namespace zvsvrtest;

// Negotiated on the link and also used to encode the request bodies, so both sides agree on the
// layout and on how string lengths are written.
constexpr uint16_t RequestsLinkVersion = 69;
// In the units of CZVTimestamp::GetValue, to which it is added below.
constexpr long long OneSecond = 10000000;

// A native server over a database that is not started: its tree and its
// history store are filled by the benchmark.
struct RequestsBench {
    // The order of the members matters, as they are destroyed in reverse: the database goes before
    // the log, parameters, formats and drivers it was given, and the folder with its history files
    // goes last.
    ZVTestTempDir folder;
    ServerHarness harness {0};
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;
    std::unique_ptr<CDatabase> db;
    FramingClient client;
    uint32_t sequence = 1;
    bool ok = false;

    RequestsBench()
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &log);
        db->GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(folder.File("history")));
        harness.server.SetTagDatabase(db.get());
        // The benchmark's client negotiates without a user, so the rights for its requests have to
        // come from this grant.
        harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Full);
    }
    ~RequestsBench()
    {
        // The server stops first, so that no request is being handled on the database when it is
        // detached here and then destroyed with the members.
        harness.tcp.StopTcpServer();
        harness.server.SetTagDatabase(nullptr);
    }

    bool Connect()
    {
        ok = harness.started && ConnectAndNegotiate(client, harness.Port(), RequestsLinkVersion);
        return ok;
    }
    // The reply's length, 0 when none came.
    uint32_t Request(uint16_t type, Bytes const& body)
    {
        Frame reply;
        int keepAlives = 0;
        // A failed send, a failed read and a reply of another type all return 0, which leaves the
        // callers a single test for failure. The sequence number is raised before the send, and
        // the reply is matched against the same number.
        if (!client.SendRequest(++sequence, type, body) ||
            client.ReadReply(reply, sequence, keepAlives) != ReadStatus::Ok || reply.type != type)
            return 0;
        return reply.length;
    }
};

void BM_HisdataRead(benchmark::State& state)
{
    unsigned const records = static_cast<unsigned>(state.range(0));
    RequestsBench bench;
    CHistoricDataIndex& index = bench.db->GetHistoricDataStore().GetIndex();
    uint32_t id = 0;
    CHistoricDataTable* table = index.AddHistoricTag("Bench.Flow", ET_LREAL, id);
    if (table == nullptr || !bench.Connect()) {
        state.SkipWithError("no history table or no link");
        return;
    }
    // The records lie one second apart and begin twice their number of seconds ago, so all of them
    // are in the past: 100,000 records run from 200,000 s ago to about 100,000 s ago.
    long long const start = CZVTimestamp::UTCNow().GetValue() - 2LL * records * OneSecond;
    std::vector<unsigned char> record;
    for (unsigned n = 0; n < records; ++n) {
        long long const time = start + n * OneSecond;
        CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(n)), 192, time, record);
        table->WriteNewRecord(time, record.data());
    }
    // The writer's reference is given back before the reads; the baseline finds the table again
    // through its id.
    table->Release();
    index.FlushData();

    // The range spans twice the time the records fill, so it takes in every one of them. The same
    // object is encoded for the link and handed to the local processor, which keeps the two reads
    // identical.
    CHisdataReadRequest const read(1, id, CZVTimestamp(start), CZVTimestamp(start + 2LL * records * OneSecond), 0,
                                   false, false);
    BinaryOutputBuffer body(CClientLink::StringLengthModeForVersion(RequestsLinkVersion));
    body << 1u;
    read.SaveReadRequest(RequestsLinkVersion, body);
    Bytes const request = BufferBytes(body);

    std::vector<double> linkNs;
    std::vector<double> localNs;
    uint32_t replyBytes = 0;
    for (auto _ : state) {
        // Link time covers sending, the server's work and receiving the whole reply.
        auto begin = std::chrono::steady_clock::now();
        replyBytes = bench.Request(51, request);
        if (replyBytes == 0) {
            state.SkipWithError("no reply");
            return;
        }
        linkNs.push_back(ElapsedNs(begin));
        begin = std::chrono::steady_clock::now();
        // Constructed inside the timed stretch, since finding the table and collecting the results
        // belong to the work compared. Its destruction comes after the time is taken.
        HistoricDataReadProcessor processor;
        processor.SetHistoricDataTableFromHistoricId(index, id);
        processor.ProcessOpcHdaClassicRequest(read);
        benchmark::DoNotOptimize(processor.GetResults().size());
        localNs.push_back(ElapsedNs(begin));
        // Only the link's time counts as the iteration's time; the local read shows up in the
        // ratio alone.
        state.SetIterationTime(linkNs.back() * 1e-9);
    }
    double const median = MedianOf(linkNs);
    // Local 4 ms against link 5 ms gives 0.8, so a higher ratio means less cost added by the link.
    state.counters["ratio"] = median > 0 ? MedianOf(localNs) / median : 0;
    state.counters["link_ns"] = median;
    state.counters["reply_bytes"] = replyBytes;
}
// Ten iterations give ten samples, of which MedianOf takes the sixth smallest.
BENCHMARK(BM_HisdataRead)->Arg(100000)->UseManualTime()->Iterations(10);

// `tags` analog level alarms, each active and unacknowledged; Change moves
// the severity of every hundredth one.
struct AlarmTree {
    // Not deleted by this struct. The benchmark declares the database's owner before the tree, so
    // the pointers stay valid for the tree's whole life.
    std::vector<CDatabaseTag*> tags;
    uint16_t severity = 500;

    AlarmTree(CDatabase& db, unsigned count)
    {
        CDatabaseTagFolder* folder = AddTestFolder(db, db, "Alarms");
        for (unsigned n = 0; n < count; ++n)
            tags.push_back(AddTestTag(db, *folder, g_AlarmTagAnalogLevel, "A" + std::to_string(n)));
        // Every alarm is already active when the alarm manager takes over the tags in the next
        // step.
        Write(1);
        db.GetAlarmManager().AddTagsOfTree(&db);
    }
    void Write(unsigned every)
    {
        // Raised on each call, so every write stores a severity that differs from the last one:
        // 501 from the constructor, then 502, 503 and so on.
        ++severity;
        ZVAlarmData alarm;
        alarm.m_NewState = 3;
        alarm.m_AckRequired = true;
        alarm.m_Severity = severity;
        alarm.m_SubConditionIndex = 1;
        alarm.SetMessageText("High");
        uint8_t bytes[ZVAlarmData::BlockSize] = {};
        alarm.Write(bytes);
        // With 10,000 tags and a step of 100 this touches tags 0, 100, ... 9,900, which is 100
        // alarms or 1 %. The step must not be 0, or the loop would never end.
        for (size_t n = 0; n < tags.size(); n += every) {
            CTagConfigurationAndData& data = tags[n]->GetTagConfigurationAndData();
            // Overwrites the block of the tag's first alarm; at(0) throws for a tag whose layout
            // has none.
            data.GetData().UpdateData(data.GetDataLayout()->GetAlarmsInOrder().at(0).m_Offset, bytes, sizeof bytes);
        }
    }
};

void BM_AlarmEventGetUpdates(benchmark::State& state)
{
    unsigned const count = static_cast<unsigned>(state.range(0));
    RequestsBench bench;
    AlarmTree tree(*bench.db, count);
    BinaryOutputBuffer body(CClientLink::StringLengthModeForVersion(RequestsLinkVersion));
    body << 1u << false << false << false;
    Bytes const poll = BufferBytes(body);
    // The first poll fills the link's subscription with every alarm.
    if (!bench.Connect() || bench.Request(39, poll) == 0) {
        state.SkipWithError("no link or no first reply");
        return;
    }
    CClientAccessContext const client("bench", CSecuritySettingsAccessRights::Full);
    CAlarmEventSubscription* local = new CAlarmEventSubscription;
    local->AddRef();
    // The counterpart of the link's first poll: the local subscription is filled before the timing
    // starts, so both sides measure updates and not the first fill.
    bench.db->GetAlarms(client, nullptr, nullptr, false, *local);

    std::vector<double> linkNs;
    std::vector<double> localNs;
    uint32_t replyBytes = 0;
    for (auto _ : state) {
        tree.Write(100);
        auto begin = std::chrono::steady_clock::now();
        replyBytes = bench.Request(39, poll);
        if (replyBytes == 0) {
            state.SkipWithError("no reply");
            break;
        }
        linkNs.push_back(ElapsedNs(begin));
        // The second write gives the local read fresh changes too. Both writes hit the same tags,
        // so each side finds 100 changed alarms even though two writes lie between its reads.
        // Neither write is timed.
        tree.Write(100);
        begin = std::chrono::steady_clock::now();
        bench.db->GetAlarms(client, nullptr, nullptr, false, *local);
        localNs.push_back(ElapsedNs(begin));
        state.SetIterationTime(linkNs.back() * 1e-9);
    }
    local->Release();
    // A failed request leaves the loop by break, so that the subscription is still released above;
    // with no samples the median is 0 and the ratio stays 0 instead of dividing by it.
    double const median = MedianOf(linkNs);
    state.counters["ratio"] = median > 0 ? MedianOf(localNs) / median : 0;
    state.counters["link_ns"] = median;
    state.counters["reply_bytes"] = replyBytes;
}
BENCHMARK(BM_AlarmEventGetUpdates)->Arg(10000)->UseManualTime()->Iterations(50);

} // namespace
