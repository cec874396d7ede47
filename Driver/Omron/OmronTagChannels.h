#pragma once

// The Omron channels. Each gives its FINS devices the protocol kind they
// speak on it and the FINS source address (the host address) of their
// requests:
//   serial ("OmronChannelSerial")  Host Link framing, kind 1 (FINS in Host
//       Link); the configured network and node, unit 0; the devices follow
//       their "BridgeMode";
//   TCP ("OmronChannelTCP")        FINS/TCP, kind 3; the node the node
//       address exchange assigns when the connection comes up;
//   UDP ("OmronChannelUDP")        FINS/UDP, kind 2; the unit the instance's
//       FINS UDP server hands out while the channel is connected. With
//       "StaticConversion" requests leave from the server's port 9600 and
//       replies come back through the server.
#include "BaseTagChannel.h"
#include "ChannelIOSerial.h"
#include "ChannelIOSocketUDP.h"
#include "OmronFINSEndPoint.h"

#include <netinet/in.h>

#include <mutex>
#include <string>

class COmronFINSUdpServer;
class CommProtocolOmronFINS;

class COmronTagChannel : public CBaseTagChannelActive {
public:
    explicit COmronTagChannel(TagCreationContext& context);
    ~COmronTagChannel() override;

    // The protocol kind of FINS devices on this channel.
    virtual uint8_t GetFINSProtocol() const = 0;
    virtual void GetFINSHostAddress(OmronFINSEndPoint& address) const;
    // True: FINS requests always carry the full header.
    virtual bool ChannelRequiresBridgeMode() const;

    // Null for a channel of no Omron driver instance (tests).
    COmronFINSUdpServer* GetFINSUdpServer() const { return m_pServer; }

protected:
    // The kit's settings, the FINS source network and node (unit 0); true
    // when the I/O object may be replaced (the task does not run).
    bool ChangeOmronChannelConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration,
                                         MetadataTagType const& type);
    void SetHostNode(uint8_t node);
    void SetHostUnit(uint8_t unit);

private:
    COmronFINSUdpServer* m_pServer = nullptr;
    mutable std::mutex m_HostLock;
    OmronFINSEndPoint m_HostAddress;
};

class COmronTagChannelSerial : public COmronTagChannel {
public:
    explicit COmronTagChannelSerial(TagCreationContext& context);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;
    uint8_t GetFINSProtocol() const override;
    bool ChannelRequiresBridgeMode() const override;

private:
    std::string m_Port;
};

// The serial port with the Host Link protocol over it.
class COmronChannelIOHostLink : public ChannelIOSerial {
public:
    static constexpr int TextPerFrame = 256;
    COmronChannelIOHostLink(CChannelTaskActive* task, std::string const& port, std::string const& mode);
};

class COmronTagChannelTCP : public COmronTagChannel {
public:
    static constexpr unsigned int ReceiveBufferSize = 2048;
    static constexpr int InitPriority = 5;

    explicit COmronTagChannelTCP(TagCreationContext& context);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    uint8_t GetFINSProtocol() const override;
    // Queues the node address exchange.
    void OnChannelConnected() override;
    // The exchange's result: the client node becomes the host node and every
    // Omron device gets a communication check; a failure drops the
    // connection (state 6).
    void OnTransactionComplete(CChannelTrans* transaction) override;

private:
    uint8_t m_RequestedNode = 0;
};

class COmronTagChannelUDP : public COmronTagChannel {
public:
    explicit COmronTagChannelUDP(TagCreationContext& context);
    ~COmronTagChannelUDP() override;
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    uint8_t GetFINSProtocol() const override;
    // Takes a unit from the FINS UDP server for the replies; a channel that
    // gets none reports an invalid configuration.
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;

    bool IsStaticConversion() const { return m_bStaticConversion; }

private:
    void UnregisterHostAddress();

    std::string m_Host;
    std::string m_Port;
    bool m_bStaticConversion = false;
    bool m_bRegistered = false;
    OmronFINSEndPoint m_Registered;
};

// A UDP socket connected to the PLC whose requests leave through the FINS UDP
// server (port 9600), for PLCs that answer only to port 9600.
class COmronChannelIOSocketUDP : public ChannelIOSocketUDPConnected {
public:
    COmronChannelIOSocketUDP(CChannelTaskActive* task, COmronFINSUdpServer& server, std::string const& host,
                             std::string const& port);

    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;

    uint64_t GetSentFrames() const { return m_SentFrames; }
    uint64_t GetSentBytes() const { return m_SentBytes; }

private:
    COmronFINSUdpServer& m_Server;
    std::string m_Host;
    std::string m_Port;
    uint64_t m_SentFrames = 0;
    uint64_t m_SentBytes = 0;
};

// The IPv4 address of host and port (numeric or resolved); false when it
// does not resolve.
bool OmronResolveIPv4(std::string const& host, std::string const& port, sockaddr_in& address);
