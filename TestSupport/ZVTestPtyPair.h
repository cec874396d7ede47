#pragma once

// Two pseudo-terminals joined by socat, for tests of serial lines: bytes
// written to one end arrive at the other, like two serial ports joined by a
// null-modem cable. The ends are links A and B in a folder of the test's;
// socat is stopped by its id when the object goes (or by Stop, which makes
// the open ends hang up).
//
//     ZVTestTempDir dir;
//     ZVTestPtyPair pty;
//     std::string error;
//     if (!ZVTestPtyPair::Available())
//         GTEST_SKIP() << "socat is not installed: ...";
//     ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
//     open pty.PathA() and pty.PathB()
#include "ZVTestProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

class ZVTestPtyPair {
public:
    static bool Available() { return ZVTestProcess::FindProgram("socat"); }

    // Makes the pair as links folder/A and folder/B; false with error set
    // when socat cannot start or makes no pair within ms.
    bool Start(std::string const& folder, std::string& error, int ms = 30000)
    {
        m_A = folder + "/A";
        m_B = folder + "/B";
        if (!m_Socat.Start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + m_A, "pty,raw,echo=0,link=" + m_B},
                           error))
            return false;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        struct stat st;
        while (lstat(m_A.c_str(), &st) != 0 || lstat(m_B.c_str(), &st) != 0) {
            if (m_Socat.HasEnded()) {
                error = "socat ended before it made the pty pair";
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "socat did not make the pty pair in time";
                m_Socat.Kill();
                return false;
            }
            usleep(10000);
        }
        return true;
    }

    // Ends socat: both ends hang up.
    void Stop() { m_Socat.Kill(); }

    std::string const& PathA() const { return m_A; }
    std::string const& PathB() const { return m_B; }

private:
    ZVTestProcess m_Socat;
    std::string m_A;
    std::string m_B;
};
