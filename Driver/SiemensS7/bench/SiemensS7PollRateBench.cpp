// Polls per second of a 16-byte memory block's read (DB1.0, 16 bytes) on the
// plug-in's Ethernet channel, one read after the other, against node-snap7's
// S7 server on 127.0.0.1; the baseline in the same run is the npm client
// nodes7 reading the same bytes from the same server. The counter "ratio" is
// the channel's rate divided by the client's (goal: at least 1).
#include "../tests/SiemensS7Peer.h"
#include "ConfigurationLock.h"
#include "DriverSiemensS7.h"
#include "FakeChannel.h"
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

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Polls = 2000;

// The Ethernet channel of the plug-in's own driver instance, made as the tag
// database makes it; its transactions complete into a recording host.
struct S7BenchChannel {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(&SiemensS7Driver());
    CFakeTransactionHost host;
    SiemensS7TagChannelTCP* channel = nullptr;
    TransactionAllocatorUint16 allocator;
    PDUProtocolParameters parameters;
    size_t completed = 0;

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
    }
    ~S7BenchChannel() { collection.StopDriverInstances(log); }
    S7BenchChannel(S7BenchChannel const&) = delete;
    S7BenchChannel& operator=(S7BenchChannel const&) = delete;

    // Queues the transaction and waits for it; true when it succeeded.
    bool Run(CChannelTrans* transaction)
    {
        channel->AddTransactionToChannelTaskTransactionQueue(transaction, 5);
        if (!host.WaitForCompleted(++completed))
            return false;
        return host.GetCompleted().back().m_Code == 0;
    }
    // The ISO connection and the PDU length, as a PLC opens them.
    bool Open()
    {
        SiemensTransferServiceAccessPoint source;
        SiemensTransferServiceAccessPoint destination;
        source.ParseTsap("01.00");
        destination.ParseTsap("03.01");
        if (!Run(new SiemensS7TransTcpConnect(host, {41, 1}, source, destination)))
            return false;
        auto* negotiate = new SiemensS7TransNegotiatePDUSize(host, {41, 1}, parameters, allocator);
        host.SetOnComplete([this](CChannelTrans& done) {
            if (auto* finished = dynamic_cast<SiemensS7TransNegotiatePDUSize*>(&done))
                parameters.m_MaximumPDULength = finished->GetMaximumPDULength();
        });
        return Run(negotiate);
    }
    bool Read(DataAddressRegsSiemensS7 const& address)
    {
        return Run(new SiemensS7TransReadBytes(host, {41, 1}, parameters, allocator, address, 16));
    }
};

double ChannelPollRate(int port)
{
    S7BenchChannel bench(port);
    DataAddressRegsSiemensS7 address;
    TextInputZVString in("DB1.0", "Address");
    if (!address.ParseAddress(in) || !bench.Open() || !bench.Read(address))
        return 0;
    auto const start = Clock::now();
    for (int i = 0; i < Polls; ++i)
        if (!bench.Read(address))
            return 0;
    return Polls / std::chrono::duration<double>(Clock::now() - start).count();
}

double Nodes7PollRate(int port, std::string& why)
{
    std::string const package =
        ZVTestNodePackage("nodes7-reference", "nodes7", "nodes7@0.3", "the baseline is missing", why);
    if (package.empty())
        return 0;
    std::string out;
    ZVTestProcess::Run({"node", std::string(ZV_TEST_FIXTURES) + "/nodes7-poll-rate.js", package,
                        std::to_string(port), std::to_string(Polls)},
                       out, 120000);
    double const rate = std::strtod(out.c_str(), nullptr);
    if (rate <= 0)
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
    double channel = 0;
    double baseline = 0;
    for (auto _ : state) {
        channel = ChannelPollRate(peer.Port());
        baseline = Nodes7PollRate(peer.Port(), why);
    }
    if (channel == 0 || baseline == 0) {
        why = channel == 0 ? "the channel's poll loop did not complete its reads" : why;
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["channel_polls_per_s"] = channel;
    state.counters["nodes7_polls_per_s"] = baseline;
    state.counters["ratio"] = channel / baseline;
}
BENCHMARK(BM_MemoryBlockPollRateAgainstNodes7)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
