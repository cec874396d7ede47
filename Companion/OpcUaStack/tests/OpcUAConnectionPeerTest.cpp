/*
 * Runs the connection protocol in both roles against independent peers: a node-opcua server and
 * client over loopback TCP, and a packet dissector over bytes exchanged in memory. SocketProtocol
 * joins the protocol to a socket and keeps a copy of what it writes; EndpointConnection builds a
 * server role on it, and LoopbackUAServer drives many of these from one polling thread, on a clock
 * the test moves. Received bodies go through m_LastBody and are decoded from there. Client calls
 * follow the protocol's order: Hello, OpenSecureChannel, services, CloseSecureChannel. Tests that
 * need node-opcua skip or fail when it cannot be had.
 */
#include "OpcUAConnectionProtocol.h"
#include "OpcUAEncoding.h"
#include "OpcUAHelloMessages.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"
#include "OpcUAStructures.h"

#include "BinaryInputFromReadOnlyData.h"
#include "OpcUASecurityPolicy.h"
#include "ZVTestCertificate.h"
#include "ZVTestDissector.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include "OpcUAConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace OpcUAConnectionTest;

namespace {

// Every wait on a peer ends after this long at the most.
constexpr int PeerTimeLimitMs = 30000;

std::string const NoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// OPC UA times count 100 ns ticks from the year 1601, so the distance between the epochs is added
// to the Unix milliseconds before scaling by 10000. Unix time 0 becomes 116444736000000000.
int64_t UANow()
{
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    return (ms + 11644473600000LL) * 10000;
}

// Converts port and address to network byte order, so callers pass plain numbers. Port 0 leaves
// the choice to bind.
sockaddr_in Loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1 with a port the system chose.
int ListenLoopback(int& port)
{
    // Close-on-exec keeps the socket out of the node processes the tests start; a copy held there
    // would keep it open after this process closes its own.
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // The conditions run from left to right, so a failed socket() stops before bind. The backlog
    // of 1100 asks for room for the 1000 connections one test opens in a row, and getsockname
    // reads back the port that bind chose.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1100) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        // On failure the caller's port keeps its value.
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Returns a connected descriptor that the caller owns, or -1. A socket that does not connect is
// closed here.
int ConnectLoopback(int port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Encoding id first, then the structure: the form of body that the send calls below take and
// Decoded() reads.
template <class T>
BinaryOutputBuffer Encoded(T const& message)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, T::UABinaryEncoding).SaveUAItem(out);
    message.SaveUAItem(out);
    return out;
}

// The encoding id of a body (four-byte node id form) and the structure
// after it, when the id is T's.
template <class T>
::testing::AssertionResult Decoded(std::string const& body, T& message)
{
    // The four-byte form is a 1, the namespace in one byte and the id in two. The namespace has to
    // be 0, where the standard's encoding ids are.
    if (body.size() < 4 || body[0] != 1 || body[1] != 0)
        return ::testing::AssertionFailure() << "no four-byte encoding id in " << Hex(body.substr(0, 16));
    // The low byte comes first: 0x7A 0x02 gives 0x027A, which is 634.
    unsigned const id = static_cast<unsigned char>(body[2]) | static_cast<unsigned char>(body[3]) << 8;
    if (id != T::UABinaryEncoding)
        return ::testing::AssertionFailure() << "encoding id " << id << " instead of " << T::UABinaryEncoding;
    // The structure starts behind the four id bytes. A body of just four bytes gives an empty
    // input, and a structure that needs data then ends in the catch below.
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(body.data()) + 4,
                                   static_cast<unsigned>(body.size() - 4));
    try {
        message.LoadUAItem(in);
    } catch (CBinaryInput::EOFException const&) {
        // Turning the exception into a failed result lets this be used in ASSERT_TRUE and as a
        // plain condition in the server's callbacks.
        return ::testing::AssertionFailure() << "the body does not decode";
    }
    return ::testing::AssertionSuccess();
}

// A protocol whose socket is a connected TCP socket: writes go out at once
// (and are kept in m_Written), reads come from ReceiveUntilDelivered. With
// no socket (-1) writes are only kept.
class SocketProtocol : public RecordingProtocol {
public:
    SocketProtocol(bool client, unsigned receive, unsigned send, int fd)
        : RecordingProtocol(client, receive, send), m_Fd(fd)
    {
    }
    // The protocol owns the descriptor from its construction on, so whoever passed it must not
    // close it too.
    ~SocketProtocol() override
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        // Without a socket the whole length counts as sent. MSG_NOSIGNAL makes a send to a closed
        // peer fail with an error; otherwise SIGPIPE could end the test process.
        ssize_t const n = m_Fd < 0 ? length : send(m_Fd, data, length, MSG_NOSIGNAL);
        // Returns 2, as ReceiveUntilDelivered does for a closed peer, and leaves `written` unset.
        if (n <= 0)
            return 2;
        // After a short send just the bytes that left are recorded and reported, so m_Written
        // stays equal to what went out.
        m_Written.append(static_cast<char const*>(data), static_cast<size_t>(n));
        written = static_cast<unsigned>(n);
        return 0;
    }
    // Feeds what arrives until a callback adds an event or the protocol
    // answers other than 0; 2 when the peer closes, 9 when the time runs
    // out.
    unsigned ReceiveUntilDelivered()
    {
        // News is seen by comparing counts, so earlier events can stay in m_Events for the tests
        // to look at.
        size_t const before = m_Events.size();
        // One deadline for the whole wait: a peer that sends piece by piece does not extend it.
        // The steady clock keeps changes of the system time out of it.
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PeerTimeLimitMs);
        while (m_Events.size() == before) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready {m_Fd, POLLIN, 0};
            // The time left is tested first, because a negative timeout would let poll wait
            // without end. An error of poll ends as 9 too.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return 9;
            char buffer[4096];
            ssize_t const n = recv(m_Fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error; both count as the end of the
            // connection.
            if (n <= 0)
                return 2;
            // One read may hold part of a message, which gives no event, and the loop goes on. A
            // result other than 0 returns at once, even if the same bytes also added an event.
            if (unsigned const r = ProcessReceivedData(static_cast<unsigned>(n), buffer); r != 0)
                return r;
        }
        return 0;
    }
    // Public because the loop of LoopbackUAServer polls and reads it directly.
    int m_Fd;
};

// The messages of a written stream: letters, sequence number, request id.
struct SentMessage {
    std::string type;
    // This and the request id stay 0 for messages without a sequence header, such as HEL.
    uint32_t sequence;
    uint32_t request;
};

