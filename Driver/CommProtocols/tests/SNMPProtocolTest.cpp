// The SNMP link protocol over the loopback port: request encoding for each
// version, the shared id counters, key localisation and authentication codes
// against RFC and OpenSSL values, and every refusal of a received datagram.
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "CommProtocolSNMP.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "PasswordMasterKey.h"
#include "RecordingMessageHandler.h"
#include "SNMPTestMessages.h"
#include "TestClock.h"
#include "ZVSecureWString.h"

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace asn1test;

namespace {

using Call = CRecordingMessageHandler::CallType;

// A binding whose value is NULL, as a request needs it. The reply list below names the same object
// with the three-byte string abc, so a forwarded reply cannot be mistaken for an echo of the
// request.
ASN1Bytes const g_VarBinds = SnmpVarBindList("1.3.6.1.2.1.1.1.0", HexBytes("05 00"));
ASN1Bytes const g_ReplyVarBinds = SnmpVarBindList("1.3.6.1.2.1.1.1.0", Concat({HexBytes("04 03"), AsciiBytes("abc")}));
// The fake agent's identity. It goes into the Reports and Responses and also into the key
// derivation, and the two uses must agree, or a correctly signed response would be refused.
ASN1Bytes const g_EngineId = HexBytes("80 00 1F 88 80 11 22 33 44 55 66 77 88");

// A length of 0 gives an empty text, which is how the key tables below express that no key was
// made.
std::string KeyHex(unsigned char const* key, unsigned int length)
{
    return HexText(ASN1Bytes(key, key + length));
}

// A protocol on a loopback port with a master key and settings.
class SnmpFixture {
public:
    // The clock is declared before the port that uses it, and the master key is generated before
    // the protocol is given its address.
    explicit SnmpFixture(bool verbose = false) : port(clock)
    {
        EXPECT_TRUE(masterKey.GenerateNew());
        protocol = std::make_unique<CommProtocolSNMP>(&port, &handler, "SNMP", verbose, nullptr, &masterKey);
        port.SetCommProtocol(protocol.get());
    }

    // The settings are applied directly, without a post as in the test against a real agent,
    // because the loopback port is driven by the test itself. Read and write communities differ in
    // text and in length, so a mix-up shows in the bytes.
    void Configure(int version, SnmpV3AuthMethod method = SnmpV3AuthNone, char const* password = "")
    {
        SnmpProtocolParams params;
        params.Version = version;
        params.ReadCommunity = "readsecret";
        params.WriteCommunity = "writesecret";
        params.UserName = "operator";
        params.AuthMethod = method;
        EXPECT_TRUE(params.AuthPassword.SetPassword(masterKey, true, CZVSecureWString(password)));
        protocol->SetProtocolParams(params);
    }

    // Sends a request of the PDU type with g_VarBinds; the bytes sent.
    ASN1Bytes Send(int pduType, ASN1Bytes const& varBinds = g_VarBinds)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(varBinds.data(), static_cast<unsigned int>(varBinds.size()));
        MessageHintsSend hints;
        hints.SetIntValue(0, pduType);
        protocol->SendDataMessage(frame, hints);
        // The send has to be completed before the next one, and the bytes returned are those of
        // the latest frame on the port.
        port.CompleteAllSends();
        return port.LastSentBytes();
    }

    // Discovery for a v3 channel: the first request, the agent's
    // unknownEngineIDs Report, and the authenticated request sent again.
    ASN1Bytes Discover()
    {
        Send(0);
        return DeliverDiscoveryReport();
    }

    // Plays the agent's answer to a request with no engine ID. The IDs are taken from the
    // protocol's last request, so a request must have been sent before. What returns is the last
    // frame sent, which after a successful discovery is the repeated request and not the first
    // one.
    ASN1Bytes DeliverDiscoveryReport()
    {
        SnmpV3Message report;
        report.msgId = protocol->GetLastMsgId();
        report.engineId = g_EngineId;
        // These two values must come back in the repeated request. Response uses the same boot
        // count and a slightly later time.
        report.boots = 3;
        report.time = 1234;
        report.pduTag = 8;
        report.requestId = protocol->GetLastRequestId();
        report.varBinds = SnmpUsmStatsVarBinds(4);
        unsigned int offset;
        EXPECT_TRUE(port.Deliver(report.Build(offset)));
        port.CompleteAllSends();
        return port.LastSentBytes();
    }

    // A signed Response to the last request.
    ASN1Bytes SignedResponse(SnmpV3AuthMethod method, char const* password)
    {
        // 20 bytes hold the longer SHA-1 key. For MD5 only the first 16 are filled, and the
        // returned length tells how many count.
        unsigned char key[20];
        unsigned int const length = CommProtocolSNMP::LocaliseKey(method, reinterpret_cast<unsigned char const*>(password),
                                                                  static_cast<unsigned int>(strlen(password)),
                                                                  g_EngineId.data(), static_cast<unsigned int>(g_EngineId.size()), key);
        // The IDs are read at this moment, so the result matches the latest request only. A caller
        // that passes another password gets a message that is right in everything but its
        // authentication code.
        SnmpV3Message m = Response();
        return m.BuildSigned(method, key, length);
    }

    // A Response that is not signed and has no authentication flag, for tests to alter before they
    // build it. Its time of 1240 is 6 seconds after the 1234 of the discovery Report, well within
    // the 150 seconds that SNMPv3 allows.
    SnmpV3Message Response()
    {
        SnmpV3Message m;
        m.msgId = protocol->GetLastMsgId();
        m.engineId = g_EngineId;
        m.boots = 3;
        m.time = 1240;
        m.user = "operator";
        m.pduTag = 2;
        m.requestId = protocol->GetLastRequestId();
        m.varBinds = g_ReplyVarBinds;
        return m;
    }

