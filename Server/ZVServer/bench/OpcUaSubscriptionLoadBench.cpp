// Notifications that a subscription delivers to node-opcua-client: one
// client process subscribes at 250 ms to 1,000 and to 10,000 tag values of
// a server in this process (started as the host starts it, OPC UA server
// on, guests allowed), sampled at 250 ms, while a thread of the benchmark
// gives every tag a new value twice per sampling interval. Counters:
// "notifications/s", "per_item/s" (goal: 4, every sample of every item
// delivered), "p99_delay_ms" (99th percentile of the time from a Publish
// response's publish time to its arrival at the client, both on this
// machine's clock) and "keep_alives" (none are expected while values
// change). The client is stopped by its process id at the end of a case.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "OpcUaBenchServer.h"
#include "OpcUaBenchTags.h"
#include "OpcUAServer.h"
#include "TagManager.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace {

using namespace zvsvrtest;

constexpr int MeasureMs = 5000;
// Starting the server and subscribing 10,000 items on a busy machine.
constexpr int StartWaitMs = 180000;

// The server with `count` tags "Bench.T<n>" and their database objects.
struct LoadServer {
    ZVTestTempDir folder;
    LockedLog log;
    CDriverManager drivers;
    std::unique_ptr<CServer> server;
    std::vector<CDatabaseTag*> tags;
    bool ok = false;

    explicit LoadServer(unsigned count)
    {
        WriteOpcUaBenchDefaults(folder.File("defaults"), count);
        drivers.RegisterDriverType(ZVGetDriverType());
        server = std::make_unique<CServer>(&drivers);
        if (!StartOpcUaBenchServer(*server, log, folder.File("root"), folder.File("defaults")))
            return;
        CDatabase* db = server->GetTagDatabase();
        CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
        for (unsigned n = 0; n < count; ++n)
            if (CDatabaseTag* tag = db->FindTagByFullName("Bench.T" + std::to_string(n)))
                tags.push_back(tag);
        ok = tags.size() == count;
    }
    ~LoadServer()
    {
        if (server != nullptr)
            server->StopAndDeleteServer();
    }
};

// Gives every tag a new value every `period` until stopped.
class ValueChanger {
public:
    ValueChanger(std::vector<CDatabaseTag*> const& tags, std::chrono::milliseconds period)
        : m_Thread([this, &tags, period] {
              for (double value = 1; !m_Stop.load(); value += 1) {
                  for (CDatabaseTag* tag : tags)
                      tag->GetTagConfigurationAndData().GetData().UpdateData(
                          10, reinterpret_cast<uint8_t const*>(&value), sizeof value);
                  std::this_thread::sleep_for(period);
              }
          })
    {
    }
    ~ValueChanger()
    {
        m_Stop = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_Stop {false};
    std::thread m_Thread;
};

double PercentileOf(std::map<long, long> const& histogram, long total, double share)
{
    long const rank = static_cast<long>(static_cast<double>(total) * share);
    long seen = 0;
    for (auto const& [value, count] : histogram) {
        seen += count;
        if (seen > rank)
            return static_cast<double>(value);
    }
    return histogram.empty() ? 0 : static_cast<double>(histogram.rbegin()->first);
}

void BM_OpcUaSubscriptionLoad(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    auto const count = static_cast<unsigned>(state.range(0));
    std::string why;
    std::string const skipped = "the OPC UA subscription load is not measured";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        LoadServer load(count);
        if (!load.ok) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::filesystem::create_directories(load.folder.File("home"));
        ValueChanger changer(load.tags, std::chrono::milliseconds(125));
        ZVTestProcess client;
        std::string error;
        std::string line;
        if (client.Start({"env", "HOME=" + load.folder.File("home"), "node",
                          std::string(ZV_BENCH_FIXTURES) + "/opcua-subscription-load-client.js", package,
                          "opc.tcp://127.0.0.1:" + std::to_string(load.server->GetOpcUAServer()->GetPort()),
                          "ns=1;s=Bench.T", ".Value", std::to_string(count), std::to_string(MeasureMs)},
                         error)) {
            while (client.ReadLine(line, StartWaitMs) && line.rfind("RESULT ", 0) != 0 && line.rfind("ERROR", 0) != 0) {
            }
        }
        std::istringstream in(line.rfind("RESULT ", 0) == 0 ? line.substr(7) : std::string());
        long notifications = 0;
        long messages = 0;
        long keepAlives = 0;
        std::string text;
        if (!(in >> notifications >> messages >> keepAlives >> text)) {
            error = error.empty() ? "the client failed: " + line : error;
            state.SkipWithError(error.c_str());
            return;
        }
        client.Wait(StartWaitMs);
        std::map<long, long> histogram;
        for (char& c : text)
            if (c == '{' || c == '}' || c == '"' || c == ',' || c == ':')
                c = ' ';
        std::istringstream entries(text);
        for (long ms = 0, n = 0; entries >> ms >> n;)
            histogram[ms] += n;
        double const perSecond = static_cast<double>(notifications) * 1000.0 / MeasureMs;
        double const perItem = perSecond / count;
        double const p99 = PercentileOf(histogram, messages, 0.99);
        std::printf("  %5u items: %.0f notifications/s, %.2f per item per second (goal 4), %ld messages, "
                    "p99 Publish delay %.0f ms, %ld keep-alives\n",
                    count, perSecond, perItem, messages, p99, keepAlives);
        std::fflush(stdout);
        state.counters["notifications/s"] = perSecond;
        state.counters["per_item/s"] = perItem;
        state.counters["p99_delay_ms"] = p99;
        state.counters["keep_alives"] = static_cast<double>(keepAlives);
    }
}

} // namespace

BENCHMARK(BM_OpcUaSubscriptionLoad)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
