// OPC UA Read and Write throughput of the host program against a node-opcua
// server, both child processes on 127.0.0.1 (None policy, anonymous
// sessions, 1,000 Double values), measured in the same run by a pipelined
// client of this process: `connections` channels with a session each, every
// one keeping `outstanding` Read requests of `batch` distinct nodes in
// flight, each response decoded and every value checked Good. The two
// servers take turns round by round; the medians of the rounds give, per
// server, values/s and the server's CPU time per value (its user and system
// time from /proc over the values read), and the counter "ratio" (our
// values/s over node-opcua's; goal: at least 2 for Reads of 100 nodes).
//
// BM_OpcUaWriteThroughput times one Write of 1,000 values on one session,
// alternating between the servers; counter "ratio" is node-opcua's time over
// ours (goal: at least 1).
//
// Both servers are loaded the same way: the same client code sends both the
// same requests (maxAge 0, source timestamps, timeoutHint 60 s, the same
// spread of node numbers; only the node names differ), each server's
// standard output is read all along so that neither can stall on a full
// pipe, and each gets one unmeasured round first so that neither is measured
// cold (node-opcua's JIT, the host's first look-ups).
//
// The client threads share the machine with both servers; the CPU figures
// are the servers' own and do not depend on that, values/s does. With
// ZV_BENCH_SERVER_CPUS set (a taskset list such as "2,3") both servers are
// pinned to those CPUs; run the bench itself under taskset on others. The
// "cores" of a row are the CPU time a server used per second of the round;
// each row also prints the machine's load average before and after it.
// node-opcua (the release TestSupport/ZVTestNodeOpcUa.h pins for every test
// and benchmark) comes from npm the first time; without node or npm its
// column is skipped with the reason. bench/README.md has the figures.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/OpcUATestClient.h"
#include "OpcUaBenchTags.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace {

using namespace zvsvrtest;

constexpr int RoundMs = 2000;
constexpr int Rounds = 3;
constexpr int StartWaitMs = 120000;
constexpr unsigned NodeCount = 1000;
constexpr uint32_t AttributeValue = 13;

std::string const Fixtures = ZV_BENCH_FIXTURES;

// The CPU time (user + system) of a process so far, in microseconds.
double ProcessCpuUs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t const close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The 1-minute load average of the machine.
double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// A server under test: the child process, its port and the names of its
// nodes (prefix + n + suffix). Once started, a thread reads its standard
// output until it is stopped, so the server never blocks writing to it.
struct ServerUnderTest {
    std::string name;
    ZVTestProcess process;
    uint16_t port = 0;
    std::string prefix;
    std::string suffix;
    bool running = false;
    std::string error;
    std::thread drain;
    std::atomic<bool> draining {false};
    std::atomic<long> outputLines {0};

