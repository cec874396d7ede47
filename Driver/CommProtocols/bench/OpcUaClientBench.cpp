// The OPC UA client link's cost over the bare connection protocols: 1,000
// Read round trips through CommProtocolOpcUAClient on the loopback port
// against the stack's server role, beside the same messages exchanged by a
// bare client connection protocol and the same server role. Batches of the
// two alternate, so a busy machine slows both alike; "x_bare" is the median
// link batch over the median bare batch (goal: at most 1.2, the cost of the
// frame copies and the send queue), "link_ns" and "bare_ns" the medians per
// round trip.
#include "CommProtocolOpcUAClient.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OpcUATestServerConnection.h"
#include "TestClock.h"

#include "OpcUAHelloMessages.h"
#include "OpcUAServiceMessages.h"

#include "BinaryInputFromReadOnlyData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Server = COpcUATestServerConnection;

constexpr int RoundTripsPerBatch = 1000;

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    auto const middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::vector<unsigned char> HelloBody()
{
    return Server::HelloBody("opc.tcp://127.0.0.1:4840");
}

std::vector<unsigned char> OpenBody()
{
    OpcUAOpenSecureChannelRequest open;
    open.m_SecurityMode = 1;
    open.m_RequestedLifetime = 600000;
    return Server::EncodedBody(open);
}

// A Read of one value, as a driver polls it.
std::vector<unsigned char> ReadBody()
{
    OpcUAReadRequest read;
    read.m_RequestHeader.m_RequestHandle = 7;
    read.m_RequestHeader.m_TimeoutHint = 5000;
    OpcUATypeReadValueId node;
    node.m_NodeId = OpcUANodeId(2, std::string("Plant.Line1.Level"));
    node.m_AttributeId = 13;
    read.m_NodesToRead.push_back(node);
    return Server::EncodedBody(read);
}

// Both clients hand over the decoded value of every Read response.
template <class Input> double DecodeValue(Input& in)
{
    OpcUANodeId encoding;
    encoding.LoadUAItem(in);
    OpcUAReadResponse response;
    response.LoadUAItem(in);
    return response.m_Results.empty() ? 0 : response.m_Results[0].GetValue().GetDouble();
}

// The bare client role.
class BareClient : public ZVTestOpcUa::MemoryRole {
public:
    BareClient() : MemoryRole(true) {}
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        m_Value = DecodeValue(body);
        return 0;
    }

    double m_Value = 0;
};

// The driver's side of the link: copies every service response out of the
// frame, which lives only during the call, and decodes it.
class DecodingHandler : public CCommMessageHandler {
public:
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override
    {
        if (hints.GetIntValue(0) != CommProtocolOpcUAClient::ReceivedServiceMessage)
            return;
        m_Body.resize(frame.GetLength());
        frame.GetBytes(0, frame.GetLength(), m_Body.data());
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, m_Body.data(), static_cast<unsigned>(m_Body.size()));
        m_Value = DecodeValue(in);
    }
    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}

    std::vector<unsigned char> m_Body;
    double m_Value = 0;
};

// The bare pair, its channel open.
struct BarePair {
    BareClient client;
    Server server;
    std::vector<unsigned char> request = ReadBody();

    static BinaryOutputBuffer Buffer(std::vector<unsigned char> const& bytes)
    {
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        out.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        return out;
    }
    bool Open()
    {
        BinaryOutputBuffer hello = Buffer(HelloBody());
        BinaryOutputBuffer open = Buffer(OpenBody());
        using ZVTestOpcUa::Deliver;
        return client.SendUARequest(OpcUAConnectionProtocol::HEL, "HEL", &hello) == 0 && Deliver(client, server) == 0
               && Deliver(server, client) == 0 && client.SendUAOPNRequest(client.GetNextRequestId(), {}, &open) == 0
               && Deliver(client, server) == 0 && Deliver(server, client) == 0;
    }
    // Nanoseconds per round trip, negative when one failed.
    double Batch()
    {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < RoundTripsPerBatch; ++i) {
            OpcUAConnectionProtocol::MSGToSend message(client.GetNextRequestId());
            message.m_Body.Write(request.data(), static_cast<unsigned>(request.size()));
            client.m_Value = 0;
            if (client.SendUAMSG(std::move(message)) != 0 || ZVTestOpcUa::Deliver(client, server) != 0
                || ZVTestOpcUa::Deliver(server, client) != 0 || client.m_Value != server.m_Value)
                return -1;
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
               / RoundTripsPerBatch;
    }
};

