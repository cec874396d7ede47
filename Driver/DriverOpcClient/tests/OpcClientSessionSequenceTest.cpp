// The connect sequence of the connection tag against the stack's own server
// role on a loopback socket, in the plug-in test bench: the server role
// answers Hello, OpenSecureChannel (a revised lifetime of one hour),
// CreateSession, ActivateSession, Read and CloseSession, may refuse one of
// them, and records every request it gets.
#include "BaseTagChannel.h"
#include "ChannelTask.h"
#include "ConfigurationLock.h"
#include "OpcUAHelloMessages.h"
#include "OpcUAStatusCodes.h"
#include "OpcUATagClientConnection.h"
#include "TagManager.h"
#include "ZVTestOpcUaSecureChannel.h"
#include "ZVTestPluginBench.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using zv_plugin_bench::ZVTestPluginBench;

// Runs the real plug-in against a small server inside the test process and checks which requests
// arrive, in which order. ServerRoleListener accepts connections on its own thread and gives each
// a new RecordingServerRole, which decodes a request, notes it in the listener's SessionRecord and
// leaves the reply in memory for the listener to send. The test thread waits on that record, so
// its mutex is what joins the two threads. Start must succeed before Url is used, and a listener
// has to outlive the bench that connects to it.
constexpr uint32_t OpcClientBadServiceUnsupported = 0x800B0000;

// What the server role was asked, in order, shared with its socket thread.
struct SessionRecord {
    // Guards all the fields below, which the socket thread writes while the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> requests; // "HEL", "OPN Issue", "OPN Renew", "CreateSession", ...
    // Both session values are stored before "CreateSession" is added to the list, so a test that
    // has seen that entry can rely on them.
    std::string sessionName;
    double sessionTimeout = 0;

    // Takes the mutex itself, so a caller must not already hold it: std::mutex is not recursive
    // and the socket thread would block on itself.
    void Add(std::string const& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        changed.notify_all();
    }
    // Returns a copy, so the caller can compare it at leisure while the socket thread goes on
    // appending.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    // Waits until `request` was received `times` times in all.
    bool WaitFor(std::string const& request, size_t times = 1)
    {
        // The predicate is tested before the first wait, so a request that came in earlier counts
        // at once. When the bound runs out the result is the predicate's last value, normally
        // false, and the caller's assertion fails instead of hanging.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, ZVTestPluginBench::Bound, [&] {
            return static_cast<size_t>(std::count(requests.begin(), requests.end(), request)) >= times;
        });
    }
};

// One connection's server role. A request of encoding `refuse` gets a
// ServiceFault with `status`; an OpenSecureChannel, when refused, an ERR.
class RecordingServerRole : public ZVTestOpcUa::MemoryRole {
public:
    // Granted on every open, whatever the client asked for. The expected renewal time in the first
    // test is derived from this value.
    static constexpr uint32_t LifetimeMs = 3600000;

