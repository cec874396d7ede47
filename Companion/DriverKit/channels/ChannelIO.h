#pragma once

// The I/O object of an active channel: the port below the channel's link
// protocol (a CFullDuplexIO) and the handler above it (a CCommMessageHandler).
// The channel task owns it from SetIOHandler on; it owns its protocol
// (SetCommProtocol).
//
// Threads: the protocol, the transactions and every slot below run on the
// channel's task. The descriptor is served by a CFdPort on a thread of its
// own, which only moves bytes: what arrives, send completions and link
// failures are handed to the channel task, and the protocol's timer fires on
// the channel task. A frame sent on an idle socket is written by the task
// itself (CFdPort::SendNowOrQueue), its completion queued on the task ahead
// of any reply, and the task reads a socket itself (CDriverTask's descriptor
// watch, CFdPort::ReadNow) while the port's thread sends nothing: a request
// and its reply cost no hop to the port's thread and back. The port's thread
// never takes the configuration lock, so closing the port (which joins it)
// is allowed on the task.
//
// Link life: ChannelIOStart opens the link (a port, a connection); once it is
// up the task goes online and the channel hears OnChannelConnected; when it
// fails or closes the task fails the current and waiting transactions (code
// 16), the channel hears OnChannelDisconnected, and a link that reconnects by
// itself opens again after the channel's reconnect delay.
#include "BaseTag.h"
#include "CommMessageHandler.h"
#include "DriverKitExport.h"
#include "FullDuplexIO.h"
#include "PortTaskRelay.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChannelTaskActive;
class CFdPort;
class CommProtocol;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;
class OpenSSLContext;

class DRIVERKIT_API ChannelIO : public CFullDuplexIO, public CCommMessageHandler, private PortTaskRelay::Target {
public:
    explicit ChannelIO(CChannelTaskActive* task);
    // Closes the link; deletes the protocol.
    virtual ~ChannelIO();
    ChannelIO(ChannelIO const&) = delete;
    ChannelIO& operator=(ChannelIO const&) = delete;

    // Takes the protocol (deleting one set before).
    void SetCommProtocol(CommProtocol* protocol);
    CommProtocol* GetCommProtocol() const { return m_pProtocol.get(); }
    CChannelTaskActive* GetChannelTask() const { return m_pTask; }

    // Starts the link (the task starts it when it starts). Base: opens it.
    virtual bool ChannelIOStart(bool flag);
    // Closes the link; it stays closed until opened again.
    virtual void StopIOHandler();
    // Opens the link now when it is not open or opening.
    virtual void ProcessIOConnectNow();
    virtual bool IsIOHandlerConnected();
    // True while the link is open (TLS may still be starting on it).
    bool IsLinkOpen() const { return m_bConnected; }
    // True while a link is being opened.
    bool IsConnecting() const { return m_bConnecting; }
    // Sends one request. Base: the protocol's SendDataMessage.
    virtual bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints);
    virtual void CancelSendRequest();
    // Base: empties the protocol's receive buffer.
    virtual void ResetProtocolHandler();
    // Closes the link and lets it come back (after the reconnect delay when
    // it reconnects by itself).
    virtual void FailOverConnection(char const* reason);
    // What a reply time-out does to the link: 0 nothing, 1 resets the
    // protocol before each further try, 2 also fails the link over once the
    // transaction failed. Base: 1.
    virtual int GetActionOnTransactionTimeout();
    // A transaction waits for the link. Base: nothing (a link that stays
    // open comes back by itself).
    virtual void OnTransactionWaitingForConnection();
    // True when the link opens again by itself after it failed. Base: true.
    virtual bool ReconnectsAutomatically() const;
    // The channel is to stop (flag true) or to drop its link (false, the
    // reason given): queues what must run first, then the stop of the link.
    // Base: AddStopIOHandlerTransaction.
    virtual void AddChannelShutdownTransactions(TagIdentification const& tag, bool flag, std::string const& reason);
    // Queues, at priority 7, a transaction that closes the link when it runs.
    void AddStopIOHandlerTransaction(bool flag, std::string const& reason);

    // TLS over the open link (client side): the peer's chain is verified
    // against the context's trust store and its name against the host name
    // the I/O connects to; a failure fails the link over with the reason.
    // False when there is no open link or TLS runs already.
    virtual bool StartTLS(OpenSSLContext* context);
    bool IsTLSActive() const { return m_pTLS != nullptr; }
    // The host name (or numeric address) TLS verifies the peer against
    // (empty: none given, verification fails).
    virtual std::string GetTLSHostName() const { return {}; }
    // The context TLS starts with as soon as the link is up (null: none);
    // the task goes online only once the peer was verified.
    virtual OpenSSLContext* GetConnectTLSContext() const { return nullptr; }
    // The most bytes the protocol takes in one IOReceiveData call; more that
    // arrive at once reach it in order, in slices of this size (0: no limit).
    // Base: 0.
    virtual unsigned int GetReceiveBufferSize() const { return 0; }

    // CFullDuplexIO, for the protocol.
    void SetCommProtocolTimeout(CZVTimestamp const& when) override;
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override;
    void IOSendBreak(int duration) override;

    // CCommMessageHandler, for the protocol.
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override;
    void ProcessRxKeepalive() override;
    void TxMessageComplete(int source, unsigned int detail) override;
    void TxMessageFailed(int reason) override;
    void OnLogicalLinkDown(bool flag) override;
    void ReportCommunicationError(CommunicationErrorType type) override;
    void ReportDiscardedBytes(int count) override;
    void LogCommProtocolVA(std::string const& name, char const* format, va_list args) override
        __attribute__((format(printf, 3, 0)));

    uint64_t GetCommunicationErrorCount() const { return m_CommunicationErrors; }
    uint64_t GetDiscardedByteCount() const { return m_DiscardedBytes; }

