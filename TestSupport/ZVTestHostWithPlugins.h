#pragma once

// The host program as a child process with driver plug-ins installed beside
// it, for a plug-in's end-to-end tests through the real server:
//
//   ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, PLUGIN_PATH});
//   ASSERT_TRUE(host.Start("MQTTConnection Conn HostName:='127.0.0.1';\n", error)) << error;
//   ...
//   host.Stop();   // SIGTERM: an orderly stop, exit code 0
//
// The host loads every driver plug-in found beside its program file, so the
// program is copied into a temporary folder with links to the plug-ins (the
// build tree's own host folder stays as it is). The text configuration (the
// body between "TagDatabase" and "End_TagDatabase") becomes the
// configuration for new installations the host starts from. Certificates
// given to Trust are in the "Certificates" folder the plug-ins' TLS links
// trust (below the tag database's working folder, "Configuration") before
// the host starts. The destructor kills the host (SIGKILL) if it still runs.
#include "ZVTestFileText.h"
#include "ZVTestListeningHost.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class ZVTestHostWithPlugins {
public:
    static constexpr int WaitMs = 30000;

    ZVTestHostWithPlugins(std::string const& hostProgram, std::vector<std::string> const& libraries)
        : m_Program(hostProgram), m_Libraries(libraries)
    {
    }

    std::string Root() const { return m_Dir.File("root"); }
    // The native server's port, once started.
    int Port() const { return m_Port; }

    // Lets the plug-ins trust the certificate (a test authority) for their
    // outgoing TLS links.
    void Trust(std::string const& certificateFile)
    {
        std::filesystem::create_directories(Root() + "/Configuration/Certificates");
        std::filesystem::copy_file(certificateFile,
                                   Root() + "/Configuration/Certificates/" +
                                       std::filesystem::path(certificateFile).filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Starts the host on the configuration, with more of the host's
    // arguments (such as "-guest"); true once it listens.
    bool Start(std::string const& tags, std::string& error, std::vector<std::string> const& more = {})
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(m_Dir.File("bin"), ec);
        fs::create_directories(m_Dir.File("defaults"), ec);
        fs::create_directories(m_Dir.File("pam"), ec);
        std::string const program = m_Dir.File("bin/scada-host");
        if (!fs::exists(program) && !fs::copy_file(m_Program, program, ec)) {
            error = "cannot copy " + m_Program + ": " + ec.message();
            return false;
        }
        for (std::string const& library : m_Libraries) {
            fs::path const link = fs::path(m_Dir.File("bin")) / fs::path(library).filename();
            if (!fs::exists(link))
                fs::create_symlink(library, link, ec);
            if (ec) {
                error = "cannot link " + library + ": " + ec.message();
                return false;
            }
        }
        ZVTestWriteFile(m_Dir.File("defaults/DefaultForNewInstall.zvsbak"),
                        "TagDatabase Version:=378;\n" + tags + "\nEnd_TagDatabase\n");
        std::vector<std::string> arguments{program, "-folder", Root(), "-newinstall", "-defaults",
                                           m_Dir.File("defaults"), "-port", "0", "-pamfolder", m_Dir.File("pam")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        m_Port = ZVTestStartListeningHost(m_Process, arguments, error, WaitMs);
        if (m_Port == 0)
            error += "; its log:\n" + Log();
        return m_Port != 0;
    }

    // SIGTERM and the exit code (-1: it did not end in time).
    int Stop()
    {
        m_Process.Signal(SIGTERM);
        return m_Process.Wait(WaitMs);
    }

    // Ends the host at once, as a crash or a power cut would: no orderly
    // stop of its connections.
    void Kill() { m_Process.Kill(); }

    // The server log so far.
    std::string Log() const { return ZVTestServerLog(Root()); }

    // True once the server log holds the text (it goes only to the log
    // files, so they are read again until it appears or the wait is over).
    bool WaitForLog(std::string const& text, int timeoutMs = WaitMs) const
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ZVTestContains(Log(), text)) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    ZVTestTempDir m_Dir;
    std::string m_Program;
    std::vector<std::string> m_Libraries;
    ZVTestProcess m_Process;
    int m_Port = 0;
};
