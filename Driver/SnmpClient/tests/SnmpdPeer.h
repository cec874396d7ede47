#pragma once

// snmpd on 127.0.0.1 for one test: its configuration written to a temporary
// folder, started in the foreground (no MIBs loaded, default configuration
// files ignored) and stopped by the destructor. Start waits until the agent
// reports that it runs.
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <fstream>
#include <string>

class SnmpdPeer {
public:
    // The program, or "" when it is not installed.
    static std::string Program()
    {
        if (ZVTestProcess::FindProgram("snmpd"))
            return "snmpd";
        for (char const* path : {"/usr/sbin/snmpd", "/usr/local/sbin/snmpd"})
            if (ZVTestProcess::FindProgram(path))
                return path;
        return std::string();
    }

    // The configuration lines after the common ones (persistent folder, no
    // connection log lines).
    bool Start(unsigned short port, std::string const& configuration, std::string& error)
    {
        std::string const file = m_Folder.File("snmpd.conf");
        std::ofstream(file) << "[snmp] persistentDir " << m_Folder.File("persist") << "\n"
                            << "dontLogTCPWrappersConnects yes\n"
                            << configuration;
        if (!m_Process.Start({"env", "MIBS=", Program(), "-f", "-Lo", "-C", "-c", file,
                              "udp:127.0.0.1:" + std::to_string(port)},
                             error))
            return false;
        std::string line;
        while (m_Process.ReadLine(line, 30000))
            if (line.find("NET-SNMP version") != std::string::npos)
                return true;
        error = "snmpd did not start: " + line;
        return false;
    }

private:
    ZVTestTempDir m_Folder;
    ZVTestProcess m_Process;
};