    // The order of declaration matters, because destruction runs backwards: the protocol goes
    // first, while the port, handler and master key it points to still exist.
    CTestClock clock;
    CLoopbackPort port;
    CRecordingMessageHandler handler;
    PasswordMasterKey masterKey;
    std::unique_ptr<CommProtocolSNMP> protocol;
};

// The fields of a sent v3 message, read back with the parser.
struct SentV3 {
    // The numbers start at -1, so a field that could not be read does not look like a genuine 0,
    // which is what a discovery request carries for boots and time.
    long msgId = -1;
    unsigned char flags = 0;
    ASN1Bytes engineId;
    long boots = -1;
    long time = -1;
    std::string user;
    ASN1Bytes authParams;
    // The position of the code counted from the start of the whole message. It is needed to
    // calculate the code again, because that field counts as zeros.
    unsigned int authOffset = 0;
    long requestId = -1;
};

// The offsets of an encoding are relative to the frame it was parsed from, so bytes must be the
// same message that frame was made of.
ASN1Bytes Contents(ASN1ParsedEncoding const& e, ASN1Bytes const& bytes)
{
    return ASN1Bytes(bytes.begin() + e.GetDataOffset(), bytes.begin() + e.GetDataOffset() + e.GetDataLength());
}

// Follows the fixed layout of a v3 message: version, header data, security parameters, then the
// scoped PDU. Failures are recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value, so reading goes on after a bad field.
SentV3 ReadV3(ASN1Bytes const& bytes)
{
    SentV3 s;
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ASN1ParseContext c(frame);
    ASN1ParsedEncoding e, global, flags, security, usm, field, scoped, pdu;
    long value;
    EXPECT_TRUE(c.ReadConstructedEncoding(e));
    c.PushConstructedEncoding(e);
    EXPECT_TRUE(c.ReadLong(value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(c.ReadConstructedEncoding(global));
    c.PushConstructedEncoding(global);
    EXPECT_TRUE(c.ReadLong(s.msgId));
    EXPECT_TRUE(c.ReadLong(value));
    // The largest message size the protocol announces. The 3 checked further down is the number of
    // the user-based security model.
    EXPECT_EQ(value, 4096);
    EXPECT_TRUE(c.ReadASN1Encoding(flags));
    s.flags = bytes[flags.GetDataOffset()];
    EXPECT_TRUE(c.ReadLong(value));
    EXPECT_EQ(value, 3);
    c.PopConstructedEncoding();
    // The security parameters are an OCTET STRING whose contents are again a sequence. The string
    // is therefore entered like a constructed encoding, and two pops are needed later to return to
    // the level of the message.
    EXPECT_TRUE(c.ReadASN1Encoding(security));
    c.PushConstructedEncoding(security);
    EXPECT_TRUE(c.ReadConstructedEncoding(usm));
    c.PushConstructedEncoding(usm);
    EXPECT_TRUE(c.ReadASN1Encoding(field));
    s.engineId = Contents(field, bytes);
    EXPECT_TRUE(c.ReadLong(s.boots));
    EXPECT_TRUE(c.ReadLong(s.time));
    EXPECT_TRUE(c.ReadASN1Encoding(field));
    ASN1Bytes const user = Contents(field, bytes);
    s.user.assign(user.begin(), user.end());
    EXPECT_TRUE(c.ReadASN1Encoding(field));
    s.authParams = Contents(field, bytes);
    s.authOffset = field.GetDataOffset();
    c.PopConstructedEncoding();
    c.PopConstructedEncoding();
    EXPECT_TRUE(c.ReadConstructedEncoding(scoped));
    c.PushConstructedEncoding(scoped);
    // Two reads into the same variable step over the context engine ID and the context name, which
    // stand before the PDU.
    EXPECT_TRUE(c.ReadASN1Encoding(field));
    EXPECT_TRUE(c.ReadASN1Encoding(field));
    EXPECT_TRUE(c.ReadConstructedEncoding(pdu));
    c.PushConstructedEncoding(pdu);
    EXPECT_TRUE(c.ReadLong(s.requestId));
    return s;
}

// Looks for the text anywhere within a line, so the tests can name the telling part of a message
// and ignore what surrounds it.
bool AnyLogContains(CRecordingMessageHandler const& handler, std::string const& text)
{
    for (auto const& line : handler.GetLogLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// RFC 3414 A.3: "maplesyrup" localised to engine 00...02.
TEST(SNMPKeyLocalisation, RfcVectorsAndWholePasswords)
{
    ASN1Bytes const engine = HexBytes("00 00 00 00 00 00 00 00 00 00 00 02");
    struct Case {
        SnmpV3AuthMethod method;
        std::string password;
        char const* key;
    };
    // The first two keys are the published results for this password and engine. An empty
    // password, or no method, must give length 0 and so an empty text.
    Case const cases[] = {
        {SnmpV3AuthMD5, "maplesyrup", "52 6F 5E ED 9F CC E2 6F 89 64 C2 93 07 87 D8 2B"},
        {SnmpV3AuthSHA1, "maplesyrup", "66 95 FE BC 92 88 E3 62 82 23 5F C7 15 1F 12 84 97 B3 8F 3F"},
        {SnmpV3AuthMD5, "", ""},
        {SnmpV3AuthSHA1, "", ""},
        {SnmpV3AuthNone, "maplesyrup", ""},
    };
    for (auto const& c : cases) {
        unsigned char key[20];
        unsigned int const length = CommProtocolSNMP::LocaliseKey(
            c.method, reinterpret_cast<unsigned char const*>(c.password.data()), static_cast<unsigned int>(c.password.size()),
            engine.data(), static_cast<unsigned int>(engine.size()), key);
        EXPECT_EQ(KeyHex(key, length), c.key) << c.password << " method " << c.method;
    }

    // A 40-byte password is hashed whole: its key is not that of its first 32 bytes.
    std::string const forty = "0123456789012345678901234567890123456789";
    unsigned char whole[20], cut[20];
    for (SnmpV3AuthMethod method : {SnmpV3AuthMD5, SnmpV3AuthSHA1}) {
        // The same buffer is passed twice with lengths 40 and 32. Both keys have the same size, so
        // only their contents can show that the last 8 characters were used.
        unsigned int const a = CommProtocolSNMP::LocaliseKey(method, reinterpret_cast<unsigned char const*>(forty.data()), 40,
                                                             engine.data(), 12, whole);
        unsigned int const b = CommProtocolSNMP::LocaliseKey(method, reinterpret_cast<unsigned char const*>(forty.data()), 32,
                                                             engine.data(), 12, cut);
        EXPECT_EQ(a, b);
        EXPECT_NE(KeyHex(whole, a), KeyHex(cut, b));
    }

    // Through a password value decrypted with the master key.
    PasswordMasterKey masterKey;
    ASSERT_TRUE(masterKey.GenerateNew());
    PasswordValue password;
    ASSERT_TRUE(password.SetPassword(masterKey, true, CZVSecureWString("maplesyrup")));
    unsigned char key[20];
    // The inner call fills key and returns its length before KeyHex itself runs, so one buffer can
    // serve as output and input in a single expression.
    EXPECT_EQ(KeyHex(key, CommProtocolSNMP::CalculateAuthKeyMD5(engine.data(), 12, &masterKey, password, key)),
              cases[0].key);
    EXPECT_EQ(KeyHex(key, CommProtocolSNMP::CalculateAuthKeySHA1(engine.data(), 12, &masterKey, password, key)),
              cases[1].key);
    // Without a master key the password cannot be decrypted. The result is length 0, the same as
    // for an empty password.
    EXPECT_EQ(CommProtocolSNMP::CalculateAuthKeyMD5(engine.data(), 12, nullptr, password, key), 0u);
    PasswordValue empty;
    EXPECT_EQ(CommProtocolSNMP::CalculateAuthKeySHA1(engine.data(), 12, &masterKey, empty, key), 0u);
}

// The code is OpenSSL's HMAC over the message with the field zeroed, cut to
// 12 bytes, whatever the field holds.
TEST(SNMPAuthenticationCode, MatchesOpensslHmacWithTheFieldZeroed)
{
    // The text before the field is 20 characters long, which gives the fieldOffset below. The 0xEE
    // bytes would change the result if the function did not treat the field as zeros.
    ASN1Bytes message = Concat({AsciiBytes("head of the message "), ASN1Bytes(12, 0xEE), AsciiBytes(" and its tail")});
    unsigned int const fieldOffset = 20;
    ASN1Bytes zeroed = message;
    std::fill(zeroed.begin() + fieldOffset, zeroed.begin() + fieldOffset + 12, 0);
    // One 20-byte key serves both methods. MD5 uses its first 16 bytes and SHA-1 the whole of it.
    ASN1Bytes const key = HexBytes("52 6F 5E ED 9F CC E2 6F 89 64 C2 93 07 87 D8 2B 01 02 03 04");
    struct Case {
        SnmpV3AuthMethod method;
        EVP_MD const* md;
        unsigned int keyLength;
    };
    for (auto const& c : {Case {SnmpV3AuthMD5, EVP_md5(), 16}, Case {SnmpV3AuthSHA1, EVP_sha1(), 20}}) {
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        // The expected value is calculated over the copy that already has zeros in the field,
        // while the function under test gets the message with 0xEE there. HMAC returns 16 or 20
        // bytes, of which the first 12 are compared.
        HMAC(c.md, key.data(), static_cast<int>(c.keyLength), zeroed.data(), zeroed.size(), expected, &expectedLength);
        IORxFrameByteArray frame(message.data(), static_cast<unsigned int>(message.size()));
        unsigned char code[12];
        ASSERT_TRUE(CommProtocolSNMP::CalculateSecurityParams(c.method, key.data(), c.keyLength, frame,
                                                              static_cast<unsigned int>(message.size()), fieldOffset, code));
        EXPECT_EQ(KeyHex(code, 12), KeyHex(expected, 12));
    }
    unsigned char code[12];
    IORxFrameByteArray frame(message.data(), static_cast<unsigned int>(message.size()));
    // At this offset only 11 bytes are left in the message, one too few for the 12-byte code, so
    // the function must refuse rather than run past the end.
    EXPECT_FALSE(CommProtocolSNMP::CalculateSecurityParams(SnmpV3AuthMD5, key.data(), 16, frame,
                                                           static_cast<unsigned int>(message.size()),
                                                           static_cast<unsigned int>(message.size()) - 11, code));
    // Here the offset is valid, and the refusal comes from the method alone.
    EXPECT_FALSE(CommProtocolSNMP::CalculateSecurityParams(SnmpV3AuthNone, key.data(), 16, frame,
                                                           static_cast<unsigned int>(message.size()), 0, code));
}

// Two protocols send in turn, and their IDs must interleave: the first takes before + 1, the
// second before + 2, and the first again before + 3. Comparing with the value read at the start
// keeps the test independent of what ran earlier in the process.
TEST(SNMPProtocol, RequestIdsComeFromOneProcessWideCounter)
{
    int const before = CommProtocolSNMP::GetRequestIdCounter();
    SnmpFixture f;
    f.Configure(1);
    CommProtocolSNMP other(&f.port, &f.handler, "SNMP2", false, nullptr, nullptr);
    SnmpProtocolParams params;
    other.SetProtocolParams(params);
    f.Send(0);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(g_VarBinds.data(), static_cast<unsigned int>(g_VarBinds.size()));
    // This protocol shares the port of the fixture, so its request is among the three sends
    // counted below.
    other.SendDataMessage(frame, MessageHintsSend());
    f.Send(1);
    EXPECT_EQ(f.port.GetSends().size(), 3u);
    EXPECT_EQ(other.GetLastRequestId(), before + 2);
    EXPECT_EQ(f.protocol->GetLastRequestId(), before + 3);
    // The counter stands at 1000 before the first request of a process, so no request can have an
    // ID below 1001.
    EXPECT_GE(before + 1, 1001);
}

// Run alone (as CTest runs each case), this is the process's first request.
TEST(SNMPProtocol, FirstRequestIdOfTheProcessIs1001)
{
    // The counters are static and cannot be set back from here. If another test has already sent a
    // request, the starting values are gone and there is nothing left to check.
    if (CommProtocolSNMP::GetRequestIdCounter() != 1000)
        GTEST_SKIP() << "another SNMP test of this process sent first";
    // The message ID has a counter of its own, which starts at 0. Version 2 of the settings is
    // used below because only v3 messages carry this ID.
    EXPECT_EQ(CommProtocolSNMP::GetMsgIdCounter(), 0);
    SnmpFixture f;
    f.Configure(2);
    f.Send(0);
    EXPECT_EQ(f.protocol->GetLastRequestId(), 1001);
    EXPECT_EQ(f.protocol->GetLastMsgId(), 1);
}

// Only a Set, PDU type 3, is sent with the write community; the Get, GetNext and GetBulk rows use
// the read community. The message version equals the version of the settings for these two values.
TEST(SNMPProtocol, V1AndV2cRequestsTable)
{
    struct Case {
        int settingsVersion;
        int pduType;
        int messageVersion;
        char const* community;
    };
    Case const cases[] = {
        {0, 0, 0, "readsecret"},
        {0, 1, 0, "readsecret"},
        {0, 3, 0, "writesecret"},
        {1, 0, 1, "readsecret"},
        {1, 5, 1, "readsecret"},
        {1, 3, 1, "writesecret"},
    };
    for (auto const& c : cases) {
        SnmpFixture f;
        f.Configure(c.settingsVersion);
        ASN1Bytes const sent = f.Send(c.pduType);
        // The expected message is built by the test helper and compared as a whole, so a wrong
        // length, field order or community shows up. Only the request ID is taken from the
        // protocol, because it depends on what was sent earlier.
        ASN1Bytes const expected =
            SnmpV1Message(c.messageVersion, c.community, c.pduType, f.protocol->GetLastRequestId(), 0, 0, g_VarBinds);
        EXPECT_EQ(HexText(sent), HexText(expected)) << c.settingsVersion << "/" << c.pduType;
    }
}

// A port that prints each frame it is given with the frame's redaction.
class PrintingPort : public CFullDuplexIO, public IOTxFrameBuffer::DataPrinter {
public:
    void SetCommProtocolTimeout(CZVTimestamp const&) override {}
    void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const* frame) override
    {
        // Only the latest frame is kept, so the checks after a send see that frame and not the one
        // before it.
        printed.clear();
        frame->PrintTxDataWithRedaction(0, frame->GetLength(), this);
    }
    void PrintTxData(unsigned char const* bytes, unsigned int count) override { printed.append(bytes, bytes + count); }
    // Hidden bytes appear as their count, so a test can check how much was hidden as well as that
    // the text is missing.
    void PrintRedactedData(unsigned int count) override { printed += "<" + std::to_string(count) + " hidden>"; }
    std::string printed;
};

TEST(SNMPProtocol, CommunityBytesAreTheFramesRedactedZone)
{
    PrintingPort port;
    CRecordingMessageHandler handler;
    CommProtocolSNMP protocol(&port, &handler, "SNMP", true, nullptr, nullptr);
    SnmpProtocolParams params;
    params.Version = 1;
    params.ReadCommunity = "readsecret";
    params.WriteCommunity = "writesecret";
    protocol.SetProtocolParams(params);
    for (int pduType : {0, 3}) {
        IOTxFrameBuffer varBinds;
        varBinds.ResetTxFrame();
        varBinds.PutBytes(g_VarBinds.data(), static_cast<unsigned int>(g_VarBinds.size()));
        MessageHintsSend hints;
        hints.SetIntValue(0, pduType);
        protocol.SendDataMessage(varBinds, hints);
        // The number must equal the length of the community: 11 characters for writesecret and 10
        // for readsecret. A larger or smaller zone would give another number.
        std::string const hidden = pduType == 3 ? "<11 hidden>" : "<10 hidden>";
        EXPECT_NE(port.printed.find(hidden), std::string::npos) << pduType;
        // Both communities end in this word, so one search covers either of them and also catches
        // a zone that hides only the beginning.
        EXPECT_EQ(port.printed.find("secret"), std::string::npos) << pduType;
    }
}

TEST(SNMPProtocol, VarBindListLongerThanABlockIsCopiedWhole)
{
    SnmpFixture f;
    f.Configure(1);
    // 04 82 13 88 is an OCTET STRING whose length follows in two bytes: 0x1388 is 5000, the number
    // of bytes appended.
    ASN1Bytes const big = SnmpVarBindList("1.3.6.1.4.1.1.0", Concat({HexBytes("04 82 13 88"), ASN1Bytes(5000, 0x61)}));
    ASN1Bytes const sent = f.Send(3, big);
    EXPECT_EQ(HexText(sent), HexText(SnmpV1Message(1, "writesecret", 3, f.protocol->GetLastRequestId(), 0, 0, big)));
}

TEST(SNMPProtocol, RepliesOfV1AndV2cForwardedWithTheirHints)
{
    for (int version : {0, 1}) {
        SnmpFixture f;
        f.Configure(version);
        f.Send(0);
        // Error status 2 and error index 1 are different on purpose, so that a swap of hints 2 and
        // 3 would be noticed.
        ASN1Bytes const reply = SnmpV1Message(version, "readsecret", 2, f.protocol->GetLastRequestId(), 2, 1, g_ReplyVarBinds);
        EXPECT_TRUE(f.port.Deliver(reply));
        auto const calls = f.handler.GetCalls();
        ASSERT_EQ(f.handler.Count(Call::ProcessRxMessage), 1u);
        for (auto const& call : calls) {
            if (call.type != Call::ProcessRxMessage)
                continue;
            // Only the binding list is forwarded, without the message header, community or PDU
            // fields around it.
            EXPECT_EQ(HexText(call.frame), HexText(g_ReplyVarBinds));
            EXPECT_EQ(call.hints.GetIntValue(0), version);
            EXPECT_EQ(call.hints.GetIntValue(1), 2);
            EXPECT_EQ(call.hints.GetIntValue(2), 2);
            EXPECT_EQ(call.hints.GetIntValue(3), 1);
        }
    }
}

TEST(SNMPProtocol, ReplyWithAnotherRequestIdIsDroppedWithError1)
{
    SnmpFixture f;
    f.Configure(1);
    f.Send(0);
    // The reply is correct except for its request ID, which is one too high. It must not reach the
    // handler as data, and error 1 is the one call the handler is expected to record.
    ASN1Bytes const reply = SnmpV1Message(1, "readsecret", 2, f.protocol->GetLastRequestId() + 1, 0, 0, g_ReplyVarBinds);
    f.handler.Clear();
    EXPECT_FALSE(f.port.Deliver(reply));
    EXPECT_EQ(f.handler.Describe(false), std::vector<std::string> {"ReportCommunicationError(1)"});
}

TEST(SNMPProtocol, BadVersionsAreCounted)
{
    // On the wire 0, 1 and 3 are the known versions. The 2 matters most, because it means v3 in
    // the settings but must be refused as a message version.
    for (int version : {2, 4, -1}) {
        SnmpFixture f;
        f.Configure(1);
        f.Send(0);
        EXPECT_FALSE(f.port.Deliver(SnmpV1Message(version, "readsecret", 2, f.protocol->GetLastRequestId(), 0, 0, g_ReplyVarBinds)));
        EXPECT_EQ(f.protocol->GetCounters().BadVersions, 1u) << version;
        EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u);
        EXPECT_TRUE(AnyLogContains(f.handler, "SNMP Reply contains an unpexected version " + std::to_string(version)));
    }
}

// Cuts a valid reply at each length from 0 up to one byte short and expects a parse error from
// every cut, with nothing forwarded.
TEST(SNMPProtocol, EveryCutOfAValidReplyIsAParseError)
{
    struct Case {
        char const* name;
        int version;
    };
    for (auto const& c : {Case {"v2c", 1}, Case {"v3", 2}}) {
        SnmpFixture f;
        f.Configure(c.version);
        f.Send(0);
        ASN1Bytes whole;
        if (c.version == 1) {
            whole = SnmpV1Message(1, "readsecret", 2, f.protocol->GetLastRequestId(), 0, 0, g_ReplyVarBinds);
        } else {
            SnmpV3Message m = f.Response();
            // No discovery has taken place in this test and no password is set, so the response is
            // made without an engine ID and without a signature.
            m.engineId.clear();
            unsigned int offset;
            whole = m.Build(offset);
        }
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            f.handler.Clear();
            // The same fixture takes every cut, so the counter keeps growing and is compared with
            // its value just before the delivery.
            unsigned int const errors = f.protocol->GetCounters().ASN1ParseErrors;
            // A copy of exactly the cut bytes, so a read past them is caught by ASan.
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[cut + 1]);
            std::copy(whole.begin(), whole.begin() + static_cast<long>(cut), bytes.get());
            EXPECT_FALSE(f.port.Deliver(bytes.get(), cut)) << c.name << " cut " << cut;
            EXPECT_EQ(f.protocol->GetCounters().ASN1ParseErrors, errors + 1) << c.name << " cut " << cut;
            EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u);
            EXPECT_GE(f.handler.GetLogLines().size(), 1u);
        }
        f.handler.Clear();
        // The whole message is still accepted after the many refused ones: a reply that fails to
        // parse must not use up the pending request.
        EXPECT_TRUE(f.port.Deliver(whole)) << c.name;
        EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 1u) << c.name;
    }
}

