#pragma once

// The listening end point of a DNP3 TCP channel: outstations connect to the
// server and each accepted link ("Link #<n>") gets its own DNP3 link
// protocol in master mode and its own transaction queue. An outstation tag
// of the channel is bound to the link on which the first unsolicited
// response with its address arrives; when the link closes, the outstations
// seen on it wait for a connection again.
//
// Locks: the server lock (the kit's, which also guards the pointer to the
// channel) is taken before the channel's child lock, never the other way.
// Everything else runs on the server's task.
#include "ChannelTaskPassiveTCPServer.h"
#include "ChannelTransactionQueue.h"
#include "DNP3TagChannel.h"

#include <cstdint>
#include <set>
#include <string>

class CommProtocolDNP3Full;

class DNP3TcpServer : public CChannelTaskPassiveTCPServer {
public:
    // The most links open at once.
    static constexpr unsigned int MaxLinks = 16;

    class DNP3TCPConnection : public ClientConnection, public ChannelTransactionQueueHost {
    public:
        DNP3TCPConnection(DNP3TcpServer& server, int socket, int linkNumber, bool verbose, uint16_t masterAddress,
                          DNP3DataLinkSettings const& link);
        // The outstations seen on the link wait for a connection again.
        ~DNP3TCPConnection() override;

        ChannelTransactionQueue& GetQueue() { return m_Queue; }
        CommProtocolDNP3Full& GetProtocol() const { return *m_pProtocol; }
        std::set<uint16_t> const& GetSeenOutstations() const { return m_Seen; }

        // CCommMessageHandler
        void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override;
        void ProcessRxKeepalive() override;
        void TxMessageComplete(int source, unsigned int detail) override;
        void TxMessageFailed(int reason) override;

        // ChannelTransactionQueueHost
        bool IsIOHandlerConnected() override;
        bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
        void CancelSendRequest() override;
        void ResetProtocolHandler() override;
        void FailOverConnection(char const* reason) override;
        int GetActionOnTransactionTimeout() override;

    private:
        // Hands the message to the channel, which binds the sender's
        // outstation to this link.
        void ProcessUnsolicitedRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame);

        DNP3TcpServer& m_Server;
        CommProtocolDNP3Full* m_pProtocol;
        ChannelTransactionQueue m_Queue;
        std::set<uint16_t> m_Seen;
    };

    DNP3TcpServer(CDriverInstanceCollection& collection, CDriverTask& driverTask, DNP3TagChannel* channel,
                  uint32_t taskId, bool verbose, uint16_t masterAddress);
    ~DNP3TcpServer() override;

    // Addresses of the channel's outstations: registered on every link
    // accepted afterwards. True when the address was not there before.
    bool AddDNP3Outstation(uint16_t address);
    void RemoveDNP3Outstation(uint16_t address);
    std::set<uint16_t> GetOutstationAddresses();
    // A link closed (link: its queue): the outstations seen on it wait for
    // a connection, unless one is bound to another link by now.
    void SetOutstationsOffline(std::set<uint16_t> const& addresses, ChannelTransactionQueue const* link = nullptr);

    uint16_t GetMasterAddress() const { return m_MasterAddress; }

protected:
    ClientConnection* CreateNewClientConnection(int socket, int linkNumber) override;

private:
    // Under the server lock: the owning DNP3 channel, or null.
    DNP3TagChannel* GetDNP3ChannelLocked();

    bool m_bVerbose;
    uint16_t m_MasterAddress;
    std::set<uint16_t> m_Addresses;
};
