#pragma once

// Splits a URL into scheme, authority (user information, host, port) and
// path. Queries and fragments stay in the path; a bracketed IPv6 host is not
// recognised (its first ":" ends the host).
#include "ZVLibExport.h"

#include <string>

class ZVLIB_API UniformResourceLocator {
public:
    // Results of ParseURL.
    enum : int { ParsedURL = 0, EmptyURL = 1, NoSchemeSeparator = 2 };

    UniformResourceLocator();

    // Empties every field.
    void ClearURL();
    // Clears the fields, then splits url: 0 parsed, 1 the text is empty, 2 it
    // has no ":".
    int ParseURL(std::string const& url);

    std::string const& GetScheme() const { return m_Scheme; }
    std::string const& GetAuthority() const { return m_Authority; }
    std::string const& GetPath() const { return m_Path; }
    std::string const& GetUserInformation() const { return m_UserInformation; }
    std::string const& GetHost() const { return m_Host; }
    std::string const& GetPort() const { return m_Port; }

private:
    std::string m_Scheme;
    std::string m_Authority;
    std::string m_Path;
    std::string m_UserInformation;
    std::string m_Host;
    std::string m_Port;
};
