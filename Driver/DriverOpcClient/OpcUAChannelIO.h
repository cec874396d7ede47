#pragma once

// The I/O of an OPC UA connection: a TCP connection to the endpoint URL's
// host and port that stays open, carrying CommProtocolOpcUAClient. When the
// channel stops while a session is open, it first closes the session.
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "OpcUAEndpointURL.h"

#include <string>

class CommProtocolOpcUAClient;

class OpcUAChannelIO : public ChannelIOSocketTCPAlwaysConnected {
public:
    static constexpr unsigned int BufferSize = 65536;

    OpcUAChannelIO(CChannelTaskActive* task, OpcUAEndpointURL const& url);

    // Remembers the protocol and attaches it (owned from then on).
    void SetUAClientCommProtocol(CommProtocolOpcUAClient* protocol);
    CommProtocolOpcUAClient* GetUAClientCommProtocol() const { return m_pProtocol; }

    // A CloseSession (priority 7) while the session is open, then the kit's
    // stop.
    void AddChannelShutdownTransactions(TagIdentification const& tag, bool flag, std::string const& reason) override;

private:
    CommProtocolOpcUAClient* m_pProtocol = nullptr;
};
