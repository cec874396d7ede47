// Data subscription reads of 10,000 properties, each against a plain loop
// that reads the same client locations one by one with
// GetPropertyFromClientLocation, measured in the same run (the counter
// "ratio" is the baseline's time divided by ours: 1.0 means as fast as the
// baseline).
//
// BM_SubscriptionRead/<percent>: that share of the tags gets a new value
// before each read (the steady state of a polling client).
// BM_FirstReadAfterRestore: every read follows a restore, so every property
// is located again from its path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "ClientTagPropertyLocation.h"
#include "DataFormatSettings.h"
#include "DataSubscriptionServer.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverManager.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "ZVBenchTiming.h"
#include "ZVTestTagTree.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTimestamp.h"

namespace {

// Times ReadDataSubscription on a tree of test tags that is built once and shared by the
// benchmarks. Each iteration of Compare writes new values straight into the tags' data blocks,
// then times the subscription read and after it the plain loop, so both meet the same values. The
// subscription is given path strings, while the loop uses locations looked up when the tree was
// built. Values stay in the tree from one benchmark to the next; the client and the subscription
// are made anew for each call of Compare.
constexpr unsigned Folders = 100;
constexpr unsigned TagsPerFolder = 100;
constexpr unsigned Tags = Folders * TagsPerFolder;

// The order of these four definitions matters: within one file such objects are initialised from
// top to bottom, and the property and the runtime link take the types defined above them.
MetadataTagType g_BenchData(g_TagDatabaseModule, "DbBenchSubData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
CZVObjPropertyType g_BenchValue(g_BenchData, "Value", 100, nullptr, 7501, 0x100, CValue(0.0));
MetadataTagType g_BenchMeter(g_TagDatabaseModule, "DbBenchSubMeter", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CMetadataTagRuntimeDataType g_BenchRuntime(g_BenchMeter, g_BenchData);

// The three vectors run in parallel: index i is the same tag in each, so 250 is Meter50 of Area2.
class MeterTree {
public:
    MeterTree() : m_Database(m_Drivers, nullptr, m_Formats, m_Parameters, nullptr)
    {
        for (unsigned f = 0; f < Folders; ++f) {
            CDatabaseTagFolder* const parent = AddTestFolder(m_Database, m_Database, "Area" + std::to_string(f));
            for (unsigned t = 0; t < TagsPerFolder; ++t) {
                CDatabaseTagDriver* const added =
                    AddTestTag(m_Database, *parent, g_BenchMeter, "Meter" + std::to_string(t));
                m_Tags.push_back(added);
                m_Paths.push_back(added->GetFullName());
            }
        }
        for (std::string const& path : m_Paths) {
            ClientTagPropertyLocation location;
            m_Database.FindClientPropertyLocation(path, location);
            m_Locations.push_back(location);
        }
    }

    CDatabase& Database() { return m_Database; }
    std::vector<std::string> const& Paths() const { return m_Paths; }
    std::vector<ClientTagPropertyLocation> const& Locations() const { return m_Locations; }

    // A new value for every hundredth tag (percent 1) up to every tag.
    void ChangeValues(unsigned percent, double value)
    {
        // percent must be 1 to 100: 0 would divide by zero, and above 100 the step would be 0 and
        // the loop would not end. With 1 the step is 100 and 100 of the 10,000 tags change; with
        // 100 the step is 1 and all do.
        unsigned const step = 100 / percent;
        for (unsigned i = 0; i < m_Tags.size(); i += step) {
            CTagConfigurationAndData& block = m_Tags[i]->GetTagConfigurationAndData();
            block.GetData().UpdateData(block.GetDataLayout()->GetFields()[0].m_Offset,
                                       reinterpret_cast<uint8_t const*>(&value), sizeof value);
        }
    }

private:
    // The database is constructed with these three, so they are declared before it: they exist
    // first and are destroyed after it.
    CDriverManager m_Drivers;
    CDataFormatSettings m_Formats;
    DatabaseParameters m_Parameters;
    CDatabase m_Database;
    std::vector<CDatabaseTag*> m_Tags;
    std::vector<std::string> m_Paths;
    std::vector<ClientTagPropertyLocation> m_Locations;
};

// Built on the first call, after the metadata objects above, and so destroyed before them.
MeterTree& Tree()
{
    static MeterTree tree;
    return tree;
}

using ZVBenchTiming::SecondsSince;

unsigned PlainLoop(CDatabase const& database, std::vector<ClientTagPropertyLocation> const& locations)
{
    unsigned read = 0;
    for (ClientTagPropertyLocation const& location : locations) {
        CValue value;
        uint16_t quality = 0;
        CZVTimestamp time;
        if (database.GetPropertyFromClientLocation(location, value, quality, &time) == CDatabase::ReadOk)
            ++read;
    }
    return read;
}

void Compare(benchmark::State& state, unsigned percent, bool restore)
{
    MeterTree& tree = Tree();
    CDatabase& database = tree.Database();
    CClientAccessContext client("bench", 0);
    CDataSubscriptionServer subscription;
    for (unsigned i = 0; i < tree.Paths().size(); ++i)
        subscription.AddProperty(i + 1, tree.Paths()[i].c_str());
    // One untimed read, so that the first timed iteration does not carry the cost of a new
    // subscription's first read.
    database.ReadDataSubscription(client, 60, &subscription, false);

    double oursSeconds = 0, baselineSeconds = 0;
    double value = 0;
    for (auto _ : state) {
        // The writes and the new instance id come before the clock starts, so neither counts as
        // read time.
        tree.ChangeValues(percent, ++value);
        if (restore)
            database.ChangeDatabaseInstanceId();
        auto start = std::chrono::steady_clock::now();
        database.ReadDataSubscription(client, 60, &subscription, false);
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        // Without DoNotOptimize the compiler could drop work whose count nobody uses.
        benchmark::DoNotOptimize(PlainLoop(database, tree.Locations()));
        baselineSeconds += SecondsSince(start);
    }
    if (subscription.GetProperties().at(1).GetCurrent().m_Status != 0)
        state.SkipWithError("the subscription did not read its properties");
    // For example, 10 iterations taking 0.05 s in total give 10 * 10,000 / 0.05 = 2,000,000
    // properties per second.
    state.counters["properties_per_s"] = static_cast<double>(state.iterations()) * Tags / oursSeconds;
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

void BM_SubscriptionRead(benchmark::State& state)
{
    Compare(state, static_cast<unsigned>(state.range(0)), false);
}

void BM_FirstReadAfterRestore(benchmark::State& state)
{
    Compare(state, 100, true);
}

} // namespace

// With manual time the library reports only what SetIterationTime was given, which leaves out the
// value changes and the baseline loop.
BENCHMARK(BM_SubscriptionRead)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstReadAfterRestore)->UseManualTime()->Unit(benchmark::kMillisecond);
