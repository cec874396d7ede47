// libFuzzer target for the secure half of the connection protocol. A server
// role takes Basic256Sha256 with a 2048-bit key. The first byte picks what
// the rest becomes:
//   0: OpenSecureChannel messages straight after the Hello, with a
//      Basic256Sha256 header naming the client's certificate and the
//      server's thumbprint, the rest as the encrypted part;
//   1: after a real handshake, MSG chunks of the channel and token whose
//      secured part is the input as it is (decryption and signature);
//   2: after a real handshake, MSG chunks whose plain text (sequence header,
//      body and padding) is the input, signed and encrypted with the client's
//      keys, so that padding, sequence and assembly checks see it;
//   3: the password bytes of a user-name token, its algorithm picked by the
//      second byte.
// Inputs are cut into pieces: a length byte and up to that many bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BinaryInput.h"
#include "OpcUAConnectionProtocol.h"
#include "OpcUANodeId.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStructures.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificate.h"
#include "ZVTestOpcUaSecureChannel.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

using ZVTestOpcUa::ClientCertificate;
using ZVTestOpcUa::ServerCertificate;

using Policy = OpcUASecurityPolicy;

std::string const PolicyUri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

std::string U32(uint32_t v)
{
    return std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string UAString(std::string const& s)
{
    return U32(static_cast<uint32_t>(s.size())) + s;
}

class FuzzRole : public ZVTestOpcUa::MemoryRole {
public:
    explicit FuzzRole(bool client) : MemoryRole(client) {}

    ZVTestOpcUa::OpenExchange m_Open;

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput&) override
    {
        return type == HEL && !IsClient() ? ZVTestOpcUa::AnswerHello(*this) : 0;
    }
    bool OpcUACpReceiveOPNAlgorithm(unsigned, OpcUAAsymetricAlgorithm const& algorithm) override
    {
        return IsClient() || ZVTestOpcUa::AcceptPolicy(*this, algorithm, &ServerCertificate(), false);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        return IsClient() ? 0 : ZVTestOpcUa::AnswerOpen(*this, channelId, body, GetCurrentTokenId() + 1, 600000, &m_Open);
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        // An echo, so that protected sending runs too.
        MSGToSend echo(GetRxMessageSequenceHeader().m_RequestId);
        unsigned char byte;
        while (body.TryRead(&byte, 1))
            echo.m_Body.AddByte(byte);
        return SendUAMSG(std::move(echo));
    }
};

// A server role with an open channel to a client role; false when the
// handshake fails.
bool OpenChannel(FuzzRole& server, FuzzRole& client)
{
    if (client.SetSecurityPolicy(PolicyUri, false, &ClientCertificate(), ServerCertificate().Der()) != 0)
        return false;
    std::string const hello = ZVTestOpcUa::HelloMessage();
    if (server.ProcessReceivedData(static_cast<unsigned>(hello.size()), hello.data()) != 0)
        return false;
    server.m_Written.clear();
    return ZVTestOpcUa::SendOpen(client) == 0 && ZVTestOpcUa::Deliver(client, server) == 0
        && ZVTestOpcUa::Deliver(server, client) == 0;
}

// A chunk whose secured part is `plain` made whole blocks, signed and
// encrypted with the client's keys of token 1.
std::string ForgedChunk(FuzzRole const& server, std::string plain)
{
    Policy::Definition const& policy = *Policy::Find(PolicyUri);
    Policy::SymmetricKeys const keys = Policy::DeriveKeys(policy, server.m_Open.m_ServerNonce, server.m_Open.m_ClientNonce);
    while ((plain.size() + 32) % 16 != 0)
        plain += '\0';
    std::string chunk = "MSGF" + U32(static_cast<uint32_t>(16 + plain.size() + 32))
        + U32(server.GetSecurityChannelId()) + U32(1) + plain;
    chunk += Policy::Hmac(true, keys.m_SigningKey, reinterpret_cast<unsigned char const*>(chunk.data()), chunk.size());
    Policy::AesCbc(true, keys, reinterpret_cast<unsigned char*>(chunk.data()) + 16, chunk.size() - 16);
    return chunk;
}

ZV_FUZZ_INITIALIZE(OpcUaSecureChunkFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    ServerCertificate();
    ClientCertificate();
    return 0;
}

ZV_FUZZ_TARGET(OpcUaSecureChunkFuzz)(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned const mode = data[0] % 4;
    if (mode == 3) {
        static char const* const algorithms[] = {
            "http://www.w3.org/2001/04/xmlenc#rsa-oaep", "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256",
            "http://www.w3.org/2001/04/xmlenc#rsa-1_5", ""};
        OpcUATypeUserNameIdentityToken token;
        token.m_EncryptionAlgorithm = OpcUAString(algorithms[data[1] % 4]);
        token.m_Password.SetBytes(std::vector<uint8_t>(data + 2, data + size));
        CZVSecureWString password;
        token.GetPassword(&ServerCertificate(), OpcUAByteString(std::vector<uint8_t>(32, 1)), password);
        return 0;
    }
    FuzzRole server(false);
    FuzzRole client(true);
    std::string prefix;
    if (mode == 0) {
        std::string const hello = ZVTestOpcUa::HelloMessage();
        server.ProcessReceivedData(static_cast<unsigned>(hello.size()), hello.data());
        prefix = U32(0) + UAString(PolicyUri) + UAString(ClientCertificate().Der())
            + UAString(Policy::Thumbprint(ServerCertificate().Der()));
    } else if (!OpenChannel(server, client)) {
        return 0;
    } else {
        prefix = U32(server.GetSecurityChannelId()) + U32(1);
    }
    size_t pos = 1;
    while (pos < size) {
        size_t const n = std::min<size_t>(data[pos] + 1u, size - pos - 1);
        ++pos;
        std::string const piece(reinterpret_cast<char const*>(data + pos), n);
        pos += n;
        std::string message;
        if (mode == 0)
            message = "OPNF" + U32(static_cast<uint32_t>(8 + prefix.size() + n)) + prefix + piece;
        else if (mode == 1)
            message = "MSG" + std::string(1, n % 2 == 0 ? 'F' : 'C') + U32(static_cast<uint32_t>(8 + prefix.size() + n))
                + prefix + piece;
        else
            message = ForgedChunk(server, piece);
        unsigned const r = server.ProcessReceivedData(static_cast<unsigned>(message.size()), message.data());
        server.m_Written.clear();
        if (r >= 2)
            break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
