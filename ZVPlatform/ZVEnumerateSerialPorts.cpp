/*
 * Finds serial device nodes by matching directory entry names against the node prefixes in the
 * kernel's driver table. FirstPort reloads the table, opens the device folder and hands over to
 * NextPort, which reads on until a name matches. The open directory stream carries the position
 * between calls, so NextPort yields null until FirstPort has succeeded. The stream is closed at
 * the end of a pass, on a restart or by the destructor.
 */
#include "ZVEnumerateSerialPorts.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TextOutput.h"

namespace {

char const DriversFile[] = "/proc/tty/drivers";
char const DeviceFolder[] = "/dev";
char const DevicePrefix[] = "/dev/";
constexpr size_t DevicePrefixLength = sizeof(DevicePrefix) - 1;

} // namespace

ZVEnumerateSerialPorts::ZVEnumerateSerialPorts() : ZVEnumerateSerialPorts(DriversFile, DeviceFolder)
{
}

ZVEnumerateSerialPorts::ZVEnumerateSerialPorts(std::string driversFile, std::string deviceFolder)
    : m_DriversFile(std::move(driversFile)), m_DeviceFolder(std::move(deviceFolder)),
      m_pDirectorySearch(nullptr), m_ReaddirCalls(0)
{
}

ZVEnumerateSerialPorts::~ZVEnumerateSerialPorts()
{
    CloseDirectory();
}

void ZVEnumerateSerialPorts::CloseDirectory()
{
    if (m_pDirectorySearch != nullptr) {
        // closedir fails only for an invalid stream; it is released either way.
        (void)closedir(m_pDirectorySearch);
        m_pDirectorySearch = nullptr;
    }
}

char const* ZVEnumerateSerialPorts::FirstPort()
{
    // A pass still open from an earlier enumeration is abandoned.
    CloseDirectory();
    m_CurrentName.clear();
    // If the table cannot be opened, no directory is opened either, so later NextPort calls also
    // return null.
    if (!ParseProcTTYDrivers())
        return nullptr;
    m_pDirectorySearch = opendir(m_DeviceFolder.c_str());
    if (m_pDirectorySearch == nullptr)
        return nullptr;
    m_ReaddirCalls = 0;
    return NextPort();
}

char const* ZVEnumerateSerialPorts::NextPort()
{
    if (m_pDirectorySearch == nullptr)
        return nullptr;
    for (;;) {
        // Counts the call that reports the end too: a folder read to its end with 5 entries gives
        // 6.
        ++m_ReaddirCalls;
        dirent* entry = readdir(m_pDirectorySearch);
        if (entry == nullptr)
            break;
        if (LinuxIsDeviceSerial(entry->d_name)) {
            // Copied into the member because readdir may overwrite its entry on the next call, and
            // the returned pointer must outlive this one.
            m_CurrentName = m_DeviceFolder + "/" + entry->d_name;
            return m_CurrentName.c_str();
        }
    }
    CloseDirectory();
    return nullptr;
}

bool ZVEnumerateSerialPorts::LinuxIsDeviceSerial(char const* name) const
{
    if (name == nullptr || std::strncmp(name, "tty", 3) != 0)
        return false;
    size_t nameLength = std::strlen(name);
    for (auto const& driver : m_Drivers) {
        // Skipping the prefix stays within the string because ParseProcTTYDrivers keeps only nodes
        // that start with it. The node /dev/ttyS leaves "ttyS", 4 characters, which matches ttyS0
        // but not ttyUSB0.
        char const* prefix = driver.m_DeviceNode.c_str() + DevicePrefixLength;
        size_t prefixLength = driver.m_DeviceNode.size() - DevicePrefixLength;
        if (nameLength >= prefixLength && std::strncmp(name, prefix, prefixLength) == 0)
            return true;
    }
    return false;
}

bool ZVEnumerateSerialPorts::ParseProcTTYDrivers()
{
    m_Drivers.clear();
    std::ifstream file(m_DriversFile);
    if (!file.is_open())
        return false;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        ProcTTYDriverEntry entry;
        // Lines with fewer than five fields are skipped. Major and minors are read as text, since
        // minors can be a range such as 64-95.
        if (!(fields >> entry.m_DriverName >> entry.m_DeviceNode >> entry.m_Major >> entry.m_Minors >>
              entry.m_Type))
            continue;
        if (entry.m_Type == "serial" && entry.m_DeviceNode.compare(0, DevicePrefixLength, DevicePrefix) == 0)
            m_Drivers.push_back(std::move(entry));
    }
    return true;
}

void ZVEnumerateSerialPorts::DumpState(CTextOutput& out) const
{
    out.PrintLine("ZVEnumerateSerialPorts state:");
    out.AdjustIndent(1);
    out.PrintLine("/proc/tty/devices:");
    out.AdjustIndent(1);
    for (auto const& driver : m_Drivers)
        out.PrintLine("Driver %s, Device %s, Type %s", driver.m_DriverName.c_str(), driver.m_DeviceNode.c_str(),
                      driver.m_Type.c_str());
    out.AdjustIndent(-1);
    out.PrintLine("m_pDirectorySearch %p", static_cast<void*>(m_pDirectorySearch));
    out.PrintLine("m_CurrentName '%s'", m_CurrentName.c_str());
    out.PrintLine("calls to readdir() = %d", m_ReaddirCalls);
    // Balances the two indents above, so the caller's indentation is unchanged.
    out.AdjustIndent(-1);
}
