#pragma once

// Trust in the application certificates of OPC UA peers (the server's in
// its clients, the client driver's in its servers). A
// certificate is accepted when it is within its validity, allows digital
// signatures, and is trusted: it (or an authority that signed it) lies in
// the trusted folder. An otherwise acceptable certificate that is not
// trusted is refused and kept in the rejected folder as
// "<SHA-1 thumbprint>.der", so that an administrator can trust it by moving
// the file; with auto-accept it is trusted at once, stored in the trusted
// folder and a warning logged. Both folders lie under the security folder's
// "Certificates".
//
// Threads: links on every worker thread check certificates; the folders are
// read and written under one lock.
#include <mutex>
#include <string>

#include "OpcUaStackExport.h"

class OPCUA_STACK_API OpcUACertificateTrust {
public:
    static constexpr char const* TrustedFolderName = "OpcUATrusted";
    static constexpr char const* RejectedFolderName = "OpcUARejected";

    // certificatesFolder holds the two folders, which are made when needed.
    OpcUACertificateTrust(std::string const& certificatesFolder, bool autoAccept);

    // Makes both folders (owner only), so that an operator finds where a
    // refused certificate is moved to before the first one arrives; false
    // when either cannot be made.
    bool MakeFolders();

    enum Verdict { Trusted, AutoAccepted, Refused };
    // The verdict on a client certificate (DER); reason says why a
    // certificate was refused or what was done with it.
    Verdict CheckClientCertificate(std::string const& der, std::string& reason);

    // Whether the certificate's subject alternative names hold the URI.
    static bool CertificateHasUri(std::string const& der, std::string const& uri);
    // The SHA-1 thumbprint in upper-case hexadecimal.
    static std::string ThumbprintHex(std::string const& der);

    std::string const& GetTrustedFolder() const { return m_TrustedFolder; }
    std::string const& GetRejectedFolder() const { return m_RejectedFolder; }
    bool GetAutoAccept() const { return m_bAutoAccept; }

private:
    bool IsTrusted(std::string const& der, std::string& reason);
    // Writes the certificate into the folder under its thumbprint; false
    // when it cannot be stored.
    bool Store(std::string const& folder, std::string const& der, std::string& path);

    std::string m_TrustedFolder;
    std::string m_RejectedFolder;
    bool m_bAutoAccept;
    std::mutex m_Lock;
};
