// What a large tag file write costs the other links of its worker thread:
// 23 links on one worker send Loopback requests one after another while the
// 24th link of that worker writes a 16 MB tag file (Tag File Write), against
// the same 23 links with nothing else to do, in one run. The write is read
// and stored on the worker thread, so the others wait behind it. Counters:
// "ratio" = p99 Loopback latency without the write / p99 with it, and both
// p99s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "OutputLog.h"
#include "TagFileContent.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"

namespace {

using namespace zvsvrtest;

constexpr uint16_t WriteLinkVersion = 69;
constexpr unsigned LoopbackLinks = 23;
// Below the request's 16 MB limit with room for the envelope and the names.
constexpr unsigned FileBytes = (16u << 20) - (64u << 10);
constexpr int QuietLoopbacksPerLink = 40;

// A running database with the text file tag "Bench.Notes", served by a
// native server whose links all share one worker thread.
struct WriteBench {
    ServerHarness harness {0};
    ZVTestTempDir folder;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogNull log;
    std::unique_ptr<CDatabase> db;
    bool ok = false;

    WriteBench()
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Full);
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &log);
        std::filesystem::create_directories(folder.File("work"));
        db->SetTestWorkingFolder(folder.File("work"), log);
        MetadataTagType const* text = harness.drivers.FindCreatableTagType("GUITextFile");
        CDatabaseTagFolder* bench = AddTestFolder(*db, *db, "Bench");
        ok = text != nullptr && bench != nullptr && AddTestTag(*db, *bench, *text, "Notes") != nullptr;
        db->InitialiseBlankDatabase();
        ok = ok && db->StartDatabaseInstance(1 << 20);
        harness.server.SetTagDatabase(db.get());
        ok = ok && harness.started;
    }
    ~WriteBench()
    {
        harness.tcp.StopTcpServer();
        db->ShutdownDatabaseInstance();
        harness.server.SetTagDatabase(nullptr);
    }
};

// One link's Loopback round trips, each timed, until told to stop (or for a
// fixed count).
struct LoopbackLink {
    FramingClient client;
    uint32_t sequence = 1;
    std::vector<double> latencies;
    bool failed = false;

    bool Connect(unsigned short port) { return ConnectAndNegotiate(client, port, WriteLinkVersion); }
    void Run(std::atomic<bool> const& stop, int count)
    {
        Bytes const body(64, 0x5A);
        Frame reply;
        for (int n = 0; count < 0 ? !stop.load() : n < count; ++n) {
            auto const start = std::chrono::steady_clock::now();
            int keepAlives = 0;
            if (!client.SendRequest(++sequence, 3, body) ||
                client.ReadReply(reply, sequence, keepAlives) != ReadStatus::Ok) {
                failed = true;
                return;
            }
            latencies.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        }
    }
};

// The 99th percentile of every link's latencies, emptied for the next phase.
double TakeP99(std::vector<std::unique_ptr<LoopbackLink>>& links)
{
    std::vector<double> all;
    for (auto& link : links) {
        all.insert(all.end(), link->latencies.begin(), link->latencies.end());
        link->latencies.clear();
    }
    if (all.empty())
        return 0;
    std::sort(all.begin(), all.end());
    return all[std::min(all.size() - 1, all.size() * 99 / 100)];
}

// The links' loops run on threads of their own while body() runs here.
template <typename Body>
bool RunLoopbacks(std::vector<std::unique_ptr<LoopbackLink>>& links, int count, Body body)
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (auto& link : links)
        threads.emplace_back([&stop, count, raw = link.get()] { raw->Run(stop, count); });
    bool const done = body();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    bool failed = false;
    for (auto& link : links)
        failed = failed || link->failed;
    return done && !failed;
}

void BM_LoopbackLatencyBesideTagFileWrite(benchmark::State& state)
{
    WriteBench bench;
    if (!bench.ok) {
        state.SkipWithError("no server or no database");
        return;
    }
    std::vector<std::unique_ptr<LoopbackLink>> links;
    for (unsigned n = 0; n < LoopbackLinks; ++n) {
        links.push_back(std::make_unique<LoopbackLink>());
        if (!links.back()->Connect(bench.harness.Port())) {
            state.SkipWithError("a link did not connect");
            return;
        }
    }
    FramingClient writer;
    if (!ConnectAndNegotiate(writer, bench.harness.Port(), WriteLinkVersion)) {
        state.SkipWithError("the writing link did not connect");
        return;
    }
    // Random bytes, so that the envelope stays as large as the file.
    std::vector<unsigned char> bytes(FileBytes);
    std::mt19937 random(7);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    TagFileContent content;
    content.SetNewContent(bytes.data(), static_cast<unsigned>(bytes.size()));
    BinaryOutputBuffer body(CClientLink::StringLengthModeForVersion(WriteLinkVersion));
    body << std::string("Bench.Notes") << std::string("Text");
    content.SaveFileContent(body);
    Bytes const request = BufferBytes(body);

    std::vector<double> quiet;
    std::vector<double> beside;
    uint32_t sequence = 1;
    for (auto _ : state) {
        if (!RunLoopbacks(links, QuietLoopbacksPerLink, [] { return true; })) {
            state.SkipWithError("a Loopback failed");
            return;
        }
        quiet.push_back(TakeP99(links));
        auto const start = std::chrono::steady_clock::now();
        bool const written = RunLoopbacks(links, -1, [&] {
            Frame reply;
            int keepAlives = 0;
            return writer.SendRequest(++sequence, 43, request) &&
                   writer.ReadReply(reply, sequence, keepAlives) == ReadStatus::Ok && reply.type == 43 &&
                   reply.body.size() > 1 && reply.body[0] == 1;
        });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!written) {
            state.SkipWithError("the write or a Loopback failed");
            return;
        }
        beside.push_back(TakeP99(links));
    }
    std::sort(quiet.begin(), quiet.end());
    std::sort(beside.begin(), beside.end());
    double const quietP99 = quiet[quiet.size() / 2];
    double const besideP99 = beside[beside.size() / 2];
    state.counters["ratio"] = besideP99 > 0 ? quietP99 / besideP99 : 0;
    state.counters["p99_quiet_ns"] = quietP99;
    state.counters["p99_beside_write_ns"] = besideP99;
}
// Each iteration is one write; the p99s are the medians over the iterations.
BENCHMARK(BM_LoopbackLatencyBesideTagFileWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
