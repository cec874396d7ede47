#pragma once

// Captures what the process writes to standard output (stdio and the raw
// descriptor) between construction and Finish, through a file in a per-test
// folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ZVTestTempDir.h"

class ZVStdoutCapture {
public:
    ZVStdoutCapture()
    {
        std::fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        int fd = open(m_Dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (m_Saved < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            throw std::runtime_error("cannot capture standard output");
        close(fd);
    }
    ~ZVStdoutCapture() { Restore(); }

    // Restores standard output and returns what was written.
    std::string Finish()
    {
        Restore();
        std::ifstream in(m_Dir.File("stdout"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore()
    {
        if (m_Saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_Saved, STDOUT_FILENO);
        close(m_Saved);
        m_Saved = -1;
    }

    ZVTestTempDir m_Dir;
    int m_Saved = -1;
};
