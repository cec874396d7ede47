/*
 * Collects the host's names and its interface addresses from the system, and compares, lists and
 * prints them. ReadAll runs ReadNames, which asks gethostname and then the resolver for the
 * canonical name, and ReadIPAddresses, which passes each getifaddrs entry to ReadInterfaceEntry.
 * Failures are logged and end only the step concerned, so the lists may stay empty or partial.
 * m_HostNames is sorted again after names are added here, and the comparison and the output work
 * from what has been gathered.
 */
#include "ZVNetworkInfo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "OutputLog.h"
#include "TextOutput.h"

namespace {

// Names of the interface flag bits 0 to 18.
char const* const InterfaceFlagNameTable[] = {
    "UP",       "BROADCAST", "DEBUG",  "LOOPBACK",  "POINTTOPOINT", "NOTRAILERS", "RUNNING",
    "NOARP",    "PROMISC",   "ALLMULTI", "MASTER",  "SLAVE",        "MULTICAST",  "PORTSEL",
    "AUTOMEDIA", "DYNAMIC",  "LOWER_UP", "DORMANT", "ECHO",
};

// Numeric text of an IPv4 or IPv6 socket address; the getnameinfo result.
int NumericHost(sockaddr const* address, std::string& text)
{
    // getnameinfo needs the exact structure size of the family, so callers must pass only AF_INET
    // or AF_INET6 addresses.
    socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[1025];
    // NI_NUMERICHOST keeps this a pure conversion to text, with no name lookup that could block.
    int result = getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (result == 0)
        text = host;
    return result;
}

} // namespace

ZVNetworkInfo::ZVNetworkInfo() = default;

ZVNetworkInfo::~ZVNetworkInfo() = default;

void ZVNetworkInfo::ReadAll(COutputLog* log)
{
    if (log != nullptr)
        log->Print("Read network information...");
    ReadNames(log);
    ReadIPAddresses(log);
}

void ZVNetworkInfo::ReadNames(COutputLog* log)
{
    // A null log is replaced by one of this type, so the code below can print without testing for
    // null.
    COutputLogNull none;
    if (log == nullptr)
        log = &none;
    log->Print("Reading host names...");
    char name[256];
    int result = gethostname(name, sizeof name);
    if (result != 0) {
        // Without a name of our own there is nothing to resolve.
        log->Print("gethostname() returns %d. errno = %d", result, errno);
    } else {
        // A name that filled the buffer may be unterminated.
        name[sizeof name - 1] = '\0';
        log->Print("gethostname() succeeded.  HostName '%s'", name);
        SetCanonicalHostName(name);
        m_HostNames.push_back(name);

        addrinfo hints {};
        // With AI_CANONNAME the resolver puts the canonical name in the first result only, so the
        // rest of the list is not walked.
        hints.ai_flags = AI_CANONNAME;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* info = nullptr;
        result = getaddrinfo(name, nullptr, &hints, &info);
        if (result != 0) {
            log->Print("getaddrinfo() returns %d. errno = %d", result, errno);
        } else {
            char const* canonical = info != nullptr && info->ai_canonname != nullptr ? info->ai_canonname : "";
            log->Print("getaddrinfo() succeeded.  HostName '%s'", canonical);
            // The comparison is exact: a canonical name that differs from the stored one only in
            // case is added as a further name.
            if (*canonical != '\0' && m_CanonicalHostName != canonical)
                m_HostNames.push_back(canonical);
            // Freed only on success, since a failed getaddrinfo leaves no list to free; canonical
            // points into the list and must not be used after this.
            freeaddrinfo(info);
        }
    }
    // Runs after failures as well, so the list is in byte order on every way out.
    std::sort(m_HostNames.begin(), m_HostNames.end());
}

void ZVNetworkInfo::ReadIPAddresses(COutputLog* log)
{
    COutputLogNull none;
    if (log == nullptr)
        log = &none;
    log->Print("Reading host addresses...");
    ifaddrs* list = nullptr;
    int result = getifaddrs(&list);
    if (result != 0) {
        log->Print("...getifaddrs() returns %d", result);
        return;
    }
    // The list has one entry per interface and address, so an interface with an IPv4 and an IPv6
    // address comes up more than once.
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next)
        ReadInterfaceEntry(*entry, log);
    freeifaddrs(list);
}

