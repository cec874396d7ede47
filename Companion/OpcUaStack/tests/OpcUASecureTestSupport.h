/*
 * Both roles derive from RecordingProtocol, which gathers outgoing bytes in m_Written and logs
 * callbacks in m_Events. Deliver hands one role's bytes to the other, whose overrides run during
 * that call and leave their reply in their own m_Written for the next Deliver. Nothing moves by
 * itself, so a test can hold back, change or divert a message between two steps.
 */
#pragma once

// A server role and a client role that open a secure channel with each other
// in memory, as the server's link and a client would: the server sets the
// policy from the OpenSecureChannel header, checks the nonce, derives the
// keys and issues or renews a token; the client sends requests with a nonce
// of the policy's length.
#include "OpcUAConnectionTestSupport.h"

#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"

#include "ZVTestCertificate.h"
#include "ZVTestOpcUaSecureChannel.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

namespace OpcUASecureTest {

using namespace OpcUAConnectionTest;

inline std::string const PolicyPrefix = "http://opcfoundation.org/UA/SecurityPolicy#";

inline std::string Bytes(OpcUAByteString const& b)
{
    return std::string(b.GetBytes().begin(), b.GetBytes().end());
}

// Keeps only a pointer to the certificate, which must outlive the server.
class SecureServer : public RecordingProtocol {
public:
    SecureServer(CertificateAndKey const* certificate, bool allowWeak = false)
        : RecordingProtocol(false, 16384, 16384), m_Certificate(certificate), m_AllowWeak(allowWeak)
    {
    }

    CertificateAndKey const* m_Certificate;
    bool m_AllowWeak;
    // Incremented before each answer, so the first token is 1. It also advances when the request
    // is then refused.
    uint32_t m_LastTokenId = 0;
    // In milliseconds, so 10 minutes; it is read at each opening or renewal, and a test must
    // change it beforehand.
    uint32_t m_Lifetime = 600000;
    // Both nonces are replaced at each opening or renewal and allow a test to derive the keys of
    // the newest token.
    std::string m_ClientNonce;
    std::string m_ServerNonce;

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override
    {
        RecordingProtocol::OpcUACpReceiveConnectionProtocolMessage(type, size, body);
        return ZVTestOpcUa::AnswerHello(*this);
    }
    bool OpcUACpReceiveOPNAlgorithm(unsigned channelId, OpcUAAsymetricAlgorithm const& algorithm) override
    {
        RecordingProtocol::OpcUACpReceiveOPNAlgorithm(channelId, algorithm);
        // Returning false here refuses the policy the client's header asks for.
        return ZVTestOpcUa::AcceptPolicy(*this, algorithm, m_Certificate, m_AllowWeak);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        ZVTestOpcUa::OpenExchange exchange;
        unsigned const result = ZVTestOpcUa::AnswerOpen(*this, channelId, body, ++m_LastTokenId, m_Lifetime, &exchange);
        // Logged whatever the result, so an OPN event shows that the request was read, not that it
        // was granted.
        m_Events.push_back("OPN " + Channel(channelId) + " " + std::to_string(exchange.m_RequestType));
        m_ClientNonce = exchange.m_ClientNonce;
        m_ServerNonce = exchange.m_ServerNonce;
        return result;
    }
};

class SecureClient : public RecordingProtocol {
public:
    SecureClient() : RecordingProtocol(true, 65536, 65536) {}

    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        OpcUANodeId encoding;
        // The encoding id precedes the response in the stream and has to be consumed first; its
        // value is not checked.
        encoding.LoadUAItem(body);
        OpcUAOpenSecureChannelResponse response;
        response.LoadUAItem(body);
        m_Events.push_back("OPN " + Channel(channelId) + " token "
                           + std::to_string(response.m_SecurityToken.m_TokenId));
        return 0;
    }

    // The default of -1 leaves the length to the policy; other values allow a nonce of the wrong
    // size.
    unsigned SendOpen(int32_t requestType, int nonceLength = -1)
    {
        return ZVTestOpcUa::SendOpen(*this, requestType, nonceLength);
    }
    unsigned SendMessage(std::string const& body)
    {
        OpcUAConnectionProtocol::MSGToSend message(GetNextRequestId());
        message.m_Body.Write(body.data(), static_cast<unsigned>(body.size()));
        return SendUAMSG(std::move(message));
    }
};

// Moves what one side wrote to the other.
inline unsigned Deliver(RecordingProtocol& from, RecordingProtocol& to)
{
    std::string bytes;
    // Swapping first means bytes are delivered once. With nothing written the result is 0 as well,
    // so 0 alone does not prove that a message went across.
    bytes.swap(from.m_Written);
    return bytes.empty() ? 0u : to.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
}

// Hello, Acknowledge and an issued channel of the policy; false with the
// reason in `why` when a step fails.
inline bool OpenSecureChannel(SecureClient& client, SecureServer& server, std::string const& policyUri,
                              ZVTestCertificate const& clientCertificate, std::string const& trustedServer,
                              std::string& why, bool allowWeak = false)
{
    // The policy comes first, because the later OpenSecureChannel request is encrypted for
    // trustedServer, the DER bytes of the expected server certificate.
    if (unsigned const r = client.SetSecurityPolicy(policyUri, allowWeak, &clientCertificate, trustedServer); r != 0) {
        why = "client policy: " + client.GetErrorText();
        return false;
    }
    BinaryOutputBuffer hello(BinaryStringLengthNotAllowed);
    std::string const body = HelloBody(65536, 65536);
    hello.Write(body.data(), static_cast<unsigned>(body.size()));
    client.SendUARequest(1, "HEL", &hello);
    // The order matters: the first call makes the server write its Acknowledge, which the second
    // carries back.
    if (Deliver(client, server) != 0 || Deliver(server, client) != 0) {
        why = "hello";
        return false;
    }
    // Request type 0 issues a new token; 1 would renew an existing one.
    if (unsigned const r = client.SendOpen(0); r != 0) {
        why = "client OPN send " + std::to_string(r) + " " + client.GetErrorText();
        return false;
    }
    if (unsigned const r = Deliver(client, server); r != 0) {
        why = "server OPN " + std::to_string(r) + " " + server.GetErrorText();
        return false;
    }
    if (unsigned const r = Deliver(server, client); r != 0) {
        why = "client OPN " + std::to_string(r) + " " + client.GetErrorText();
        return false;
    }
    return true;
}

} // namespace OpcUASecureTest
