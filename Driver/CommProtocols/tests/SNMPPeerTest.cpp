// The SNMP protocol against Debian's snmpd on a free udp port of 127.0.0.1:
// v1 and v2c Get, GetNext and Set with the read and write communities, and
// SNMPv3 engine discovery and authentication with MD5 and SHA users, a
// 40-byte password, a wrong password and an unknown user.
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "CommProtocolSNMP.h"
#include "DEREncodedOID.h"
#include "FdPort.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "PasswordMasterKey.h"
#include "RecordingMessageHandler.h"
#include "SNMPTestMessages.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"
#include "ZVTestFreePort.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace asn1test;

namespace {

using Call = CRecordingMessageHandler::CallType;

// The agent's configuration grants the first community read access and the second one write
// access, and the channels use the same constants, so both sides stay in step. The long password
// has 40 characters and belongs to the agent's longuser.
char const* const ReadCommunity = "zvread-community";
char const* const WriteCommunity = "zvwrite-community";
char const* const LongPassword = "0123456789012345678901234567890123456789";

// snmpd on 127.0.0.1 only, with its own configuration and persistent folder;
// killed by the destructor.
class SnmpdPeer {
public:
    // Writes a configuration, starts snmpd with it and reads its output until the version line
    // shows that it is up. On false, error holds the reason, and the tests skip themselves with
    // it.
    bool Start(std::string& error)
    {
        if (!ZVTestProcess::FindProgram("snmpd")) {
            error = "snmpd is not installed (Debian package snmpd)";
            return false;
        }
        // The port number is chosen before snmpd binds it, so another process can take it in
        // between. A new attempt picks a new port and rewrites the configuration file.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_Port = static_cast<unsigned short>(ZVTestFreePort());
            std::string const conf = m_Dir.File("snmpd.conf");
            // The stream is a temporary that is closed at the end of this statement, so the file
            // is complete before snmpd reads it.
            std::ofstream(conf) << "agentAddress udp:127.0.0.1:" << m_Port << "\n"
                                << "rocommunity " << ReadCommunity << " 127.0.0.1\n"
                                << "rwcommunity " << WriteCommunity << " 127.0.0.1\n"
                                << "createUser md5user MD5 md5password1\n"
                                << "createUser shauser SHA shapassword1\n"
                                << "createUser longuser SHA " << LongPassword << "\n"
                                << "rouser md5user auth\n"
                                << "rouser shauser auth\n"
                                << "rouser longuser auth\n";
            // With -f snmpd stays in the foreground and remains the process that Kill ends, and
            // -Lo sends its log to standard output, where ReadLine finds it. -C with -c keeps the
            // machine's own snmpd configuration out of the test. A failure to launch at all is not
            // tried again.
            if (!m_Process.Start({"env", "MIBS=", "SNMP_PERSISTENT_DIR=" + m_Dir.File("persist"), "snmpd", "-f", "-Lo",
                                  "-C", "-c", conf},
                                 error))
                return false;
            std::string line;
            // Other log lines may come first and are skipped. When ReadLine gives up, the process
            // is killed and the next attempt begins.
            while (m_Process.ReadLine(line, 30000)) {
                if (line.find("NET-SNMP version") != std::string::npos)
                    return true;
            }
            m_Process.Kill();
        }
        error = "snmpd did not start";
        return false;
    }

    unsigned short Port() const { return m_Port; }

private:
    ZVTestTempDir m_Dir;
    ZVTestProcess m_Process;
    unsigned short m_Port = 0;
};

// One channel: a UDP socket connected to the agent, driven by the port's
// thread.
class SnmpChannel {
public:
    // The order matters: the master key exists before the protocol gets its address, and the
    // socket and the protocol are attached before Start lets the port's thread use them.
    explicit SnmpChannel(unsigned short agentPort) : port(nullptr, "SNMP", false)
    {
        EXPECT_TRUE(masterKey.GenerateNew());
        protocol = std::make_unique<CommProtocolSNMP>(&port, &handler, "SNMP", true, nullptr, &masterKey);
        int const fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in agent {};
        agent.sin_family = AF_INET;
        agent.sin_port = htons(agentPort);
        agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On a UDP socket, connect only fixes the peer address, so success here does not show that
        // an agent is listening.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent), 0);
        EXPECT_TRUE(port.AttachDatagramSocket(fd));
        port.SetCommProtocol(protocol.get());
        EXPECT_TRUE(port.Start());
    }
    // Members are destroyed in reverse order, so protocol, masterKey and handler go before port.
    // The port's thread has to be stopped while they still exist.
    ~SnmpChannel() { port.Stop(); }

