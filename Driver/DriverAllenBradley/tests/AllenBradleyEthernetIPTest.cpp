// The EtherNet/IP encapsulation (SendRRData with UCMM or interface-module
// items, Unconnected Send through a route path), its reply checks, CIP over
// PCCC with fragmented replies, RegisterSession and the identity poll, as
// golden bytes and tables.
#include "AllenBradleyDeviceErrors.h"
#include "AllenBradleyTransEIPRegisterSession.h"
#include "AllenBradleyTransPoll.h"
#include "AllenBradleyTransactionRunner.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "ZVTestDissector.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

// A CIP transaction whose request is the given bytes and which keeps the
// reply data it is handed.
class TestCIPTransaction : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    TestCIPTransaction(TransactionHost& host, AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                       Bytes request)
        : AllenBradleyTransCIP(parameters, tns, host, TagIdentification{1, 1}, 1, nullptr),
          m_Request(std::move(request))
    {
    }

    Bytes m_Request;
    // Stays empty unless ProcessUCMMReplyData runs, so a test that expects a rejected reply
    // compares it with an empty vector.
    Bytes m_Data;
    bool m_bPartial = false;

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&) override
    {
        // The bytes go in unchanged, so everything else in the built frame comes from the layers
        // under test.
        frame.PutBytes(m_Request.data(), static_cast<unsigned int>(m_Request.size()));
    }
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override
    {
        // A reply without data leaves m_Data empty, and the copy is then skipped because data() of
        // an empty vector need not point at anything.
        m_Data.resize(data.GetLength());
        if (!m_Data.empty())
            data.GetBytes(0, data.GetLength(), m_Data.data());
        m_bPartial = partial;
        SetCompletionCodeSuccess();
        return true;
    }
};

// A match anywhere within a log line is enough, so the caller need not know the prefix or the rest
// of the line.
bool HostLogged(CFakeTransactionHost const& host, std::string const& text)
{
    for (std::string const& line : host.GetLog())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Session, address and sender context are fixed here, which is what lets the expected frames be
// written out as constants. With the default empty route the CIP request is sent without an
// Unconnected Send around it.
AllenBradleyProtocolParameters EipParameters(char const* route = "")
{
    AllenBradleyProtocolParameters parameters;
    parameters.m_LinkKind = ABLinkEthernetIP;
    parameters.m_Tries = 1;
    parameters.m_Words[0] = 0xC0A80105;
    // The session handle, which goes out low byte first and so appears as 44 33 22 11 in Header.
    parameters.m_Words[2] = 0x11223344;
    // Written low byte first this gives 01 02 03 up to 08, so a swapped or shifted byte shows at
    // once in the golden bytes.
    parameters.SetEIPSenderContext(0x0807060504030201ull);
    parameters.m_RoutePath.ParseCIPRoutePath(route);
    return parameters;
}

// The 24-byte encapsulation header and the 8 bytes after it: command 0x006F, the length to be
// filled in, session handle, status 0, sender context and options 0, then interface handle 0,
// time-out 0x14 (20) and an item count of 2. It is used as a printf format, so it must keep
// exactly one %s and no other percent sign.
std::string const Header = "6F 00 %s 44 33 22 11 00 00 00 00 01 02 03 04 05 06 07 08 00 00 00 00 "
                           "00 00 00 00 14 00 02 00";

// The length is passed in as text and not worked out from rest, so a case also checks the length
// the builder computes. It counts what follows the 24-byte header: for the empty route 8 + 4 + 4 +
// 6 = 22, which is "16 00".
std::string Expected(char const* length, std::string const& rest)
{
    // The filled-in header is 32 bytes written as 95 characters, so it fits with room to spare;
    // rest is appended as a std::string and has no such limit.
    char text[256];
    std::snprintf(text, sizeof text, Header.c_str(), length);
    return std::string(text) + " " + rest;
}

TEST(AllenBradleyEthernetIP, RequestGoldenBytes)
{
    struct Case {
        char const* m_What;
        char const* m_Route;
        Bytes m_Request;
        std::string m_Bytes;
    };
    // In a routed request the length after 06 9A is that of the CIP request without its pad byte.
    // For the odd request of 3 bytes it stays 03 00, while the item length counts the pad: 6 + 2 +
    // 2 + 3 + 1 + 2 + 2 = 18, or 12 00. The route's size is in 16-bit words, so 1, 0, 2 gets a
    // zero at the end and is sent as 02 00 01 00 02 00.
    std::vector<Case> const cases = {
        {"empty route: the CIP request in the data item", "", {0x01, 0x02, 0x20, 0x01, 0x24, 0x01},
         Expected("16 00", "00 00 00 00 B2 00 06 00 01 02 20 01 24 01")},
        {"one-word route: Unconnected Send, even request", "1, 2", {0x01, 0x02, 0x20, 0x01, 0x24, 0x01},
         Expected("24 00", "00 00 00 00 B2 00 14 00 52 02 20 06 24 01 06 9A 06 00 01 02 20 01 24 01 01 00 01 02")},
        {"odd request: one pad byte", "1, 2", {0x4C, 0x01, 0x91},
         Expected("22 00", "00 00 00 00 B2 00 12 00 52 02 20 06 24 01 06 9A 03 00 4C 01 91 00 01 00 01 02")},
        {"three-byte route is padded to two words", "1, 0, 2", {0x01},
         Expected("22 00", "00 00 00 00 B2 00 12 00 52 02 20 06 24 01 06 9A 01 00 01 00 02 00 01 00 02 00")},
    };
    CFakeTransactionHost host;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        CAllenBradleyTNS tns;
        TestCIPTransaction transaction(host, EipParameters(c.m_Route), tns, c.m_Request);
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(0, frame, hints);
        EXPECT_EQ(Hex(BytesOf(frame)), c.m_Bytes);
    }
}

