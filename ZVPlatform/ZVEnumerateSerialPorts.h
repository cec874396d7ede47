#pragma once

// Lists the serial device nodes of the machine: the entries of "/dev" whose
// names begin with the node prefix of a serial driver in the kernel's table
// "/proc/tty/drivers" (so ttyS0 for /dev/ttyS, ttyUSB0 for /dev/ttyUSB).
//
//   for (char const* port = e.FirstPort(); port; port = e.NextPort()) ...
#include <dirent.h>

#include <string>
#include <vector>

#include "ZVPlatformExport.h"

class CTextOutput;

class ZVPLATFORM_API ZVEnumerateSerialPorts {
public:
    // One line of "/proc/tty/drivers".
    struct ProcTTYDriverEntry {
        std::string m_DriverName;
        std::string m_DeviceNode;
        std::string m_Major;
        std::string m_Minors;
        std::string m_Type;
    };

    ZVEnumerateSerialPorts();
    // Reads the driver table from driversFile and lists deviceFolder instead
    // of the machine's own (tests give fixtures here).
    ZVEnumerateSerialPorts(std::string driversFile, std::string deviceFolder);
    ~ZVEnumerateSerialPorts();
    ZVEnumerateSerialPorts(ZVEnumerateSerialPorts const&) = delete;
    ZVEnumerateSerialPorts& operator=(ZVEnumerateSerialPorts const&) = delete;

    // Reads the driver table and starts a pass over "/dev"; the first port's
    // path, or null when there is none or either cannot be read.
    char const* FirstPort();
    // The next port's path (the device folder, "/" and the name), valid until
    // the next call; null at the end (the directory is then closed).
    char const* NextPort();
    // True when the /dev entry name begins with "tty" and with the node prefix
    // of a serial driver read by ParseProcTTYDrivers.
    bool LinuxIsDeviceSerial(char const* name) const;
    // Replaces the driver list with the serial drivers of the driver table
    // whose node is under "/dev/". False when the file cannot be read.
    bool ParseProcTTYDrivers();
    void DumpState(CTextOutput& out) const;

private:
    void CloseDirectory();

    std::string m_DriversFile;
    std::string m_DeviceFolder;
    std::vector<ProcTTYDriverEntry> m_Drivers;
    DIR* m_pDirectorySearch;
    int m_ReaddirCalls;
    std::string m_CurrentName;
};
