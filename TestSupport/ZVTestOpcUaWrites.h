#pragma once

// OPC UA Writes (and Reads) to a host's OPC UA server by a node-opcua
// client: the fixture script opcua-writes.js, which prints "WRITE <node>
// <status>" for each write of its plan ("READ <node> <status>" for each
// read) and "DONE" at the end ("ERROR ..." when it cannot go on).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZVTestProcess.h"

struct ZVTestOpcUaWriteRun {
    std::vector<std::string> statuses;   // the status name answered to each write (or read), in order
    bool done = false;                   // the script went through its whole plan
    std::string output;                  // what it printed, or why it did not start
};

// Runs the script with the node-opcua package against the server on
// 127.0.0.1:port, its HOME the folder home (made when missing). The plan is
// a JSON list of [node id, data type, value]; each line and the script's
// end are waited for waitMs at the most.
inline ZVTestOpcUaWriteRun ZVTestOpcUaWrites(std::string const& script, std::string const& package,
                                             std::string const& home, int port, std::string const& plan, int waitMs)
{
    ZVTestOpcUaWriteRun run;
    std::filesystem::create_directories(home);
    ZVTestProcess ua;
    if (!ua.Start({"env", "HOME=" + home, "node", script, package, "opc.tcp://127.0.0.1:" + std::to_string(port),
                   plan},
                  run.output)) {
        ADD_FAILURE() << script << " did not start: " << run.output;
        return run;
    }
    std::string line;
    while (ua.ReadLine(line, waitMs) && line != "DONE" && line.rfind("ERROR", 0) != 0) {
        run.output += line + "\n";
        if (line.rfind("WRITE ", 0) == 0 || line.rfind("READ ", 0) == 0)
            run.statuses.push_back(line.substr(line.rfind(' ') + 1));
    }
    run.output += line + "\n";
    run.done = line == "DONE";
    EXPECT_EQ(ua.Wait(waitMs), 0) << run.output;
    return run;
}
