// The length-prefixed stream framings (CSP v4, EtherNet/IP, ISO-on-TCP,
// FINS/TCP, MQTT): whole messages in every split of the stream, oversized
// messages skipped by their announced length, and an untrusted header
// dropping the rest of the stream until the link is reset.
#include "CommProtocolABCSPv4.h"
#include "CommProtocolEthernetIP.h"
#include "CommProtocolISOOverTCP.h"
#include "CommProtocolMQTT.h"
#include "CommProtocolOmronFINSTCP.h"

#include "LoopbackPort.h"
#include "RecordingMessageHandler.h"
#include "StreamSplitCheck.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Cat;
using StreamSplit::Hex;
using StreamSplit::Outcome;

namespace {

// Returns a factory, not a protocol, so that one row of a table can build as many fresh instances
// as it needs. Each call binds a new protocol to the port and handler it is given and hands
// ownership to the caller.
template <typename Protocol, typename... Args> StreamSplit::Maker Make(Args... args)
{
    // The arguments are captured by value because the factory is used after Make has returned. The
    // port and handler are only borrowed and have to outlive the protocol.
    return [=](CLoopbackPort& port, CRecordingMessageHandler& handler) {
        return std::unique_ptr<CommProtocol>(new Protocol(&port, &handler, args...));
    };
}

// The 2 is also the leading byte of the CSP messages that the tests expect to be accepted; one
// that starts with 1 makes the stream untrusted.
StreamSplit::Maker Csp()
{
    return Make<CommProtocolABCSPv4>(static_cast<unsigned char>(2), std::string("CSP"), false);
}
StreamSplit::Maker Eip()
{
    return Make<CommProtocolEthernetIP>(std::string("EIP"), false);
}
StreamSplit::Maker Iso()
{
    return Make<CommProtocolISOOverTCP>(std::string("ISO"), false);
}
StreamSplit::Maker FinsTcp()
{
    return Make<CommProtocolOmronFINSTCP>(0, std::string("FINSTCP"), false);
}
StreamSplit::Maker Mqtt()
{
    return Make<CommProtocolMQTT>(std::string("MQTT"), false);
}

// A pattern that steps by 7 and wraps at 256, so neighbouring bytes differ and a lost or shifted
// byte shows in the comparison. The default seed gives 40 47 4E and so on. The seeds vary between
// headers and bodies to keep the two apart.
Bytes Filler(size_t count, unsigned char seed = 0x40)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// A CSP v4 message: leading byte, the body length big-endian in bytes 2-3.
Bytes CspMessage(unsigned char lead, size_t body)
{
    // The fields are written over the filler, and the remaining header bytes keep the pattern to
    // show that they pass through unchanged. The length leaves out the 28 header bytes: 4069 is
    // written as 0F E5 and makes a message of 4097 bytes.
    Bytes header = Filler(28, 0x11);
    header[0] = lead;
    header[2] = static_cast<unsigned char>(body >> 8);
    header[3] = static_cast<unsigned char>(body);
    return Cat({header, Filler(body)});
}

// An encapsulation message: the body length little-endian in bytes 2-3.
Bytes EipMessage(size_t body, size_t announced)
{
    // The announced length is separate from the real body size and does not include the 24 header
    // bytes. 6000 is 0x1770 and is written as 70 17.
    Bytes header = Filler(24, 0x21);
    header[2] = static_cast<unsigned char>(announced);
    header[3] = static_cast<unsigned char>(announced >> 8);
    return Cat({header, Filler(body)});
}

// Unlike the other framings here, the length counts the four header bytes too. Tpkt(7, 7) gives 03
// 00 00 07 02 09 10. The total must be at least 4, or the unsigned subtraction wraps round to a
// huge filler.
Bytes Tpkt(size_t total, size_t announced)
{
    Bytes bytes {0x03, 0x00, static_cast<unsigned char>(announced >> 8), static_cast<unsigned char>(announced)};
    return Cat({bytes, Filler(total - 4, 0x02)});
}

// The four bytes after the magic hold the length, high byte first, and count only what follows
// them. Fins(16, 16) is therefore 8 + 16 = 24 bytes.
Bytes Fins(size_t body, unsigned long long announced)
{
    Bytes bytes {'F', 'I', 'N', 'S', static_cast<unsigned char>(announced >> 24),
                 static_cast<unsigned char>(announced >> 16), static_cast<unsigned char>(announced >> 8),
                 static_cast<unsigned char>(announced)};
    return Cat({bytes, Filler(body, 0x30)});
}

// An MQTT packet with the remaining length encoded as MQTT does.
Bytes MqttPacket(unsigned char type, size_t body)
{
    Bytes bytes {type};
    size_t value = body;
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 200
    // becomes C8 01. The test at the end of the loop makes an empty body still write its single
    // 00.
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        bytes.push_back(value ? byte | 0x80 : byte);
    } while (value);
    return Cat({bytes, Filler(body, 0x50)});
}

