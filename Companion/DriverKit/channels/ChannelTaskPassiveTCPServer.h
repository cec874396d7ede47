#pragma once

// The task of a listening channel: it accepts TCP connections from the
// channel's peers on a port and gives each to a connection object of the
// driver (CreateNewClientConnection), numbered from 1 by the accepted-link
// counter. At most the given number of links are open at once; a peer not in
// the allowed list (when one is given) is refused. A connection whose link
// closes is deleted on this task.
//
// The server lock guards the pointer to the owning channel tag: the
// connections read the channel under it (GetChannelUnderLock), and the tag
// clears it under it when it goes.
#include "ChannelTask.h"
#include "CommMessageHandler.h"
#include "DriverKitExport.h"
#include "FullDuplexIO.h"
#include "PortTaskRelay.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFdPort;
class CommProtocol;

class DRIVERKIT_API CChannelTaskPassiveTCPServer : public CChannelTask {
public:
    // One accepted link: the port below the driver's protocol and the
    // handler above it. The driver's class derives from it and builds its
    // protocol over it (SetCommProtocol).
    class DRIVERKIT_API ClientConnection : public CFullDuplexIO,
                                           public CCommMessageHandler,
                                           private PortTaskRelay::Target {
    public:
        ClientConnection(CChannelTaskPassiveTCPServer& server, int socket, int linkNumber);
        virtual ~ClientConnection();
        ClientConnection(ClientConnection const&) = delete;
        ClientConnection& operator=(ClientConnection const&) = delete;

        void SetCommProtocol(CommProtocol* protocol);
        CommProtocol* GetCommProtocol() const { return m_pProtocol.get(); }
        CChannelTaskPassiveTCPServer& GetServer() const { return m_Server; }
        int GetLinkNumber() const { return m_LinkNumber; }
        std::string const& GetPeerAddress() const { return m_PeerAddress; }
        // False once the link closed (the server deletes it soon after).
        bool IsLinkOpen() const { return m_bOpen; }
        // Closes the link; the server deletes the connection.
        void CloseLink();

        void SetCommProtocolTimeout(CZVTimestamp const& when) override;
        void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                        IOTxFrameBuffer const* frame) override;
        void LogCommProtocolVA(std::string const& name, char const* format, va_list args) override
            __attribute__((format(printf, 3, 0)));

    private:
        friend class CChannelTaskPassiveTCPServer;
        bool Start();
        void OnRelayReceive(std::vector<unsigned char> const& sender, std::vector<unsigned char> const& bytes) override;
        void OnRelaySendComplete() override;
        void OnRelayLinkFailed() override;

        CChannelTaskPassiveTCPServer& m_Server;
        int m_LinkNumber;
        std::string m_PeerAddress;
        std::unique_ptr<CommProtocol> m_pProtocol;
        std::unique_ptr<CFdPort> m_pPort;
        std::unique_ptr<PortTaskRelay> m_pRelay;
        uint64_t m_Timer = 0;
        bool m_bOpen = true;
    };

    CChannelTaskPassiveTCPServer(CDriverInstanceCollection& collection, CDriverTask& driverTask,
                                 CBaseTagChannel* channel, uint32_t taskId, std::string const& name);
    ~CChannelTaskPassiveTCPServer() override;

    // The port to listen on (all addresses) and the most links open at once;
    // it listens once the task runs. A port that cannot be bound makes the
    // channel's configuration invalid (state 1).
    void Init(uint16_t port, unsigned int maxLinks);
    // Numeric addresses ("192.0.2.7") whose connections are taken; empty:
    // any peer.
    void SetAllowedPeers(std::vector<std::string> peers);
    // The port listened on (0 before; the chosen one for port 0).
    uint16_t GetListeningPort() const;
    int GetAcceptedLinkCount() const { return m_AcceptedLinks; }
    unsigned int GetOpenLinkCount() const;

    std::recursive_mutex& GetServerLock() { return m_ServerLock; }
    // The channel under the server lock (null once it went).
    CBaseTagChannel* GetChannelUnderLock();

protected:
    // A connection for the socket (taken over), or null to refuse it.
    virtual ClientConnection* CreateNewClientConnection(int socket, int linkNumber);
    void OnChannelTaskStart() override;
    void OnChannelTaskExit() override;

private:
    void Listen();
    void PollListener();
    void Accept();
    void OnLinkClosed(ClientConnection* connection);
    bool IsAllowed(std::string const& address) const;

    uint16_t m_Port = 0;
    unsigned int m_MaxLinks = 16;
    std::vector<std::string> m_AllowedPeers;
    int m_Listener = -1;
    std::atomic<uint16_t> m_ListeningPort{0};
    std::atomic<int> m_AcceptedLinks{0};
    std::map<int, std::unique_ptr<ClientConnection>> m_Links;
    std::atomic<unsigned int> m_OpenLinks{0};
    std::recursive_mutex m_ServerLock;
    std::shared_ptr<CChannelTaskPassiveTCPServer*> m_pAlive;
};
