#pragma once

// The S7 peer of the end-to-end tests and benchmarks: fixtures/s7-server.js
// under Node.js, serving node-snap7's S7Server (built from source into the
// executable's folder on first use) on a free port of 127.0.0.1, or a peer
// that refuses every ISO connection. Commands read and write the server's
// memory (see the script).
#include "ZVTestFreePort.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifndef ZV_TEST_FIXTURES
#define ZV_TEST_FIXTURES ZV_SOURCE_ROOT "/Driver/SiemensS7/tests/fixtures"
#endif

namespace s7_test {

// The node-snap7 package folder with its native addon built; empty with the
// reason in why when it cannot be had here.
inline std::string Snap7Package(std::string& why)
{
    namespace fs = std::filesystem;
    std::string const skipped = "the tests against the S7 server are skipped";
    std::string const package = ZVTestNodePackage("s7-server", "node-snap7", "node-snap7@1.0.9", skipped, why);
    if (package.empty())
        return {};
    fs::path const addon = fs::path(package) / "build" / "Release" / "node_snap7.node";
    // npm leaves install scripts to the user: the addon is built here, once,
    // against the headers of the installed Node.js.
    int const fd = open((package + ".build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        flock(fd, LOCK_EX);
    if (!fs::exists(addon)) {
        std::string out;
        std::vector<std::string> const build = {
            "sh", "-c",
            "cd \"$0\" && gyp=\"$(npm root -g)/npm/node_modules/node-gyp/bin/node-gyp.js\" && "
            "nodedir=\"$(dirname \"$(dirname \"$(readlink -f \"$(command -v node)\")\")\")\" && "
            "exec timeout 400 node \"$gyp\" rebuild --nodedir=\"$nodedir\" -j 2",
            package};
        if (ZVTestProcess::Run(build, out, 410000) != 0 || !fs::exists(addon))
            why = "node-snap7's addon did not build (node-gyp, make and g++ are needed): " + skipped + "\n" + out;
    }
    if (fd >= 0)
        close(fd);
    return fs::exists(addon) ? package : std::string();
}

class S7Peer {
public:
    // mode "serve" or "refuse"; false with why set when it cannot run.
    bool Start(std::string const& mode, std::string& why)
    {
        std::string package = "-";
        if (mode == "serve") {
            package = Snap7Package(why);
            if (package.empty())
                return false;
        }
        m_Port = ZVTestFreePort();
        if (!m_Process.Start({"node", std::string(ZV_TEST_FIXTURES) + "/s7-server.js", package,
                              std::to_string(m_Port), mode},
                             why, true))
            return false;
        std::string line;
        if (!m_Process.ReadLine(line, 60000) || line != "ready") {
            why = "the S7 peer did not start: '" + line + "'";
            return false;
        }
        return true;
    }
    int Port() const { return m_Port; }
    // A command's answer line (empty when none came).
    std::string Command(std::string const& command)
    {
        std::string line;
        if (!m_Process.WriteLine(command) || !m_Process.ReadLine(line, 30000))
            return {};
        return line;
    }

    // The server reports its events (a clock set, a read) after it has
    // answered the client, so a counter may lag the reply: asks again until
    // the counter reaches `count` or ten seconds pass; the last count read.
    long long WaitForCount(std::string const& command, long long count)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        long long seen = std::atoll(Command(command).c_str());
        while (seen < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            seen = std::atoll(Command(command).c_str());
        }
        return seen;
    }

private:
    ZVTestProcess m_Process;
    int m_Port = 0;
};

} // namespace s7_test
