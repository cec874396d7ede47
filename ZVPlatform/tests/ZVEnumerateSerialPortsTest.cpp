#include "ZVEnumerateSerialPorts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "TextOutput.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The enumeration reads the machine's own "/proc/tty/drivers" and "/dev" by
// default; most tests give it a fixture driver table and a folder of their
// own, the rest check what holds on any machine.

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

TEST(ZVEnumerateSerialPorts, FixtureTableAndFolderSelectSerialNodesOnly)
{
    ZVTestTempDir dir;
    std::string dev = dir.File("dev");
    std::filesystem::create_directory(dev);
    for (char const* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM3", "tty0", "console", "ttyprintk", "null"})
        std::ofstream(dev + "/" + name).put('x');

    struct Case {
        char const* table;
        std::set<std::string> ports;
    } const cases[] = {
        // A typical kernel table: serial drivers, a console and a pty driver.
        {"/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
         "/dev/console         /dev/console    5       1 system:console\n"
         "usbserial            /dev/ttyUSB   188 0-511 serial\n"
         "serial               /dev/ttyS       4 64-111 serial\n"
         "pty_slave            /dev/pts      136 0-1048575 pty:slave\n",
         {"/ttyS0", "/ttyS1", "/ttyUSB0"}},
        // No serial driver at all.
        {"/dev/tty             /dev/tty        5       0 system:/dev/tty\n", {}},
        // Short and malformed lines are skipped; a node outside /dev is ignored.
        {"broken line\n"
         "acm                  /dev/ttyACM   166 0-255 serial\n"
         "odd                  /var/ttyS       4 64-111 serial\n",
         {"/ttyACM3"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.table);
        std::ofstream(dir.File("drivers")) << c.table;
        ZVEnumerateSerialPorts ports(dir.File("drivers"), dev);
        std::set<std::string> seen;
        for (char const* port = ports.FirstPort(); port != nullptr; port = ports.NextPort()) {
            std::string path(port);
            ASSERT_EQ(path.rfind(dev, 0), 0u) << path;
            EXPECT_TRUE(seen.insert(path.substr(dev.size())).second) << "listed twice: " << path;
        }
        EXPECT_EQ(seen, c.ports);
    }
}

TEST(ZVEnumerateSerialPorts, MissingTableOrFolderListsNothing)
{
    ZVTestTempDir dir;
    std::ofstream(dir.File("drivers")) << "serial /dev/ttyS 4 64-111 serial\n";
    ZVEnumerateSerialPorts noTable(dir.File("absent"), dir.Path());
    EXPECT_EQ(noTable.FirstPort(), nullptr);
    EXPECT_FALSE(noTable.ParseProcTTYDrivers());
    ZVEnumerateSerialPorts noFolder(dir.File("drivers"), dir.File("absent"));
    EXPECT_EQ(noFolder.FirstPort(), nullptr);
    EXPECT_TRUE(noFolder.ParseProcTTYDrivers());
}

}  // namespace ZV_TEST_FILE_ID