// Behind an interface module the request is the PCCC packet, addressed by
// the peer's dotted address.
TEST(AllenBradleyEthernetIP, InterfaceModuleItems)
{
    CFakeTransactionHost host;
    AllenBradleyProtocolParameters parameters = EipParameters();
    // This changes both items: the first becomes type 0x85 with the address text in place of the
    // empty address item, and the second becomes 0x91 in place of 0xB2.
    parameters.m_InterfaceModule = 1;
    parameters.m_DestinationNode = 1;
    CAllenBradleyTNS tns;
    AllenBradleyTransPollPCCC poll(host, {1, 1}, parameters, tns, nullptr);
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    // 0x13 is the TNS and returns as 13 00 in the expected packet. The encapsulated length is 8 +
    // 4 + 12 + 4 + 5 = 33, or 21 00.
    poll.BuildAllenBradleyRequest(1, 0x13, frame, hints);
    // "192.168.1.5" and its zero: 12 bytes; then the PCCC packet.
    EXPECT_EQ(Hex(BytesOf(frame)), Expected("21 00", "85 00 0C 00 31 39 32 2E 31 36 38 2E 31 2E 35 00 "
                                                     "91 00 05 00 06 00 13 00 03"));
    // The reply's second item is the PCCC reply.
    Bytes reply = EipReply({0x46, 0x00, 0x13, 0x00});
    // Offset 36 is the type of the second item: 24 bytes of header, 8 bytes up to and including
    // the item count, and 4 bytes for the empty first item. The reply repeats the TNS 0x13, and
    // its command 0x46 is the request's 0x06 with the reply bit 0x40 set.
    reply[36] = 0x91;
    IORxFrameByteArray const frameIn(reply.data(), static_cast<unsigned int>(reply.size()));
    EXPECT_TRUE(poll.ProcessAllenBradleyReply(1, frameIn));
    EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
}

