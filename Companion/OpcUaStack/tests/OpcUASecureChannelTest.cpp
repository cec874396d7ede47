/*
 * Opens an OPC UA secure channel between a server role and a client role in memory and checks what
 * each side accepts, refuses and reports. The channel tests mostly go through OpenSecureChannel,
 * then either pass bytes across with Deliver or hand altered bytes to the server and compare
 * result codes, recorded events and the last body. Certificates come from function-level statics
 * that the tests share, because the roles keep pointers to them. The later tests compare the key
 * derivation, signatures and encryption with Python and the openssl program, and are skipped where
 * those are absent. The last one decrypts passwords from user-name tokens.
 */
#include "OpcUAConnectionProtocol.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAStructures.h"

#include "ZVSecureWString.h"
#include "ZVTestCertificate.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include "OpcUASecureTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using namespace OpcUASecureTest;
using Policy = OpcUASecurityPolicy;

// Repeats a run of 26 consecutive character codes starting at `first`, so 'a' gives a to z and 'A'
// gives A to Z. Other starts run past the letters: 'N' ends at 'g'. That does no harm where only
// distinct bytes are wanted.
std::string Text(size_t n, char first = 'a')
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += char(first + i % 26);
    return out;
}

// The token id of the first chunk in bytes written by a role.
uint32_t WrittenTokenId(std::string const& written)
{
    // Offset 12 follows the message type and chunk flag (4 bytes), the size (4) and the channel id
    // (4). This holds for MSG chunks only; in an OPN chunk the policy header starts there.
    return ReadU32(written, 12);
}

// Returns references to statics, so a certificate is made once and outlives the roles that store
// its address. A size other than 1024 or 4096 gives the 2048-bit one.
ZVTestCertificate const& ServerCertificate(unsigned bits = 2048)
{
    static ZVTestCertificate c2048({.bits = 2048, .uri = "urn:test:server", .keyIndex = 0});
    static ZVTestCertificate c1024({.bits = 1024, .uri = "urn:test:server", .keyIndex = 0});
    if (bits == 1024)
        return c1024;
    if (bits == 4096) {
        // Being a static of the inner block, this one is made only when a test first asks for 4096
        // bits, whereas the two above are both made on the first call.
        static ZVTestCertificate c4096({.bits = 4096, .uri = "urn:test:server", .keyIndex = 0});
        return c4096;
    }
    return c2048;
}

// Only 1024 is told apart here; a request for 4096 bits would silently return the 2048-bit
// certificate.
ZVTestCertificate const& ClientCertificate(unsigned bits = 2048)
{
    static ZVTestCertificate c2048({.bits = 2048, .uri = "urn:test:client", .keyIndex = 1});
    static ZVTestCertificate c1024({.bits = 1024, .uri = "urn:test:client", .keyIndex = 1});
    return bits == 1024 ? c1024 : c2048;
}

// `weak` is passed to both roles as their allowWeak flag, without which they refuse the policy.
// `nonceLength` is the expected length in bytes.
struct PolicyRow {
    char const* name;
    unsigned serverBits;
    unsigned clientBits;
    bool weak;
    unsigned nonceLength;
};

// Each policy once; a 4096-bit server key adds the extra padding byte to
// what the client sends, and 1024-bit keys the smallest blocks.
PolicyRow const PolicyRows[] = {
    {"Basic128Rsa15", 1024, 1024, true, 16},
    {"Basic256", 2048, 1024, true, 32},
    {"Basic256Sha256", 2048, 2048, false, 32},
    {"Aes128_Sha256_RsaOaep", 2048, 2048, false, 32},
    {"Aes256_Sha256_RsaPss", 4096, 2048, false, 32},
};