// Steps through the stream by the size field at offset 4, which counts the whole message with its
// header. On an encrypted channel the numbers read here are cipher text, and just the type can be
// used.
std::vector<SentMessage> SentMessages(std::string const& stream)
{
    std::vector<SentMessage> out;
    size_t at = 0;
    // Type, chunk letter and size take eight bytes; a shorter rest ends the walk.
    while (at + 8 <= stream.size()) {
        std::string const type = stream.substr(at, 3);
        uint32_t const size = ReadU32(stream, at + 4);
        // Zero stands for "no sequence header". It cannot be a real position, since a message
        // header comes before it.
        size_t sequenceAt = 0;
        // Eight header bytes, the channel id and the token id put the sequence header at 16.
        if (type == "MSG" || type == "CLO")
            sequenceAt = at + 16;
        else if (type == "OPN") {
            // An OPN has a channel id but no token id, so its three length-prefixed fields start
            // at 12. For the None policy's URI of 47 characters and two empty fields the sequence
            // header is at 12 + 51 + 4 + 4 = 71.
            sequenceAt = at + 12;
            for (int i = 0; i < 3; ++i) { // policy, certificate, thumbprint
                uint32_t const length = ReadU32(stream, sequenceAt);
                // The length 0xFFFFFFFF marks a null string, which has no bytes behind its length.
                sequenceAt += 4 + (length == 0xFFFFFFFF ? 0 : length);
            }
        }
        if (sequenceAt != 0)
            out.push_back({type, ReadU32(stream, sequenceAt), ReadU32(stream, sequenceAt + 4)});
        else
            out.push_back({type, 0, 0});
        at += size;
    }
    return out;
}

// An empty result means there is no package; `why` then holds the reason, which ends with
// `skipped` when the test is to be skipped.
std::string NodeOpcUaPackage(std::string const& skipped, std::string& why)
{
    return ZVTestNodeOpcUa(skipped, why);
}

// A macro, because GTEST_SKIP and FAIL return from the function they stand in, and that has to be
// the test itself. It declares `why` and the package variable in the test's scope, so it fits once
// in a scope.
#define ZV_NODE_OPCUA_OR_SKIP(package, skipped)                                                                   \
    std::string why;                                                                                              \
    std::string const package = NodeOpcUaPackage(skipped, why);                                                   \
    if (package.empty()) {                                                                                        \
        if (why.ends_with(skipped))                                                                               \
            GTEST_SKIP() << why;                                                                                  \
        FAIL() << why;                                                                                            \
    }

// Without a token the header carries a null node id, as suits the calls made before a session
// exists, such as OpenSecureChannel and CreateSession.
OpcUARequestHeader Header(uint32_t handle, OpcUANodeId const& token = OpcUANodeId())
{
    OpcUARequestHeader header;
    header.m_AuthenticationToken = token;
    header.m_Timestamp = UANow();
    header.m_RequestHandle = handle;
    // The hint is as long as the client waits for an answer.
    header.m_TimeoutHint = PeerTimeLimitMs;
    return header;
}

// Sends a request on the client role's channel and decodes the answer.
template <class Request, class Response>
::testing::AssertionResult CallService(SocketProtocol& client, Request const& request, Response& response)
{
    // Takes a new request id, with which the answer is compared below. Requests therefore go one
    // at a time, and no other id may be taken in between.
    OpcUAConnectionProtocol::MSGToSend message(client.GetNextRequestId(), Encoded(request));
    if (unsigned const r = client.SendUAMSG(std::move(message)); r != 0)
        return ::testing::AssertionFailure() << "send gave " << r;
    if (unsigned const r = client.ReceiveUntilDelivered(); r != 0)
        return ::testing::AssertionFailure() << "receive gave " << r << ": " << client.GetErrorText();
    // An answer can be well formed and still belong to another request, so the id is compared
    // before the body is decoded.
    if (client.GetRxMessageSequenceHeader().m_RequestId != client.GetLastRequestId())
        return ::testing::AssertionFailure() << "answer to request " << client.GetRxMessageSequenceHeader().m_RequestId;
    return Decoded(client.m_LastBody, response);
}

// Starts tests/fixtures/opcua-test-server.js (a None and a Basic256Sha256
// SignAndEncrypt endpoint) on a free port; ns is the namespace of its
// variable, certificate its DER certificate.
::testing::AssertionResult StartNodeOpcUaServer(ZVTestProcess& server, std::string const& package,
                                                ZVTestTempDir const& temp, int& port, uint16_t& ns,
                                                std::string& certificate)
{
    port = ZVTestFreePort();
    if (port == 0)
        return ::testing::AssertionFailure() << "no free port";
    // HOME points to the temporary folder, so files that the node process keeps under the home
    // directory land there.
    std::vector<std::string> const argv = {"env",   "HOME=" + temp.Path(), "node", ZV_TEST_FIXTURES "/opcua-test-server.js",
                                           package, temp.Path(),           std::to_string(port)};
    std::string error;
    if (!server.Start(argv, error))
        return ::testing::AssertionFailure() << error;
    // node-opcua writes its warnings to standard output too.
    std::string line;
    // Passes over other lines until READY or FAILED comes, or until ReadLine gives up after its
    // time limit.
    while (server.ReadLine(line, 120000) && line.rfind("READY ", 0) != 0 && line.rfind("FAILED", 0) != 0) {
        // The certificate is written as hex digits behind the five characters of "CERT ", two for
        // a byte: "CERT 3082" appends 0x30 and 0x82. It has to come before READY, where reading
        // stops.
        if (line.rfind("CERT ", 0) == 0)
            for (size_t i = 5; i + 1 < line.size(); i += 2)
                certificate += char(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    // After FAILED or a timeout the last line read goes into the message.
    if (line.rfind("READY ", 0) != 0)
        return ::testing::AssertionFailure() << "the node-opcua server did not start: " << line;
    // The namespace index follows the six characters of "READY ": "READY 2" gives 2.
    ns = static_cast<uint16_t>(std::stoi(line.substr(6)));
    return ::testing::AssertionSuccess();
}

// A Read of the value of the test server's variable ns;s=Answer.
OpcUAReadRequest AnswerRead(uint16_t ns, OpcUANodeId const& token)
{
    OpcUAReadRequest read;
    read.m_RequestHeader = Header(5, token);
    OpcUATypeReadValueId answer;
    answer.m_NodeId = OpcUANodeId(ns, std::string("Answer"));
    // Attribute 13 is Value in the standard's list of attributes.
    answer.m_AttributeId = 13;
    read.m_NodesToRead.push_back(answer);
    return read;
}

// tests/fixtures/opcua-test-server.js running on a folder of its own.
struct NodeOpcUaServer {
    // Declared before the process, so destroyed after it: the folder still exists while the
    // process object is taken down.
    ZVTestTempDir temp;
    ZVTestProcess process;
    int port = 0;
    uint16_t ns = 0;
    std::string certificate;

    ::testing::AssertionResult Start(std::string const& package)
    {
        return StartNodeOpcUaServer(process, package, temp, port, ns, certificate);
    }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port); }
};

