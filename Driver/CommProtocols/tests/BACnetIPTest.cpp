// The BACnet/IP link over the loopback port: datagrams built from APDUs and
// hints, datagrams received and unwrapped into APDUs and hints, the send
// queue, and every malformed datagram refused as discarded bytes. Our
// datagrams are also decoded by Wireshark's bvlc, bacnet and bacapp
// dissectors.
#include "BACnetDeviceAddress.h"
#include "BACnetTestBytes.h"
#include "CommProtocolBACnetIP.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"
#include "ZVTestDissector.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using namespace BACnetTestBytes;
using Call = CRecordingMessageHandler::CallType;

// A ReadProperty request of 17 bytes: device 1234, property 512, array
// index 65536.
Bytes const g_ReadProperty = Hex("00 05 01 0C 0C 02 00 04 D2 1A 02 00 2C 00 01 00 00");
// An I-Am of device 1234.
Bytes const g_IAm = Hex("10 00 C4 02 00 04 D2 22 05 C4 91 03 22 03 E7");

// Gives the raw bytes of a sockaddr_in on loopback, because the port and the hints carry peer
// addresses as untyped bytes. The structure takes 16 bytes here, which is the address length the
// receive tests expect.
Bytes SocketAddress(unsigned short port)
{
    // Zeroing the whole structure matters: the tests compare addresses byte by byte, so stray
    // padding in sin_zero would make two equal addresses differ.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto const* bytes = reinterpret_cast<unsigned char const*>(&address);
    return Bytes(bytes, bytes + sizeof address);
}

// Network 5 with MAC 0A becomes the bytes 00 05 01 0A, that is the network high byte first, the
// MAC length, then the MAC. An empty MAC gives length 0, the form of a broadcast on that network.
BACnetDeviceAddress Address(unsigned short network, Bytes const& mac)
{
    // Built through the wire layout, so any MAC length up to 8 can be set.
    Bytes wire = {static_cast<unsigned char>(network >> 8), static_cast<unsigned char>(network),
                  static_cast<unsigned char>(mac.size())};
    wire.insert(wire.end(), mac.begin(), mac.end());
    IORxFrameByteArray frame(wire.data(), static_cast<unsigned>(wire.size()));
    BACnetDeviceAddress address;
    address.ParseFromRxFrame(0, frame);
    return address;
}

// Turns literal test bytes into the transmit frame that SendDataMessage takes. The frame is reset
// before bytes are put into it and is returned by value, so each send starts from its own frame.
IOTxFrameBuffer Frame(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return frame;
}

// One link with its fake surroundings. The protocol holds pointers to the port and the handler, so
// it is declared last and destroyed first; the clock stands before the port, whose constructor
// takes it.
struct Link {
    explicit Link(bool expectingReply = true, bool verbose = false) : port(clock)
    {
        protocol = std::make_unique<CommProtocolBACnetIP>(&port, &handler, expectingReply, "BACnet", verbose);
        // The two objects refer to each other. The protocol needs the port's address to be built,
        // so the port learns of the protocol only afterwards; without this call, deliveries and
        // completions would have no link to reach.
        port.SetCommProtocol(protocol.get());
    }

    void Send(Bytes const& apdu, MessageHintsSend const& hints) { protocol->SendDataMessage(Frame(apdu), hints); }

    CTestClock clock;
    CLoopbackPort port;
    CRecordingMessageHandler handler;
    std::unique_ptr<CommProtocolBACnetIP> protocol;
};