// The steps for a row share one channel and depend on their order: the token checks need the first
// exchange to have run under token 1, and the close must come last.
TEST(OpcUASecureChannel, RolesTalkUnderEveryPolicy)
{
    for (PolicyRow const& row : PolicyRows) {
        SCOPED_TRACE(row.name);
        std::string const uri = PolicyPrefix + row.name;
        ZVTestCertificate const& serverCertificate = ServerCertificate(row.serverBits);
        ZVTestCertificate const& clientCertificate = ClientCertificate(row.clientBits);
        SecureServer server(&serverCertificate, row.weak);
        SecureClient client;
        std::string why;
        ASSERT_TRUE(OpenSecureChannel(client, server, uri, clientCertificate, serverCertificate.Der(), why, row.weak))
            << why;
        Policy::Definition const* policy = Policy::Find(uri);
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(server.GetSecurityPolicy(), policy->m_Id);
        EXPECT_EQ(client.GetSecurityPolicy(), policy->m_Id);
        EXPECT_EQ(server.GetSecureChannelNonceLength(), row.nonceLength);
        // SecureServer increments its counter before issuing, so the first token is 1 and the
        // renewal below gets 2.
        EXPECT_EQ(client.GetCurrentTokenId(), 1u);
        EXPECT_EQ(server.GetPartnerPublicCertificate(), clientCertificate.Der());

        // Several chunks each way; nothing of the body is readable on the wire.
        std::string const request = Text(40000);
        ASSERT_EQ(client.SendMessage(request), 0u);
        // Text repeats every 26 characters, so this 32-byte slice occurs all through the request.
        // Finding it nowhere therefore covers nearly the whole body, not just one spot.
        EXPECT_EQ(client.m_Written.find(request.substr(100, 32)), std::string::npos);
        ASSERT_EQ(Deliver(client, server), 0u) << server.GetErrorText();
        EXPECT_EQ(server.m_LastBody, request);
        // The answer takes the request id from the sequence header the server has just read, so it
        // must be built before another message arrives.
        OpcUAConnectionProtocol::MSGToSend answer(server.GetRxMessageSequenceHeader().m_RequestId);
        std::string const response = Text(20000, 'A');
        answer.m_Body.Write(response.data(), static_cast<unsigned>(response.size()));
        ASSERT_EQ(server.SendUAMSG(std::move(answer)), 0u);
        ASSERT_EQ(Deliver(server, client), 0u) << client.GetErrorText();
        EXPECT_EQ(client.m_LastBody, response);

        // Renewal: the server answers under token 1 until the client has
        // used token 2.
        ASSERT_EQ(client.SendOpen(1), 0u);
        ASSERT_EQ(Deliver(client, server), 0u) << server.GetErrorText();
        ASSERT_EQ(Deliver(server, client), 0u) << client.GetErrorText();
        EXPECT_EQ(client.m_Events.back(), "OPN own token 2");
        OpcUAConnectionProtocol::MSGToSend early(1);
        early.m_Body.Write("early", 5);
        ASSERT_EQ(server.SendUAMSG(std::move(early)), 0u);
        // The token id has to be read before Deliver, which empties m_Written.
        EXPECT_EQ(WrittenTokenId(server.m_Written), 1u);
        ASSERT_EQ(Deliver(server, client), 0u) << client.GetErrorText();
        EXPECT_EQ(client.m_LastBody, "early");
        // This message is the first under token 2. Once it is delivered the server switches too,
        // which is why the "late" answer below carries token 2 while "early" still carried token
        // 1.
        ASSERT_EQ(client.SendMessage("after renewal"), 0u);
        EXPECT_EQ(WrittenTokenId(client.m_Written), 2u);
        ASSERT_EQ(Deliver(client, server), 0u) << server.GetErrorText();
        EXPECT_EQ(server.m_LastBody, "after renewal");
        OpcUAConnectionProtocol::MSGToSend late(2);
        late.m_Body.Write("late", 4);
        ASSERT_EQ(server.SendUAMSG(std::move(late)), 0u);
        EXPECT_EQ(WrittenTokenId(server.m_Written), 2u);
        ASSERT_EQ(Deliver(server, client), 0u) << client.GetErrorText();

        // Application signatures: the server's over the client certificate
        // and nonce, checked the way the client's is checked.
        OpcUATypeSignatureData signature;
        // The client signs the server certificate followed by the nonce with its own key.
        // VerifySignatureData takes the signer's certificate first, then the same data and nonce,
        // and gives 1 for a match and 0 otherwise. The checks below change the nonce, then the
        // signer.
        ASSERT_TRUE(client.GenerateSignatureData(&clientCertificate, serverCertificate.Der(), "nonce", signature));
        EXPECT_EQ(signature.m_Algorithm.GetString(), Policy::SignatureAlgorithmUri(policy->m_Signature));
        EXPECT_EQ(server.VerifySignatureData(clientCertificate.Der(), serverCertificate.Der(), "nonce", signature), 1u);
        EXPECT_EQ(server.VerifySignatureData(clientCertificate.Der(), serverCertificate.Der(), "other", signature), 0u);
        EXPECT_EQ(server.VerifySignatureData(serverCertificate.Der(), serverCertificate.Der(), "nonce", signature), 0u);
        // Only the algorithm name changes; the signature bytes stay valid. So a 0 shows that the
        // name itself is compared with the policy. Policies that do sign with RSA-SHA1 are left
        // out, since for them the name would be right.
        OpcUATypeSignatureData renamed = signature;
        renamed.m_Algorithm = OpcUAString("http://www.w3.org/2000/09/xmldsig#rsa-sha1");
        if (policy->m_Signature != Policy::RsaPkcs1Sha1)
            EXPECT_EQ(server.VerifySignatureData(clientCertificate.Der(), serverCertificate.Der(), "nonce", renamed),
                      0u);

        BinaryOutputBuffer close(BinaryStringLengthNotAllowed);
        ASSERT_EQ(client.SendUACLO(client.GetNextRequestId(), &close), 0u);
        // A close is reported through its own non-zero result, so 0 would be wrong here.
        EXPECT_EQ(Deliver(client, server), OpcUAConnectionProtocol::ResultCloseReceived);
    }
}