// The client role against one node-opcua server for the whole suite: it
// takes seconds to start, and no case changes it.
class OpcUAConnectionNodeServer : public ::testing::Test {
public:
    // Runs once before the first case. It leaves its outcome in s_Server and s_Why, from which
    // SetUp skips or fails each case.
    static void SetUpTestSuite()
    {
        // Statics outlive a run of the suite, so a repeated run must not see an old reason.
        s_Why.clear();
        std::string const package = NodeOpcUaPackage(kSkipped, s_Why);
        if (package.empty())
            return;
        s_Server = std::make_unique<NodeOpcUaServer>();
        if (::testing::AssertionResult const started = s_Server->Start(package); !started) {
            s_Why = started.message();
            // Dropped after a failed start, so a non-null s_Server means that the server reported
            // READY.
            s_Server.reset();
        }
    }
    // Ends the server with the suite instead of leaving it to the destruction of statics at exit.
    static void TearDownTestSuite() { s_Server.reset(); }

    void SetUp() override
    {
        if (s_Server)
            return;
        // A reason ending with the skip text means the package is not there to try; another
        // reason, such as a failed start, fails the case.
        if (s_Why.ends_with(kSkipped))
            GTEST_SKIP() << s_Why;
        FAIL() << s_Why;
    }

    static constexpr char const* kSkipped = "the client role is not tried against node-opcua";
    static std::string s_Why;
    static std::unique_ptr<NodeOpcUaServer> s_Server;
};

std::string OpcUAConnectionNodeServer::s_Why;
std::unique_ptr<NodeOpcUaServer> OpcUAConnectionNodeServer::s_Server;

// A Hello of 64 KB buffers for the URL, and the answer to it.
unsigned SendHello(SocketProtocol& client, std::string const& url)
{
    OpcUAHelloRequest hello;
    hello.m_ReceiveBufferSize = 65536;
    hello.m_SendBufferSize = 65536;
    hello.m_EndpointUrl = url;
    BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
    hello.SaveUAItem(body);
    // A Hello has no sequence header and no request id, so none is taken here and the OPN that
    // follows gets the first.
    if (unsigned const r = client.SendUARequest(1, "HEL", &body); r != 0)
        return r;
    return client.ReceiveUntilDelivered();
}

// The client role against a node-opcua server: a whole session from Hello
// to CloseSecureChannel.
TEST_F(OpcUAConnectionNodeServer, ClientRoleRunsASessionWithNodeOpcUa)
{
    NodeOpcUaServer const& server = *s_Server;
    int const port = server.port;
    uint16_t const ns = server.ns;
    std::string const url = server.Url();

    int const fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    // The client owns fd from here on and closes it when the test ends, also after a failed
    // assertion.
    SocketProtocol client(true, 65536, 65536, fd);

    ASSERT_EQ(SendHello(client, url), 0u);
    // An ERR would be delivered with result 0 as well, so the event has to be looked at: 2 is the
    // type the server role sends its ACK with, and 6 is the ERR.
    ASSERT_EQ(client.m_Events.back().substr(0, 5), "CP 2 ") << client.m_Events.back();

    OpcUAOpenSecureChannelRequest open;
    open.m_RequestHeader = Header(1);
    open.m_SecurityMode = 1;
    open.m_RequestedLifetime = 600000;
    BinaryOutputBuffer openBody = Encoded(open);
    ASSERT_EQ(client.SendUAOPNRequest(client.GetNextRequestId(), {NoneUri, {}, {}}, &openBody), 0u);
    ASSERT_EQ(client.ReceiveUntilDelivered(), 0u);
    OpcUAOpenSecureChannelResponse opened;
    ASSERT_TRUE(Decoded(client.m_LastBody, opened));
    EXPECT_EQ(opened.m_ResponseHeader.m_ServiceResult, 0u);
    // The client must have taken both ids from the answer, because the messages that follow carry
    // them.
    EXPECT_EQ(client.GetSecurityChannelId(), opened.m_SecurityToken.m_ChannelId);
    EXPECT_EQ(client.GetCurrentTokenId(), opened.m_SecurityToken.m_TokenId);
    // The value is 1 once a channel without security is open. Before that it is 0, which the
    // server role below reads as "no channel".
    EXPECT_EQ(client.GetSecurityPolicy(), 1u);

    auto call = [&](auto const& request, auto& response) { return CallService(client, request, response); };

    OpcUAGetEndpointsRequest getEndpoints;
    getEndpoints.m_RequestHeader = Header(2);
    getEndpoints.m_EndpointUrl = url;
    OpcUAGetEndpointsResponse endpoints;
    ASSERT_TRUE(call(getEndpoints, endpoints));
    auto const none = std::find_if(endpoints.m_Endpoints.begin(), endpoints.m_Endpoints.end(), [](auto const& endpoint) {
        return endpoint.m_SecurityPolicyUri.GetString() == NoneUri;
    });
    ASSERT_NE(none, endpoints.m_Endpoints.end());
    // Just the port is compared, as the host name in the URL is the server's choice.
    EXPECT_NE(none->m_EndpointUrl.GetString().find(std::to_string(port)), std::string::npos);
    // The server chooses its policy ids, so the identity token sent later has to repeat the one
    // offered for anonymous users.
    std::string anonymousPolicy;
    for (OpcUAUserTokenPolicy const& policy : none->m_UserIdentityTokens)
        if (policy.m_TokenType == OpcUAUserTokenPolicy::TokenAnonymous)
            anonymousPolicy = policy.m_PolicyId.GetString();

    OpcUACreateSessionRequest create;
    create.m_RequestHeader = Header(3);
    create.m_ClientDescription.m_ApplicationUri = "urn:127.0.0.1:connection-test";
    create.m_ClientDescription.m_ApplicationType = 1;
    create.m_EndpointUrl = url;
    create.m_SessionName = "connection-test";
    // 32 bytes is the shortest client nonce the standard allows.
    create.m_ClientNonce.SetBytes(std::vector<uint8_t>(32, 7));
    create.m_RequestedSessionTimeout = 60000;
    OpcUACreateSessionResponse session;
    ASSERT_TRUE(call(create, session));
    ASSERT_EQ(session.m_ResponseHeader.m_ServiceResult, 0u);

    OpcUAActivateSessionRequest activate;
    // From here on the requests carry the authentication token from the CreateSession response, by
    // which the server finds the session.
    activate.m_RequestHeader = Header(4, session.m_AuthenticationToken);
    OpcUATypeAnonymousIdentityToken anonymous;
    anonymous.m_PolicyId = anonymousPolicy;
    activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
    OpcUAActivateSessionResponse activated;
    ASSERT_TRUE(call(activate, activated));
    ASSERT_EQ(activated.m_ResponseHeader.m_ServiceResult, 0u);

    OpcUAReadResponse values;
    ASSERT_TRUE(CallService(client, AnswerRead(ns, session.m_AuthenticationToken), values));
    ASSERT_EQ(values.m_Results.size(), 1u);
    // The type is checked as well, since GetSigned() alone would not show that the value arrived
    // as an Int32.
    EXPECT_EQ(values.m_Results[0].GetValue().GetType(), OpcUAVariant::TypeInt32);
    EXPECT_EQ(values.m_Results[0].GetValue().GetSigned(), 42);

    OpcUACloseSessionRequest closeSession;
    closeSession.m_RequestHeader = Header(6, session.m_AuthenticationToken);
    closeSession.m_DeleteSubscriptions = true;
    OpcUACloseSessionResponse closed;
    ASSERT_TRUE(call(closeSession, closed));
    EXPECT_EQ(closed.m_ResponseHeader.m_ServiceResult, 0u);

    OpcUACloseSecureChannelRequest closeChannel;
    closeChannel.m_RequestHeader = Header(7);
    BinaryOutputBuffer closeBody = Encoded(closeChannel);
    // CloseSecureChannel gets no response, so the next thing the client sees is the end of the
    // connection.
    ASSERT_EQ(client.SendUACLO(client.GetNextRequestId(), &closeBody), 0u);
    EXPECT_EQ(client.ReceiveUntilDelivered(), 2u) << "the server closes the connection after CLO";

    // Request ids and sequence numbers rise by one from the OPN on.
    std::vector<SentMessage> const sent = SentMessages(client.m_Written);
    std::vector<std::string> types;
    for (SentMessage const& m : sent)
        types.push_back(m.type);
    // The five MSG are GetEndpoints, CreateSession, ActivateSession, Read and CloseSession, one
    // chunk each.
    EXPECT_EQ(types, (std::vector<std::string> {"HEL", "OPN", "MSG", "MSG", "MSG", "MSG", "MSG", "CLO"}));
    // Entry 0 is the HEL, which has no numbers, so the comparison starts with the first MSG
    // against the OPN. Both numbers rise together because each request fits one chunk; more chunks
    // would take more sequence numbers for one request id.
    for (size_t i = 2; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].sequence, sent[i - 1].sequence + 1) << i;
        EXPECT_EQ(sent[i].request, sent[i - 1].request + 1) << i;
    }
}

