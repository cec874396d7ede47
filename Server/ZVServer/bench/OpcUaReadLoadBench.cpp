// OPC UA read load from separate client processes: node-opcua clients read
// the same nodes one Read after the other for a fixed time, against the host
// program (a child process with the OPC UA server on, None policy, anonymous
// sessions, 1,000 internal analog tags) and against a node-opcua server
// holding 1,000 equal Double variables, both on 127.0.0.1. For 1 and 1,000
// nodes per Read it prints reads/s and the 99th percentile latency of each
// server side by side and their ratio (counter "ratio": our reads/s over
// node-opcua's; goal: at least 5).
//
// One Node.js client may itself be the bottleneck. Each case therefore starts
// with one client process and doubles them while the reads/s still grow by a
// fifth and the clients are busy (their CPU time near their wall time); the
// step where that stops says whether the server or the clients set the
// figure, and the line printed for the case says which. Every child (the
// servers, the clients) is stopped by its process id at the end of a case.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OpcUaBenchTags.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int LoadStepMs = 5000;
constexpr unsigned MaxClientProcesses = 8;
// Starting a server (node-opcua makes its certificate first) or connecting a
// client on a busy machine.
constexpr int StartWaitMs = 120000;

std::string const Fixtures = ZV_BENCH_FIXTURES;

// What one step of a case measured: `clients` processes reading together for
// LoadStepMs.
struct LoadStep {
    unsigned clients = 0;
    long reads = 0;
    long badReads = 0;
    double readsPerSecond = 0;
    double p99Ms = 0;
    double clientBusy = 0; // the clients' CPU time over their wall time, 0..1
    std::string error;
};

// Adds the histogram text {"<us>":<count>,...} to histogram.
void AddHistogram(std::string const& text, std::map<long, long>& histogram)
{
    std::string cleaned = text;
    for (char& c : cleaned)
        if (c == '{' || c == '}' || c == '"' || c == ',' || c == ':')
            c = ' ';
    std::istringstream in(cleaned);
    for (long us = 0, count = 0; in >> us >> count;)
        histogram[us] += count;
}

double PercentileMs(std::map<long, long> const& histogram, long total, double share)
{
    long const rank = static_cast<long>(static_cast<double>(total) * share);
    long seen = 0;
    for (auto const& [us, count] : histogram) {
        seen += count;
        if (seen > rank)
            return static_cast<double>(us) / 1000.0;
    }
    return histogram.empty() ? 0 : static_cast<double>(histogram.rbegin()->first) / 1000.0;
}

// Runs `clients` client processes against url: all connect and open their
// sessions first, then read together.
LoadStep RunLoadStep(std::string const& package, std::string const& home, std::string const& url,
                     std::string const& prefix, std::string const& suffix, unsigned count, unsigned clients)
{
    LoadStep step;
    step.clients = clients;
    std::vector<std::unique_ptr<ZVTestProcess>> processes;
    for (unsigned i = 0; i < clients && step.error.empty(); ++i) {
        processes.push_back(std::make_unique<ZVTestProcess>());
        std::string line;
        if (!processes.back()->Start({"env", "HOME=" + home, "node", Fixtures + "/opcua-read-load-client.js", package,
                                      url, prefix, suffix, std::to_string(count), std::to_string(LoadStepMs)},
                                     step.error))
            break;
        while (processes.back()->ReadLine(line, StartWaitMs) && line != "READY" && line.rfind("ERROR", 0) != 0) {
        }
        if (line != "READY")
            step.error = "a client did not connect: " + line;
    }
    if (!step.error.empty())
        return step;
    for (auto& process : processes)
        process->CloseInput();
    std::map<long, long> histogram;
    long cpuMs = 0;
    for (auto& process : processes) {
        std::string line;
        while (process->ReadLine(line, LoadStepMs + StartWaitMs) && line.rfind("RESULT ", 0) != 0 &&
               line.rfind("ERROR", 0) != 0) {
        }
        std::istringstream in(line.rfind("RESULT ", 0) == 0 ? line.substr(7) : std::string());
        long reads = 0;
        long bad = 0;
        long cpu = 0;
        std::string text;
        if (!(in >> reads >> bad >> cpu >> text)) {
            step.error = "a client failed: " + line;
            return step;
        }
        step.reads += reads;
        step.badReads += bad;
        cpuMs += cpu;
        AddHistogram(text, histogram);
        process->Wait(StartWaitMs);
    }
    step.readsPerSecond = static_cast<double>(step.reads) * 1000.0 / LoadStepMs;
    step.p99Ms = PercentileMs(histogram, step.reads, 0.99);
    step.clientBusy = static_cast<double>(cpuMs) / (static_cast<double>(clients) * LoadStepMs);
    return step;
}

