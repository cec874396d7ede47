// The DF1 full-duplex link framing a message (DLE doubling and CRC) and
// decoding received frames, and the MELSEC serial master reading format 4
// responses, each beside a memcpy of the same bytes.
#include "CommProtocolDF1FullDuplex.h"
#include "CommProtocolMelsecSerialMaster.h"
#include "Crc16.h"
#include "MessageHintsSend.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned int MessageLength = 200;
constexpr int Frames = 100;

Bytes Message(unsigned int tns)
{
    Bytes bytes(MessageLength);
    // The product is cut to its low byte: i = 112 gives 784, which is 0x310 and so 0x10, the only
    // DLE this pattern yields in 200 bytes.
    for (unsigned int i = 0; i < MessageLength; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7); // a DLE now and then
    // The number goes in low byte first and makes each of the decode run's messages differ. For
    // tns 16 this byte is a second DLE.
    bytes[4] = static_cast<unsigned char>(tns);
    bytes[5] = static_cast<unsigned char>(tns >> 8);
    return bytes;
}

// Wraps data as DLE STX, data with each DLE doubled, DLE ETX, then the CRC. 200 bytes with one DLE
// become 2 + 201 + 4 = 207.
Bytes CrcFrame(Bytes const& data)
{
    Bytes frame {0x10, 0x02};
    CCrc16 crc(0);
    for (unsigned char b : data) {
        frame.push_back(b);
        if (b == 0x10)
            frame.push_back(0x10);
        // Fed once per data byte, outside the if: the doubled DLE exists only on the wire and must
        // not enter the CRC.
        crc.AddByte(b);
    }
    // ETX counts towards the CRC, but the DLE before it does not.
    crc.AddByte(0x03);
    frame.insert(frame.end(), {0x10, 0x03, crc.GetLo(), crc.GetHi()});
    return frame;
}

DF1FullDuplexConfig const Crc {1, 3, 3};

void BM_DF1FullDuplex_Frame(benchmark::State& state)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    ProtocolBench::CountingMessageHandler handler;
    CommProtocolDF1FullDuplex link(&port, &handler, "Bench", nullptr, Crc, false);
    port.SetCommProtocol(&link);
    Bytes const message = Message(1);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(message.data(), MessageLength);
    MessageHintsSend const hints;
    // Each pass is a full exchange: the send, its completion, then the peer's DLE ACK, which
    // settles the message before the next one is sent.
    ProtocolBench::Measure(state, MessageLength, 1, [&] {
        link.SendDataMessage(frame, hints);
        port.CompleteSend();
        port.Deliver({0x10, 0x06});
        port.ClearSends();
    });
}

void BM_DF1FullDuplex_Decode(benchmark::State& state)
{
    Bytes wire;
    for (int i = 0; i < Frames; ++i) {
        Bytes const frame = CrcFrame(Message(static_cast<unsigned int>(i)));
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    ProtocolBench::Parse(state, wire, Frames, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolDF1FullDuplex>(io, handler, "Bench", nullptr, Crc, false);
    });
}

void BM_MelsecFormat4_Responses(benchmark::State& state)
{
    std::string body = "00FF";
    for (unsigned int i = 0; i < MessageLength / 4; ++i) {
        char word[5];
        // Multiplying by 257 repeats the byte: i = 49 gives 12593, printed as 3131. Four digits
        // and the terminator fill the array.
        std::snprintf(word, sizeof(word), "%04X", i * 257);
        body += word;
    }
    // ETX is added before the sum is taken because the sum covers it; STX is put in front
    // afterwards and stays out.
    body += '\x03';
    // The sum wraps at 256, so it always fits the two hex digits sent.
    unsigned char sum = 0;
    for (char c : body)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02X", sum);
    std::string response(1, '\x02');
    response += body;
    response += digits;
    response += "\r\n";
    Bytes wire;
    // One response is 1 + 4 + 200 + 1 + 2 + 2 = 210 bytes, so the wire holds 21000.
    for (int i = 0; i < Frames; ++i)
        wire.insert(wire.end(), response.begin(), response.end());
    ProtocolBench::Parse(state, wire, Frames, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolMelsecSerialMaster>(io, handler, "Bench", 4, false);
    });
}

} // namespace

BENCHMARK(BM_DF1FullDuplex_Frame);
BENCHMARK(BM_DF1FullDuplex_Decode);
BENCHMARK(BM_MelsecFormat4_Responses);
