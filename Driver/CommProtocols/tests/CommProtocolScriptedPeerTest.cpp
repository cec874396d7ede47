// EtherNet/IP, ISO-on-TCP, FINS/TCP and FINS over UDP against scripted
// responders (tests/fixtures/ScriptedResponder.py), which answer the
// requests of one chunk together, in one write. When tshark can capture on lo, each exchange is also decoded by
// Wireshark's dissector (enip, cotp over tpkt, omron), which must find, one
// for one, the messages the framing delivered.
#include "CommProtocolEthernetIP.h"
#include "CommProtocolISOOverTCP.h"
#include "CommProtocolOmronFINS.h"
#include "CommProtocolOmronFINSTCP.h"

#include "PeerLink.h"
#include "StreamSplitCheck.h"
#include "ZVTestDissector.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Cat;
using StreamSplit::Hex;

namespace {

using MakeProtocol = std::function<std::unique_ptr<CommProtocol>(PeerLink&)>;

// One row of the parameterized test: how to reach the responder, what to send, what must come
// back, and how the dissector is to count the same traffic.
struct Exchange {
    char const* name;
    char const* mode;
    // Selects the UDP socket, the UDP capture filter and the source port field, and makes the test
    // expect one discarded stray reply.
    bool datagram;
    MakeProtocol make;
    // Each element goes out in one Send. Requests that are to be answered together are therefore
    // joined with Cat, while those that need an earlier answer first get an element of their own.
    std::vector<Bytes> sends;
    // The messages the handler must receive, in order.
    std::vector<Bytes> replies;
    // The dissector's layer, its decode-as table, a field that occurs once
    // per PDU it finds, and the PDUs sent.
    char const* layer;
    char const* table;
    char const* pduField;
    // Counts PDUs, not writes: the ISO-on-TCP row makes two sends but has 3 requests, because its
    // second send joins two messages.
    size_t requests;
};

Bytes const EipRegister {0x65, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
                         0x01, 0x00, 0x00, 0x00};
Bytes const EipListIdentity {0x63, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0};

// The same bytes as EipRegister except for the fifth to eighth, which the request leaves zero.
Bytes EipRegistered()
{
    return {0x65, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
            0x01, 0x00, 0x00, 0x00};
}

Bytes EipIdentity()
{
    // The reply is built from the inside out, because each size byte depends on the part it
    // covers. The name has 15 characters, so identity is 33 + 15 + 1 = 49 bytes, body is 6 + 49 =
    // 55, and the message with its 24-byte header is 79. Each size is written as a single byte, so
    // no part may grow beyond 255.
    Bytes const name = StreamSplit::Text("ZV Test Adapter");
    Bytes identity {0x01, 0x00, 0x00, 0x02, 0xAF, 0x12, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                    0x01, 0x00, 0x0C, 0x00, 0x41, 0x00, 0x01, 0x02, 0x30, 0x00, 0x78, 0x56, 0x34, 0x12,
                    static_cast<unsigned char>(name.size())};
    identity = Cat({identity, name, {0x03}});
    Bytes body {0x01, 0x00, 0x0C, 0x00, static_cast<unsigned char>(identity.size()), 0x00};
    body = Cat({body, identity});
    Bytes header {0x63, 0x00, static_cast<unsigned char>(body.size()), 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                  9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0};
    return Cat({header, body});
}

Bytes const IsoConnect {0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                        0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};
Bytes const IsoConfirm {0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00,
                        0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};
// Data TPDUs carrying an S7 setup-communication job (PDU references 1 and 2).
Bytes const IsoData1 {0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                      0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
// Differs from IsoData1 in the thirteenth byte alone, enough for the comparison to notice two
// messages that were swapped or delivered twice.
Bytes const IsoData2 {0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
                      0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};

// A memory area read of 3 DM words from node 10 by node 11, service id 7.
Bytes const FinsRead {0x80, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x0B, 0x00, 0x07,
                      0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x03};
// Expected whole, inside its FinsTcp frame, by the FINS/TCP row. The UDP row expects it without
// its first 10 bytes, so a change to the length of that front part must be made there too.
Bytes const FinsReadReply {0xC0, 0x00, 0x02, 0x00, 0x0B, 0x00, 0x00, 0x0A, 0x00, 0x07,
                           0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x10, 0x01, 0x10, 0x02};

// Puts the 16-byte FINS/TCP header before body. The length counts what follows the length field,
// that is 8 more header bytes and the body: for the 18 bytes of FinsRead it is 26, in a frame of
// 34 bytes. Only the low 16 bits of the length and the low 8 of the command are written.
Bytes FinsTcp(unsigned int command, Bytes const& body)
{
    unsigned int const length = static_cast<unsigned int>(8 + body.size());
    return Cat({{'F', 'I', 'N', 'S', 0, 0, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length),
                 0, 0, 0, static_cast<unsigned char>(command), 0, 0, 0, 0},
                body});
}

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(Exchange const& exchange, std::ostream* out)
{
    *out << exchange.name;
}

std::vector<Exchange> Exchanges()
{
    return {
        {"EtherNet/IP", "enip", false,
         [](PeerLink& link) { return std::make_unique<CommProtocolEthernetIP>(link.Port(), link.Handler(), "EIP", false); },
         {Cat({EipRegister, EipListIdentity})}, {EipRegistered(), EipIdentity()}, "enip", "tcp.port", "enip.command", 2},
        {"ISO-on-TCP", "iso", false,
         [](PeerLink& link) { return std::make_unique<CommProtocolISOOverTCP>(link.Port(), link.Handler(), "ISO", false); },
         {IsoConnect, Cat({IsoData1, IsoData2})}, {IsoConfirm, IsoData1, IsoData2}, "cotp", "tcp.port", "tpkt.version", 3},
        {"FINS/TCP", "fins-tcp", false,
         [](PeerLink& link) {
             return std::make_unique<CommProtocolOmronFINSTCP>(link.Port(), link.Handler(), 0, "FINSTCP", false);
         },
         {FinsTcp(0, {0, 0, 0, 0}), FinsTcp(2, FinsRead)},
         {FinsTcp(1, {0, 0, 0, 0x0B, 0, 0, 0, 0x0A}), FinsTcp(2, FinsReadReply)}, "omron", "tcp.port",
         "omron.tcp.magic", 2},
        {"FINS over UDP", "fins-udp", true,
         [](PeerLink& link) { return std::make_unique<CommProtocolOmronFINS>(link.Port(), link.Handler(), "FINS", false); },
         {FinsRead}, {Bytes(FinsReadReply.begin() + 10, FinsReadReply.end())}, "omron", "udp.port", "omron.icf", 1},
    };
}

// Opens a UDP socket tied to the loopback responder and hands it to the link's port. On a socket
// or connect failure it sets error and returns false; if AttachDatagramSocket refuses, error is
// left as it was.
bool ConnectUdp(PeerLink& link, unsigned short port, std::string& error)
{
    int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // For a datagram socket connect sends nothing. It fixes the peer, so that later sends need no
    // address and datagrams from elsewhere are not received. The fd check comes first, so connect
    // is not tried on a failed socket.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Taken before close, which may overwrite errno.
        error = std::string("connect: ") + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    return link.Port()->AttachDatagramSocket(fd);
}

} // namespace

