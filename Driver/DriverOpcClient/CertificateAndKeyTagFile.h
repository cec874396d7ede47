#pragma once

// The client's certificate and private key of an OPC UA connection, kept in
// two tag files of the connection as PEM text: the key (never shown to
// clients) and the certificate.
#include "CertificateAndKey.h"

#include <string>

class TagFileCollection;

class CertificateAndKeyTagFile : public CertificateAndKey {
public:
    // files is not owned and may be null (nothing is read or stored then).
    CertificateAndKeyTagFile(TagFileCollection* files, std::string keyFile, std::string certificateFile);

    CertificateReadResult ReadCertificateAndKey(CertificateAndKey* issuer, ZVNetworkInfo const& host,
                                                COutputLog* log) override;
    bool SaveCertificateAndKey(COutputLog* log) override;

    // The version the files are made at.
    static constexpr unsigned int FileVersion = 369;

private:
    TagFileCollection* m_pFiles;
    std::string m_KeyFile;
    std::string m_CertificateFile;
};

// The PEM text of a tag file, empty when there is none.
std::string ReadTagFileText(TagFileCollection* files, std::string const& extension);
// Stores the text as the tag file's generated content; false when the tag
// type has no such file.
bool WriteTagFileText(TagFileCollection* files, std::string const& extension, std::string const& text);
