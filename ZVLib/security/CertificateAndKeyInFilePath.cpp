/*
 * Keeps the pair as two files, with the extensions "key" and "cer", in a folder of their own below
 * the one given. Reading checks the name, the folder and whether both files can be opened, then
 * loads the key, then the certificate, and validates the pair. The first step that fails sets
 * m_ReadResult, by which InitCertificateAndKey in the base class decides whether a new pair may be
 * made. Before a new pair is saved over the old one, KeepStoredPairAside copies the old files to
 * names with a time stamp.
 */
#include "CertificateAndKeyInFilePath.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "OutputLog.h"
#include "ZVError.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"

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

// Copies from to a new file to (mode 0600, not replacing one that is
// there); false with errno's text in error.
bool CopyToNewOwnerOnlyFile(std::string const& from, std::string const& to, std::string& error)
{
    std::string bytes;
    int readError = 0;
    if (!ZVRegularFile::ReadWhole(from.c_str(), bytes, readError)) {
        error = ZVRegularFile::ErrorText(readError);
        return false;
    }
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so an earlier copy
    // is never overwritten. The mode applies from creation, so a copied key is at no moment
    // readable by others, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int const fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A short write counts as a failure, since half a key or certificate is of no use.
    bool const written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    error = written ? "" : std::strerror(errno);
    // The copy is forced to disk because the original is about to be replaced; a crash soon after
    // could otherwise lose both.
    bool const synced = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced) {
        ::unlink(to.c_str());
        if (error.empty())
            error = std::strerror(errno);
        return false;
    }
    return true;
}

// Serves a pair that was read but refused; for a missing or unreadable file KeepStoredPairAside
// picks the reason itself.
char const* StoredCertificateReplacedReason(uint32_t status)
{
    switch (status) {
    case CertificateExpired:
        return "its end of validity has passed by this machine's clock";
    case CertificateKeyTooWeak:
        return "its key is too weak";
    case CertificateHostMismatch:
        return "its subject does not match this host";
    case CertificateKeyPairInvalid:
        return "it is not a valid pair with the stored key";
    default:
        return "it could not be read";
    }
}

} // namespace

// A null name becomes an empty one, which ReadCertificateAndKey refuses as a storage failure.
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
    // mkdir is not tried when MayWrite refuses; in both cases the reason is taken from errno.
    if (!ZVLockedRootFolder::MayWrite(path) || ::mkdir(path, FolderPermissions) != 0)
        error = errno;
    // EEXIST is the normal case from the second start on. It is also what mkdir reports when a
    // plain file has the name, so stat has to confirm a folder.
    if (error == 0 || error == EEXIST) {
        // The mode is checked even for a folder just made, as the umask may have changed it. The
        // mask 07777 takes in the set-id and sticky bits, so an extra one of these is reset too. A
        // failed chmod gives a warning and the folder is used all the same.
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
    // The name is checked first because the paths of every later step are built from it.
    if (!IsPlainFileName(m_Name)) {
        if (log != nullptr)
            log->PrintError("Invalid certificate name '%s'", m_Name.c_str());
        // This result makes InitCertificateAndKey give up without making a pair, as there would be
        // nowhere to store it.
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
            // ReadPrivateKey fails alike for a missing and a damaged file, so the file's presence
            // decides between the two results.
            m_ReadError = "The private key file '" + GetPrivateKeyPath().GetPath() +
                          "' does not hold a private key that can be read (damaged, or protected by a pass phrase)";
            if (log != nullptr)
                log->PrintError("%s", m_ReadError.c_str());
            m_ReadResult = CertificateReadFileUnreadable;
        } else {
            // Reached when there is no key file, as on a first start: the base class then makes a
            // new key, and with it a new certificate even if an old one is still there.
            m_ReadResult = CertificateReadKeyFailed;
        }
    } else if (!ReadCertificate(log)) {
        // Unlike a damaged key, a certificate that is missing or cannot be parsed may be made
        // again. The key was loaded before this step, so CreateNewKeyIfRequired can keep it.
        m_ReadResult = CertificateReadCertificateFailed;
    } else {
        // Needs the key and certificate loaded by the two steps above, and the certificate type
        // set by InitCertificateAndKey.
        m_ReadResult = ValidateCertificateAndKeyPair(issuer, host, log) ? CertificateReadValid
                                                                        : CertificateReadPairInvalid;
    }
    return static_cast<CertificateReadResult>(m_ReadResult);
}

bool CertificateAndKeyInFilePath::StoredFileIsUsable(CZVFilePath const& path, char const* what, COutputLog* log)
{
    // Only a file that is not there is made anew; one that is there and
    // cannot be opened may be intact, and a new one would replace it. A
    // folder, a FIFO or a device in its place is no file: it is unreadable
    // too, as a new file could never be stored there.
    int const fd = ZVRegularFile::Open(path.GetPathCStr(), O_RDONLY);
    // errno is saved at once, since the calls that follow may change it.
    int const error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    // A missing file passes as usable here; the read that follows fails on it and leads to a new
    // one.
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
    // The key read from the file belongs to the caller; SetPrivateKey takes it over and frees the
    // one held before.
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
    // With no cipher given the key is written as unencrypted PKCS#8 text, which is what
    // ReadPrivateKey needs, as its callback supplies no pass phrase. The file mode is therefore
    // what protects the key.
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
    // Freed before the result is looked at, so the key text is wiped on success and failure alike.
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
    // If this step fails, the new key is already stored.
    return SaveCertificate(log);
}

