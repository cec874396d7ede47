// scada-host: runs one server in the foreground until SIGINT or SIGTERM.
// SIGHUP makes the server look at its rights file again. Exit codes: 0 after
// a clean stop, 1 when the server cannot start, 2 for a bad command line.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "DriverManager.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerArguments.h"
#include "TcpServer.h"
#include "ZVCommandArguments.h"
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

// The driver plug-ins installed with the program: the names of the
// lib<name>.so files whose name starts with "drv_" in the folders the driver
// manager loads plug-ins from (beside the program, ../lib,
// ../lib/velmarck-scada).
std::set<std::string> InstalledDriverPlugins()
{
    namespace fs = std::filesystem;
    std::set<std::string> names;
    std::error_code error;
    fs::path const program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return names;
    for (char const* sub : {"../lib/velmarck-scada", "../lib", ""}) {
        fs::directory_iterator entry(program.parent_path() / sub, error);
        for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
            std::string const file = entry->path().filename().string();
            if (file.size() > 10 && file.rfind("libdrv_", 0) == 0 && file.compare(file.size() - 3, 3, ".so") == 0)
                names.insert(file.substr(3, file.size() - 6));
        }
    }
    return names;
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
        return 0;
    }

    StandardErrorLog console;
    CDriverManager drivers;
    drivers.LoadDriverPlugin("driver_base", console);
    for (std::string const& name : InstalledDriverPlugins())
        drivers.LoadDriverPlugin(name.c_str(), console);
    auto* server = new CServer(&drivers);
    if (!server->ApplyCommandArguments(arguments, console) || !server->OpenServerLogFile()) {
        std::fprintf(stderr, "The server folders or log cannot be opened\n");
        delete server;
        return 1;
    }
    if (!server->StartServer()) {
        std::fprintf(stderr, "The server did not start; see the server log in %s\n",
                     server->GetServerLogFolder().c_str());
        server->StopAndDeleteServer();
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
    server->CloseServerLogFile();
    delete server;
    std::printf("Server stopped\n");
    return 0;
}
