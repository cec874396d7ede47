#include "ServerFoldersAndSettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "OutputLog.h"
#include "SecuritySettings.h"
#include "ZVFilePath.h"

namespace {

// Creates the folder when missing; an existing folder is fine.
bool MakeFolder(std::string const& path, COutputLog& log)
{
    CZVFilePath folder(path);
    int error = 0;
    if (!folder.MakeDirectory()) {
        error = folder.GetLastError();
        // Something already there must be a folder: a file in its place
        // would have the server's files written nowhere.
        struct stat info {};
        if (error == EEXIST)
            error = ::stat(path.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    if (error == 0)
        return true;
    log.PrintError("*** Cannot create the folder '%s': %s", path.c_str(), std::strerror(error));
    return false;
}

std::string Below(std::string const& folder, char const* name)
{
    CZVFilePath path(folder);
    path.AppendFileName(name);
    return path.GetPath();
}

}  // namespace

bool ServerFoldersAndSettings::InitFoldersAndSettings(CServerArguments const& arguments, COutputLog& log)
{
    m_Arguments = arguments;
    m_Root = arguments.GetRootFolder();
    if (m_Root.empty()) {
        CZVFilePath home;
        if (!home.CreateUserFolder("Velmarck SCADA Server", true)) {
            // Say which of the causes it is: no HOME, a HOME that is no
            // folder, or a server folder that cannot be made in it.
            char const* const homeFolder = std::getenv("HOME");
            struct stat info {};
            if (homeFolder == nullptr || *homeFolder == '\0')
                log.PrintError("*** No server folder: HOME is not set and no -folder was given");
            else if (stat(homeFolder, &info) != 0 || !S_ISDIR(info.st_mode))
                log.PrintError("*** No server folder: HOME ('%s') is not an existing folder and no -folder was given",
                               homeFolder);
            else
                log.PrintError("*** No server folder: it cannot be created in HOME ('%s'): %s", homeFolder,
                               std::strerror(home.GetLastError() != 0 ? home.GetLastError() : EACCES));
            return false;
        }
        m_Root = home.GetPath();
    }
    m_Configuration = Below(m_Root, "Configuration");
    m_HistoricData = Below(m_Configuration, "HistoricData");
    m_DriverLogs = Below(m_Configuration, "DriverLogs");
    m_Security = Below(m_Root, "Security");
    m_Certificates = Below(m_Security, "Certificates");
    m_EventLog = Below(m_Root, "EventLog");
    m_ServerLog = Below(m_Root, "Logs");
    m_Server = Below(m_Root, "Server");
    m_Defaults = arguments.GetDefaultsFolder().empty() ? Below(m_Root, "Defaults") : arguments.GetDefaultsFolder();
    for (std::string const* folder : {&m_Root, &m_Configuration, &m_HistoricData, &m_DriverLogs, &m_Security,
                                      &m_Certificates, &m_EventLog, &m_ServerLog, &m_Server})
        if (!MakeFolder(*folder, log))
            return false;
    return true;
}

std::string ServerFoldersAndSettings::GetRightsFilePath() const { return Below(m_Security, CSecuritySettings::FileName); }

std::string ServerFoldersAndSettings::GetServerLogFilePath(std::string const& name) const
{
    return Below(m_ServerLog, name.c_str());
}
