#pragma once

// A channel over a TCP connection that the channel keeps open: it connects
// when the task starts and again after the reconnect delay whenever the
// connection fails or the peer closes it. With a TLS context, TLS starts as
// soon as the connection is up; the peer's certificate chain and host name
// are verified (ChannelIO::StartTLS).
#include "ChannelIO.h"

#include <cstdint>

class DRIVERKIT_API ChannelIOSocketTCPAlwaysConnected : public ChannelIO {
public:
    // receiveBufferSize is the most the protocol is handed at once (0: no
    // limit); host is a name or a
    // numeric address, port a service name or number. tls (not owned, may
    // be null) must outlive the I/O object.
    ChannelIOSocketTCPAlwaysConnected(CChannelTaskActive* task, unsigned int receiveBufferSize, std::string host,
                                      std::string port, OpenSSLContext* tls);
    ~ChannelIOSocketTCPAlwaysConnected() override;

    // The IPv4 address of the connected peer in host byte order (0 while not
    // connected or not IPv4).
    uint32_t GetIPV4Address() const { return m_PeerIPv4; }
    std::string const& GetHost() const { return m_Host; }
    std::string const& GetPortText() const { return m_Port; }
    std::string GetTLSHostName() const override { return m_Host; }
    OpenSSLContext* GetConnectTLSContext() const override { return m_pTLS; }
    unsigned int GetReceiveBufferSize() const override { return m_ReceiveBufferSize; }

protected:
    LinkOpen OpenLink(std::string& error) override;
    LinkOpen CheckPendingLink(std::string& error) override;
    void AbandonPendingLink() override;

private:
    LinkOpen Attach(std::string& error);

    unsigned int m_ReceiveBufferSize;
    std::string m_Host;
    std::string m_Port;
    OpenSSLContext* m_pTLS;
    int m_PendingSocket = -1;
    uint32_t m_PeerIPv4 = 0;
};

// The same connection, opened only while transactions need it: a queued
// transaction connects it, and it closes after the inactivity time-out with
// nothing to do. It does not reconnect by itself.
class DRIVERKIT_API ChannelIOSocketTCPConnectOnDemand : public ChannelIOSocketTCPAlwaysConnected {
public:
    ChannelIOSocketTCPConnectOnDemand(CChannelTaskActive* task, unsigned int receiveBufferSize, std::string host,
                                      std::string port, OpenSSLContext* tls = nullptr);

    void SetInactivityTimeoutMS(int64_t milliseconds);
    // Waits for the first transaction: the link stays closed.
    bool ChannelIOStart(bool flag) override;
    void OnTransactionWaitingForConnection() override;
    bool ReconnectsAutomatically() const override { return false; }
};
