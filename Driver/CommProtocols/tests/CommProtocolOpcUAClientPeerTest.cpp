// The OPC UA client link against a node-opcua server on 127.0.0.1
// (tests/fixtures/opcua-client-link-server.js, its PKI in a temporary
// folder), over the driver kit's port on a TCP connection. A transaction
// built here from the stack's types runs a whole session, on the None
// policy and on Basic256Sha256 SignAndEncrypt with the server certificate
// that GetEndpoints showed over None; trusting another certificate, no
// channel opens. The bytes at the port of every run pass tshark's OPC UA
// dissector.
#include "CommProtocolOpcUAClient.h"

#include "MessageHintsSend.h"
#include "OpcUATestServerConnection.h"
#include "PeerLink.h"

#include "OpcUAExtensionObject.h"
#include "OpcUAHelloMessages.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStructures.h"

#include "ZVTestCertificate.h"
#include "ZVTestDissector.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Messages = COpcUATestServerConnection;

// Every wait on the server ends after this long at the most.
constexpr int AnswerTimeLimitMs = 30000;

std::string const NoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";
std::string const Basic256Sha256Uri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
std::string const ClientUri = "urn:127.0.0.1:client-link-test";
// A recognisable text that the secure test searches for in the bytes sent.
std::string const SessionName = "session name sent encrypted";

// An OPC UA time counts 100 ns ticks from the start of 1601. The sum shifts Unix milliseconds to
// that start, and the factor turns milliseconds into ticks: Unix time 0 gives 116444736000000000.
int64_t UANow()
{
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    return (ms + 11644473600000LL) * 10000;
}

// Requests made before a session exists leave the token at its null default. The later ones must
// pass the token from the CreateSession response, which ties them to the session.
OpcUARequestHeader Header(uint32_t handle, OpcUANodeId const& token = OpcUANodeId())
{
    OpcUARequestHeader header;
    header.m_AuthenticationToken = token;
    header.m_Timestamp = UANow();
    header.m_RequestHandle = handle;
    // The server is given the same limit as the local wait, so it need not work on an answer that
    // nobody waits for any more.
    header.m_TimeoutHint = AnswerTimeLimitMs;
    return header;
}

// Copies raw bytes such as nonces and certificates into a string by range, so zero bytes inside
// them are kept.
std::string Text(OpcUAByteString const& bytes)
{
    return std::string(bytes.GetBytes().begin(), bytes.GetBytes().end());
}

// The client link, recording the bytes it gives the port and takes from it
// and noting when its link fails.
class RecordingClientLink : public CommProtocolOpcUAClient {
public:
    RecordingClientLink(CFullDuplexIO* io, CCommMessageHandler* handler)
        : CommProtocolOpcUAClient(io, handler, "OpcUAClient", false)
    {
    }
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override
    {
        {
            // The lock covers only the append. The base class may send from inside the call below,
            // which enters OpcUACpWriteSocketData and takes the same non-recursive mutex.
            // Recording first also means that the bytes are already stored when the handler sees
            // their message.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Received.append(reinterpret_cast<char const*>(bytes), count);
        }
        return CommProtocolOpcUAClient::IOReceiveData(addressLength, address, count, bytes);
    }
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        {
            // This is the last step before the socket, so on a secure channel the recorded bytes
            // are the encrypted ones.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Sent.append(static_cast<char const*>(data), length);
        }
        return CommProtocolOpcUAClient::OpcUACpWriteSocketData(data, length, written);
    }
    // Also a log line, so that a wait on the handler sees it.
    void IOLinkFailed() override
    {
        CommProtocolOpcUAClient::IOLinkFailed();
        {
            // Set under the lock and then notified, so WaitForLinkFailure cannot miss the change
            // between its check and its sleep.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bLinkFailed = true;
            m_Changed.notify_all();
        }
        // Logged with the lock released. Connection::Call compares log texts with this exact line,
        // so both use the one constant.
        CommProtocol::PrintLog("%s", LinkFailedLine);
    }
    static constexpr char const* LinkFailedLine = "test: the link failed";
    // The predicate is checked before sleeping, so a failure that came earlier counts at once.
    // False means that the link was still up after the time limit.
    bool WaitForLinkFailure()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(AnswerTimeLimitMs), [this] { return m_bLinkFailed; });
    }
    // Returns a copy made under the lock, because the port's thread may still be appending.
    std::string Sent()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Sent;
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Received;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::string m_Sent;
    std::string m_Received;
    bool m_bLinkFailed = false;
};

