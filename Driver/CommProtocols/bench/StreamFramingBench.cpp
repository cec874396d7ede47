// The stream framings on their hot paths, per frame and beside memcpy of
// the same bytes: Modbus RTU and TCP wrapping (a request through
// SendDataMessage to a port that drops it) and unwrapping (100 messages in
// one chunk), and MQTT framing of 1,000 PUBLISH packets in one chunk.
#include "CommProtocolMQTT.h"
#include "CommProtocolModbus.h"
#include "Crc16.h"
#include "MQTTProtocol.h"
#include "MessageHintsSend.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A port that takes frames and forgets them, so that wrapping is measured
// alone.
class DroppingPort : public CFullDuplexIO {
public:
    void SetCommProtocolTimeout(CZVTimestamp const&) override {}
    void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const* frame) override
    {
        m_Bytes += frame->GetLength();
        benchmark::DoNotOptimize(frame->GetFirstBuffer());
    }
    unsigned long long m_Bytes = 0;
};

std::vector<unsigned char> ReadRegistersReply(unsigned char count)
{
    std::vector<unsigned char> reply {0x01, 0x03, static_cast<unsigned char>(count * 2)};
    for (unsigned char i = 0; i < count; ++i) {
        reply.push_back(0x00);
        reply.push_back(i);
    }
    return reply;
}

void BM_ModbusWrap(benchmark::State& state)
{
    ModbusProtocolType const type = static_cast<ModbusProtocolType>(state.range(0));
    // A write of 60 registers: the largest common request.
    std::vector<unsigned char> request {0x01, 0x10, 0x00, 0x00, 0x00, 0x3C, 0x78};
    request.resize(request.size() + 120, 0x5A);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(request.data(), static_cast<unsigned int>(request.size()));
    DroppingPort port;
    ProtocolBench::CountingMessageHandler handler;
    CommProtocolModbus protocol(&port, &handler, 0, "Modbus", true, type, false);
    MessageHintsSend const hints;
    protocol.SendDataMessage(frame, hints);
    size_t const wrapped = port.m_Bytes;
    ProtocolBench::Measure(state, wrapped, 1, [&] { protocol.SendDataMessage(frame, hints); });
}
BENCHMARK(BM_ModbusWrap)->Arg(ModbusProtocolTypeRTU)->Arg(ModbusProtocolTypeTCP);

void BM_ModbusUnwrapRTU(benchmark::State& state)
{
    std::vector<unsigned char> wire;
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> reply = ReadRegistersReply(static_cast<unsigned char>(state.range(0)));
        CCrc16 crc(0xFFFF);
        for (unsigned char b : reply)
            crc.AddByte(b);
        reply.push_back(crc.GetLo());
        reply.push_back(crc.GetHi());
        wire.insert(wire.end(), reply.begin(), reply.end());
    }
    ProtocolBench::Parse(state, wire, 100, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolModbus>(io, handler, 0, "Modbus", true, ModbusProtocolTypeRTU, false);
    });
}
BENCHMARK(BM_ModbusUnwrapRTU)->Arg(2)->Arg(60);

void BM_ModbusUnwrapTCP(benchmark::State& state)
{
    // A slave's side: 100 requests in one chunk, each with its own id.
    std::vector<unsigned char> wire;
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> const body = ReadRegistersReply(static_cast<unsigned char>(state.range(0)));
        unsigned char const header[] = {0, static_cast<unsigned char>(i), 0, 0, 0, static_cast<unsigned char>(body.size())};
        wire.insert(wire.end(), header, header + sizeof header);
        wire.insert(wire.end(), body.begin(), body.end());
    }
    ProtocolBench::Parse(state, wire, 100, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolModbus>(io, handler, 0, "Modbus", false, ModbusProtocolTypeTCP, false);
    });
}
BENCHMARK(BM_ModbusUnwrapTCP)->Arg(2)->Arg(60);

void BM_MQTTFraming1000Publishes(benchmark::State& state)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    std::vector<unsigned char> body {0x00, 0x0B, 'p', 'l', 'a', 'n', 't', '/', 't', 'e', 'm', 'p', '1'};
    body.resize(body.size() + static_cast<size_t>(state.range(0)), '7');
    for (int i = 0; i < 1000; ++i)
        MQTTProtocol::EncodeMQTTRequest(0x30, body.data(), static_cast<unsigned int>(body.size()), frame);
    std::vector<unsigned char> wire(frame.GetLength());
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        wire[i] = frame.GetByte(i);
    ProtocolBench::Parse(state, wire, 1000, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolMQTT>(io, handler, "MQTT", false);
    });
}
BENCHMARK(BM_MQTTFraming1000Publishes)->Arg(8)->Arg(200);

} // namespace
