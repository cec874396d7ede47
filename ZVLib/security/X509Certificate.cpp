/*
 * Wraps one OpenSSL certificate through its life: loading or building, signing, checking and
 * saving. A new one starts with BeginNewCertificate, then gets its names and extensions from one
 * of the Setup methods, optionally alternative names, and last the signature, which covers all
 * that was set before. Each step works on the shared m_pCertificate, and SetX509 is the one place
 * that replaces it. Failures are logged together with the OpenSSL error queue; where a failure is
 * expected, the queue is cleared instead, so that stale errors do not show up in a later log.
 */
#include "X509Certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OutputLog.h"
#include "ZVError.h"
#include "ZVFilePath.h"
#include "ZVNetworkInfo.h"
#include "ZVRandomGenerator.h"
#include "ZVTimestamp.h"

namespace {

// Longest common name taken from a certificate.
constexpr int MaxReadCommonNameBytes = 256;
// The owner may write and everybody may read: a certificate holds no private key.
constexpr unsigned CertificateFilePermissions = 0644;

} // namespace

X509Certificate::X509Certificate() : m_pCertificate(nullptr), m_ValidationStatus(CertificateNotValidated) {}

X509Certificate::~X509Certificate()
{
    X509_free(m_pCertificate);
}

void X509Certificate::SetX509(X509* certificate)
{
    // Setting the pointer already held must do nothing, since the free below would leave the
    // object with a dangling pointer.
    if (certificate == m_pCertificate)
        return;
    X509_free(m_pCertificate);
    m_pCertificate = certificate;
}

bool X509Certificate::ReadCertificate(CZVFilePath const& path, COutputLog* log)
{
    void* certificate = ReadPEMFile(
        path, "certificate", "...Certificate not found", "...Error in certificate file",
        [](BIO* bio) -> void* { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); }, log);
    // The certificate held before stays in place when reading fails; it is replaced only after a
    // successful parse.
    if (certificate == nullptr)
        return false;
    SetX509(static_cast<X509*>(certificate));
    return true;
}

bool X509Certificate::SaveCertificate(CZVFilePath const& path, COutputLog* log) const
{
    if (log != nullptr)
        log->Print("Saving certificate '%s'...", path.GetPathCStr());
    // The PEM text is built completely in memory first, so an encoding error is found before the
    // target file is touched. Without a certificate memory stays null and the same error path is
    // taken; BIO_free accepts null.
    BIO* memory = m_pCertificate != nullptr ? BIO_new(BIO_s_mem()) : nullptr;
    if (memory == nullptr || PEM_write_bio_X509(memory, m_pCertificate) != 1) {
        if (log != nullptr)
            log->PrintError("...Error writing certificate file");
        LogSSLErrors(log);
        BIO_free(memory);
        return false;
    }
    int error = 0;
    SaveFileResult result = SaveMemoryBIOAtomically(path, memory, CertificateFilePermissions, error);
    BIO_free(memory);
    if (result != SaveFileOK) {
        // The error number is turned into text before anything is logged, and it is the one
        // reported by the save, not by OpenSSL.
        char text[256];
        ZVFormatMessage(error, text, sizeof text);
        if (log != nullptr)
            log->PrintError("...Error writing certificate '%s': %s", path.GetPathCStr(), text);
        LogSSLErrors(log);
        return false;
    }
    return true;
}

bool X509Certificate::GenerateSerialNumber(COutputLog* log)
{
    unsigned char bytes[8];
    if (m_pCertificate == nullptr || !ZVRandomGenerator::GenerateRandom(sizeof bytes, bytes)) {
        if (log != nullptr)
            log->PrintError("Could not make a serial number");
        LogSSLErrors(log);
        return false;
    }
    // A serial number must be positive.
    if (std::memcmp(bytes, "\0\0\0\0\0\0\0\0", sizeof bytes) == 0)
        bytes[7] = 1;
    // BN_bin2bn reads the bytes as an unsigned number, highest byte first, so the result is not
    // negative and setting bytes[7] to 1 gives the number 1. X509_get_serialNumber returns the
    // certificate's own integer, which BN_to_ASN1_INTEGER fills in place.
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(m_pCertificate)) != nullptr;
    BN_free(number);
    if (!ok) {
        if (log != nullptr)
            log->PrintError("Could not set the serial number");
        LogSSLErrors(log);
    }
    return ok;
}

