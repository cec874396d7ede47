// scada-host: runs one server in the foreground until SIGINT or SIGTERM.
// SIGHUP makes the server look at its rights file again. Exit codes: 0 after
// a clean stop, 1 when the server cannot start, 2 for a bad command line, 3
// when the stop's last save of a file failed (each named on standard error),
// also when the root folder, or a folder the server writes into, was moved or
// replaced while the server ran.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "DriverManager.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerArguments.h"
#include "TcpServer.h"
#include "ZVCommandArguments.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"
#include "ZVProcessHeap.h"

namespace {

// Messages before the server log is open go to standard error.
class StandardErrorLog : public COutputLog {
public:
    void Clear() override {}
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(length), text);
    }
};

// The folders the driver manager loads plug-ins from, in its order:
// ../lib/velmarck-scada and ../lib from the program's folder, then the
// program's folder itself (the build tree links every plug-in there).
std::vector<std::filesystem::path> PluginFolders()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path const program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::vector<fs::path> folders;
    for (char const* sub : {"../lib/velmarck-scada", "../lib"})
        folders.push_back((program.parent_path() / sub).lexically_normal());
    folders.push_back(program.parent_path());
    return folders;
}

// The driver plug-ins installed with the program: the names of the
// lib<name>.so files whose name starts with "drv_" in the plug-in folders.
std::set<std::string> InstalledDriverPlugins()
{
    namespace fs = std::filesystem;
    std::set<std::string> names;
    for (fs::path const& folder : PluginFolders()) {
        std::error_code error;
        fs::directory_iterator entry(folder, error);
        for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
            std::string const file = entry->path().filename().string();
            if (file.size() > 10 && file.rfind("libdrv_", 0) == 0 && file.compare(file.size() - 3, 3, ".so") == 0)
                names.insert(file.substr(3, file.size() - 6));
        }
    }
    return names;
}

// One server per root folder: an exclusive lock on the root folder itself,
// held for the life of the process (the system drops it when the process
// ends, also on SIGKILL). The folder cannot be removed by mistake while the
// server runs, as a lock file could ("clearing a stale pid file"), after
// which a second server would run on the same root. "scada-host.lock" in
// the root tells the operator the process that holds it; it is opened
// without following links, so that a link placed there never makes the
// server write into another file. The folder's descriptor; -1 with error set
// when another process holds the lock or the folder or the file cannot be
// opened.
int LockRootFolder(std::string const& root, std::string& error)
{
    std::string const path = (std::filesystem::path(root) / "scada-host.lock").string();
    int const folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = "Cannot open the folder '" + root + "' to lock it: " + std::strerror(errno);
        return -1;
    }
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) {
        int const code = errno;
        close(folder);
        if (code == EWOULDBLOCK)
            error = "Another server is running on the folder '" + root + "' (it holds the lock '" + path +
                    "'); a folder serves one server at a time";
        else
            error = "Cannot lock '" + root + "': " + std::strerror(code);
        return -1;
    }
    int const fd = ZVRegularFile::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int const code = errno;
        close(folder);
        error = "Cannot open the lock file '" + path + "': " +
                (code == ELOOP ? std::string("it is a symbolic link") : ZVRegularFile::ErrorText(code));
        return -1;
    }
    // The process that holds it, for the operator.
    if (ftruncate(fd, 0) == 0)
        dprintf(fd, "%d\n", static_cast<int>(getpid()));
    close(fd);
    return folder;
}

// Where a folder found replaced while the server runs is reported: standard
// error always (the server log's own folder may be the one replaced), and
// the server log unless it is the log's folder, whose rotation may be the
// write that found it (the log is then in the middle of its own work).
std::atomic<COutputLog*> s_pReplacedFolderLog {nullptr};
std::string s_ReplacedFolderLogFolder;

void ReportReplacedFolder(char const* folder)
{
    // Short enough for one line of the log (255 bytes) with a long path.
    std::string const text = std::string("The folder '") + folder +
                             "' was replaced while the server ran (by a link or another folder): nothing is written "
                             "into it or removed from it until it is back";
    std::fprintf(stderr, "%s\n", text.c_str());
    if (COutputLog* const log = s_pReplacedFolderLog; log != nullptr && s_ReplacedFolderLogFolder != folder)
        log->PrintError("*** %s", text.c_str());
}

// A folder found replaced before that is written into again: the start's
// folder back at its path, or a folder of its owner and mode put there (a
// log folder rotated by hand). Reported where a replaced one is.
void ReportTakenUpFolder(char const* folder)
{
    std::string const text = std::string("The folder '") + folder +
                             "' is written into again: its path leads to the folder the server started with, or to "
                             "a folder of its owner and mode put in its place";
    std::fprintf(stderr, "%s\n", text.c_str());
    if (COutputLog* const log = s_pReplacedFolderLog; log != nullptr && s_ReplacedFolderLogFolder != folder)
        log->Print("%s", text.c_str());
}

