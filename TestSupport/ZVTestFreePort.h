#pragma once

// A TCP port of 127.0.0.1 that nothing listens on just now, for a server a
// test or benchmark starts as a child process (0 when none could be had),
// and loopback sockets on a port the system chose.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of type (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 on a port
// the system chose, given in port; -1 (port 0) when none could be had.
inline int ZVTestLoopbackSocket(int type, int& port)
{
    port = 0;
    int const fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline int ZVTestFreePort()
{
    int port = 0;
    int const fd = ZVTestLoopbackSocket(SOCK_STREAM, port);
    if (fd >= 0)
        close(fd);
    return port;
}