// Every field is zero-padded to a fixed width: 5 April 2031, 06:07:08 becomes "20310405060708Z",
// 15 characters and the terminating null. The buffer must hold ASN1TimeBufferSize bytes.
void X509Certificate::TimestampToASN1TimeString(CZVTimestamp const& time, char* buffer)
{
    CZVTimestamp::TimestampStruct fields;
    time.GetTimestampStruct(fields);
    std::snprintf(buffer, ASN1TimeBufferSize, "%04u%02u%02u%02u%02u%02uZ", fields.Year, fields.Month, fields.Day,
                  fields.Hour, fields.Minute, fields.Second);
}

// Must come before the Setup methods, which need a certificate to fill and its public key for the
// key identifier. The version value 2 means v3, because the field counts from 0. The conditions
// run from left to right and stop at the first failure, so the null checks protect the calls after
// them. On failure the half-made certificate is freed and none is held; the previous one is gone
// too. The caller keeps its own reference to key.
bool X509Certificate::BeginNewCertificate(CZVTimestamp const& notBefore, CZVTimestamp const& notAfter,
                                          EVP_PKEY* key, COutputLog* log)
{
    if (log != nullptr)
        log->Print("Create new certificate...");
    SetX509(X509_new());
    char before[ASN1TimeBufferSize];
    char after[ASN1TimeBufferSize];
    TimestampToASN1TimeString(notBefore, before);
    TimestampToASN1TimeString(notAfter, after);
    // ASN1_TIME_set_string_X509 chooses UTCTime up to 2049, as X.509 wants.
    bool ok = m_pCertificate != nullptr && key != nullptr && X509_set_version(m_pCertificate, 2) == 1 &&
              GenerateSerialNumber(log) &&
              ASN1_TIME_set_string_X509(X509_getm_notBefore(m_pCertificate), before) == 1 &&
              ASN1_TIME_set_string_X509(X509_getm_notAfter(m_pCertificate), after) == 1 &&
              X509_set_pubkey(m_pCertificate, key) == 1;
    if (!ok) {
        if (log != nullptr)
            log->PrintError("...FAILED to create new certificate");
        LogSSLErrors(log);
        SetX509(nullptr);
    }
    return ok;
}

bool X509Certificate::SetSubjectName(char const* organisation, char const* unit, char const* commonName,
                                     COutputLog* log)
{
    X509_NAME* name = m_pCertificate != nullptr ? X509_get_subject_name(m_pCertificate) : nullptr;
    // A null value leaves its field out and counts as success. The first -1 takes the length up to
    // the terminating null, the second appends the entry, and the 0 makes it a name component of
    // its own, so the order is O, OU, CN.
    auto add = [&](char const* field, int type, char const* value) {
        if (value == nullptr)
            return true;
        return X509_NAME_add_entry_by_txt(name, field, type, reinterpret_cast<unsigned char const*>(value), -1, -1,
                                          0) == 1;
    };
    // The common name is read as UTF-8, while the other two are taken as single-byte text.
    bool ok = name != nullptr && add("O", MBSTRING_ASC, organisation) && add("OU", MBSTRING_ASC, unit) &&
              add("CN", MBSTRING_UTF8, commonName);
    if (!ok) {
        if (log != nullptr)
            log->PrintError("Could not set the certificate subject name");
        LogSSLErrors(log);
    }
    return ok;
}

bool X509Certificate::SetSubjectAndIssuerName(X509* issuer, char const* organisation, char const* unit,
                                              char const* commonName, COutputLog* log)
{
    if (!SetSubjectName(organisation, unit, commonName, log))
        return false;
    // The subject has to be set by now: with no issuer given, the name copied here is the one just
    // written, which makes subject and issuer equal.
    X509* const issuing = issuer != nullptr ? issuer : m_pCertificate;
    if (X509_set_issuer_name(m_pCertificate, X509_get_subject_name(issuing)) != 1) {
        LogSSLErrors(log);
        return false;
    }
    return true;
}