TEST(SNMPProtocol, MalformedRepliesTable)
{
    struct Case {
        char const* name;
        ASN1Bytes bytes;
        char const* log;
    };
    // A sequence of indefinite length with a version and a community, followed by 2000 nested
    // openings that are never closed. The parser must refuse this depth in an orderly way instead
    // of failing on it.
    ASN1Bytes const deep = [] {
        ASN1Bytes b = HexBytes("30 80 02 01 01 04 01 61");
        for (int i = 0; i < 2000; ++i)
            b.insert(b.end(), {0xA2, 0x80});
        return b;
    }();
    // The log text shows at which step a reply was refused, so a row cannot pass by failing too
    // early. In the last row the outer length 0B matches the 11 bytes that follow, so the sequence
    // itself is valid and the refusal must come from the community's own length.
    Case const cases[] = {
        {"not a sequence", HexBytes("02 01 01"), "SNMP reply is not a valid ASN1 sequence"},
        {"no version", HexBytes("30 02 04 00"), "SNMP Reply does not contain the version"},
        {"cut inside the INTEGER version", HexBytes("30 04 02 02 01"), "SNMP reply is not a valid ASN1 sequence"},
        {"no community", HexBytes("30 03 02 01 01"), "SNMP Reply does not contain the community string"},
        {"no PDU", HexBytes("30 06 02 01 01 04 01 61"), "SNMP Reply does not contain a PDU"},
        {"universal PDU", HexBytes("30 0B 02 01 01 04 01 61 30 03 02 01 01"), "SNMP PDU class is not ContextSpecific"},
        {"PDU without request id", HexBytes("30 0A 02 01 01 04 01 61 A2 02 05 00"), "SNMP PDU does not contain a requestId"},
        {"PDU without list", HexBytes("30 11 02 01 01 04 01 61 A2 09 02 01 01 02 01 00 02 01 00"),
         "SNMP PDU does not contain a varBindList"},
        {"nested indefinite lengths", deep, "SNMP reply is not a valid ASN1 sequence"},
        {"octet string of 0x7FFFFFFF bytes", HexBytes("30 84 7F FF FF FF 02 01 01 04 84 7F FF FF FF 61"),
         "SNMP reply is not a valid ASN1 sequence"},
        {"community of 0x7FFFFFFF bytes", HexBytes("30 0B 02 01 01 04 84 7F FF FF FF 61 62"),
         "SNMP Reply does not contain the community string"},
    };
    for (auto const& c : cases) {
        SnmpFixture f;
        f.Configure(1);
        EXPECT_FALSE(f.port.Deliver(c.bytes)) << c.name;
        // No request has been sent by this fixture, and the count must still be that of a parse
        // error, so these refusals do not depend on a request being pending.
        EXPECT_EQ(f.protocol->GetCounters().ASN1ParseErrors, 1u) << c.name;
        EXPECT_TRUE(AnyLogContains(f.handler, c.log)) << c.name;
        EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u) << c.name;
    }
}