// Reads four bytes, lowest first: 1C 00 00 00 gives 28. The cast to unsigned char comes first
// because a negative char such as 0xFF would otherwise widen to 0xFFFFFFFF. The caller makes sure
// that at + 3 is inside the string.
uint32_t ReadU32(std::string const& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]))
           | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The OPC UA messages of a stream, one per element.
std::vector<Bytes> MessagesOf(std::string const& stream)
{
    std::vector<Bytes> messages;
    // A message starts with three letters of type, a chunk letter and a four-byte size that counts
    // these 8 bytes too. The loop needs a whole header before it reads the size at offset 4.
    for (size_t at = 0; at + 8 <= stream.size();) {
        uint32_t const size = ReadU32(stream, at + 4);
        // A size below 8 cannot be real, and 0 would keep the loop in place for ever. An
        // incomplete message at the end is left out: with 33 bytes and a first message of 28, the
        // remaining 5 are ignored.
        if (size < 8 || at + size > stream.size())
            break;
        messages.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return messages;
}

std::vector<std::string> TypesOf(std::vector<Bytes> const& messages)
{
    std::vector<std::string> types;
    // The first three letters of each message. MessagesOf gives no message shorter than 8 bytes,
    // so they are always present.
    for (Bytes const& m : messages)
        types.emplace_back(m.begin(), m.begin() + 3);
    return types;
}

// The request ids of the OPN, MSG and CLO messages of a None stream.
std::vector<uint32_t> NoneRequestIds(std::string const& stream)
{
    // Works only where the bytes are readable, hence the None policy. Hello has no request id and
    // adds nothing to the list.
    std::vector<uint32_t> ids;
    for (Bytes const& m : MessagesOf(stream)) {
        std::string const bytes(m.begin(), m.end());
        std::string const type = bytes.substr(0, 3);
        // Behind the 8-byte header come channel id, token id and sequence number, four bytes each,
        // which puts the request id at 8 + 12 = 20.
        if (type == "MSG" || type == "CLO")
            ids.push_back(ReadU32(bytes, 20));
        else if (type == "OPN") {
            // An OPN has the channel id at 8 and then three strings of varying length, so its
            // request id has no fixed place.
            size_t at = 12;
            for (int i = 0; i < 3; ++i) { // policy, certificate, thumbprint
                // A length of 0xFFFFFFFF means a null string with no bytes behind it. On None the
                // policy name has 47 characters and the other two are null: 12 + 51 + 4 + 4 = 71,
                // where the sequence number stands, and the request id follows at 75.
                uint32_t const length = ReadU32(bytes, at);
                at += 4 + (length == 0xFFFFFFFF ? 0 : length);
            }
            ids.push_back(ReadU32(bytes, at + 4));
        }
    }
    return ids;
}

// tests/fixtures/opcua-client-link-server.js for the whole suite.
struct NodeOpcUaServer {
    // Declared before the process, so it is destroyed after it: the server's files stay in place
    // as long as the process object does.
    ZVTestTempDir folder;
    ZVTestProcess process;
    int port = 0;
    uint16_t ns = 0;
    std::string error;

    bool Start(std::string const& package)
    {
        port = ZVTestFreePort();
        // Started through env to point HOME at the temporary folder, so what the server writes to
        // its home directory does not land in the user's. The script takes the package, the folder
        // and the port in this order.
        std::vector<std::string> const argv = {"env",   "HOME=" + folder.Path(),
                                               "node",  ZV_TEST_FIXTURES "/opcua-client-link-server.js",
                                               package, folder.Path(),
                                               std::to_string(port)};
        if (!process.Start(argv, error))
            return false;
        // node-opcua writes its warnings to standard output too.
        std::string line;
        // Skips other output until the script reports READY or FAILED, or until a line fails to
        // come within 120 seconds.
        while (process.ReadLine(line, 120000) && line.rfind("READY ", 0) != 0 && line.rfind("FAILED", 0) != 0) {
        }
        // Covers both a FAILED line and a read that gave up; the last line read goes into the
        // error text.
        if (line.rfind("READY ", 0) != 0) {
            error = "the node-opcua server did not start: " + line;
            return false;
        }
        // The number behind "READY " is the namespace index of the test variable: "READY 2" gives
        // 2.
        ns = static_cast<uint16_t>(std::stoi(line.substr(6)));
        return true;
    }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port); }
};

