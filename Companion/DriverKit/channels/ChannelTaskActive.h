#pragma once

// The task of an active channel: its transaction queue and its I/O object.
// Transactions run one at a time over the I/O's link; the link's events move
// the channel's state (4 while connecting, 15 online, 3 when it fails) and
// reach the channel tag (OnChannelConnected, OnChannelDisconnected,
// ProcessUnsolicitedReply) on the task.
//
// Stopping: when the driver task stops, the channel queues its shutdown
// transactions (the I/O's AddChannelShutdownTransactions: priority 7, run
// although the stop was requested) and the thread ends once the queue is
// empty; transactions still waiting fail with code 1.
#include "ChannelTask.h"
#include "ChannelTransactionQueue.h"
#include "DriverKitExport.h"

#include <memory>
#include <set>
#include <string>

class ChannelIO;
class CChannelTrans;
class OpenSSLContext;

// The common settings of an active channel.
struct ChannelTaskSettings {
    int64_t m_ReplyTimeoutMS = 1000;
    unsigned int m_Tries = 3;
    int64_t m_ConnectTimeoutMS = 5000;
    int64_t m_ReconnectDelayMS = 5000;
};

class DRIVERKIT_API CChannelTaskActive : public CChannelTask, private ChannelTransactionQueueHost {
public:
    CChannelTaskActive(CDriverInstanceCollection& collection, CDriverTask& driverTask, CBaseTagChannel* channel,
                       uint32_t taskId, std::string const& name);
    ~CChannelTaskActive() override;

    ChannelTransactionQueue& GetTransactionQueue() { return m_Queue; }
    // True once the task was asked to stop (on the task).
    bool IsStopping() const { return m_bStopping; }

    // Takes the I/O object (the one before is deleted). The channel sets it
    // while its task does not run; a running task keeps its path.
    void SetIOHandler(ChannelIO* io, std::string const& name);
    ChannelIO* GetIOHandler() const { return m_pIO.get(); }
    std::string const& GetIOHandlerName() const { return m_IOName; }

    void SetSettings(ChannelTaskSettings const& settings);
    ChannelTaskSettings GetSettings() const;

    void AddTransaction(CChannelTrans* transaction, int priority) { m_Queue.AddTransaction(transaction, priority); }

    // On the task. The link failed or must be dropped: the state becomes
    // newState (3 or 6) with quality 24 and the text, the transactions fail
    // with code 16 and the link comes back (after the reconnect delay when it
    // reconnects by itself).
    void FailOverIOHandlerConnection(int newState, std::string const& text);
    // Drops the link and opens it again at once.
    void RestartConnection();
    // TLS over the open link (see ChannelIO::StartTLS).
    bool StartTLSMode(OpenSSLContext* context);
    // Queues the I/O's shutdown transactions (flag true: the channel stops).
    void AddChannelShutdownTransactions(bool flag, std::string const& reason);
    // True while the link is up and a transaction of the tag succeeded on it
    // (its session is open).
    bool IsLogicalConnectionOpen(TagIdentification const& tag) const;
    // Called before a command queues its transaction: a link that connects
    // on demand keeps the link open for another inactivity time.
    void RestartLogicalConnectionTimeout();
    // The link opens now when it is down.
    void ConnectNow();

    // From the I/O object, on the task.
    void OnIOConnected();
    void OnIODisconnected(std::string const& text);
    void OnIOReceived(MessageHintsReceive const& hints, IORxFrame const& frame);
    // Data that reached another link for this channel: it goes to the
    // protocol as if it arrived on the channel's own link (any thread).
    void ProcessRoutedData(uint8_t const* data, unsigned int size);
    // The inactivity timer of a link that connects on demand.
    void SetInactivityTimeoutMS(int64_t milliseconds);
    int64_t GetInactivityTimeoutMS() const { return m_InactivityTimeout; }

protected:
    void OnChannelTaskStart() override;
    void OnChannelTaskExit() override;
    void OnStopRequested() override;

private:
    // ChannelTransactionQueueHost, forwarded to the I/O.
    bool IsIOHandlerConnected() override;
    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    void CancelSendRequest() override;
    void ResetProtocolHandler() override;
    void FailOverConnection(char const* reason) override;
    int GetActionOnTransactionTimeout() override;
    void OnTransactionWaitingForConnection() override;
    void OnTransactionFinished(CChannelTrans const& transaction) override;
    void OnQueueIdle() override;

    void ArmInactivityTimer();
    void EndWhenShutdownDone();

    ChannelTransactionQueue m_Queue;
    std::unique_ptr<ChannelIO> m_pIO;
    std::string m_IOName;
    mutable std::mutex m_SettingsMutex;
    ChannelTaskSettings m_Settings;
    std::set<std::pair<uint32_t, uint32_t>> m_OpenSessions;
    bool m_bStopping = false;
    int64_t m_InactivityTimeout = 0;
    uint64_t m_InactivityTimer = 0;
    std::shared_ptr<CChannelTaskActive*> m_pAlive;
};