    // A refuse value of 0 refuses nothing, because Answer treats id 0 as no match.
    RecordingServerRole(SessionRecord& record, uint32_t refuse, uint32_t status)
        : MemoryRole(false), m_Record(record), m_Refuse(refuse), m_Status(status)
    {
    }

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput&) override
    {
        if (type != HEL)
            return ReportGeneralError("Rx unexpected %s", GetLastMessageType());
        m_Record.Add("HEL");
        return ZVTestOpcUa::AnswerHello(*this);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        ZVTestOpcUa::OpenExchange exchange;
        // An open arrives through its own callback and never reaches Answer, so its refusal is
        // handled here. The body is not decoded, which is why the entry is "OPN Issue" without a
        // look at the request type.
        if (m_Refuse == OpcUAOpenSecureChannelRequest::UABinaryEncoding) {
            m_Record.Add("OPN Issue");
            OpcUAErrorMessage error;
            error.m_Error = m_Status;
            error.m_Reason = "refused by the test server";
            BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
            error.SaveUAItem(out);
            return SendUARequest(ERR, "ERR", &out);
        }
        // Each open gets a token id one above the current one, so a renewal is told apart from the
        // token it replaces. The request type is known only after this call has filled the
        // exchange, hence the recording afterwards; the reply still leaves later, when Serve sends
        // it.
        unsigned const result =
            ZVTestOpcUa::AnswerOpen(*this, channelId, body, GetCurrentTokenId() + 1, LifetimeMs, &exchange);
        m_Record.Add(exchange.m_RequestType == 1 ? "OPN Renew" : "OPN Issue");
        return result;
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        // A service body starts with the node id of its encoding. It has to be read first, both to
        // choose the case and to leave the input at the start of the request.
        OpcUANodeId encoding;
        encoding.LoadUAItem(body);
        // The answer carries the request id of the message being answered, which lets the client
        // match the two.
        MSGToSend answer(GetRxMessageSequenceHeader().m_RequestId);
        // A node id that is not numeric, or not in namespace 0, becomes 0 and so ends in the
        // default case.
        uint32_t const id = encoding.GetIdentifierType() == OpcUANodeId::IdentifierNumeric && encoding.GetNamespaceIndex() == 0
                                ? encoding.GetNumericId()
                                : 0;
        uint32_t handle = 0;
        switch (id) {
        case OpcUACreateSessionRequest::UABinaryEncoding: {
            OpcUACreateSessionRequest request;
            request.LoadUAItem(body);
            handle = request.m_RequestHeader.m_RequestHandle;
            {
                // The inner block releases the mutex before Add takes it again.
                std::lock_guard<std::mutex> lock(m_Record.mutex);
                m_Record.sessionName = request.m_SessionName.GetString();
                m_Record.sessionTimeout = request.m_RequestedSessionTimeout;
            }
            m_Record.Add("CreateSession");
            OpcUACreateSessionResponse response;
            response.m_ResponseHeader.m_RequestHandle = handle;
            response.m_SessionId = OpcUANodeId(1, 1000);
            response.m_AuthenticationToken = OpcUANodeId(1, 99);
            // The requested timeout is granted unchanged.
            response.m_RevisedSessionTimeout = request.m_RequestedSessionTimeout;
            // The one endpoint offered repeats the URL the client sent, with policy None and an
            // anonymous token, matching a connection configured without security or user name.
            OpcUATypeEndpointDescription endpoint;
            endpoint.m_EndpointUrl = request.m_EndpointUrl;
            endpoint.m_SecurityMode = 1;
            endpoint.m_SecurityPolicyUri = OpcUAConnectionProtocol::SecurityPolicyUriNone;
            endpoint.m_TransportProfileUri = "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";
            OpcUAUserTokenPolicy anonymous;
            anonymous.m_PolicyId = "anonymous";
            anonymous.m_TokenType = OpcUAUserTokenPolicy::TokenAnonymous;
            endpoint.m_UserIdentityTokens.push_back(anonymous);
            response.m_ServerEndpoints.push_back(endpoint);
            return Answer(id, handle, response, answer);
        }
        case OpcUAActivateSessionRequest::UABinaryEncoding: {
            OpcUAActivateSessionRequest request;
            request.LoadUAItem(body);
            m_Record.Add("ActivateSession");
            OpcUAActivateSessionResponse response;
            return Answer(id, request.m_RequestHeader.m_RequestHandle, response, answer);
        }
        case OpcUAReadRequest::UABinaryEncoding: {
            OpcUAReadRequest request;
            request.LoadUAItem(body);
            m_Record.Add("Read");
            OpcUAReadResponse response;
            // One result per requested node, each the integer 17, which the first test waits for
            // as the value of "Level".
            for (size_t i = 0; i < request.m_NodesToRead.size(); ++i) {
                OpcUAVariant value;
                value.SetInt32(17);
                OpcUADataValue result;
                result.SetValue(value);
                response.m_Results.push_back(result);
            }
            return Answer(id, request.m_RequestHeader.m_RequestHandle, response, answer);
        }
        case OpcUACloseSessionRequest::UABinaryEncoding: {
            OpcUACloseSessionRequest request;
            request.LoadUAItem(body);
            m_Record.Add("CloseSession");
            OpcUACloseSessionResponse response;
            return Answer(id, request.m_RequestHeader.m_RequestHandle, response, answer);
        }
        default:
            // The entry "other" makes an unexpected service show up in the compared request list.
            // The request was not decoded, so the fault goes out with handle 0, and id 0 keeps it
            // clear of the refusal check.
            m_Record.Add("other");
            OpcUAServiceFault fault;
            fault.m_ResponseHeader.m_ServiceResult = OpcClientBadServiceUnsupported;
            return Answer(0, 0, fault, answer);
        }
    }