TEST(SNMPProtocol, FirstV3RequestDiscoversTheEngineThenAuthenticates)
{
    for (SnmpV3AuthMethod method : {SnmpV3AuthMD5, SnmpV3AuthSHA1}) {
        SnmpFixture f;
        f.Configure(2, method, "authpassword");
        // Before discovery the request has an empty engine ID, zero boots and time, and flags
        // 0x04, which only permits the agent to answer with a Report. The user name is already
        // filled in.
        SentV3 const first = ReadV3(f.Send(0));
        EXPECT_TRUE(first.engineId.empty());
        EXPECT_EQ(first.boots, 0);
        EXPECT_EQ(first.time, 0);
        EXPECT_EQ(first.flags, 0x04);
        EXPECT_TRUE(first.authParams.empty());
        EXPECT_EQ(first.user, "operator");
        EXPECT_EQ(first.requestId, f.protocol->GetLastRequestId());
        EXPECT_EQ(f.protocol->GetAuthKeyLength(), 0u);

        ASN1Bytes const again = f.DeliverDiscoveryReport();
        ASSERT_EQ(f.port.GetSends().size(), 2u);
        SentV3 const second = ReadV3(again);
        // 0x05 is the reportable bit 0x04 together with the authentication bit 0x01.
        EXPECT_EQ(second.flags, 0x05);
        EXPECT_EQ(HexText(second.engineId), HexText(g_EngineId));
        EXPECT_EQ(second.boots, 3);
        EXPECT_EQ(second.time, 1234);
        // The repeated request gets a new request ID, so an answer to it has to quote the new one.
        EXPECT_EQ(second.requestId, first.requestId + 1);
        EXPECT_EQ(f.protocol->GetAuthKeyLength(), method == SnmpV3AuthMD5 ? 16u : 20u);
        // The code is right for the key an agent localises from the password.
        unsigned char key[20];
        unsigned int const keyLength = CommProtocolSNMP::LocaliseKey(
            method, reinterpret_cast<unsigned char const*>("authpassword"), 12, g_EngineId.data(),
            static_cast<unsigned int>(g_EngineId.size()), key);
        IORxFrameByteArray frame(again.data(), static_cast<unsigned int>(again.size()));
        unsigned char code[12];
        // The sent bytes can be passed as they are, code included, because the calculation treats
        // the field at authOffset as zeros.
        ASSERT_TRUE(CommProtocolSNMP::CalculateSecurityParams(method, key, keyLength, frame,
                                                              static_cast<unsigned int>(again.size()), second.authOffset, code));
        EXPECT_EQ(HexText(second.authParams), KeyHex(code, 12));

        EXPECT_TRUE(f.port.Deliver(f.SignedResponse(method, "authpassword")));
        ASSERT_EQ(f.handler.Count(Call::ProcessRxMessage), 1u);
        // After a valid signature the handler receives just the binding list.
        EXPECT_EQ(f.handler.GetMessages()[0], g_ReplyVarBinds);
    }
}