// Hints for an NPDU to the socket address with optional network addresses.
struct SendCase {
    char const* name;
    // Goes to the link's constructor, not into the hints. It decides the 04 bit of the NPDU
    // control byte on unicasts: 01 04 when true, 01 00 when false. The broadcast cases pass true
    // and still expect 20, not 24.
    bool expectingReply;
    // With 0 the bytes in apdu get an NPDU header; with 1 they become the body of the BVLC
    // function in hint 1 with no NPDU. Function 05 with body 00 3C thus gives 81 05 00 06 00 3C.
    int kind;     // hint 0
    int function; // hint 1: broadcast flag or raw BVLC function
    bool hasDestination;
    unsigned short destinationNetwork;
    // Left empty, this asks for a broadcast on destinationNetwork: the expected datagram then
    // carries a MAC length of 00 and no MAC bytes.
    Bytes destinationMac;
    bool hasSource;
    unsigned short sourceNetwork;
    Bytes sourceMac;
    Bytes apdu;
    Bytes datagram;
};

// Puts the peer's socket address into the blob before any network address. The hint for the peer
// holds just a length and no position, so the peer's bytes have to come first.
MessageHintsSend HintsFor(SendCase const& c, Bytes const& peer)
{
    MessageHintsSend hints;
    hints.WriteToBinaryDataBlob(peer.data(), peer.size());
    hints.SetIntValue(CommProtocolBACnetIP::SendHintAddressLength, static_cast<int>(peer.size()));
    hints.SetIntValue(0, c.kind);
    hints.SetIntValue(1, c.function);
    if (c.hasDestination) {
        // The flag selects the role of the address: true writes it as the destination, false, as
        // below, as the source.
        EXPECT_TRUE(Address(c.destinationNetwork, c.destinationMac).WriteToMessageHintsSend(true, hints));
    }
    if (c.hasSource) {
        EXPECT_TRUE(Address(c.sourceNetwork, c.sourceMac).WriteToMessageHintsSend(false, hints));
    }
    return hints;
}

// Shared by the build test and the dissector test. The latter leaves out the kind 1 cases and then
// reads packets 0 and 2 by position, so new cases belong after the third. The BVLC length counts
// the whole datagram: for the broadcast to network 5 it is 4 + 2 + 2 + 1 + 1 + 1 + 17 = 28, or 1C.
std::vector<SendCase> const& SendCases()
{
    static std::vector<SendCase> const cases = {
        {"unicast, expecting a reply", true, 0, 0, false, 0, {}, false, 0, {}, g_ReadProperty,
         Concat(Hex("81 0A 00 17 01 04"), g_ReadProperty)},
        {"unicast, no reply expected", false, 0, 0, false, 0, {}, false, 0, {}, g_ReadProperty,
         Concat(Hex("81 0A 00 17 01 00"), g_ReadProperty)},
        {"broadcast routed to network 5, MAC 0A", true, 0, 1, true, 5, Hex("0A"), false, 0, {}, g_ReadProperty,
         Concat(Hex("81 0B 00 1C 01 20 00 05 01 0A FF"), g_ReadProperty)},
        {"global broadcast Who-Is", true, 0, 1, true, 0xFFFF, {}, false, 0, {}, Hex("10 08"),
         Hex("81 0B 00 0C 01 20 FF FF 00 FF 10 08")},
        {"unicast with a 6-byte source address", true, 0, 0, false, 0, {}, true, 7, Hex("C0 A8 01 02 BA C0"),
         g_IAm, Concat(Hex("81 0A 00 1E 01 0C 00 07 06 C0 A8 01 02 BA C0"), g_IAm)},
        {"routed with destination and source", true, 0, 0, true, 9, Hex("01 02 03 04 05 06 07 08"), true, 2,
         Hex("11"), g_ReadProperty,
         Concat(Hex("81 0A 00 27 01 2C 00 09 08 01 02 03 04 05 06 07 08 00 02 01 11 FF"), g_ReadProperty)},
        {"raw Register-Foreign-Device", true, 1, 0x05, false, 0, {}, false, 0, {}, Hex("00 3C"),
         Hex("81 05 00 06 00 3C")},
        {"raw Read-Broadcast-Distribution-Table, empty body", true, 1, 0x02, false, 0, {}, false, 0, {}, {},
         Hex("81 02 00 04")},
    };
    return cases;
}

} // namespace

