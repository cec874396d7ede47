/*
 * Cuts a URL at its first ":" into scheme and rest, then, when "//" follows, the rest into
 * authority and path, and the authority into user information, host and port. The parts are stored
 * as written, neither checked nor decoded.
 */
#include "UniformResourceLocator.h"

UniformResourceLocator::UniformResourceLocator() = default;

void UniformResourceLocator::ClearURL()
{
    m_Scheme.clear();
    m_Authority.clear();
    m_Path.clear();
    m_UserInformation.clear();
    m_Host.clear();
    m_Port.clear();
}

int UniformResourceLocator::ParseURL(std::string const& url)
{
    ClearURL();
    if (url.empty())
        return EmptyURL;
    std::string::size_type const colon = url.find(':');
    if (colon == std::string::npos)
        return NoSchemeSeparator;

    m_Scheme = url.substr(0, colon);
    std::string::size_type const afterColon = colon + 1;
    if (url.compare(afterColon, 2, "//") != 0) {
        // Without "//" there is no authority: "mailto:a@b" gives the path "a@b" and leaves host
        // and port empty.
        m_Path = url.substr(afterColon);
        return ParsedURL;
    }

    std::string::size_type const authorityStart = afterColon + 2;
    std::string::size_type const slash = url.find('/', authorityStart);
    if (slash == std::string::npos) {
        m_Authority = url.substr(authorityStart);
    } else {
        m_Authority = url.substr(authorityStart, slash - authorityStart);
        m_Path = url.substr(slash);
    }

    std::string::size_type hostStart = 0;
    std::string::size_type const at = m_Authority.find('@');
    if (at != std::string::npos) {
        m_UserInformation = m_Authority.substr(0, at);
        // The port is looked for after the "@", so in "u:p@h:80" the first ":" stays in the user
        // information, the host is "h" and the port "80".
        hostStart = at + 1;
    }
    std::string::size_type const portColon = m_Authority.find(':', hostStart);
    if (portColon == std::string::npos) {
        m_Host = m_Authority.substr(hostStart);
    } else {
        m_Host = m_Authority.substr(hostStart, portColon - hostStart);
        m_Port = m_Authority.substr(portColon + 1);
    }
    return ParsedURL;
}
