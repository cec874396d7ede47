/*
 * Holds the table of security policies and does their cryptography with OpenSSL: certificates, RSA
 * signatures and encryption, HMAC, key derivation and AES-CBC. Find gives a policy's definition,
 * whose algorithms and key lengths are the arguments of the other functions. DeriveKeys stretches
 * a secret and a seed through PHash and Hmac into the keys that AesCbc uses. Failure is answered
 * with false, null, zero or an empty result, and OpenSSL contexts are held in unique_ptr so that
 * early returns free them.
 */
#include "OpcUASecurityPolicy.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

using Policy = OpcUASecurityPolicy;

// The rows are filled by position, so a change to the order of Definition's members must be made
// in every row. Find returns pointers into this table; they stay valid for the whole run and are
// not to be freed.
constexpr Policy::Definition s_OpcUAPolicies[] = {
    {Policy::Basic128Rsa15, "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15", true, Policy::RsaPkcs1Sha1,
     Policy::RsaPkcs1, false, 16, 16, 16, 1024, 2048},
    {Policy::Basic256, "http://opcfoundation.org/UA/SecurityPolicy#Basic256", true, Policy::RsaPkcs1Sha1,
     Policy::RsaOaepSha1, false, 24, 32, 32, 1024, 2048},
    {Policy::Basic256Sha256, "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", false,
     Policy::RsaPkcs1Sha256, Policy::RsaOaepSha1, true, 32, 32, 32, 2048, 4096},
    {Policy::Aes128Sha256RsaOaep, "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep", false,
     Policy::RsaPkcs1Sha256, Policy::RsaOaepSha1, true, 32, 16, 32, 2048, 4096},
    {Policy::Aes256Sha256RsaPss, "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss", false,
     Policy::RsaPssSha256, Policy::RsaOaepSha256, true, 32, 32, 32, 2048, 4096},
};

// In the order of the AsymmetricEncryption values: EncryptionAlgorithmUri uses the value as the
// index, and EncryptionFromUri casts the index back to the value.
char const* const s_OpcUAEncryptionUris[] = {
    "http://www.w3.org/2001/04/xmlenc#rsa-1_5",
    "http://www.w3.org/2001/04/xmlenc#rsa-oaep",
    "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256",
};

struct OpcUAPkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct OpcUAMdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct OpcUACipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// SHA-1 for RsaPkcs1Sha1 alone; the other PKCS#1 signature and PSS both use SHA-256.
EVP_MD const* OpcUASignatureDigest(Policy::AsymmetricSignature signature)
{
    return signature == Policy::RsaPkcs1Sha1 ? EVP_sha1() : EVP_sha256();
}

// Padding of a signature context: PKCS#1 v1.5, or PSS with a 32-byte salt
// and MGF1 over SHA-256.
bool OpcUASetSignaturePadding(EVP_PKEY_CTX* pctx, Policy::AsymmetricSignature signature)
{
    if (signature != Policy::RsaPssSha256)
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0;
    // The padding mode has to come first, because OpenSSL refuses a salt length or an MGF1 digest
    // while the context is not in a mode that uses them.
    return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0
        && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) > 0;
}

bool OpcUASetEncryptionPadding(EVP_PKEY_CTX* pctx, Policy::AsymmetricEncryption encryption)
{
    switch (encryption) {
    case Policy::RsaPkcs1:
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0;
    case Policy::RsaOaepSha1:
        // No digest is set here, since SHA-1 is OpenSSL's default for OAEP and its mask function.
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) > 0;
    case Policy::RsaOaepSha256:
        // Both the OAEP digest and the MGF1 digest are set to SHA-256, again after the padding
        // mode they depend on.
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) > 0
            && EVP_PKEY_CTX_set_rsa_oaep_md(pctx, EVP_sha256()) > 0
            && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) > 0;
    }
    return false;
}

// The size of the RSA modulus in bytes, which is also the size of one encrypted block: 256 for a
// 2048-bit key.
unsigned OpcUAKeyBytes(EVP_PKEY* key)
{
    return static_cast<unsigned>(EVP_PKEY_get_size(key));
}

} // namespace

void OpcUASecurityPolicy::X509Deleter::operator()(X509* certificate) const
{
    X509_free(certificate);
}

void OpcUASecurityPolicy::SymmetricKeys::Wipe()
{
    // The bytes are overwritten before clear(), which only sets the length to zero and would leave
    // the key in the buffer. OPENSSL_cleanse is used because a compiler may drop an ordinary
    // memset here.
    for (std::string* s : {&m_SigningKey, &m_EncryptingKey, &m_InitializationVector}) {
        if (!s->empty())
            OPENSSL_cleanse(s->data(), s->size());
        s->clear();
    }
}