// Without a security policy, signing succeeds but leaves a null signature, and verification
// returns 1 even when the signer's certificate is empty. The nonce length is then 0.
TEST(OpcUASecureChannel, NoneChannelSignaturesAreAlwaysValid)
{
    RecordingProtocol server(false, 16384, 16384);
    std::string const head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 1, 1, "x");
    // Hello and OpenSecureChannel arrive in one buffer, so a single call has to process both
    // messages.
    ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(head.size()), head.data()), 0u);
    BinaryOutputBuffer response(BinaryStringLengthNotAllowed);
    ASSERT_EQ(server.SendUAOPNRequest(1, OpcUAAsymetricAlgorithm {}, &response), 0u);
    OpcUATypeSignatureData signature;
    ASSERT_TRUE(server.GenerateSignatureData(&ServerCertificate(), "data", "nonce", signature));
    EXPECT_TRUE(signature.m_Signature.IsNull());
    EXPECT_EQ(server.VerifySignatureData("", "data", "nonce", signature), 1u);
    EXPECT_EQ(server.GetSecureChannelNonceLength(), 0u);
}

// The expected status tells the causes apart: a policy that needs allowWeak, an unknown name, or a
// key too short or too long on either side gives Bad_SecurityPolicyRejected, while a partner
// certificate that cannot be parsed gives Bad_CertificateInvalid. For example, Basic128Rsa15 with
// allowWeak still refuses a 4096-bit partner key.
TEST(OpcUASecureChannel, PolicyChoiceChecksWeaknessAndKeySizes)
{
    std::string const garbage = "not a certificate";
    struct Row {
        char const* policy;
        bool allowWeak;
        unsigned ownBits;
        unsigned partnerBits; // 0: garbage bytes
        uint32_t expected;
    } const rows[] = {
        {"Basic256Sha256", false, 2048, 2048, 0},
        {"Basic256", true, 2048, 2048, 0},
        {"Basic256", false, 2048, 2048, OpcUAStatusCode::Bad_SecurityPolicyRejected},
        {"Basic128Rsa15", false, 2048, 2048, OpcUAStatusCode::Bad_SecurityPolicyRejected},
        {"Basic256Sha256", false, 1024, 2048, OpcUAStatusCode::Bad_SecurityPolicyRejected},
        {"Aes256_Sha256_RsaPss", false, 2048, 1024, OpcUAStatusCode::Bad_SecurityPolicyRejected},
        {"Basic128Rsa15", true, 2048, 4096, OpcUAStatusCode::Bad_SecurityPolicyRejected},
        {"Aes128_Sha256_RsaOaep", false, 2048, 0, OpcUAStatusCode::Bad_CertificateInvalid},
        {"Basic512", true, 2048, 2048, OpcUAStatusCode::Bad_SecurityPolicyRejected},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.policy) + " own " + std::to_string(row.ownBits) + " partner "
                     + std::to_string(row.partnerBits));
        RecordingProtocol server(false, 16384, 16384);
        // The 4096-bit partner is borrowed from ServerCertificate, because ClientCertificate has
        // no key of that size.
        std::string const partner = row.partnerBits == 0 ? garbage
            : row.partnerBits == 4096                    ? ServerCertificate(4096).Der()
                                                         : ClientCertificate(row.partnerBits).Der();
        EXPECT_EQ(server.SetSecurityPolicy(PolicyPrefix + row.policy, row.allowWeak, &ServerCertificate(row.ownBits),
                                           partner),
                  row.expected);
        if (row.expected != 0)
            EXPECT_FALSE(server.GetErrorText().empty());
    }
}

