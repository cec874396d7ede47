#pragma once

// A test client of the OPC UA server: the client role of the connection
// protocol over a TCP connection to 127.0.0.1, with blocking calls that send
// one message and wait (at most 30 s) for the server's next one. Replies are
// kept as they came: the message type, the body, and for ERR its status, for
// MSG the decoded encoding id and response header.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "OpcUAConnectionProtocolClient.h"
#include "OpcUAHelloMessages.h"
#include "OpcUAServiceMessages.h"

namespace zvsvrtest {

class OpcUATestClient : public OpcUAConnectionProtocolClient {
public:
    static constexpr char const* NoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

    struct Reply {
        std::string m_Type; // "ACK", "ERR", "OPN", "MSG"
        std::string m_Body;
        uint32_t m_Error = 0;    // ERR
        uint32_t m_RequestId = 0; // MSG
    };

    // source: the loopback address the connection comes from (127.0.0.1
    // when null).
    explicit OpcUATestClient(uint16_t port, char const* source = nullptr) : OpcUAConnectionProtocolClient(65536)
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        if (source != nullptr) {
            sockaddr_in from {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            bind(m_Socket, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Connected = connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~OpcUATestClient() override
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    bool IsConnected() const { return m_Connected; }
    // Hands the connection to the caller, who closes it: a test can keep
    // many connections open without a client object for each.
    int ReleaseSocket() { return std::exchange(m_Socket, -1); }

    // --- sending
    void SendHello(uint32_t receive = 65536, uint32_t send = 65536)
    {
        OpcUAHelloRequest hello;
        hello.m_ReceiveBufferSize = receive;
        hello.m_SendBufferSize = send;
        hello.m_EndpointUrl = OpcUAString("opc.tcp://127.0.0.1");
        BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
        hello.SaveUAItem(body);
        SendUARequest(HEL, "HEL", &body);
    }
    void SendOpen(int32_t requestType, uint32_t lifetime = 600000, int32_t mode = 1)
    {
        OpcUAOpenSecureChannelRequest request;
        request.m_RequestType = requestType;
        request.m_SecurityMode = mode;
        request.m_RequestedLifetime = lifetime;
        request.m_RequestHeader.m_RequestHandle = 77;
        BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
        OpcUANodeId(0, OpcUAOpenSecureChannelRequest::UABinaryEncoding).SaveUAItem(body);
        request.SaveUAItem(body);
        SendUAOPNRequest(GetNextRequestId(), {NoneUri, {}, {}}, &body);
    }
    // A service request: its encoding id and the structure (header included).
    template <class Request>
    void SendRequest(Request const& request, uint32_t encoding = Request::UABinaryEncoding)
    {
        MSGToSend message(GetNextRequestId());
        OpcUANodeId(0, encoding).SaveUAItem(message.m_Body);
        request.SaveUAItem(message.m_Body);
        SendUAMSG(std::move(message));
    }
    // Bytes as they are, for messages the client role does not make.
    bool SendRaw(std::string const& bytes)
    {
        return send(m_Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // --- receiving
    // The server's next message; nothing when the connection closed or
    // nothing came within the time.
    std::optional<Reply> Next(int ms = 30000)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_Inbox.empty()) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd {m_Socket, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[8192];
            ssize_t const n = recv(m_Socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_Closed = true;
                return std::nullopt;
            }
            ProcessReceivedData(static_cast<unsigned>(n), buffer);
        }
        Reply reply = m_Inbox.front();
        m_Inbox.pop_front();
        return reply;
    }
    // True when the server closed the connection within the time.
    bool WaitForClose(int ms = 30000)
    {
        while (!m_Closed)
            if (!Next(ms) && !m_Closed)
                return false;
        return true;
    }
    // The response of a service request: the encoding id, the header, and
    // the body decoded as Response when the encoding id is its own.
    template <class Response>
    std::optional<Response> Call(OpcUARequestHeader const& header, auto request, uint32_t* encodingId = nullptr,
                                 OpcUAResponseHeader* responseHeader = nullptr)
    {
        request.m_RequestHeader = header;
        SendRequest(request);
        std::optional<Reply> reply = Next();
        if (!reply || reply->m_Type != "MSG")
            return std::nullopt;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(reply->m_Body.data()),
                                       static_cast<unsigned>(reply->m_Body.size()));
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        if (encodingId != nullptr)
            *encodingId = encoding.GetNumericId();
        Response response;
        if (encoding.IsInteger(Response::UABinaryEncoding)) {
            response.LoadUAItem(in);
        } else {
            OpcUAServiceFault fault;
            fault.LoadUAItem(in);
            response.m_ResponseHeader = fault.m_ResponseHeader;
        }
        if (responseHeader != nullptr)
            *responseHeader = response.m_ResponseHeader;
        return response;
    }

    // Hello, then an Issue; true when both were answered.
    bool OpenChannel()
    {
        SendHello();
        std::optional<Reply> ack = Next();
        if (!ack || ack->m_Type != "ACK")
            return false;
        SendOpen(0);
        std::optional<Reply> open = Next();
        return open && open->m_Type == "OPN";
    }

    // --- connection-protocol callbacks
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput& body) override
    {
        Reply reply;
        reply.m_Type = type == ACK ? "ACK" : type == ERR ? "ERR" : "???";
        reply.m_Body = Rest(body);
        if (type == ERR && reply.m_Body.size() >= 4)
            reply.m_Error = ReadU32(reply.m_Body, 0);
        m_Inbox.push_back(reply);
        return ResultContinue;
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput& body) override
    {
        m_Inbox.push_back({"OPN", Rest(body), 0, GetRxMessageSequenceHeader().m_RequestId});
        return ResultContinue;
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        m_Inbox.push_back({"MSG", Rest(body), 0, GetRxMessageSequenceHeader().m_RequestId});
        return ResultContinue;
    }
    void OpcUACpEnableWriteMode(bool) override {}
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        ssize_t const n = send(m_Socket, data, length, MSG_NOSIGNAL);
        if (n < 0)
            return 2;
        written = static_cast<unsigned>(n);
        return 0;
    }
    void OpcUACpPrintLog(char const*, va_list) override {}

    static uint32_t ReadU32(std::string const& bytes, size_t at)
    {
        auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // The OpenSecureChannel response of an OPN body.
    static OpcUAOpenSecureChannelResponse DecodeOpen(std::string const& body)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(body.data()),
                                       static_cast<unsigned>(body.size()));
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        OpcUAOpenSecureChannelResponse response;
        response.LoadUAItem(in);
        return response;
    }

private:
    static std::string Rest(CBinaryInput& in)
    {
        std::string bytes(in.GetLength() - in.Tell(), '\0');
        if (!bytes.empty())
            in.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
        return bytes;
    }

    int m_Socket = -1;
    bool m_Connected = false;
    bool m_Closed = false;
    std::deque<Reply> m_Inbox;
};

} // namespace zvsvrtest
