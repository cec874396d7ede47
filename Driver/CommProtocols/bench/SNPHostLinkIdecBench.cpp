// GE Fanuc SNP and Omron Host Link framing on the loopback port, each beside
// a memcpy of the same bytes: SNP text frames built, an SNP master request
// (mailbox and text frame with their acknowledgements and the reply)
// exchanged, SNP mailbox-and-text requests taken by the slave, and Host Link
// multi-frame messages sent and received.
#include "CommProtocolGEFanucSNPMaster.h"
#include "CommProtocolGEFanucSNPSlave.h"
#include "CommProtocolHostLink.h"
#include "GEFanucSNPBlockCheck.h"
#include "MessageHintsSend.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned int RequestLength = 200;

// Byte i is 7 * i modulo 256, so byte 37 is 259 - 256 = 3. In 200 bytes the values 0x1B (at 77)
// and 0x17 (at 113) also occur, so the data contains the bytes that open a frame and its trailer.
Bytes Pattern(unsigned int length)
{
    Bytes bytes(length);
    for (unsigned int i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    return bytes;
}

IOTxFrameBuffer FrameOf(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return frame;
}

// The check covers all bytes before it, including the leading 0x1B, so it can be added only when
// the frame is complete. The argument is a copy; the caller's bytes stay as they are.
Bytes WithCheck(Bytes bytes)
{
    GEFanucSNPBlockCheck check;
    for (unsigned char b : bytes)
        check.AddByte(b);
    bytes.push_back(check.Get());
    return bytes;
}

// Always 40 bytes: 2 to open, the body padded with zeros or cut to 32, a 5-byte trailer and the
// check. The trailer announces the next frame's type and its total length, low byte first: 208
// becomes 0xD0, 0x00.
Bytes SNPMailbox(Bytes body, unsigned char nextType, unsigned int nextLength)
{
    body.resize(32, 0);
    Bytes frame {0x1B, 'M'};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), {0x17, nextType, static_cast<unsigned char>(nextLength & 0xFF),
                               static_cast<unsigned char>(nextLength >> 8), 0x00});
    return WithCheck(frame);
}

// Adds 8 bytes to the data, so 200 become 208, the length the mailbox before it must announce. The
// zeros in the trailer say that no frame follows.
Bytes SNPText(Bytes const& data)
{
    Bytes frame {0x1B, 'T'};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), {0x17, 0, 0, 0, 0});
    return WithCheck(frame);
}

// Unlike the other two frames, this one ends with its check as two hex digits, high one first:
// 0x3F would be sent as '3' and 'F'. That makes 24 bytes in all.
Bytes SNPAttach(char type)
{
    Bytes frame {0x1B, static_cast<unsigned char>(type), 'P', 'L', 'C', '1', 0, 0, 0, 0,
                 '0',  'A',  '0', '0', '0', ' ', ' ', ' ', 0x17, 0, 0, 0};
    GEFanucSNPBlockCheck check;
    for (unsigned char b : frame)
        check.AddByte(b);
    char const* const digits = "0123456789ABCDEF";
    frame.push_back(static_cast<unsigned char>(digits[check.Get() >> 4]));
    frame.push_back(static_cast<unsigned char>(digits[check.Get() & 15]));
    return frame;
}

// The port is built from the clock, so the clock must be declared first. The benchmarks declare
// the rig before their protocol, which therefore goes away before the port and handler it uses.
struct Rig {
    CTestClock clock;
    CLoopbackPort port {clock};
    ProtocolBench::CountingMessageHandler handler;

    // Completing a send may let the protocol start another, so this goes on until none is left.
    // Clearing the recorded sends keeps them from piling up over the iterations.
    void CompleteEverything()
    {
        while (port.CompleteSend()) {
        }
        port.ClearSends();
    }
};

void BM_SNPBuildTextFrame(benchmark::State& state)
{
    IOTxFrameBuffer const request = FrameOf(Pattern(RequestLength));
    ProtocolBench::Build(state, [&](IOTxFrameBuffer& frame) {
        CommProtocolGEFanucSNP::BuildTextFrame(frame, request, 0, RequestLength);
    });
}

// One request of 200 bytes: mailbox and text frame out, each acknowledged,
// the PLC's reply mailbox in and acknowledged.
void BM_SNPMasterRequestExchange(benchmark::State& state)
{
    Rig rig;
    GEFanucSNPMasterProtocolParams params;
    // No code here advances the rig's clock, so the exchange must not wait for a timed break.
    params.SkipLongBreak = true;
    CommProtocolGEFanucSNPMaster master(&rig.port, &rig.handler, params);
    rig.port.SetCommProtocol(&master);
    IOTxFrameBuffer const request = FrameOf(Pattern(RequestLength));
    MessageHintsSend hints;
    hints.SetStringValue("PLC1");
    hints.SetIntValue(0, 4);
    // One reply for each possible sequence number, built beforehand so that framing and checks are
    // not timed. The number sits in byte 6 of the body and is also the index into the vector.
    std::vector<Bytes> replies;
    for (unsigned int seq = 0; seq < 256; ++seq)
        replies.push_back(SNPMailbox({0, 0, 0, 0, 0, 0, static_cast<unsigned char>(seq), 0xD4}, 0, 0));
    Bytes const ack {0x06, 0x00};
    // The first request makes the master attach; once the attach response is in, the loop can
    // begin with the request's mailbox on its way out.
    master.SendDataMessage(request, hints);
    rig.CompleteEverything();
    rig.port.Deliver(SNPAttach('R'));
    // Two mailboxes of 40 bytes, a text frame of 200 - 13 + 8 = 195, and three 2-byte
    // acknowledgements, two delivered and one sent: 281 bytes.
    size_t const bytes = 40 + (RequestLength - 13 + 8) + 40 + 3 * 2;
    // The order follows the protocol: each frame must be sent before its acknowledgement arrives,
    // and the reply comes last. Sending the next request at the end leaves the master as the
    // following iteration expects it.
    ProtocolBench::Measure(state, bytes, 1, [&] {
        rig.port.CompleteSend();
        rig.port.Deliver(ack);
        rig.port.CompleteSend();
        rig.port.Deliver(ack);
        rig.port.Deliver(replies[master.GetSequenceNumber()]);
        rig.CompleteEverything();
        master.SendDataMessage(request, hints);
    });
}

