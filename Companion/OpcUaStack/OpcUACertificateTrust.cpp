/*
 * Decides whether a client certificate is accepted, with two folders as its only memory of trust.
 * CheckClientCertificate first makes the checks that need no folder (readable, within its
 * validity, key usage), then under m_Lock lets IsTrusted verify it against the files of the
 * trusted folder, and on failure lets Store write it to the trusted or the rejected folder,
 * depending on auto-accept. IsTrusted, Store and OpcUAMakeFolder take no lock themselves, so their
 * caller must hold m_Lock. Certificates come in as DER and are named on disk by their thumbprint.
 */
#include "OpcUACertificateTrust.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "OpcUASecurityPolicy.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"

namespace {

// Lets unique_ptr free these OpenSSL objects with the function each one needs, also on early
// returns.
struct OpcUATrustStoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A certificate file of the trusted folder, DER or PEM.
OpcUASecurityPolicy::X509Ptr OpcUAReadCertificateFile(std::filesystem::path const& path)
{
    std::string bytes;
    int error = 0;
    if (!ZVRegularFile::ReadWhole(path.c_str(), bytes, error))
        return nullptr;
    // DER is tried first; only when that fails are the same bytes read as PEM, of which the first
    // certificate counts.
    if (OpcUASecurityPolicy::X509Ptr der = OpcUASecurityPolicy::ParseCertificate(bytes))
        return der;
    std::unique_ptr<BIO, OpcUATrustStoreDeleter> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return nullptr;
    return OpcUASecurityPolicy::X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

bool OpcUAMakeFolder(std::string const& folder)
{
    // Neither made nor tightened where a folder put in its place leads.
    if (!ZVLockedRootFolder::MayWrite(folder.c_str()))
        return false;
    std::error_code error;
    // The result of create_directories is not used, since it is false for a folder that already
    // exists; is_directory decides. The chmod then also narrows a folder that was made with wider
    // rights.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) && chmod(folder.c_str(), 0700) == 0;
}

} // namespace

OpcUACertificateTrust::OpcUACertificateTrust(std::string const& certificatesFolder, bool autoAccept)
    : m_TrustedFolder(certificatesFolder + "/" + TrustedFolderName),
      m_RejectedFolder(certificatesFolder + "/" + RejectedFolderName), m_bAutoAccept(autoAccept)
{
}

bool OpcUACertificateTrust::MakeFolders()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    bool const trusted = OpcUAMakeFolder(m_TrustedFolder);
    // The call stands before && trusted so that the rejected folder is made even when the trusted
    // one failed.
    return OpcUAMakeFolder(m_RejectedFolder) && trusted;
}

std::string OpcUACertificateTrust::ThumbprintHex(std::string const& der)
{
    std::string const thumbprint = OpcUASecurityPolicy::Thumbprint(der);
    std::string hex;
    char two[3];
    // Read as unsigned char, a byte from 0x80 up prints as two digits rather than as a
    // sign-extended int; 0x0A gives "0A".
    for (unsigned char c : thumbprint) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

bool OpcUACertificateTrust::CertificateHasUri(std::string const& der, std::string const& uri)
{
    OpcUASecurityPolicy::X509Ptr certificate = OpcUASecurityPolicy::ParseCertificate(der);
    if (!certificate)
        return false;
    std::unique_ptr<GENERAL_NAMES, OpcUATrustStoreDeleter> names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        GENERAL_NAME const* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_URI)
            continue;
        ASN1_IA5STRING const* text = name->d.uniformResourceIdentifier;
        // The lengths are compared first and the text by its length, so the match is exact and
        // case-sensitive, and a zero byte inside the name does not end it early.
        if (uri.size() == static_cast<size_t>(ASN1_STRING_length(text))
            && uri.compare(0, uri.size(), reinterpret_cast<char const*>(ASN1_STRING_get0_data(text)),
                           static_cast<size_t>(ASN1_STRING_length(text)))
                == 0)
            return true;
    }
    return false;
}