OpcUASecurityPolicy::Definition const* OpcUASecurityPolicy::Find(std::string const& uri)
{
    // The whole URI must match, including its case; an unknown one gives null.
    for (auto const& p : s_OpcUAPolicies)
        if (uri == p.m_Uri)
            return &p;
    return nullptr;
}

OpcUASecurityPolicy::Definition const* OpcUASecurityPolicy::Find(unsigned id)
{
    for (auto const& p : s_OpcUAPolicies)
        if (id == p.m_Id)
            return &p;
    return nullptr;
}

char const* OpcUASecurityPolicy::SignatureAlgorithmUri(AsymmetricSignature signature)
{
    switch (signature) {
    case RsaPkcs1Sha1:
        return "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
    case RsaPkcs1Sha256:
        return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    case RsaPssSha256:
        return "http://opcfoundation.org/UA/security/rsa-pss-sha2-256";
    }
    return "";
}

char const* OpcUASecurityPolicy::EncryptionAlgorithmUri(AsymmetricEncryption encryption)
{
    return s_OpcUAEncryptionUris[encryption];
}

bool OpcUASecurityPolicy::EncryptionFromUri(std::string const& uri, AsymmetricEncryption& encryption)
{
    // When no URI matches, encryption is left as it was.
    for (unsigned i = 0; i < 3; ++i)
        if (uri == s_OpcUAEncryptionUris[i]) {
            encryption = static_cast<AsymmetricEncryption>(i);
            return true;
        }
    return false;
}

unsigned OpcUASecurityPolicy::PlainTextBlockSize(AsymmetricEncryption encryption, unsigned keyBytes)
{
    // The bytes each block loses to padding: 11 for PKCS#1 v1.5, and twice the digest size plus 2
    // for OAEP, so 2 * 20 + 2 = 42 with SHA-1 and 2 * 32 + 2 = 66 with SHA-256. A 256-byte key
    // therefore carries 245, 214 or 190 bytes per block.
    unsigned const overhead = encryption == RsaPkcs1 ? 11 : encryption == RsaOaepSha1 ? 42 : 66;
    // Zero for a key too small to carry data, instead of an unsigned wrap; Encrypt and Decrypt
    // treat it as failure before they divide or step by it.
    return keyBytes > overhead ? keyBytes - overhead : 0;
}

OpcUASecurityPolicy::X509Ptr OpcUASecurityPolicy::ParseCertificate(std::string const& der)
{
    if (der.empty())
        return nullptr;
    // d2i_X509 moves p past what it has parsed, so comparing p with the end of der shows whether
    // anything follows the certificate.
    auto const* p = reinterpret_cast<unsigned char const*>(der.data());
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (certificate && p != reinterpret_cast<unsigned char const*>(der.data()) + der.size())
        return nullptr; // bytes after the certificate
    return certificate;
}

std::string OpcUASecurityPolicy::CertificateDer(X509 const* certificate)
{
    if (certificate == nullptr)
        return {};
    // With a null output, i2d_X509 only returns the length. The second call writes the bytes and
    // advances the pointer it is given, hence the separate p.
    int const n = i2d_X509(certificate, nullptr);
    if (n <= 0)
        return {};
    std::string der(static_cast<size_t>(n), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificate, &p);
    return der;
}

std::string OpcUASecurityPolicy::Thumbprint(std::string const& der)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &n, EVP_sha1(), nullptr) != 1)
        return {};
    // The raw 20 bytes of the SHA-1 digest, not hexadecimal text.
    return std::string(reinterpret_cast<char const*>(digest), n);
}

unsigned OpcUASecurityPolicy::RsaKeyBits(X509 const* certificate)
{
    // X509_get0_pubkey lends the certificate's key, so it is not freed here; if it gives null, the
    // other overload answers 0.
    return certificate != nullptr ? RsaKeyBits(X509_get0_pubkey(certificate)) : 0;
}

unsigned OpcUASecurityPolicy::RsaKeyBits(EVP_PKEY const* key)
{
    // Zero also stands for a key that is not RSA, so a minimum-length check on the result turns
    // such keys away.
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return 0;
    return static_cast<unsigned>(EVP_PKEY_get_bits(key));
}