protected:
    enum class LinkOpen { Opened, Pending, Failed };

    // Opens the link: calls AttachPort and answers Opened, or starts opening
    // it (Pending: CheckPendingLink is asked until it answers otherwise or
    // the connect time-out passes), or fails with the reason.
    virtual LinkOpen OpenLink(std::string& error) = 0;
    virtual LinkOpen CheckPendingLink(std::string& error);
    // A pending open was given up (time-out, stop). Base: nothing.
    virtual void AbandonPendingLink() {}
    // The link came up / went down (serial: the port opened / closed).
    virtual void OnPortOpen() {}
    virtual void OnPortClosed() {}
    // Bytes on their way to the port / from it, before the protocol sees
    // them (a serial line that hears its own transmission drops the echo).
    virtual void OnBytesSent(unsigned char const*, size_t) {}
    virtual void FilterReceivedBytes(std::vector<unsigned char>&) {}
    // The link is up; the task goes online.
    virtual void OnChannelIOConnected();
    // Starts the port (the link is then up).
    bool AttachPort(std::unique_ptr<CFdPort> port);
    CFdPort* GetPort() const { return m_pPort.get(); }
    // The link failed: closes it and tells the task.
    void LinkFailed(std::string const& text);
    // Closes the port; the task hears nothing.
    void ClosePort();

private:
    class TLSSession;
    friend class TLSSession;

    void Connect();
    void PollPendingLink();
    void OnTLSEstablished();
    void OnRelayReceive(std::vector<unsigned char> const& address, std::vector<unsigned char> const& bytes) override;
    // Hands bytes to the protocol; false once the I/O object or the link
    // they came from is gone (the rest is dropped).
    bool DeliverToProtocol(std::vector<unsigned char> const& address, std::vector<unsigned char> const& bytes);
    void OnRelaySendComplete() override;
    void OnRelayLinkFailed() override;
    void SendToPort(unsigned int addressLength, void const* address, unsigned char flag,
                    unsigned char const* bytes, size_t count);

    CChannelTaskActive* m_pTask;
    std::unique_ptr<CommProtocol> m_pProtocol;
    std::unique_ptr<CFdPort> m_pPort;
    std::unique_ptr<PortTaskRelay> m_pRelay;
    // The task's watch of a socket it reads itself (0: none).
    uint64_t m_ReadWatch = 0;
    void OnPortReadable(uint64_t link);
    std::unique_ptr<TLSSession> m_pTLS;
    std::shared_ptr<ChannelIO*> m_pAlive;
    bool m_bConnected = false;
    bool m_bConnecting = false;
    bool m_bStopped = false;
    // The link is up but the task hears of it only once TLS is established.
    bool m_bAnnounceAfterTLS = false;
    std::chrono::steady_clock::time_point m_ConnectDeadline;
    uint64_t m_ProtocolTimer = 0;
    uint64_t m_ReconnectTimer = 0;
    // Counts closed ports: bytes of a link closed while they were being
    // delivered go no further.
    uint64_t m_LinkNumber = 0;
    uint64_t m_CommunicationErrors = 0;
    uint64_t m_DiscardedBytes = 0;
};