// The client role on a Basic256Sha256 SignAndEncrypt channel to node-opcua:
// only with the server certificate its owner passed, and then through a
// session with application signatures both ways to a Read.
TEST_F(OpcUAConnectionNodeServer, ClientRoleOpensASecureChannelOnlyToTheTrustedServer)
{
    NodeOpcUaServer const& server = *s_Server;
    std::string const& serverCertificate = server.certificate;
    ASSERT_FALSE(serverCertificate.empty());
    int const port = server.port;
    uint16_t const ns = server.ns;
    std::string const url = server.Url();
    // Goes into the certificate and into the client description below, because a server compares
    // the two.
    std::string const applicationUri = "urn:127.0.0.1:secure-connection-test";
    // The two certificates take different key indexes, so that the client's key is not also the
    // key of the other server.
    ZVTestCertificate const clientCertificate({.bits = 2048, .uri = applicationUri, .keyIndex = 1});
    ZVTestCertificate const otherServer({.bits = 2048, .uri = "urn:other", .keyIndex = 0});
    std::string const policyUri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

    auto open = [&](SocketProtocol& client, std::string const& trusted) -> unsigned {
        // Set before the first message, since the policy and the trusted certificate decide how
        // the OPN is protected.
        EXPECT_EQ(client.SetSecurityPolicy(policyUri, false, &clientCertificate, trusted), 0u);
        // 99 marks a failed Hello, apart from the results 2 and 9 of receiving.
        if (SendHello(client, url) != 0)
            return 99;
        OpcUAOpenSecureChannelRequest request;
        request.m_RequestHeader = Header(1);
        // Mode 3 asks for signing and encryption, where the session without security uses 1.
        request.m_SecurityMode = 3;
        // The channel's keys are derived from the nonces of both sides, so this one is random.
        request.m_ClientNonce.SetRandomBytes(32);
        request.m_RequestedLifetime = 600000;
        BinaryOutputBuffer body = Encoded(request);
        // The algorithm header is left empty, because SetSecurityPolicy has already given the
        // policy and certificates; the session without security passes the None URI here.
        if (unsigned const r = client.SendUAOPNRequest(client.GetNextRequestId(), {}, &body); r != 0)
            return r;
        return client.ReceiveUntilDelivered();
    };

    {
        // Trusting another certificate, the client encrypts for a key the
        // server does not have: no channel, and no service request goes out.
        SocketProtocol client(true, 65536, 65536, ConnectLoopback(port));
        ASSERT_GE(client.m_Fd, 0);
        unsigned const r = open(client, otherServer.Der());
        // The server may close the connection, which gives a result other than 0, or send an ERR,
        // which is delivered as "CP 6 " with result 0. Both are a refusal.
        EXPECT_TRUE(r != 0 || client.m_Events.back().substr(0, 5) == "CP 6 ") << client.m_Events.back();
        // Zero means that the client did not take the channel as open.
        EXPECT_EQ(client.GetSecurityPolicy(), 0u);
        std::vector<std::string> types;
        for (SentMessage const& m : SentMessages(client.m_Written))
            types.push_back(m.type);
        EXPECT_EQ(types, (std::vector<std::string> {"HEL", "OPN"}));
    }

    // A new connection, since the one with the wrong certificate is of no more use.
    SocketProtocol client(true, 65536, 65536, ConnectLoopback(port));
    ASSERT_GE(client.m_Fd, 0);
    ASSERT_EQ(open(client, serverCertificate), 0u) << client.GetErrorText();
    OpcUAOpenSecureChannelResponse opened;
    ASSERT_TRUE(Decoded(client.m_LastBody, opened));
    EXPECT_EQ(client.GetSecurityPolicy(), unsigned(OpcUASecurityPolicy::Basic256Sha256));

    OpcUACreateSessionRequest create;
    create.m_RequestHeader = Header(3);
    create.m_ClientDescription.m_ApplicationUri = applicationUri;
    create.m_ClientDescription.m_ApplicationType = 1;
    create.m_EndpointUrl = url;
    // Doubles as a marker: the end of the test looks for this text in the bytes sent.
    create.m_SessionName = "session name sent encrypted";
    create.m_ClientNonce.SetRandomBytes(32);
    std::string const clientDer = clientCertificate.Der();
    // The server needs this certificate to check the client's signature in ActivateSession.
    create.m_ClientCertificate.SetBytes(std::vector<uint8_t>(clientDer.begin(), clientDer.end()));
    create.m_RequestedSessionTimeout = 60000;
    OpcUACreateSessionResponse session;
    ASSERT_TRUE(CallService(client, create, session));
    ASSERT_EQ(session.m_ResponseHeader.m_ServiceResult, 0u);
    auto const& clientNonce = create.m_ClientNonce.GetBytes();
    // The server signs the client's certificate followed by the client's nonce. Checking this with
    // the trusted certificate shows that the server holds its private key. Success is 1 here,
    // unlike the 0 of the send calls.
    EXPECT_EQ(client.VerifySignatureData(serverCertificate, clientDer, std::string(clientNonce.begin(), clientNonce.end()),
                                         session.m_ServerSignature),
              1u);
    std::string anonymousPolicy;
    for (OpcUATypeEndpointDescription const& endpoint : session.m_ServerEndpoints)
        for (OpcUAUserTokenPolicy const& policy : endpoint.m_UserIdentityTokens)
            if (policy.m_TokenType == OpcUAUserTokenPolicy::TokenAnonymous)
                anonymousPolicy = policy.m_PolicyId.GetString();

    OpcUAActivateSessionRequest activate;
    activate.m_RequestHeader = Header(4, session.m_AuthenticationToken);
    auto const& serverNonce = session.m_ServerNonce.GetBytes();
    // The counterpart of the check above: the client signs the server's certificate followed by
    // the nonce from the CreateSession response, so this has to wait for that response.
    ASSERT_TRUE(client.GenerateSignatureData(&clientCertificate, serverCertificate,
                                             std::string(serverNonce.begin(), serverNonce.end()),
                                             activate.m_ClientSignature));
    OpcUATypeAnonymousIdentityToken anonymous;
    anonymous.m_PolicyId = anonymousPolicy;
    activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
    OpcUAActivateSessionResponse activated;
    ASSERT_TRUE(CallService(client, activate, activated));
    ASSERT_EQ(activated.m_ResponseHeader.m_ServiceResult, 0u);

    OpcUAReadResponse values;
    ASSERT_TRUE(CallService(client, AnswerRead(ns, session.m_AuthenticationToken), values));
    ASSERT_EQ(values.m_Results.size(), 1u);
    EXPECT_EQ(values.m_Results[0].GetValue().GetSigned(), 42);
    // Nothing of the request crossed the wire readable.
    EXPECT_EQ(client.m_Written.find("session name sent encrypted"), std::string::npos);

    OpcUACloseSecureChannelRequest closeChannel;
    closeChannel.m_RequestHeader = Header(7);
    BinaryOutputBuffer closeBody = Encoded(closeChannel);
    ASSERT_EQ(client.SendUACLO(client.GetNextRequestId(), &closeBody), 0u);
    EXPECT_EQ(client.ReceiveUntilDelivered(), 2u);
}

