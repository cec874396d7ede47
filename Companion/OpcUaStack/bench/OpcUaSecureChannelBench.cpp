// Secure channels, beside the raw OpenSSL work they cannot avoid, timed in
// the same run:
// - BM_SecureMSG/<policy>: one 16 KB MSG chunk protected by the client role
//   and unprotected by the server role, beside EVP AES-CBC encryption and
//   decryption plus two HMACs over the same bytes. Counters "MB/s" and
//   "ratio" (raw time / ours; goal 0.77 or more, within 1.3x).
// - BM_SecureHandshake: OpenSecureChannel Issue handshakes between the two
//   roles, beside the eight RSA operations of one handshake (each side signs,
//   encrypts, decrypts and verifies once). Counters "handshakes/s" and
//   "ratio" (goal 0.67 or more, within 1.5x).
#include <benchmark/benchmark.h>

#include "OpcUAConnectionProtocol.h"
#include "OpcUANodeId.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAServiceMessages.h"
#include "ZVBenchTiming.h"
#include "ZVTestCertificate.h"
#include "ZVTestOpcUaSecureChannel.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <string>
#include <tuple>

namespace {

using ZVTestOpcUa::ClientCertificate;
using ZVTestOpcUa::ServerCertificate;

using Policy = OpcUASecurityPolicy;

std::string const PolicyPrefix = "http://opcfoundation.org/UA/SecurityPolicy#";
constexpr unsigned ChunkBodySize = 16000; // one chunk of a 16 KB buffer

std::string U32(uint32_t v)
{
    return std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// Plays either end of the channel, depending on IsClient. The server answers the Hello and the
// open request, while the client merely accepts what comes back, so a handshake needs no code
// beyond passing bytes between two of these.
class BenchRole : public ZVTestOpcUa::MemoryRole {
public:
    explicit BenchRole(bool client) : MemoryRole(client) {}

    size_t m_Received = 0;
    unsigned m_Token = 0;

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput&) override
    {
        return type == HEL && !IsClient() ? ZVTestOpcUa::AnswerHello(*this) : 0;
    }
    bool OpcUACpReceiveOPNAlgorithm(unsigned, OpcUAAsymetricAlgorithm const& algorithm) override
    {
        return IsClient() || ZVTestOpcUa::AcceptPolicy(*this, algorithm, &ServerCertificate(), true);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        // The token number is raised before use, so the first channel opened gets token 1.
        return IsClient() ? 0 : ZVTestOpcUa::AnswerOpen(*this, channelId, body, ++m_Token, 600000);
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned size, CBinaryInput&) override
    {
        // Counts only MSG bodies, so a value above zero proves that a message got through the
        // server's checks, not just the handshake.
        m_Received += size;
        return 0;
    }
};

// The order matters: the client needs its policy and the server's certificate before it can send a
// protected open request. The Hello is a ready-made message fed straight to the server, and its
// answer is delivered to the client before the channel is opened. The first step that fails ends
// the handshake.
bool Handshake(BenchRole& client, BenchRole& server, std::string const& uri)
{
    if (client.SetSecurityPolicy(uri, true, &ClientCertificate(), ServerCertificate().Der()) != 0)
        return false;
    std::string const hello = ZVTestOpcUa::HelloMessage();
    if (server.ProcessReceivedData(static_cast<unsigned>(hello.size()), hello.data()) != 0
        || ZVTestOpcUa::Deliver(server, client) != 0)
        return false;
    return ZVTestOpcUa::SendOpen(client) == 0 && ZVTestOpcUa::Deliver(client, server) == 0 && ZVTestOpcUa::Deliver(server, client) == 0;
}

void BM_SecureMSG(benchmark::State& state, char const* name)
{
    std::string const uri = PolicyPrefix + name;
    // The result is dereferenced unchecked, so the name must be one that Find knows.
    Policy::Definition const& policy = *Policy::Find(uri);
    BenchRole server(false);
    BenchRole client(true);
    // Done once, outside the timing, so that only the symmetric work on messages is measured.
    if (!Handshake(client, server, uri)) {
        state.SkipWithError("the channel did not open");
        return;
    }
    std::string const body(ChunkBodySize, 'b');
    bool failed = false;
    auto ours = [&] {
        OpcUAConnectionProtocol::MSGToSend message(client.GetNextRequestId());
        message.m_Body.Write(body.data(), ChunkBodySize);
        // One call covers both ends: the client protects the chunk and the server unprotects it.
        // The flag is only ever set, so one failure in any iteration is still seen at the end.
        failed |= client.SendUAMSG(std::move(message)) != 0 || ZVTestOpcUa::Deliver(client, server) != 0;
    };
    for (auto _ : state)
        ours();

    // The same bytes through EVP directly: encrypt, HMAC, decrypt, HMAC.
    Policy::SymmetricKeys keys;
    // Only the lengths matter to the speed, so the keys are plain filler of the sizes the policy
    // asks for.
    keys.m_SigningKey.assign(policy.m_SigningKeyLength, 's');
    keys.m_EncryptingKey.assign(policy.m_EncryptingKeyLength, 'e');
    keys.m_InitializationVector.assign(16, 'i');
    size_t const macSize = Policy::HmacSize(policy.m_Sha256);
    // Sequence header, body, padding size byte and MAC, rounded up to whole 16-byte AES blocks.
    // With SHA-256 this is 8 + 16000 + 1 + 32 = 16041, rounded to 16048; with SHA-1 it is 16029,
    // rounded to 16032.
    size_t const encrypted = (8 + ChunkBodySize + 1 + macSize + 15) / 16 * 16;
    // The first 16 bytes stand for the message header, channel id and token id, which are signed
    // but stay unencrypted.
    std::string buffer(16 + encrypted, 'x');
    EVP_MD const* md = policy.m_Sha256 ? EVP_sha256() : EVP_sha1();
    EVP_CIPHER const* cipher = policy.m_EncryptingKeyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    auto raw = [&] {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned macLength = 0;
        // The first pass signs and then encrypts, the second decrypts and then computes the MAC
        // again, as sender and receiver do. Both work in place with the same key and vector, so
        // the second pass restores the buffer for the next call.
        for (int encrypt : {1, 0}) {
            if (encrypt == 1)
                HMAC(md, keys.m_SigningKey.data(), static_cast<int>(keys.m_SigningKey.size()), bytes,
                     buffer.size() - macSize, mac, &macLength);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<unsigned char const*>(keys.m_EncryptingKey.data()),
                              reinterpret_cast<unsigned char const*>(keys.m_InitializationVector.data()), encrypt);
            // The length is already a multiple of 16. With padding on, EVP would hold back the
            // last block when decrypting, and no final call is made here to fetch it.
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            int n = 0;
            EVP_CipherUpdate(ctx, bytes + 16, &n, bytes + 16, static_cast<int>(encrypted));
            EVP_CIPHER_CTX_free(ctx);
            if (encrypt == 0)
                HMAC(md, keys.m_SigningKey.data(), static_cast<int>(keys.m_SigningKey.size()), bytes,
                     buffer.size() - macSize, mac, &macLength);
        }
        benchmark::DoNotOptimize(mac);
        benchmark::ClobberMemory();
    };
    double const oursNs = ZVBenchTiming::NanosecondsPerCall(ours);
    double const rawNs = ZVBenchTiming::NanosecondsPerCall(raw);
    if (failed || server.m_Received == 0)
        state.SkipWithError("a chunk was refused");
    // Bytes per nanosecond times 1000 is MB/s: 16000 bytes in 20000 ns give 800.
    state.counters["MB/s"] = ChunkBodySize / oursNs * 1e3;
    state.counters["ratio"] = rawNs / oursNs;
}