TEST(BACnetIP, DatagramsBuiltFromApduAndHints)
{
    Bytes const peer = SocketAddress(47809);
    for (SendCase const& c : SendCases()) {
        SCOPED_TRACE(c.name);
        Link link(c.expectingReply);
        link.Send(c.apdu, HintsFor(c, peer));
        // The fake port has the datagram as soon as Send returns, since nothing else was in flight
        // on this fresh link. The assertion also guards the indexing below.
        ASSERT_EQ(link.port.GetSends().size(), 1u);
        EXPECT_EQ(ToHex(link.port.GetSends()[0].bytes), ToHex(c.datagram));
        EXPECT_EQ(link.port.GetSends()[0].address, peer);
        EXPECT_EQ(link.port.GetSends()[0].flag, 0);
        // Handing a datagram to the port must not produce any event or log line for the handler.
        EXPECT_TRUE(link.handler.Describe().empty());
    }
}

// Checks the expected bytes themselves: the build test shows that the link produces these
// datagrams, and this one that an independent decoder understands them.
TEST(BACnetIP, OurDatagramsDecodeInTheDissectors)
{
    std::vector<Bytes> datagrams;
    // Raw BVLC functions are left out because they carry no NPDU or APDU, so the bacapp layer
    // demanded below could not appear in them.
    for (SendCase const& c : SendCases())
        if (c.kind != 1)
            datagrams.push_back(c.datagram);
    ZVDissectorResult const result = ZVCheckFramesWithDissector(datagrams, ZVDissectorTransport::Udp, 47808, "bacapp",
                                                                {"bvlc.function", "bacnet.control"});
    // A check that could not run is reported as skipped instead of failed.
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    // The packet count must match before packets are read by index. Index 0 is the first unicast
    // and index 2 the first broadcast in SendCases, hence the functions 0a and 0b.
    ASSERT_EQ(result.packets.size(), datagrams.size());
    EXPECT_EQ(result.Field(0, "bvlc.function"), "0x0a");
    EXPECT_EQ(result.Field(2, "bvlc.function"), "0x0b");
}

// Default hints hold no peer address, and the link passes that on as an empty address instead of
// refusing the message.
TEST(BACnetIP, SendWithoutPeerAddressGoesToTheConnectedPeer)
{
    Link link;
    link.Send(g_ReadProperty, MessageHintsSend());
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    EXPECT_TRUE(link.port.GetSends()[0].address.empty());
}

// Each case breaks one condition and keeps the rest usable. A refused message must reach the
// handler as a single failure, write one log line, hand nothing to the port and leave the link
// idle.
TEST(BACnetIP, UnusableSendHintsAreRefused)
{
    struct Case {
        char const* name;
        int addressLength;
        int destinationHint;
        Bytes apdu;
    };
    // The headers take 6 bytes, 4 of BVLC and 2 of NPDU, so this APDU makes a datagram of 65536
    // bytes, one more than the 16-bit length field can state.
    Bytes const tooLong(0x10000 - 6, 0x55);
    std::vector<Case> const cases = {
        {"peer address longer than a socket address", 29, 0, g_ReadProperty},
        {"negative peer address length", -1, 0, g_ReadProperty},
        {"destination hint outside the blob", 16, 0x8000 | 62, g_ReadProperty},
        {"datagram past the 16-bit BVLC length", 16, 0, tooLong},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        MessageHintsSend hints;
        Bytes const peer = SocketAddress(47809);
        hints.WriteToBinaryDataBlob(peer.data(), peer.size());
        // The length is set separately from the blob, which still holds 16 bytes, so that the hint
        // can disagree with what was written.
        hints.SetIntValue(2, c.addressLength);
        hints.SetIntValue(BACnetDeviceAddress::SendHintDestination, c.destinationHint);
        link.Send(c.apdu, hints);
        EXPECT_TRUE(link.port.GetSends().empty());
        // The argument false leaves log lines out of the description; they are counted on the next
        // line.
        EXPECT_EQ(link.handler.Describe(false), std::vector<std::string> {"TxMessageFailed(16)"});
        EXPECT_EQ(link.handler.GetLogLines().size(), 1u);
        // A refusal must not leave the link marked as sending, or later messages would wait for a
        // completion that never comes.
        EXPECT_FALSE(link.protocol->IsSending());
    }
    // The longest datagram that fits still goes.
    Link link;
    // 65529 bytes and 6 bytes of headers make 65535, so the length field reads FF FF.
    link.Send(Bytes(0xFFFF - 6, 0x55), MessageHintsSend());
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    EXPECT_EQ(link.port.GetSends()[0].bytes.size(), 0xFFFFu);
    EXPECT_EQ(ToHex(Bytes(link.port.GetSends()[0].bytes.begin(), link.port.GetSends()[0].bytes.begin() + 4)),
              "81 0A FF FF");
}