// A channel of Basic256Sha256 and the client's next message, not yet
// delivered.
struct OpenedChannel {
    SecureServer server {&ServerCertificate()};
    SecureClient client;
    std::string message;

    explicit OpenedChannel(std::string const& body = "a request of some bytes")
    {
        std::string why;
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed
        // opening is recorded and construction goes on.
        EXPECT_TRUE(OpenSecureChannel(client, server, PolicyPrefix + "Basic256Sha256", ClientCertificate(),
                                      ServerCertificate().Der(), why))
            << why;
        client.SendMessage(body);
        // The swap takes the bytes out of the client, so a later Deliver will not send them a
        // second time.
        message.swap(client.m_Written);
    }
    unsigned Feed(std::string const& bytes)
    {
        return server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    }
};

TEST(OpcUASecureChannel, EveryFlippedByteOfAChunkIsRefused)
{
    // The size is the same for each channel, since the body is fixed and only nonces and keys
    // differ. With the layout ForgeChunk uses, the 23-byte body gives 16 + 8 + 23 + 1 + 32 = 80
    // bytes.
    size_t const size = OpenedChannel().message.size();
    for (size_t at = 0; at < size; ++at) {
        // Each flip gets a fresh channel, so that an earlier refusal cannot be the reason for a
        // later one.
        OpenedChannel channel;
        std::string bytes = channel.message;
        bytes[at] = char(bytes[at] ^ 0x01);
        unsigned const result = channel.Feed(bytes);
        // The headers' own checks catch their bytes (a larger size waits
        // for more); the rest fails the signature. Nothing is delivered.
        if (at >= 16)
            EXPECT_EQ(result, OpcUAConnectionProtocol::ResultSignatureFailed) << at;
        // The last event is still the one from the opening, which shows that no message reached
        // the server's owner.
        EXPECT_EQ(channel.server.m_Events.back().substr(0, 4), "OPN ") << at;
    }
    // The same message without a flip is accepted, so the refusals above come from the changed
    // byte.
    OpenedChannel untouched;
    EXPECT_EQ(untouched.Feed(untouched.message), 0u);
}

// A chunk the client could have sent under its keys, with padding bytes the
// caller chooses.
std::string ForgeChunk(OpenedChannel const& channel, std::string const& padding)
{
    Policy::Definition const& policy = *Policy::Find(PolicyPrefix + "Basic256Sha256");
    // The server nonce goes first as the secret and the client nonce second as the seed, which
    // gives the keys the client sends with. The other order would give the server's sending keys.
    Policy::SymmetricKeys const keys = Policy::DeriveKeys(policy, channel.server.m_ServerNonce,
                                                          channel.server.m_ClientNonce);
    // Sequence number 2 follows the client's OpenSecureChannel request, which used 1; the
    // channel's own pending message must therefore not be fed as well. The 7 is the request id.
    std::string plain = U32(2) + U32(7) + "forged" + padding;
    // The size must already count the 32-byte HMAC, because the signature covers this header. With
    // 18 bytes of padding, plain is 8 + 6 + 18 = 32 bytes and the size is 16 + 32 + 32 = 80.
    std::string chunk = "MSGF" + U32(static_cast<uint32_t>(16 + plain.size() + 32))
        + U32(channel.server.GetSecurityChannelId()) + U32(1) + plain;
    // The order is sign, then encrypt: the HMAC covers the header and the plain text, and
    // encryption then covers all from offset 16, signature included. The 16 header bytes stay
    // readable, since the receiver needs the token id to pick its keys.
    chunk += Policy::Hmac(true, keys.m_SigningKey, reinterpret_cast<unsigned char const*>(chunk.data()), chunk.size());
    EXPECT_TRUE(Policy::AesCbc(true, keys, reinterpret_cast<unsigned char*>(chunk.data()) + 16, chunk.size() - 16));
    return chunk;
}

