#pragma once

// The network identity of a host: its canonical name, all its host names
// (kept sorted in byte order) and the addresses of its interfaces. Filled on
// the caller's thread from the resolver and the interface list, or by hand
// (a certificate's subject names). A plain value; no locking.
#include <string>
#include <vector>

#include "ZVPlatformExport.h"

class COutputLog;
class CTextOutput;
struct ifaddrs;

class ZVPLATFORM_API ZVNetworkInfo {
public:
    struct IpAddress {
        // Numeric form ("192.168.1.5", "fe80::1").
        std::string m_AddressText;
        // AF_INET (2) or AF_INET6 (10).
        int m_nAddressFamily = 0;
        // Leading one bits of the netmask.
        unsigned int m_nPrefixLength = 0;
    };

    // The port of the native client protocol, left out of host-name lists.
    static constexpr int DefaultNativePort = 20295;

    ZVNetworkInfo();
    ~ZVNetworkInfo();

    // Logs "Read network information...", then ReadNames and ReadIPAddresses.
    void ReadAll(COutputLog* log);
    // The name from gethostname becomes the canonical name and a host name;
    // the resolver's canonical name for it is added when different. Each step
    // is logged; a failed step is logged and skipped.
    void ReadNames(COutputLog* log);
    // Appends the IPv4 and IPv6 addresses of every interface (getifaddrs),
    // logging each interface with its flags.
    void ReadIPAddresses(COutputLog* log);
    // One interface entry of ReadIPAddresses: logs it and appends its address
    // when it has an IPv4 or IPv6 address and a netmask that convert to text.
    void ReadInterfaceEntry(ifaddrs const& entry, COutputLog* log);

    void SetCanonicalHostName(std::string const& name) { m_CanonicalHostName = name; }
    std::string const& GetCanonicalHostName() const { return m_CanonicalHostName; }
    // Appends the name and sorts the list again.
    void AddHostName(std::string const& name);
    std::vector<std::string> const& GetHostNames() const { return m_HostNames; }
    std::vector<IpAddress> const& GetIPAddresses() const { return m_IPAddresses; }
    // Appends an address given by hand (a loopback address a certificate
    // must name even when no interface lists it).
    void AddIPAddress(IpAddress const& address) { m_IPAddresses.push_back(address); }

    // Same canonical name and pairwise the same host names, both ignoring
    // ASCII case; addresses are not compared.
    bool IsSameNetworkInfoAs(ZVNetworkInfo const& other) const;
    // out = the host names joined by ", ", each followed by ":<port>" unless
    // port is DefaultNativePort.
    void GetCommaSeparatedListOfHostNames(int port, std::string& out) const;
    // The canonical name, the host names and the addresses ("text/prefix"),
    // the lists indented one level.
    void PrintNetworkInfo(CTextOutput& out) const;

    // Leading one bits of a netmask: IPv4 given in host byte order (counts
    // the left shifts until the mask is zero), IPv6 as its 16 bytes.
    static unsigned int PrefixLengthIPv4(unsigned int maskHostOrder);
    static unsigned int PrefixLengthIPv6(unsigned char const* mask16);
    // The names of the interface flags set among bits 0 to 18, in bit order,
    // separated by single blanks ("UP BROADCAST RUNNING MULTICAST").
    static std::string InterfaceFlagNames(unsigned int flags);

private:
    std::string m_CanonicalHostName;
    std::vector<std::string> m_HostNames;
    std::vector<IpAddress> m_IPAddresses;
};
