// Polls per second of one Modbus TCP channel reading 125 holding registers,
// one read after the other, against a libmodbus server on 127.0.0.1; the
// baseline in the same run is libmodbus's own client doing the same loop
// against the same kind of server. The channel's reads complete into a host
// with the driver log off, each queued from the completion of the one before
// on the channel's task, as a register block's scans run. The counter
// "ratio" is the channel's rate divided by the baseline's (goal: at least
// 0.7); "ratio_other_thread" is the rate when the bench's thread queues each
// read and waits for it (one hand-off there and back per poll more). The
// context switches
// of the whole process per poll (server thread included) are reported for
// each side; the voluntary ones ("handoffs") are the hand-offs between
// threads a poll costs, the rest is preemption by a loaded machine.
#include <benchmark/benchmark.h>

#if ZV_HAVE_LIBMODBUS

#include "BenchTransactionHost.h"
#include "ModbusBenchChannel.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Polls = 2000;
// Rounds of each side, one after the other; the fastest of each counts.
constexpr int Rounds = 3;

// Context switches of the process so far: voluntary (a thread waits) and all.
struct Switches {
    long m_Voluntary = 0;
    long m_All = 0;
};
Switches ContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nvcsw + usage.ru_nivcsw};
}

struct PollRate {
    double m_PerSecond = 0;
    double m_SwitchesPerPoll = 0;
    double m_HandoffsPerPoll = 0;
};

PollRate MakePollRate(double seconds, Switches const& before)
{
    Switches const after = ContextSwitches();
    return {Polls / seconds, static_cast<double>(after.m_All - before.m_All) / Polls,
            static_cast<double>(after.m_Voluntary - before.m_Voluntary) / Polls};
}
constexpr int Registers = 125;

// A libmodbus server on 127.0.0.1 that serves one client until it goes.
class LibmodbusServer {
public:
    LibmodbusServer()
    {
        m_pContext = modbus_new_tcp("127.0.0.1", 0);
        m_pMapping = modbus_mapping_new(0, 0, Registers, 0);
        m_Listen = modbus_tcp_listen(m_pContext, 1);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (m_Listen >= 0 && getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~LibmodbusServer()
    {
        if (m_Listen >= 0)
            shutdown(m_Listen, SHUT_RDWR);
        m_Thread.join();
        if (m_Listen >= 0)
            close(m_Listen);
        modbus_mapping_free(m_pMapping);
        modbus_free(m_pContext);
    }
    unsigned short Port() const { return m_Port; }

private:
    void Serve()
    {
        int client = m_Listen >= 0 ? modbus_tcp_accept(m_pContext, &m_Listen) : -1;
        if (client < 0)
            return;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            int const length = modbus_receive(m_pContext, query);
            if (length > 0)
                modbus_reply(m_pContext, query, length, m_pMapping);
            else if (length < 0)
                break;
        }
        modbus_close(m_pContext);
    }

    modbus_t* m_pContext = nullptr;
    modbus_mapping_t* m_pMapping = nullptr;
    int m_Listen = -1;
    unsigned short m_Port = 0;
    std::thread m_Thread;
};

// The plug-in's TCP channel against the server at port, its reads
// completing into the bench loop's host.
struct ModbusPollRateChannel {
    // Before the channel, so that it outlives the channel's task.
    BenchPollLoop loop{[this] { bench.Read(loop.Host(), Registers); }};
    ModbusBenchChannel bench;

    explicit ModbusPollRateChannel(unsigned short port)
        : bench(MetadataModbusChannelTCP(), {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                             {"Port", CValue(std::to_string(port).c_str(), ET_WSTRING)}})
    {
    }
};

// Polls per second of the plug-in's TCP channel, each read queued when the
// one before has completed (the loop of the baseline): on the channel's task
// (chained) or from the bench's thread.
PollRate ChannelPollRate(unsigned short port, bool chained)
{
    ModbusPollRateChannel channel(port);
    // The first read waits for the connection.
    if (!channel.loop.ReadFromThisThread(1))
        return {};
    Switches const switches = ContextSwitches();
    auto const start = Clock::now();
    bool const good = chained ? channel.loop.ReadChained(Polls) : channel.loop.ReadFromThisThread(Polls);
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PollRate const rate = MakePollRate(seconds, switches);
    return good ? rate : PollRate{};
}

PollRate LibmodbusPollRate(unsigned short port)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    if (context == nullptr || modbus_connect(context) != 0)
        return {};
    uint16_t registers[Registers];
    bool good = true;
    Switches const switches = ContextSwitches();
    auto const start = Clock::now();
    for (int i = 0; i < Polls; ++i)
        good = good && modbus_read_registers(context, 0, Registers, registers) == Registers;
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PollRate const rate = MakePollRate(seconds, switches);
    modbus_close(context);
    modbus_free(context);
    if (!good)
        return {};
    return rate;
}

void BM_PollRateAgainstLibmodbus(benchmark::State& state)
{
    PollRate channel;
    PollRate otherThread;
    PollRate baseline;
    bool completed = true;
    // Each round against a server of its own.
    auto channelSide = [](bool chained) {
        return [chained] {
            LibmodbusServer server;
            return ChannelPollRate(server.Port(), chained);
        };
    };
    for (auto _ : state)
        completed = KeepFastestRounds<PollRate>(Rounds, &PollRate::m_PerSecond,
                                                {{&channel, channelSide(true)},
                                                 {&otherThread, channelSide(false)},
                                                 {&baseline, [] {
                                                      LibmodbusServer server;
                                                      return LibmodbusPollRate(server.Port());
                                                  }}});
    if (!completed)
        state.SkipWithError("a poll loop did not complete its reads");
    state.counters["channel_polls_per_s"] = channel.m_PerSecond;
    state.counters["libmodbus_polls_per_s"] = baseline.m_PerSecond;
    state.counters["channel_switches_per_poll"] = channel.m_SwitchesPerPoll;
    state.counters["libmodbus_switches_per_poll"] = baseline.m_SwitchesPerPoll;
    state.counters["channel_handoffs_per_poll"] = channel.m_HandoffsPerPoll;
    state.counters["libmodbus_handoffs_per_poll"] = baseline.m_HandoffsPerPoll;
    state.counters["ratio"] = baseline.m_PerSecond > 0 ? channel.m_PerSecond / baseline.m_PerSecond : 0;
    state.counters["ratio_other_thread"] =
        baseline.m_PerSecond > 0 ? otherThread.m_PerSecond / baseline.m_PerSecond : 0;
}
BENCHMARK(BM_PollRateAgainstLibmodbus)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

#endif