// The server side of one connection, answering as the server's link does:
// Hello with an Acknowledge, OpenSecureChannel with a token, GetEndpoints
// with one canned endpoint; any other service gets an ERR.
class EndpointConnection : public SocketProtocol {
public:
    // False selects the server role. Its buffers of 16384 bytes are smaller than the 65536 the
    // clients offer, so the Acknowledge limits the clients' chunks.
    EndpointConnection(int fd, std::string endpointUrl)
        : SocketProtocol(false, 16384, 16384, fd), m_EndpointUrl(std::move(endpointUrl))
    {
    }
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override
    {
        // The base class records the event and keeps the body in m_LastBody, so it is called first
        // and the decoding below reads from there instead of from `body`.
        RecordingProtocol::OpcUACpReceiveConnectionProtocolMessage(type, size, body);
        if (type != HEL)
            return ReportGeneralError("Rx unsupported message type %s", GetLastMessageType());
        OpcUAHelloRequest hello;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(m_LastBody.data()),
                                       static_cast<unsigned>(m_LastBody.size()));
        hello.LoadUAItem(in);
        OpcUAHelloResponse ack;
        // What one side sends the other receives, so the limits are compared crosswise and the
        // smaller one counts: 65536 against 16384 gives 16384 in both directions.
        ack.m_ReceiveBufferSize = std::min(hello.m_SendBufferSize, GetReceiveBufferSize());
        ack.m_SendBufferSize = std::min(hello.m_ReceiveBufferSize, GetSendBufferSize());
        ack.m_MaxMessageSize = MaxMessageSize;
        ack.m_MaxChunkCount = MaxChunkCount;
        // This side keeps to the sizes it tells the client.
        SetReceiveBufferSize(ack.m_ReceiveBufferSize);
        SetSendBufferSize(ack.m_SendBufferSize);
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        ack.SaveUAItem(out);
        return SendUARequest(2, "ACK", &out);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) override
    {
        RecordingProtocol::OpcUACpReceiveOPNMessage(channelId, size, body);
        OpcUAOpenSecureChannelRequest request;
        // Another structure, or one that is cut short, is refused with an ERR.
        if (!Decoded(m_LastBody, request))
            return SendError(OpcUAStatusCode::Bad_DecodingError);
        OpcUAOpenSecureChannelResponse response;
        response.m_ResponseHeader = ResponseHeader(request.m_RequestHeader);
        response.m_SecurityToken.m_ChannelId = channelId;
        // Opening again gives the next id, so the new token can be told from the one before.
        response.m_SecurityToken.m_TokenId = GetCurrentTokenId() + 1;
        response.m_SecurityToken.m_CreatedAt = UANow();
        response.m_SecurityToken.m_RevisedLifetime = request.m_RequestedLifetime;
        // Made current before the response is sent, so the token is known here when the client's
        // first message with it arrives.
        SetCurrentTokenId(response.m_SecurityToken.m_TokenId, request.m_RequestedLifetime);
        BinaryOutputBuffer out = Encoded(response);
        // A response repeats the id of its request, because the client matches the two by it.
        return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, {NoneUri, {}, {}}, &out);
    }
    unsigned OpcUACpReceiveMSG(unsigned channelId, unsigned size, CBinaryInput& body) override
    {
        RecordingProtocol::OpcUACpReceiveMSG(channelId, size, body);
        // Without an OpenSecureChannel before it, a service message has no channel to belong to.
        if (GetSecurityPolicy() == 0)
            return SendError(OpcUAStatusCode::Bad_TcpSecureChannelUnknown);
        OpcUAGetEndpointsRequest request;
        // GetEndpoints is the one service answered. A GetEndpoints request that does not decode
        // gets this code too.
        if (!Decoded(m_LastBody, request))
            return SendError(0x800B0000); // Bad_ServiceUnsupported
        OpcUAGetEndpointsResponse response;
        response.m_ResponseHeader = ResponseHeader(request.m_RequestHeader);
        OpcUATypeEndpointDescription endpoint;
        endpoint.m_EndpointUrl = m_EndpointUrl;
        endpoint.m_Server.m_ApplicationUri = "urn:127.0.0.1:canned-server";
        endpoint.m_Server.m_ApplicationName.SetText("Canned server");
        endpoint.m_SecurityMode = 1;
        endpoint.m_SecurityPolicyUri = NoneUri;
        OpcUAUserTokenPolicy anonymous;
        anonymous.SetAnonymous();
        endpoint.m_UserIdentityTokens.push_back(anonymous);
        endpoint.m_TransportProfileUri = "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";
        response.m_Endpoints.push_back(endpoint);
        return SendUAMSG(OpcUAConnectionProtocol::MSGToSend(GetRxMessageSequenceHeader().m_RequestId, Encoded(response)));
    }
    // A refused message: an ERR, and the connection goes on.
    unsigned SendError(uint32_t code)
    {
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        OpcUAErrorMessage error;
        error.m_Error = code;
        error.m_Reason = "";
        error.SaveUAItem(out);
        // Returns the result of the sending, 0 when it went well, and not the error code; that is
        // why callers can return it and go on.
        return SendUARequest(6, "ERR", &out);
    }
    // Repeats the request's handle for the client to match. The service result keeps its default.
    static OpcUAResponseHeader ResponseHeader(OpcUARequestHeader const& request)
    {
        OpcUAResponseHeader header;
        header.m_Timestamp = UANow();
        header.m_RequestHandle = request.m_RequestHandle;
        return header;
    }

