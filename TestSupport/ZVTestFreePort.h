#pragma once

// A TCP port of 127.0.0.1 that nothing listens on just now, for a server a
// test or benchmark starts as a child process (0 when none could be had).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int ZVTestFreePort()
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}
