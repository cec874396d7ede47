// One sampling pass of 100,000 monitored tag values at 1 s (the pass a
// subscription's timer runs), 10 % of the tags changed before each pass, beside reading the same 100,000 tag nodes
// in a plain loop under one namespace lock. Counters: "pass_ms" (the pass),
// "read_ms" (the plain loop) and "ratio" (pass / plain loop; the goal is 2
// or less, and a pass well under half a second so that the socket thread
// never stalls).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "InternalTags.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStructures.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUAVariant.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfigurationAndData.h"
#include "ZVTestTagTree.h"

namespace {

// Builds one in-memory tag database with an OPC UA namespace over it, then times two ways of
// reading the same values. The fixture holds a monitored item and a separate node object for each
// tag. Each iteration changes a tenth of the tags, moves a simulated clock on by one sampling
// interval, lets the items sample and hand over their notifications, and then reads the nodes
// directly. The clock is only a number, so passes follow each other without waiting.
constexpr unsigned kItems = 100000;
// Clock units per second, so one unit is 100 ns; the sampling intervals below are in milliseconds
// instead.
constexpr long long kSecond = 10000000;

// Member order matters: the database is built from the drivers, formats and parameters declared
// before it, and is destroyed before them.
struct MonitoredTags {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> db;
    std::unique_ptr<OpcUANamespaceTagDatabase> ns;
    CClientAccessContext client {"bench", CSecuritySettingsAccessRights::Full};
    std::vector<CDatabaseTag*> tags;
    std::vector<OpcUASubscriptionMonitoredItem*> items;
    std::vector<std::unique_ptr<OpcUANodeInterface>> nodes;
    long long now = 1000000 * kSecond;
    double round = 0;

    MonitoredTags()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        db->InitialiseBlankDatabase();
        CDatabaseTagFolder* folder = AddTestFolder(*db, *db, "Bench");
        for (unsigned n = 0; n < kItems; ++n)
            tags.push_back(AddTestTag(*db, *folder, g_InternalAnalog, "T" + std::to_string(n)));
        ns = std::make_unique<OpcUANamespaceTagDatabase>(*db);
        OpcUATypeMonitoringParameters settings;
        settings.m_SamplingInterval = 1000;
        settings.m_QueueSize = 1;
        // Held across all the node look-ups of the loop, as the timed plain loop holds it across
        // its reads.
        ns->OpcUALockNamespace();
        for (unsigned n = 0; n < kItems; ++n) {
            // Must match the folder and tag names created above: n = 7 gives "Bench.T7.Value".
            OpcUANodeId const id(1, "Bench.T" + std::to_string(n) + ".Value");
            auto* item = new OpcUASubscriptionMonitoredItem(n + 1, ns.get(), ns->OpcUAFindNode(client, id), 13,
                                                            OpcUANumericRange(), 0,
                                                            OpcUASubscriptionMonitoredItem::Reporting);
            // This reference is the fixture's own; the destructor gives it back with Release.
            item->AddRef();
            item->SetMonitoringParameters(settings, 1000);
            item->GetNextTimeout(now);
            items.push_back(item);
            // A second look-up, so that the plain loop reads through a node object of its own and
            // not the one handed to the item.
            nodes.emplace_back(ns->OpcUAFindNode(client, id));
        }
        ns->OpcUAUnlockNamespace();
    }
    ~MonitoredTags()
    {
        // Items go first and nodes second, because both were made from the namespace, which in
        // turn refers to the database.
        for (OpcUASubscriptionMonitoredItem* item : items)
            item->Release();
        nodes.clear();
        ns.reset();
    }
    // Every tenth tag gets a new value.
    void Change()
    {
        round += 1;
        for (size_t n = 0; n < tags.size(); n += 10) {
            // Differs from the tag's previous value in every round: tag 20 gets 21 in round 1 and
            // 22 in round 2.
            double const value = round + static_cast<double>(n);
            tags[n]->GetTagConfigurationAndData().GetData().UpdateData(
                10, reinterpret_cast<uint8_t const*>(&value), sizeof value);
        }
    }
};

void BM_OpcUaSamplingPass100k(benchmark::State& state)
{
    static auto* tags = new MonitoredTags; // built once: 100,000 tags take a while
    using Clock = std::chrono::steady_clock;
    double passTotal = 0;
    double readTotal = 0;
    for (auto _ : state) {
        tags->Change();
        // Exactly one 1,000 ms interval later, so that the items fall due again.
        tags->now += kSecond;
        auto const start = Clock::now();
        OpcUASubscriptionMonitoredItem::ProcessTimeouts(tags->items, tags->now);
        OpcUATypeDataChangeNotification notification;
        // Collecting the notifications counts as part of the pass, and empties the items before
        // the next one.
        for (OpcUASubscriptionMonitoredItem* item : tags->items)
            item->GetNotifications(notification);
        // Ends the pass and starts the plain loop, whose time therefore includes taking and
        // releasing the lock.
        auto const middle = Clock::now();
        tags->ns->OpcUALockNamespace();
        for (auto const& node : tags->nodes) {
            OpcUAVariant value;
            benchmark::DoNotOptimize(node->OpcUAReadAttribute(13, value));
        }
        tags->ns->OpcUAUnlockNamespace();
        auto const end = Clock::now();
        passTotal += std::chrono::duration<double, std::milli>(middle - start).count();
        readTotal += std::chrono::duration<double, std::milli>(end - middle).count();
        benchmark::DoNotOptimize(notification);
    }
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = passTotal / iterations;
    state.counters["read_ms"] = readTotal / iterations;
    // Both totals cover the same iterations, so their quotient equals that of the averages: 400 ms
    // over 250 ms gives 1.6.
    state.counters["ratio"] = readTotal > 0 ? passTotal / readTotal : 0;
}
// The library's own time per iteration also includes Change and both loops; only the counters
// separate them.
BENCHMARK(BM_OpcUaSamplingPass100k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