private:
    std::string m_EndpointUrl;
};

// A TCP server on 127.0.0.1 with a thread of its own serving any number of
// EndpointConnections, on a clock the test moves. Each connection that ends
// leaves its last protocol result (2 when the peer closed or the idle time
// ran out, 6 after CloseSecureChannel).
class LoopbackUAServer {
public:
    LoopbackUAServer()
    {
        m_Listen = ListenLoopback(m_Port);
        // On failure no thread is started, and Started() then tells the test so.
        if (m_Listen < 0 || pipe2(m_Wake, O_CLOEXEC) != 0)
            return;
        // Started last, when the listening socket and the pipe exist. The members declared after
        // m_Thread are initialised by now as well, since this is the constructor's body.
        m_Thread = std::thread([this] { Run(); });
    }
    ~LoopbackUAServer()
    {
        if (m_Thread.joinable()) {
            // The flag is set before the wake-up. The other way round the thread could go back to
            // poll without seeing it and sleep there until the time limit.
            m_Stop = true;
            Wake();
            m_Thread.join();
        }
        // Closed after the join, because Run() uses them until it ends. -1 marks one that was not
        // opened.
        for (int fd : {m_Listen, m_Wake[0], m_Wake[1]})
            if (fd >= 0)
                close(fd);
    }
    bool Started() const { return m_Thread.joinable(); }
    int Port() const { return m_Port; }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_Port) + "/canned"; }

    // Moves the clock and returns once the server has checked every
    // connection against it.
    void AdvanceClock(int64_t ms)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Now += ms;
        uint64_t const wanted = ++m_ClockGeneration;
        // The thread may be asleep in poll; without this it could go on sleeping for up to
        // PeerTimeLimitMs.
        Wake();
        // Waiting releases m_Mutex, which Run() needs to publish its progress.
        m_Changed.wait_for(lock, std::chrono::milliseconds(PeerTimeLimitMs), [&] { return m_CheckedGeneration >= wanted; });
    }
    // Waits until `open` connections are open and `ended` have ended.
    bool WaitFor(size_t open, size_t ended)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Both counts have to hold at the same moment; false means the time ran out. A connection
        // counts as open once the server has accepted it, which can be later than the client's
        // connect returns.
        return m_Changed.wait_for(lock, std::chrono::milliseconds(PeerTimeLimitMs),
                                  [&] { return m_Open == open && m_Ended.size() == ended; });
    }
    std::vector<unsigned> Ended()
    {
        // Returns a copy made under the lock, since the server's thread may append at the same
        // time.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Ended;
    }
    // Every byte the connections wrote, by connection in the order they ended.
    std::vector<std::string> Written()
    {
        // An index here belongs to the same connection as in Ended(), as both lists grow together.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Written;
    }

