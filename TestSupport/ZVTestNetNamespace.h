#pragma once

// Runs a program in a fresh network namespace (`unshare -n`) whose only
// interface is its own loopback, brought up before the program starts: for
// peers that broadcast or bind fixed ports without meeting anything else on
// the machine. Both sides of such a test run inside (a script that is peer
// and client, or the program under test started the same way). Creating a
// namespace needs root or user namespaces; Available says why not, and the
// test skips with that.
//
//     std::string why;
//     if (!ZVTestNetNamespace::Available(why)) GTEST_SKIP() << why;
//     ZVTestNetNamespace ns;
//     ASSERT_TRUE(ns.Start({"/usr/bin/python3", script}, error)) << error;
//     ns.Process().ReadLine(line, 30000);
#include "ZVTestProcess.h"

#include <string>
#include <vector>

class ZVTestNetNamespace {
public:
    // True when a namespace can be made here; why set when not.
    static bool Available(std::string& why)
    {
        if (!ZVTestProcess::FindProgram("unshare") || !ZVTestProcess::FindProgram("ip")) {
            why = "unshare or ip is not installed: no network namespace";
            return false;
        }
        std::string out;
        if (ZVTestProcess::Run(Wrapped({"true"}), out, 30000) != 0) {
            why = "unshare -n is not permitted here (needs root or user namespaces)";
            return false;
        }
        return true;
    }

    // Runs argv to completion inside a fresh namespace within ms: its exit
    // status, its output in out.
    static int Run(std::vector<std::string> const& argv, std::string& out, int ms = 60000)
    {
        return ZVTestProcess::Run(Wrapped(argv), out, ms);
    }

    // Starts argv inside a fresh namespace; it is killed by its id when this
    // object goes, which also removes the namespace.
    bool Start(std::vector<std::string> const& argv, std::string& error, bool keepStderr = false)
    {
        return m_Process.Start(Wrapped(argv), error, keepStderr);
    }

    ZVTestProcess& Process() { return m_Process; }

private:
    // unshare runs a shell that brings the namespace's loopback up and then
    // becomes the program (exec keeps the id the test kills).
    static std::vector<std::string> Wrapped(std::vector<std::string> const& argv)
    {
        std::vector<std::string> wrapped {"unshare", "-n", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return wrapped;
    }

    ZVTestProcess m_Process;
};