// One server serves all tests of the suite, because starting it is slow. The variable on it
// therefore keeps its value from one test to the next.
class OpcUAClientLinkPeer : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        std::string why;
        std::string const package =
            ZVTestNodeOpcUa("the OPC UA client link is not tried against node-opcua", why);
        s_Skip = why;
        // Without the package no server object is made and s_Skip holds the reason, which SetUp
        // turns into a skip.
        if (package.empty())
            return;
        s_Server = std::make_unique<NodeOpcUaServer>();
        // The object stays, but s_Skip now holds the start error, so each test fails with it in
        // SetUp.
        if (!s_Server->Start(package))
            s_Skip = s_Server->error;
    }
    static void TearDownTestSuite() { s_Server.reset(); }

    void SetUp() override
    {
        if (!s_Server || !s_Skip.empty()) {
            // A missing package is a skip, while a server that was found and did not start is a
            // failure. The two are told apart by the end of the text, which must stay the same as
            // the one passed to ZVTestNodeOpcUa above.
            if (s_Skip.ends_with("the OPC UA client link is not tried against node-opcua"))
                GTEST_SKIP() << s_Skip;
            FAIL() << s_Skip;
        }
    }

    static std::string s_Skip;
    static std::unique_ptr<NodeOpcUaServer> s_Server;
};

std::string OpcUAClientLinkPeer::s_Skip;
std::unique_ptr<NodeOpcUaServer> OpcUAClientLinkPeer::s_Server;

// One connection of the client link to the server and the transactions
// on it; every call waits for its answer.
class Connection {
public:
    // policy, when given, is set before the port starts.
    ::testing::AssertionResult Open(int port, std::function<void(RecordingClientLink&)> const& policy = {})
    {
        std::string error;
        // The steps depend on each other: the TCP connection first, then the client on its port
        // and handler, then the security policy, and last the start of the port.
        if (!m_Link.ConnectTcp(static_cast<unsigned short>(port), error))
            return ::testing::AssertionFailure() << error;
        auto client = std::make_unique<RecordingClientLink>(m_Link.Port(), m_Link.Handler());
        // Kept because m_Link takes ownership of the client in Start. The pointer is good as long
        // as m_Link holds the client.
        m_pClient = client.get();
        if (policy)
            policy(*m_pClient);
        if (!m_Link.Start(std::move(client)))
            return ::testing::AssertionFailure() << "the port did not start";
        return ::testing::AssertionSuccess();
    }