private:
    void Wake()
    {
        // The value does not matter, just that the pipe becomes readable.
        char const byte = 1;
        [[maybe_unused]] ssize_t const n = write(m_Wake[1], &byte, 1);
    }
    void Run()
    {
        // Used by this thread alone, so they need no lock; other threads see the counts and
        // results copied under m_Mutex. Those still open when Run() returns are closed by their
        // destructors.
        std::vector<std::unique_ptr<EndpointConnection>> connections;
        auto end = [&](size_t i, unsigned result) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Ended.push_back(result);
            // Copied before the erase, which destroys the connection and closes its socket.
            m_Written.push_back(connections[i]->m_Written);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            m_Open = connections.size();
            m_Changed.notify_all();
        };
        while (!m_Stop) {
            // Built anew in each round: the pipe is entry 0, the listener entry 1 and connection i
            // entry i + 2. The loop below relies on that offset, and a connection accepted later
            // in the round first gets an entry in the next.
            std::vector<pollfd> ready {{m_Wake[0], POLLIN, 0}, {m_Listen, POLLIN, 0}};
            for (auto const& c : connections)
                ready.push_back({c->m_Fd, POLLIN, 0});
            if (poll(ready.data(), ready.size(), PeerTimeLimitMs) < 0)
                break;
            if (ready[0].revents != 0) {
                char drain[64];
                // Takes up to 64 wake-ups at once. Bytes left in the pipe just cause another
                // round.
                [[maybe_unused]] ssize_t const n = read(m_Wake[0], drain, sizeof drain);
            }
            // Connections from the back, so that ending one keeps the
            // indexes of those before it.
            for (size_t i = connections.size(); i-- > 0;) {
                // Tests for any event and not just POLLIN, because a hang-up or an error is
                // reported too, and recv then gives the end.
                if (ready[i + 2].revents == 0)
                    continue;
                char buffer[2048];
                ssize_t const n = recv(connections[i]->m_Fd, buffer, sizeof buffer, 0);
                unsigned result = n <= 0 ? 2u : connections[i]->ProcessReceivedData(static_cast<unsigned>(n), buffer);
                // The protocol leaves the ERR to its owner. The result of sending it replaces this
                // one, so after a successful send the connection stays in the list, in its closing
                // state.
                if (result == OpcUAConnectionProtocol::ResultReportError) {
                    connections[i]->SetClosingState(true);
                    result = connections[i]->SendError(connections[i]->GetErrorCode());
                }
                // A connection goes on with 0 and 1 and is over from 2 on.
                if (result >= 2)
                    end(i, result);
            }
            if (ready[1].revents != 0) {
                // One accept in a round is enough: while more connections wait, the next poll
                // returns at once.
                int const fd = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    connections.push_back(std::make_unique<EndpointConnection>(fd, Url()));
                    // Without this the idle time would not follow the clock that the test moves.
                    connections.back()->SetClock([this] { return m_Now.load(); });
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Open = connections.size();
                    m_Changed.notify_all();
                }
            }
            // Goes through the whole list and not just the connections poll reported, because idle
            // ones cause no events. It runs from the back for the same reason as above.
            for (size_t i = connections.size(); i-- > 0;)
                if (connections[i]->CheckIdleTimeout() != 0)
                    end(i, OpcUAConnectionProtocol::ResultClosed);
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_CheckedGeneration = m_ClockGeneration;
            m_Changed.notify_all();
        }
    }

    int m_Listen = -1;
    int m_Port = 0;
    // Read end first, write end second, as pipe2 fills them.
    int m_Wake[2] = {-1, -1};
    std::thread m_Thread;
    // Atomic because the loop reads it without the mutex.
    std::atomic<bool> m_Stop {false};
    // Atomic because the connections' clock reads it without the mutex while a test thread may be
    // moving it.
    std::atomic<int64_t> m_Now {0};
    // Guards the two generations, m_Open, m_Ended and m_Written.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint64_t m_ClockGeneration = 0;
    uint64_t m_CheckedGeneration = 0;
    // A copy of the number of connections for other threads, which cannot look at the list itself.
    size_t m_Open = 0;
    std::vector<unsigned> m_Ended;
    std::vector<std::string> m_Written;
};

// node-opcua-client asks the server for its endpoints: the JSON it prints.
std::string GetEndpointsWithNodeOpcUa(std::string const& package, std::string const& folder, std::string const& url)
{
    std::string output;
    int const status = ZVTestProcess::Run({"env", "HOME=" + folder, "node", ZV_TEST_FIXTURES "/opcua-get-endpoints.js",
                                           package, folder, url},
                                          output, 120000);
    // A failure comes back as text too, so the caller's search for the expected JSON fails and can
    // print what the process wrote.
    return status == 0 ? output : "exit status " + std::to_string(status) + ": " + output;
}

TEST(OpcUAConnectionPeer, ServerRoleAnswersNodeOpcUaClient)
{
    ZV_NODE_OPCUA_OR_SKIP(package, "the server role is not tried against node-opcua")
    ZVTestTempDir temp;
    LoopbackUAServer server;
    ASSERT_TRUE(server.Started());
    std::string const output = GetEndpointsWithNodeOpcUa(package, temp.Path(), server.Url());
    // Searched for and not compared as a whole, because node-opcua writes its warnings to standard
    // output too.
    EXPECT_NE(output.find("{\"endpoints\":[{\"endpointUrl\":\"" + server.Url() + "\",\"securityPolicyUri\":\"" + NoneUri
                          + "\",\"securityMode\":1}]}"),
              std::string::npos)
        << output;
    ASSERT_TRUE(server.WaitFor(0, 1));
    // This result shows that the client ended with CloseSecureChannel; a connection that was just
    // dropped would leave 2.
    EXPECT_EQ(server.Ended(), std::vector<unsigned> {OpcUAConnectionProtocol::ResultCloseReceived});
}

// Connections that stay silent after connecting, or after their Hello, are
// closed when the clock passes ten seconds; a real client is answered
// while they are open and after they are gone.
TEST(OpcUAConnectionPeer, IdleConnectionsAreClosedWhileARealClientIsServed)
{
    ZV_NODE_OPCUA_OR_SKIP(package, "idle connections are not tried beside node-opcua")
    ZVTestTempDir temp;
    LoopbackUAServer server;
    ASSERT_TRUE(server.Started());
    constexpr size_t Idle = 1000;
    std::vector<int> sockets;
    std::string const hello = Frame("HEL", 'F', HelloBody());
    for (size_t i = 0; i < Idle; ++i) {
        int const fd = ConnectLoopback(server.Port());
        ASSERT_GE(fd, 0) << i;
        sockets.push_back(fd);
        // Odd indexes send a Hello, so 500 connections stay silent from the start and 500 after
        // their Acknowledge.
        if (i % 2 == 1)
            ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    }
    // A failed ASSERT returns from the test at once, and the destructor closes the sockets then
    // too. It is declared after the server, so they close before the server stops.
    struct Closer {
        std::vector<int>& fds;
        ~Closer()
        {
            for (int fd : fds)
                close(fd);
        }
    } closer {sockets};
    // The connects may have returned while connections still waited in the backlog, so the test
    // waits until the server has accepted them.
    ASSERT_TRUE(server.WaitFor(Idle, 0));

    std::string const endpoint = "\"endpointUrl\":\"" + server.Url() + "\"";
    EXPECT_NE(GetEndpointsWithNodeOpcUa(package, temp.Path(), server.Url()).find(endpoint), std::string::npos);
    // The one that ended is the node-opcua client's own; the idle ones are untouched by it.
    ASSERT_TRUE(server.WaitFor(Idle, 1));

    // The clock has stood at 0 until now, so the idle time of each connection equals the clock.
    // One millisecond below the limit none may close, and the next millisecond closes them.
    server.AdvanceClock(OpcUAConnectionProtocol::IdleTimeoutMs - 1);
    EXPECT_TRUE(server.WaitFor(Idle, 1));
    server.AdvanceClock(1);
    // The 1000 idle connections and the node-opcua client's earlier one.
    ASSERT_TRUE(server.WaitFor(0, Idle + 1));
    // Each idle socket sees its end (after the Acknowledge, for those that
    // sent a Hello).
    for (size_t i = 0; i < Idle; ++i) {
        pollfd ready {sockets[i], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, PeerTimeLimitMs), 1);
        char buffer[64];
        ssize_t const n = recv(sockets[i], buffer, sizeof buffer, 0);
        if (i % 2 == 1) {
            // Eight header bytes and five fields of four bytes: version, two buffer sizes, message
            // size and chunk count.
            ASSERT_EQ(n, 28) << i; // the Acknowledge
            // The Acknowledge has been read, so the socket becomes readable again just for the
            // close, which recv reports as 0.
            ASSERT_EQ(poll(&ready, 1, PeerTimeLimitMs), 1);
            EXPECT_EQ(recv(sockets[i], buffer, sizeof buffer, 0), 0) << i;
        } else
            EXPECT_EQ(n, 0) << i;
    }
    EXPECT_NE(GetEndpointsWithNodeOpcUa(package, temp.Path(), server.Url()).find(endpoint), std::string::npos);
}