TEST(BACnetIP, DatagramsQueuedDuringASendGoOutInOrder)
{
    // The second argument turns on verbose logging, which the counts of SendNewFrame and
    // IOSendDataComplete lines below depend on.
    Link link(true, true);
    for (unsigned char invokeId = 1; invokeId <= 4; ++invokeId)
        link.Send(Concat(Hex("00 05"), Bytes {invokeId}), MessageHintsSend());
    EXPECT_EQ(link.port.GetSends().size(), 1u) << "one datagram at a time with the port";
    // The datagram in flight still counts as queued until its completion, so four are queued
    // although one is already with the port.
    EXPECT_EQ(link.protocol->GetQueuedCount(), 4u);
    // Each completion lets the link hand over the next datagram. CompleteSend returns false once
    // nothing is in flight, which ends the loop.
    while (link.port.CompleteSend()) {
    }
    ASSERT_EQ(link.port.GetSends().size(), 4u);
    // The invoke id is the last byte of each datagram, so the values 1 to 4 show that the queue
    // keeps its order.
    for (unsigned char i = 0; i < 4; ++i)
        EXPECT_EQ(link.port.GetSends()[i].bytes.back(), i + 1);
    EXPECT_FALSE(link.protocol->IsSending());
    EXPECT_EQ(link.protocol->GetQueuedCount(), 0u);
    std::vector<std::string> logs = link.handler.GetLogLines();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "SendNewFrame()"), 4);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "IOSendDataComplete()"), 4);
    // Completion is not a transaction's end: the driver matches replies.
    EXPECT_EQ(link.handler.Count(Call::TxMessageComplete), 0u);
}

// The completion of a datagram lost with the link never arrives, so the failure itself has to
// clear the sending state and the queue.
TEST(BACnetIP, AfterLinkFailureTheNextDatagramGoesAtOnce)
{
    Link link;
    link.Send(Hex("00 05 01"), MessageHintsSend());
    link.Send(Hex("00 05 02"), MessageHintsSend());
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    link.port.FailLink();
    EXPECT_FALSE(link.protocol->IsSending());
    EXPECT_EQ(link.protocol->GetQueuedCount(), 0u);
    // The count of 2 includes the datagram that was already with the port, not just the waiting
    // one.
    EXPECT_EQ(link.handler.GetLogLines(), std::vector<std::string> {"*** Link failed: 2 queued datagrams dropped"});
    link.Send(Hex("00 05 03"), MessageHintsSend());
    // The new datagram goes out without a CompleteSend, and the second one (00 05 02) is gone for
    // good: the port has seen 01 and then 03.
    ASSERT_EQ(link.port.GetSends().size(), 2u);
    EXPECT_EQ(link.port.GetSends()[1].bytes.back(), 3);
}

