/*
 * Brings a valid certificate and its private key into memory, from storage or newly made.
 * InitCertificateAndKey drives this: it calls the subclass's read, and when that finds no valid
 * pair it gets a key, builds and signs a certificate, validates it like a stored one, has the old
 * pair kept aside and saves the new one. The base class decides when to replace, the subclass how
 * to read and store. The object owns its private key; the issuer is borrowed and must outlive the
 * calls that use it.
 */
#include "CertificateAndKey.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <ctime>
#include <string>

#include "OutputLog.h"
#include "ZVNetworkInfo.h"
#include "ZVTimeInterval.h"

namespace {

// Longest common name (UTF-8 bytes) taken from the host's canonical name.
constexpr size_t MaxHostCommonNameBytes = 511;

// A new RSA key with the public exponent 65537; null on failure.
EVP_PKEY* GenerateRSAKey(uint32_t bits)
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    BIGNUM* exponent = BN_new();
    // The chain stops at the first failure, so a null context or number is never passed on to the
    // calls after it.
    bool ok = context != nullptr && exponent != nullptr && BN_set_word(exponent, RSA_F4) == 1 &&
              EVP_PKEY_keygen_init(context) > 0 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(context, static_cast<int>(bits)) > 0;
    if (ok) {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
        ok = EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, exponent) > 0;
#else
        // OpenSSL 1.1 takes the number over on success.
        ok = EVP_PKEY_CTX_set_rsa_keygen_pubexp(context, exponent) > 0;
        // The context now owns the number and frees it; without this reset the BN_free below would
        // free it a second time.
        if (ok)
            exponent = nullptr;
#endif
    }
    if (ok && EVP_PKEY_keygen(context, &key) <= 0)
        key = nullptr;
    // Both calls accept null, so success and every failure share this one way out.
    BN_free(exponent);
    EVP_PKEY_CTX_free(context);
    return key;
}

std::atomic<CertificateAndKey::KeySource> g_KeySource {nullptr};

