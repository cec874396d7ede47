#pragma once

// The host program as a child process on a temporary root, for the tests
// that run scada-host itself.
#include <signal.h>

#include <string>
#include <vector>

#include "ZVTestListeningHost.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

struct HostProcess {
    static constexpr int WaitMs = 30000;

    ZVTestTempDir dir;
    ZVTestProcess process;
    unsigned port = 0;

    // ROOT, below the temporary folder.
    std::string Root() const { return dir.File("root"); }
    // Starts program on ROOT with the system's choice of port, its PAM
    // service file in the temporary folder and the extra arguments, behind
    // the launcher (a program and its arguments that run the host, such as
    // prlimit); true once it reports its port.
    bool Start(std::string const& program, std::vector<std::string> const& extra = {},
               std::vector<std::string> const& launcher = {})
    {
        std::vector<std::string> argv = launcher;
        for (std::string const& arg : {program, std::string("-folder"), Root(), std::string("-port"),
                                       std::string("0"), std::string("-pamfolder"), dir.File("pam")})
            argv.push_back(arg);
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string error;
        port = static_cast<unsigned>(ZVTestStartListeningHost(process, argv, error, WaitMs));
        return port != 0;
    }
    // SIGTERM; true when it ends in time with exit code 0.
    bool Stop()
    {
        process.Signal(SIGTERM);
        return process.Wait(WaitMs) == 0;
    }
    // The server log: every file of the set, in order.
    std::string Log() const { return ZVTestServerLog(Root()); }
};

}  // namespace zvsvrtest
