#pragma once

// The steps of opening a secure OPC UA channel, for tests, fuzz targets and
// benchmarks that drive the stack's connection protocol themselves: the
// server role answers Hello, takes the policy of an OpenSecureChannel header
// and issues tokens as the server's link does; the client role sends
// OpenSecureChannel requests with a nonce. MemoryRole is a role whose
// socket is a string, for two roles that talk in one thread.
#include "BinaryOutputBuffer.h"
#include "CertificateAndKey.h"
#include "OpcUAConnectionProtocol.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"
#include "ZVTestCertificate.h"

#include <cstdarg>
#include <string>

namespace ZVTestOpcUa {

// A server's and a client's 2048-bit certificate without URIs, made once.
inline ZVTestCertificate const& ServerCertificate()
{
    static ZVTestCertificate certificate({.bits = 2048, .keyIndex = 0});
    return certificate;
}

inline ZVTestCertificate const& ClientCertificate()
{
    static ZVTestCertificate certificate({.bits = 2048, .keyIndex = 1});
    return certificate;
}

// A role (16 KB buffers for the server, 64 KB for the client) whose writes
// are kept in m_Written until Deliver hands them to the other side.
class MemoryRole : public OpcUAConnectionProtocol {
public:
    explicit MemoryRole(bool client)
        : OpcUAConnectionProtocol(client, client ? 65536 : 16384, client ? 65536 : 16384)
    {
    }
    std::string m_Written;

    void OpcUACpEnableWriteMode(bool) override {}
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        m_Written.append(static_cast<char const*>(data), length);
        written = length;
        return 0;
    }
    void OpcUACpPrintLog(char const*, va_list) override {}
};

// Feeds what `from` wrote to `to`; its result (0 when there was nothing).
inline unsigned Deliver(MemoryRole& from, MemoryRole& to)
{
    std::string bytes;
    bytes.swap(from.m_Written);
    return bytes.empty() ? 0u : to.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
}

// The bytes of a Hello with 64 KB buffers and no endpoint URL.
inline std::string HelloMessage()
{
    std::string out = "HELF";
    for (uint32_t v : {8u + 24u, 0u, 65536u, 65536u, 0u, 0u, 0xFFFFFFFFu})
        out += std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    return out;
}

// An Acknowledge of 16 KB buffers and the protocol's limits.
inline unsigned AnswerHello(OpcUAConnectionProtocol& server)
{
    BinaryOutputBuffer ack(BinaryStringLengthNotAllowed);
    for (uint32_t v : {0u, 16384u, 16384u, OpcUAConnectionProtocol::MaxMessageSize,
                       OpcUAConnectionProtocol::MaxChunkCount}) {
        char const bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
        ack.Write(bytes, 4);
    }
    return server.SendUARequest(OpcUAConnectionProtocol::ACK, "ACK", &ack);
}

// The policy of an OpenSecureChannel header with the server's certificate,
// and the receiver thumbprint checked; false (error text in the protocol)
// when refused.
inline bool AcceptPolicy(OpcUAConnectionProtocol& server, OpcUAAsymetricAlgorithm const& algorithm,
                         CertificateAndKey const* certificate, bool allowWeak)
{
    return server.SetSecurityPolicy(algorithm.m_SecurityPolicyUri, allowWeak, certificate,
                                    algorithm.m_SenderCertificate)
        == 0
        && server.CheckReceiverCertificateThumbprint(algorithm.m_ReceiverCertificateThumbprint);
}

// What AnswerOpen read and made.
struct OpenExchange {
    int32_t m_RequestType = 0;
    std::string m_ClientNonce;
    std::string m_ServerNonce;
};

// Answers the OpenSecureChannel request in body: a client nonce shorter than
// the policy's gives 5 with Bad_SecurityChecksFailed; otherwise a server
// nonce, the keys, and token tokenId with the lifetime.
inline unsigned AnswerOpen(OpcUAConnectionProtocol& server, unsigned channelId, CBinaryInput& body, uint32_t tokenId,
                           uint32_t lifetimeMs, OpenExchange* exchange = nullptr)
{
    OpcUANodeId encoding;
    encoding.LoadUAItem(body);
    OpcUAOpenSecureChannelRequest request;
    request.LoadUAItem(body);
    OpenExchange local;
    OpenExchange& e = exchange != nullptr ? *exchange : local;
    e.m_RequestType = request.m_RequestType;
    e.m_ClientNonce.assign(request.m_ClientNonce.GetBytes().begin(), request.m_ClientNonce.GetBytes().end());
    if (e.m_ClientNonce.size() < server.GetSecureChannelNonceLength()) {
        server.SetErrorCode(OpcUAStatusCode::Bad_SecurityChecksFailed);
        return OpcUAConnectionProtocol::ResultReportError;
    }
    OpcUAOpenSecureChannelResponse response;
    response.m_ServerNonce.SetRandomBytes(server.GetSecureChannelNonceLength());
    e.m_ServerNonce.assign(response.m_ServerNonce.GetBytes().begin(), response.m_ServerNonce.GetBytes().end());
    if (!server.GenerateKeys(e.m_ClientNonce, e.m_ServerNonce))
        return server.ReportGeneralError("the keys could not be made");
    response.m_SecurityToken.m_ChannelId = channelId;
    response.m_SecurityToken.m_TokenId = tokenId;
    response.m_SecurityToken.m_RevisedLifetime = lifetimeMs;
    server.SetCurrentTokenId(tokenId, lifetimeMs);
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, OpcUAOpenSecureChannelResponse::UABinaryEncoding).SaveUAItem(out);
    response.SaveUAItem(out);
    return server.SendUAOPNRequest(server.GetRxMessageSequenceHeader().m_RequestId, OpcUAAsymetricAlgorithm {}, &out);
}

// An OpenSecureChannel request (0 Issue, 1 Renew) of SignAndEncrypt with a
// nonce of nonceLength bytes (the policy's when negative).
inline unsigned SendOpen(OpcUAConnectionProtocol& client, int32_t requestType = 0, int nonceLength = -1)
{
    OpcUAOpenSecureChannelRequest request;
    request.m_RequestType = requestType;
    request.m_SecurityMode = 3;
    request.m_RequestedLifetime = 600000;
    request.m_ClientNonce.SetRandomBytes(nonceLength < 0 ? client.GetSecureChannelNonceLength()
                                                         : static_cast<unsigned>(nonceLength));
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, OpcUAOpenSecureChannelRequest::UABinaryEncoding).SaveUAItem(out);
    request.SaveUAItem(out);
    return client.SendUAOPNRequest(client.GetNextRequestId(), OpcUAAsymetricAlgorithm {}, &out);
}

} // namespace ZVTestOpcUa