TEST(AllenBradleyEthernetIP, ReplyChecks)
{
    Bytes shortFirstItem = EipReply({0xCB, 0, 0, 0});
    // Offset 34 is the low byte of the first item's length, after the 24-byte header, 8 more bytes
    // and the 2-byte item type.
    shortFirstItem[34] = 0x40; // the first item claims 64 bytes
    struct Case {
        char const* m_What;
        Bytes m_Reply;
        uint8_t m_Code;
        unsigned int m_DeviceCode;
        std::string m_Text;
        Bytes m_Data;
    };
    // Code 12 is expected where the reply is too short for what it claims to hold, and 13 where it
    // is complete but carries an error status or a wrong item count. The fourth CIP byte counts
    // additional status words, not bytes: a count of 1 skips 12 34 and leaves AA as data, and a
    // count of 3 needs 6 bytes where there is 1.
    std::vector<Case> const cases = {
        {"good", EipReply({0x81, 0, 0, 0, 0xAA, 0xBB}), 0, 0, "", {0xAA, 0xBB}},
        {"additional status skipped", EipReply({0x81, 0, 0, 1, 0x12, 0x34, 0xAA}), 0, 0, "", {0xAA}},
        {"encapsulation status", EipReply({0x81, 0, 0, 0}, 0x65), 13, 0x65, "EIP Encapsulation Error 65h", {}},
        {"three items", EipReply({0x81, 0, 0, 0}, 0, 3), 13, 0, "Unexpected ItemCount 3 in reply", {}},
        {"status beyond the table", EipReply({0x81, 0, 0x2C, 0}), 13, 0x2C, "General Status 2C", {}},
        {"status with extended status", EipReply({0x81, 0, 0x04, 1, 0x05, 0x00}), 13, 0x04,
         "General Status 04 (Path segment error),  Extended Status 0005", {}},
        {"partial transfer is data", EipReply({0x81, 0, 0x06, 0, 0xAA}), 0, 0, "", {0xAA}},
        {"shorter than the header", Bytes(20, 0), 12, 0, "*", {}},
        {"first item past the end", shortFirstItem, 12, 0, "*", {}},
        {"CIP reply of 3 bytes", EipReply({0x81, 0, 0}), 12, 0, "*", {}},
        {"additional status past the end", EipReply({0x81, 0, 0, 3, 0}), 12, 0, "*", {}},
    };
    CFakeTransactionHost host;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        CAllenBradleyTNS tns;
        TestCIPTransaction transaction(host, EipParameters(), tns, {0x01});
        TransactionRun const run = RunTransaction(transaction, {Reply{c.m_Reply, false}});
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(transaction.GetCompletionCode(), c.m_Code) << transaction.GetErrorText();
        EXPECT_EQ(transaction.GetDeviceErrorCode(), c.m_DeviceCode);
        // An asterisk marks a case whose error text is left open; its completion code, device code
        // and data are still compared.
        if (c.m_Text != "*")
            EXPECT_EQ(transaction.GetErrorText(), c.m_Text);
        EXPECT_EQ(transaction.m_Data, c.m_Data);
    }
}

// CIP over PCCC on DF1: CMD 0x0B, a new TNS each request, 00 00 and the CIP
// request; a fragmented reply is asked for with 05 and its sequence byte
// and handed over whole.
Reply CipOverPccc(unsigned char code, unsigned char sequence, Bytes const& payload, unsigned char sts = 0)
{
    // The command 0x4B is 0x0B with the reply bit 0x40, and the two node bytes are swapped against
    // the request's 01 00. The TNS is left zero here; the case that expects a TNS mismatch builds
    // its own Reply with the flag false.
    Bytes bytes{0x00, 0x01, 0x4B, sts, 0x00, 0x00, code, sequence};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return Reply{bytes, true};
}

