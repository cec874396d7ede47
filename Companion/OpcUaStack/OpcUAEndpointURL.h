#pragma once

// An endpoint URL of the OPC UA binary protocol, "opc.tcp://host[:port][/path]",
// split into the parts a client connects with. The host may be a name, an
// IPv4 address or an IPv6 address in brackets; the port defaults to 4840.
#include "OpcUaStackExport.h"

#include <string>

class OPCUA_STACK_API OpcUAEndpointURL {
public:
    static constexpr char const* DefaultPort = "4840";

    // True when text is such a URL (scheme in any case, a host without
    // spaces or control characters, a decimal port 1...65535); the parts are
    // set only then.
    static bool ParseOpcUAEndpointURL(std::string const& text, OpcUAEndpointURL& url);

    // The whole URL as it was given.
    std::string const& GetURL() const { return m_Url; }
    // The host without brackets.
    std::string const& GetHost() const { return m_Host; }
    std::string const& GetPort() const { return m_Port; }
    // "/" and what follows the authority; empty when there is nothing.
    std::string const& GetPath() const { return m_Path; }
    // host:port, an IPv6 host in brackets.
    std::string GetAuthority() const;

private:
    std::string m_Url;
    std::string m_Host;
    std::string m_Port;
    std::string m_Path;
};
