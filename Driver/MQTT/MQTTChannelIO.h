#pragma once

// The I/O of an MQTT connection: a TCP connection (TLS when a context is
// given) that stays open, framed into MQTT control packets by
// CommProtocolMQTT. When the channel stops while a session is open, it
// first publishes the last will's offline value itself (identifier 0xFFFF)
// and sends DISCONNECT, so that subscribers see an orderly "offline" and
// the broker does not send the will. It owns its TLS context, so that a
// session that closes after its connection tag was deleted still has it.
#include "ChannelIOSocketTCPAlwaysConnected.h"

#include <memory>
#include <string>

class MQTTChannelIO : public ChannelIOSocketTCPAlwaysConnected {
public:
    MQTTChannelIO(CChannelTaskActive* task, unsigned int receiveBufferSize, unsigned int maximumTransmitSize,
                  std::string host, std::string port, std::unique_ptr<OpenSSLContext> tls);
    ~MQTTChannelIO() override;

    // On the channel task.
    void SetConnectedToMQTTServer(bool connected) { m_bConnectedToServer = connected; }
    bool IsConnectedToMQTTServer() const { return m_bConnectedToServer; }
    void SetLastWillTopicAndValue(std::string const& topic, std::string const& value);
    unsigned int GetMaximumTransmitSize() const { return m_MaximumTransmitSize; }

    void AddChannelShutdownTransactions(TagIdentification const& tag, bool flag, std::string const& reason) override;

private:
    std::unique_ptr<OpenSSLContext> m_pOwnedTLS;
    unsigned int m_MaximumTransmitSize;
    bool m_bConnectedToServer = false;
    std::string m_LastWillTopic;
    std::string m_LastWillOfflineValue;
};
