#pragma once

// The Allen-Bradley Ethernet channel "AllenBradleyChannelTCP": one TCP
// connection to a host, carrying EtherNet/IP (port 44818) or CSP v4 (port
// 2222). Once the connection is up the channel opens its session
// (RegisterSession, or the CSP v4 connect); only then is it on line, and each
// of its PLCs starts its poll.
#include "AllenBradleyTagChannel.h"

#include <cstdint>
#include <mutex>
#include <string>

class ChannelIOSocketTCPAlwaysConnected;
class TransactionHost;

class CAllenBradleyTagChannelTCP : public CAllenBradleyTagChannel {
public:
    static constexpr uint8_t ProtocolEthernetIP = 0;
    static constexpr uint8_t ProtocolCSPv4 = 1;
    static constexpr int SessionPriority = 5;
    // The fail-over state of a session that could not be opened.
    static constexpr int SessionFailedState = 6;

    explicit CAllenBradleyTagChannelTCP(TagCreationContext& context);
    ~CAllenBradleyTagChannelTCP() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // While the task does not run: a new TCP connection to the host with the
    // protocol's framing.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const override;
    // Opens the session.
    void OnChannelConnected() override;
    // The session's result: on line with every PLC polled, or a fail-over.
    void OnTransactionComplete(CChannelTrans* transaction) override;

    // Tests reach a peer on a port of the system's choice: every channel
    // configured from now on connects there (null: the protocol's port).
    static void OverrideServicePortForTests(char const* port);

    // The host the session transactions complete through (a test's own;
    // null: the instance collection).
    void SetSessionHost(TransactionHost* host) { m_pSessionHost = host; }
    // The transaction of the session under way (null: none).
    CChannelTrans* GetPendingSession() const { return m_pPendingSession; }

    std::string const& GetHost() const { return m_Host; }
    uint8_t GetProtocol() const { return m_Protocol; }

private:
    void StartPLCs();
    TransactionHost& GetSessionHost() const;

    mutable std::mutex m_ParametersMutex;
    AllenBradleyChannelParameters m_Parameters;
    std::string m_Host;
    uint8_t m_Protocol = ProtocolEthernetIP;
    // Owned by the channel task once handed over.
    ChannelIOSocketTCPAlwaysConnected* m_pIO = nullptr;
    CChannelTrans* m_pPendingSession = nullptr;
    TransactionHost* m_pSessionHost = nullptr;
};
