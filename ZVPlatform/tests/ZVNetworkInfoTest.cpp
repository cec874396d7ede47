/*
 * Checks the host names and addresses that ZVNetworkInfo collects, compares and prints. Most tests
 * do not depend on the machine: MakeInfo sets the names, and FakeInterface builds the entry that
 * ReadInterfaceEntry takes, so the addresses and log lines are known in advance. The last two
 * tests read the real system, where only the loopback address and a host name listed in the hosts
 * file can be relied on.
 */
#include "ZVNetworkInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "OutputLog.h"
#include "RecordingTextOutput.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The canonical name is kept apart from the list: it does not appear in GetHostNames unless it is
// also among names.
ZVNetworkInfo MakeInfo(std::string const& canonical, std::vector<std::string> const& names)
{
    ZVNetworkInfo info;
    info.SetCanonicalHostName(canonical);
    for (std::string const& name : names)
        info.AddHostName(name);
    return info;
}

// An interface entry as getifaddrs gives it, over addresses the test owns.
struct FakeInterface {
    // sockaddr_storage is large enough and aligned for both address families.
    sockaddr_storage m_Address {};
    sockaddr_storage m_Mask {};
    // After SetIPv4 or SetIPv6 this points into the same object, so the object must outlive its
    // use, and a copy would still point at the original's addresses.
    ifaddrs m_Entry {};

    // Only the pointer to the name is stored, so the name must outlive the object. The address and
    // netmask pointers stay null until a setter runs, which is how the "no address" case is made.
    FakeInterface(char const* name, unsigned flags)
    {
        m_Entry.ifa_name = const_cast<char*>(name);
        m_Entry.ifa_flags = flags;
    }
    void SetIPv4(char const* address, char const* mask)
    {
        auto* a = reinterpret_cast<sockaddr_in*>(&m_Address);
        auto* m = reinterpret_cast<sockaddr_in*>(&m_Mask);
        a->sin_family = m->sin_family = AF_INET;
        // inet_pton writes network byte order, the order in which socket addresses hold it.
        inet_pton(AF_INET, address, &a->sin_addr);
        inet_pton(AF_INET, mask, &m->sin_addr);
        m_Entry.ifa_addr = reinterpret_cast<sockaddr*>(&m_Address);
        m_Entry.ifa_netmask = reinterpret_cast<sockaddr*>(&m_Mask);
    }
    void SetIPv6(char const* address, char const* mask)
    {
        auto* a = reinterpret_cast<sockaddr_in6*>(&m_Address);
        auto* m = reinterpret_cast<sockaddr_in6*>(&m_Mask);
        a->sin6_family = m->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &a->sin6_addr);
        inet_pton(AF_INET6, mask, &m->sin6_addr);
        m_Entry.ifa_addr = reinterpret_cast<sockaddr*>(&m_Address);
        m_Entry.ifa_netmask = reinterpret_cast<sockaddr*>(&m_Mask);
    }
};

} // namespace

// The order is by character code, so capitals come first: A is 65, B 66, a 97, b 98. Names that
// differ only in case are both kept.
TEST(ZVNetworkInfoTest, HostNamesStaySorted)
{
    ZVNetworkInfo info = MakeInfo("host", {"b", "A", "a", "B"});
    EXPECT_EQ(info.GetHostNames(), (std::vector<std::string> {"A", "B", "a", "b"}));
}

TEST(ZVNetworkInfoTest, CommaSeparatedListOfHostNames)
{
    struct Case {
        std::vector<std::string> names;
        int port;
        std::string expected;
    };
    // Port 20295 is left out of the list, while its neighbour 20296 is written after the name.
    Case const cases[] = {
        {{"b", "A"}, 20295, "A, b"},
        {{"b", "A"}, 1, "A:1, b:1"},
        {{"only"}, 20296, "only:20296"},
        {{}, 1, ""},
    };
    for (Case const& c : cases) {
        // The old content must be gone afterwards, even when there are no names to write.
        std::string out = "stale";
        MakeInfo("x", c.names).GetCommaSeparatedListOfHostNames(c.port, out);
        EXPECT_EQ(out, c.expected) << c.port;
    }
}

