// The Siemens serial links framing and unframing messages on the loopback
// port, each beside a memcpy of the same bytes: a 3964R message out (build-up,
// block with its DLE doubled and BCC, acknowledgement) and in, S7 ABM
// I-frames out (with their acknowledgement) and in, an FDL request framed
// and FDL answers recognised.
#include "CommProtocol3964R.h"
#include "CommProtocolProfibus.h"
#include "CommProtocolProfibusMaster.h"
#include "CommProtocolS7ABM.h"
#include "CRCGenHDLC.h"
#include "MessageHintsSend.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Must stay between 3 and 255: the S7 and FDL headers carry the length in one byte, and the FDL
// benchmarks overwrite the first three payload bytes.
constexpr unsigned int MessageLength = 200;

Bytes Payload()
{
    Bytes bytes(MessageLength);
    // 7 is odd, so the 200 values all differ, and 0x10 occurs exactly once, at i = 112 (784 = 3 *
    // 256 + 16). The 3964R paths therefore meet one doubled DLE per message.
    for (unsigned int i = 0; i < MessageLength; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7); // a DLE now and then
    return bytes;
}

IOTxFrameBuffer FrameOf(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return frame;
}

// The BCC is the XOR of every byte sent before it. A doubled DLE cancels itself out, so it is left
// out, and the closing DLE ETX is already in the start value 0x13. For data 01 10 the block is 01
// 10 10 10 03 12, since 0x13 ^ 0x01 = 0x12.
Bytes Block3964R(Bytes const& data)
{
    Bytes block;
    unsigned char bcc = 0x10 ^ 0x03;
    for (unsigned char b : data) {
        block.push_back(b);
        if (b == 0x10)
            block.push_back(0x10);
        else
            bcc ^= b;
    }
    block.insert(block.end(), {0x10, 0x03, bcc});
    return block;
}

// The CRC covers the body alone, so it is computed before the 0x7E flags are added, and it goes
// out low byte first.
Bytes FrameS7(Bytes body)
{
    CRCGenHDLC crc;
    for (unsigned char b : body)
        crc.AddByte(b);
    body.insert(body.begin(), 0x7E);
    body.push_back(static_cast<unsigned char>(crc.Get() & 0xFF));
    body.push_back(static_cast<unsigned char>(crc.Get() >> 8));
    body.push_back(0x7E);
    return body;
}

Bytes IFrameS7(unsigned int ns, Bytes const& data)
{
    // The send number (0 to 7) sits above four zero bits, followed by the length and its
    // complement to 255. Number 3 with 200 data bytes gives 30 C8 37.
    Bytes body {static_cast<unsigned char>(ns << 4), static_cast<unsigned char>(data.size()),
                static_cast<unsigned char>(255 - data.size())};
    body.insert(body.end(), data.begin(), data.end());
    return FrameS7(body);
}

// The clock is declared before the port that is built from it. Each benchmark creates its link
// after the Rig, so the link is destroyed first and its pointers to port and handler stay valid
// throughout.
struct Rig {
    CTestClock clock;
    CLoopbackPort port {clock};
    ProtocolBench::CountingMessageHandler handler;
};

void BM_3964R_Send(benchmark::State& state)
{
    Rig rig;
    CommProtocol3964R link(&rig.port, &rig.handler, 1, "Bench", nullptr, Priority3964RLow, 1500, 4, false);
    rig.port.SetCommProtocol(&link);
    IOTxFrameBuffer const frame = FrameOf(Payload());
    MessageHintsSend const hints;
    ProtocolBench::Measure(state, MessageLength, 1, [&] {
        // The calls follow the 3964R handshake and cannot be reordered: the STX goes out, the
        // partner's DLE releases the block, the block goes out, and the second DLE acknowledges
        // it. Only then is the link free for the next pass.
        link.SendDataMessage(frame, hints);
        rig.port.CompleteSend();
        rig.port.Deliver({0x10});
        rig.port.CompleteSend();
        rig.port.Deliver({0x10});
        rig.port.ClearSends();
    });
}

void BM_3964R_Receive(benchmark::State& state)
{
    Rig rig;
    CommProtocol3964R link(&rig.port, &rig.handler, 1, "Bench", nullptr, Priority3964RLow, 1500, 4, false);
    rig.port.SetCommProtocol(&link);
    Bytes const block = Block3964R(Payload());
    // The rate is based on the block's 204 bytes: 200 data bytes, one doubled DLE, DLE ETX and the
    // BCC. The STX delivered ahead of it is not counted.
    ProtocolBench::Measure(state, block.size(), 1, [&] {
        rig.port.Deliver({0x02});
        rig.port.Deliver(block);
        rig.port.CompleteAllSends();
        rig.port.ClearSends();
    });
    // A link that rejected blocks would still yield a timing, so a pass counts only if it
    // delivered its message.
    if (rig.handler.m_Messages != state.iterations())
        state.SkipWithError("not every block was delivered");
}

