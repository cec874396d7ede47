#pragma once

// Runs a scripted peer for one test in Debian's Python (/usr/bin/python3,
// which alone sees python3-serial and python3-crcmod). The script binds
// 127.0.0.1 on a port of the system's choice (port 0) and prints the port,
// or any other first line the test expects, flushed, as its first line of
// output; further lines are the test's to read. Whatever the script does,
// it ends when this object closes its standard input, after lifetimeSeconds
// at the latest, and is killed by its id when the object goes.
//
//     ZVTestPythonPeer peer(std::string(ZV_TEST_FIXTURES) + "/peers/modbus_slave.py", {"--unit", "1"});
//     if (!peer.Started())
//         GTEST_SKIP() << peer.Error();
//     ...connect to 127.0.0.1:peer.Port()...
#include "ZVTestProcess.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

class ZVTestPythonPeer {
public:
    static constexpr char const* Python = "/usr/bin/python3";

    // True when Debian's Python can import every module named.
    static bool HasModules(std::vector<std::string> const& modules)
    {
        if (!ZVTestProcess::FindProgram(Python))
            return false;
        std::string code = "import sys";
        for (auto const& m : modules)
            code += "; import " + m;
        std::string out;
        return ZVTestProcess::Run({Python, "-c", code}, out, 30000) == 0;
    }

    // A script's output as the blocks that each follow a line "#" (what
    // comes before the first is dropped), the lines of each ending in '\n'.
    static std::vector<std::string> BlocksAfterMarks(std::string const& output)
    {
        std::vector<std::string> blocks;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line == "#")
                blocks.emplace_back();
            else if (!blocks.empty())
                blocks.back() += line + "\n";
        }
        return blocks;
    }

    ZVTestPythonPeer(std::string const& script, std::vector<std::string> const& args = {},
                     int lifetimeSeconds = 120, int startMs = 30000)
    {
        if (!ZVTestProcess::FindProgram(Python)) {
            m_Error = std::string(Python) + " is not installed";
            return;
        }
        // The watchdog runs before the script: the peer ends when the test
        // closes its input (or dies) and after its lifetime in any case.
        static char const* const bootstrap =
            "import os, runpy, sys, threading\n"
            "def _zv_watch():\n"
            "    try:\n"
            "        while os.read(0, 4096):\n"
            "            pass\n"
            "    except OSError:\n"
            "        pass\n"
            "    os._exit(0)\n"
            "threading.Thread(target=_zv_watch, daemon=True).start()\n"
            "_zv_timer = threading.Timer(float(sys.argv[1]), lambda: os._exit(3))\n"
            "_zv_timer.daemon = True\n"
            "_zv_timer.start()\n"
            "sys.argv = sys.argv[2:]\n"
            "sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[0])))\n"
            "runpy.run_path(sys.argv[0], run_name='__main__')\n";
        std::vector<std::string> argv {Python, "-u", "-c", bootstrap, std::to_string(lifetimeSeconds), script};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!m_Process.Start(argv, m_Error, true))
            return;
        if (!m_Process.ReadLine(m_FirstLine, startMs)) {
            m_Error = script + " printed no first line within " + std::to_string(startMs) + " ms";
            m_Process.Kill();
            return;
        }
        m_bStarted = true;
    }

    bool Started() const { return m_bStarted; }
    // Why the peer did not start.
    std::string const& Error() const { return m_Error; }
    std::string const& FirstLine() const { return m_FirstLine; }
    // The first line as a port number; 0 when it is none.
    unsigned short Port() const
    {
        long const port = std::strtol(m_FirstLine.c_str(), nullptr, 10);
        return port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
    }
    // The peer's next output line within ms.
    bool ReadLine(std::string& line, int ms) { return m_Process.ReadLine(line, ms); }
    // Tells the peer to end (its input closes) and waits up to ms for its
    // exit status (-1: killed).
    int Finish(int ms = 30000)
    {
        m_Process.CloseInput();
        return m_Process.Wait(ms);
    }
    pid_t Pid() const { return m_Process.Pid(); }

private:
    ZVTestProcess m_Process;
    bool m_bStarted = false;
    std::string m_Error;
    std::string m_FirstLine;
};
