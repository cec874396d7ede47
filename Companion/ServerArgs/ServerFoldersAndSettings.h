#pragma once

// The server's arguments and the folders they lead to; the first base of the
// server object. Every folder lies below one root ("-folder", by default
// $HOME/.velmarckscadaserver):
//   Configuration/                 configuration, data and tag files (the
//                                  database's working folder)
//   Configuration/HistoricData/    historic data
//   Configuration/DriverLogs/      driver log files
//   Security/ (Certificates/)      rights file (user-rights.conf), password
//                                  key, OPC UA client certificates
//   EventLog/                      event log store
//   Logs/                          server log and start-up summary
//   Server/                        the server's own certificates
//   Defaults/ (or "-defaults")     installation defaults (never made here:
//                                  the operator provides them)
#include <string>

#include "ServerArgsExport.h"
#include "ServerArguments.h"

class COutputLog;

class SERVER_ARGS_API ServerFoldersAndSettings {
public:
    ServerFoldersAndSettings() = default;
    virtual ~ServerFoldersAndSettings() = default;

    // Keeps the arguments and creates every folder; false, logged, when the
    // root cannot be found or a folder cannot be made.
    bool InitFoldersAndSettings(CServerArguments const& arguments, COutputLog& log);

    CServerArguments const& GetServerArguments() const { return m_Arguments; }
    std::string const& GetRootFolder() const { return m_Root; }
    std::string const& GetConfigurationFolder() const { return m_Configuration; }
    std::string const& GetSecurityFolder() const { return m_Security; }
    // Security/user-rights.conf, the rights file the server reads.
    std::string GetRightsFilePath() const;
    std::string const& GetCertificatesFolder() const { return m_Certificates; }
    std::string const& GetEventLogFolder() const { return m_EventLog; }
    std::string const& GetServerLogFolder() const { return m_ServerLog; }
    // A file in the server log folder.
    std::string GetServerLogFilePath(std::string const& name) const;
    std::string const& GetServerFolder() const { return m_Server; }
    std::string const& GetInstallationDefaultsFolder() const { return m_Defaults; }
    // The tag database's working, historic data and driver log folders.
    std::string const& GetDatabaseWorkingFolder() const { return m_Configuration; }
    std::string const& GetHistoricDataFolder() const { return m_HistoricData; }
    std::string const& GetDriverLogFolder() const { return m_DriverLogs; }

protected:
    CServerArguments m_Arguments;

private:
    std::string m_Root;
    std::string m_Configuration;
    std::string m_HistoricData;
    std::string m_DriverLogs;
    std::string m_Security;
    std::string m_Certificates;
    std::string m_EventLog;
    std::string m_ServerLog;
    std::string m_Server;
    std::string m_Defaults;
};