    // The password is encrypted on the test's thread, then the parameters are copied into a task
    // for the port's thread, which owns the use of the protocol. The call can return before the
    // settings are applied, so the tests rely on a later Request being queued behind it.
    void Configure(int version, char const* user = "", SnmpV3AuthMethod method = SnmpV3AuthNone,
                   char const* password = "")
    {
        SnmpProtocolParams params;
        params.Version = version;
        params.ReadCommunity = ReadCommunity;
        params.WriteCommunity = WriteCommunity;
        params.UserName = user;
        params.AuthMethod = method;
        EXPECT_TRUE(params.AuthPassword.SetPassword(masterKey, true, CZVSecureWString(password)));
        port.Post([this, params] { protocol->SetProtocolParams(params); });
    }

    // Sends the request and waits for the message it brings back; false
    // when none came within 30 s.
    bool Request(int pduType, ASN1Bytes const& varBinds, CRecordingMessageHandler::Call& reply)
    {
        // Clearing has to come before the post, because the reply can arrive on the other thread
        // at once and would otherwise be wiped, or an older reply be taken for this one.
        handler.Clear();
        // The bindings are captured by value, since the task runs later on the port's thread, when
        // a temporary passed by the caller may be gone.
        port.Post([this, pduType, varBinds] {
            IOTxFrameBuffer frame;
            frame.ResetTxFrame();
            frame.PutBytes(varBinds.data(), static_cast<unsigned int>(varBinds.size()));
            MessageHintsSend hints;
            hints.SetIntValue(0, pduType);
            protocol->SendDataMessage(frame, hints);
        });
        bool const got = handler.WaitUntil([](auto const& calls) {
            for (auto const& c : calls)
                if (c.type == Call::ProcessRxMessage)
                    return true;
            return false;
        });
        // With several received messages the last one wins. After a timeout with no message, reply
        // keeps whatever it held before, so callers must check the result first.
        for (auto const& c : handler.GetCalls())
            if (c.type == Call::ProcessRxMessage)
                reply = c;
        return got;
    }

    CFdPort port;
    CRecordingMessageHandler handler;
    PasswordMasterKey masterKey;
    std::unique_ptr<CommProtocolSNMP> protocol;
};

// The first variable binding of a forwarded list: its OID, value tag and
// value bytes.
struct VarBind {
    std::string oid;
    unsigned int tag = 0;
    std::string value;
};

// Steps into the outer sequence, then into its first binding, and reads the name and the value
// from there. A list that cannot be read gives an empty OID and tag 0, which fails the callers'
// comparisons instead of stopping the test here.
VarBind FirstVarBind(ASN1Bytes const& list)
{
    VarBind v;
    IORxFrameByteArray frame(list.data(), static_cast<unsigned int>(list.size()));
    ASN1ParseContext c(frame);
    ASN1ParsedEncoding e, bind, value;
    if (!c.ReadConstructedEncoding(e))
        return v;
    c.PushConstructedEncoding(e);
    if (!c.ReadConstructedEncoding(bind))
        return v;
    c.PushConstructedEncoding(bind);
    DEREncodedOID oid;
    if (!c.ReadObjectIdentifier(oid) || !c.ReadASN1Encoding(value))
        return v;
    CTextOutputString dotted;
    oid.Print(dotted);
    v.oid = dotted.GetString();
    v.tag = value.GetTagNumber();
    value.GetString(frame, v.value);
    return v;
}

// A Get or GetNext only names the object, so its value is the ASN.1 NULL, encoded as 05 00.
ASN1Bytes NullBinding(char const* oid)
{
    return SnmpVarBindList(oid, HexBytes("05 00"));
}

} // namespace