// The folders the server writes into as it runs, each guarded as it is now
// (a link the operator put in place of one: the folder it leads to).
void GuardServerFolders(CServer const& server)
{
    for (std::string const& folder :
         {server.GetConfigurationFolder(), server.GetHistoricDataFolder(), server.GetDriverLogFolder(),
          server.GetSecurityFolder(), server.GetCertificatesFolder(), server.GetEventLogFolder(),
          server.GetServerLogFolder(), server.GetServerFolder()})
        if (!ZVLockedRootFolder::GuardFolder(folder))
            std::fprintf(stderr, "Cannot examine the folder '%s': %s\n", folder.c_str(), std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    // A client that goes away while the server writes must not end the
    // process; the stop and reload signals are taken by sigwait below, so
    // they are blocked before any thread starts and every thread inherits it.
    signal(SIGPIPE, SIG_IGN);
    ZVKeepFreedHeapForReuse();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CZVCommandArguments command;
    CServerArguments arguments;
    std::string error;
    if (!command.ReadArguments(argc, argv) || !arguments.Parse(command, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), CServerArguments::GetUsageText().c_str());
        return 2;
    }
    if (arguments.IsHelpRequested()) {
        std::fputs(CServerArguments::GetUsageText().c_str(), stdout);
        std::fputs("Driver plug-ins (libdriver_base.so and every libdrv_*.so) are loaded from, in this order:\n",
                   stdout);
        for (std::filesystem::path const& folder : PluginFolders())
            std::printf("  %s\n", folder.c_str());
        std::fputs("A configuration holding tags of a type that no loaded plug-in registers does not start.\n", stdout);
        return 0;
    }

    StandardErrorLog console;
    CDriverManager drivers;
    drivers.LoadDriverPlugin("driver_base", console);
    for (std::string const& name : InstalledDriverPlugins())
        drivers.LoadDriverPlugin(name.c_str(), console);
    auto* server = new CServer(&drivers);
    if (!server->ApplyCommandArguments(arguments, console)) {
        std::fprintf(stderr, "The server folders cannot be opened\n");
        delete server;
        return 1;
    }
    // Before the log opens: a second host must not write into the first's.
    std::string lockError;
    int const lock = LockRootFolder(server->GetRootFolder(), lockError);
    if (lock < 0) {
        std::fprintf(stderr, "%s\n", lockError.c_str());
        delete server;
        return 1;
    }
    // The server writes into the folder it locked only: a folder put at the
    // root's path later (a restore while it runs) is another server's.
    if (!ZVLockedRootFolder::Set(server->GetRootFolder(), lock)) {
        std::fprintf(stderr, "Cannot examine the locked folder '%s': %s\n", server->GetRootFolder().c_str(),
                     std::strerror(errno));
        delete server;
        return 1;
    }
    // As the guard names it: without a trailing '/'.
    s_ReplacedFolderLogFolder = server->GetServerLogFolder();
    while (s_ReplacedFolderLogFolder.size() > 1 && s_ReplacedFolderLogFolder.back() == '/')
        s_ReplacedFolderLogFolder.pop_back();
    ZVLockedRootFolder::SetReplacedFolderReporter(&ReportReplacedFolder);
    ZVLockedRootFolder::SetTakenUpFolderReporter(&ReportTakenUpFolder);
    GuardServerFolders(*server);
    if (!server->OpenServerLogFile()) {
        std::fprintf(stderr, "The server log cannot be opened in %s%s%s\n", server->GetServerLogFolder().c_str(),
                     server->GetStartError().empty() ? "" : ": ", server->GetStartError().c_str());
        delete server;
        return 1;
    }
    s_pReplacedFolderLog = server->GetLogFile();
    if (!server->StartServer()) {
        if (!server->GetStartError().empty())
            std::fprintf(stderr, "%s\n", server->GetStartError().c_str());
        std::fprintf(stderr, "The server did not start; see the server log in %s\n",
                     server->GetServerLogFolder().c_str());
        server->StopAndDeleteServer();
        s_pReplacedFolderLog = nullptr;
        server->CloseServerLogFile();
        delete server;
        return 1;
    }
    std::printf("Server log folder: %s\n", server->GetServerLogFolder().c_str());
    std::printf("Native server listening on port %u\n", static_cast<unsigned>(server->GetNativeServer()->GetPort()));
    std::fflush(stdout);

    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        if (signal == SIGHUP) {
            server->OnFileChange();
            std::printf("Security settings checked\n");
            std::fflush(stdout);
            continue;
        }
        break;
    }
    server->StopAndDeleteServer();
    // The log may be on the disk that is full: the operator reads it here.
    std::map<std::string, std::string> const failed = server->GetFailedSavesAtStop();
    std::string const root = server->GetRootFolder();
    // Standard error only from here on: the log goes.
    s_pReplacedFolderLog = nullptr;
    server->CloseServerLogFile();
    delete server;
    bool const rootReplaced = !ZVLockedRootFolder::PathLeadsToLockedFolder();
    if (rootReplaced)
        std::fprintf(stderr,
                     "The root folder '%s' is no longer the folder this server locked (it was moved or replaced "
                     "while the server ran): nothing was saved into the folder now at that path\n",
                     root.c_str());
    std::vector<std::string> const replaced = ZVLockedRootFolder::ReplacedFolders();
    if (!failed.empty() || rootReplaced || !replaced.empty()) {
        for (auto const& [file, reason] : failed)
            std::fprintf(stderr, "The last save of '%s' failed: %s\n", file.c_str(), reason.c_str());
        for (std::string const& folder : replaced)
            std::fprintf(stderr,
                         "Writes into the folder '%s' were refused: it was replaced while the server ran (by a "
                         "symbolic link or another folder), and nothing was written where it led; what was not "
                         "written (log lines, events, history) is lost or named above\n",
                         folder.c_str());
        if (!failed.empty() || rootReplaced)
            std::fprintf(stderr, "The server stopped, but its last save failed: the files named keep what the last "
                                 "good save wrote\n");
        else
            std::fprintf(stderr, "The server stopped, but not all it had to write reached the folders named\n");
        return 3;
    }
    std::printf("Server stopped\n");
    return 0;
}