TEST(OpcUASecureChannel, SignedChunksWithBadPaddingAreRefused)
{
    // 8 + 6 + padding + 32 must fill whole blocks: 1 + 17 bytes of padding.
    std::string const good(18, '\x11');
    // The signature is right in each row, so a refusal comes from the padding check alone, yet it
    // is reported with the same result as a failed signature. The count byte 0x11 stands for 17
    // bytes of the same value. In the second row the ninth byte is 0x10, and in the third 0xF0
    // claims 240 bytes where only 32 precede the signature.
    struct Row {
        char const* what;
        std::string padding;
        unsigned expected;
    } const rows[] = {
        {"good", good, 0},
        {"a padding byte differs", std::string(8, '\x11') + '\x10' + std::string(9, '\x11'),
         OpcUAConnectionProtocol::ResultSignatureFailed},
        {"count beyond the data", std::string(17, '\x11') + '\xF0', OpcUAConnectionProtocol::ResultSignatureFailed},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        OpenedChannel channel;
        EXPECT_EQ(channel.Feed(ForgeChunk(channel, row.padding)), row.expected);
        if (row.expected == 0)
            EXPECT_EQ(channel.server.m_LastBody, "forged");
    }
}

TEST(OpcUASecureChannel, ChunksUnderUnissuedOrExpiredTokensAreRefused)
{
    {
        OpenedChannel channel;
        std::string bytes = channel.message;
        bytes.replace(12, 4, U32(2)); // a token the client has not been given
        // The changed header would also break the signature, but the result is the token error, so
        // the token is looked up before the signature is checked.
        EXPECT_EQ(channel.Feed(bytes), OpcUAConnectionProtocol::ResultReportError);
        EXPECT_EQ(channel.server.GetErrorCode(), OpcUAStatusCode::Bad_SecureChannelTokenUnknown);
    }
    // The client renews and sends once more under token 1 before it has the
    // answer: in time that is accepted, after 125 % of token 1's lifetime not.
    for (int64_t delay : {1250, 1251}) {
        SCOPED_TRACE(delay);
        int64_t now = 0;
        SecureServer server(&ServerCertificate());
        // The clock must be set before the channel opens, so that token 1 is issued at time 0 of
        // this clock. The lambda reads `now` by reference and sees the later change.
        server.SetClock([&] { return now; });
        // A lifetime of 1000 puts the limit at 1000 * 1.25 = 1250. The limit itself is still in
        // time; 1251 is not.
        server.m_Lifetime = 1000;
        SecureClient client;
        std::string why;
        ASSERT_TRUE(OpenSecureChannel(client, server, PolicyPrefix + "Basic256Sha256", ClientCertificate(),
                                      ServerCertificate().Der(), why))
            << why;
        ASSERT_EQ(client.SendOpen(1), 0u);
        // The server now has issued token 2, but its answer stays in server.m_Written. The client
        // has not seen it and so signs the next message under token 1.
        ASSERT_EQ(Deliver(client, server), 0u);
        ASSERT_EQ(client.SendMessage("old token"), 0u);
        now += delay;
        unsigned const result = Deliver(client, server);
        if (delay == 1250) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(server.m_LastBody, "old token");
        } else {
            EXPECT_EQ(result, OpcUAConnectionProtocol::ResultReportError);
            EXPECT_EQ(server.GetErrorCode(), OpcUAStatusCode::Bad_SecureChannelTokenUnknown);
        }
    }
}

TEST(OpcUASecureChannel, ShortClientNonceGetsNoChannel)
{
    SecureServer server(&ServerCertificate());
    SecureClient client;
    // The handshake is spelled out here because OpenSecureChannel offers no way to choose the
    // nonce length.
    ASSERT_EQ(client.SetSecurityPolicy(PolicyPrefix + "Basic256Sha256", false, &ClientCertificate(),
                                       ServerCertificate().Der()),
              0u);
    BinaryOutputBuffer hello(BinaryStringLengthNotAllowed);
    std::string const helloBody = HelloBody();
    hello.Write(helloBody.data(), static_cast<unsigned>(helloBody.size()));
    client.SendUARequest(1, "HEL", &hello);
    Deliver(client, server);
    Deliver(server, client);
    // Sends 16 bytes of nonce where Basic256Sha256 requires 32. The request is otherwise properly
    // signed and encrypted, so it reaches the server's nonce check.
    ASSERT_EQ(client.SendOpen(0, 16), 0u);
    EXPECT_EQ(Deliver(client, server), OpcUAConnectionProtocol::ResultReportError);
    EXPECT_EQ(server.GetErrorCode(), OpcUAStatusCode::Bad_SecurityChecksFailed);
}