// The client link on the loopback port, its channel open.
struct LinkPair {
    CTestClock clock;
    CLoopbackPort port {clock};
    DecodingHandler handler;
    CommProtocolOpcUAClient protocol {&port, &handler, "OpcUAClient", false};
    Server server;
    IOTxFrameBuffer request;
    MessageHintsSend service;

    LinkPair()
    {
        port.SetCommProtocol(&protocol);
        std::vector<unsigned char> const body = ReadBody();
        request.ResetTxFrame();
        request.PutBytes(body.data(), static_cast<unsigned>(body.size()));
        service.SetIntValue(0, CommProtocolOpcUAClient::SendServiceMessage);
    }
    // What the link sent reaches the server, and the server's answer the link.
    bool Exchange()
    {
        while (port.GetPendingSendCount() > 0) {
            std::vector<unsigned char> const& sent = port.GetSends()[port.GetSends().size() - port.GetPendingSendCount()].bytes;
            if (server.ProcessReceivedData(static_cast<unsigned>(sent.size()), sent.data()) != 0)
                return false;
            port.CompleteSend();
        }
        port.ClearSends();
        std::string answer;
        answer.swap(server.m_Written);
        return port.Deliver(reinterpret_cast<unsigned char const*>(answer.data()), answer.size());
    }
    bool Send(std::vector<unsigned char> const& body, int kind)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(body.data(), static_cast<unsigned>(body.size()));
        MessageHintsSend hints;
        hints.SetIntValue(0, kind);
        protocol.SendDataMessage(frame, hints);
        return Exchange();
    }
    bool Open()
    {
        return Send(HelloBody(), CommProtocolOpcUAClient::SendHello)
               && Send(OpenBody(), CommProtocolOpcUAClient::SendOpenSecureChannel);
    }
    double Batch()
    {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < RoundTripsPerBatch; ++i) {
            handler.m_Value = 0;
            protocol.SendDataMessage(request, service);
            if (!Exchange() || handler.m_Value != server.m_Value)
                return -1;
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
               / RoundTripsPerBatch;
    }
};

void BM_OpcUaClientReadRoundTrips(benchmark::State& state)
{
    BarePair bare;
    LinkPair link;
    if (!bare.Open() || !link.Open()) {
        state.SkipWithError("the secure channel did not open");
        return;
    }
    std::vector<double> bareNs;
    std::vector<double> linkNs;
    for (auto _ : state) {
        double const bareBatch = bare.Batch();
        double const linkBatch = link.Batch();
        if (bareBatch < 0 || linkBatch < 0) {
            state.SkipWithError(bareBatch < 0 ? "a bare round trip failed" : "a round trip over the link failed");
            return;
        }
        bareNs.push_back(bareBatch);
        linkNs.push_back(linkBatch);
        state.SetIterationTime(linkBatch * RoundTripsPerBatch * 1e-9);
    }
    double const bareMedian = MedianOf(bareNs);
    state.counters["x_bare"] = bareMedian > 0 ? MedianOf(linkNs) / bareMedian : 0;
    state.counters["bare_ns"] = bareMedian;
    state.counters["link_ns"] = MedianOf(linkNs);
}
BENCHMARK(BM_OpcUaClientReadRoundTrips)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
