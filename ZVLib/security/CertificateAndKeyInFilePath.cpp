#include "CertificateAndKeyInFilePath.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OutputLog.h"
#include "ZVError.h"
#include "ZVLockedRootFolder.h"

namespace {

// Keys are stored without a pass phrase; an encrypted key fails to read
// instead of prompting on a terminal.
int NoPassphrase(char*, int, int, void*)
{
    return -1;
}

// A name that stays inside the folder: not empty, no "/", not "." or "..".
bool IsPlainFileName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void LogSystemError(COutputLog* log, int error)
{
    char text[256];
    ZVFormatMessage(error, text, sizeof text);
    if (log != nullptr)
        log->PrintError("Error %s", text);
}

} // namespace

CertificateAndKeyInFilePath::CertificateAndKeyInFilePath(char const* name, CZVFilePath const& folder)
    : m_Name(name != nullptr ? name : ""), m_Folder(folder)
{
    m_Folder.AppendFileName(FolderName);
}

CertificateAndKeyInFilePath::~CertificateAndKeyInFilePath() = default;

CZVFilePath CertificateAndKeyInFilePath::MakeFilePath(char const* extension) const
{
    CZVFilePath path(m_Folder);
    path.AppendFileName(m_Name);
    path.ChangeExtension(extension);
    return path;
}

CZVFilePath CertificateAndKeyInFilePath::GetPrivateKeyPath() const
{
    return MakeFilePath("key");
}

CZVFilePath CertificateAndKeyInFilePath::GetCertificatePath() const
{
    return MakeFilePath("cer");
}

bool CertificateAndKeyInFilePath::CreateCertificatesFolder(COutputLog* log)
{
    char const* path = m_Folder.GetPathCStr();
    int error = 0;
    if (!ZVLockedRootFolder::MayWrite(path) || ::mkdir(path, FolderPermissions) != 0)
        error = errno;
    if (error == 0 || error == EEXIST) {
        struct stat info;
        if (::stat(path, &info) != 0) {
            error = errno;
        } else if (!S_ISDIR(info.st_mode)) {
            error = ENOTDIR;
        } else {
            // Keys live here: only the owner may list or enter the folder.
            if ((info.st_mode & 07777) != FolderPermissions && ::chmod(path, FolderPermissions) != 0) {
                char text[256];
                ZVFormatMessage(errno, text, sizeof text);
                if (log != nullptr)
                    log->PrintWarning("Could not restrict certificates folder '%s' to its owner: %s", path, text);
            }
            return true;
        }
    }
    if (log != nullptr)
        log->PrintError("Could not create certificates folder '%s'", path);
    LogSystemError(log, error);
    return false;
}

CertificateReadResult CertificateAndKeyInFilePath::ReadCertificateAndKey(CertificateAndKey* issuer,
                                                                         ZVNetworkInfo const& host, COutputLog* log)
{
    if (log != nullptr)
        log->Print("Read '%s' certificates...", m_Name.c_str());
    if (!IsPlainFileName(m_Name)) {
        if (log != nullptr)
            log->PrintError("Invalid certificate name '%s'", m_Name.c_str());
        m_ReadResult = CertificateReadStorageFailed;
    } else if (!CreateCertificatesFolder(log)) {
        m_ReadResult = CertificateReadStorageFailed;
    } else if (!StoredFileIsUsable(GetPrivateKeyPath(), "private key", log) ||
               !StoredFileIsUsable(GetCertificatePath(), "certificate", log)) {
        m_ReadResult = CertificateReadFileUnreadable;
    } else if (!ReadPrivateKey(log)) {
        // A key file that is there but holds no key this program reads
        // (damaged, or protected by a pass phrase) is the identity of the
        // server all the same: it is never replaced by a new key.
        if (GetPrivateKeyPath().FileExists()) {
            m_ReadError = "The private key file '" + GetPrivateKeyPath().GetPath() +
                          "' does not hold a private key that can be read (damaged, or protected by a pass phrase)";
            if (log != nullptr)
                log->PrintError("%s", m_ReadError.c_str());
            m_ReadResult = CertificateReadFileUnreadable;
        } else {
            m_ReadResult = CertificateReadKeyFailed;
        }
    } else if (!ReadCertificate(log)) {
        m_ReadResult = CertificateReadCertificateFailed;
    } else {
        m_ReadResult = ValidateCertificateAndKeyPair(issuer, host, log) ? CertificateReadValid
                                                                        : CertificateReadPairInvalid;
    }
    return static_cast<CertificateReadResult>(m_ReadResult);
}

bool CertificateAndKeyInFilePath::StoredFileIsUsable(CZVFilePath const& path, char const* what, COutputLog* log)
{
    // Only a file that is not there is made anew; one that is there and
    // cannot be opened may be intact, and a new one would replace it. A
    // folder in its place opens, but is no file: it is unreadable too, as a
    // new file could never be stored there.
    int const fd = ::open(path.GetPathCStr(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        ::close(fd);
    }
    if (error == 0 || error == ENOENT)
        return true;
    char text[256];
    ZVFormatMessage(error, text, sizeof text);
    m_ReadError = std::string("The ") + what + " file '" + path.GetPath() + "' is there but cannot be read: " + text;
    if (log != nullptr)
        log->PrintError("%s", m_ReadError.c_str());
    return false;
}

bool CertificateAndKeyInFilePath::ReadPrivateKey(COutputLog* log)
{
    void* key = ReadPEMFile(
        GetPrivateKeyPath(), "private key", "...Private key not found", "...Error in private key file",
        [](BIO* bio) -> void* { return PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr); }, log);
    if (key == nullptr)
        return false;
    SetPrivateKey(static_cast<EVP_PKEY*>(key));
    // A key left readable by others is made the owner's alone again.
    GetPrivateKeyPath().MakeOwnerOnly();
    return true;
}

bool CertificateAndKeyInFilePath::ReadCertificate(COutputLog* log)
{
    return m_Certificate.ReadCertificate(GetCertificatePath(), log);
}

bool CertificateAndKeyInFilePath::SavePrivateKey(COutputLog* log)
{
    CZVFilePath path = GetPrivateKeyPath();
    if (log != nullptr)
        log->Print("Saving private key '%s'...", path.GetPathCStr());
    // The secure memory BIO wipes the key text when it is freed.
    BIO* memory = BIO_new(BIO_s_secmem());
    if (memory == nullptr) {
        if (log != nullptr)
            log->PrintError("...Error writing private key");
        LogSSLErrors(log);
        return false;
    }
    if (m_pPrivateKey == nullptr ||
        PEM_write_bio_PKCS8PrivateKey(memory, m_pPrivateKey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        if (log != nullptr)
            log->PrintError("...Error writing private key file");
        LogSSLErrors(log);
        BIO_free(memory);
        return false;
    }
    int error = 0;
    SaveFileResult result = SaveMemoryBIOAtomically(path, memory, KeyFilePermissions, error);
    BIO_free(memory);
    if (result == SaveFileOK)
        return true;
    if (log != nullptr)
        log->PrintError(result == SaveFileOpenFailed ? "...Error writing private key" : "...Error writing private key file");
    LogSystemError(log, error);
    LogSSLErrors(log);
    return false;
}

bool CertificateAndKeyInFilePath::SaveCertificate(COutputLog* log)
{
    return m_Certificate.SaveCertificate(GetCertificatePath(), log);
}

bool CertificateAndKeyInFilePath::SaveCertificateAndKey(COutputLog* log)
{
    // A certificate without its stored key would be useless at the next
    // start, so it is only stored after the key.
    if (!SavePrivateKey(log))
        return false;
    return SaveCertificate(log);
}