TEST(SNMPProtocol, EmptyPasswordGivesNoKeyAndNoAuthenticationFlag)
{
    for (SnmpV3AuthMethod method : {SnmpV3AuthMD5, SnmpV3AuthSHA1}) {
        SnmpFixture f;
        f.Configure(2, method, "");
        // Discovery itself works without a password: the request is repeated, but with flags 0x04
        // and an empty code, although a method was chosen.
        SentV3 const second = ReadV3(f.Discover());
        EXPECT_EQ(f.protocol->GetAuthKeyLength(), 0u);
        EXPECT_EQ(second.flags, 0x04);
        EXPECT_TRUE(second.authParams.empty());
    }
}

// Each reply breaks one rule for a channel that has a key. The table pairs it with the counter
// that must rise and a text that must appear in the log.
TEST(SNMPProtocol, RefusedV3RepliesTable)
{
    struct Case {
        char const* name;
        // A function rather than ready bytes, because the reply must quote the IDs of a request
        // that is only sent when the row is run.
        std::function<ASN1Bytes(SnmpFixture&)> reply;
        char const* log;
        // A pointer to a member of Counters, which lets one loop check a different counter in each
        // row.
        unsigned int CommProtocolSNMP::Counters::*counter;
    };
    using C = CommProtocolSNMP::Counters;
    Case const cases[] = {
        {"privFlag without authFlag",
         [](SnmpFixture& f) { SnmpV3Message m = f.Response(); m.flags = 0x02; unsigned o; return m.Build(o); },
         "SNMP HeaderData msgFlags has privFlag set without authFlag", &C::InvalidMessages},
        {"unknown security model",
         [](SnmpFixture& f) { SnmpV3Message m = f.Response(); m.securityModel = 2; unsigned o; return m.Build(o); },
         "SNMP HeaderData has unknown security model 2", &C::UnknownSecurityModels},
        {"wrong code",
         [](SnmpFixture& f) { return f.SignedResponse(SnmpV3AuthSHA1, "otherpassword"); },
         "RxMessageSecurityParameters 12 bytes", &C::InvalidMessages},
        {"authentication field of 11 bytes",
         [](SnmpFixture& f) {
             // The authentication flag is set, but the field is one byte shorter than the 12 bytes
             // a code must have. Its length alone must lead to refusal.
             SnmpV3Message m = f.Response();
             m.flags = 0x01;
             m.authParams.assign(11, 0);
             unsigned o;
             return m.Build(o);
         },
         "RxMessageSecurityParameters 11 bytes", &C::InvalidMessages},
        {"response without the authentication flag",
         [](SnmpFixture& f) { SnmpV3Message m = f.Response(); unsigned o; return m.Build(o); },
         "SNMP reply without authentication dropped", &C::InvalidMessages},
    };
    for (auto const& c : cases) {
        SnmpFixture f;
        f.Configure(2, SnmpV3AuthSHA1, "authpassword");
        f.Discover();
        f.handler.Clear();
        // This has to be a copy, since the protocol's own counters change during the delivery
        // below.
        C const before = f.protocol->GetCounters();
        EXPECT_FALSE(f.port.Deliver(c.reply(f))) << c.name;
        EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u) << c.name;
        EXPECT_EQ(f.protocol->GetCounters().*c.counter, before.*c.counter + 1) << c.name;
        EXPECT_TRUE(AnyLogContains(f.handler, c.log)) << c.name;
    }
}