    // Sends the body with send hint 0 = kind and waits for the next message
    // to the handler: its receive hint 0 and bytes.
    ::testing::AssertionResult Call(int kind, Bytes const& body, int& answerKind, Bytes& answer)
    {
        // Shared with the posted lambda, so the frame lives until the port's thread has used it,
        // even if this call has already given up waiting.
        auto frame = std::make_shared<IOTxFrameBuffer>();
        frame->ResetTxFrame();
        frame->PutBytes(body.data(), static_cast<unsigned int>(body.size()));
        // Counted before the message is posted. Counted afterwards, a quick answer could be
        // included already and the wait would run to its limit.
        size_t const before = m_Link.Handler()->GetMessages().size();
        // The send runs on the port's thread, where the link keeps its state.
        m_Link.Port()->Post([this, frame, kind] {
            MessageHintsSend hints;
            hints.SetIntValue(0, kind);
            m_pClient->SendDataMessage(*frame, hints);
        });
        // Two events end the wait: one more received message than before, or the log line of a
        // failed link. Without the second, a server that closes the connection would cost the full
        // 30 seconds.
        bool const answered = m_Link.Handler()->WaitUntil(
            [before](std::vector<CRecordingMessageHandler::Call> const& calls) {
                size_t messages = 0;
                for (auto const& call : calls) {
                    if (call.type == CRecordingMessageHandler::CallType::Log && call.text == RecordingClientLink::LinkFailedLine)
                        return true;
                    messages += call.type == CRecordingMessageHandler::CallType::ProcessRxMessage;
                }
                return messages > before;
            },
            AnswerTimeLimitMs);
        if (!answered)
            return ::testing::AssertionFailure() << "no answer to a message of kind " << kind;
        // The wait ended but no message came, so it was the failure line that ended it.
        if (m_Link.Handler()->GetMessages().size() == before)
            return ::testing::AssertionFailure() << "the link failed instead of an answer to a message of kind " << kind;
        auto const calls = m_Link.Handler()->GetCalls();
        // Searched from the end, so the newest received message is taken.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
                answerKind = it->hints.GetIntValue(0);
                answer = it->frame;
                break;
            }
        return ::testing::AssertionSuccess();
    }
    template <class Request, class Response>
    ::testing::AssertionResult Service(Request const& request, Response& response)
    {
        int kind = 0;
        Bytes answer;
        if (auto const r = Call(CommProtocolOpcUAClient::SendServiceMessage, Messages::EncodedBody(request), kind, answer);
            !r)
            return r;
        // Checked before decoding, since an error message from the server has a different body.
        if (kind != CommProtocolOpcUAClient::ReceivedServiceMessage)
            return ::testing::AssertionFailure() << "an answer of kind " << kind;
        if (!Messages::Decode(answer, response))
            return ::testing::AssertionFailure() << "the answer is not a " << Response::UABinaryEncoding;
        // A response can decode well and still report failure. Zero is Good; anything else is
        // shown in hex.
        if (response.m_ResponseHeader.m_ServiceResult != 0)
            return ::testing::AssertionFailure() << "service result " << std::hex << response.m_ResponseHeader.m_ServiceResult;
        return ::testing::AssertionSuccess();
    }
    // Hello and its Acknowledge.
    ::testing::AssertionResult Hello(std::string const& url)
    {
        int kind = 0;
        Bytes answer;
        if (auto const r = Call(CommProtocolOpcUAClient::SendHello, Messages::HelloBody(url), kind, answer); !r)
            return r;
        if (kind != OpcUAConnectionProtocol::ACK)
            return ::testing::AssertionFailure() << "an answer of kind " << kind << " to the Hello";
        return ::testing::AssertionSuccess();
    }
    // OpenSecureChannel Issue; kind is the answer's.
    ::testing::AssertionResult OpenSecureChannel(int securityMode, int& kind, OpcUAOpenSecureChannelResponse& opened)
    {
        OpcUAOpenSecureChannelRequest open;
        open.m_RequestHeader = Header(1);
        open.m_RequestType = 0;
        open.m_SecurityMode = securityMode;
        // Mode 1 is None, which derives no keys and sends no nonce. For the secure policy the 32
        // random bytes go into the channel keys.
        if (securityMode != 1)
            open.m_ClientNonce.SetRandomBytes(32);
        open.m_RequestedLifetime = 600000;
        Bytes answer;
        if (auto const r = Call(CommProtocolOpcUAClient::SendOpenSecureChannel, Messages::EncodedBody(open), kind, answer);
            !r)
            return r;
        // An answer of another kind still counts as success here and is left to the caller through
        // kind, because one test expects an error message at this point.
        if (kind == CommProtocolOpcUAClient::ReceivedOpenSecureChannel && !Messages::Decode(answer, opened))
            return ::testing::AssertionFailure() << "the OpenSecureChannel response does not decode";
        return ::testing::AssertionSuccess();
    }
    // fn on the port's thread, where the link's state lives.
    template <class Fn> auto OnPortThread(Fn fn)
    {
        // The lambda may refer to the local task because get() below does not return before the
        // task has given its result. For the same reason this must not be called from the port's
        // own thread, which would then wait for itself.
        std::packaged_task<decltype(fn())()> task(fn);
        auto result = task.get_future();
        m_Link.Port()->Post([&task] { task(); });
        return result.get();
    }
    // CloseSecureChannel; the server then closes the connection.
    ::testing::AssertionResult CloseSecureChannel()
    {
        OpcUACloseSecureChannelRequest close;
        close.m_RequestHeader = Header(99);
        BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
        Messages::Encode(close, body);
        // Sent directly and not through Call, as no response follows. The request id comes from
        // the link's own counter, so the ids on the wire stay in sequence.
        unsigned const r = OnPortThread([&] { return m_pClient->SendUACLO(m_pClient->GetNextRequestId(), &body); });
        if (r != 0)
            return ::testing::AssertionFailure() << "CloseSecureChannel gave " << r;
        // The closed connection is the only sign that the server has accepted the request.
        if (!m_pClient->WaitForLinkFailure())
            return ::testing::AssertionFailure() << "the server kept the connection after CloseSecureChannel";
        return ::testing::AssertionSuccess();
    }
    // Hello and OpenSecureChannel on the None policy.
    ::testing::AssertionResult OpenNone(std::string const& url)
    {
        if (auto const r = Hello(url); !r)
            return r;
        int kind = 0;
        OpcUAOpenSecureChannelResponse opened;
        if (auto const r = OpenSecureChannel(1, kind, opened); !r)
            return r;
        if (kind != CommProtocolOpcUAClient::ReceivedOpenSecureChannel)
            return ::testing::AssertionFailure() << "an answer of kind " << kind << " to the OpenSecureChannel";
        // Compares the id in the server's response with the one the link will put into its next
        // messages, read on the port's thread.
        if (opened.m_SecurityToken.m_ChannelId != OnPortThread([this] { return m_pClient->GetSecurityChannelId(); }))
            return ::testing::AssertionFailure() << "the link took another channel id";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult GetEndpoints(std::string const& url, OpcUAGetEndpointsResponse& endpoints)
    {
        OpcUAGetEndpointsRequest request;
        request.m_RequestHeader = Header(2);
        request.m_EndpointUrl = url;
        return Service(request, endpoints);
    }
    void Stop() { m_Link.Port()->Stop(); }

    PeerLink m_Link;
    RecordingClientLink* m_pClient = nullptr;
};

