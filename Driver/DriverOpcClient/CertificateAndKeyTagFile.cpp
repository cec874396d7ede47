/*
 * Keeps a private key and its certificate as PEM text in two tag files and converts between that
 * text and OpenSSL objects. Reading loads the key first, then the certificate, and finally
 * validates them as a pair, recording the outcome in m_ReadResult on every path. Saving requires
 * both objects and writes the key before the certificate. Buffers that held key text are wiped
 * after use.
 */
#include "CertificateAndKeyTagFile.h"

#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// Reports a passphrase of length zero. Without a callback OpenSSL would ask on the terminal, which
// would block a process running unattended; this way an encrypted key simply fails to load.
int OpcClientNoPassphrase(char*, int, int, void*)
{
    return 0;
}

// The bytes a memory BIO holds.
std::string OpcClientBioText(BIO* bio)
{
    // The pointer leads into the BIO's own memory, so the text is copied out before the caller
    // frees the BIO.
    char* data = nullptr;
    long const length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

} // namespace

// A null collection, a missing file and a failed read all return an empty string, so callers need
// to test only for that.
std::string ReadTagFileText(TagFileCollection* files, std::string const& extension)
{
    TagFile* file = files != nullptr ? files->FindTagFile(extension) : nullptr;
    std::string text;
    if (file != nullptr && !file->GetContent().GetFileContentAsTextString(text))
        text.clear();
    return text;
}

// Creates the file if it does not exist yet. A null collection, or a file that cannot be obtained,
// returns false with nothing written.
bool WriteTagFileText(TagFileCollection* files, std::string const& extension, std::string const& text)
{
    TagFile* file = files != nullptr ? files->FindCreateTagFile(extension, CertificateAndKeyTagFile::FileVersion)
                                     : nullptr;
    if (file == nullptr)
        return false;
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    buffer.Write(text.data(), static_cast<unsigned>(text.size()));
    file->UpdateGeneratedTagFile(buffer);
    // The text may be a private key, so the copy in the buffer is wiped as well.
    buffer.SecureClearBuffer();
    return true;
}

// The collection is held as a plain pointer and has to outlive this object.
CertificateAndKeyTagFile::CertificateAndKeyTagFile(TagFileCollection* files, std::string keyFile,
                                                   std::string certificateFile)
    : m_pFiles(files), m_KeyFile(std::move(keyFile)), m_CertificateFile(std::move(certificateFile))
{
}

CertificateReadResult CertificateAndKeyTagFile::ReadCertificateAndKey(CertificateAndKey* issuer,
                                                                      ZVNetworkInfo const& host, COutputLog* log)
{
    std::string keyText = ReadTagFileText(m_pFiles, m_KeyFile);
    if (keyText.empty()) {
        m_ReadResult = CertificateReadKeyFailed;
        return CertificateReadKeyFailed;
    }
    // The BIO reads straight from keyText without copying it, so the string may be wiped only
    // after the key is parsed and the BIO freed.
    BIO* keyBio = BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size()));
    EVP_PKEY* key = keyBio != nullptr ? PEM_read_bio_PrivateKey(keyBio, nullptr, OpcClientNoPassphrase, nullptr)
                                      : nullptr;
    BIO_free(keyBio);
    // OPENSSL_cleanse is used because the compiler could drop an ordinary memset on a string that
    // is not read again.
    OPENSSL_cleanse(keyText.data(), keyText.size());
    if (key == nullptr) {
        if (log != nullptr)
            log->PrintError("...Error in private key file");
        m_ReadResult = CertificateReadKeyFailed;
        return CertificateReadKeyFailed;
    }
    // The key is stored before the certificate is looked at, so it stays set when the certificate
    // turns out to be missing or unreadable.
    SetPrivateKey(key);
    std::string const certificateText = ReadTagFileText(m_pFiles, m_CertificateFile);
    BIO* certificateBio = certificateText.empty() ? nullptr
                                                  : BIO_new_mem_buf(certificateText.data(),
                                                                    static_cast<int>(certificateText.size()));
    X509* certificate = certificateBio != nullptr ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr)
                                                  : nullptr;
    BIO_free(certificateBio);
    if (certificate == nullptr) {
        m_ReadResult = CertificateReadCertificateFailed;
        return CertificateReadCertificateFailed;
    }
    m_Certificate.SetX509(certificate);
    m_ReadResult = ValidateCertificateAndKeyPair(issuer, host, log) ? CertificateReadValid : CertificateReadPairInvalid;
    return static_cast<CertificateReadResult>(m_ReadResult);
}

bool CertificateAndKeyTagFile::SaveCertificateAndKey(COutputLog* log)
{
    // Checked before anything is written, so an incomplete pair leaves both files as they were.
    if (m_pPrivateKey == nullptr || m_Certificate.GetX509() == nullptr)
        return false;
    // The secure memory BIO wipes the key text when it is freed.
    BIO* keyBio = BIO_new(BIO_s_secmem());
    // The null cipher writes the key unencrypted, which matches the reading side, where no
    // passphrase is supplied. BIO_free accepts null, so one branch handles both failures.
    if (keyBio == nullptr
        || PEM_write_bio_PKCS8PrivateKey(keyBio, m_pPrivateKey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(keyBio);
        if (log != nullptr)
            log->PrintError("...Error writing private key");
        return false;
    }
    std::string keyText = OpcClientBioText(keyBio);
    BIO_free(keyBio);
    bool const keyStored = WriteTagFileText(m_pFiles, m_KeyFile, keyText);
    // The secure BIO protects only its own memory; this string is a separate copy and is wiped
    // even when storing failed.
    OPENSSL_cleanse(keyText.data(), keyText.size());
    if (!keyStored)
        return false;
    // A certificate is public, so an ordinary memory BIO is enough and its text needs no wiping.
    BIO* certificateBio = BIO_new(BIO_s_mem());
    if (certificateBio == nullptr || PEM_write_bio_X509(certificateBio, m_Certificate.GetX509()) != 1) {
        BIO_free(certificateBio);
        return false;
    }
    std::string const certificateText = OpcClientBioText(certificateBio);
    BIO_free(certificateBio);
    return WriteTagFileText(m_pFiles, m_CertificateFile, certificateText);
}
