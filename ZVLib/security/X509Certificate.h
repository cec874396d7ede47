#pragma once

// One X.509 certificate held as an OpenSSL X509 object: read and written as
// PEM, made new (self-signed, root authority or end entity) and checked
// against a key, a minimum key size, its end of validity and a host.
#include <openssl/ossl_typ.h>

#include <cstdint>
#include <string>

#include "OpenSSLBase.h"
#include "ZVLibExport.h"

class COutputLog;
class CZVFilePath;
class CZVTimestamp;
class ZVNetworkInfo;
typedef struct GENERAL_NAME_st GENERAL_NAME;

enum CertificateValidationStatus : uint32_t {
    CertificateNotValidated = 0,
    CertificateValid = 1,
    CertificateKeyPairInvalid = 2,   // "Not a valid key pair"
    CertificateKeyTooWeak = 3,       // "Public key is too weak"
    CertificateExpired = 4,          // "Public key has expired"
    CertificateHostMismatch = 5,     // "Certificate subject does not match the host"
};

class ZVLIB_API X509Certificate : public OpenSSLBase {
public:
    // Common name of a root certificate authority made by this system.
    static constexpr char const* RootCACommonName = "SCADA Server Root CA";
    // Size of the buffer of TimestampToASN1TimeString.
    static constexpr uint32_t ASN1TimeBufferSize = 32;

    X509Certificate();
    ~X509Certificate();
    X509Certificate(X509Certificate const&) = delete;
    X509Certificate& operator=(X509Certificate const&) = delete;

    // The certificate (owned; null when there is none).
    X509* GetX509() const { return m_pCertificate; }
    // Takes ownership of certificate and frees the one held before.
    void SetX509(X509* certificate);
    uint32_t GetValidationStatus() const { return m_ValidationStatus; }

    // Reads one PEM certificate from the file into the object.
    bool ReadCertificate(CZVFilePath const& path, COutputLog* log);
    // Writes the certificate as PEM (mode 0644), replacing the file atomically.
    bool SaveCertificate(CZVFilePath const& path, COutputLog* log) const;

    // Replaces the certificate by a new X.509 v3 one with a 64-bit random
    // serial number, the two times and the key's public key.
    bool BeginNewCertificate(CZVTimestamp const& notBefore, CZVTimestamp const& notAfter, EVP_PKEY* key,
                             COutputLog* log);
    // Subject "O", "OU", "CN", issuer name and extensions of the three kinds.
    bool SetupSelfSignedCertificate(char const* organisation, char const* unit, char const* commonName,
                                    COutputLog* log);
    bool SetupIssuerCertificate(char const* organisation, char const* unit, char const* commonName,
                                COutputLog* log);
    bool SetupEndEntityCertificate(X509* issuer, char const* organisation, char const* unit,
                                   char const* commonName, COutputLog* log);
    // One subject alternative name extension: the URI (when not null), a DNS
    // name for every host name of host, then an IP entry for every address of
    // host (an address listed twice, or one that does not parse, is left
    // out), so clients that connect by address can verify the certificate.
    // Nothing is added when all are missing.
    bool AddSubjectAlternativeName(char const* uri, ZVNetworkInfo const& host, COutputLog* log);
    // Signs with SHA-256; on failure the certificate is freed.
    bool SignNewCertificate(EVP_PKEY* key, COutputLog* log);

    // Checks, in this order: the signature verifies with key (the signer's
    // key) and, when ownKey is given, the certificate's public key belongs to
    // ownKey (status 2); the end of validity has not passed (4); the RSA key
    // has at least minimumKeyBits bits (3); when host is given, the subject's
    // names are those of host (5). Stores and returns the status; on statuses
    // 2 to 5 the failure is logged and the certificate is freed.
    uint32_t ValidateCertificate(int minimumKeyBits, ZVNetworkInfo const* host, EVP_PKEY* key, COutputLog* log,
                                 EVP_PKEY* ownKey = nullptr);

    // The subject's common name becomes the canonical host name and every DNS
    // name of the subject alternative names is added as a host name.
    void GetNetworkInfo(ZVNetworkInfo& info) const;

    // The UTC calendar fields as "YYYYMMDDhhmmssZ" into buffer (32 bytes).
    static void TimestampToASN1TimeString(CZVTimestamp const& time, char* buffer);
    // A general name of the given type (GEN_DNS, GEN_URI, ...) holding the
    // text as an IA5 string; null on failure. The caller frees it.
    static GENERAL_NAME* MakeIA5GeneralName(int type, std::string const& text);
    static GENERAL_NAME* MakeIA5GeneralName(int type, char const* text, uint32_t length);
    // One extension from its OpenSSL configuration text, with this
    // certificate as subject and the given one (or this one) as issuer. When
    // the extension cannot be made, the OpenSSL errors are logged and nothing
    // is added (false).
    bool AddExtension(int nid, char const* value, COutputLog* log);
    bool AddExtension(X509* issuer, int nid, char const* value, COutputLog* log);

    // 64 random bits as the serial number of the certificate.
    bool GenerateSerialNumber(COutputLog* log);

private:
    // Sets "O", "OU" and "CN" of the subject.
    bool SetSubjectName(char const* organisation, char const* unit, char const* commonName, COutputLog* log);
    // The subject name, then the issuer name: the subject of issuer, or this
    // certificate's own subject when issuer is null.
    bool SetSubjectAndIssuerName(X509* issuer, char const* organisation, char const* unit, char const* commonName,
                                 COutputLog* log);
    // Invalid status: logs the text, frees the certificate, stores the status.
    uint32_t Reject(uint32_t status, char const* text, bool logSSLErrors, COutputLog* log);

    X509* m_pCertificate;
    uint32_t m_ValidationStatus;
};
