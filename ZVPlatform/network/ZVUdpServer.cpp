/*
 * Feeds datagrams from one socket to a subclass. CreateSockets binds the socket and stores it in
 * m_Sockets; OnSocketEvent then reads into the single receive buffer and calls OnRxData with it.
 * The next datagram overwrites that buffer, so a subclass must copy what it wants to keep.
 */
#include "ZVUdpServer.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "OutputLog.h"
#include "ZVString.h"

// A bufferSize of 0 still allocates one byte, but m_nReceiveBufferSize stays 0, so datagrams then
// arrive with length 0.
CZVUdpServer::CZVUdpServer(COutputLog* log, unsigned short port, unsigned int bufferSize)
    : CZVSocketThread(log), m_nPort(port), m_nReceiveBufferSize(bufferSize),
      m_pReceiveBuffer(new unsigned char[bufferSize > 0 ? bufferSize : 1])
{
    SetName();
}

CZVUdpServer::~CZVUdpServer()
{
    delete[] m_pReceiveBuffer;
}

void CZVUdpServer::SetName()
{
    zv_sprintf(m_szName, sizeof m_szName, "UdpSvr@%hu", m_nPort);
    m_nNameLength = static_cast<unsigned>(strlen(m_szName));
}

bool CZVUdpServer::CreateSockets()
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s == -1) {
        PrintSocketError(errno, "socket");
        return false;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = m_BindAddress;
    address.sin_port = htons(m_nPort);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        PrintSocketError(errno, "bind");
        close(s);
        return false;
    }
    // Storing the system's choice in m_nPort also makes a later start ask for that same port, and
    // the name has to be rebuilt to match.
    if (m_nPort == 0) {
        sockaddr_in bound {};
        socklen_t length = sizeof bound;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            PrintSocketError(errno, "getsockname");
            close(s);
            return false;
        }
        m_nPort = ntohs(bound.sin_port);
        SetName();
    }
    // The thread polls before it reads, so a blocking socket would still work;
    // non-blocking only guards against a datagram dropped between the two.
    int on = 1;
    if (ioctl(s, FIONBIO, &on) != 0)
        PrintSocketError(errno, "ioctl");
    // Stored only when no step can fail any more; up to here each failing path closes s itself.
    m_Sockets[0] = s;
    m_nSocketCount = 1;
    return true;
}

void CZVUdpServer::OnSocketEvent(int socket)
{
    sockaddr_in sender {};
    socklen_t senderLength = sizeof sender;
    ssize_t count = recvfrom(socket, m_pReceiveBuffer, m_nReceiveBufferSize, 0, reinterpret_cast<sockaddr*>(&sender),
                             &senderLength);
    // A count of 0 is an empty datagram, not an error, and is passed on.
    if (count < 0)
        return;
    OnRxData(socket, &sender, static_cast<int>(senderLength), m_pReceiveBuffer, static_cast<unsigned int>(count));
}

void CZVUdpServer::PrintData(char const* text, unsigned int length, unsigned char const* data)
{
    if (m_pLog == nullptr)
        return;
    char title[256];
    zv_sprintf(title, sizeof title, "%s: %s", m_szName, text != nullptr ? text : "");
    m_pLog->PrintData(title, length, data);
}
