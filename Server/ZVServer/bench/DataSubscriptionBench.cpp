// Data Subscription Read, the polling path of every operator screen, against
// the tag database's own read of the same items in the process (the
// subscription filled by CDatabase::ReadDataSubscription and its reply
// written), reported in the counter "ratio" (baseline time / link time):
//   - 100 and 1,000 items with 10 % of them changed before each read, over
//     one link;
//   - the same from 24 links on one worker thread, all asking at once: the
//     ratio of 24 in-process reads to the whole round, and the p50 and p99 of
//     the time each link waits for its reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "DataSubscriptionClient.h"
#include "DataSubscriptionServer.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "InternalTags.h"
#include "OutputLog.h"
#include "TagConfigurationAndData.h"
#include "ZVTestTagTree.h"

namespace {

using namespace zvsvrtest;

constexpr uint16_t BenchLinkVersion = 69;
// With 100 items this changes 10 of them, with 1,000 items 100.
constexpr unsigned ChangedEveryNth = 10;
constexpr unsigned LinksOnOneThread = 24;

// A native server over a database of `items` internal analog tags
// "Bench.T<n>" of quality 192.
struct SubscriptionBench {
    // The harness, formats, parameters and log are declared before the database because it is
    // built on them and has to be destroyed first.
    ServerHarness harness {0};
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;
    std::unique_ptr<CDatabase> db;
    std::vector<CDatabaseTag*> tags;
    double round = 0;

    explicit SubscriptionBench(unsigned items)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &log);
        CDatabaseTagFolder* folder = AddTestFolder(*db, *db, "Bench");
        for (unsigned n = 0; n < items; ++n)
            tags.push_back(AddTestTag(*db, *folder, g_InternalAnalog, "T" + std::to_string(n)));
        // Gives every tag its quality and a first value before the server can see the database.
        Change(1);
        harness.server.SetTagDatabase(db.get());
    }
    ~SubscriptionBench()
    {
        // Stopping the server before detaching the database keeps requests from reaching it while
        // it is taken away and destroyed.
        harness.tcp.StopTcpServer();
        harness.server.SetTagDatabase(nullptr);
    }

    // Every tag the first time, then every tenth one.
    void Change(unsigned every)
    {
        // The round is part of every value, so a tag that is written again always changes: tag 20
        // gets 23 in round 3 and 24 in round 4.
        round += 1;
        uint16_t const quality = 192;
        for (size_t n = 0; n < tags.size(); n += every) {
            auto& block = tags[n]->GetTagConfigurationAndData().GetData();
            double const value = round + static_cast<double>(n);
            // The two writes touch adjacent bytes of the block: the quality fills bytes 8 and 9,
            // the value the eight bytes from 10 on.
            block.UpdateData(8, reinterpret_cast<uint8_t const*>(&quality), sizeof quality);
            block.UpdateData(10, reinterpret_cast<uint8_t const*>(&value), sizeof value);
        }
    }
};

// One link with its subscription of every item; the first read has
// announced the items, so later requests are the bare polls.
struct PollingLink {
    FramingClient client;
    Bytes poll;
    uint32_t sequence = 1;
    bool ok = false;

    PollingLink(SubscriptionBench& bench, uint32_t id)
    {
        // Needed only to encode the first request; the link keeps just the bytes of the later
        // poll.
        CDataSubscriptionClient subscription(id);
        for (CDatabaseTag* tag : bench.tags)
            subscription.AddAbsoluteProperty(tag->GetFullName(), nullptr, 0);
        BinaryOutputBuffer first(CClientLink::StringLengthModeForVersion(BenchLinkVersion));
        first << id;
        subscription.SaveSubscriptionRequest(BenchLinkVersion, first);
        BinaryOutputBuffer later(CClientLink::StringLengthModeForVersion(BenchLinkVersion));
        // Carries the same id as the first request, which ties the poll to the items announced
        // there. It is encoded once, so building it is not part of the timing.
        later << id << 0u << 0u << 0u << false;
        poll = BufferBytes(later);
        Frame reply;
        // The steps run in this order and stop at the first failure. Reading the first reply here
        // also keeps it from being taken for the answer to a timed poll.
        ok = ConnectAndNegotiate(client, bench.harness.Port(), BenchLinkVersion) && Send(BufferBytes(first)) &&
             Receive(reply);
    }
    // Receive looks for the latest number, so each Send has to be followed by its Receive before
    // the next Send on the same link.
    bool Send(Bytes const& body) { return client.SendRequest(++sequence, 53, body); }
    bool Receive(Frame& reply)
    {
        int keepAlives = 0;
        // A reply of another type or with a bad body checksum counts as a failure, just like a
        // missing one.
        return client.ReadReply(reply, sequence, keepAlives) == ReadStatus::Ok && reply.type == 53 &&
               reply.bodyCrcOk;
    }
};

// The in-process read of the same items: one subscription, filled and its
// reply written.
struct InProcessRead {
    CDataSubscriptionServer subscription;
    CClientAccessContext client {"bench", 0};