// One agent serves both versions, while a new channel is made for each. The value written by the
// Set is read back, and then a second channel shows that a refused Set leaves it unchanged.
TEST(SNMPPeer, V1AndV2cGetGetNextAndSet)
{
    SnmpdPeer agent;
    std::string error;
    if (!agent.Start(error))
        GTEST_SKIP() << error;
    for (int version : {0, 1}) {
        SCOPED_TRACE(version == 0 ? "v1" : "v2c");
        SnmpChannel channel(agent.Port());
        channel.Configure(version);
        CRecordingMessageHandler::Call reply;

        ASSERT_TRUE(channel.Request(0, NullBinding("1.3.6.1.2.1.1.5.0"), reply));
        // The hints of a forwarded reply carry the message version, the PDU tag (2 is Response)
        // and the error status, in this order.
        EXPECT_EQ(reply.hints.GetIntValue(0), version);
        EXPECT_EQ(reply.hints.GetIntValue(1), 2);
        EXPECT_EQ(reply.hints.GetIntValue(2), 0);
        VarBind v = FirstVarBind(reply.frame);
        EXPECT_EQ(v.oid, "1.3.6.1.2.1.1.5.0");
        EXPECT_EQ(v.tag, 4u);

        // GetNext on the bare object name must return the first instance below it, so the reply's
        // OID ends in an extra .0.
        ASSERT_TRUE(channel.Request(1, NullBinding("1.3.6.1.2.1.1.1"), reply));
        EXPECT_EQ(FirstVarBind(reply.frame).oid, "1.3.6.1.2.1.1.1.0");

        // Process ID and version make the text differ between the two rounds, so a value left by
        // the v1 round cannot pass for the v2c one. The text stays far below 128 bytes, which lets
        // one byte hold its length: zv-lab-1234-1 has 13 characters and is encoded as 04 0D.
        std::string const location = "zv-lab-" + std::to_string(getpid()) + "-" + std::to_string(version);
        ASSERT_TRUE(channel.Request(3, SnmpVarBindList("1.3.6.1.2.1.1.6.0", Concat({ASN1Bytes {0x04, static_cast<unsigned char>(location.size())}, AsciiBytes(location)})), reply));
        EXPECT_EQ(reply.hints.GetIntValue(2), 0) << "error status of the Set";
        ASSERT_TRUE(channel.Request(0, NullBinding("1.3.6.1.2.1.1.6.0"), reply));
        EXPECT_EQ(FirstVarBind(reply.frame).value, location);

        // The read community cannot write.
        SnmpChannel reader(agent.Port());
        reader.Configure(version);
        // A Set is sent with the write community, so the read community is put in both fields.
        // These settings replace those of the Configure call above before the Set is made.
        SnmpProtocolParams params;
        params.Version = version;
        params.ReadCommunity = ReadCommunity;
        params.WriteCommunity = ReadCommunity;
        reader.port.Post([&reader, params] { reader.protocol->SetProtocolParams(params); });
        ASSERT_TRUE(reader.Request(3, SnmpVarBindList("1.3.6.1.2.1.1.6.0", HexBytes("04 01 78")), reply));
        // v1 and v2c report a refused write with different codes, so the check only asks for an
        // error.
        EXPECT_NE(reply.hints.GetIntValue(2), 0);
        ASSERT_TRUE(channel.Request(0, NullBinding("1.3.6.1.2.1.1.6.0"), reply));
        EXPECT_EQ(FirstVarBind(reply.frame).value, location);
    }
}

