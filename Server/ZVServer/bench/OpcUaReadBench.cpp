// OPC UA Read of tag values through the OPC UA server, against reading the
// same nodes in the process through their namespace and node objects,
// reported in the counter "ratio" (baseline time / server time; goal: at
// least 0.5, the server within twice the in-process read):
//   - 1 and 1,000 values per Read, one client on the None policy over
//     loopback TCP: the request decoded, the session checked, the values
//     read, the response encoded and sent back; the in-process read is of
//     the same nodes through their namespace and node objects.
// The two are timed in alternating batches, so a busy machine slows both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "../tests/OpcUATestClient.h"
#include "OpcUaBenchServer.h"
#include "OpcUaBenchTags.h"
#include "ClientAccessContext.h"
#include "DriverCore.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServer.h"
#include "OpcUAVariant.h"

namespace {

using namespace zvsvrtest;

// A server started as the host starts it, with the OPC UA server on and
// guests allowed, from a new-installation configuration of 1,000 internal
// analog tags "Bench.T<n>"; one client with an activated anonymous session.
struct ReadBench {
    ZVTestTempDir folder;
    LockedLog log;
    CDriverManager drivers;
    std::unique_ptr<CServer> server;
    std::unique_ptr<OpcUATestClient> client;
    OpcUANodeId token;
    bool ok = false;

    ReadBench()
    {
        signal(SIGPIPE, SIG_IGN);
        WriteOpcUaBenchDefaults(folder.File("defaults"));

        drivers.RegisterDriverType(ZVGetDriverType());
        server = std::make_unique<CServer>(&drivers);
        if (!StartOpcUaBenchServer(*server, log, folder.File("root"), folder.File("defaults")))
            return;
        client = std::make_unique<OpcUATestClient>(server->GetOpcUAServer()->GetPort());
        if (!client->IsConnected() || !client->OpenChannel())
            return;
        OpcUACreateSessionRequest create;
        create.m_RequestedSessionTimeout = 600000;
        auto created = client->Call<OpcUACreateSessionResponse>(Header(OpcUANodeId()), create);
        if (!created || created->m_ResponseHeader.m_ServiceResult != 0)
            return;
        token = created->m_AuthenticationToken;
        OpcUAActivateSessionRequest activate;
        OpcUATypeAnonymousIdentityToken anonymous;
        anonymous.m_PolicyId = OpcUAString("anonymous");
        activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
        auto activated = client->Call<OpcUAActivateSessionResponse>(Header(token), activate);
        ok = activated && activated->m_ResponseHeader.m_ServiceResult == 0;
    }
    ~ReadBench()
    {
        client.reset();
        if (server != nullptr)
            server->StopAndDeleteServer();
    }

    static OpcUARequestHeader Header(OpcUANodeId const& authenticationToken)
    {
        OpcUARequestHeader header;
        header.m_AuthenticationToken = authenticationToken;
        return header;
    }
    static OpcUANodeId ValueOf(unsigned n) { return OpcUANodeId(1, "Bench.T" + std::to_string(n) + ".Value"); }
};

// One Read of the items through the server; false unless every value came
// back Good.
bool ReadThroughServer(ReadBench& bench, OpcUAReadRequest const& request)
{
    auto response = bench.client->Call<OpcUAReadResponse>(ReadBench::Header(bench.token), request);
    if (!response || response->m_Results.size() != request.m_NodesToRead.size())
        return false;
    return std::all_of(response->m_Results.begin(), response->m_Results.end(),
                       [](OpcUADataValue const& value) { return value.GetStatus() == 0; });
}

// The same values read in the process: for each node its namespace locked,
// the node found, its value read, the node deleted and the lock released.
bool ReadInProcess(ReadBench& bench, std::vector<OpcUANodeId> const& nodes, CClientAccessContext const& context)
{
    bool good = true;
    for (OpcUANodeId const& id : nodes) {
        OpcUANamespace* space = bench.server->GetOpcUAServer()->FindNamespace(id.GetNamespaceIndex());
        space->OpcUALockNamespace();
        std::unique_ptr<OpcUANodeInterface> node(space->OpcUAFindNode(context, id));
        OpcUAVariant value;
        good = good && node != nullptr && node->OpcUAReadAttribute(OpcUANodeInterface::AttributeValue, value);
        node.reset();
        space->OpcUAUnlockNamespace();
    }
    return good;
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Each iteration times one batch of the in-process read and one Read through
// the server (the iteration's time); the medians of both and their ratio
// become the counters.
void BM_OpcUaRead(benchmark::State& state)
{
    static ReadBench bench;
    if (!bench.ok) {
        state.SkipWithError("the OPC UA server or its session did not start");
        return;
    }
    auto const count = static_cast<unsigned>(state.range(0));
    OpcUAReadRequest request;
    std::vector<OpcUANodeId> nodes;
    for (unsigned n = 0; n < count; ++n) {
        nodes.push_back(ReadBench::ValueOf(n));
        OpcUATypeReadValueId item;
        item.m_NodeId = nodes.back();
        item.m_AttributeId = OpcUANodeInterface::AttributeValue;
        request.m_NodesToRead.push_back(item);
    }
    CClientAccessContext context("bench", CSecuritySettingsAccessRights::Full);
    using Clock = std::chrono::steady_clock;
    int const batch = count == 1 ? 200 : 4;
    std::vector<double> serverNs;
    std::vector<double> baselineNs;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            if (!ReadInProcess(bench, nodes, context))
                state.SkipWithError("an in-process read failed");
        baselineNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch);
        start = Clock::now();
        for (int i = 0; i < batch; ++i)
            if (!ReadThroughServer(bench, request))
                state.SkipWithError("a Read through the server failed");
        double const ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch;
        serverNs.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    double const serverMedian = MedianOf(serverNs);
    state.counters["ratio"] = serverMedian > 0 ? MedianOf(baselineNs) / serverMedian : 0;
    state.counters["values/s"] = serverMedian > 0 ? count * 1e9 / serverMedian : 0;
}

} // namespace

BENCHMARK(BM_OpcUaRead)->Arg(1)->Arg(1000)->UseManualTime()->Iterations(100);
