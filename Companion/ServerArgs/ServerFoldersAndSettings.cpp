#include "ServerFoldersAndSettings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "OutputLog.h"
#include "SecuritySettings.h"
#include "ZVFilePath.h"

namespace {

// The folders of the root the operator may put elsewhere by a symbolic link
// (a log or history on a disk of its own): what grows, never what configures
// the server. The link must be the server's user's or root's, as a link
// someone else planted could send the server's files anywhere.
char const* const kLinkableFolders[] = {"Logs", "EventLog", "Configuration/HistoricData", "Configuration/DriverLogs"};
// Folders the operator makes below the server's and the server only reads:
// a link there is the operator's business, and the server neither walks nor
// tightens them.
char const* const kOperatorFolders[] = {"Configuration/Certificates"};

bool IsOneOf(std::string const& relative, char const* const* begin, char const* const* end)
{
    return std::find(begin, end, relative) != end;
}

bool IsLinkable(std::string const& relative)
{
    return IsOneOf(relative, std::begin(kLinkableFolders), std::end(kLinkableFolders));
}

bool IsOperatorFolder(std::string const& relative)
{
    return IsOneOf(relative, std::begin(kOperatorFolders), std::end(kOperatorFolders));
}

std::string LinkTarget(std::string const& path)
{
    std::vector<char> target(4096);
    ssize_t const length = ::readlink(path.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), static_cast<size_t>(length)) : std::string();
}

// What the start says of a symbolic link in place of a folder of the root
// (relative names it below the root): empty when the server may write
// through it.
std::string RefusedFolderLink(std::string const& path, std::string const& relative, struct stat const& link)
{
    std::string const said = "The folder '" + path + "' is a symbolic link (to '" + LinkTarget(path) + "')";
    std::string const allowed = "; only Logs, EventLog, Configuration/HistoricData and Configuration/DriverLogs "
                                "may be links, owned by root or the server's user, to a folder elsewhere";
    if (!IsLinkable(relative))
        return said + ": the server follows no link in place of this folder, so that nothing it writes there "
                      "lands outside the root; make it a folder of the root" + allowed;
    if (link.st_uid != 0 && link.st_uid != ::geteuid())
        return said + " owned by user " + std::to_string(link.st_uid) +
               ", neither root nor the server's user: the server does not write through a link another user "
                      "could have put there" + allowed;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return said + " that leads nowhere: " + std::strerror(errno);
    if (!S_ISDIR(target.st_mode))
        return said + " to something that is not a folder";
    return {};
}

// A folder of the server's user that group or others may use (made by an
// older build under a permissive umask) is made the owner's alone, as the
// server's files are.
void MakeFolderOwnerOnly(int fd, std::string const& path, COutputLog& log)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0)
        return;
    if (::fchmod(fd, info.st_mode & 07700) == 0)
        log.Print("The folder '%s' (mode %03o) is made the owner's alone", path.c_str(),
                  static_cast<unsigned>(info.st_mode & 0777));
    else
        log.PrintWarning("The folder '%s' (mode %03o) cannot be made the owner's alone: %s", path.c_str(),
                         static_cast<unsigned>(info.st_mode & 0777), std::strerror(errno));
}

// Walks the folder open at fd (path; relative names it below the root)
// without following links: every folder of the server's user is made the
// owner's alone, and a link in place of a folder ends the start unless it
// is one the operator may place elsewhere (whose folder is then walked in
// the same way). Closes fd. False, logged, at the first link refused.
bool WalkRootFolder(int fd, std::string const& path, std::string const& relative, COutputLog& log)
{
    MakeFolderOwnerOnly(fd, path, log);
    DIR* const dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return true;  // what cannot be read here is said where it is used
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string const name = entry->d_name;
        // Only folders and links can hold folders; the rest needs no look.
        if (name != "." && name != ".." &&
            (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN))
            names.push_back(name);
    }
    bool ok = true;
    for (std::string const& name : names) {
        std::string const below = relative.empty() ? name : relative + "/" + name;
        std::string const entryPath = path + "/" + name;
        if (IsOperatorFolder(below))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        int sub = -1;
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            // A link to a file is the files' rule: never written through.
            if (::fstatat(::dirfd(dir), name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
                continue;
            std::string const refused = RefusedFolderLink(entryPath, below, info);
            if (!refused.empty()) {
                log.PrintError("*** %s", refused.c_str());
                ok = false;
                break;
            }
            sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else if (S_ISDIR(info.st_mode)) {
            sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (sub >= 0 && !WalkRootFolder(sub, entryPath, below, log)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// Creates the folder (relative names it below the root, empty for the root
// itself) when missing; an existing folder is fine, and so is a link in
// place of one the operator may place elsewhere.
bool MakeFolder(std::string const& path, std::string const& relative, COutputLog& log)
{
    struct stat link {};
    if (!relative.empty() && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::string const refused = RefusedFolderLink(path, relative, link);
        if (refused.empty())
            return true;
        log.PrintError("*** %s", refused.c_str());
        return false;
    }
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
    std::pair<std::string const*, char const*> const folders[] = {
        {&m_Root, ""},
        {&m_Configuration, "Configuration"},
        {&m_HistoricData, "Configuration/HistoricData"},
        {&m_DriverLogs, "Configuration/DriverLogs"},
        {&m_Security, "Security"},
        {&m_Certificates, "Security/Certificates"},
        {&m_EventLog, "EventLog"},
        {&m_ServerLog, "Logs"},
        {&m_Server, "Server"},
    };
    for (auto const& [folder, relative] : folders)
        if (!MakeFolder(*folder, relative, log))
            return false;
    // Every folder the server writes below the root, also those made as it
    // runs (tag files, history tables, certificates), by the same rules;
    // what else an operator keeps in the root is left alone.
    if (int const root = ::open(m_Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
        MakeFolderOwnerOnly(root, m_Root, log);
        ::close(root);
    }
    for (char const* top : {"Configuration", "Security", "EventLog", "Logs", "Server"}) {
        std::string const path = Below(m_Root, top);
        int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !WalkRootFolder(fd, path, top, log))
            return false;
    }
    return true;
}

std::string ServerFoldersAndSettings::GetRightsFilePath() const { return Below(m_Security, CSecuritySettings::FileName); }

std::string ServerFoldersAndSettings::GetServerLogFilePath(std::string const& name) const
{
    return Below(m_ServerLog, name.c_str());
}