private:
    // Sends either the prepared response or, when this service is the one to refuse, a
    // ServiceFault in its place. Both start with their own encoding id, so the client can tell
    // which it got, and both repeat the request handle. Response can be any type with an
    // m_ResponseHeader and a UABinaryEncoding. The answer is moved into the send and must not be
    // used afterwards.
    template <class Response> unsigned Answer(uint32_t id, uint32_t handle, Response& response, MSGToSend& answer)
    {
        if (id != 0 && id == m_Refuse) {
            OpcUAServiceFault fault;
            fault.m_ResponseHeader.m_RequestHandle = handle;
            fault.m_ResponseHeader.m_ServiceResult = m_Status;
            OpcUANodeId(0, OpcUAServiceFault::UABinaryEncoding).SaveUAItem(answer.m_Body);
            fault.SaveUAItem(answer.m_Body);
        } else {
            response.m_ResponseHeader.m_RequestHandle = handle;
            OpcUANodeId(0, Response::UABinaryEncoding).SaveUAItem(answer.m_Body);
            response.SaveUAItem(answer.m_Body);
        }
        return SendUAMSG(std::move(answer));
    }

    // Only a reference: the record belongs to the listener and collects the requests of every
    // connection, while a role lives for just one.
    SessionRecord& m_Record;
    uint32_t m_Refuse;
    uint32_t m_Status;
};

// A loopback listener whose every connection talks to a new server role.
class ServerRoleListener {
public:
    ServerRoleListener(uint32_t refuse, uint32_t status) : m_Refuse(refuse), m_Status(status) {}
    // The order matters: the flag ends the loops, the join waits for the thread, and only then is
    // the listening socket closed, so Run never polls a closed descriptor. The polls time out
    // after 50 ms, which keeps the join short even with an idle client.
    ~ServerRoleListener()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listen >= 0)
            close(m_Listen);
    }

    // The port is left at 0, so the system picks a free one and getsockname reads it back; tests
    // running side by side do not collide. The socket already listens when the thread starts, so
    // an early connection waits in the backlog. On failure the destructor closes whatever was
    // opened.
    bool Start()
    {
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_Listen, 4) != 0
            || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
        return true;
    }
    // Meaningful only after a successful Start; until then the port is 0.
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_Port); }

    SessionRecord record;

private:
    // Serves one connection at a time: a second one stays in the backlog until Serve returns. A
    // reconnecting client is therefore picked up once its old connection has ended.
    void Run()
    {
        while (!m_bStop) {
            pollfd waiting {m_Listen, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            int const socket = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                continue;
            Serve(socket);
            close(socket);
        }
    }
    void Serve(int socket)
    {
        // A fresh role per connection means that channel and token state start anew, while the
        // shared record goes on growing.
        RecordingServerRole role(record, m_Refuse, m_Status);
        char buffer[65536];
        while (!m_bStop) {
            pollfd readable {socket, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0)
                continue;
            // Zero means the client closed the connection and a negative value is a read error;
            // both end this connection only, not the listener.
            ssize_t const n = read(socket, buffer, sizeof buffer);
            if (n <= 0)
                return;
            unsigned const result = role.ProcessReceivedData(static_cast<unsigned>(n), buffer);
            // Swapping empties the role's output, so no reply is sent twice. Sending comes before
            // the check of the result, so that an error message still reaches the client when the
            // role gives up the connection.
            std::string written;
            written.swap(role.m_Written);
            // Without MSG_NOSIGNAL, writing to a connection the client has already closed would
            // raise SIGPIPE and could end the whole test process.
            if (!written.empty() && send(socket, written.data(), written.size(), MSG_NOSIGNAL) < 0)
                return;
            if (result != 0)
                return;
        }
    }

    uint32_t m_Refuse;
    uint32_t m_Status;
    int m_Listen = -1;
    int m_Port = 0;
    std::thread m_Thread;
    // Atomic because the destructor sets it on the test thread while the socket thread reads it.
    std::atomic<bool> m_bStop {false};
};

// Uses EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
// value. After a failure the caller still gets a bench, and its own waits then fail.
std::unique_ptr<ZVTestPluginBench> StartSessionBench(std::string const& url)
{
    auto bench = std::make_unique<ZVTestPluginBench>();
    EXPECT_TRUE(bench->LoadPlugin("drv_opcua_client"));
    EXPECT_TRUE(bench->Start("OpcUATagClientConnection Conn EndpointURL:='" + url +
                             "' ScanInterval:=T#1h ReplyTimeout:=T#5s;\n"
                             "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='ns=1;i=5';\n"))
        << bench->GetLog();
    return bench;
}

// Returns a copy made under the configuration lock, or empty text while the tag or its task does
// not exist, so it can be polled while the channel is still starting.
std::string SessionChannelStateText(ZVTestPluginBench& bench)
{
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
    return tag == nullptr || tag->GetChannelTask() == nullptr ? "" : tag->GetChannelTask()->GetChannelStateText();
}