bool OpcUASecurityPolicy::Sign(AsymmetricSignature signature, EVP_PKEY* key, std::string const& data,
                               std::string& out)
{
    std::unique_ptr<EVP_MD_CTX, OpcUAMdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Set by the init call and owned by ctx, so it must not be freed separately.
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || key == nullptr
        || EVP_DigestSignInit(ctx.get(), &pctx, OpcUASignatureDigest(signature), nullptr, key) != 1
        || !OpcUASetSignaturePadding(pctx, signature))
        return false;
    size_t length = 0;
    auto const* bytes = reinterpret_cast<unsigned char const*>(data.data());
    // The call without a buffer gives the largest possible signature length. The second call signs
    // and puts the real length in length, to which out is then cut.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, data.size()) != 1)
        return false;
    out.assign(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, bytes, data.size()) != 1)
        return false;
    out.resize(length);
    return true;
}

bool OpcUASecurityPolicy::Verify(AsymmetricSignature signature, EVP_PKEY* key, std::string const& data,
                                 std::string const& signatureBytes)
{
    std::unique_ptr<EVP_MD_CTX, OpcUAMdCtxDeleter> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || key == nullptr
        || EVP_DigestVerifyInit(ctx.get(), &pctx, OpcUASignatureDigest(signature), nullptr, key) != 1
        || !OpcUASetSignaturePadding(pctx, signature))
        return false;
    // Only 1 means that the signature matches; 0 is a mismatch and a negative value an error, so
    // the result must not be tested merely for being nonzero.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<unsigned char const*>(signatureBytes.data()),
                            signatureBytes.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size())
        == 1;
}

bool OpcUASecurityPolicy::Encrypt(AsymmetricEncryption encryption, EVP_PKEY* key, unsigned char const* data,
                                  size_t length, std::string& out)
{
    if (key == nullptr)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, OpcUAPkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !OpcUASetEncryptionPadding(ctx.get(), encryption))
        return false;
    unsigned const keyBytes = OpcUAKeyBytes(key);
    unsigned const block = PlainTextBlockSize(encryption, keyBytes);
    if (block == 0)
        return false;
    out.clear();
    // Rounds up to whole blocks. With a 256-byte key and SHA-1 OAEP, 500 bytes need (500 + 213) /
    // 214 = 3 blocks, so 768 bytes are reserved and the loop encrypts 214, 214 and 72 bytes. Empty
    // data skips the loop and succeeds with an empty out.
    out.reserve((length + block - 1) / block * keyBytes);
    for (size_t offset = 0; offset < length; offset += block) {
        size_t const n = std::min<size_t>(block, length - offset);
        // OpenSSL reads this as the room available and overwrites it with the length written, so
        // it is set afresh for each block.
        size_t outLength = keyBytes;
        size_t const at = out.size();
        out.resize(at + keyBytes);
        if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + at), &outLength, data + offset,
                             n)
                != 1
            || outLength != keyBytes)
            return false;
    }
    return true;
}

bool OpcUASecurityPolicy::Decrypt(AsymmetricEncryption encryption, EVP_PKEY* key, unsigned char const* data,
                                  size_t length, std::string& out)
{
    if (key == nullptr)
        return false;
    unsigned const keyBytes = OpcUAKeyBytes(key);
    unsigned const block = PlainTextBlockSize(encryption, keyBytes);
    // The input must be one or more whole RSA blocks: with a 256-byte key, 512 bytes pass and 500
    // do not. Testing block first also keeps a key size of zero away from the remainder.
    if (block == 0 || length == 0 || length % keyBytes != 0)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, OpcUAPkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !OpcUASetEncryptionPadding(ctx.get(), encryption))
        return false;
    out.clear();
    out.reserve(length / keyBytes * block);
    std::string plain(keyBytes, '\0');
    bool ok = true;
    for (size_t offset = 0; offset < length; offset += keyBytes) {
        // Again room on input and length on output; the last block may hold fewer than block
        // bytes, so only n bytes are appended.
        size_t n = plain.size();
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, data + offset, keyBytes)
            == 1) {
            out.append(plain.data(), n);
            continue;
        }
        // A block that fails under OAEP ends the whole call. Under PKCS#1 v1.5 it is replaced by
        // random bytes and the loop goes on, so Decrypt can return true for such input and the
        // caller has to judge the content itself.
        if (encryption != RsaPkcs1) {
            ok = false;
            break;
        }
        // No early answer that would tell a bad padding from a good one.
        std::string noise(block, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(noise.data()), static_cast<int>(block)) != 1) {
            ok = false;
            break;
        }
        out += noise;
    }
    // plain still holds decrypted bytes, so it is wiped on success and failure alike.
    OPENSSL_cleanse(plain.data(), plain.size());
    // Blocks decrypted before the failure are overwritten, but out keeps its length, so callers
    // must go by the return value and not by whether out is empty.
    if (!ok && !out.empty())
        OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

