// Polls per second of a 16-byte memory block's read (DB1.0, 16 bytes) on the
// plug-in's Ethernet channel against node-snap7's S7 server on 127.0.0.1;
// the baseline in the same run is the npm client nodes7 reading the same
// bytes from the same server. Both issue each read from the completion of
// the one before, one request and one reply per poll: nodes7 from its
// callback, the channel from the completion on its own task, as a memory
// block's scans run. The counter "ratio" is the channel's rate divided by
// the client's (goal: at least 1); "switches_per_poll" and
// "nodes7_switches_per_poll" count the context switches of each client's
// own threads per read, "cpu_us_per_poll" and "nodes7_cpu_us_per_poll"
// their CPU time per read, "server_reads_per_poll" and
// "nodes7_server_reads_per_poll" the read requests the server saw per read
// (1: one round trip each), and "ratio_other_thread" is the rate when
// another thread queues each read and waits for it (one hand-off there and
// back per poll more).
#include "../tests/SiemensS7Peer.h"
#include "BenchTransactionHost.h"
#include "ConfigurationLock.h"
#include "DriverSiemensS7.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "SiemensS7TagChannel.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransReadBytes.h"
#include "SiemensS7TransTcpConnect.h"
#include "TagConfiguration.h"
#include "TextInputZVString.h"
#include "TransactionAllocatorUint16.h"
#include "Value.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Polls = 2000;
// Rounds of the channel and the client, one after the other: the best rate
// of each is kept, so a round slowed by the loaded machine does not decide.
constexpr int Rounds = 3;

