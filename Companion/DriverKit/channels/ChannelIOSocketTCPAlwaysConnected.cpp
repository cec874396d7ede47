/*
 * Connects to a host without waiting for the handshake, then hands the connected socket to the
 * base class as its port. OpenLink resolves the name and starts the connect; when that cannot
 * finish at once, the descriptor stays in m_PendingSocket while CheckPendingLink is asked, and
 * both ways end in Attach. m_PendingSocket owns an unfinished connection, with -1 for none. The
 * on-demand class reuses all of this but opens the link for a waiting transaction, not at start.
 */
#include "ChannelIOSocketTCPAlwaysConnected.h"

#include "ChannelTaskActive.h"
#include "FdPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ChannelIOSocketTCPAlwaysConnected::ChannelIOSocketTCPAlwaysConnected(CChannelTaskActive* task,
                                                                     unsigned int receiveBufferSize, std::string host,
                                                                     std::string port, OpenSSLContext* tls)
    : ChannelIO(task), m_ReceiveBufferSize(receiveBufferSize), m_Host(std::move(host)), m_Port(std::move(port)),
      m_pTLS(tls)
{
}

ChannelIOSocketTCPAlwaysConnected::~ChannelIOSocketTCPAlwaysConnected()
{
    // A connect may still be in progress. Its descriptor belongs to this class, so it must be
    // closed here, before the base destructor runs.
    AbandonPendingLink();
}

ChannelIO::LinkOpen ChannelIOSocketTCPAlwaysConnected::OpenLink(std::string& error)
{
    // Closes the socket of an earlier attempt, which would leak once m_PendingSocket is
    // overwritten below.
    AbandonPendingLink();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int const resolved = getaddrinfo(m_Host.c_str(), m_Port.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
        error = "Cannot resolve '" + m_Host + "' port '" + m_Port + "': " + gai_strerror(resolved);
        return LinkOpen::Failed;
    }
    int const fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        error = std::string("Cannot create a socket: ") + std::strerror(errno);
        return LinkOpen::Failed;
    }
    // Read before freeaddrinfo releases the list; a peer of another family leaves 0.
    m_PeerIPv4 = found->ai_family == AF_INET
                     ? ntohl(reinterpret_cast<sockaddr_in const*>(found->ai_addr)->sin_addr.s_addr)
                     : 0;
    int const result = connect(fd, found->ai_addr, found->ai_addrlen);
    // Saved at once, because the calls that follow may change errno.
    int const connectError = errno;
    freeaddrinfo(found);
    m_PendingSocket = fd;
    if (result == 0)
        return Attach(error);
    // EINPROGRESS is the normal answer of a non-blocking connect that goes on in the background;
    // other errors end the attempt.
    if (connectError != EINPROGRESS) {
        AbandonPendingLink();
        error = "Cannot connect to " + m_Host + ":" + m_Port + ": " + std::strerror(connectError);
        return LinkOpen::Failed;
    }
    return LinkOpen::Pending;
}

ChannelIO::LinkOpen ChannelIOSocketTCPAlwaysConnected::CheckPendingLink(std::string& error)
{
    if (m_PendingSocket < 0) {
        error = "No connection pending";
        return LinkOpen::Failed;
    }
    pollfd wait {m_PendingSocket, POLLOUT, 0};
    // Waits at most 10 ms; a result of 0 means the connect is still undecided and the caller has
    // to ask again.
    if (poll(&wait, 1, 10) == 0)
        return LinkOpen::Pending;
    int socketError = 0;
    socklen_t length = sizeof socketError;
    // A socket becomes writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // which.
    getsockopt(m_PendingSocket, SOL_SOCKET, SO_ERROR, &socketError, &length);
    if (socketError != 0) {
        AbandonPendingLink();
        error = "Cannot connect to " + m_Host + ":" + m_Port + ": " + std::strerror(socketError);
        return LinkOpen::Failed;
    }
    return Attach(error);
}

ChannelIO::LinkOpen ChannelIOSocketTCPAlwaysConnected::Attach(std::string& error)
{
    int const fd = m_PendingSocket;
    // Given up before the port takes the descriptor, so that AbandonPendingLink cannot later close
    // a socket the port is using.
    m_PendingSocket = -1;
    int const on = 1;
    // Sends small frames at once instead of holding them back to be merged with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto port = std::make_unique<CFdPort>(GetChannelTask()->GetTask().GetLog(), m_Host, false);
    if (!port->AttachStreamSocket(fd)) {
        close(fd);
        error = "Cannot use the connection";
        return LinkOpen::Failed;
    }
    // The port has taken the socket by now, so unlike the refusal above this failure does not
    // close fd.
    if (!AttachPort(std::move(port))) {
        error = "Cannot start the connection";
        return LinkOpen::Failed;
    }
    return LinkOpen::Opened;
}

void ChannelIOSocketTCPAlwaysConnected::AbandonPendingLink()
{
    if (m_PendingSocket >= 0) {
        close(m_PendingSocket);
        m_PendingSocket = -1;
    }
}

ChannelIOSocketTCPConnectOnDemand::ChannelIOSocketTCPConnectOnDemand(CChannelTaskActive* task,
                                                                     unsigned int receiveBufferSize, std::string host,
                                                                     std::string port, OpenSSLContext* tls)
    : ChannelIOSocketTCPAlwaysConnected(task, receiveBufferSize, std::move(host), std::move(port), tls)
{
}

void ChannelIOSocketTCPConnectOnDemand::SetInactivityTimeoutMS(int64_t milliseconds)
{
    GetChannelTask()->SetInactivityTimeoutMS(milliseconds);
}

bool ChannelIOSocketTCPConnectOnDemand::ChannelIOStart(bool)
{
    // Only shows the channel as idle and reports success; no socket exists until
    // OnTransactionWaitingForConnection asks for one.
    GetChannelTask()->SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Idle");
    return true;
}

void ChannelIOSocketTCPConnectOnDemand::OnTransactionWaitingForConnection()
{
    // Transactions that start waiting while a connect is under way share that attempt.
    if (!IsIOHandlerConnected() && !IsConnecting())
        ProcessIOConnectNow();
}