// The figure of one server for one Read size: steps of 1, 2, 4 ... client
// processes until more clients bring no more reads/s; the best step.
LoadStep RunLoadCase(std::string const& name, std::string const& package, std::string const& home,
                     std::string const& url, std::string const& prefix, std::string const& suffix, unsigned count)
{
    LoadStep best;
    std::string limit = "the server (more client processes brought no more reads/s)";
    for (unsigned clients = 1; clients <= MaxClientProcesses; clients *= 2) {
        LoadStep const step = RunLoadStep(package, home, url, prefix, suffix, count, clients);
        if (!step.error.empty())
            return step;
        std::printf("  %-10s %4u nodes/Read, %u client process(es): %9.0f reads/s, p99 %8.2f ms, clients busy "
                    "%3.0f%%%s\n",
                    name.c_str(), count, clients, step.readsPerSecond, step.p99Ms, step.clientBusy * 100,
                    step.badReads != 0 ? ", SOME READS NOT GOOD" : "");
        std::fflush(stdout);
        bool const grew = step.readsPerSecond > best.readsPerSecond * 1.2;
        if (!grew && best.clientBusy >= 0.9) {
            // The clients were busy, yet more of them read no more: they and
            // the server share too few free cores, and the server's own limit
            // lies above the best figure.
            limit = "the client processes on this machine's free CPU (the server was not yet the limit)";
        }
        if (step.readsPerSecond > best.readsPerSecond)
            best = step;
        if (!grew)
            break;
        // Clients that wait for the server more than they compute leave it
        // as the limit already.
        if (step.clientBusy < 0.7) {
            limit = "the server (the client processes were waiting for it more than they computed)";
            break;
        }
        if (clients * 2 > MaxClientProcesses)
            limit = "not reached: the client processes were still busy at " + std::to_string(clients) +
                    " of them, the most this benchmark starts";
    }
    std::printf("  %-10s %4u nodes/Read: best %.0f reads/s with %u client process(es); limit: %s\n", name.c_str(),
                count, best.readsPerSecond, best.clients, limit.c_str());
    std::fflush(stdout);
    return best;
}

// Starts a child and waits for the line that begins with ready; false (the
// child killed) when it ends or says ERROR first.
bool StartServer(ZVTestProcess& process, std::vector<std::string> const& command, std::string const& ready,
                 std::string& error)
{
    if (!process.Start(command, error))
        return false;
    for (std::string line; process.ReadLine(line, StartWaitMs);) {
        if (line.rfind(ready, 0) == 0)
            return true;
        if (line.rfind("ERROR", 0) == 0) {
            error = line;
            break;
        }
    }
    if (error.empty())
        error = command.front() + " did not start";
    process.Kill();
    return false;
}

void BM_OpcUaReadLoad(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    auto const count = static_cast<unsigned>(state.range(0));
    std::string why;
    std::string const skipped = "the OPC UA read load is not measured";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        ZVTestTempDir dir;
        std::string const home = dir.File("home");
        std::filesystem::create_directories(home);
        WriteOpcUaBenchDefaults(dir.File("defaults"));
        std::string error;

        int const port = ZVTestFreePort();
        int const uaPort = ZVTestFreePort();
        ZVTestProcess host;
        if (!StartServer(host,
                         {SCADA_HOST_PATH, "-folder", dir.File("root"), "-newinstall", "-defaults",
                          dir.File("defaults"), "-port", std::to_string(port), "-opcua", "-opcuaport",
                          std::to_string(uaPort), "-guest"},
                         "Native server listening on port ", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        LoadStep const ours = RunLoadCase("ours", package, home, "opc.tcp://127.0.0.1:" + std::to_string(uaPort),
                                          "ns=1;s=Bench.T", ".Value", count);
        host.Signal(SIGTERM);
        int const hostExit = host.Wait(StartWaitMs);

        int const basePort = ZVTestFreePort();
        ZVTestProcess baseline;
        if (!StartServer(baseline,
                         {"env", "HOME=" + home, "node", Fixtures + "/opcua-read-load-server.js", package,
                          std::to_string(basePort)},
                         "LISTENING", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        LoadStep const theirs = RunLoadCase("node-opcua", package, home,
                                            "opc.tcp://127.0.0.1:" + std::to_string(basePort), "ns=1;s=T", "", count);
        baseline.CloseInput();
        baseline.Wait(StartWaitMs);

        if (!ours.error.empty() || !theirs.error.empty() || hostExit != 0) {
            error = !ours.error.empty()     ? "ours: " + ours.error
                    : !theirs.error.empty() ? "node-opcua: " + theirs.error
                                            : "the host did not exit 0 on SIGTERM";
            state.SkipWithError(error.c_str());
            return;
        }
        double const ratio = theirs.readsPerSecond > 0 ? ours.readsPerSecond / theirs.readsPerSecond : 0;
        std::printf("  %4u nodes/Read: ours %.0f reads/s p99 %.2f ms | node-opcua %.0f reads/s p99 %.2f ms | "
                    "ratio %.2f (goal >= 5)\n",
                    count, ours.readsPerSecond, ours.p99Ms, theirs.readsPerSecond, theirs.p99Ms, ratio);
        std::fflush(stdout);
        state.counters["ours_reads/s"] = ours.readsPerSecond;
        state.counters["ours_p99_ms"] = ours.p99Ms;
        state.counters["ours_clients"] = ours.clients;
        state.counters["node_reads/s"] = theirs.readsPerSecond;
        state.counters["node_p99_ms"] = theirs.p99Ms;
        state.counters["node_clients"] = theirs.clients;
        state.counters["ratio"] = ratio;
    }
}

} // namespace

BENCHMARK(BM_OpcUaReadLoad)->Arg(1)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
