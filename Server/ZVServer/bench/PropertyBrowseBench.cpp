// Property name look-ups of display clients, over one native link against
// the same work done in the process, reported in the counter "ratio"
// (baseline time / link time, medians):
//   - a flattened Property Browse (kind 2) of 10,000 analog tags from the
//     root, against a DatabaseTagSearch walk collecting the same dotted
//     names (each tag and its configuration fields, run-time fields and tag
//     functions);
//   - Property Find of 1,000 names, against FindClientPropertyLocation of
//     the same names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "BenchTiming.h"
#include "ClientTagPropertyLocation.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagSearch.h"
#include "DriverCore.h"
#include "InternalTags.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfigurationAndData.h"
#include "TagFilter.h"
#include "TagManager.h"
#include "ZVTestTagTree.h"

namespace {

using namespace zvsvrtest;

// The negotiation, the string length mode of the request bodies and the saved tag filter all take
// this one value. They have to agree, because the server reads a body by the version negotiated on
// the link.
constexpr uint16_t BrowseLinkVersion = 69;

// A native server over a tree of `folders` folders of 100 analog tags each.
struct BrowseBench {
    // Members are destroyed in reverse order, so db, declared after the drivers, formats,
    // parameters and log it is built from, goes before them.
    ServerHarness harness {0};
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;
    std::unique_ptr<CDatabase> db;
    FramingClient client;
    // Incremented before each send, so the first Request goes out as 2; the reply is then read
    // against the same number.
    uint32_t sequence = 1;

    explicit BrowseBench(unsigned tags)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &log);
        // Both loop conditions bound the total: 250 tags would give F0 and F1 with 100 each and F2
        // with T0 to T49.
        for (unsigned f = 0; f * 100 < tags; ++f) {
            CDatabaseTagFolder* folder = AddTestFolder(*db, *db, "F" + std::to_string(f));
            for (unsigned t = 0; t < 100 && f * 100 + t < tags; ++t)
                AddTestTag(*db, *folder, g_InternalAnalog, "T" + std::to_string(t));
        }
        harness.server.SetTagDatabase(db.get());
        harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Full);
    }
    ~BrowseBench()
    {
        // The TCP server stops first, so that no request is still using the database when its
        // pointer is withdrawn. Both steps run before the members, db among them, are destroyed.
        harness.tcp.StopTcpServer();
        harness.server.SetTagDatabase(nullptr);
    }

    bool Connect() { return harness.started && ConnectAndNegotiate(client, harness.Port(), BrowseLinkVersion); }
    uint32_t Request(uint16_t type, Bytes const& body)
    {
        // Returns the length of the reply, with 0 standing for a failed send, a failed read or a
        // reply of another type. The content of the reply is not decoded, so decoding is no part
        // of the link's time.
        Frame reply;
        int keepAlives = 0;
        if (!client.SendRequest(++sequence, type, body) ||
            client.ReadReply(reply, sequence, keepAlives) != ReadStatus::Ok || reply.type != type)
            return 0;
        return reply.length;
    }
};

void AddFieldNames(std::string const& prefix, std::vector<MetadataTagMemoryLayout::Field> const& fields,
                   std::vector<std::string>& names)
{
    for (MetadataTagMemoryLayout::Field const& field : fields)
        if (field.m_ElemType != ET_UNDEFINED)
            names.push_back(prefix + field.m_Name);
}

