#pragma once

// Starting the host program as a child process and waiting until it serves:
// its output's first line "Native server listening on port N" says so, once
// the tag database has loaded and the native server listens.
#include "ZVTestProcess.h"

#include <cstdlib>
#include <string>
#include <vector>

// Starts arguments (the host program, or a launcher such as prlimit and the
// program, then the host's options) and reads the output until the host
// reports its native server's port, waiting at most waitMs for each line.
// The port; 0 when it did not start, or ended or fell silent first (error
// says which, with how it ended and its last output).
inline int ZVTestStartListeningHost(ZVTestProcess& process, std::vector<std::string> const& arguments,
                                    std::string& error, int waitMs)
{
    if (!process.Start(arguments, error))
        return 0;
    std::string const listening = "Native server listening on port ";
    for (std::string line; process.ReadLine(line, waitMs);)
        if (line.rfind(listening, 0) == 0)
            return std::atoi(line.c_str() + listening.size());
    error = "the host did not report a listening port: " + process.Diagnosis();
    return 0;
}
