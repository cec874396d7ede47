// Alarm queries over 10,000 indexed alarm tags, each against a plain loop
// that reads the same alarm records out of the same data blocks, measured in
// the same run (the counter "ratio" is the baseline's time divided by ours:
// 1.0 means as fast as the baseline).
//
// GetNewlyActiveAlarms: every tag has one enabled, unacknowledged alarm and
// the client has seen all but the last 100 of them, so the report holds 100.
// GetAlarms: a subscription that passes everything, refreshed with the same
// records each time (the steady state of a polling client).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlarmFilter.h"
#include "AlarmManager.h"
#include "AlarmNewlyActiveReport.h"
#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "ZVBenchTiming.h"

namespace {

constexpr unsigned Folders = 100;
constexpr unsigned TagsPerFolder = 100;
constexpr unsigned Tags = Folders * TagsPerFolder;
// Tags get sequence numbers 1 to 10,000, so a client whose last seen number is 10,000 - 100 =
// 9,900 is still missing 9,901 to 10,000, which is exactly this many.
constexpr unsigned NewAlarms = 100;

// These four objects are initialised in the order they stand: the condition refers to g_BenchData
// and the runtime type to both tag types, so each must follow what it names.
MetadataTagType g_BenchData(g_TagDatabaseModule, "DbBenchAlarmData", 100, MetadataTagBaseData(), nullptr, 0,
                            nullptr, 0);
CMetadataTagAlarm g_BenchCondition(g_BenchData, 1, "Level", 1, {{"Hi", 351, "Value > Hi", "500"}});
MetadataTagType g_BenchAlarm(g_TagDatabaseModule, "DbBenchAlarm", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
CMetadataTagRuntimeDataType g_BenchRuntime(g_BenchAlarm, g_BenchData);

// Copies exactly sizeof(T) bytes, so the casts at the call sites decide how wide a field is
// written. memcpy also allows offsets that are not aligned for T.
template <typename T> void Put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// The database with its indexed tags, built once for all benchmarks.
class AlarmTree {
public:
    AlarmTree() : m_Database(m_Drivers, nullptr, m_Formats, m_Parameters, nullptr)
    {
        uint32_t sequence = 0;
        for (unsigned f = 0; f < Folders; ++f) {
            auto folder = std::make_unique<CDatabaseTagFolder>(&m_Database, nullptr);
            folder->SetName("Area" + std::to_string(f));
            folder->PopulateDynamicFieldList(&g_Folder);
            // The raw pointer is taken before release() empties the unique_ptr; the tag loop below
            // still needs the folder.
            CDatabaseTagFolder* const parent = folder.get();
            m_Database.InsertTag(folder.release());
            parent->UpdateParentFolder("");
            for (unsigned t = 0; t < TagsPerFolder; ++t) {
                auto tag = std::make_unique<CDatabaseTagDriver>(&g_BenchAlarm, &m_Database, nullptr);
                tag->SetName("Tank" + std::to_string(t));
                tag->SetObjectType(&g_BenchAlarm);
                CDatabaseTagDriver* const added = tag.get();
                parent->InsertTag(tag.release());
                added->UpdateParentFolder(parent->GetFullName());
                // Must come before WriteActiveAlarm, which looks up the alarm's offset in the
                // tag's layout and writes into its data block.
                added->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion,
                                                    m_Database.GetMemoryLayoutCache());
                WriteActiveAlarm(*added, ++sequence);
                m_Tags.push_back(added);
            }
        }
        // Indexes the whole tree in one go, after every tag has its layout and its alarm record.
        m_Database.GetAlarmManager().AddTagsOfTree(&m_Database);
    }

    AlarmManager& Index() { return m_Database.GetAlarmManager(); }
    std::vector<CDatabaseTag*> const& AllTags() const { return m_Tags; }

private:
    // Fills one 420-byte record and copies it over the tag's first alarm; at(0) throws if the
    // layout has none. The text is a 16-bit length, here 15 without the terminator, followed by
    // 16-bit characters in bytes 2 to 31. Bytes not set here stay zero.
    static void WriteActiveAlarm(CDatabaseTag& tag, uint32_t sequence)
    {
        CTagConfigurationAndData& data = tag.GetTagConfigurationAndData();
        uint8_t record[420] = {};
        char const message[] = "Tank level high";
        Put(record, static_cast<uint16_t>(sizeof message - 1));
        for (unsigned i = 0; i + 1 < sizeof message; ++i)
            Put(record + 2 + 2 * i, static_cast<uint16_t>(message[i]));
        record[162] = 1;
        // PlainLoop tests this byte with (value & 5) == 1: 3 & 5 is 1, so the record counts.
        // Setting bit 4 as well would exclude it.
        record[163] = 3;
        Put(record + 164, static_cast<uint16_t>(500));
        Put(record + 184, static_cast<int64_t>(1700000000000LL + sequence));
        // The last field: four bytes from 416 end exactly at the record's 420.
        Put(record + 416, sequence);
        data.GetData().UpdateData(data.GetDataLayout()->GetAlarmsInOrder().at(0).m_Offset, record, sizeof record);
    }

    // The first three members are passed to m_Database's constructor, so they are declared ahead
    // of it and also outlive it. m_Tags holds plain pointers to tags handed over to the tree.
    CDriverManager m_Drivers;
    CDataFormatSettings m_Formats;
    DatabaseParameters m_Parameters;
    CDatabase m_Database;
    std::vector<CDatabaseTag*> m_Tags;
};

// Built on the first call. Compare calls this before its timed loop, so the cost of building the
// tree is never part of a measurement.
AlarmTree& Tree()
{
    static AlarmTree tree;
    return tree;
}

using ZVBenchTiming::SecondsSince;

// The baseline: each tag's block copied once, then state, severity and
// sequence number read from each of its alarm records.
unsigned PlainLoop(std::vector<CDatabaseTag*> const& tags, uint32_t lastSequenceNumber)
{
    unsigned found = 0;
    for (CDatabaseTag const* tag : tags) {
        CTagConfigurationAndData const& data = tag->GetTagConfigurationAndData();
        // One copy per tag, outside the loop over its alarms, so tags with several alarms would
        // still be copied once.
        std::vector<uint8_t> const block = data.GetData().GetData();
        for (MetadataTagDataLayout::Alarm const& alarm : data.GetDataLayout()->GetAlarmsInOrder()) {
            uint8_t const* const record = block.data() + alarm.m_Offset;
            uint16_t severity = 0;
            uint32_t sequence = 0;
            std::memcpy(&severity, record + 164, sizeof severity);
            std::memcpy(&sequence, record + 416, sizeof sequence);
            // With lastSequenceNumber 9,900 this accepts 100 records; with 0 it accepts all
            // 10,000, because numbering starts at 1.
            if ((record[163] & 5) == 1 && sequence > lastSequenceNumber && severity != 0)
                ++found;
        }
    }
    return found;
}

// Runs ours and the baseline alternately in each iteration, so both meet similar machine
// conditions. Only the time of ours goes to SetIterationTime; the baseline's is summed separately
// for the ratio.
template <typename Ours> void Compare(benchmark::State& state, uint32_t lastSequenceNumber, Ours&& ours)
{
    AlarmTree& tree = Tree();
    double oursSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours(tree.Index());
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        // DoNotOptimize keeps the otherwise unused count alive, so the compiler cannot drop the
        // loop being timed.
        benchmark::DoNotOptimize(PlainLoop(tree.AllTags(), lastSequenceNumber));
        baselineSeconds += SecondsSince(start);
    }
    state.counters["alarms_per_s"] = static_cast<double>(state.iterations()) * Tags / oursSeconds;
    // Both sums cover the same number of iterations, so they divide directly: 20 ms of baseline
    // against 10 ms of ours gives 2.0.
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

void BM_GetNewlyActiveAlarms(benchmark::State& state)
{
    CClientAccessContext const client("op", CSecuritySettingsAccessRights::Acknowledge);
    CAlarmFilter const filter;
    uint32_t const last = Tags - NewAlarms;
    Compare(state, last, [&](AlarmManager& index) {
        // A new report for each call keeps results from adding up across iterations; its
        // construction and the size check are inside the timed span.
        AlarmNewlyActiveReport report;
        index.GetNewlyActiveAlarms(client, last, filter, report);
        if (report.GetAlarms().size() != NewAlarms)
            state.SkipWithError("wrong number of newly active alarms");
    });
}

void BM_GetAlarms(benchmark::State& state)
{
    CClientAccessContext const client("op", CSecuritySettingsAccessRights::Acknowledge);
    AlarmManager& index = Tree().Index();
    // Created once, outside the timed loop, so its cache carries over from one iteration to the
    // next and later calls refresh records it already holds.
    CAlarmEventSubscription* const subscription = index.FindOrCreateAlarmEventSubscription(1, 1);
    Compare(state, 0, [&](AlarmManager& manager) {
        manager.GetAlarms(client, nullptr, nullptr, false, *subscription);
    });
    // Checked once after the loop, and before Release, since the pointer is not used after that.
    if (subscription->GetAlarmCache().GetAlarms().size() != Tags)
        state.SkipWithError("wrong number of cached alarms");
    subscription->Release();
    // Uses the same key pair as the creation above. The library may run this function several
    // times while it settles on an iteration count, so each run removes what it created.
    index.DeleteAlarmSubscription(1, 1);
}

} // namespace

// UseManualTime makes the library report the SetIterationTime values; without it the baseline loop
// would count towards the result.
BENCHMARK(BM_GetNewlyActiveAlarms)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAlarms)->UseManualTime()->Unit(benchmark::kMillisecond);