// The messages of a stream, one per element.
std::vector<std::vector<unsigned char>> MessagesOf(std::string const& stream)
{
    std::vector<std::vector<unsigned char>> messages;
    // The size field at offset 4 leads to the next message: behind an Acknowledge of 28 bytes it
    // starts at 28. The stream has to end on a message boundary, because the copy takes the full
    // size.
    for (size_t at = 0; at + 8 <= stream.size(); at += ReadU32(stream, at + 4))
        messages.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + ReadU32(stream, at + 4)));
    return messages;
}

// Both roles' bytes of an exchange in memory (Hello, OpenSecureChannel, a
// GetEndpoints request in three chunks and its answer, a service the server
// refuses with an ERR, CloseSecureChannel) pass Wireshark's OPC UA dissector.
TEST(OpcUAConnectionPeer, BothRolesPassTheDissector)
{
    // With -1 as socket both sides just collect their writes, and the test carries the bytes
    // across.
    EndpointConnection server(-1, "opc.tcp://127.0.0.1:4840/canned");
    SocketProtocol client(true, 65536, 65536, -1);
    size_t toServer = 0;
    size_t toClient = 0;
    // One turn: what the client wrote since the last turn goes to the server, and the server's new
    // bytes go back. Offsets mark what was delivered and m_Written is not cleared, because the
    // dissector gets both whole streams at the end.
    auto exchange = [&] {
        std::string const request = client.m_Written.substr(toServer);
        toServer = client.m_Written.size();
        ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(request.size()), request.data()), 0u);
        std::string const answer = server.m_Written.substr(toClient);
        toClient = server.m_Written.size();
        ASSERT_EQ(client.ProcessReceivedData(static_cast<unsigned>(answer.size()), answer.data()), 0u);
    };
    OpcUAHelloRequest hello;
    hello.m_ReceiveBufferSize = 65536;
    hello.m_SendBufferSize = 65536;
    hello.m_EndpointUrl = "opc.tcp://127.0.0.1:4840/canned";
    BinaryOutputBuffer helloBody(BinaryStringLengthNotAllowed);
    hello.SaveUAItem(helloBody);
    ASSERT_EQ(client.SendUARequest(1, "HEL", &helloBody), 0u);
    exchange();
    OpcUAOpenSecureChannelRequest open;
    open.m_RequestHeader = Header(1);
    open.m_SecurityMode = 1;
    open.m_RequestedLifetime = 600000;
    BinaryOutputBuffer openBody = Encoded(open);
    ASSERT_EQ(client.SendUAOPNRequest(client.GetNextRequestId(), {NoneUri, {}, {}}, &openBody), 0u);
    exchange();
    OpcUAGetEndpointsRequest getEndpoints;
    getEndpoints.m_RequestHeader = Header(2);
    getEndpoints.m_EndpointUrl = "opc.tcp://127.0.0.1:4840/canned";
    // With its length field a URI takes 35 bytes and one to three digits, 37890 bytes for the
    // thousand. Two chunks of 16384 bytes are too small for that and three are enough, hence MSGC,
    // MSGC, MSGF below.
    for (int i = 0; i < 1000; ++i)
        getEndpoints.m_ProfileUris.push_back("http://example.invalid/profile/" + std::to_string(i));
    ASSERT_EQ(client.SendUAMSG({client.GetNextRequestId(), Encoded(getEndpoints)}), 0u);
    exchange();
    // The server role refuses a Read with an ERR but returns 0, so the exchange can go on to the
    // close.
    OpcUAReadRequest read;
    read.m_RequestHeader = Header(3);
    ASSERT_EQ(client.SendUAMSG({client.GetNextRequestId(), Encoded(read)}), 0u);
    exchange();
    OpcUACloseSecureChannelRequest closeChannel;
    closeChannel.m_RequestHeader = Header(4);
    BinaryOutputBuffer closeBody = Encoded(closeChannel);
    ASSERT_EQ(client.SendUACLO(client.GetNextRequestId(), &closeBody), 0u);
    // Not done through exchange(), which expects 0: here the server returns its close result, and
    // it writes no answer to carry back.
    ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(client.m_Written.size() - toServer),
                                         client.m_Written.data() + toServer),
              OpcUAConnectionProtocol::ResultCloseReceived);

    std::vector<std::vector<unsigned char>> messages = MessagesOf(client.m_Written);
    std::vector<std::vector<unsigned char>> const answers = MessagesOf(server.m_Written);
    // The client's messages come first and the server's behind them, not in the order of the
    // exchange; the expected types are listed the same way, seven and then four.
    messages.insert(messages.end(), answers.begin(), answers.end());
    std::vector<std::string> types;
    for (auto const& m : messages)
        types.push_back(std::string(m.begin(), m.begin() + 4));
    ASSERT_EQ(types, (std::vector<std::string> {"HELF", "OPNF", "MSGC", "MSGC", "MSGF", "MSGF", "CLOF", "ACKF", "OPNF",
                                                "MSGF", "ERRF"}));
    // The -d option ties TCP port 4840 to OPC UA, so it has to name the port the frames are given.
    ZVDissectorResult const result = ZVCheckFramesWithDissector(messages, ZVDissectorTransport::Tcp, 4840, "opcua",
                                                                {"opcua.transport.type"},
                                                                {"-d", "tcp.port==4840,opcua"});
    // Without a usable dissector the test is skipped, though the checks above have run by then.
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    // One packet for each message, so a message that was lost or merged with another would show.
    EXPECT_EQ(result.packets.size(), messages.size());
}

} // namespace

} // namespace ZV_TEST_FILE_ID