// The order of the extensions matters: the authority key identifier takes its key id from the
// issuer's subject key identifier, and here the issuer is this certificate, so that extension must
// already be there. The "issuer" part serves when no key id can be had.
bool X509Certificate::SetupSelfSignedCertificate(char const* organisation, char const* unit,
                                                 char const* commonName, COutputLog* log)
{
    if (!SetSubjectAndIssuerName(nullptr, organisation, unit, commonName, log))
        return false;
    return AddExtension(NID_key_usage, "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign",
                        log) &&
           AddExtension(NID_subject_key_identifier, "hash", log) &&
           AddExtension(NID_authority_key_identifier, "keyid,issuer", log) &&
           AddExtension(NID_basic_constraints, "CA:FALSE", log) &&
           AddExtension(NID_ext_key_usage, "serverAuth,clientAuth", log);
}

bool X509Certificate::SetupIssuerCertificate(char const* organisation, char const* unit, char const* commonName,
                                             COutputLog* log)
{
    if (!SetSubjectAndIssuerName(nullptr, organisation, unit, commonName, log))
        return false;
    // CA:TRUE and keyCertSign together let this certificate sign others. With "keyid:always" a
    // missing key id is an error, so the subject key identifier is added first here as well.
    return AddExtension(NID_key_usage, "keyCertSign,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment",
                        log) &&
           AddExtension(NID_subject_key_identifier, "hash", log) &&
           AddExtension(NID_authority_key_identifier, "keyid:always", log) &&
           AddExtension(NID_basic_constraints, "CA:TRUE", log);
}

bool X509Certificate::SetupEndEntityCertificate(X509* issuer, char const* organisation, char const* unit,
                                                char const* commonName, COutputLog* log)
{
    // A null issuer is refused here because the helpers below would take it to mean this
    // certificate and make it name itself as issuer.
    if (issuer == nullptr) {
        if (log != nullptr)
            log->PrintError("No issuer certificate");
        return false;
    }
    if (!SetSubjectAndIssuerName(issuer, organisation, unit, commonName, log))
        return false;
    // The issuer is passed to each call so that the authority key identifier is taken from the
    // issuer's certificate. The issuer therefore needs a subject key identifier of its own, as
    // SetupIssuerCertificate gives it.
    return AddExtension(issuer, NID_key_usage, "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment",
                        log) &&
           AddExtension(issuer, NID_subject_key_identifier, "hash", log) &&
           AddExtension(issuer, NID_authority_key_identifier, "keyid:always", log) &&
           AddExtension(issuer, NID_basic_constraints, "CA:FALSE", log) &&
           AddExtension(issuer, NID_ext_key_usage, "serverAuth,clientAuth", log);
}

GENERAL_NAME* X509Certificate::MakeIA5GeneralName(int type, std::string const& text)
{
    // Checked before the cast, which would otherwise cut a larger size to 32 bits; OpenSSL takes
    // the length as an int.
    if (text.size() > INT_MAX)
        return nullptr;
    return MakeIA5GeneralName(type, text.data(), static_cast<uint32_t>(text.size()));
}

GENERAL_NAME* X509Certificate::MakeIA5GeneralName(int type, char const* text, uint32_t length)
{
    if (text == nullptr || length > INT_MAX)
        return nullptr;
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_IA5STRING* value = ASN1_IA5STRING_new();
    if (name == nullptr || value == nullptr || ASN1_STRING_set(value, text, static_cast<int>(length)) != 1) {
        GENERAL_NAME_free(name);
        ASN1_IA5STRING_free(value);
        return nullptr;
    }
    // From here name owns value, so freeing name frees both. Before this point the two are
    // separate, and the error path above has to free each.
    GENERAL_NAME_set0_value(name, type, value);
    return name;
}

