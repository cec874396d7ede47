// FINS replies routed by the FINS UDP server against a bare receive loop on
// the same kind of socket, in the same run: each side sends a batch of 32
// datagrams over loopback and receives them; the routed side also hands each
// to the server (its lock, the forwarder look-up, the configuration read lock
// and the routed call into a counting tag). The counter "ratio" is the bare
// loop's time per datagram divided by the routed one's, the share of the
// bare rate the server keeps; goal: at least 0.5.
#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "MetadataTagType.h"
#include "OmronFINSUdpServer.h"
#include "OmronModule.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int Batch = 32;

class CountingTagType : public MetadataTagType {
public:
    CountingTagType() : MetadataTagType(g_OmronModule, "OmronBenchCountingTag", 100, 0, nullptr, 0) {}
};

MetadataTagType const& CountingType()
{
    static CountingTagType type;
    return type;
}

class CountingTag : public CBaseTag {
public:
    using CBaseTag::CBaseTag;
    MetadataTagType const& GetMetadataTagType() const override { return CountingType(); }
    void OnRxRoutedData(uint8_t const*, unsigned int size) override { m_Bytes += size; }

    uint64_t m_Bytes = 0;
};

struct Sockets {
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    sockaddr_in from{};

    Sockets()
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local);
        bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof to;
        getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length);
        length = sizeof from;
        getsockname(sender, reinterpret_cast<sockaddr*>(&from), &length);
    }
    ~Sockets()
    {
        close(sender);
        close(receiver);
    }
    // Sends the batch, then receives each datagram and hands it to handle.
    template <typename Handle>
    void RunBatch(std::vector<uint8_t> const& datagram, Handle&& handle)
    {
        for (int i = 0; i < Batch; ++i)
            sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
        uint8_t buffer[COmronFINSUdpServer::ReceiveBufferSize];
        for (int i = 0; i < Batch; ++i) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            ssize_t const count =
                recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (count > 0)
                handle(peer, buffer, static_cast<unsigned int>(count));
        }
    }
};

void BM_FINSUdpServerRoutingAgainstBareReceive(benchmark::State& state)
{
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    CDriverInstanceCollection collection(manager, nullptr, formats, 3, &log);
    TagCreationContext context(collection, CountingType(), "Bench.Channel");
    context.m_Identification = {7, 1};
    auto* tag = new CountingTag(context);
    {
        CConfigurationWriteLock const write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeClientCreate, TagConfiguration{100, {}, {}});
    }
    // Without a log, as a server runs below the frame log level.
    COmronFINSUdpServer server(nullptr, collection, manager, 0);
    Sockets sockets;
    // Other channels of the instance hold units before this one.
    for (uint8_t node = 1; node < 8; ++node)
        server.RegisterFINSForwardToTag(0, node, {99, 1});
    int const unit = server.RegisterFINSForwardToTag(0, 5, tag->GetIdentification(), &sockets.from, false);
    // A 269-word read reply to (0, 5, unit).
    std::vector<uint8_t> datagram{0xC0, 0, 2, 0, 5, static_cast<uint8_t>(unit), 0, 9, 0, 1, 0x01, 0x01, 0, 0};
    datagram.resize(datagram.size() + 2 * 269, 0x5A);

    uint64_t bareBytes = 0;
    auto bare = [&] {
        sockets.RunBatch(datagram, [&](sockaddr_in&, uint8_t const*, unsigned int count) { bareBytes += count; });
    };
    auto routed = [&] {
        sockets.RunBatch(datagram, [&](sockaddr_in& peer, uint8_t const* bytes, unsigned int count) {
            server.OnRxData(sockets.receiver, &peer, sizeof peer, bytes, count);
        });
    };
    double bareNs = 0;
    double routedNs = 0;
    for (auto _ : state) {
        bareNs = ZVBenchTiming::NanosecondsPerCall(bare) / Batch;
        routedNs = ZVBenchTiming::NanosecondsPerCall(routed) / Batch;
    }
    benchmark::DoNotOptimize(bareBytes);
    if (tag->m_Bytes == 0)
        state.SkipWithError("nothing was routed to the tag");
    state.counters["ratio"] = bareNs / routedNs;
    state.counters["bare_ns"] = bareNs;
    state.counters["routed_ns"] = routedNs;
    collection.StopDriverInstances(log);
}
BENCHMARK(BM_FINSUdpServerRoutingAgainstBareReceive)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