TEST(SNMPProtocol, WrongCodeLogsOnlyTheReceivedCode)
{
    SnmpFixture f;
    f.Configure(2, SnmpV3AuthMD5, "authpassword");
    f.Discover();
    f.handler.Clear();
    // The two passwords differ only in the case of the last letter, which is enough to give
    // another key and so another code.
    EXPECT_FALSE(f.port.Deliver(f.SignedResponse(SnmpV3AuthMD5, "authpassworD")));
    EXPECT_TRUE(AnyLogContains(f.handler, "RxMessageSecurityParameters 12 bytes"));
    // The code we calculate would be a valid code for the forged message.
    EXPECT_FALSE(AnyLogContains(f.handler, "CalculatedSecurityParameters"));
    EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u);
}

// After discovery, reports 3 (unknown user) and 5 (wrong digest) are passed on, while 1, 2 and 4
// are only logged.
TEST(SNMPProtocol, ReportsAfterDiscoveryTable)
{
    struct Case {
        int usmStats;
        bool forwarded;
    };
    for (auto const& c : {Case {3, true}, Case {5, true}, Case {1, false}, Case {2, false}, Case {4, false}}) {
        SnmpFixture f;
        f.Configure(2, SnmpV3AuthSHA1, "authpassword");
        f.Discover();
        f.handler.Clear();
        // Reports come unauthenticated; they are accepted while a key is in use.
        SnmpV3Message report = f.Response();
        report.pduTag = 8;
        report.varBinds = SnmpUsmStatsVarBinds(c.usmStats);
        unsigned int offset;
        f.port.Deliver(report.Build(offset));
        // The two sends are those of the discovery. A further report, even another
        // unknownEngineIDs, must not make the protocol send once more, which could otherwise go on
        // without end.
        EXPECT_EQ(f.port.GetSends().size(), 2u) << c.usmStats;
        EXPECT_TRUE(AnyLogContains(f.handler, "SNMP V3 Report PDU status = " + std::to_string(c.usmStats)));
        ASSERT_EQ(f.handler.Count(Call::ProcessRxMessage), c.forwarded ? 1u : 0u) << c.usmStats;
        if (c.forwarded) {
            auto const calls = f.handler.GetCalls();
            for (auto const& call : calls)
                if (call.type == Call::ProcessRxMessage) {
                    // Hint 0 is the wire version 3, hint 1 the Report tag 8, and hint 2 takes the
                    // usmStats number in place of an error status.
                    EXPECT_EQ(call.hints.GetIntValue(0), 3);
                    EXPECT_EQ(call.hints.GetIntValue(1), 8);
                    EXPECT_EQ(call.hints.GetIntValue(2), c.usmStats);
                    EXPECT_EQ(call.hints.GetIntValue(3), 0);
                }
        }
    }
}

