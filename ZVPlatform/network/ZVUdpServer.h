#pragma once

// A socket thread that owns one IPv4 UDP socket bound to a local port (on
// every interface unless SetBindAddress names one) and hands each received
// datagram to its subclass, which may answer on the same socket. OnRxData
// runs on the socket thread; anything the subclass shares with other threads
// it guards itself.
//
// Lifecycle as for every socket thread: StartSocketThread creates and binds
// the socket, StopSocketThread closes it; the owner stops the thread before
// destroying the object.
#include <netinet/in.h>

#include "ZVPlatformExport.h"
#include "ZVSocketThread.h"

class COutputLog;

class ZVPLATFORM_API CZVUdpServer : public CZVSocketThread {
public:
    // Allocates a receive buffer of bufferSize bytes; a datagram longer than
    // that is cut to it. Port 0 lets the system choose one when the socket is
    // bound (GetPort tells which). The thread name is "UdpSvr@<port>".
    CZVUdpServer(COutputLog* log, unsigned short port, unsigned int bufferSize);
    ~CZVUdpServer() override;

    // Creates the UDP socket, binds it to the wildcard address and the port
    // and makes it non-blocking. False (with the failed call logged and
    // nothing left open) when the socket cannot be made or bound.
    bool CreateSockets() override;
    // Receives one datagram and passes it on to OnRxData; a failed receive is
    // dropped.
    void OnSocketEvent(int socket) override;

    // One received datagram: the socket it came in on, the sender's address
    // and its length, and the received bytes (valid during the call only).
    virtual void OnRxData(int socket, sockaddr_in* from, int fromLength, unsigned char const* data,
                          unsigned int length) = 0;

    // Hex dump of the bytes into the log, titled "<server name>: <text>".
    void PrintData(char const* text, unsigned int length, unsigned char const* data);

    // The bound port (the one the system chose when constructed with 0).
    unsigned short GetPort() const { return m_nPort; }
    unsigned int GetReceiveBufferSize() const { return m_nReceiveBufferSize; }
    // The local IPv4 address the socket binds to (network order; default
    // INADDR_ANY, every interface). Takes effect at the next start.
    void SetBindAddress(in_addr_t address) { m_BindAddress = address; }
    in_addr_t GetBindAddress() const { return m_BindAddress; }

private:
    void SetName();

    unsigned short m_nPort;
    unsigned int m_nReceiveBufferSize;
    unsigned char* m_pReceiveBuffer;
    in_addr_t m_BindAddress = htonl(INADDR_ANY);
};