    explicit InProcessRead(SubscriptionBench& bench)
    {
        unsigned id = 0;
        for (CDatabaseTag* tag : bench.tags)
            subscription.AddProperty(++id, tag->GetFullName().c_str());
        // Does the first, full read outside the timing, as PollingLink does for the link.
        Read(bench);
    }
    void Read(SubscriptionBench& bench)
    {
        // The reply is encoded into a new buffer on each read, because the server's side of the
        // comparison has to write one as well.
        BinaryOutputBuffer reply(CClientLink::StringLengthModeForVersion(BenchLinkVersion));
        bench.db->ReadDataSubscription(client, BenchLinkVersion, &subscription, false);
        subscription.SaveSubscriptionReply(BenchLinkVersion, reply);
        benchmark::DoNotOptimize(reply.GetTotalDataSize());
    }
};

// Takes its own copy, since nth_element reorders the values.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    // The index is the fraction of the count, capped at the last element: 300 samples at 0.5 give
    // index 150, 2,400 at 0.99 give 2,376, and a fraction of 1 gives the largest value.
    size_t const at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

double NsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_DataSubscriptionRead(benchmark::State& state)
{
    unsigned const items = static_cast<unsigned>(state.range(0));
    SubscriptionBench bench(items);
    PollingLink link(bench, 1);
    if (!bench.harness.started || !link.ok) {
        state.SkipWithError("no server or no first reply");
        return;
    }
    InProcessRead local(bench);
    std::vector<double> linkNs;
    std::vector<double> localNs;
    // Lives outside the loop because the length of the last reply is reported at the end.
    Frame reply;
    for (auto _ : state) {
        bench.Change(ChangedEveryNth);
        auto start = std::chrono::steady_clock::now();
        if (!link.Send(link.poll) || !link.Receive(reply)) {
            state.SkipWithError("no reply");
            return;
        }
        linkNs.push_back(NsSince(start));
        // Without a second change the two sides would not be reading equally fresh data. It writes
        // the same tags as the first, so the share of changed items stays at a tenth for both.
        bench.Change(ChangedEveryNth);
        start = std::chrono::steady_clock::now();
        local.Read(bench);
        localNs.push_back(NsSince(start));
        state.SetIterationTime(linkNs.back() * 1e-9);
    }
    double const median = Percentile(linkNs, 0.5);
    state.counters["ratio"] = median > 0 ? Percentile(localNs, 0.5) / median : 0;
    state.counters["link_ns"] = median;
    state.counters["reply_bytes"] = static_cast<double>(reply.length);
}
BENCHMARK(BM_DataSubscriptionRead)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(300);

void BM_DataSubscriptionRead24Links(benchmark::State& state)
{
    unsigned const items = static_cast<unsigned>(state.range(0));
    SubscriptionBench bench(items);
    std::vector<std::unique_ptr<PollingLink>> links;
    for (uint32_t n = 0; n < LinksOnOneThread; ++n) {
        // Each link has its own connection and subscription id, 1 to 24, and has already had its
        // first full reply when the rounds begin.
        links.push_back(std::make_unique<PollingLink>(bench, n + 1));
        if (!links.back()->ok) {
            state.SkipWithError("no server or no first reply");
            return;
        }
    }
    InProcessRead local(bench);
    std::vector<double> waits;
    std::vector<double> roundNs;
    std::vector<double> localNs;
    Frame reply;
    for (auto _ : state) {
        bench.Change(ChangedEveryNth);
        auto const start = std::chrono::steady_clock::now();
        // All polls go out before any reply is read, so the server has the requests of all links
        // to work through at once.
        for (auto& link : links)
            if (!link->Send(link->poll)) {
                state.SkipWithError("send failed");
                return;
            }
        for (auto& link : links) {
            if (!link->Receive(reply)) {
                state.SkipWithError("no reply");
                return;
            }
            // Replies are taken in the order of the links and timed from the common start, so the
            // waits grow along the list and the last one is close to the whole round.
            waits.push_back(NsSince(start));
        }
        roundNs.push_back(NsSince(start));
        bench.Change(ChangedEveryNth);
        auto const localStart = std::chrono::steady_clock::now();
        local.Read(bench);
        // One local read is timed and scaled to the number of links: 50 us become 1.2 ms, which
        // against a round of 1.5 ms gives a ratio of 0.8.
        localNs.push_back(NsSince(localStart) * LinksOnOneThread);
        state.SetIterationTime(roundNs.back() * 1e-9);
    }
    double const median = Percentile(roundNs, 0.5);
    state.counters["ratio"] = median > 0 ? Percentile(localNs, 0.5) / median : 0;
    // Drawn from the waits of all links in all rounds, 24 x 100 = 2,400 samples, while the ratio
    // uses one sample per round.
    state.counters["p50_ns"] = Percentile(waits, 0.5);
    state.counters["p99_ns"] = Percentile(waits, 0.99);
}
BENCHMARK(BM_DataSubscriptionRead24Links)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(100);

} // namespace