// Times the request over the link and the baseline in the process, once
// each per iteration; the counters hold the medians' ratio.
template <typename Baseline>
void RunAgainstBaseline(benchmark::State& state, BrowseBench& bench, uint16_t type, Bytes const& request,
                        Baseline baseline)
{
    std::vector<double> linkNs;
    std::vector<double> localNs;
    for (auto _ : state) {
        // The link's time covers sending the request, the server's work and reading the whole
        // reply.
        auto begin = std::chrono::steady_clock::now();
        if (bench.Request(type, request) == 0) {
            state.SkipWithError("no reply");
            return;
        }
        linkNs.push_back(ElapsedNs(begin));
        begin = std::chrono::steady_clock::now();
        {
            // Taken inside the timed span, so locking and unlocking count towards the baseline. It
            // keeps the configuration from changing while the baseline walks or searches the tags.
            CConfigurationReadLock lock(bench.db->GetTagManager().GetConfigurationLock());
            baseline();
        }
        localNs.push_back(ElapsedNs(begin));
        // Manual time is in seconds: 5,000,000 ns is reported as 0.005. Only the link's share is
        // reported; the baseline shows up in the ratio alone.
        state.SetIterationTime(linkNs.back() * 1e-9);
    }
    double const median = MedianOf(linkNs);
    // A baseline median of 2 ms against a link median of 4 ms gives 0.5; the test for zero avoids
    // a division by zero.
    state.counters["ratio"] = median > 0 ? MedianOf(localNs) / median : 0;
    state.counters["link_ns"] = median;
}

void BM_PropertyBrowseFlat(benchmark::State& state)
{
    BrowseBench bench(static_cast<unsigned>(state.range(0)));
    if (!bench.Connect()) {
        state.SkipWithError("no link");
        return;
    }
    BinaryOutputBuffer body(CClientLink::StringLengthModeForVersion(BrowseLinkVersion));
    body << uint8_t {2};
    CTagFilter().SaveFilter(BrowseLinkVersion, body);
    body << std::string() << false << false;
    RunAgainstBaseline(state, bench, 30, BufferBytes(body), [&bench] {
        std::vector<std::string> names;
        DatabaseTagSearch search(bench.db.get());
        for (CDatabaseTag* tag = search.FirstTag(); tag != nullptr; tag = search.NextTag()) {
            if (tag->IsFolder())
                continue;
            // For tag T0 in folder F0 the prefix is "F0.T0.", to which field and function names
            // are appended.
            std::string const prefix = tag->GetFullName() + ".";
            names.push_back(tag->GetFullName());
            CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
            if (MetadataTagMemoryLayout const* configuration = block.GetConfigurationLayout())
                AddFieldNames(prefix, configuration->GetFields(), names);
            if (MetadataTagDataLayout const* data = block.GetDataLayout())
                AddFieldNames(prefix, data->GetFields(), names);
            // Functions are held per type, so the walk climbs the base classes to gather inherited
            // ones too. A class that is not a MetadataTagType adds nothing, but the climb goes on
            // past it.
            for (CZVObjectType const* type = tag->GetMetadataTagType(); type != nullptr; type = type->GetBaseClass())
                if (auto const* tagType = dynamic_cast<MetadataTagType const*>(type))
                    for (CMetadataTagFunction const* function : tagType->GetTagFunctions())
                        names.push_back(prefix + function->GetName());
        }
        // Sorting is timed as part of the baseline.
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    });
}
BENCHMARK(BM_PropertyBrowseFlat)->Arg(10000)->UseManualTime()->Iterations(5);

void BM_PropertyFind(benchmark::State& state)
{
    unsigned const count = static_cast<unsigned>(state.range(0));
    BrowseBench bench(count);
    if (!bench.Connect()) {
        state.SkipWithError("no link");
        return;
    }
    std::vector<std::string> names;
    // Follows the constructor's numbering, so each name belongs to a tag that was created: n = 250
    // gives "F2.T50.Value".
    for (unsigned n = 0; n < count; ++n)
        names.push_back("F" + std::to_string(n / 100) + ".T" + std::to_string(n % 100) + ".Value");
    BinaryOutputBuffer body(CClientLink::StringLengthModeForVersion(BrowseLinkVersion));
    // The count goes ahead of the names as 32 bits, so the reader knows how many strings follow.
    body << static_cast<uint32_t>(names.size());
    for (std::string const& name : names)
        body << name;
    RunAgainstBaseline(state, bench, 28, BufferBytes(body), [&bench, &names] {
        for (std::string const& name : names) {
            ClientTagPropertyLocation location;
            benchmark::DoNotOptimize(bench.db->FindClientPropertyLocation(name, location));
        }
    });
}
BENCHMARK(BM_PropertyFind)->Arg(1000)->UseManualTime()->Iterations(20);

} // namespace
