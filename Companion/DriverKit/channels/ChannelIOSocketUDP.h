#pragma once

// Channels over a UDP socket. ChannelIOSocketUDPConnected sends to one peer
// (the socket is connected to it; datagrams of others are not received).
// ChannelIOSocketUDPBound listens on a local port and sends wherever the
// protocol addresses each datagram; what arrives carries the sender's
// address (a sockaddr) to the protocol.
#include "ChannelIO.h"

#include <cstdint>

class DRIVERKIT_API ChannelIOSocketUDPConnected : public ChannelIO {
public:
    ChannelIOSocketUDPConnected(CChannelTaskActive* task, std::string host, std::string port);

protected:
    LinkOpen OpenLink(std::string& error) override;

private:
    std::string m_Host;
    std::string m_Port;
};

class DRIVERKIT_API ChannelIOSocketUDPBound : public ChannelIO {
public:
    // port 0: a port the system chooses (GetBoundPort).
    ChannelIOSocketUDPBound(CChannelTaskActive* task, uint16_t port);

    uint16_t GetBoundPort() const { return m_BoundPort; }

protected:
    LinkOpen OpenLink(std::string& error) override;

private:
    uint16_t m_Port;
    uint16_t m_BoundPort = 0;
};