bool X509Certificate::AddSubjectAlternativeName(char const* uri, ZVNetworkInfo const& host, COutputLog* log)
{
    if (m_pCertificate == nullptr)
        return false;
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    bool ok = names != nullptr;
    // Takes ownership of name in either case: the list holds it after a successful push, otherwise
    // it is freed here. A failure clears ok, which stops the loops below.
    auto push = [&](GENERAL_NAME* name) {
        if (name == nullptr || sk_GENERAL_NAME_push(names, name) <= 0) {
            GENERAL_NAME_free(name);
            ok = false;
        }
    };
    if (ok && uri != nullptr)
        push(MakeIA5GeneralName(GEN_URI, uri, static_cast<uint32_t>(std::strlen(uri))));
    for (std::string const& name : host.GetHostNames()) {
        if (!ok)
            break;
        push(MakeIA5GeneralName(GEN_DNS, name));
    }
    std::vector<std::string> addresses;
    for (ZVNetworkInfo::IpAddress const& address : host.GetIPAddresses()) {
        if (!ok)
            break;
        // The octets, so "::1" and "0:0::1" count as one address.
        ASN1_OCTET_STRING* octets = a2i_IPADDRESS(address.m_AddressText.c_str());
        if (octets == nullptr) {
            // An address that does not parse is skipped and is no failure, so its OpenSSL error is
            // removed from the queue.
            ERR_clear_error();
            continue;
        }
        std::string key(reinterpret_cast<char const*>(ASN1_STRING_get0_data(octets)),
                         static_cast<size_t>(ASN1_STRING_length(octets)));
        if (std::find(addresses.begin(), addresses.end(), key) != addresses.end()) {
            ASN1_OCTET_STRING_free(octets);
            continue;
        }
        addresses.push_back(std::move(key));
        GENERAL_NAME* name = GENERAL_NAME_new();
        if (name == nullptr) {
            ASN1_OCTET_STRING_free(octets);
            ok = false;
            break;
        }
        // The octets now belong to name and must not be freed separately.
        GENERAL_NAME_set0_value(name, GEN_IPADD, octets);
        push(name);
    }
    // An empty list is a success without an extension. X509_add1_ext_i2d stores an encoded copy,
    // so the list is still ours to free.
    if (ok && sk_GENERAL_NAME_num(names) > 0)
        ok = X509_add1_ext_i2d(m_pCertificate, NID_subject_alt_name, names, 0, X509V3_ADD_APPEND) == 1;
    GENERAL_NAMES_free(names);
    if (!ok) {
        if (log != nullptr)
            log->PrintError("Could not add the subject alternative names");
        LogSSLErrors(log);
    }
    return ok;
}

bool X509Certificate::AddExtension(int nid, char const* value, COutputLog* log)
{
    return AddExtension(nullptr, nid, value, log);
}

bool X509Certificate::AddExtension(X509* issuer, int nid, char const* value, COutputLog* log)
{
    if (m_pCertificate == nullptr)
        return false;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies what the extension texts refer to: "hash" is computed from the
    // subject's public key and "keyid" is read from the issuer. There is no configuration
    // database, so a value cannot refer to a section of one.
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : m_pCertificate, m_pCertificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        if (log != nullptr)
            log->PrintError("Could not make the extension %s '%s'", OBJ_nid2sn(nid), value);
        LogSSLErrors(log);
        return false;
    }
    // X509_add_ext appends a copy, so the extension is freed whether or not this succeeds.
    bool ok = X509_add_ext(m_pCertificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    if (!ok) {
        if (log != nullptr)
            log->PrintError("Could not add the extension %s", OBJ_nid2sn(nid));
        LogSSLErrors(log);
    }
    return ok;
}

// Has to be the last building step, since a later change to the contents would no longer match the
// signature. X509_sign returns the size of the signature, hence the test for a value above 0.
bool X509Certificate::SignNewCertificate(EVP_PKEY* key, COutputLog* log)
{
    if (m_pCertificate != nullptr && key != nullptr && X509_sign(m_pCertificate, key, EVP_sha256()) > 0)
        return true;
    if (log != nullptr)
        log->PrintError("Could not sign the certificate");
    LogSSLErrors(log);
    SetX509(nullptr);
    return false;
}

// Returns the status it was given so that a check can log, discard and leave in one statement.
// Callers must not use the certificate afterwards: GetX509 then gives null, and another validation
// ends with CertificateKeyPairInvalid.
uint32_t X509Certificate::Reject(uint32_t status, char const* text, bool logSSLErrors, COutputLog* log)
{
    if (log != nullptr)
        log->PrintError("%s", text);
    if (logSSLErrors)
        LogSSLErrors(log);
    SetX509(nullptr);
    m_ValidationStatus = status;
    return status;
}