// The slave takes a request of a mailbox and a 200-byte text frame and
// acknowledges both.
void BM_SNPSlaveParseMailboxAndText(benchmark::State& state)
{
    Rig rig;
    CommProtocolGEFanucSNPSlave slave(&rig.port, &rig.handler, GEFanucSNPProtocolParams());
    slave.AddGEFanucPLC("PLC1");
    rig.port.SetCommProtocol(&slave);
    rig.port.Deliver(SNPAttach('A'));
    rig.CompleteEverything();
    // The mailbox announces a text frame of 208 bytes, and both are delivered in one piece of 40 +
    // 208 = 248 bytes. The attach above is done once, outside the timed loop.
    Bytes wire = SNPMailbox({0, 0, 0, 0, 0, 0, 1, 0xC0, 0x10, 0x3A, 0, 0, 0x10, 0x0A, 0, 0, 1, 1, 4}, 'T',
                            RequestLength + 8);
    Bytes const text = SNPText(Pattern(RequestLength));
    wire.insert(wire.end(), text.begin(), text.end());
    ProtocolBench::Measure(state, wire.size(), 1, [&] {
        rig.port.Deliver(wire);
        rig.CompleteEverything();
    });
    if (rig.handler.m_Messages < static_cast<long long>(state.iterations()))
        state.SkipWithError("the slave did not deliver every request");
}

// The check is the XOR of all characters, as two hex digits. "@00" gives 0x40 ^ 0x30 ^ 0x30 =
// 0x40, so as a last frame it becomes "@0040*" and a CR; an earlier frame has no '*'.
std::string HostLinkFrame(std::string const& text, bool last)
{
    unsigned char fcs = 0;
    for (char c : text)
        fcs ^= static_cast<unsigned char>(c);
    char const* const digits = "0123456789ABCDEF";
    return text + digits[fcs >> 4] + digits[fcs & 15] + (last ? "*\r" : "\r");
}

// A 600-character command sent in three frames, each after the peer's CR.
void BM_HostLinkSendMultiFrame(benchmark::State& state)
{
    Rig rig;
    CommProtocolHostLink link(&rig.port, &rig.handler, "HostLink", 256, false);
    rig.port.SetCommProtocol(&link);
    std::string command = "@00WD";
    command.resize(600, '7');
    IOTxFrameBuffer const frame = FrameOf(Bytes(command.begin(), command.end()));
    MessageHintsSend const hints;
    Bytes const cr {0x0D};
    // Three frames each add two check digits and a CR, and the last one a '*': 600 + 9 + 1 = 610.
    // The peer's two CRs are not counted.
    ProtocolBench::Measure(state, command.size() + 3 * 3 + 1, 1, [&] {
        link.SendDataMessage(frame, hints);
        rig.port.Deliver(cr);
        rig.port.Deliver(cr);
        rig.CompleteEverything();
    });
}

// A 600-character response received in three frames, answering the first
// two with a lone CR.
void BM_HostLinkParseMultiFrame(benchmark::State& state)
{
    Rig rig;
    CommProtocolHostLink link(&rig.port, &rig.handler, "HostLink", 256, false);
    rig.port.SetCommProtocol(&link);
    std::string response = "@00RD00";
    response.resize(600, 'F');
    // Cuts the text into 256, 256 and 88 characters, which become 259 + 259 + 92 = 610 bytes on
    // the wire. Only the last frame carries the end mark.
    std::string const wireText = HostLinkFrame(response.substr(0, 256), false) +
                                 HostLinkFrame(response.substr(256, 256), false) +
                                 HostLinkFrame(response.substr(512), true);
    Bytes const wire(wireText.begin(), wireText.end());
    ProtocolBench::Measure(state, wire.size(), 1, [&] {
        rig.port.Deliver(wire);
        rig.CompleteEverything();
    });
    // Fewer messages than iterations means that a response was lost or rejected, and the time
    // measured would not be that of receiving one.
    if (rig.handler.m_Messages < static_cast<long long>(state.iterations()))
        state.SkipWithError("the link did not deliver every response");
}

} // namespace

BENCHMARK(BM_SNPBuildTextFrame);
BENCHMARK(BM_SNPMasterRequestExchange);
BENCHMARK(BM_SNPSlaveParseMailboxAndText);
BENCHMARK(BM_HostLinkSendMultiFrame);
BENCHMARK(BM_HostLinkParseMultiFrame);