TEST(ZVNetworkInfoTest, SameNetworkInfoIgnoresCaseButNotNames)
{
    struct Case {
        char const* what;
        ZVNetworkInfo other;
        bool same;
    };
    ZVNetworkInfo const mine = MakeInfo("Host.Example", {"Host", "host.example"});
    ZVNetworkInfo withAddress = MakeInfo("host.example", {"HOST", "HOST.EXAMPLE"});
    FakeInterface lan("eth0", IFF_UP);
    lan.SetIPv4("192.168.1.5", "255.255.255.0");
    // The log is optional; null reads the entry without logging.
    withAddress.ReadInterfaceEntry(lan.m_Entry, nullptr);
    // In the first row the sorted lists do not line up: mine is "Host", "host.example", the other
    // is "Host.Example", "host". Comparing them position by position would call them different, so
    // the comparison must not depend on that order.
    Case const cases[] = {
        {"case only", MakeInfo("HOST.EXAMPLE", {"host", "Host.Example"}), true},
        {"addresses are not compared", withAddress, true},
        {"other canonical name", MakeInfo("other", {"Host", "host.example"}), false},
        {"fewer names", MakeInfo("Host.Example", {"Host"}), false},
        {"other name", MakeInfo("Host.Example", {"Host", "host.example2"}), false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(mine.IsSameNetworkInfoAs(c.other), c.same) << c.what;
        // Asked both ways because "fewer names" is a subset: a check that only looked for one
        // side's names in the other would pass in one direction.
        EXPECT_EQ(c.other.IsSameNetworkInfoAs(mine), c.same) << c.what;
    }
}

TEST(ZVNetworkInfoTest, PrefixLengths)
{
    struct V4 {
        unsigned mask;
        unsigned length;
    };
    // These masks are plain numbers with the first address byte on top, so 0xFFFFFF00 has 24
    // leading ones.
    V4 const v4[] = {{0xFFFFFF00u, 24}, {0xFFFFFFFFu, 32}, {0x80000000u, 1}, {0, 0}, {0xFFFF0000u, 16}};
    for (V4 const& c : v4)
        EXPECT_EQ(ZVNetworkInfo::PrefixLengthIPv4(c.mask), c.length) << std::hex << c.mask;

    struct V6 {
        char const* mask;
        unsigned length;
    };
    // In "ffff:fe00::" the first group gives 16 bits and 0xfe seven more, 23 in all.
    V6 const v6[] = {{"ffff:ffff:ffff:ffff::", 64},
                     {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},
                     {"ffff:fe00::", 23},
                     {"::", 0},
                     // Bits after the first zero do not count.
                     {"ff00:ff00::", 8}};
    for (V6 const& c : v6) {
        in6_addr mask {};
        ASSERT_EQ(inet_pton(AF_INET6, c.mask, &mask), 1);
        // Unlike the IPv4 function, this one takes the 16 mask bytes in network order, just as
        // inet_pton left them.
        EXPECT_EQ(ZVNetworkInfo::PrefixLengthIPv6(mask.s6_addr), c.length) << c.mask;
    }
}

TEST(ZVNetworkInfoTest, InterfaceFlagNames)
{
    // 0x1043 is 0x1 + 0x2 + 0x40 + 0x1000. The names come out from the lowest bit up, whatever
    // order the flags were combined in.
    EXPECT_EQ(ZVNetworkInfo::InterfaceFlagNames(0x1043), "UP BROADCAST RUNNING MULTICAST");
    EXPECT_EQ(ZVNetworkInfo::InterfaceFlagNames(0x49), "UP LOOPBACK RUNNING");
    // The last three named bits; bit 19 and above have no name.
    EXPECT_EQ(ZVNetworkInfo::InterfaceFlagNames(0xF0000), "LOWER_UP DORMANT ECHO");
    EXPECT_EQ(ZVNetworkInfo::InterfaceFlagNames(0), "");
}

TEST(ZVNetworkInfoTest, InterfaceEntries)
{
    struct Case {
        char const* what;
        int family;  // 0: no address, -1: no netmask, else AF_INET / AF_INET6 / other
        char const* address;
        char const* mask;
        char const* logLine;
        char const* printed;  // empty: nothing appended
    };
    Case const cases[] = {
        {"IPv4", AF_INET, "192.168.1.5", "255.255.255.0",
         "\tAddress family 2, IP Addr '192.168.1.5', NetMask '255.255.255.0'", "192.168.1.5/24"},
        {"IPv6", AF_INET6, "fe80::1", "ffff:ffff:ffff:ffff::",
         "\tAddress family 10, IP Addr 'fe80::1', NetMask 'ffff:ffff:ffff:ffff::'", "fe80::1/64"},
        {"no address", 0, nullptr, nullptr, "\tNo address information", ""},
        {"no netmask", -1, "10.0.0.1", nullptr, "\tNo netmask information", ""},
        {"other family", AF_PACKET, nullptr, nullptr, "\tAddress family 17 ignored", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // For family 0 none of the branches below applies, so the entry keeps its null address.
        FakeInterface nic("eth0", IFF_UP | IFF_BROADCAST);
        if (c.family == AF_INET || c.family == -1)
            nic.SetIPv4(c.address, c.mask != nullptr ? c.mask : "255.0.0.0");
        else if (c.family == AF_INET6)
            nic.SetIPv6(c.address, c.mask);
        else if (c.family == AF_PACKET) {
            // Both pointers are set here, so that the family is the reason the entry is ignored
            // and not a missing address or netmask.
            nic.m_Address.ss_family = AF_PACKET;
            nic.m_Entry.ifa_addr = reinterpret_cast<sockaddr*>(&nic.m_Address);
            nic.m_Entry.ifa_netmask = reinterpret_cast<sockaddr*>(&nic.m_Mask);
        }
        // SetIPv4 has just set a netmask, so it is taken away again; the address stays valid and
        // the netmask is the one thing missing.
        if (c.family == -1)
            nic.m_Entry.ifa_netmask = nullptr;

        ZVNetworkInfo info;
        COutputLogToString log;
        info.ReadInterfaceEntry(nic.m_Entry, &log);
        // IFF_UP is 1 and IFF_BROADCAST is 2, hence 0x3. Every case logs this line first, also
        // when the entry is then skipped.
        EXPECT_EQ(log.GetOutputLog(), std::string("Name 'eth0', Flags 0x3 (UP BROADCAST)\n") + c.logLine + "\n");
        if (*c.printed == '\0') {
            EXPECT_TRUE(info.GetIPAddresses().empty());
            continue;
        }
        // Stops before the element access below if nothing was appended.
        ASSERT_EQ(info.GetIPAddresses().size(), 1u);
        EXPECT_EQ(info.GetIPAddresses()[0].m_nAddressFamily, c.family);
        RecordingTextOutput out;
        info.PrintNetworkInfo(out);
        // The tab and the line end pin the whole line, so "/24" cannot match the start of a longer
        // text. Without SetLineTermination the line ends with CR LF.
        EXPECT_NE(out.m_Text.find(std::string("\t") + c.printed + "\r\n"), std::string::npos) << out.m_Text;
    }
}

TEST(ZVNetworkInfoTest, PrintNetworkInfoIndentsTheLists)
{
    ZVNetworkInfo info = MakeInfo("host", {"b", "A"});
    FakeInterface nic("eth0", IFF_UP);
    nic.SetIPv4("192.168.1.5", "255.255.255.0");
    info.ReadInterfaceEntry(nic.m_Entry, nullptr);
    RecordingTextOutput out;
    out.SetLineTermination(TextLineTerminationLF);
    info.PrintNetworkInfo(out);
    // This line must come out without a tab, which shows that printing takes back the indentation
    // it set.
    out.PrintLine("after");
    EXPECT_EQ(out.m_Text, "Canonical Host Name: host\n"
                          "Host Names:\n"
                          "\tA\n"
                          "\tb\n"
                          "IP Addresses:\n"
                          "\t192.168.1.5/24\n"
                          "after\n");
}

TEST(ZVNetworkInfoTest, ReadIPAddressesFindsTheLoopbackInterface)
{
    ZVNetworkInfo info;
    COutputLogToString log;
    info.ReadIPAddresses(&log);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(log.GetOutputLog().rfind("Reading host addresses...\n", 0), 0u);
    bool loopback = false;
    for (ZVNetworkInfo::IpAddress const& a : info.GetIPAddresses())
        loopback = loopback || (a.m_AddressText == "127.0.0.1" && a.m_nPrefixLength == 8 && a.m_nAddressFamily == AF_INET);
    EXPECT_TRUE(loopback) << log.GetOutputLog();
}

TEST(ZVNetworkInfoTest, ReadAllNamesTheHost)
{
    // One byte is held back in the call below and stays zero, since gethostname need not terminate
    // a name that it cuts.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The resolver must not leave the machine: run only when the name is
    // listed in /etc/hosts (looked up before any name server).
    std::ifstream hosts("/etc/hosts");
    std::stringstream content;
    content << hosts.rdbuf();
    std::string listed = content.str();
    bool local = false;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        // Drops a comment. Without a '#', find gives npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word;
        while (words >> word)
            local = local || word == name;
    }
    // GTEST_SKIP returns from the test, so the resolver is not called.
    if (!local)
        GTEST_SKIP() << "host name not in /etc/hosts";

    ZVNetworkInfo info;
    COutputLogToString log;
    info.ReadAll(&log);
    std::string const& text = log.GetOutputLog();
    EXPECT_EQ(text.rfind("Read network information...\nReading host names...\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("gethostname() succeeded.  HostName '") + name + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("getaddrinfo() succeeded."), std::string::npos) << text;
    EXPECT_EQ(info.GetCanonicalHostName(), name);
    std::vector<std::string> const& names = info.GetHostNames();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_FALSE(info.GetIPAddresses().empty());
}

}  // namespace ZV_TEST_FILE_ID