// Context switches of this process's threads so far.
long long S7BenchSwitches()
{
    long long total = 0;
    std::error_code ec;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atoll(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// CPU time of this process's threads so far, in microseconds.
double S7BenchCpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The Ethernet channel of the plug-in's own driver instance, made as the tag
// database makes it; its transactions complete into the bench host.
struct S7BenchChannel {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(&SiemensS7Driver());
    SiemensS7TagChannelTCP* channel = nullptr;
    TransactionAllocatorUint16 allocator;
    PDUProtocolParameters parameters;
    DataAddressRegsSiemensS7 address;
    bool addressValid = false;

    BenchPollLoop loop{[this] { Queue(NewRead()); },
                       [this](CChannelTrans& done) {
                           if (auto* negotiated = dynamic_cast<SiemensS7TransNegotiatePDUSize*>(&done))
                               parameters.m_MaximumPDULength = negotiated->GetMaximumPDULength();
                       }};

    explicit S7BenchChannel(int port)
    {
        MetadataTagType const& type = MetadataSiemensS7ChannelTCP();
        CValue timeout(ET_TIME);
        timeout.SetInteger(5000, ET_TIME);
        std::map<std::string, CValue> const values = {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                                      {"Port", CValue(std::to_string(port).c_str(), ET_WSTRING)},
                                                      {"ReplyTimeout", timeout}};
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(378, type), 1, values);
        TagCreationContext context(collection, type, "Line");
        context.m_pDriverInstance = instance;
        context.m_Identification = {40, 1};
        channel = static_cast<SiemensS7TagChannelTCP*>(type.GetCreatable()->CreateTag(context));
        {
            CConfigurationWriteLock write(collection.GetConfigurationLock());
            collection.AddNewDriverTag(instance, channel, TagConfigChangeClientCreate, configuration);
        }
        collection.StartTasks(0, log);
        parameters.m_Protocol = PDUProtocolParameters::ProtocolISOTCP;
        parameters.m_MaximumPDULength = PDUProtocolParameters::DefaultMaximumPDULength;
        TextInputZVString in("DB1.0", "Address");
        addressValid = address.ParseAddress(in);
    }
    ~S7BenchChannel() { collection.StopDriverInstances(log); }
    S7BenchChannel(S7BenchChannel const&) = delete;
    S7BenchChannel& operator=(S7BenchChannel const&) = delete;

    CChannelTrans* NewRead()
    {
        return new SiemensS7TransReadBytes(loop.Host(), {41, 1}, parameters, allocator, address, 16);
    }
    void Queue(CChannelTrans* transaction) { channel->AddTransactionToChannelTaskTransactionQueue(transaction, 5); }
    // Queues the transaction from this thread and waits for it; true when it
    // succeeded.
    bool Run(CChannelTrans* transaction)
    {
        return loop.RunOne([this, transaction] { Queue(transaction); });
    }
    // The ISO connection and the PDU length, as a PLC opens them.
    bool Open()
    {
        SiemensTransferServiceAccessPoint source;
        SiemensTransferServiceAccessPoint destination;
        source.ParseTsap("01.00");
        destination.ParseTsap("03.01");
        return addressValid && Run(new SiemensS7TransTcpConnect(loop.Host(), {41, 1}, source, destination)) &&
               Run(new SiemensS7TransNegotiatePDUSize(loop.Host(), {41, 1}, parameters, allocator)) &&
               Run(NewRead());
    }
};

struct S7BenchRate {
    double m_PollsPerSecond = 0;
    double m_SwitchesPerPoll = 0;
    double m_CpuMicrosecondsPerPoll = 0;
    // Read requests the server saw per poll: 1 when each poll is one round
    // trip.
    double m_ServerReadsPerPoll = 0;
};

// The read requests the server has seen so far.
long long S7BenchServerReads(s7_test::S7Peer& peer)
{
    return std::atoll(peer.Command("reads").c_str());
}

// The rate of one run of the channel's poll loop; zero when a read failed.
S7BenchRate ChannelPollRate(s7_test::S7Peer& peer, bool chained)
{
    S7BenchChannel bench(peer.Port());
    if (!bench.Open())
        return {};
    long long const reads = S7BenchServerReads(peer);
    long long const switches = S7BenchSwitches();
    double const cpu = S7BenchCpuMicroseconds();
    auto const start = Clock::now();
    if (!(chained ? bench.loop.ReadChained(Polls) : bench.loop.ReadFromThisThread(Polls)))
        return {};
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    S7BenchRate rate;
    rate.m_PollsPerSecond = Polls / seconds;
    rate.m_CpuMicrosecondsPerPoll = (S7BenchCpuMicroseconds() - cpu) / Polls;
    rate.m_SwitchesPerPoll = static_cast<double>(S7BenchSwitches() - switches) / Polls;
    rate.m_ServerReadsPerPoll = static_cast<double>(S7BenchServerReads(peer) - reads) / Polls;
    return rate;
}

S7BenchRate Nodes7PollRate(s7_test::S7Peer& peer, std::string& why)
{
    int const port = peer.Port();
    std::string const package =
        ZVTestNodePackage("nodes7-reference", "nodes7", "nodes7@0.3", "the baseline is missing", why);
    if (package.empty())
        return {};
    long long const reads = S7BenchServerReads(peer);
    std::string out;
    ZVTestProcess::Run({"node", std::string(ZV_TEST_FIXTURES) + "/nodes7-poll-rate.js", package,
                        std::to_string(port), std::to_string(Polls)},
                       out, 120000);
    char* end = nullptr;
    S7BenchRate rate;
    rate.m_PollsPerSecond = std::strtod(out.c_str(), &end);
    rate.m_SwitchesPerPoll = std::strtod(end, &end);
    rate.m_CpuMicrosecondsPerPoll = std::strtod(end, nullptr);
    // Its first read, before the clock starts, opens the connection.
    rate.m_ServerReadsPerPoll = static_cast<double>(S7BenchServerReads(peer) - reads - 1) / Polls;
    if (rate.m_PollsPerSecond <= 0)
        why = "nodes7: " + out;
    return rate;
}

void BM_MemoryBlockPollRateAgainstNodes7(benchmark::State& state)
{
    s7_test::S7Peer peer;
    std::string why;
    if (!peer.Start("serve", why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    S7BenchRate chained;
    S7BenchRate otherThread;
    S7BenchRate baseline;
    bool completed = true;
    for (auto _ : state)
        completed = KeepFastestRounds<S7BenchRate>(Rounds, &S7BenchRate::m_PollsPerSecond,
                                                   {{&chained, [&] { return ChannelPollRate(peer, true); }},
                                                    {&otherThread, [&] { return ChannelPollRate(peer, false); }},
                                                    {&baseline, [&] { return Nodes7PollRate(peer, why); }}});
    if (!completed) {
        why = why.empty() ? "the channel's poll loop did not complete its reads" : why;
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["channel_polls_per_s"] = chained.m_PollsPerSecond;
    state.counters["nodes7_polls_per_s"] = baseline.m_PollsPerSecond;
    state.counters["ratio"] = chained.m_PollsPerSecond / baseline.m_PollsPerSecond;
    state.counters["ratio_other_thread"] = otherThread.m_PollsPerSecond / baseline.m_PollsPerSecond;
    state.counters["switches_per_poll"] = chained.m_SwitchesPerPoll;
    state.counters["switches_per_poll_other_thread"] = otherThread.m_SwitchesPerPoll;
    state.counters["nodes7_switches_per_poll"] = baseline.m_SwitchesPerPoll;
    state.counters["cpu_us_per_poll"] = chained.m_CpuMicrosecondsPerPoll;
    state.counters["nodes7_cpu_us_per_poll"] = baseline.m_CpuMicrosecondsPerPoll;
    state.counters["server_reads_per_poll"] = chained.m_ServerReadsPerPoll;
    state.counters["nodes7_server_reads_per_poll"] = baseline.m_ServerReadsPerPoll;
}
BENCHMARK(BM_MemoryBlockPollRateAgainstNodes7)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