// CreateSession, ActivateSession (anonymous), Read, Write and Read back,
// CloseSession on an open channel. certificate and key, when given, are
// the client's on a secure channel whose server certificate is
// serverCertificate.
void RunSession(Connection& c, uint16_t ns, std::string const& url, ZVTestCertificate const* clientCertificate,
                std::string const& serverCertificate, double written)
{
    // ASSERT_TRUE leaves only this function on failure, which is why it returns void; the caller
    // goes on with its own checks.
    OpcUACreateSessionRequest create;
    create.m_RequestHeader = Header(3);
    create.m_ClientDescription.m_ApplicationUri = ClientUri;
    create.m_ClientDescription.m_ApplicationType = 1;
    create.m_EndpointUrl = url;
    create.m_SessionName = SessionName;
    // The server has to sign this nonce together with the client certificate, which is checked
    // below when the channel is secure.
    create.m_ClientNonce.SetRandomBytes(32);
    std::string clientDer;
    if (clientCertificate != nullptr) {
        clientDer = clientCertificate->Der();
        create.m_ClientCertificate.SetBytes(std::vector<uint8_t>(clientDer.begin(), clientDer.end()));
    }
    create.m_RequestedSessionTimeout = 60000;
    OpcUACreateSessionResponse session;
    ASSERT_TRUE(c.Service(create, session));
    // The anonymous token policy of the endpoint this channel uses.
    std::string const channelPolicy = clientCertificate != nullptr ? Basic256Sha256Uri : NoneUri;
    std::string anonymousPolicy;
    // Every endpoint names its own token policies, so the id is taken from the one whose security
    // policy this channel uses. If none matches, the id stays empty.
    for (OpcUATypeEndpointDescription const& endpoint : session.m_ServerEndpoints)
        if (endpoint.m_SecurityPolicyUri.GetString() == channelPolicy)
            for (OpcUAUserTokenPolicy const& policy : endpoint.m_UserIdentityTokens)
                if (policy.m_TokenType == OpcUAUserTokenPolicy::TokenAnonymous)
                    anonymousPolicy = policy.m_PolicyId.GetString();

    OpcUAActivateSessionRequest activate;
    activate.m_RequestHeader = Header(4, session.m_AuthenticationToken);
    // On the None policy neither side signs, so both steps are left out.
    if (clientCertificate != nullptr) {
        std::string const clientNonce = Text(create.m_ClientNonce);
        // The server proves that it holds its private key by signing the client certificate
        // followed by the client nonce. A result of 1 means that the signature fits.
        EXPECT_EQ(c.OnPortThread([&] {
                      return c.m_pClient->VerifySignatureData(serverCertificate, clientDer, clientNonce,
                                                              session.m_ServerSignature);
                  }),
                  1u);
        std::string const serverNonce = Text(session.m_ServerNonce);
        // The proof in the other direction: the server certificate followed by the server's nonce,
        // signed with the client's key. The nonce comes from the CreateSession response, so this
        // cannot be done earlier.
        ASSERT_TRUE(c.OnPortThread([&] {
            return c.m_pClient->GenerateSignatureData(clientCertificate, serverCertificate, serverNonce,
                                                      activate.m_ClientSignature);
        }));
    }
    OpcUATypeAnonymousIdentityToken anonymous;
    anonymous.m_PolicyId = anonymousPolicy;
    activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
    OpcUAActivateSessionResponse activated;
    ASSERT_TRUE(c.Service(activate, activated));

    OpcUATypeReadValueId level;
    level.m_NodeId = OpcUANodeId(ns, std::string("Level"));
    // Attribute 13 is the Value of a node.
    level.m_AttributeId = 13;
    // Hands its result back by reference because ASSERT macros need a function that returns void.
    auto read = [&](double& value) {
        OpcUAReadRequest request;
        request.m_RequestHeader = Header(5, session.m_AuthenticationToken);
        request.m_NodesToRead.push_back(level);
        OpcUAReadResponse response;
        ASSERT_TRUE(c.Service(request, response));
        ASSERT_EQ(response.m_Results.size(), 1u);
        // The type is checked before GetDouble is called on the variant.
        ASSERT_EQ(response.m_Results[0].GetValue().GetType(), OpcUAVariant::TypeDouble);
        value = response.m_Results[0].GetValue().GetDouble();
    };
    double before = 0;
    read(before);
    // If the variable already held the value, a write without effect would pass. The tests share
    // the server, so each run must write a value of its own, here 47.25 and -3.5.
    EXPECT_NE(before, written);

    OpcUAWriteRequest write;
    write.m_RequestHeader = Header(6, session.m_AuthenticationToken);
    OpcUATypeWriteValue value;
    value.m_NodeId = level.m_NodeId;
    value.m_AttributeId = 13;
    OpcUAVariant variant;
    variant.SetDouble(written);
    value.m_Value.SetValue(variant);
    write.m_NodesToWrite.push_back(value);
    OpcUAWriteResponse wrote;
    ASSERT_TRUE(c.Service(write, wrote));
    ASSERT_EQ(wrote.m_Results.size(), 1u);
    // A Write reports a status for each node besides the service result, and 0 is Good.
    EXPECT_EQ(wrote.m_Results[0], 0u);
    double after = 0;
    read(after);
    // Exact comparison is right: both test values have an exact binary form and travel as doubles.
    EXPECT_EQ(after, written);

    OpcUACloseSessionRequest closeSession;
    closeSession.m_RequestHeader = Header(7, session.m_AuthenticationToken);
    closeSession.m_DeleteSubscriptions = true;
    OpcUACloseSessionResponse closed;
    ASSERT_TRUE(c.Service(closeSession, closed));
}