class ScriptedPeer : public testing::TestWithParam<Exchange> {};

TEST_P(ScriptedPeer, ExchangeDecodesAsTheDissectorCutsIt)
{
    // No modules are asked for: the responder script needs the interpreter alone.
    if (!ZVTestPythonPeer::HasModules({}))
        GTEST_SKIP() << "/usr/bin/python3 is not installed: the scripted responders cannot run";
    {
        Exchange const& exchange = GetParam();
        ZVTestPythonPeer peer(std::string(ZV_TEST_FIXTURES) + "/ScriptedResponder.py", {exchange.mode});
        ASSERT_TRUE(peer.Started()) << peer.Error();
        std::string const port = std::to_string(peer.Port());
        ZVTestLoopbackCapture capture;
        // Started before the link connects, so that the first request is in the capture too.
        bool const capturing = capture.Start((exchange.datagram ? "udp port " : "tcp port ") + port);
        PeerLink link;
        std::string error;
        ASSERT_TRUE(exchange.datagram ? ConnectUdp(link, peer.Port(), error) : link.ConnectTcp(peer.Port(), error))
            << error;
        ASSERT_TRUE(link.Start(exchange.make(link)));

        // A running total, not a count per send. ISO-on-TCP waits for 1 and then 3 messages;
        // EtherNet/IP has a single send and waits for 2 at once.
        size_t expected = 0;
        for (size_t i = 0; i < exchange.sends.size(); ++i) {
            link.Send(exchange.sends[i]);
            // Each send but the last is answered by one message.
            expected = i + 1 < exchange.sends.size() ? i + 1 : exchange.replies.size();
            // Waiting here also keeps the sends apart: the next one goes out after the answers to
            // this one have arrived, so the responder cannot see both in one chunk.
            ASSERT_TRUE(link.WaitForMessages(expected)) << "send " << i;
        }
        // The wait above is for the expected number of messages. This pause gives a surplus one
        // time to arrive, so that the size check can catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto const messages = link.Handler()->GetMessages();
        // Fatal on a mismatch, because the loop below indexes replies by the message count.
        ASSERT_EQ(messages.size(), exchange.replies.size());
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(Hex(messages[i]), Hex(exchange.replies[i])) << "message " << i;
        EXPECT_EQ(link.Handler()->Count(CRecordingMessageHandler::CallType::ReportCommunicationError), 0u);
        if (exchange.datagram) {
            // The stray reply with another service id came first.
            EXPECT_EQ(link.Handler()->Count(CRecordingMessageHandler::CallType::ReportDiscardedBytes), 1u);
        }

        if (!capturing)
            return;
        link.Port()->Stop();
        // The port is chosen at run time, so tshark has to be told which protocol to decode on it.
        // ISO-on-TCP is decoded as tpkt, the layer that carries cotp; the other rows name their
        // own layer. The display filter "tcp.len > 0" drops segments without data, such as plain
        // acknowledgements.
        ZVDissectorResult const result =
            capture.Finish(exchange.layer, {"udp.srcport", "tcp.srcport", exchange.pduField},
                           {"-d", std::string(exchange.table) + "==" + port + "," +
                                      (std::string(exchange.layer) == "cotp" ? "tpkt" : exchange.layer),
                            "-Y", exchange.datagram ? "udp" : "tcp.len > 0"});
        ASSERT_FALSE(result.skipped) << result.error;
        CapturedPdus const pdus = CountCapturedPdus(result, exchange.datagram ? "udp.srcport" : "tcp.srcport", port,
                                                    exchange.pduField);
        // An incomplete capture ends the test without a failure, since its counts could not be
        // compared with the messages; the checks on the link itself have already run.
        if (!CaptureIsComplete(result, pdus, exchange.requests))
            return;
        EXPECT_TRUE(result.ok) << result.error;
        // Over UDP the stray reply is a PDU the protocol rightly discards.
        EXPECT_EQ(pdus.fromPeer, messages.size() + (exchange.datagram ? 1 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ScriptedPeer, testing::ValuesIn(Exchanges()),
                         [](testing::TestParamInfo<Exchange> const& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "EtherNet/IP" becomes "EtherNetIP" and "FINS over UDP" becomes
                             // "FINSoverUDP". A new row's name must still be unique after this.
                             std::string name;
                             // The cast below matters because isalnum is undefined for a negative
                             // char.
                             for (char const* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

}  // namespace ZV_TEST_FILE_ID