// Gives 32 raw bytes with SHA-256 or 20 with SHA-1; an empty string means that HMAC failed.
std::string OpcUASecurityPolicy::Hmac(bool sha256, std::string const& key, unsigned char const* data, size_t length)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (HMAC(sha256 ? EVP_sha256() : EVP_sha1(), key.data(), static_cast<int>(key.size()), data, length, mac, &n)
        == nullptr)
        return {};
    return std::string(reinterpret_cast<char const*>(mac), n);
}

std::string OpcUASecurityPolicy::PHash(bool sha256, std::string const& secret, std::string const& seed, size_t length)
{
    // A(0) = seed, A(i) = HMAC(secret, A(i-1)); the output is
    // HMAC(secret, A(1) + seed) + HMAC(secret, A(2) + seed) + ...
    std::string out;
    std::string a = seed;
    // Each round adds one digest, so the output may overshoot and is cut at the end: for 80 bytes
    // with SHA-256, three rounds make 96. a is advanced before it is used, so the first round
    // works with A(1), not with the seed alone.
    while (out.size() < length) {
        a = Hmac(sha256, secret, reinterpret_cast<unsigned char const*>(a.data()), a.size());
        if (a.empty())
            return {};
        std::string const input = a + seed;
        out += Hmac(sha256, secret, reinterpret_cast<unsigned char const*>(input.data()), input.size());
    }
    out.resize(length);
    return out;
}

OpcUASecurityPolicy::SymmetricKeys OpcUASecurityPolicy::DeriveKeys(Definition const& policy, std::string const& secret,
                                                                 std::string const& seed)
{
    // The order of the parts is fixed, since both ends must cut the same block alike: signing key,
    // encrypting key, initialization vector. With two 32-byte keys and the 16-byte AES block the
    // total is 80, cut at 32 and 64.
    size_t const total = policy.m_SigningKeyLength + policy.m_EncryptingKeyLength + AesBlockSize;
    std::string block = PHash(policy.m_Sha256, secret, seed, total);
    SymmetricKeys keys;
    // If PHash failed, the keys stay empty, and AesCbc then refuses them because the vector has
    // the wrong size.
    if (block.size() == total) {
        keys.m_SigningKey = block.substr(0, policy.m_SigningKeyLength);
        keys.m_EncryptingKey = block.substr(policy.m_SigningKeyLength, policy.m_EncryptingKeyLength);
        keys.m_InitializationVector = block.substr(policy.m_SigningKeyLength + policy.m_EncryptingKeyLength);
    }
    // substr made copies, so the block with all the key material is wiped separately; the caller
    // wipes the returned keys with Wipe.
    if (!block.empty())
        OPENSSL_cleanse(block.data(), block.size());
    return keys;
}

// Works in place: data is overwritten with a result of the same length. The caller does any
// padding, so the length must be a multiple of the AES block size.
bool OpcUASecurityPolicy::AesCbc(bool encrypt, SymmetricKeys const& keys, unsigned char* data, size_t length)
{
    if (length % AesBlockSize != 0 || keys.m_InitializationVector.size() != AesBlockSize)
        return false;
    // The key's length chooses the cipher: 16 bytes for AES-128, 32 for AES-256, and any other
    // length fails.
    EVP_CIPHER const* cipher = keys.m_EncryptingKey.size() == 16 ? EVP_aes_128_cbc()
        : keys.m_EncryptingKey.size() == 32                      ? EVP_aes_256_cbc()
                                                                 : nullptr;
    if (cipher == nullptr)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, OpcUACipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    auto const* key = reinterpret_cast<unsigned char const*>(keys.m_EncryptingKey.data());
    auto const* iv = reinterpret_cast<unsigned char const*>(keys.m_InitializationVector.data());
    // OpenSSL's own padding is turned off; with it on, decryption would hold back the last block
    // and n would fall short of length.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    int n = 0;
    // Empty data skips the call, leaving n at 0, which equals length and counts as success.
    if (length != 0 && EVP_CipherUpdate(ctx.get(), data, &n, data, static_cast<int>(length)) != 1)
        return false;
    // No final call is needed, because whole blocks without padding come out of the update at
    // once: 48 bytes in give 48 out.
    return static_cast<size_t>(n) == length;
}
