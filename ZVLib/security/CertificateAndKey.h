#pragma once

// An X.509 certificate and its RSA private key kept in some storage: checked
// at start and made new when missing or no longer acceptable. The kinds are a
// self-signed certificate, a root certificate authority ("issuer") and an end
// entity signed by such an authority. Subclasses say where the pair is kept.
#include <openssl/ossl_typ.h>

#include <cstdint>
#include <string>

#include "OpenSSLBase.h"
#include "X509Certificate.h"
#include "ZVLibExport.h"
#include "ZVTimestamp.h"

class COutputLog;
class ZVNetworkInfo;

enum CertificateReadResult : uint32_t {
    CertificateReadNone = 0,
    CertificateReadValid = 1,           // read and valid
    CertificateReadStorageFailed = 2,   // the storage could not be prepared
    CertificateReadKeyFailed = 3,       // the private key could not be read
    CertificateReadCertificateFailed = 4, // the certificate could not be read
    CertificateReadPairInvalid = 5,     // both read, but the pair is not valid
    CertificateReadFileUnreadable = 6,  // a stored file is there but cannot be used: nothing is replaced
};

class ZVLIB_API CertificateAndKey : public OpenSSLBase {
public:
    enum CertificateType : uint32_t {
        SelfSigned = 0,
        Issuer = 1,    // a root certificate authority
        EndEntity = 2, // signed by an issuer
    };

    // Size of new keys in bits, and the least a certificate's key must have.
    static constexpr uint32_t DefaultKeySize = 2048;

    // Where new private keys come from: a function that returns a new RSA
    // key of at least the bits asked (owned by the caller), or null on
    // failure. Making a 2048-bit key takes a good part of a second, and test
    // programs start dozens of servers on fresh folders: they install a
    // source that hands out keys made once, each to one server. Null (the
    // default) makes each key anew. Install before any server starts.
    using KeySource = EVP_PKEY* (*)(uint32_t bits);
    static void SetKeySourceForTest(KeySource source);

    // Validity of new certificates: from today 00:00 UTC for two years.
    CertificateAndKey();
    virtual ~CertificateAndKey();
    CertificateAndKey(CertificateAndKey const&) = delete;
    CertificateAndKey& operator=(CertificateAndKey const&) = delete;

    // Reads the stored pair and validates it against issuer and host.
    virtual CertificateReadResult ReadCertificateAndKey(CertificateAndKey* issuer, ZVNetworkInfo const& host,
                                                        COutputLog* log) = 0;
    // Stores key and certificate; true when both were stored.
    virtual bool SaveCertificateAndKey(COutputLog* log) = 0;

    // The validity period of certificates made afterwards.
    void SetNotValidTimes(CZVTimestamp const& notBefore, CZVTimestamp const& notAfter);
    CZVTimestamp const& GetNotValidBefore() const { return m_NotValidBefore; }
    CZVTimestamp const& GetNotValidAfter() const { return m_NotValidAfter; }

    // Reads the stored pair; when it is missing or not valid, makes a new
    // certificate (and a new key when needed), signs it and stores both. The
    // issuer (not owned) is used for EndEntity. True when a valid pair is in
    // memory (a failure to store a new pair is logged). A stored file that is
    // there but cannot be used (CertificateReadFileUnreadable) is never
    // replaced: false, with the reason in GetReadError.
    bool InitCertificateAndKey(CertificateType type, CertificateAndKey* issuer, char const* organisation,
                               char const* unit, char const* uri, ZVNetworkInfo const& host, COutputLog* log);
    // Validates the certificate by type; true when the status is valid.
    bool ValidateCertificateAndKeyPair(CertificateAndKey* issuer, ZVNetworkInfo const& host, COutputLog* log);
    // Generates a new RSA key unless the present one can be kept.
    bool CreateNewKeyIfRequired(COutputLog* log);

    X509Certificate& GetPublicCertificate() { return m_Certificate; }
    X509Certificate const& GetPublicCertificate() const { return m_Certificate; }
    // The private key (owned by this object), null when there is none.
    EVP_PKEY* GetPrivateKey() const { return m_pPrivateKey; }
    CertificateType GetCertificateType() const { return static_cast<CertificateType>(m_CertificateType); }
    uint32_t GetReadResult() const { return m_ReadResult; }
    // Why the last read ended in CertificateReadFileUnreadable (naming the
    // file); empty otherwise.
    std::string const& GetReadError() const { return m_ReadError; }
    uint32_t GetKeySize() const { return m_nKeySize; }

    // A certificate's time as "YYYY-MM-DD hh:mm:ss UTC" ("?" when unreadable),
    // and this machine's clock in the same form.
    static std::string CertificateTimeText(ASN1_TIME const* time);
    static std::string ClockText();

protected:
    // Before a new pair is stored over the stored one: keeps what the store
    // holds aside (the key only when keyReplaced) and logs why it is
    // replaced (refusedStatus: the stored certificate's validation status,
    // X509CertificateStatus). Nothing by default.
    virtual void KeepStoredPairAside(bool keyReplaced, uint32_t refusedStatus, COutputLog* log);
    // Takes ownership of key and frees the one held before.
    void SetPrivateKey(EVP_PKEY* key);

    uint32_t m_CertificateType;
    CertificateAndKey* m_pIssuer;
    uint32_t m_ReadResult;
    std::string m_ReadError;
    X509Certificate m_Certificate;
    EVP_PKEY* m_pPrivateKey;
    uint32_t m_nKeySize;
    CZVTimestamp m_NotValidBefore;
    CZVTimestamp m_NotValidAfter;
};