// A UTF-8 text cut to at most max bytes without splitting a character.
std::string CutUtf8(std::string const& text, size_t max)
{
    if (text.size() <= max)
        return text;
    // text[n] is the first byte left out. If it continues a character (10xxxxxx), the cut would
    // split that character, so n moves back to its lead byte. For the bytes 61 C3 A9 and max 2,
    // text[2] is A9, n becomes 1 and only 61 is kept.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace

std::string CertificateAndKey::CertificateTimeText(ASN1_TIME const* time)
{
    struct tm parts {};
    // Null has to be caught first: ASN1_TIME_to_tm takes a null time as the current time and would
    // give a plausible but wrong date.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string CertificateAndKey::ClockText()
{
    time_t const now = std::time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

void CertificateAndKey::SetKeySourceForTest(KeySource source)
{
    // Pairs with the acquire load in CreateNewKeyIfRequired, so a thread that sees the new source
    // also sees what was written before it was installed.
    g_KeySource.store(source, std::memory_order_release);
}

CertificateAndKey::CertificateAndKey()
    : m_CertificateType(SelfSigned),
      m_pIssuer(nullptr),
      m_ReadResult(CertificateReadNone),
      m_pPrivateKey(nullptr),
      m_nKeySize(DefaultKeySize)
{
    m_NotValidBefore = CZVTimestamp::UTCNow();
    // A pair made at 15:30 UTC is valid from 00:00 of that day, and its end is counted from that
    // same midnight.
    m_NotValidBefore.RoundDown(CZVTimeInterval::OneDay());
    m_NotValidAfter = m_NotValidBefore;
    m_NotValidAfter.AddYears(2);
}

CertificateAndKey::~CertificateAndKey()
{
    EVP_PKEY_free(m_pPrivateKey);
}

void CertificateAndKey::SetPrivateKey(EVP_PKEY* key)
{
    // Setting the key already held must do nothing, or it would be freed and then kept as a
    // dangling pointer.
    if (key == m_pPrivateKey)
        return;
    EVP_PKEY_free(m_pPrivateKey);
    m_pPrivateKey = key;
}

void CertificateAndKey::SetNotValidTimes(CZVTimestamp const& notBefore, CZVTimestamp const& notAfter)
{
    m_NotValidBefore = notBefore;
    m_NotValidAfter = notAfter;
}

bool CertificateAndKey::ValidateCertificateAndKeyPair(CertificateAndKey* issuer, ZVNetworkInfo const& host,
                                                      COutputLog* log)
{
    int bits = static_cast<int>(m_nKeySize);
    uint32_t status;
    // The third argument is the key that signs this type in InitCertificateAndKey: the object's
    // own for an authority or a self-signed certificate, the issuer's for an end entity. An
    // authority is not tied to a machine, so it is validated without a host.
    switch (m_CertificateType) {
    case Issuer:
        status = m_Certificate.ValidateCertificate(bits, nullptr, m_pPrivateKey, log, m_pPrivateKey);
        break;
    case EndEntity:
        if (issuer == nullptr || issuer->GetPrivateKey() == nullptr) {
            if (log != nullptr)
                log->PrintError("No issuer to validate the certificate against");
            return false;
        }
        status = m_Certificate.ValidateCertificate(bits, &host, issuer->GetPrivateKey(), log, m_pPrivateKey);
        break;
    case SelfSigned:
        status = m_Certificate.ValidateCertificate(bits, &host, m_pPrivateKey, log, m_pPrivateKey);
        break;
    default:
        return false;
    }
    return status == CertificateValid;
}

bool CertificateAndKey::CreateNewKeyIfRequired(COutputLog* log)
{
    // This is the status left by the last validation, so the call belongs after the read and
    // before a new certificate is begun. An expired certificate leads to a new key as well, even
    // when the key is strong enough.
    uint32_t status = m_Certificate.GetValidationStatus();
    // A key is kept unless its certificate was refused for the key itself;
    // a stored key that is too weak on its own is replaced as well.
    bool keep = m_pPrivateKey != nullptr && status != CertificateKeyTooWeak && status != CertificateExpired &&
                EVP_PKEY_base_id(m_pPrivateKey) == EVP_PKEY_RSA &&
                EVP_PKEY_bits(m_pPrivateKey) >= static_cast<int>(m_nKeySize);
    if (keep)
        return true;
    if (log != nullptr)
        log->Print("Create new private key...");
    KeySource const source = g_KeySource.load(std::memory_order_acquire);
    // The old key is still held while the new one is made, so their addresses differ;
    // InitCertificateAndKey relies on that to tell whether the key was replaced.
    EVP_PKEY* key = source != nullptr ? source(m_nKeySize) : GenerateRSAKey(m_nKeySize);
    if (key == nullptr) {
        if (log != nullptr)
            log->PrintError("... FAILED to generate private key");
        LogSSLErrors(log);
        return false;
    }
    SetPrivateKey(key);
    return true;
}

bool CertificateAndKey::InitCertificateAndKey(CertificateType type, CertificateAndKey* issuer,
                                              char const* organisation, char const* unit, char const* uri,
                                              ZVNetworkInfo const& host, COutputLog* log)
{
    // Set before the read, because the validation done during the read picks its checks by this
    // type.
    m_CertificateType = type;
    m_pIssuer = issuer;
    if (type != SelfSigned && type != Issuer && type != EndEntity) {
        if (log != nullptr)
            log->PrintError("Unknown certificate type %u", static_cast<unsigned>(type));
        return false;
    }
    m_ReadError.clear();
    m_ReadResult = ReadCertificateAndKey(issuer, host, log);
    if (m_ReadResult == CertificateReadValid) {
        // Kept all the same (it was made on this machine, whose clock may be
        // the wrong one): a peer refuses it until then.
        X509* const stored = m_Certificate.GetX509();
        ASN1_TIME const* notBefore = stored != nullptr ? X509_get0_notBefore(stored) : nullptr;
        // The comparison gives a positive number for a time still to come and 0 on error, so an
        // unreadable date causes no warning.
        if (notBefore != nullptr && X509_cmp_current_time(notBefore) > 0 && log != nullptr) {
            log->PrintWarning("The certificate is not valid before %s by this machine's clock, which reads %s",
                              CertificateTimeText(notBefore).c_str(), ClockText().c_str());
            log->PrintWarning("Clients and the partner refuse it until then: check this machine's clock; a "
                              "certificate made while the clock was ahead is renewed by removing it and starting "
                              "the server (its key is kept)");
        }
        // Drops errors that the read left in OpenSSL's queue for this thread, so that a later
        // LogSSLErrors does not report them for something else.
        ERR_clear_error();
        return true;
    }
    // Returns before anything is made, which leaves the storage as it is. A missing key, an
    // unusable certificate or an invalid pair goes on to the replacement below.
    if (m_ReadResult == CertificateReadStorageFailed || m_ReadResult == CertificateReadFileUnreadable)
        return false;
    // The issuer's key signs and its certificate goes into the setup, so both must be there; the
    // EndEntity case below uses issuer without another check.
    if (type == EndEntity &&
        (issuer == nullptr || issuer->GetPrivateKey() == nullptr || issuer->GetPublicCertificate().GetX509() == nullptr)) {
        if (log != nullptr)
            log->PrintError("No issuer to sign the certificate");
        return false;
    }

    // Both values are taken before the steps that change them. CreateNewKeyIfRequired may free the
    // old key, so storedKey serves for comparing addresses and must not be used as a key.
    EVP_PKEY* const storedKey = m_pPrivateKey;
    uint32_t const refusedStatus = m_Certificate.GetValidationStatus();
    if (!CreateNewKeyIfRequired(log) ||
        !m_Certificate.BeginNewCertificate(m_NotValidBefore, m_NotValidAfter, m_pPrivateKey, log))
        return false;
    std::string commonName = CutUtf8(host.GetCanonicalHostName(), MaxHostCommonNameBytes);
    EVP_PKEY* signingKey = m_pPrivateKey;
    bool ok;
    switch (type) {
    case Issuer:
        ok = m_Certificate.SetupIssuerCertificate(organisation, unit, X509Certificate::RootCACommonName, log);
        break;
    case EndEntity:
        ok = m_Certificate.SetupEndEntityCertificate(issuer->GetPublicCertificate().GetX509(), organisation, unit,
                                                     commonName.c_str(), log);
        signingKey = issuer->GetPrivateKey();
        break;
    default:
        ok = m_Certificate.SetupSelfSignedCertificate(organisation, unit, commonName.c_str(), log);
        break;
    }
    // Signing comes last because the signature covers the names and extensions; anything added
    // afterwards would make it invalid.
    ok = ok && m_Certificate.AddSubjectAlternativeName(uri, host, log) &&
         m_Certificate.SignNewCertificate(signingKey, log);
    // The new pair must pass the same checks as a stored one; this also
    // records it as valid.
    ok = ok && ValidateCertificateAndKeyPair(issuer, host, log);
    // A failure up to here leaves the stored files untouched, though the key in memory may already
    // be the new one.
    if (!ok)
        return false;
    // The pair is usable for this run even when it cannot be stored; the
    // failure is in the log. What it replaces is kept first.
    KeepStoredPairAside(m_pPrivateKey != storedKey, refusedStatus, log);
    SaveCertificateAndKey(log);
    return true;
}

void CertificateAndKey::KeepStoredPairAside(bool, uint32_t, COutputLog*)
{
}