// Adds at most one address to m_IPAddresses. An entry without an address or netmask, of another
// family, or whose address or mask cannot be turned into text is logged and skipped.
void ZVNetworkInfo::ReadInterfaceEntry(ifaddrs const& entry, COutputLog* log)
{
    COutputLogNull none;
    if (log == nullptr)
        log = &none;
    std::string flags = InterfaceFlagNames(entry.ifa_flags);
    log->Print("Name '%s', Flags 0x%X (%s)", entry.ifa_name != nullptr ? entry.ifa_name : "", entry.ifa_flags,
               flags.c_str());
    // getifaddrs may leave the address or the netmask null, so both are tested before anything
    // reads through them.
    if (entry.ifa_addr == nullptr) {
        log->Print("\tNo address information");
        return;
    }
    if (entry.ifa_netmask == nullptr) {
        log->Print("\tNo netmask information");
        return;
    }
    int family = entry.ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) {
        log->Print("\tAddress family %d ignored", family);
        return;
    }
    IpAddress address;
    std::string mask;
    int error = NumericHost(entry.ifa_addr, address.m_AddressText);
    if (error == 0)
        error = NumericHost(entry.ifa_netmask, mask);
    if (error != 0) {
        log->Print("\tAddress family %d, getnameinfo() returns %d", family, error);
        return;
    }
    log->Print("\tAddress family %d, IP Addr '%s', NetMask '%s'", family, address.m_AddressText.c_str(),
               mask.c_str());
    address.m_nAddressFamily = family;
    if (family == AF_INET) {
        auto const* v4 = reinterpret_cast<sockaddr_in const*>(entry.ifa_netmask);
        // The mask is stored in network byte order; PrefixLengthIPv4 shifts from the top bit and
        // needs host order.
        address.m_nPrefixLength = PrefixLengthIPv4(ntohl(v4->sin_addr.s_addr));
    } else {
        auto const* v6 = reinterpret_cast<sockaddr_in6 const*>(entry.ifa_netmask);
        address.m_nPrefixLength = PrefixLengthIPv6(v6->sin6_addr.s6_addr);
    }
    m_IPAddresses.push_back(address);
}

// Sorts again after each addition; a name already in the list is added a second time.
void ZVNetworkInfo::AddHostName(std::string const& name)
{
    m_HostNames.push_back(name);
    std::sort(m_HostNames.begin(), m_HostNames.end());
}

// Compares the names without regard to case; the IP addresses play no part in the result.
bool ZVNetworkInfo::IsSameNetworkInfoAs(ZVNetworkInfo const& other) const
{
    if (strcasecmp(m_CanonicalHostName.c_str(), other.m_CanonicalHostName.c_str()) != 0)
        return false;
    if (m_HostNames.size() != other.m_HostNames.size())
        return false;
    // The lists are kept in byte order, where names differing only in case
    // can sort differently ("Host.Example", "host" against "Host",
    // "host.example"); pairing them in case-blind order keeps such lists equal.
    auto caseBlind = [](std::string const& a, std::string const& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    // Copies are sorted so that both objects keep their own order; the size test above makes the
    // shared index valid for both lists.
    std::vector<std::string> mine = m_HostNames;
    std::vector<std::string> theirs = other.m_HostNames;
    std::stable_sort(mine.begin(), mine.end(), caseBlind);
    std::stable_sort(theirs.begin(), theirs.end(), caseBlind);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (strcasecmp(mine[i].c_str(), theirs[i].c_str()) != 0)
            return false;
    }
    return true;
}

// Replaces out, which ends up empty when there are no names. With names "a" and "b" and a port of
// 5000 that is not DefaultNativePort, the result is "a:5000, b:5000"; for the default port it is
// "a, b".
void ZVNetworkInfo::GetCommaSeparatedListOfHostNames(int port, std::string& out) const
{
    out.clear();
    for (std::string const& name : m_HostNames) {
        if (!out.empty())
            out += ", ";
        out += name;
        if (port != DefaultNativePort)
            out += ":" + std::to_string(static_cast<unsigned>(port));
    }
}

void ZVNetworkInfo::PrintNetworkInfo(CTextOutput& out) const
{
    out.PrintLine("Canonical Host Name: %s", m_CanonicalHostName.c_str());
    out.PrintLine("Host Names:");
    out.AdjustIndent(1);
    for (std::string const& name : m_HostNames)
        out.PrintLine("%s", name.c_str());
    out.AdjustIndent(-1);
    out.PrintLine("IP Addresses:");
    out.AdjustIndent(1);
    for (IpAddress const& address : m_IPAddresses)
        out.PrintLine("%s/%u", address.m_AddressText.c_str(), address.m_nPrefixLength);
    out.AdjustIndent(-1);
}

unsigned int ZVNetworkInfo::PrefixLengthIPv4(unsigned int maskHostOrder)
{
    unsigned int count = 0;
    // Shifts until the last set bit has dropped off the top: 0xFFFFFF00 takes 24 shifts and gives
    // 24, and 0 gives 0. The 32-bit type is what lets the bits drop off.
    for (uint32_t mask = maskHostOrder; mask != 0; mask <<= 1)
        ++count;
    return count;
}

// Counts the leading one bits and stops at the first zero bit: eight bytes of 0xFF followed by 0
// give 64, and a mask of all ones gives 128.
unsigned int ZVNetworkInfo::PrefixLengthIPv6(unsigned char const* mask16)
{
    unsigned int count = 0;
    for (int i = 0; i < 16; ++i) {
        unsigned char byte = mask16[i];
        for (int bit = 7; bit >= 0; --bit) {
            if ((byte & (1u << bit)) == 0)
                return count;
            ++count;
        }
    }
    return count;
}

// Joins the names of the set bits with spaces, lowest bit first: 0x1043 gives "UP BROADCAST
// RUNNING MULTICAST". Bits beyond the table add no name, but still show in the hexadecimal value
// that ReadInterfaceEntry logs.
std::string ZVNetworkInfo::InterfaceFlagNames(unsigned int flags)
{
    std::string names;
    for (unsigned bit = 0; bit < sizeof InterfaceFlagNameTable / sizeof InterfaceFlagNameTable[0]; ++bit) {
        if ((flags & (1u << bit)) == 0)
            continue;
        if (!names.empty())
            names += ' ';
        names += InterfaceFlagNameTable[bit];
    }
    return names;
}