namespace {

struct ReceiveCase {
    char const* name;
    Bytes datagram;
    int function;
    // What the handler should get: the APDU when the function carries an NPDU, otherwise all bytes
    // after the 4-byte BVLC header, as with 00 30 from 81 00 00 06 00 30.
    Bytes message;
    bool hasDestination;
    unsigned short destinationNetwork;
    Bytes destinationMac;
    bool hasSource;
    unsigned short sourceNetwork;
    Bytes sourceMac;
};

} // namespace

TEST(BACnetIP, DatagramsUnwrappedIntoApduAndHints)
{
    std::vector<ReceiveCase> const cases = {
        {"Original-Unicast-NPDU", Concat(Hex("81 0A 00 15 01 00"), g_IAm), 0x0A, g_IAm, false, 0, {}, false, 0, {}},
        {"Original-Broadcast-NPDU", Concat(Hex("81 0B 00 15 01 00"), g_IAm), 0x0B, g_IAm, false, 0, {}, false, 0,
         {}},
        {"Forwarded-NPDU", Concat(Hex("81 04 00 1B 7F 00 00 02 BA C0 01 00"), g_IAm), 0x04, g_IAm, false, 0, {},
         false, 0, {}},
        {"BVLC-Result of 6 bytes", Hex("81 00 00 06 00 30"), 0x00, Hex("00 30"), false, 0, {}, false, 0, {}},
        {"BVLC of 4 bytes, empty body", Hex("81 02 00 04"), 0x02, {}, false, 0, {}, false, 0, {}},
        {"routed from an MS/TP station", Concat(Hex("81 0A 00 19 01 08 00 05 01 0A"), g_IAm), 0x0A, g_IAm, false,
         0, {}, true, 5, Hex("0A"), },
        {"to a remote broadcast, hop count skipped", Hex("81 0B 00 0C 01 20 00 07 00 FF 10 08"), 0x0B,
         Hex("10 08"), true, 7, {}, false, 0, {}},
        {"both addresses of 8 MAC bytes", Concat(Hex("81 0A 00 1F 01 28 00 01 08 01 02 03 04 05 06 07 08 00 02 08 "
                                                     "11 12 13 14 15 16 17 18 FF"),
                                                 Hex("10 08")),
         0x0A, Hex("10 08"), true, 1, Hex("01 02 03 04 05 06 07 08"), true, 2, Hex("11 12 13 14 15 16 17 18")},
        {"NPDU without an APDU", Hex("81 0A 00 06 01 00"), 0x0A, {}, false, 0, {}, false, 0, {}},
    };
    Bytes const sender = SocketAddress(47809);
    for (ReceiveCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        EXPECT_TRUE(link.port.DeliverFrom(sender, c.datagram));
        std::vector<CRecordingMessageHandler::Call> const calls = link.handler.GetCalls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].type, Call::ProcessRxMessage);
        EXPECT_EQ(ToHex(calls[0].frame), ToHex(c.message));
        MessageHintsReceive const& hints = calls[0].hints;
        EXPECT_EQ(hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintFunction), c.function);
        // The length is asserted first because the read below fills a buffer of exactly 16 bytes.
        ASSERT_EQ(hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintAddressLength), 16);
        Bytes address(16);
        ASSERT_TRUE(hints.ReadFromBinaryDataBlob(0, address.data(), 16));
        // The address is the one the datagram came from, also for the Forwarded-NPDU: the original
        // address 7F 00 00 02 BA C0 inside that datagram is skipped and does not replace it.
        EXPECT_EQ(address, sender);

        int const destinationHint = hints.GetIntValue(BACnetDeviceAddress::ReceiveHintDestination);
        // Only the presence bit is compared, because the rest of the hint value may differ from
        // case to case.
        EXPECT_EQ((destinationHint & BACnetDeviceAddress::HintPresent) != 0, c.hasDestination);
        BACnetDeviceAddress destination;
        // Reading must succeed for an absent address too; whether there was one is told by the
        // presence bit alone.
        EXPECT_TRUE(destination.ReadFromMessageHintsReceive(destinationHint, hints));
        if (c.hasDestination) {
            EXPECT_TRUE(destination == Address(c.destinationNetwork, c.destinationMac));
        }
        int const sourceHint = hints.GetIntValue(BACnetDeviceAddress::ReceiveHintSource);
        EXPECT_EQ((sourceHint & BACnetDeviceAddress::HintPresent) != 0, c.hasSource);
        BACnetDeviceAddress source;
        EXPECT_TRUE(source.ReadFromMessageHintsReceive(sourceHint, hints));
        if (c.hasSource) {
            EXPECT_TRUE(source == Address(c.sourceNetwork, c.sourceMac));
        }
    }
}