// The link is attached to the port before it starts, so that the partner's answer 0xCE reaches it.
// The sends are completed on both sides of that answer, leaving nothing outstanding when the
// measurement begins.
void ConnectS7(Rig& rig, CommProtocolS7ABM& link)
{
    rig.port.SetCommProtocol(&link);
    link.StartS7ABM();
    rig.port.CompleteAllSends();
    rig.port.Deliver(FrameS7({0xCE}));
    rig.port.CompleteAllSends();
    rig.port.ClearSends();
}

void BM_S7ABM_Send(benchmark::State& state)
{
    Rig rig;
    CommProtocolS7ABM link(&rig.port, &rig.handler, 2, "Bench", false);
    ConnectS7(rig, link);
    IOTxFrameBuffer const frame = FrameOf(Payload());
    MessageHintsSend const hints;
    std::vector<Bytes> acks;
    // Entry nr acknowledges I-frame nr by naming the next number expected in the low three bits:
    // entry 0 holds 0x89, and entry 7 wraps to 0x88. Building them here keeps their CRC out of the
    // timing.
    for (unsigned int nr = 0; nr < 8; ++nr)
        acks.push_back(FrameS7({static_cast<unsigned char>(0x88 + ((nr + 1) & 7))}));
    unsigned int next = 0;
    ProtocolBench::Measure(state, MessageLength, 1, [&] {
        link.SendDataMessage(frame, hints);
        rig.port.CompleteSend();
        rig.port.Deliver(acks[next]);
        // Must advance once per message sent, in step with the link's own send number, or the
        // acknowledgement would name the wrong frame.
        next = (next + 1) & 7;
        rig.port.ClearSends();
    });
}

void BM_S7ABM_Receive(benchmark::State& state)
{
    Rig rig;
    CommProtocolS7ABM link(&rig.port, &rig.handler, 2, "Bench", false);
    ConnectS7(rig, link);
    Bytes wire;
    // One chunk holds a full cycle of the three-bit send number, so delivering it again continues
    // with 0 after 7. Any count that is not a multiple of 8 would break the sequence on the second
    // pass.
    for (unsigned int ns = 0; ns < 8; ++ns) {
        Bytes const frame = IFrameS7(ns, Payload());
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    ProtocolBench::Measure(state, wire.size(), 8, [&] {
        rig.port.Deliver(wire);
        rig.port.CompleteAllSends();
        rig.port.ClearSends();
    });
    if (rig.handler.m_Messages != 8 * static_cast<long long>(state.iterations()))
        state.SkipWithError("not every I-frame was delivered");
}

void BM_FDL_Send(benchmark::State& state)
{
    Rig rig;
    CommProtocolProfibusMaster link(&rig.port, &rig.handler, "Bench", false);
    rig.port.SetCommProtocol(&link);
    Bytes request = Payload();
    // Destination 2 and source 0 replace the first payload bytes; the receive benchmark swaps
    // them, as an answer does.
    request[0] = 2;
    request[1] = 0;
    request[2] = 0x6C;
    IOTxFrameBuffer const frame = FrameOf(request);
    MessageHintsSend const hints;
    ProtocolBench::Measure(state, request.size(), 1, [&] {
        link.SendDataMessage(frame, hints);
        rig.port.ClearSends();
    });
}

void BM_FDL_Receive(benchmark::State& state)
{
    Bytes body = Payload();
    body[0] = 0;
    body[1] = 2;
    body[2] = 0x08;
    // The checksum is the 8-bit sum of the body only; the 68 LE LE 68 header and the closing 0x16
    // stay outside it. Each telegram is 4 + 200 + 2 = 206 bytes.
    unsigned char sum = 0;
    for (unsigned char b : body)
        sum = static_cast<unsigned char>(sum + b);
    Bytes telegram {0x68, static_cast<unsigned char>(body.size()), static_cast<unsigned char>(body.size()), 0x68};
    telegram.insert(telegram.end(), body.begin(), body.end());
    telegram.insert(telegram.end(), {sum, 0x16});
    Bytes wire;
    for (int i = 0; i < 100; ++i)
        wire.insert(wire.end(), telegram.begin(), telegram.end());
    ProtocolBench::Parse(state, wire, 100, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolProfibus>(io, handler, "Bench", false);
    });
}

} // namespace

BENCHMARK(BM_3964R_Send);
BENCHMARK(BM_3964R_Receive);
BENCHMARK(BM_S7ABM_Send);
BENCHMARK(BM_S7ABM_Receive);
BENCHMARK(BM_FDL_Send);
BENCHMARK(BM_FDL_Receive);