    ~ServerUnderTest() { StopDraining(); }
    void StartDraining()
    {
        draining = true;
        drain = std::thread([this] {
            // ReadLine returns at once at the end of the output; the pause
            // keeps an ended server from spinning this thread.
            for (std::string line; draining;)
                if (process.ReadLine(line, 200))
                    ++outputLines;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    }
    void StopDraining()
    {
        draining = false;
        if (drain.joinable())
            drain.join();
    }

    OpcUANodeId Node(unsigned n) const { return OpcUANodeId(1, prefix + std::to_string(n) + suffix); }

    bool Start(std::vector<std::string> command, std::string const& ready)
    {
        char const* cpus = std::getenv("ZV_BENCH_SERVER_CPUS");
        if (cpus != nullptr && *cpus != '\0')
            command.insert(command.begin(), {"taskset", "-c", cpus});
        if (!process.Start(command, error))
            return false;
        for (std::string line; process.ReadLine(line, StartWaitMs);) {
            if (line.rfind(ready, 0) == 0) {
                StartDraining();
                return running = true;
            }
            if (line.rfind("ERROR", 0) == 0) {
                error = line;
                break;
            }
        }
        if (error.empty())
            error = name + " did not start";
        process.Kill();
        return false;
    }
};

// One channel with an activated anonymous session.
struct BenchClient : OpcUATestClient {
    OpcUANodeId token;
    bool ok = false;

    explicit BenchClient(uint16_t port) : OpcUATestClient(port)
    {
        if (!IsConnected() || !OpenChannel())
            return;
        OpcUACreateSessionRequest create;
        create.m_SessionName = OpcUAString("throughput bench");
        create.m_RequestedSessionTimeout = 600000;
        create.m_ClientDescription.m_ApplicationUri = OpcUAString("urn:bench:client");
        create.m_EndpointUrl = OpcUAString("opc.tcp://127.0.0.1:" + std::to_string(port));
        auto created = Call<OpcUACreateSessionResponse>(OpcUARequestHeader(), create);
        if (!created || created->m_ResponseHeader.m_ServiceResult != 0)
            return;
        token = created->m_AuthenticationToken;
        OpcUAActivateSessionRequest activate;
        OpcUATypeAnonymousIdentityToken anonymous;
        anonymous.m_PolicyId = OpcUAString("anonymous");
        activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
        auto activated = Call<OpcUAActivateSessionResponse>(Header(), activate);
        ok = activated && activated->m_ResponseHeader.m_ServiceResult == 0;
    }
    // Closes the session, so that neither server keeps sessions of earlier
    // rounds.
    ~BenchClient() override
    {
        if (!ok)
            return;
        OpcUACloseSessionRequest close;
        close.m_DeleteSubscriptions = true;
        Call<OpcUACloseSessionResponse>(Header(), close);
    }
    OpcUARequestHeader Header() const
    {
        OpcUARequestHeader header;
        header.m_AuthenticationToken = token;
        header.m_TimeoutHint = 60000;
        return header;
    }
    template <class Response>
    static std::optional<Response> Decode(Reply const& reply)
    {
        if (reply.m_Type != "MSG")
            return std::nullopt;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(reply.m_Body.data()),
                                       static_cast<unsigned>(reply.m_Body.size()));
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        if (!encoding.IsInteger(Response::UABinaryEncoding))
            return std::nullopt;
        Response response;
        response.LoadUAItem(in);
        return response;
    }
};

OpcUAReadRequest ReadOf(ServerUnderTest const& server, unsigned first, unsigned batch)
{
    OpcUAReadRequest request;
    for (unsigned i = 0; i < batch; ++i) {
        OpcUATypeReadValueId item;
        item.m_NodeId = server.Node((first + i) % NodeCount);
        item.m_AttributeId = AttributeValue;
        request.m_NodesToRead.push_back(item);
    }
    // Spelled out: both servers get exactly these.
    request.m_MaxAge = 0;
    request.m_TimestampsToReturn = 0; // Source
    return request;
}

// The figures of one round on one server.
struct Round {
    double valuesPerSecond = 0;
    double cpuUsPerValue = 0;
    std::string error;
};

// connections × outstanding pipelined Reads of batch nodes for RoundMs;
// every result must come back Good.
Round RunReadRound(ServerUnderTest& server, unsigned connections, unsigned outstanding, unsigned batch)
{
    Round round;
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (unsigned c = 0; c < connections; ++c) {
        clients.push_back(std::make_unique<BenchClient>(server.port));
        if (!clients.back()->ok) {
            round.error = server.name + ": a session could not be opened";
            return round;
        }
    }
    std::atomic<long> values {0};
    std::atomic<bool> failed {false};
    std::atomic<bool> stop {false};
    std::barrier start(static_cast<std::ptrdiff_t>(connections + 1));
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            BenchClient& client = *clients[c];
            // Each connection reads its own spread of the nodes.
            std::vector<OpcUAReadRequest> requests;
            for (unsigned r = 0; r < outstanding; ++r) {
                requests.push_back(ReadOf(server, (c * outstanding + r) * batch, batch));
                requests.back().m_RequestHeader = client.Header();
            }
            start.arrive_and_wait();
            for (auto const& request : requests)
                client.SendRequest(request);
            long counted = 0;
            unsigned inFlight = outstanding;
            for (unsigned next = 0; inFlight > 0; next = (next + 1) % outstanding) {
                std::optional<OpcUATestClient::Reply> reply = client.Next(30000);
                auto response = reply ? BenchClient::Decode<OpcUAReadResponse>(*reply) : std::nullopt;
                bool good = response && response->m_ResponseHeader.m_ServiceResult == 0 &&
                            response->m_Results.size() == batch;
                for (size_t i = 0; good && i < response->m_Results.size(); ++i)
                    good = response->m_Results[i].GetStatus() == 0;
                if (!good) {
                    failed = true;
                    break;
                }
                --inFlight;
                if (!stop.load(std::memory_order_relaxed)) {
                    counted += batch;
                    client.SendRequest(requests[next]);
                    ++inFlight;
                }
            }
            values += counted;
        });
    }
    start.arrive_and_wait();
    double const cpuBefore = ProcessCpuUs(server.process.Pid());
    auto const begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(RoundMs));
    stop = true;
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    double const cpuAfter = ProcessCpuUs(server.process.Pid());
    for (auto& thread : threads)
        thread.join();
    if (failed) {
        round.error = server.name + ": a Read failed or a value was not Good";
        return round;
    }
    round.valuesPerSecond = static_cast<double>(values) / seconds;
    round.cpuUsPerValue = values > 0 ? (cpuAfter - cpuBefore) / static_cast<double>(values) : 0;
    return round;
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The node-opcua server, started once for the whole run (it makes its
// certificate first); its error says why when it could not be had.
ServerUnderTest& NodeOpcUaServer(ZVTestTempDir& dir)
{
    static ServerUnderTest server;
    static bool tried = false;
    if (tried)
        return server;
    tried = true;
    server.name = "node-opcua";
    server.prefix = "T";
    std::string why;
    std::string const package = ZVTestNodeOpcUa("the node-opcua column is skipped", why);
    if (package.empty()) {
        server.error = why;
        return server;
    }
    std::string const home = dir.File("home");
    std::filesystem::create_directories(home);
    server.port = static_cast<uint16_t>(ZVTestFreePort());
    server.Start({"env", "HOME=" + home, "node", Fixtures + "/opcua-read-load-server.js", package,
                  std::to_string(server.port)},
                 "LISTENING");
    return server;
}

// The host on a folder of its own with 1,000 internal analog tags, plus
// extra arguments.
bool StartHost(ServerUnderTest& host, ZVTestTempDir& dir, std::vector<std::string> const& extra)
{
    host.name = "host";
    host.prefix = "Bench.T";
    host.suffix = ".Value";
    WriteOpcUaBenchDefaults(dir.File("defaults"), NodeCount);
    // The anonymous sessions write tag values as the guest, who may only
    // look unless the rights say more.
    std::filesystem::create_directories(dir.File("root") + "/Security");
    std::ofstream(dir.File("root") + "/Security/user-rights.conf")
        << "root: World=Full;\n*: World=Full;\nGuest: World=Full;\n";
    host.port = static_cast<uint16_t>(ZVTestFreePort());
    std::vector<std::string> command {SCADA_HOST_PATH, "-folder",  dir.File("root"),
                                      "-newinstall",   "-defaults", dir.File("defaults"),
                                      "-port",         std::to_string(ZVTestFreePort()),
                                      "-opcua",        "-opcuaport", std::to_string(host.port),
                                      "-guest"};
    command.insert(command.end(), extra.begin(), extra.end());
    return host.Start(command, "Native server listening on port ");
}

void StopHost(ServerUnderTest& host)
{
    if (!host.running)
        return;
    host.StopDraining();
    host.process.Signal(SIGTERM);
    host.process.Wait(StartWaitMs);
}

// Args: connections, outstanding requests per connection, nodes per Read,
// and 1 for the host at -opcualoglevel 1.
void BM_OpcUaReadThroughput(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    auto const connections = static_cast<unsigned>(state.range(0));
    auto const outstanding = static_cast<unsigned>(state.range(1));
    auto const batch = static_cast<unsigned>(state.range(2));
    bool const quietLog = state.range(3) != 0;
    static ZVTestTempDir nodeDir;
    ServerUnderTest& theirs = NodeOpcUaServer(nodeDir);
    if (!theirs.running)
        std::printf("  node-opcua column skipped: %s\n", theirs.error.c_str());
    for (auto _ : state) {
        ZVTestTempDir dir;
        ServerUnderTest ours;
        if (!StartHost(ours, dir, quietLog ? std::vector<std::string> {"-opcualoglevel", "1"}
                                           : std::vector<std::string> {})) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        std::vector<double> ourRate, ourCpu, theirRate, theirCpu;
        double const loadBefore = LoadAverage();
        long const ourLinesBefore = ours.outputLines;
        long const theirLinesBefore = theirs.outputLines;
        // The unmeasured first round of each.
        std::string error = RunReadRound(ours, connections, outstanding, batch).error;
        if (theirs.running && error.empty())
            error = RunReadRound(theirs, connections, outstanding, batch).error;
        for (int r = 0; r < Rounds && error.empty(); ++r) {
            Round const a = RunReadRound(ours, connections, outstanding, batch);
            error = a.error;
            ourRate.push_back(a.valuesPerSecond);
            ourCpu.push_back(a.cpuUsPerValue);
            if (theirs.running && error.empty()) {
                Round const b = RunReadRound(theirs, connections, outstanding, batch);
                error = b.error;
                theirRate.push_back(b.valuesPerSecond);
                theirCpu.push_back(b.cpuUsPerValue);
            }
        }
        StopHost(ours);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        double const ratio = theirs.running ? MedianOf(ourRate) / MedianOf(theirRate) : 0;
        std::printf("  %2u x %u, %3u node(s)%s: host %9.0f values/s (%.2f CPU us/value, %.2f cores) | node-opcua "
                    "%9.0f values/s (%.2f CPU us/value, %.2f cores) | ratio %.2f (goal >= 2) | load %.1f -> %.1f, "
                    "output lines %ld / %ld\n",
                    connections, outstanding, batch, quietLog ? ", -opcualoglevel 1" : "", MedianOf(ourRate),
                    MedianOf(ourCpu), MedianOf(ourRate) * MedianOf(ourCpu) / 1e6, MedianOf(theirRate),
                    MedianOf(theirCpu), MedianOf(theirRate) * MedianOf(theirCpu) / 1e6, ratio, loadBefore,
                    LoadAverage(), ours.outputLines - ourLinesBefore, theirs.outputLines - theirLinesBefore);
        std::fflush(stdout);
        state.counters["host_values/s"] = MedianOf(ourRate);
        state.counters["host_cpu_us/value"] = MedianOf(ourCpu);
        state.counters["node_values/s"] = MedianOf(theirRate);
        state.counters["node_cpu_us/value"] = MedianOf(theirCpu);
        state.counters["ratio"] = ratio;
    }
}

// The time of one Write of all 1,000 nodes (12.5 each), checked Good; in ms.
std::optional<double> TimeWrite(ServerUnderTest& server, BenchClient& client, double value)
{
    OpcUAWriteRequest request;
    request.m_RequestHeader = client.Header();
    for (unsigned n = 0; n < NodeCount; ++n) {
        OpcUATypeWriteValue item;
        item.m_NodeId = server.Node(n);
        item.m_AttributeId = AttributeValue;
        OpcUAVariant variant;
        variant.SetDouble(value);
        item.m_Value.SetValue(variant);
        request.m_NodesToWrite.push_back(item);
    }
    auto const begin = std::chrono::steady_clock::now();
    client.SendRequest(request);
    std::optional<OpcUATestClient::Reply> reply = client.Next(30000);
    double const ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    auto response = reply ? BenchClient::Decode<OpcUAWriteResponse>(*reply) : std::nullopt;
    if (!response || response->m_ResponseHeader.m_ServiceResult != 0 || response->m_Results.size() != NodeCount) {
        std::printf("  %s: Write answered %s, service result 0x%08X\n", server.name.c_str(),
                    response ? "with a response" : "nothing", response ? response->m_ResponseHeader.m_ServiceResult : 0);
        return std::nullopt;
    }
    for (uint32_t status : response->m_Results)
        if (status != 0) {
            std::printf("  %s: a value was written with status 0x%08X\n", server.name.c_str(), status);
            return std::nullopt;
        }
    return ms;
}

void BM_OpcUaWriteThroughput(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    static ZVTestTempDir nodeDir;
    ServerUnderTest& theirs = NodeOpcUaServer(nodeDir);
    if (!theirs.running)
        std::printf("  node-opcua column skipped: %s\n", theirs.error.c_str());
    for (auto _ : state) {
        ZVTestTempDir dir;
        ServerUnderTest ours;
        if (!StartHost(ours, dir, {})) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        BenchClient ourClient(ours.port);
        std::optional<BenchClient> theirClient;
        if (theirs.running)
            theirClient.emplace(theirs.port);
        std::vector<double> ourMs, theirMs;
        std::string error = ourClient.ok ? "" : "host: no session";
        if (theirClient && !theirClient->ok)
            error = "node-opcua: no session";
        double const loadBefore = LoadAverage();
        // One unmeasured Write on each first.
        if (error.empty() && !TimeWrite(ours, ourClient, 1.0))
            error = "host: a Write failed or a value was not Good";
        if (error.empty() && theirClient && !TimeWrite(theirs, *theirClient, 1.0))
            error = "node-opcua: a Write failed or a value was not Good";
        // ZV_BENCH_WRITE_ROUNDS: more rounds, for a profiler attached to a
        // server meanwhile.
        char const* const roundsText = std::getenv("ZV_BENCH_WRITE_ROUNDS");
        int const rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 21;
        for (int r = 0; r < rounds && error.empty(); ++r) {
            double const value = 10.0 + r % 1000;
            auto const a = TimeWrite(ours, ourClient, value);
            if (!a) {
                error = "host: a Write failed or a value was not Good";
                break;
            }
            ourMs.push_back(*a);
            if (theirClient) {
                auto const b = TimeWrite(theirs, *theirClient, value);
                if (!b) {
                    error = "node-opcua: a Write failed or a value was not Good";
                    break;
                }
                theirMs.push_back(*b);
            }
        }
        StopHost(ours);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        double const ratio = theirClient ? MedianOf(theirMs) / MedianOf(ourMs) : 0;
        std::printf("  Write of %u values: host %.2f ms | node-opcua %.2f ms | ratio %.2f (goal >= 1) | load %.1f -> %.1f\n",
                    NodeCount, MedianOf(ourMs), MedianOf(theirMs), ratio, loadBefore, LoadAverage());
        std::fflush(stdout);
        state.counters["host_ms"] = MedianOf(ourMs);
        state.counters["node_ms"] = MedianOf(theirMs);
        state.counters["ratio"] = ratio;
    }
}

} // namespace

BENCHMARK(BM_OpcUaReadThroughput)
    ->Args({8, 8, 100, 0})
    ->Args({8, 8, 1, 0})
    ->Args({48, 2, 100, 0})
    ->Args({48, 2, 1, 0})
    ->Args({8, 8, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpcUaWriteThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);
