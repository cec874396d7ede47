#pragma once

// A PAM service whose checks wait at a gate the test opens, one check a
// line: pam_exec runs a script that notes the user name in a file and then
// reads one line from a FIFO (at most 60 s, then the check fails), and
// pam_unix checks the password after it (no fail delay). So a test holds a
// password check "in progress" for as long as it needs, and sees which
// checks reached PAM and in what order. The service file is written into the
// system's PAM folder (root only: see ZVTestPamUnavailableReason) and
// removed with the object, which also lets every check still at the gate go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ZVTestFileText.h"
#include "ZVTestPamAccount.h"

class ZVTestPamGate {
public:
    // folder: a temporary folder of the test for the script, the FIFO and
    // the file of names; tag makes the service's name unique.
    ZVTestPamGate(std::string const& folder, std::string const& tag)
        : m_Script(folder + "/pam-gate.sh"), m_Fifo(folder + "/pam-gate"), m_Entered(folder + "/pam-gate-entered"),
          m_Service("zvtest-gate-" + tag),
          m_ServiceFile(std::string(ZVUserAuthentication::DefaultPamConfigurationFolder) + "/" + m_Service)
    {
        if (mkfifo(m_Fifo.c_str(), 0600) != 0)
            return;
        // Open for reading and writing: lines written wait in the FIFO for
        // the next reader, and no write ever blocks or fails for want of one.
        m_Fd = open(m_Fifo.c_str(), O_RDWR | O_CLOEXEC);
        std::ofstream(m_Script) << "#!/bin/bash\n"
                                << "echo \"$PAM_USER\" >> '" << m_Entered << "'\n"
                                << "exec 3<> '" << m_Fifo << "'\n"
                                << "read -t 60 -u 3 line || exit 1\n";
        chmod(m_Script.c_str(), 0700);
        std::ofstream(m_ServiceFile) << "auth     requisite pam_exec.so quiet " << m_Script
                                     << "\nauth     required pam_unix.so nodelay\naccount  required pam_unix.so\n";
        m_bReady = m_Fd >= 0 && ZVTestReadFile(m_ServiceFile).find("pam_exec") != std::string::npos;
    }
    ~ZVTestPamGate()
    {
        if (m_Fd >= 0) {
            Open(64);
            close(m_Fd);
        }
        std::remove(m_ServiceFile.c_str());
    }
    ZVTestPamGate(ZVTestPamGate const&) = delete;
    ZVTestPamGate& operator=(ZVTestPamGate const&) = delete;

    bool Ready() const { return m_bReady; }
    std::string const& Service() const { return m_Service; }
    // Lets count checks through: those at the gate first, then the next.
    bool Open(int count = 1)
    {
        std::string const lines(static_cast<size_t>(count), '\n');
        return write(m_Fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    }
    // The user names of the checks that reached the gate, in order.
    std::vector<std::string> Entered() const
    {
        std::vector<std::string> names;
        std::string const text = ZVTestReadFile(m_Entered);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            names.push_back(text.substr(at, end - at));
        return names;
    }
    // Waits until count checks have reached the gate; false after ms.
    bool WaitForEntered(size_t count, int ms = 30000) const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Entered().size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::string m_Script;
    std::string m_Fifo;
    std::string m_Entered;
    std::string m_Service;
    std::string m_ServiceFile;
    int m_Fd = -1;
    bool m_bReady = false;
};