// Must run before SaveCertificateAndKey, while the two paths still hold the old files.
void CertificateAndKeyInFilePath::KeepStoredPairAside(bool keyReplaced, uint32_t refusedStatus, COutputLog* log)
{
    CZVFilePath const certificatePath = GetCertificatePath();
    CZVFilePath const keyPath = GetPrivateKeyPath();
    bool const keepCertificate = certificatePath.FileExists();
    // An unchanged key stays in its file and needs no copy. On a first start neither file exists,
    // and the method returns without a word in the log.
    bool const keepKey = keyReplaced && keyPath.FileExists();
    if (!keepCertificate && !keepKey)
        return;
    // The stored certificate's dates, read again (the validation dropped it).
    std::string dates;
    if (keepCertificate) {
        // A separate object is used because m_Certificate already holds the new certificate. The
        // null log keeps a damaged old file from being reported again; its dates are then left out
        // of the message.
        X509Certificate stored;
        COutputLogNull quiet;
        if (stored.ReadCertificate(certificatePath, &quiet) && stored.GetX509() != nullptr)
            dates = " (valid from " + CertificateTimeText(X509_get0_notBefore(stored.GetX509())) + " to " +
                    CertificateTimeText(X509_get0_notAfter(stored.GetX509())) + ")";
        // Errors from a failed read would otherwise stay in OpenSSL's queue and turn up in the
        // next LogSSLErrors, such as that of the save that follows.
        ERR_clear_error();
    }
    // A name of its own for each replacement: the time, and a number when
    // two fall in one second.
    time_t const now = std::time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    // For the name "server" at noon UTC on 1 March 2030 this ends in
    // "server-replaced-20300301-120000"; the loop adds "-1" to "-99" when that is taken.
    std::string const base = m_Folder.GetPath() + "/" + m_Name + "-replaced-" + stamp;
    std::string kept;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string const name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        std::string error;
        // Key and certificate share one name, so a name is passed over if either file to be
        // written exists under it. That keeps a matching pair recognisable.
        bool const exists = (keepCertificate && CZVFilePath(name + ".cer").FileExists()) ||
                            (keepKey && CZVFilePath(name + ".key").FileExists());
        if (exists)
            continue;
        bool ok = true;
        if (keepKey && !CopyToNewOwnerOnlyFile(keyPath.GetPath(), name + ".key", error)) {
            ok = false;
        } else if (keepCertificate && !CopyToNewOwnerOnlyFile(certificatePath.GetPath(), name + ".cer", error)) {
            ::unlink((name + ".key").c_str());
            ok = false;
        }
        if (!ok) {
            if (log != nullptr)
                log->PrintError("Could not keep the replaced %s aside as '%s': %s",
                                keepKey ? "key and certificate" : "certificate", name.c_str(), error.c_str());
            // A taken name leads to the next attempt, but a failed copy ends the search: a full
            // disk or a missing permission would hit the other names too.
            return;
        }
        kept = keepKey && keepCertificate ? "'" + name + ".key' and '" + name + ".cer'"
               : keepKey                  ? "'" + name + ".key'"
                                          : "'" + name + ".cer'";
        break;
    }
    if (log == nullptr || kept.empty())
        return;
    // The order matters: a missing certificate comes first, because the read result may then speak
    // of the key. m_ReadResult is still that of the read at the start. CertificateReadKeyFailed
    // can be called "missing" here, since a damaged key file gives CertificateReadFileUnreadable
    // and never gets this far.
    char const* reason = !keepCertificate                           ? "it is missing"
                         : m_ReadResult == CertificateReadKeyFailed ? "its key is missing"
                         : m_ReadResult == CertificateReadCertificateFailed
                             ? "it could not be read"
                             : StoredCertificateReplacedReason(refusedStatus);
    log->PrintWarning("The certificate '%s'%s is replaced: %s", certificatePath.GetPathCStr(), dates.c_str(), reason);
    // Logged next to the certificate's dates so that a wrong clock can be told from a certificate
    // that has really expired.
    log->PrintWarning("This machine's clock reads %s", ClockText().c_str());
    log->PrintWarning("%s kept as %s", keepKey ? "The old key and certificate are" : "The key stays; the old "
                                                                                    "certificate is",
                      kept.c_str());
    if (keepKey)
        log->PrintWarning("A new key is made: the partner and clients that hold the old certificate refuse the new "
                          "one until it is copied to them");
    log->PrintWarning("When the clock was wrong: stop the server, set the clock right and put the kept files back "
                      "in place of the new ones");
}
