#pragma once

// A certificate and key kept as PEM files in the folder "Certificates" below a
// given folder: "<name>.key" (unencrypted PKCS#8 private key, mode 0600) and
// "<name>.cer" (the certificate). The folder is created with mode 0700. Files
// are replaced atomically, so a crash leaves the old or the new file.
#include <string>

#include "CertificateAndKey.h"
#include "ZVFilePath.h"
#include "ZVLibExport.h"

class ZVLIB_API CertificateAndKeyInFilePath : public CertificateAndKey {
public:
    static constexpr char const* FolderName = "Certificates";
    static constexpr unsigned FolderPermissions = 0700;
    static constexpr unsigned KeyFilePermissions = 0600;
    static constexpr unsigned CertificateFilePermissions = 0644;

    // name is the base name of both files (an extension it has is replaced);
    // it must be a plain file name. folder is the folder that holds (or will
    // hold) "Certificates".
    CertificateAndKeyInFilePath(char const* name, CZVFilePath const& folder);
    ~CertificateAndKeyInFilePath() override;

    // Creates the folder when needed, reads key and certificate and validates
    // the pair. A key or certificate file that is there but cannot be opened,
    // or a key file that holds no readable key, gives
    // CertificateReadFileUnreadable: it is never replaced.
    CertificateReadResult ReadCertificateAndKey(CertificateAndKey* issuer, ZVNetworkInfo const& host,
                                                COutputLog* log) override;
    // The key, then (only when the key was stored) the certificate; true when
    // both were stored.
    bool SaveCertificateAndKey(COutputLog* log) override;

    // False, with the read error set and logged, when the file is there but
    // cannot be opened; a file that is not there is usable (it is made).
    bool StoredFileIsUsable(CZVFilePath const& path, char const* what, COutputLog* log);
    bool ReadPrivateKey(COutputLog* log);
    bool ReadCertificate(COutputLog* log);
    bool SavePrivateKey(COutputLog* log);
    bool SaveCertificate(COutputLog* log);
    // Creates the "Certificates" folder (mode 0700) or tightens an existing
    // one to that mode; logs and returns false when it cannot be created.
    bool CreateCertificatesFolder(COutputLog* log);

    std::string const& GetName() const { return m_Name; }
    CZVFilePath const& GetFolder() const { return m_Folder; }
    CZVFilePath GetPrivateKeyPath() const;
    CZVFilePath GetCertificatePath() const;

protected:
    // Copies the stored certificate (and, when keyReplaced, the stored key)
    // to "<name>-replaced-<YYYYMMDD-hhmmss>.cer/.key" in the same folder
    // (mode 0600, never overwritten) and logs why they are replaced, with
    // the stored certificate's dates and this machine's clock.
    void KeepStoredPairAside(bool keyReplaced, uint32_t refusedStatus, COutputLog* log) override;

private:
    CZVFilePath MakeFilePath(char const* extension) const;

    std::string m_Name;
    CZVFilePath m_Folder;
};