TEST(AllenBradleyEthernetIP, CIPOverPCCCFragments)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    TestCIPTransaction transaction(host, Df1Parameters(), tns, {0x01, 0x02});
    // Code 04 opens a fragmented reply, 02 continues it and 03 ends it. The CIP reply header 81 00
    // 00 00 is in the first fragment alone, so the later payloads are appended as they are and the
    // data comes out as AA BB CC.
    TransactionRun const run = RunTransaction(transaction, {CipOverPccc(0x04, 0x37, {0x81, 0, 0, 0, 0xAA}),
                                                            CipOverPccc(0x02, 0, {0xBB}),
                                                            CipOverPccc(0x03, 0, {0xCC})});
    EXPECT_TRUE(run.m_bFinished);
    // Both follow-up requests repeat 37, the sequence byte of the first fragment, although the
    // middle fragment carries 0. The TNS bytes run 01, 02, 03.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 00 0B 00 01 00 00 00 01 02", "01 00 0B 00 02 00 05 37",
                                                    "01 00 0B 00 03 00 05 37"}));
    EXPECT_TRUE(transaction.IsSuccess()) << transaction.GetErrorText();
    EXPECT_EQ(transaction.m_Data, (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_FALSE(transaction.IsCollectingFragments());

    // Code 00 marks a reply that is complete in one piece, so no follow-up request is needed.
    TestCIPTransaction whole(host, Df1Parameters(), tns, {0x01});
    EXPECT_TRUE(RunTransaction(whole, {CipOverPccc(0x00, 0, {0x81, 0, 0, 0, 0xDD})}).m_bFinished);
    EXPECT_EQ(whole.m_Data, Bytes{0xDD});
}

TEST(AllenBradleyEthernetIP, CIPOverPCCCFaults)
{
    // Two of these make 60000 bytes and still fit in 65536; the third would bring the total to
    // 90000, so the limit is reached at the third fragment.
    Bytes const big(30000, 0x55);
    struct Case {
        char const* m_What;
        std::vector<Reply> m_Replies;
        uint8_t m_Code;
        std::string m_Text;
    };
    std::vector<Case> const cases = {
        {"middle without a first", {CipOverPccc(0x02, 0, {0x81, 0, 0, 0})}, 12, "*"},
        {"last without a first", {CipOverPccc(0x03, 0, {0x81, 0, 0, 0})}, 12, "*"},
        {"more than 64 KiB",
         {CipOverPccc(0x04, 1, big), CipOverPccc(0x02, 0, big), CipOverPccc(0x02, 0, big)},
         12,
         "The fragmented reply exceeds 65536 bytes"},
        {"another TNS", {Reply{{0x00, 0x01, 0x4B, 0x00, 0x09, 0x00, 0, 0}, false}}, 13,
         "TNS Missmatch: Received 0009h, expected 0001h"},
        {"PCCC status", {CipOverPccc(0x00, 0, {}, 0x10)}, 13, "*"},
        {"no fragment code", {Reply{{0x00, 0x01, 0x4B, 0x00, 0x00, 0x00, 0x00}, true}}, 12, "*"},
    };
    CFakeTransactionHost host;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        // A new counter for each case makes the first TNS 1, which the mismatch text relies on
        // with "expected 0001h".
        CAllenBradleyTNS tns;
        TestCIPTransaction transaction(host, Df1Parameters(), tns, {0x01});
        EXPECT_TRUE(RunTransaction(transaction, c.m_Replies).m_bFinished);
        EXPECT_EQ(transaction.GetCompletionCode(), c.m_Code) << transaction.GetErrorText();
        if (c.m_Text != "*")
            EXPECT_EQ(transaction.GetErrorText(), c.m_Text);
        EXPECT_TRUE(transaction.m_Data.empty());
    }
}

TEST(AllenBradleyEthernetIP, RegisterSession)
{
    CFakeTransactionHost host;
    AllenBradleyTransEIPRegisterSession session(host, {1, 1}, 0x0807060504030201ull);
    EXPECT_EQ(session.GetTransactionName(), "EIP Register Session");
    // The handle is at offset 4, low byte first, so 78 56 34 12 must be read as 0x12345678. The 4
    // bytes after the 24-byte header are protocol version 1 and option flags 0.
    Bytes reply{0x65, 0x00, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
                0x01, 0x00, 0x00, 0x00};
    TransactionRun const run = RunTransaction(session, {Reply{reply, false}});
    // The request has the same layout with a zero handle, since the peer assigns it in the reply.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"65 00 04 00 00 00 00 00 00 00 00 00 01 02 03 04 05 06 07 08 "
                                                    "00 00 00 00 01 00 00 00"}));
    EXPECT_TRUE(session.IsSuccess());
    EXPECT_EQ(session.GetSessionHandle(), 0x12345678u);
    EXPECT_TRUE(HostLogged(host, "SessionHandle = 0x12345678"));

    // Offset 8 is the low byte of the encapsulation status. The rest of the reply stays valid, so
    // the refusal comes from the status, which the error text must show in hex.
    reply[8] = 0x69;
    AllenBradleyTransEIPRegisterSession refused(host, {1, 1}, 1);
    EXPECT_TRUE(RunTransaction(refused, {Reply{reply, false}}).m_bFinished);
    EXPECT_EQ(refused.GetCompletionCode(), 13);
    EXPECT_EQ(refused.GetErrorText(), "The RegisterSession request returned status code 69h");

    AllenBradleyTransEIPRegisterSession shortReply(host, {1, 1}, 1);
    // 23 bytes is one less than the encapsulation header, the longest reply that still cannot hold
    // it.
    EXPECT_TRUE(RunTransaction(shortReply, {Reply{Bytes(23, 0), false}}).m_bFinished);
    EXPECT_EQ(shortReply.GetCompletionCode(), 12);

    // Two sessions made at different times get different sender contexts.
    AllenBradleyTransEIPRegisterSession now(host, {1, 1});
    EXPECT_NE(now.GetSenderContext(), 0u);
}