// The messages both ways of a run pass the dissector; the Info column of
// each packet is returned.
std::vector<std::string> CheckWithDissector(Connection& c, int port, bool& skipped)
{
    // All messages sent come first and the answers after them, not in the order they crossed the
    // wire. Each is still a whole message, which is what the dissector checks.
    std::vector<Bytes> messages = MessagesOf(c.m_pClient->Sent());
    std::vector<Bytes> const answers = MessagesOf(c.m_pClient->Received());
    messages.insert(messages.end(), answers.begin(), answers.end());
    ZVDissectorResult const result =
        ZVCheckFramesWithDissector(messages, ZVDissectorTransport::Tcp, static_cast<unsigned short>(port), "opcua",
                                   {"_ws.col.Info"}, {"-d", "tcp.port==" + std::to_string(port) + ",opcua"});
    // Lets the caller tell a dissector that could not run from one that found nothing, as the list
    // is empty in both cases.
    skipped = result.skipped;
    std::vector<std::string> info;
    if (result.skipped)
        return info;
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.packets.size(), messages.size());
    for (size_t i = 0; i < result.packets.size(); ++i)
        info.push_back(result.Field(i, "_ws.col.Info"));
    return info;
}

TEST_F(OpcUAClientLinkPeer, NoneSessionReadsAndWritesTheVariable)
{
    NodeOpcUaServer const& server = *s_Server;
    Connection c;
    ASSERT_TRUE(c.Open(server.port));
    ASSERT_TRUE(c.OpenNone(server.Url()));
    OpcUAGetEndpointsResponse endpoints;
    ASSERT_TRUE(c.GetEndpoints(server.Url(), endpoints));
    // The server offers one endpoint for None and one for Basic256Sha256.
    EXPECT_EQ(endpoints.m_Endpoints.size(), 2u);

    RunSession(c, server.ns, server.Url(), nullptr, std::string(), 47.25);
    ASSERT_TRUE(c.CloseSecureChannel());
    // Stopped before the recorded bytes are read, so that both records are final.
    c.Stop();

    std::string const sent = c.m_pClient->Sent();
    // The seven MSG are GetEndpoints, CreateSession, ActivateSession, Read, Write, Read and
    // CloseSession, each in a single chunk.
    EXPECT_EQ(TypesOf(MessagesOf(sent)),
              (std::vector<std::string> {"HEL", "OPN", "MSG", "MSG", "MSG", "MSG", "MSG", "MSG", "MSG", "CLO"}));
    std::vector<uint32_t> const ids = NoneRequestIds(sent);
    // Nine ids: the OPN, seven MSG and the CLO. Each is one above the last, also for the CLO,
    // which took its id by another way than the service calls.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1) << i;

    bool skipped = false;
    std::vector<std::string> const info = CheckWithDissector(c, server.port, skipped);
    // Returns and does not mark the test as skipped, as everything before this has been checked.
    if (skipped)
        return;
    std::string all;
    for (std::string const& line : info)
        all += line + "\n";
    // On None the dissector can read the bodies, so each service must appear by name in both
    // directions. CloseSecureChannel has only a request.
    for (char const* service : {"Hello message", "Acknowledge message", "OpenSecureChannelRequest",
                                "OpenSecureChannelResponse", "GetEndpointsRequest", "GetEndpointsResponse",
                                "CreateSessionRequest", "CreateSessionResponse", "ActivateSessionRequest",
                                "ActivateSessionResponse", "ReadRequest", "ReadResponse", "WriteRequest",
                                "WriteResponse", "CloseSessionRequest", "CloseSessionResponse",
                                "CloseSecureChannelRequest"})
        EXPECT_NE(all.find(service), std::string::npos) << service << " is not among\n" << all;
}

