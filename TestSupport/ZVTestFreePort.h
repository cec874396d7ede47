#pragma once

// A port of 127.0.0.1 that nothing uses just now, for a server a test or
// benchmark starts as a child process (0 when none could be had), and
// loopback sockets on a port the system chose.
//
// The child binds the port some time after it was chosen. Two things could
// take it meanwhile on a busy machine: another test process choosing the
// same port, and any outgoing connection, which the system gives a port of
// its ephemeral range. So ports come from below that range, and each one
// is reserved among test processes by a lock on a file named after it,
// held until the process that chose it ends.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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

// True when nothing is bound to port of 127.0.0.1 for type just now.
inline bool ZVTestPortIsFree(int type, int port)
{
    int const fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int const on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool const free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

inline int ZVTestFreePort()
{
    // The ports below the system's ephemeral range, above the well-known
    // and registered ones tests and peers use by default.
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    int const low = 10000;
    int const count = ephemeralLow - low;
    char const* const folder = "/tmp/zv-test-ports";
    if (mkdir(folder, 01777) == 0)
        chmod(folder, 01777);  // every user's tests share it whatever the umask
    static std::mutex mutex;
    static std::vector<int> reserved;  // the lock files, open until the process ends
    std::lock_guard<std::mutex> hold(mutex);
    auto const seed = static_cast<unsigned>(getpid()) * 7919u +
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 0; count > 0 && i < count; ++i) {
        int const port = low + static_cast<int>((seed + static_cast<unsigned>(i)) % static_cast<unsigned>(count));
        std::string const lockFile = std::string(folder) + "/" + std::to_string(port);
        int fd = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ZVTestPortIsFree(SOCK_STREAM, port) &&
            ZVTestPortIsFree(SOCK_DGRAM, port)) {
            reserved.push_back(fd);
            return port;
        }
        close(fd);
    }
    // No reservation could be had (no /tmp): a port the system chose.
    int port = 0;
    int const fd = ZVTestLoopbackSocket(SOCK_STREAM, port);
    if (fd >= 0)
        close(fd);
    return port;
}