TEST(OpcUASecureChannel, ClientOpensOnlyWithTheServerCertificateItTrusts)
{
    ZVTestCertificate const other({.bits = 2048, .uri = "urn:test:other", .keyIndex = 2});
    // The client trusts another certificate: the server cannot read the
    // request, so no channel opens.
    {
        SecureServer server(&ServerCertificate());
        SecureClient client;
        std::string why;
        EXPECT_FALSE(OpenSecureChannel(client, server, PolicyPrefix + "Basic256Sha256", ClientCertificate(),
                                       other.Der(), why));
        // The policy id reads 0 on the client although its SetSecurityPolicy call succeeded, since
        // no channel came of it.
        EXPECT_EQ(client.GetSecurityPolicy(), 0u);
        for (std::string const& event : server.m_Events)
            EXPECT_NE(event.substr(0, 4), "OPN ") << event;
    }
    // The answer comes from a server role with another certificate: 4, and
    // the owner hears nothing of it.
    SecureServer otherServer(&other);
    SecureClient trustsOther;
    std::string why;
    ASSERT_TRUE(OpenSecureChannel(trustsOther, otherServer, PolicyPrefix + "Basic256Sha256", ClientCertificate(),
                                  other.Der(), why))
        << why;
    SecureServer server(&ServerCertificate());
    SecureClient client;
    ASSERT_EQ(client.SetSecurityPolicy(PolicyPrefix + "Basic256Sha256", false, &ClientCertificate(),
                                       ServerCertificate().Der()),
              0u);
    ASSERT_EQ(client.SendOpen(0), 0u);
    // A renewal makes otherServer produce a fresh answer, which is then handed to `client` instead
    // of trustsOther. Both clients use the same certificate, so `client` can decrypt it, and the
    // refusal comes from the sender's certificate rather than from unreadable data.
    ASSERT_EQ(trustsOther.SendOpen(1), 0u);
    ASSERT_EQ(Deliver(trustsOther, otherServer), 0u);
    EXPECT_EQ(Deliver(otherServer, client), OpcUAConnectionProtocol::ResultGeneralError);
    EXPECT_NE(client.GetErrorText().find("not trusted"), std::string::npos);
    EXPECT_EQ(client.GetSecurityPolicy(), 0u);
    EXPECT_TRUE(client.m_Events.empty());
}

// ---- Checks against other implementations of the same primitives ----

std::string HexOf(std::string const& bytes)
{
    return Hex(bytes);
}

// Removes the line end that Python's print adds, with or without a carriage return, before the hex
// text is compared.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

TEST(OpcUASecureChannel, KeyDerivationMatchesPythonCryptography)
{
    if (!ZVTestPythonPeer::HasModules({"cryptography"}))
        GTEST_SKIP() << "python3-cryptography is not installed";
    // TLS 1.2 P_hash without a label, written with the cryptography package's
    // HMAC.
    char const* const script = R"(
import sys
from cryptography.hazmat.primitives import hashes, hmac
def mac(algo, key, data):
    h = hmac.HMAC(key, algo())
    h.update(data)
    return h.finalize()
algo = hashes.SHA256 if sys.argv[1] == "sha256" else hashes.SHA1
secret, seed, n = bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4])
out, a = b"", seed
while len(out) < n:
    a = mac(algo, secret, a)
    out += mac(algo, secret, a + seed)
print(out[:n].hex())
)";
    // The first four lengths are the sum of signing key, encryption key and 16-byte initialization
    // vector, such as 24 + 32 + 16 = 72 for Basic256. The last row needs two SHA-256 rounds of 32
    // bytes, with the second cut to one byte, and also tries an empty secret.
    struct Row {
        bool sha256;
        std::string secret;
        std::string seed;
        size_t length;
    } const rows[] = {
        {false, Text(16), Text(16, 'A'), 48},  // Basic128Rsa15 keys
        {false, Text(32), Text(32, 'K'), 72},  // Basic256
        {true, Text(32), Text(32, 'C'), 80},   // Basic256Sha256
        {true, Text(32, 'q'), Text(32), 64},   // Aes128_Sha256_RsaOaep
        {true, "", "x", 33},                   // one byte past a whole HMAC
    };
    for (Row const& row : rows) {
        std::string out;
        // Secret and seed travel as hex, so that arbitrary bytes, or none, survive as command-line
        // arguments.
        ASSERT_EQ(ZVTestProcess::Run({ZVTestPythonPeer::Python, "-c", script, row.sha256 ? "sha256" : "sha1",
                                      HexOf(row.secret), HexOf(row.seed), std::to_string(row.length)},
                                     out),
                  0)
            << out;
        EXPECT_EQ(HexOf(Policy::PHash(row.sha256, row.secret, row.seed, row.length)), Trimmed(out));
    }
}