TEST(BACnetIP, AddressesRoundTripThroughTheHints)
{
    // What the driver sends to a routed device comes back to it, with the
    // sender's socket address, as the routed reply's hints.
    Link link;
    Bytes const peer = SocketAddress(47809);
    SendCase const routed = {"", true, 0, 0, true, 5, Hex("0A"), false, 0, {}, g_ReadProperty, {}};
    link.Send(g_ReadProperty, HintsFor(routed, peer));
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    // A copy, because it is compared with the second send later, after the port's list has grown.
    Bytes const sent = link.port.GetSends()[0].bytes;
    EXPECT_EQ(link.port.GetSends()[0].address, peer);

    // The router's reply: source network 5, MAC 0A, addressed to us.
    Bytes reply = Concat(Hex("81 0A 00 00 01 08"), Bytes(sent.begin() + 6, sent.begin() + 10));
    reply = Concat(reply, g_IAm);
    // The length was written as 00 00 above and is filled in once the size is known: 6 header
    // bytes, 4 address bytes (00 05 01 0A) and 15 of I-Am make 25, which fits the low byte.
    reply[3] = static_cast<unsigned char>(reply.size());
    EXPECT_TRUE(link.port.DeliverFrom(link.port.GetSends()[0].address, reply));
    ASSERT_EQ(link.handler.Count(Call::ProcessRxMessage), 1u);
    MessageHintsReceive const hints = link.handler.GetCalls()[0].hints;
    BACnetDeviceAddress source;
    ASSERT_TRUE(source.ReadFromMessageHintsReceive(hints.GetIntValue(BACnetDeviceAddress::ReceiveHintSource), hints));
    EXPECT_TRUE(source == Address(5, Hex("0A")));

    // The reply's hints give the next request its peer and destination.
    MessageHintsSend next;
    Bytes address(static_cast<size_t>(hints.GetIntValue(1)));
    ASSERT_TRUE(hints.ReadFromBinaryDataBlob(0, address.data(), static_cast<unsigned>(address.size())));
    next.WriteToBinaryDataBlob(address.data(), address.size());
    next.SetIntValue(2, static_cast<int>(address.size()));
    // The roles turn round here: the address that was the source of the reply is written as the
    // destination of the next request.
    ASSERT_TRUE(source.WriteToMessageHintsSend(true, next));
    // The first request is still in flight. Without this completion the next one would stay in the
    // queue and the port would show one send.
    link.port.CompleteSend();
    link.Send(g_ReadProperty, next);
    ASSERT_EQ(link.port.GetSends().size(), 2u);
    EXPECT_EQ(link.port.GetSends()[1].bytes, sent);
    EXPECT_EQ(link.port.GetSends()[1].address, peer);
}