TEST(SNMPProtocol, ReportWithAnUnknownOidIsDropped)
{
    SnmpFixture f;
    f.Configure(2, SnmpV3AuthSHA1, "authpassword");
    f.Discover();
    SnmpV3Message report = f.Response();
    report.pduTag = 8;
    // The OID has the form of a usmStats counter, but the standard defines only 1 to 6 there. The
    // value 41 01 01 is a Counter32 of 1, so the binding itself is well formed.
    report.varBinds = SnmpVarBindList("1.3.6.1.6.3.15.1.1.9.0", HexBytes("41 01 01"));
    unsigned int offset;
    EXPECT_FALSE(f.port.Deliver(report.Build(offset)));
    EXPECT_TRUE(AnyLogContains(f.handler, "SNMP V3 Report PDU contains unknown OID 1.3.6.1.6.3.15.1.1.9.0"));
    EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 0u);
}

TEST(SNMPProtocol, V3ReplyWithAnotherMsgIdIsDroppedWithError1)
{
    SnmpFixture f;
    f.Configure(2, SnmpV3AuthMD5, "authpassword");
    f.Discover();
    f.handler.Clear();
    SnmpV3Message m = f.Response();
    // Changed before signing, so the code is valid for the altered message and the message ID is
    // the only reason to drop it.
    m.msgId += 7;
    unsigned char key[20];
    unsigned int const length = CommProtocolSNMP::LocaliseKey(SnmpV3AuthMD5, reinterpret_cast<unsigned char const*>("authpassword"), 12,
                                                              g_EngineId.data(), static_cast<unsigned int>(g_EngineId.size()), key);
    EXPECT_FALSE(f.port.Deliver(m.BuildSigned(SnmpV3AuthMD5, key, length)));
    EXPECT_EQ(f.handler.Describe(false), std::vector<std::string> {"ReportCommunicationError(1)"});
}

