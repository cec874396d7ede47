/*
 * Opens UDP sockets and hands them to the base class as the channel's port, in two forms. The
 * connected form resolves a host and fixes it as the only peer; the bound form takes a local IPv4
 * port and leaves the destination of each datagram to the protocol. Both finish within OpenLink,
 * so they answer Opened or Failed and never Pending. Both pass their socket through DatagramPort,
 * which settles who closes it.
 */
#include "ChannelIOSocketUDP.h"

#include "ChannelTaskActive.h"
#include "FdPort.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Hands a datagram socket to a new port of the channel; false (the socket
// closed) when the port refuses it.
std::unique_ptr<CFdPort> DatagramPort(CChannelTaskActive* task, std::string const& name, int fd)
{
    auto port = std::make_unique<CFdPort>(task->GetTask().GetLog(), name, false);
    // Once the port accepts the socket it owns it, and on refusal it is closed here. Either way
    // the callers must not close fd after this call.
    if (!port->AttachDatagramSocket(fd)) {
        close(fd);
        return nullptr;
    }
    return port;
}

} // namespace

ChannelIOSocketUDPConnected::ChannelIOSocketUDPConnected(CChannelTaskActive* task, std::string host,
                                                         std::string port)
    : ChannelIO(task), m_Host(std::move(host)), m_Port(std::move(port))
{
}

ChannelIO::LinkOpen ChannelIOSocketUDPConnected::OpenLink(std::string& error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int const resolved = getaddrinfo(m_Host.c_str(), m_Port.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
        error = "Cannot resolve '" + m_Host + "' port '" + m_Port + "': " + gai_strerror(resolved);
        return LinkOpen::Failed;
    }
    int const fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a UDP socket sends nothing; it sets the default destination and limits reception
    // to that peer. If socket() failed, connect is skipped and errno still holds the reason.
    bool const connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    // Kept for the message, since freeaddrinfo and close may overwrite errno.
    int const connectError = errno;
    freeaddrinfo(found);
    if (!connected) {
        if (fd >= 0)
            close(fd);
        error = std::string("Cannot open the UDP socket: ") + std::strerror(connectError);
        return LinkOpen::Failed;
    }
    std::unique_ptr<CFdPort> port = DatagramPort(GetChannelTask(), m_Host, fd);
    if (!port || !AttachPort(std::move(port))) {
        error = "Cannot start the UDP socket";
        return LinkOpen::Failed;
    }
    return LinkOpen::Opened;
}

ChannelIOSocketUDPBound::ChannelIOSocketUDPBound(CChannelTaskActive* task, uint16_t port)
    : ChannelIO(task), m_Port(port)
{
}

ChannelIO::LinkOpen ChannelIOSocketUDPBound::OpenLink(std::string& error)
{
    int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_Port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // A bound socket serves a local network: it may send to its broadcast
    // address (without the option the kernel refuses such a datagram).
    int const broadcast = 1;
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
    // A failed socket() and a failed bind() share this branch, so fd is tested again before it is
    // closed.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        int const bindError = errno;
        if (fd >= 0)
            close(fd);
        error = "Cannot bind UDP port " + std::to_string(m_Port) + ": " + std::strerror(bindError);
        return LinkOpen::Failed;
    }
    socklen_t length = sizeof local;
    // Reads back the port actually bound: with m_Port 0 the system has picked one, otherwise it
    // equals m_Port. The port's name below uses this number.
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    m_BoundPort = ntohs(local.sin_port);
    std::unique_ptr<CFdPort> port = DatagramPort(GetChannelTask(), "UDP " + std::to_string(m_BoundPort), fd);
    if (!port || !AttachPort(std::move(port))) {
        error = "Cannot start the UDP socket";
        return LinkOpen::Failed;
    }
    return LinkOpen::Opened;
}