Bytes IdentityReply(uint16_t vendor, std::string const& name)
{
    // After the 4-byte CIP reply header come 14 fixed bytes: vendor, device type, product code,
    // revision and status with 2 bytes each, then a 4-byte serial number. The name follows with
    // its length in one byte, so a name here may have at most 255 characters.
    Bytes data{0x81, 0, 0, 0, static_cast<unsigned char>(vendor), static_cast<unsigned char>(vendor >> 8), 0x0E, 0,
               0x36, 0, 0x14, 0x0B, 0x60, 0x31, 1, 2, 3, 4};
    data.push_back(static_cast<unsigned char>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    return EipReply(data);
}

TEST(AllenBradleyEthernetIP, IdentityPoll)
{
    struct Case {
        char const* m_What;
        Bytes m_Reply;
        uint8_t m_Code;
        std::string m_Text;
        uint32_t m_Type;
    };
    // The "another vendor" case keeps a known model name, so it is the vendor number that must
    // cause the refusal. The 14-byte case ends just before the name's length byte, and the last
    // case announces 9 characters but holds one. In the failing cases the model type must stay 0.
    std::vector<Case> const cases = {
        {"Logix", IdentityReply(1, "1756-L61/B LOGIX5561"), 0, "", 12},
        {"gateway", IdentityReply(1, "1761-NET-ENI"), 0, "", 14},
        {"another vendor", IdentityReply(0x2A, "1756-L61"), 18,
         "The Ethernet/IP Device is not a recognized Allen Bradley PLC", 0},
        {"14 bytes", EipReply({0x81, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 12,
         "The Get_Attributes_All response of the Identity Object was too short", 0},
        {"name past the end", EipReply({0x81, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 'A'}), 12, "*", 0},
    };
    CFakeTransactionHost host;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        CAllenBradleyTNS tns;
        AllenBradleyTransPollCIP poll(host, {1, 1}, EipParameters(), tns, nullptr);
        TransactionRun const run = RunTransaction(poll, {Reply{c.m_Reply, false}});
        // The CIP request is service 01 with a path of 2 words, 20 01 24 01, which is class 1,
        // instance 1: Get_Attributes_All on the Identity Object.
        EXPECT_EQ(run.m_Sent.front(), Expected("16 00", "00 00 00 00 B2 00 06 00 01 02 20 01 24 01"));
        EXPECT_EQ(poll.GetTransactionName(), "Read Identity Object");
        EXPECT_EQ(poll.GetCompletionCode(), c.m_Code) << poll.GetErrorText();
        if (c.m_Text != "*")
            EXPECT_EQ(poll.GetErrorText(), c.m_Text);
        EXPECT_EQ(poll.GetModelIdentity().GetModelType(), c.m_Type);
    }
}

// RegisterSession, the identity poll (direct and through a route path) and
// an execute-PCCC poll decode in Wireshark's EtherNet/IP, CIP and PCCC
// dissectors with no malformed packet or expert warning.
TEST(AllenBradleyEthernetIP, RequestsDecodeInTshark)
{
    CFakeTransactionHost host;
    std::vector<Bytes> frames;
    // BeginTransaction comes before the frame is built, and each call uses a new buffer, so frames
    // holds one whole request per entry. The checks below go by index and depend on the order of
    // the add calls: session, direct, routed, PCCC.
    auto add = [&](CChannelTrans& transaction) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BeginTransaction(1);
        transaction.BuildRequestFrame(0, frame, hints);
        frames.push_back(BytesOf(frame));
    };
    CAllenBradleyTNS tns;
    AllenBradleyTransEIPRegisterSession session(host, {1, 1}, 0x0807060504030201ull);
    add(session);
    AllenBradleyTransPollCIP direct(host, {1, 1}, EipParameters(), tns, nullptr);
    add(direct);
    AllenBradleyTransPollCIP routed(host, {1, 1}, EipParameters("1, 2"), tns, nullptr);
    add(routed);
    AllenBradleyProtocolParameters pccc = EipParameters();
    // m_InterfaceModule is not set here, so the PCCC packet travels inside a CIP request and not
    // in a 0x91 item; the last check looks for pccc beneath the cip layer for that reason.
    pccc.m_DestinationNode = 1;
    AllenBradleyTransPollPCCC poll(host, {1, 1}, pccc, tns, nullptr);
    add(poll);
    ZVDissectorResult const result = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 44818, "enip",
                                                                {"enip.command", "cip.sc"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    // This has to be an ASSERT, because the checks after it look up packets by the index of their
    // frame.
    ASSERT_EQ(result.packets.size(), frames.size());
    EXPECT_EQ(result.Field(0, "enip.command"), "0x0065");
    // Starts at 1 because frame 0 is RegisterSession, which has its own command and carries no
    // CIP.
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(result.Field(i, "enip.command"), "0x006f") << i;
        EXPECT_NE(result.Field(i, "frame.protocols").find("cip"), std::string::npos) << i;
    }
    EXPECT_NE(result.Field(3, "frame.protocols").find("pccc"), std::string::npos) << result.Field(3, "frame.protocols");
}

// RegisterSession and the identity poll's SendRRData equal what the npm
// package st-ethernet-ip encodes for the same requests (session 0x11223344,
// sender context 0, time-out 20).
TEST(AllenBradleyEthernetIP, RequestsEqualAnIndependentEncoder)
{
    std::string why;
    std::string const package = ZVTestNodePackage("ab_node", "st-ethernet-ip", "st-ethernet-ip@2.7.5",
                                                  "the requests are not compared with st-ethernet-ip", why);
    if (package.empty())
        GTEST_SKIP() << why;
    // The package's folder reaches the script as an argument.
    std::string const script =
        "const p = process.argv[1];"
        "const enc = require(p + '/dist/enip/encapsulation');"
        "const MR = require(p + '/dist/enip/cip/message-router');"
        "const L = require(p + '/dist/enip/cip/epath').segments.LOGICAL;"
        "const path = Buffer.concat([L.build(L.types.ClassID, 1), L.build(L.types.InstanceID, 1)]);"
        "const req = MR.build(MR.services.GET_ATTRIBUTE_ALL, path, Buffer.alloc(0));"
        "console.log(enc.registerSession().toString('hex'));"
        "console.log(enc.sendRRData(0x11223344, req, 20).toString('hex'));";
    std::string out;
    // Stops the test when node fails, so that its error output is shown and not compared with the
    // frames.
    ASSERT_EQ(ZVTestProcess::Run({"node", "-e", script, package}, out, 30000), 0) << out;

    CFakeTransactionHost host;
    // Lower-case digits without spaces, to match what toString('hex') prints; Hex writes upper
    // case with spaces.
    auto hex = [](IOTxFrameBuffer const& frame) {
        std::string text;
        char digits[3];
        for (unsigned int i = 0; i < frame.GetLength(); ++i) {
            std::snprintf(digits, sizeof digits, "%02x", frame.GetByte(i));
            text += digits;
        }
        return text;
    };
    AllenBradleyTransEIPRegisterSession session(host, {1, 1}, 0);
    IOTxFrameBuffer sessionFrame;
    MessageHintsSend hints;
    session.BuildRequestFrame(0, sessionFrame, hints);
    AllenBradleyProtocolParameters parameters = EipParameters();
    // Replaces the context set by EipParameters, as the package encodes zeros there. The session
    // handle 0x11223344 from EipParameters is the one the script passes to sendRRData.
    parameters.SetEIPSenderContext(0);
    CAllenBradleyTNS tns;
    AllenBradleyTransPollCIP poll(host, {1, 1}, parameters, tns, nullptr);
    IOTxFrameBuffer pollFrame;
    poll.BuildRequestFrame(0, pollFrame, hints);
    // console.log ends each line with a newline, so both are part of the expected text.
    EXPECT_EQ(out, hex(sessionFrame) + "\n" + hex(pollFrame) + "\n");
}

} // namespace ZV_TEST_FILE_ID