// The first check that fails decides the status, so a certificate that is both expired and short
// of key bits reports CertificateExpired. A signature from an issuer says nothing about who holds
// the certificate's private key; the comparison with ownKey covers that.
uint32_t X509Certificate::ValidateCertificate(int minimumKeyBits, ZVNetworkInfo const* host, EVP_PKEY* key,
                                              COutputLog* log, EVP_PKEY* ownKey)
{
    if (m_pCertificate == nullptr || key == nullptr || X509_verify(m_pCertificate, key) != 1 ||
        (ownKey != nullptr && X509_check_private_key(m_pCertificate, ownKey) != 1))
        return Reject(CertificateKeyPairInvalid, "Not a valid key pair", true, log);
    // X509_cmp_current_time gives -1 for a time before now and 0 when the
    // time cannot be read: both mean the certificate cannot be used.
    ASN1_TIME const* notAfter = X509_get0_notAfter(m_pCertificate);
    if (notAfter == nullptr || X509_cmp_current_time(notAfter) <= 0) {
        ERR_clear_error();
        return Reject(CertificateExpired, "Public key has expired", false, log);
    }
    // A borrowed pointer that must not be freed. The type is tested before the size because bit
    // counts compare only within one algorithm: with a minimum of 2048, a 1024-bit RSA key is
    // refused for its size and an elliptic curve key for its type.
    EVP_PKEY* publicKey = X509_get0_pubkey(m_pCertificate);
    if (publicKey == nullptr || EVP_PKEY_base_id(publicKey) != EVP_PKEY_RSA ||
        EVP_PKEY_bits(publicKey) < minimumKeyBits) {
        ERR_clear_error();
        return Reject(CertificateKeyTooWeak, "Public key is too weak", false, log);
    }
    // The names are collected from the certificate into a fresh object, so nothing from host can
    // leak into the comparison.
    if (host != nullptr) {
        ZVNetworkInfo own;
        GetNetworkInfo(own);
        if (!own.IsSameNetworkInfoAs(*host))
            return Reject(CertificateHostMismatch, "Certificate subject does not match the host", false, log);
    }
    m_ValidationStatus = CertificateValid;
    return m_ValidationStatus;
}

// Adds to what info already holds and leaves it unchanged when there is no certificate. Missing
// parts are skipped without an error.
void X509Certificate::GetNetworkInfo(ZVNetworkInfo& info) const
{
    if (m_pCertificate == nullptr)
        return;
    X509_NAME* subject = X509_get_subject_name(m_pCertificate);
    // Starting at -1 searches from the first entry, so the first common name counts if there are
    // several.
    int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        // The conversion allocates utf8 and returns a negative length on failure. The buffer is
        // freed below in both cases, as OPENSSL_free accepts null.
        int length = data != nullptr ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
        if (length >= 0) {
            if (length > MaxReadCommonNameBytes)
                length = MaxReadCommonNameBytes;
            info.SetCanonicalHostName(std::string(reinterpret_cast<char const*>(utf8), static_cast<size_t>(length)));
        }
        OPENSSL_free(utf8);
    }
    // Returns a decoded copy that has to be freed here, or null when the extension is absent or
    // cannot be decoded.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(m_pCertificate, NID_subject_alt_name, nullptr, nullptr));
    if (names != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            GENERAL_NAME const* name = sk_GENERAL_NAME_value(names, i);
            // Only DNS entries are host names; the URI and IP entries that
            // AddSubjectAlternativeName writes are passed over.
            if (name->type != GEN_DNS || name->d.dNSName == nullptr)
                continue;
            std::string text;
            ZVStringFromIA5String(ASN1_STRING_get0_data(name->d.dNSName),
                                  static_cast<uint32_t>(ASN1_STRING_length(name->d.dNSName)), text);
            info.AddHostName(text);
        }
        GENERAL_NAMES_free(names);
    }
    // Lookups and conversions that failed above are not errors for the caller, so their traces are
    // removed before the next LogSSLErrors.
    ERR_clear_error();
}