OpcUACertificateTrust::Verdict OpcUACertificateTrust::CheckClientCertificate(std::string const& der,
                                                                            std::string& reason)
{
    OpcUASecurityPolicy::X509Ptr certificate = OpcUASecurityPolicy::ParseCertificate(der);
    if (!certificate) {
        reason = "the certificate cannot be read";
        return Refused;
    }
    // X509_cmp_current_time returns 0 on an error, so >= here and <= below also refuse a date that
    // cannot be read.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate.get())) >= 0) {
        reason = "the certificate is not yet valid";
        return Refused;
    }
    if (X509_cmp_current_time(X509_get0_notAfter(certificate.get())) <= 0) {
        reason = "the certificate has expired";
        return Refused;
    }
    // A certificate without a key usage extension passes, as OpenSSL then reports all usages set.
    if ((X509_get_key_usage(certificate.get()) & KU_DIGITAL_SIGNATURE) == 0) {
        reason = "the certificate's key usage does not allow digital signatures";
        return Refused;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string why;
    if (IsTrusted(der, why)) {
        reason = "trusted";
        return Trusted;
    }
    std::string path;
    if (m_bAutoAccept) {
        if (!Store(m_TrustedFolder, der, path)) {
            reason = "the certificate is not trusted and could not be stored in " + m_TrustedFolder;
            return Refused;
        }
        reason = "the certificate was not trusted and is now, automatically: " + path;
        return AutoAccepted;
    }
    reason = "the certificate is not trusted (" + why + ")";
    if (Store(m_RejectedFolder, der, path))
        reason += "; stored as " + path;
    return Refused;
}

bool OpcUACertificateTrust::IsTrusted(std::string const& der, std::string& reason)
{
    // The store is built anew from the folder for each check, so files moved in or out count from
    // the next certificate on.
    std::unique_ptr<X509_STORE, OpcUATrustStoreDeleter> store(X509_STORE_new());
    if (!store) {
        reason = "no certificate store";
        return false;
    }
    std::error_code error;
    unsigned count = 0;
    // With the error argument a missing folder gives an empty loop rather than an exception, and
    // ends as no trusted certificates.
    for (auto const& entry : std::filesystem::directory_iterator(m_TrustedFolder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        if (OpcUASecurityPolicy::X509Ptr trusted = OpcUAReadCertificateFile(entry.path()))
            count += X509_STORE_add_cert(store.get(), trusted.get()) == 1 ? 1 : 0;
    }
    if (count == 0) {
        reason = "no trusted certificates";
        return false;
    }
    // A trusted certificate need not be self-signed: the chain may end at
    // any certificate of the store.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    OpcUASecurityPolicy::X509Ptr certificate = OpcUASecurityPolicy::ParseCertificate(der);
    std::unique_ptr<X509_STORE_CTX, OpcUATrustStoreDeleter> ctx(X509_STORE_CTX_new());
    // No untrusted chain is passed, so any intermediate authority must itself lie in the trusted
    // folder.
    if (!ctx || !certificate || X509_STORE_CTX_init(ctx.get(), store.get(), certificate.get(), nullptr) != 1) {
        reason = "the certificate cannot be verified";
        return false;
    }
    if (X509_verify_cert(ctx.get()) == 1)
        return true;
    reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    return false;
}

bool OpcUACertificateTrust::Store(std::string const& folder, std::string const& der, std::string& path)
{
    if (!OpcUAMakeFolder(folder))
        return false;
    path = folder + "/" + ThumbprintHex(der) + ".der";
    // Written beside the target and renamed over it, so that a reader never
    // sees half a certificate.
    std::string const temporary = path + ".tmp";
    if (!ZVLockedRootFolder::MayWrite(temporary.c_str()))
        return false;
    int const fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The fsync comes before the rename so that the final name
    // does not appear before its content is on disk.
    bool ok = write(fd, der.data(), der.size()) == static_cast<ssize_t>(der.size()) && fsync(fd) == 0;
    // close stands first so that the descriptor is closed after a failed write too.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
