/*
 * Splits an opc.tcp URL from left to right: an index moves past the scheme, the host and the
 * optional port, and what remains is the path. The parts collect in locals and reach the caller's
 * object only after the last check, so a refused text leaves it unchanged. GetAuthority joins host
 * and port again and restores the brackets that parsing removed.
 */
#include "OpcUAEndpointURL.h"

#include <cctype>
#include <strings.h>

namespace {

bool OpcUAEndpointHostCharacterOk(unsigned char c)
{
    return c > 0x20 && c != 0x7F && c != '/' && c != '@' && c != '?' && c != '#' && c != '[' && c != ']';
}

} // namespace

bool OpcUAEndpointURL::ParseOpcUAEndpointURL(std::string const& text, OpcUAEndpointURL& url)
{
    static constexpr char Scheme[] = "opc.tcp://";
    constexpr size_t SchemeLength = sizeof Scheme - 1;
    // A bare scheme fails here too, so text[at] below is a real character.
    if (text.size() <= SchemeLength || strncasecmp(text.c_str(), Scheme, SchemeLength) != 0)
        return false;
    size_t at = SchemeLength;
    std::string host;
    if (text[at] == '[') {
        size_t const close = text.find(']', at);
        if (close == std::string::npos || close == at + 1)
            return false;
        host = text.substr(at + 1, close - at - 1);
        for (unsigned char const c : host)
            if (!std::isxdigit(c) && c != ':' && c != '.')
                return false;
        at = close + 1;
    } else {
        // The first colon ends the host, so an IPv6 address needs its brackets: "fe80::1" gives
        // host "fe80" and port ":1", which fails the digit check.
        size_t const end = text.find_first_of(":/", at);
        host = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (host.empty())
            return false;
        for (unsigned char const c : host)
            if (!OpcUAEndpointHostCharacterOk(c) || c == ':')
                return false;
        at = end == std::string::npos ? text.size() : end;
    }
    std::string port = DefaultPort;
    if (at < text.size() && text[at] == ':') {
        size_t const end = text.find('/', at + 1);
        port = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        // Five digits keep value at 99999 or less, so it cannot overflow before the range check.
        if (port.empty() || port.size() > 5)
            return false;
        unsigned value = 0;
        for (unsigned char const c : port) {
            if (!std::isdigit(c))
                return false;
            value = value * 10 + (c - '0');
        }
        if (value == 0 || value > 65535)
            return false;
        at = end == std::string::npos ? text.size() : end;
    }
    // Catches text straight after a closing bracket, as in "[::1]x".
    if (at < text.size() && text[at] != '/')
        return false;
    std::string path = text.substr(at);
    for (unsigned char const c : path)
        if (c <= 0x20 || c == 0x7F)
            return false;
    url.m_Url = text;
    url.m_Host = std::move(host);
    url.m_Port = std::move(port);
    url.m_Path = std::move(path);
    return true;
}

std::string OpcUAEndpointURL::GetAuthority() const
{
    if (m_Host.find(':') != std::string::npos)
        return "[" + m_Host + "]:" + m_Port;
    return m_Host + ":" + m_Port;
}