// Each row uses a new channel, so engine discovery starts afresh and no key carries over from the
// row before.
TEST(SNMPPeer, V3AuthenticationTable)
{
    SnmpdPeer agent;
    std::string error;
    if (!agent.Start(error))
        GTEST_SKIP() << error;
    struct Case {
        char const* user;
        SnmpV3AuthMethod method;
        char const* password;
        int pduTag;   // 2 Response, 8 Report
        int status;   // error status, or the usmStats number of a Report
    };
    // Wrong passwords bring a Report with usmStats 5, wrong digests, and a user the agent does not
    // know brings 3. The longuser row succeeds only if all 40 characters go into the key.
    Case const cases[] = {
        {"md5user", SnmpV3AuthMD5, "md5password1", 2, 0},
        {"shauser", SnmpV3AuthSHA1, "shapassword1", 2, 0},
        {"longuser", SnmpV3AuthSHA1, LongPassword, 2, 0},
        {"md5user", SnmpV3AuthMD5, "wrongpassword", 8, 5},
        {"shauser", SnmpV3AuthSHA1, "shapassword2", 8, 5},
        {"nobody", SnmpV3AuthSHA1, "shapassword1", 8, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        SnmpChannel channel(agent.Port());
        channel.Configure(2, c.user, c.method, c.password);
        CRecordingMessageHandler::Call reply;
        ASSERT_TRUE(channel.Request(0, NullBinding("1.3.6.1.2.1.1.5.0"), reply));
        EXPECT_EQ(reply.hints.GetIntValue(0), 3);
        EXPECT_EQ(reply.hints.GetIntValue(1), c.pduTag);
        EXPECT_EQ(reply.hints.GetIntValue(2), c.status);
        // Only a Response returns the requested object. A Report carries a usmStats counter in its
        // place.
        if (c.pduTag == 2) {
            VarBind const v = FirstVarBind(reply.frame);
            EXPECT_EQ(v.oid, "1.3.6.1.2.1.1.5.0");
            EXPECT_EQ(v.tag, 4u);
        }
        // Discovery: one report, one authenticated request sent again.
        bool sawDiscovery = false;
        for (auto const& line : channel.handler.GetLogLines())
            sawDiscovery = sawDiscovery || line.find("SNMP V3 Report PDU status = 4") != std::string::npos;
        EXPECT_TRUE(sawDiscovery);
        // The length follows from the hash alone: 16 bytes for MD5 and 20 for SHA-1. It holds for
        // the refused rows too, because the key is derived locally from the password and the
        // engine ID before the agent judges it.
        EXPECT_EQ(channel.protocol->GetAuthKeyLength(), c.method == SnmpV3AuthMD5 ? 16u : 20u);
    }
}

TEST(SNMPPeer, V3WithoutAPasswordSendsNoAuthenticationFlag)
{
    SnmpdPeer agent;
    std::string error;
    if (!agent.Start(error))
        GTEST_SKIP() << error;
    SnmpChannel channel(agent.Port());
    // An authentication method is chosen but the password is empty, so no key can be derived after
    // discovery.
    channel.Configure(2, "shauser", SnmpV3AuthSHA1, "");
    channel.handler.Clear();
    // The binding list is built inside the task, so only the channel is captured by reference, and
    // the test keeps that alive while it waits.
    channel.port.Post([&channel] {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        ASN1Bytes const list = NullBinding("1.3.6.1.2.1.1.5.0");
        frame.PutBytes(list.data(), static_cast<unsigned int>(list.size()));
        channel.protocol->SendDataMessage(frame, MessageHintsSend());
    });
    // The request goes without the authentication flag: the agent's access
    // control refuses it for a user that must authenticate.
    ASSERT_TRUE(channel.handler.WaitUntil([](auto const& calls) {
        for (auto const& c : calls)
            if (c.type == Call::ProcessRxMessage)
                return true;
        return false;
    }));
    EXPECT_EQ(channel.protocol->GetAuthKeyLength(), 0u);
    for (auto const& c : channel.handler.GetCalls()) {
        if (c.type != Call::ProcessRxMessage)
            continue;
        // The answer is a Response and not a Report: the agent accepted the message as such and
        // its access control turned down the request.
        EXPECT_EQ(c.hints.GetIntValue(1), 2);
        EXPECT_EQ(c.hints.GetIntValue(2), 16) << "authorizationError";
    }
    // The agent answers at the level of the request: no authentication.
    bool sawNoAuthFlag = false;
    // The whole line is compared, not a part of it, so only a message whose flags are exactly 0
    // counts. The request itself has the reportable bit set and is logged with another value.
    for (auto const& line : channel.handler.GetLogLines())
        sawNoAuthFlag = sawNoAuthFlag || line == "msgFlags: 0";
    EXPECT_TRUE(sawNoAuthFlag);
}

}  // namespace ZV_TEST_FILE_ID