TEST(BACnetIP, MalformedDatagramsAreDiscarded)
{
    struct Case {
        char const* name;
        Bytes datagram;
    };
    // Its BVLC length 08 01 is 2049 and matches the real size, so the receive limit is the one
    // thing wrong with it.
    Bytes oversized = Concat(Hex("81 0A 08 01 01 00"), Bytes(2049 - 6, 0x10));
    // Apart from the cases about the header or the length itself, the BVLC length agrees with the
    // size, so that the later checks are reached. "DLEN 9", for example, states 15, or 21 bytes,
    // and has them all; it fails on a MAC longer than 8 bytes.
    std::vector<Case> const cases = {
        {"empty", {}},
        {"one byte", Hex("81")},
        {"three bytes", Hex("81 0A 00")},
        {"no 0x81", Hex("82 0A 00 06 01 00")},
        {"BVLC length above the size", Hex("81 0A 00 07 01 00")},
        {"BVLC length below the size", Hex("81 0A 00 05 01 00")},
        {"unicast without NPDU", Hex("81 0A 00 04")},
        {"NPDU without its control byte", Hex("81 0A 00 05 01")},
        {"Forwarded-NPDU cut in the original address", Hex("81 04 00 08 7F 00 00 01")},
        {"Forwarded-NPDU without NPDU", Hex("81 04 00 0A 7F 00 00 01 BA C0")},
        {"cut in DNET", Hex("81 0B 00 07 01 20 00")},
        {"cut before DLEN", Hex("81 0B 00 08 01 20 00 05")},
        {"cut in DADR", Hex("81 0B 00 0A 01 20 00 05 02 0A")},
        {"cut before the hop count", Hex("81 0B 00 0A 01 20 00 05 01 0A")},
        {"cut in SADR", Hex("81 0A 00 0B 01 08 00 05 06 C0 A8")},
        {"DLEN 9", Hex("81 0B 00 15 01 20 00 05 09 01 02 03 04 05 06 07 08 09 FF 10 08")},
        {"SLEN 9", Hex("81 0A 00 14 01 08 00 05 09 01 02 03 04 05 06 07 08 09 10 08")},
        {"above the 2048-byte receive frame", oversized},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        EXPECT_FALSE(link.port.DeliverFrom(SocketAddress(47809), c.datagram));
        // The whole datagram is reported as one discard, even an empty one, which gives
        // ReportDiscardedBytes(0). Nothing of it may reach the handler as a message.
        EXPECT_EQ(link.handler.Describe(),
                  std::vector<std::string> {"ReportDiscardedBytes(" + std::to_string(c.datagram.size()) + ")"});
    }
    // The largest datagram the frame holds is taken.
    Link link;
    Bytes largest = Concat(Hex("81 0A 08 00 01 00"), Bytes(2048 - 6, 0x10));
    EXPECT_TRUE(link.port.DeliverFrom(SocketAddress(47809), largest));
    ASSERT_EQ(link.handler.GetMessages().size(), 1u);
    EXPECT_EQ(link.handler.GetMessages()[0].size(), 2042u);
}

// The datagram is well formed except for the NPDU version byte, 02 instead of 01. It is refused
// like a malformed one, but leaves no discard event and no log line.
TEST(BACnetIP, OtherNetworkVersionIsDroppedWithoutReport)
{
    Link link;
    EXPECT_FALSE(link.port.DeliverFrom(SocketAddress(47809), Hex("81 0A 00 08 02 00 10 08")));
    EXPECT_TRUE(link.handler.Describe().empty());
}

// An address of 40 bytes does not cost the message: the APDU is still delivered, with an address
// length of 0 and an empty blob, so a reader of the hints must check the length first.
TEST(BACnetIP, SenderAddressLongerThanASocketAddressIsLeftOut)
{
    Link link;
    EXPECT_TRUE(link.port.DeliverFrom(Bytes(40, 0x01), Hex("81 0A 00 08 01 00 10 08")));
    ASSERT_EQ(link.handler.Count(Call::ProcessRxMessage), 1u);
    EXPECT_EQ(link.handler.GetCalls()[0].hints.GetIntValue(1), 0);
    EXPECT_EQ(link.handler.GetCalls()[0].hints.GetBinaryDataLength(), 0u);
}

}  // namespace ZV_TEST_FILE_ID
