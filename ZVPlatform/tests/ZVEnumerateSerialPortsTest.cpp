#include "ZVEnumerateSerialPorts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "TextOutput.h"

// The enumeration reads the machine's own "/proc/tty/drivers" and "/dev";
// these tests check what holds on any machine and skip what needs a serial
// driver when the kernel lists none.

namespace {

// Collects ASCII output, LF line ends, two blanks per indent level.
class StringTextOutput : public CTextOutput {
public:
    StringTextOutput()
    {
        SetLineTermination(TextLineTerminationLF);
        SetIndentCharacters(' ', 2);
    }
    bool WriteCodePoint(int cp) override
    {
        m_Text.push_back(static_cast<char>(cp));
        return true;
    }
    std::string m_Text;
};

std::string Dump(ZVEnumerateSerialPorts const& ports)
{
    StringTextOutput out;
    ports.DumpState(out);
    return out.m_Text;
}

bool MachineHasDriver(ZVEnumerateSerialPorts const& ports, char const* node)
{
    return Dump(ports).find(std::string("Device ") + node + ",") != std::string::npos;
}

} // namespace

TEST(ZVEnumerateSerialPorts, FreshObjectDumpsEmptyState)
{
    ZVEnumerateSerialPorts ports;
    EXPECT_EQ(Dump(ports), "ZVEnumerateSerialPorts state:\n"
                           "  /proc/tty/devices:\n"
                           "  m_pDirectorySearch (nil)\n"
                           "  m_CurrentName ''\n"
                           "  calls to readdir() = 0\n");
    EXPECT_EQ(ports.NextPort(), nullptr) << "no pass started";
    EXPECT_FALSE(ports.LinuxIsDeviceSerial("ttyS0")) << "no driver table read";
}

TEST(ZVEnumerateSerialPorts, DeviceNamesMatchSerialDriverPrefixes)
{
    ZVEnumerateSerialPorts ports;
    if (!ports.ParseProcTTYDrivers())
        GTEST_SKIP() << "no /proc/tty/drivers";
    if (!MachineHasDriver(ports, "/dev/ttyS"))
        GTEST_SKIP() << "the kernel lists no /dev/ttyS serial driver";
    struct Case {
        char const* name;
        bool serial;
    };
    Case const cases[] = {
        {"ttyS0", true}, {"ttyS15", true}, {"ttyS", true},
        {"tty", false},  // shorter than every serial prefix
        {"tt", false},   {"", false}, {"sda", false}, {"xttyS0", false},
        {"tty1", false}, // virtual consoles are not a serial driver
    };
    for (auto const& c : cases)
        EXPECT_EQ(ports.LinuxIsDeviceSerial(c.name), c.serial) << c.name;
    // Only serial drivers under /dev/ are kept.
    std::string dump = Dump(ports);
    EXPECT_EQ(dump.find("Type system"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Type pty"), std::string::npos) << dump;
}

TEST(ZVEnumerateSerialPorts, EnumerationListsCharacterDevicesOnceAndEnds)
{
    ZVEnumerateSerialPorts ports;
    std::set<std::string> seen;
    for (char const* port = ports.FirstPort(); port != nullptr; port = ports.NextPort()) {
        std::string path(port);
        EXPECT_EQ(path.rfind("/dev/tty", 0), 0u) << path;
        struct stat info;
        EXPECT_TRUE(stat(port, &info) == 0 && S_ISCHR(info.st_mode)) << path;
        EXPECT_TRUE(seen.insert(path).second) << "listed twice: " << path;
        ASSERT_LT(seen.size(), 100000u);
    }
    EXPECT_EQ(ports.NextPort(), nullptr) << "after the end";

    if (MachineHasDriver(ports, "/dev/ttyS") && std::filesystem::exists("/dev/ttyS0")) {
        EXPECT_EQ(seen.count("/dev/ttyS0"), 1u);
    }

    if (std::filesystem::exists("/proc/tty/drivers")) {
        // Every /dev entry was read once, with "." and "..", plus the call that
        // found the end.
        size_t entries = 0;
        for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator("/dev"))
            ++entries;
        std::string dump = Dump(ports);
        EXPECT_NE(dump.find("calls to readdir() = " + std::to_string(entries + 3) + "\n"), std::string::npos)
            << dump;
        EXPECT_NE(dump.find("m_pDirectorySearch (nil)\n"), std::string::npos) << dump;
    }
}