// The scan interval is an hour: every Read here is the session's first poll
// or a "Refresh".
TEST(OpcClientSessionSequence, ConnectsPollsAndRenewsItsToken)
{
    // Declared before the bench and so destroyed after it: the client can shut down while the
    // server still answers.
    ServerRoleListener server(0, 0);
    ASSERT_TRUE(server.Start());
    auto bench = StartSessionBench(server.Url());
    // The value can only come from the Read's answer, so by now all five connect requests are in
    // the record.
    ASSERT_TRUE(bench->WaitForValue("Level", "17", 192)) << bench->GetLog();
    EXPECT_EQ(server.record.Requests(),
              (std::vector<std::string> {"HEL", "OPN Issue", "CreateSession", "ActivateSession", "Read"}));
    {
        std::lock_guard<std::mutex> lock(server.record.mutex);
        EXPECT_EQ(server.record.sessionName, "Conn");
        EXPECT_EQ(server.record.sessionTimeout, 600000.0);
    }
    {
        CConfigurationReadLock lock(bench->GetDatabase()->GetTagManager().GetConfigurationLock());
        auto* connection =
            dynamic_cast<OpcUATagClientConnection*>(bench->GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->GetRevisedChannelLifetime(), RecordingServerRole::LifetimeMs);
        // The timestamps differ in units of 100 ns, so dividing by 10000 gives milliseconds. The
        // renewal is due at three quarters of the granted lifetime: 3600000 * 3 / 4 = 2700000.
        // Time already passed can only lower the remainder, so that is the upper limit, with a
        // minute of slack below for a slow run.
        int64_t const inMs =
            (connection->GetSecurityTokenTimer().GetNextTime().GetValue() - CZVTimestamp::UTCNow().GetValue()) / 10000;
        EXPECT_LE(inMs, 2700000);
        EXPECT_GT(inMs, 2700000 - 60000);
    }

    EXPECT_TRUE(bench->ExpectCommand("Conn", "RenewSecurityToken", {}, 0));
    // Waiting here fixes the order of the two commands in the record. Without it the Read could
    // overtake the renewal and the comparison below would depend on timing.
    ASSERT_TRUE(server.record.WaitFor("OPN Renew"));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
    // The count includes the first poll, so 2 stands for the Read caused by "Refresh".
    ASSERT_TRUE(server.record.WaitFor("Read", 2));
    EXPECT_EQ(server.record.Requests(),
              (std::vector<std::string> {"HEL", "OPN Issue", "CreateSession", "ActivateSession", "Read", "OPN Renew",
                                         "Read"}))
        << "a renewal keeps the session";
}

TEST(OpcClientSessionSequence, ASetupFailureNamesItsRequest)
{
    struct Row {
        char const* name;
        uint32_t refuse;
        char const* text;
        std::vector<std::string> requests; // up to the failure
    };
    // The refused request is given by its encoding id, the same constant the server role compares
    // with. For ActivateSession the list goes one further, to the CloseSession that ends the
    // session already created.
    Row const rows[] = {
        {"OpenSecureChannel", OpcUAOpenSecureChannelRequest::UABinaryEncoding,
         "OPC UA OpenSecureChannel request failed", {"HEL", "OPN Issue"}},
        {"CreateSession", OpcUACreateSessionRequest::UABinaryEncoding, "OPC UA CreateSession request failed",
         {"HEL", "OPN Issue", "CreateSession"}},
        // The session is closed before the channel fails.
        {"ActivateSession", OpcUAActivateSessionRequest::UABinaryEncoding, "OPC UA ActivateSession request failed",
         {"HEL", "OPN Issue", "CreateSession", "ActivateSession", "CloseSession"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ServerRoleListener server(row.refuse, OpcClientBadServiceUnsupported);
        ASSERT_TRUE(server.Start());
        auto bench = StartSessionBench(server.Url());
        ASSERT_TRUE(server.record.WaitFor(row.requests.back()));
        // The server records a request before the client has seen the refusal, so the state text
        // appears some time after the wait above and has to be polled for.
        auto const deadline = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
        std::string state;
        while ((state = SessionChannelStateText(*bench)).find(row.text) == std::string::npos
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(state.find(row.text), std::string::npos) << state;
        // The copy may hold a later attempt too. The cut uses the smaller size because resize
        // would otherwise pad a short list with empty strings and blur the failure output.
        std::vector<std::string> requests = server.record.Requests();
        // The channel comes back after its reconnect delay and fails again.
        requests.resize(std::min(requests.size(), row.requests.size()));
        EXPECT_EQ(requests, row.requests);
    }
}

} // namespace ZV_TEST_FILE_ID
