#pragma once

// Ports below 1024 can be bound by root only. Code that hard-codes such a
// port (Modbus TCP on 502, ISO-on-TCP on 102) is tested against a peer there
// only when the test runs as root; otherwise it skips with this message:
//
//     std::string const why = ZVTestPrivilegedPortSkip(502);
//     if (!why.empty()) GTEST_SKIP() << why;
#include <unistd.h>

#include <string>

// Empty when the test may bind port, else why it may not.
inline std::string ZVTestPrivilegedPortSkip(unsigned short port)
{
    if (port >= 1024 || geteuid() == 0)
        return std::string();
    return "port " + std::to_string(port) + " can be bound by root only; this test does not run as root";
}
