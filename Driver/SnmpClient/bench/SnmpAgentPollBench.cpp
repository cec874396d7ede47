// Objects per second of the agent tag polling 1,000 objects of a real snmpd
// on 127.0.0.1 (SNMPv2c, GetRequests of 1, 10 and 50 objects; each "Refresh"
// command completes with the poll, values decoded and the data tags
// updated), and, in the same run against the same agent, of snmpbulkget
// fetching the same 1,000 objects. The objects are the first 1,000 of the
// agent's own MIB-2 tree. Both figures are reported as counters; there is no
// goal. The snmpbulkget figure includes the start of its process, one per
// fetch. Skipped when snmpd or the SNMP command-line tools are missing.
#include "../tests/SnmpdPeer.h"

#include "DriverCore.h"
#include "ZVTestFreePort.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t ObjectCount = 1000;
constexpr int Polls = 5;
// Every child program (the walk, each snmpbulkget) ends within this bound.
constexpr int ProgramBoundMS = 30000;

// snmpd answers a GetBulk of all 1,000 objects in one reply only when its
// caps on repetitions and varbinds allow it.
char const* const AgentConfiguration = "rocommunity public 127.0.0.1\n"
                                       "maxGetbulkRepeats 1000\n"
                                       "maxGetbulkResponses 1000\n";

std::string Target(unsigned short port) { return "udp:127.0.0.1:" + std::to_string(port); }

// The first word of each output line ("-On": the numeric OID, with a
// leading dot), at most count of them.
std::vector<std::string> FirstWords(std::string const& output, size_t count)
{
    std::vector<std::string> words;
    std::istringstream lines(output);
    std::string line;
    while (words.size() < count && std::getline(lines, line))
        if (std::string const word = line.substr(0, line.find(' ')); !word.empty())
            words.push_back(word);
    return words;
}

// The first count objects the agent serves under MIB-2, in walk order.
std::vector<std::string> AgentObjects(unsigned short port, size_t count)
{
    std::string output;
    if (ZVTestProcess::Run({"env", "MIBS=", "snmpbulkwalk", "-v2c", "-c", "public", "-On", "-Cr50", Target(port),
                            ".1.3.6.1.2.1"},
                           output, ProgramBoundMS) != 0)
        return {};
    return FirstWords(output, count);
}

// Objects per second of the agent tag's "Refresh" polls, the mean of Polls
// of them after one that is not timed; 0 when a poll fails.
double AgentTagRate(unsigned short port, std::vector<std::string> const& objects, int blockSize, std::string& error)
{
    zv_plugin_bench::ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    if (testing::AssertionResult loaded = bench.LoadPlugin("drv_snmp"); !loaded) {
        error = loaded.message();
        return 0;
    }
    // The scan timer stays out of the way: only the commands poll.
    std::string tags = "SnmpAgent Agent HostName:='127.0.0.1' PortNumber:='" + std::to_string(port) +
                       "' ScanInterval:=T#1h ReplyTimeout:=T#2s Retries:=1 SnmpVersion:=1 ReadCommunity:='public' "
                       "GetRequestMaxObjects:=" +
                       std::to_string(blockSize) + ";\n";
    for (size_t i = 0; i < objects.size(); ++i)
        tags += "IODataTagString O" + std::to_string(i) + " IODataSource:='.Agent' IOItemName:='" +
                objects[i].substr(1) + "';\n";
    if (testing::AssertionResult started = bench.Start(tags); !started) {
        error = started.message();
        return 0;
    }
    auto poll = [&] {
        zv_plugin_bench::CommandResult const result = bench.RunCommand("Agent", "Refresh");
        if (!result.m_bCompleted || result.m_Code != 0)
            error = "Refresh did not complete: code " + std::to_string(result.m_Code) + " " + result.m_Messages;
        return error.empty();
    };
    if (!poll())
        return 0;
    auto const start = Clock::now();
    for (int i = 0; i < Polls; ++i)
        if (!poll())
            return 0;
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(objects.size()) * Polls / seconds;
}

// Objects per second of snmpbulkget fetching the same objects in one GetBulk
// (no non-repeaters, one repetition of each object's predecessor in walk
// order), the mean of Polls runs; 0 when a run does not return them all.
double SnmpbulkgetRate(unsigned short port, std::vector<std::string> const& objects, std::string& error)
{
    std::vector<std::string> argv{"env", "MIBS=", "snmpbulkget", "-v2c", "-c", "public", "-On", "-Cn0", "-Cr1",
                                  "-t", "5", "-r", "1", Target(port), ".1.3.6.1.2.1"};
    argv.insert(argv.end(), objects.begin(), objects.end() - 1);
    auto const start = Clock::now();
    for (int i = 0; i < Polls; ++i) {
        std::string output;
        int const status = ZVTestProcess::Run(argv, output, ProgramBoundMS);
        size_t const fetched = FirstWords(output, objects.size()).size();
        if (status != 0 || fetched != objects.size()) {
            error = "snmpbulkget returned " + std::to_string(fetched) + " objects, status " + std::to_string(status);
            return 0;
        }
    }
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(objects.size()) * Polls / seconds;
}

void BM_PollOf1000AgentObjects(benchmark::State& state)
{
    if (SnmpdPeer::Program().empty() || !ZVTestProcess::FindProgram("snmpbulkget") ||
        !ZVTestProcess::FindProgram("snmpbulkwalk")) {
        state.SkipWithError("snmpd or snmpbulkget is not installed");
        return;
    }
    auto const port = static_cast<unsigned short>(ZVTestFreePort());
    SnmpdPeer snmpd;
    std::string error;
    if (port == 0 || !snmpd.Start(port, AgentConfiguration, error)) {
        state.SkipWithError(("snmpd did not start: " + error).c_str());
        return;
    }
    std::vector<std::string> const objects = AgentObjects(port, ObjectCount);
    if (objects.size() != ObjectCount) {
        state.SkipWithError("the agent serves fewer than 1,000 objects under MIB-2");
        return;
    }
    double agentTag = 0;
    double baseline = 0;
    for (auto _ : state) {
        agentTag = AgentTagRate(port, objects, static_cast<int>(state.range(0)), error);
        if (error.empty())
            baseline = SnmpbulkgetRate(port, objects, error);
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["objects_per_second"] = agentTag;
    state.counters["snmpbulkget_objects_per_second"] = baseline;
}

} // namespace

BENCHMARK(BM_PollOf1000AgentObjects)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