void BM_SecureHandshake(benchmark::State& state)
{
    std::string const uri = PolicyPrefix + "Basic256Sha256";
    // The keys are made before the timing starts.
    ServerCertificate();
    ClientCertificate();
    bool failed = false;
    auto ours = [&] {
        // An open channel can't repeat its Hello, so each handshake gets two new roles and their
        // construction is part of the measured time.
        BenchRole server(false);
        BenchRole client(true);
        failed |= !Handshake(client, server, uri);
    };
    for (auto _ : state)
        ours();

    // One handshake's RSA work on messages of about the same sizes.
    EVP_PKEY* serverKey = ServerCertificate().GetPrivateKey();
    EVP_PKEY* clientKey = ClientCertificate().GetPrivateKey();
    // These two keys are borrowed from the certificates and must not be freed here.
    EVP_PKEY* serverPublic = X509_get0_pubkey(ServerCertificate().GetPublicCertificate().GetX509());
    EVP_PKEY* clientPublic = X509_get0_pubkey(ClientCertificate().GetPublicCertificate().GetX509());
    // Both messages fill two OAEP blocks with their signature.
    std::string const request(2 * 214, 'q');
    std::string const response(2 * 214, 'r');
    auto raw = [&] {
        std::string signature;
        std::string cipher;
        std::string plain;
        // Two directions with four operations each make the eight. The sender signs with its own
        // private key and encrypts with the receiver's public key; the receiver then decrypts with
        // its private key and verifies with the sender's public one.
        for (auto [signer, signerPublic, receiver, receiverPublic, message] :
             {std::tuple {clientKey, clientPublic, serverKey, serverPublic, &request},
              std::tuple {serverKey, serverPublic, clientKey, clientPublic, &response}}) {
            Policy::Sign(Policy::RsaPkcs1Sha256, signer, *message, signature);
            // OAEP with SHA-1 leaves 256 - 2 * 20 - 2 = 214 bytes of a 2048-bit block for data, so
            // 428 bytes need two RSA blocks.
            Policy::Encrypt(Policy::RsaOaepSha1, receiverPublic,
                            reinterpret_cast<unsigned char const*>(message->data()), message->size(), cipher);
            Policy::Decrypt(Policy::RsaOaepSha1, receiver, reinterpret_cast<unsigned char const*>(cipher.data()),
                            cipher.size(), plain);
            failed |= !Policy::Verify(Policy::RsaPkcs1Sha256, signerPublic, *message, signature);
        }
    };
    double const oursNs = ZVBenchTiming::NanosecondsPerCall(ours, std::chrono::milliseconds(300));
    double const rawNs = ZVBenchTiming::NanosecondsPerCall(raw, std::chrono::milliseconds(300));
    if (failed)
        state.SkipWithError("a handshake failed");
    // At 2,000,000 ns per handshake this gives 500 a second.
    state.counters["handshakes/s"] = 1e9 / oursNs;
    state.counters["ratio"] = rawNs / oursNs;
}

} // namespace

// The last argument is appended to PolicyPrefix, so it must be spelled exactly as in the policy's
// URI; the middle one only names the benchmark in the results.
BENCHMARK_CAPTURE(BM_SecureMSG, Basic128Rsa15, "Basic128Rsa15");
BENCHMARK_CAPTURE(BM_SecureMSG, Basic256, "Basic256");
BENCHMARK_CAPTURE(BM_SecureMSG, Basic256Sha256, "Basic256Sha256");
BENCHMARK_CAPTURE(BM_SecureMSG, Aes128_Sha256_RsaOaep, "Aes128_Sha256_RsaOaep");
BENCHMARK_CAPTURE(BM_SecureMSG, Aes256_Sha256_RsaPss, "Aes256_Sha256_RsaPss");
BENCHMARK(BM_SecureHandshake);