// The expected text for a message that is passed on marked as unsolicited. In these tables that
// holds for the PUBLISH packets, while PINGRESP and SUBACK are expected without the mark.
std::string Unsolicited(Bytes const& bytes)
{
    return Hex(bytes) + ", unsolicited";
}

} // namespace

TEST(CommProtocolLengthPrefixed, MessagesInEverySplit)
{
    Bytes const eipEmpty = EipMessage(0, 0);
    Bytes const eipData = EipMessage(30, 30);
    Bytes const tpkt = Tpkt(7, 7);
    Bytes const tpktLong = Tpkt(100, 100);
    Bytes const cspEmpty = CspMessage(2, 0);
    Bytes const cspData = CspMessage(2, 5);
    Bytes const fins = Fins(16, 16);
    Bytes const pingresp {0xD0, 0x00};
    Bytes const publish = MqttPacket(0x32, 12);
    Bytes const suback {0x90, 0x03, 0x00, 0x01, 0x00};
    Bytes const publishLong = MqttPacket(0x30, 200);
    // One type byte, two length bytes and 4093 bytes of body make exactly 4096, the largest
    // message that must still be delivered.
    Bytes const largest = MqttPacket(0x30, 4093);
    struct Case {
        char const* name;
        StreamSplit::Maker make;
        Bytes stream;
        Outcome expected;
    };
    // The last number of an outcome is the count of bytes held for a message that has not ended:
    // 24 + 30 - 1 = 53 for the one cut short, and 2 for the unfinished length field. Neither is an
    // error or a discard.
    Case const cases[] = {
        {"EtherNet/IP header with length 00 00", Eip(), eipEmpty, {{Hex(eipEmpty)}, {}, 0, 0}},
        {"two EtherNet/IP messages", Eip(), Cat({eipData, eipEmpty}), {{Hex(eipData), Hex(eipEmpty)}, {}, 0, 0}},
        {"EtherNet/IP message cut short", Eip(), Bytes(eipData.begin(), eipData.end() - 1), {{}, {}, 0, 53}},
        {"TPKT 03 00 00 07 and 3 bytes", Iso(), tpkt, {{Hex(tpkt)}, {}, 0, 0}},
        {"three TPKTs", Iso(), Cat({tpkt, tpktLong, tpkt}), {{Hex(tpkt), Hex(tpktLong), Hex(tpkt)}, {}, 0, 0}},
        {"CSP v4 header alone and with data", Csp(), Cat({cspEmpty, cspData}), {{Hex(cspEmpty), Hex(cspData)}, {}, 0, 0}},
        {"FINS/TCP message of 24 bytes, twice", FinsTcp(), Cat({fins, fins}), {{Hex(fins), Hex(fins)}, {}, 0, 0}},
        {"MQTT PINGRESP, PUBLISH, SUBACK", Mqtt(), Cat({pingresp, publish, suback}),
         {{Hex(pingresp), Unsolicited(publish), Hex(suback)}, {}, 0, 0}},
        {"MQTT with a two-byte length", Mqtt(), Cat({publishLong, pingresp}),
         {{Unsolicited(publishLong), Hex(pingresp)}, {}, 0, 0}},
        {"MQTT packet of exactly 4096 bytes", Mqtt(), Cat({largest, pingresp}),
         {{Unsolicited(largest), Hex(pingresp)}, {}, 0, 0}},
        {"MQTT cut inside its length field", Mqtt(), {0x30, 0xC8}, {{}, {}, 0, 2}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSplit::ExpectEverySplit(c.make, c.stream, c.expected);
    }
}

TEST(CommProtocolLengthPrefixed, OversizedMessagesAreSkippedByTheirLength)
{
    Bytes const pingresp {0xD0, 0x00};
    Bytes const tpkt = Tpkt(7, 7);
    Bytes const eip = EipMessage(4, 4);
    Bytes const fins = Fins(16, 16);
    Bytes const csp = CspMessage(2, 3);
    // Several rows sit just past the 4096-byte limit: 4097 for the smaller TPKT, FINS/TCP (8 +
    // 4089) and CSP, and 4098 for MQTT, whose header takes three bytes. The message in next must
    // arrive intact, which shows that the skip stops at the exact byte.
    struct Case {
        char const* name;
        StreamSplit::Maker make;
        Bytes oversized;
        Bytes next;
        bool unsolicited;
    };
    Case const cases[] = {
        {"MQTT announcing 4095 bytes of body", Mqtt(), MqttPacket(0x30, 4095), pingresp, false},
        {"MQTT PUBLISH of 10 KB", Mqtt(), MqttPacket(0x30, 10240), MqttPacket(0x30, 20), true},
        {"TPKT of 4097 bytes", Iso(), Tpkt(4097, 4097), tpkt, false},
        {"TPKT of 9000 bytes", Iso(), Tpkt(9000, 9000), tpkt, false},
        {"EtherNet/IP of 24 + 6000 bytes", Eip(), EipMessage(6000, 6000), eip, false},
        {"FINS/TCP announcing 4089 bytes of body", FinsTcp(), Fins(4089, 4089), fins, false},
        {"CSP v4 of 28 + 4069 bytes", Csp(), CspMessage(2, 4069), csp, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // However the stream is split, the error is expected once per oversized message and not
        // once per piece. The discard count covers its header as well as its body, and nothing is
        // left over at the end.
        Outcome const expected {{Hex(c.next) + (c.unsolicited ? ", unsolicited" : "")},
                                {"error 0", "failed 16"},
                                static_cast<int>(c.oversized.size()),
                                0};
        StreamSplit::ExpectEverySplit(c.make, Cat({c.oversized, c.next}), expected);
    }
}

TEST(CommProtocolLengthPrefixed, UntrustedHeaderDropsTheStreamUntilTheLinkIsReset)
{
    Bytes const good = Tpkt(7, 7);
    // A length below the four bytes of the TPKT header, a wrong leading byte or magic, or a fourth
    // MQTT length byte that still has its top bit set gives no usable message end. There is then
    // nothing to skip to, unlike with an oversized message.
    struct Case {
        char const* name;
        StreamSplit::Maker make;
        Bytes before;
        Bytes bad;
        Bytes message;
    };
    Case const cases[] = {
        {"TPKT length 3", Iso(), good, {0x03, 0x00, 0x00, 0x03}, good},
        {"TPKT length 0", Iso(), {}, {0x03, 0x00, 0x00, 0x00}, good},
        {"TPKT version 2", Iso(), good, {0x02, 0x00, 0x00, 0x07, 1, 2, 3}, good},
        {"CSP v4 starting with 1", Csp(), CspMessage(2, 1), CspMessage(1, 0), CspMessage(2, 0)},
        {"FINS/TCP without the magic", FinsTcp(), Fins(16, 16), Cat({{'F', 'I', 'N', 'X'}, Filler(20)}), Fins(8, 8)},
        {"MQTT length of five bytes", Mqtt(), {0xD0, 0x00}, {0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, {0xD0, 0x00}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever follows the bad header is dropped, including a good message.
        Bytes const stream = Cat({c.before, c.bad, c.message, c.message});
        Outcome expected;
        // An empty prefix means the bad header opens the stream. Without this test an empty string
        // would be expected as a message.
        if (!c.before.empty())
            expected.messages.push_back(Hex(c.before));
        expected.errors = {"error 0", "failed 16"};
        // Everything from the bad header on counts as discarded, the two good messages included.
        // For TPKT length 3 that is 4 + 7 + 7 = 18 bytes.
        expected.discarded = static_cast<int>(stream.size() - c.before.size());
        StreamSplit::ExpectEverySplit(c.make, stream, expected);

        // After the link is reset, messages are framed again.
        CTestClock clock;
        CLoopbackPort port(clock);
        CRecordingMessageHandler handler;
        // Declared after the port and handler, the protocol is destroyed before them, so its
        // pointers stay valid for its whole life.
        auto protocol = c.make(port, handler);
        port.SetCommProtocol(protocol.get());
        // The extra bytes make sure the header is followed by data. Deliver returns false here and
        // again for the good message, so the refusal lasts beyond the delivery that caused it.
        EXPECT_FALSE(port.Deliver(Cat({c.bad, Filler(3)})));
        EXPECT_FALSE(port.Deliver(c.message));
        EXPECT_TRUE(handler.GetMessages().empty());
        // Only the link failure ends the dropping. The same message that was refused above is
        // accepted right after it.
        port.FailLink();
        EXPECT_TRUE(port.Deliver(c.message));
        EXPECT_EQ(handler.GetMessages(), std::vector<Bytes> {c.message});
    }
}

TEST(CommProtocolLengthPrefixed, LinkFailureDiscardsAPartialMessageAndASkip)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    CommProtocolISOOverTCP protocol(&port, &handler, "ISO", false);
    port.SetCommProtocol(&protocol);
    // The header announces nine bytes and five arrive. An incomplete message is no failure, so
    // Deliver returns true and the five bytes wait until the link failure reports them as
    // discarded.
    EXPECT_TRUE(port.Deliver({0x03, 0x00, 0x00, 0x09, 0x01}));
    port.FailLink();
    EXPECT_EQ(handler.Describe(false), std::vector<std::string> {"ReportDiscardedBytes(5)"});
    // A skip in progress ends with the link too.
    EXPECT_FALSE(port.Deliver({0x03, 0x00, 0x20, 0x00, 0x01}));
    // The header announced 0x2000 = 8192 bytes, over the limit, so 8187 were still to be skipped.
    // If that count survived the failure, the seven-byte message below would be swallowed.
    port.FailLink();
    // Removes the reports of both failures, so the final check sees only what happens on the new
    // link.
    handler.Clear();
    EXPECT_TRUE(port.Deliver(Tpkt(7, 7)));
    EXPECT_EQ(handler.Describe(false), std::vector<std::string> {"ProcessRxMessage(" + Hex(Tpkt(7, 7)) + ")"});
}

}  // namespace ZV_TEST_FILE_ID