TEST(SNMPProtocol, NoKeyInTheLogsAtAnyVerbosity)
{
    for (bool verbose : {false, true}) {
        SnmpFixture f(verbose);
        f.Configure(2, SnmpV3AuthSHA1, "authpassword");
        f.Discover();
        // One accepted and one refused response follow, so both paths through the authentication
        // check get the chance to log something.
        f.port.Deliver(f.SignedResponse(SnmpV3AuthSHA1, "authpassword"));
        f.port.Deliver(f.SignedResponse(SnmpV3AuthSHA1, "wrongpassword"));
        unsigned char key[20];
        unsigned int const length = CommProtocolSNMP::LocaliseKey(
            SnmpV3AuthSHA1, reinterpret_cast<unsigned char const*>("authpassword"), 12, g_EngineId.data(),
            static_cast<unsigned int>(g_EngineId.size()), key);
        // Any 4 key bytes in a row, as the data dumps print them.
        for (unsigned int i = 0; i + 4 <= length; ++i) {
            // For the 20-byte key i runs from 0 to 16, which makes 17 overlapping runs. A dump
            // that shows only part of the key is found too, as long as four bytes stand together.
            std::string const run = " " + KeyHex(key + i, 4);
            EXPECT_FALSE(AnyLogContains(f.handler, run)) << verbose << " at " << i;
        }
        EXPECT_FALSE(AnyLogContains(f.handler, "authpassword"));
        // Only the response signed with the right password is forwarded. It also shows that the
        // key was really in use while the logs were recorded.
        EXPECT_EQ(f.handler.Count(Call::ProcessRxMessage), 1u);
        if (verbose) {
            // The length may be logged, unlike the key, and finding it shows that the verbose
            // output was in fact produced.
            EXPECT_TRUE(AnyLogContains(f.handler, "AuthKey length 20"));
        }
    }
}

TEST(SNMPProtocol, AuthorityIsRefusedWithALog)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    int notAnAuthority = 0;
    // The address of an int serves only as a pointer that is not null. The constructor must log
    // its refusal without reading an authority through it.
    CommProtocolSNMP protocol(&port, &handler, "SNMP", false, reinterpret_cast<SNMPAuthority const*>(&notAnAuthority),
                              nullptr);
    EXPECT_TRUE(AnyLogContains(handler, "SNMP authoritative mode is not supported"));
}

TEST(SNMPProtocol, NewPasswordRediscoversTheEngineAndSameSettingsKeepTheKey)
{
    SnmpFixture f;
    SnmpProtocolParams params;
    params.Version = 2;
    params.UserName = "operator";
    params.AuthMethod = SnmpV3AuthSHA1;
    ASSERT_TRUE(params.AuthPassword.SetPassword(f.masterKey, false, CZVSecureWString("authpassword")));
    f.protocol->SetProtocolParams(params);
    f.Discover();
    ASSERT_EQ(f.protocol->GetAuthKeyLength(), 20u);
    // The same settings again (another community) keep the key.
    params.ReadCommunity = "other";
    // The same params object is applied again, so password, user and method are unchanged and only
    // the community differs.
    f.protocol->SetProtocolParams(params);
    EXPECT_EQ(f.protocol->GetAuthKeyLength(), 20u);
    // A single request goes out with the authentication flag set, so the engine ID and key are
    // still in place and no new discovery was needed.
    EXPECT_EQ(ReadV3(f.Send(0)).flags, 0x05);
    // A new password forgets it: the next request discovers the engine again.
    f.Configure(2, SnmpV3AuthSHA1, "newpassword");
    // The key is dropped as soon as the settings are applied, before a request is made, so nothing
    // can be signed with the old password.
    EXPECT_EQ(f.protocol->GetAuthKeyLength(), 0u);
    SentV3 const next = ReadV3(f.Send(0));
    EXPECT_TRUE(next.engineId.empty());
    EXPECT_EQ(next.flags, 0x04);
}

}  // namespace ZV_TEST_FILE_ID