void WriteFile(std::string const& path, std::string const& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before another program reads it. An existing file is replaced, so names can be reused
    // in loops.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, so a failure shows up in the caller's
// comparison.
std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OpcUASecureChannel, SignaturesAndOaepAgreeWithOpensslCommandLine)
{
    if (!ZVTestProcess::FindProgram("openssl"))
        GTEST_SKIP() << "the openssl program is not installed";
    ZVTestTempDir dir;
    ZVTestCertificate const& certificate = ServerCertificate();
    ASSERT_TRUE(certificate.WritePem(dir.File("cert.pem"), dir.File("key.pem")));
    std::string const data = Text(300) + "client certificate and nonce";
    WriteFile(dir.File("data"), data);
    struct Row {
        Policy::AsymmetricSignature signature;
        std::vector<std::string> options;
    } const rows[] = {
        {Policy::RsaPkcs1Sha1, {"-digest", "sha1", "-pkeyopt", "rsa_padding_mode:pkcs1"}},
        {Policy::RsaPkcs1Sha256, {"-digest", "sha256", "-pkeyopt", "rsa_padding_mode:pkcs1"}},
        {Policy::RsaPssSha256,
         {"-digest", "sha256", "-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:32", "-pkeyopt",
          "rsa_mgf1_md:sha256"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(Policy::SignatureAlgorithmUri(row.signature));
        std::string signature;
        ASSERT_TRUE(Policy::Sign(row.signature, certificate.GetPrivateKey(), data, signature));
        WriteFile(dir.File("sig"), signature);
        // With -rawin openssl hashes the data itself, so the digest is checked as well as the RSA
        // step. With -certin it has only the public key from the certificate.
        std::vector<std::string> argv = {"openssl", "pkeyutl", "-verify", "-certin", "-inkey", dir.File("cert.pem"),
                                         "-rawin", "-in", dir.File("data"), "-sigfile", dir.File("sig")};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        std::string out;
        EXPECT_EQ(ZVTestProcess::Run(argv, out), 0) << out;
        // and a signature over other bytes does not verify
        WriteFile(dir.File("data2"), data + "!");
        // Index 8 is the path after "-in". The row's options are appended at the end and do not
        // move it; inserting an argument earlier would.
        argv[8] = dir.File("data2");
        EXPECT_NE(ZVTestProcess::Run(argv, out), 0) << out;
    }
    // RSA-OAEP with SHA-256 and MGF1-SHA256, over two blocks.
    std::string const secret = Text(250, 'A');
    // A 2048-bit key with SHA-256 OAEP takes at most 256 - 2 * 32 - 2 = 190 bytes per block, so
    // 250 bytes are split into 190 + 60 and give 2 * 256 = 512 bytes of cipher text.
    std::string cipher;
    ASSERT_TRUE(Policy::Encrypt(Policy::RsaOaepSha256, X509_get0_pubkey(certificate.GetPublicCertificate().GetX509()),
                                reinterpret_cast<unsigned char const*>(secret.data()), secret.size(), cipher));
    ASSERT_EQ(cipher.size(), 512u);
    std::string plain;
    // The openssl command decrypts one RSA block per call, so the blocks are passed separately and
    // the plain parts joined in order.
    for (size_t block = 0; block < 2; ++block) {
        WriteFile(dir.File("cipher"), cipher.substr(block * 256, 256));
        std::string out;
        ASSERT_EQ(ZVTestProcess::Run({"openssl", "pkeyutl", "-decrypt", "-inkey", dir.File("key.pem"), "-in",
                                      dir.File("cipher"), "-out", dir.File("plain"), "-pkeyopt",
                                      "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt",
                                      "rsa_mgf1_md:sha256"},
                                     out),
                  0)
            << out;
        plain += ReadFile(dir.File("plain"));
    }
    EXPECT_EQ(plain, secret);
}

// ---- User-name tokens ----

TEST(OpcUAUserNameIdentityToken, PasswordsComeBackOnlyWithTheirNonce)
{
    ZVTestCertificate const& server = ServerCertificate();
    // X509_get0_pubkey lends the key without passing ownership: it must not be freed and is valid
    // only while the certificate lives.
    EVP_PKEY* publicKey = X509_get0_pubkey(server.GetPublicCertificate().GetX509());
    std::string const nonce = Text(32, 'N');
    OpcUAByteString const serverNonce(std::vector<uint8_t>(nonce.begin(), nonce.end()));
    OpcUAByteString const otherNonce(std::vector<uint8_t>(32, 7));
    std::string const longPassword = Text(300); // more than one RSA block

    struct Encryption {
        Policy::AsymmetricEncryption encryption;
        char const* policies;
    } const encryptions[] = {
        {Policy::RsaOaepSha1, "Basic256, Basic256Sha256, Aes128_Sha256_RsaOaep"},
        {Policy::RsaOaepSha256, "Aes256_Sha256_RsaPss"},
        {Policy::RsaPkcs1, "Basic128Rsa15"},
    };
    // The plain text is a 32-bit length, the password and the 32-byte server nonce, where the
    // length counts password and nonce. So 38 means a 6-character password, 32 an empty one, and
    // 31 is refused because the nonce alone is longer.
    struct Case {
        char const* what;
        std::string plain;                // encrypted unless `clear`
        bool clear;
        OpcUAByteString const* nonce;
        uint32_t expected;
        std::string password;
    } const cases[] = {
        {"password", U32(6 + 32) + "secret" + nonce, false, &serverNonce, 0, "secret"},
        {"empty password", U32(32) + nonce, false, &serverNonce, 0, ""},
        {"long password", U32(300 + 32) + longPassword + nonce, false, &serverNonce, 0, longPassword},
        {"another server nonce", U32(6 + 32) + "secret" + nonce, false, &otherNonce,
         OpcUAStatusCode::Bad_IdentityTokenInvalid, ""},
        {"length beyond the data", U32(1000) + "secret" + nonce, false, &serverNonce,
         OpcUAStatusCode::Bad_IdentityTokenInvalid, ""},
        {"length shorter than the nonce", U32(31) + nonce, false, &serverNonce,
         OpcUAStatusCode::Bad_IdentityTokenInvalid, ""},
        {"plain text token", U32(6 + 32) + "secret" + nonce, true, &serverNonce,
         OpcUAStatusCode::Bad_IdentityTokenInvalid, ""},
        {"cipher text that does not decrypt", std::string(256, '\x5A'), true, &serverNonce,
         OpcUAStatusCode::Bad_IdentityTokenInvalid, ""},
    };
    for (Encryption const& e : encryptions) {
        SCOPED_TRACE(e.policies);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.what);
            OpcUATypeUserNameIdentityToken token;
            token.m_UserName = OpcUAString("root");
            std::string bytes = c.plain;
            if (!c.clear) {
                ASSERT_TRUE(Policy::Encrypt(e.encryption, publicKey, reinterpret_cast<unsigned char const*>(
                                                                         c.plain.data()),
                                            c.plain.size(), bytes));
                token.m_EncryptionAlgorithm = OpcUAString(Policy::EncryptionAlgorithmUri(e.encryption));
            } else if (c.plain.size() == 256) {
                // Only the 256-byte case gets here: it names an algorithm and has the size of one
                // RSA block, so decryption is really tried. The plain text token has 4 + 6 + 32 =
                // 42 bytes and keeps its algorithm unset.
                token.m_EncryptionAlgorithm = OpcUAString(Policy::EncryptionAlgorithmUri(e.encryption));
            }
            token.m_Password.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            // The starting content shows that GetPassword replaces the old value on success and
            // clears it on failure, when the expected password is empty.
            CZVSecureWString password("left over");
            EXPECT_EQ(token.GetPassword(&server, *c.nonce, password), c.expected);
            EXPECT_EQ(std::string(password.Get(), password.Length()), c.password);
        }
    }
}

} // namespace

} // namespace ZV_TEST_FILE_ID