// The Basic256Sha256 certificate of the server as GetEndpoints shows it
// over None.
::testing::AssertionResult ServerCertificateSeen(NodeOpcUaServer const& server, std::string& certificate)
{
    // A connection of its own, because the certificate must be known before the secure link is set
    // up in Open.
    Connection c;
    OpcUAGetEndpointsResponse endpoints;
    if (auto const r = c.Open(server.port); !r)
        return r;
    if (auto const r = c.OpenNone(server.Url()); !r)
        return r;
    if (auto const r = c.GetEndpoints(server.Url(), endpoints); !r)
        return r;
    // Mode 3 is SignAndEncrypt. The policy alone would not be enough, since it can also be offered
    // with signing only.
    for (OpcUATypeEndpointDescription const& endpoint : endpoints.m_Endpoints)
        if (endpoint.m_SecurityPolicyUri.GetString() == Basic256Sha256Uri && endpoint.m_SecurityMode == 3)
            certificate = Text(endpoint.m_ServerCertificate);
    if (certificate.empty())
        return ::testing::AssertionFailure() << "no Basic256Sha256 SignAndEncrypt endpoint";
    return ::testing::AssertionSuccess();
}

ZVTestCertificate const& ClientCertificate()
{
    // Static, so the certificate is made once and its address stays valid for the links that are
    // given a pointer to it. Its URI is the same as the application URI in CreateSession.
    static ZVTestCertificate const certificate({.bits = 2048, .uri = ClientUri, .keyIndex = 1});
    return certificate;
}

// Sets Basic256Sha256 with the client's certificate and the server
// certificate the test trusts.
std::function<void(RecordingClientLink&)> Trusting(std::string const& trusted)
{
    // Captures a copy: the argument may be a temporary, like the result of otherServer.Der(), that
    // is gone before Open calls the function.
    return [trusted](RecordingClientLink& client) {
        EXPECT_EQ(client.SetSecurityPolicy(Basic256Sha256Uri, false, &ClientCertificate(), trusted), 0u);
    };
}

