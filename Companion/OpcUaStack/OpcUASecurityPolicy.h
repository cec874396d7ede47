#pragma once

// The secure-conversation policies and the cryptography they are made of:
// what each policy uses for asymmetric signatures and encryption, symmetric
// signatures and encryption and key derivation, its key and nonce lengths
// and the RSA key sizes it accepts; and the operations themselves, written
// over OpenSSL's EVP interface only.
//
// Byte strings are std::string throughout (DER certificates, keys, nonces,
// signatures, cipher text).
#include "OpcUaStackExport.h"

#include <openssl/ossl_typ.h>

#include <cstdint>
#include <memory>
#include <string>

class OPCUA_STACK_API OpcUASecurityPolicy {
public:
    // Policy numbers as the connection protocol reports them; 0 and 1 are
    // "not set" and None.
    enum Id : unsigned {
        Basic128Rsa15 = 2,
        Basic256 = 3,
        Basic256Sha256 = 4,
        Aes128Sha256RsaOaep = 5,
        Aes256Sha256RsaPss = 6,
    };
    enum AsymmetricSignature : unsigned { RsaPkcs1Sha1, RsaPkcs1Sha256, RsaPssSha256 };
    enum AsymmetricEncryption : unsigned { RsaPkcs1, RsaOaepSha1, RsaOaepSha256 };

    struct Definition {
        Id m_Id;
        char const* m_Uri;
        bool m_Weak; // only when weak policies are allowed
        AsymmetricSignature m_Signature;
        AsymmetricEncryption m_Encryption;
        bool m_Sha256; // HMAC and P_hash with SHA-256, else SHA-1
        unsigned m_SigningKeyLength;
        unsigned m_EncryptingKeyLength;
        unsigned m_NonceLength;
        unsigned m_MinKeyBits;
        unsigned m_MaxKeyBits;
    };

    static constexpr unsigned AesBlockSize = 16;

    // The definition of a policy URI, or null (None and unknown URIs).
    static Definition const* Find(std::string const& uri);
    static Definition const* Find(unsigned id);

    // The URIs a SignatureData or a user token names its algorithm with.
    static char const* SignatureAlgorithmUri(AsymmetricSignature signature);
    static char const* EncryptionAlgorithmUri(AsymmetricEncryption encryption);
    // The encryption an algorithm URI names; false for an unknown one.
    static bool EncryptionFromUri(std::string const& uri, AsymmetricEncryption& encryption);

    // Bytes of plain text per RSA block for the padding (k-11, k-42, k-66),
    // with k the key size in bytes.
    static unsigned PlainTextBlockSize(AsymmetricEncryption encryption, unsigned keyBytes);

    // ---- Certificates ----
    struct X509Deleter {
        void operator()(X509* certificate) const;
    };
    using X509Ptr = std::unique_ptr<X509, X509Deleter>;
    // The certificate of DER bytes that hold exactly one certificate; null
    // otherwise.
    static X509Ptr ParseCertificate(std::string const& der);
    static std::string CertificateDer(X509 const* certificate);
    // SHA-1 of the DER bytes (20 bytes).
    static std::string Thumbprint(std::string const& der);
    // Bits of the certificate's RSA key; 0 for a key of another kind.
    static unsigned RsaKeyBits(X509 const* certificate);
    static unsigned RsaKeyBits(EVP_PKEY const* key);

    // ---- Asymmetric ----
    // Signature of data with the private key; false on failure.
    static bool Sign(AsymmetricSignature signature, EVP_PKEY* key, std::string const& data, std::string& out);
    static bool Verify(AsymmetricSignature signature, EVP_PKEY* key, std::string const& data,
                       std::string const& signatureBytes);
    // Encrypts in blocks of PlainTextBlockSize; each gives one block of the
    // key size.
    static bool Encrypt(AsymmetricEncryption encryption, EVP_PKEY* key, unsigned char const* data, size_t length,
                        std::string& out);
    // Decrypts whole blocks of the key size. A PKCS#1 v1.5 block that does
    // not decrypt yields random bytes of the block's plain-text size and the
    // call still succeeds, so that a caller fails later in one way whatever
    // the padding held; other failures answer false.
    static bool Decrypt(AsymmetricEncryption encryption, EVP_PKEY* key, unsigned char const* data, size_t length,
                        std::string& out);

    // ---- Symmetric ----
    // P_SHA1 or P_SHA256 of secret and seed, length bytes.
    static std::string PHash(bool sha256, std::string const& secret, std::string const& seed, size_t length);
    static std::string Hmac(bool sha256, std::string const& key, unsigned char const* data, size_t length);
    static unsigned HmacSize(bool sha256) { return sha256 ? 32 : 20; }

    // The keys of one direction of a channel.
    struct SymmetricKeys {
        std::string m_SigningKey;
        std::string m_EncryptingKey;
        std::string m_InitializationVector;
        void Wipe();
    };
    // The keys one side protects its messages with: the client's from
    // P(serverNonce, clientNonce), the server's from P(clientNonce,
    // serverNonce).
    static SymmetricKeys DeriveKeys(Definition const& policy, std::string const& secret, std::string const& seed);
    // AES-CBC without OpenSSL's padding over whole blocks, in place.
    static bool AesCbc(bool encrypt, SymmetricKeys const& keys, unsigned char* data, size_t length);
};