// Trusting another certificate, the client encrypts for a key the server
// does not hold: no channel opens, no service message goes out and nothing
// but the Acknowledge (and an ERR) reaches the handler.
TEST_F(OpcUAClientLinkPeer, NoChannelOpensToAnotherServerCertificate)
{
    NodeOpcUaServer const& server = *s_Server;
    // Another key index than the client's, and a certificate the running server knows nothing of.
    ZVTestCertificate const otherServer({.bits = 2048, .uri = "urn:other", .keyIndex = 0});
    Connection c;
    ASSERT_TRUE(c.Open(server.port, Trusting(otherServer.Der())));
    ASSERT_TRUE(c.Hello(server.Url()));
    int kind = 0;
    OpcUAOpenSecureChannelResponse opened;
    // Two endings are right: the call fails because the link dropped or no answer came, or the
    // server answers with an error message. The call is evaluated first, so kind is already set
    // when it is compared.
    EXPECT_TRUE(!c.OpenSecureChannel(3, kind, opened) || kind == OpcUAConnectionProtocol::ERR) << kind;
    // The policy given before the start takes effect only with an open channel. Until then the
    // link reports 0.
    EXPECT_EQ(c.OnPortThread([&] { return c.m_pClient->GetSecurityPolicy(); }), 0u);
    c.Stop();
    // Hello and the one OPN are all that went out; no MSG followed the refusal.
    EXPECT_EQ(TypesOf(MessagesOf(c.m_pClient->Sent())), (std::vector<std::string> {"HEL", "OPN"}));
    // Goes through every received message and not only the last, so a channel that opened for a
    // moment would be found too.
    for (auto const& call : c.m_Link.Handler()->GetCalls())
        if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
            EXPECT_NE(call.hints.GetIntValue(0), CommProtocolOpcUAClient::ReceivedOpenSecureChannel);
            EXPECT_NE(call.hints.GetIntValue(0), CommProtocolOpcUAClient::ReceivedServiceMessage);
        }
}

TEST_F(OpcUAClientLinkPeer, SecureSessionWithTheServerCertificateSeen)
{
    NodeOpcUaServer const& server = *s_Server;
    std::string serverCertificate;
    ASSERT_TRUE(ServerCertificateSeen(server, serverCertificate));
    Connection c;
    ASSERT_TRUE(c.Open(server.port, Trusting(serverCertificate)));
    ASSERT_TRUE(c.Hello(server.Url()));
    int kind = 0;
    OpcUAOpenSecureChannelResponse opened;
    ASSERT_TRUE(c.OpenSecureChannel(3, kind, opened));
    // OpenSecureChannel lets other kinds of answer pass, so the kind has to be checked here.
    ASSERT_EQ(kind, CommProtocolOpcUAClient::ReceivedOpenSecureChannel);
    EXPECT_EQ(c.OnPortThread([&] { return c.m_pClient->GetSecurityPolicy(); }),
              unsigned(OpcUASecurityPolicy::Basic256Sha256));
    RunSession(c, server.ns, server.Url(), &ClientCertificate(), serverCertificate, -3.5);
    ASSERT_TRUE(c.CloseSecureChannel());
    c.Stop();
    std::string const sent = c.m_pClient->Sent();
    // Six MSG, one fewer than on None, as GetEndpoints ran on the earlier connection.
    EXPECT_EQ(TypesOf(MessagesOf(sent)),
              (std::vector<std::string> {"HEL", "OPN", "MSG", "MSG", "MSG", "MSG", "MSG", "MSG", "CLO"}));
    // CreateSession carries the name, so finding it in the sent bytes would mean that the body had
    // left unencrypted.
    EXPECT_EQ(sent.find(SessionName), std::string::npos) << "the session name crossed the wire readable";

    bool skipped = false;
    // The returned texts are not used: the service names are inside the encrypted part and tshark
    // is given no keys. What counts are the checks inside, that every message is accepted as a
    // whole packet.
    CheckWithDissector(c, server.port, skipped);
}

} // namespace

} // namespace ZV_TEST_FILE_ID
