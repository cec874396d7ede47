#pragma once

// The transactions of one channel (or of one accepted link), run one at a
// time on the channel's task.
//
// Order: the highest priority first (0-7), first in first out within one
// priority. Priorities the drivers use: 0 timer scans, 1 polls a command
// started, 2 communication checks, 3 browsing, 4 writes and commands,
// 5 connection and session set-up, 7 shutdown. Once a stop is requested only
// priority 7 runs; everything else fails with code 1 (not running). From
// then on a reply is waited for at most the queue's reply time-out, also
// where a transaction set a longer one, so that a stop is bounded, and a
// transaction that is not a shutdown one sends nothing more (no further try
// or step): it fails with code 1 instead.
//
// Each run takes the next request number of the queue (1, 2, 3, ...). A step
// waits for its reply for the reply time-out (the transaction's own when it
// sets one). A reply time-out asks the transaction (ProcessReplyFailure(step, 2)); when it
// asks for another try the step is sent again while the channel's tries last,
// then the transaction fails with code 11. Between the end of one
// transaction and the start of the next the queue waits at least the
// inter-transaction delay on the task's clock.
//
// Threads: AddTransaction from any thread; everything else on the task.
#include "DriverKitExport.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChannelTrans;
class CDriverTask;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;

// What the queue needs of the link it runs over.
class DRIVERKIT_API ChannelTransactionQueueHost {
public:
    // True while requests can be sent.
    virtual bool IsIOHandlerConnected() = 0;
    // Hands a request to the link protocol; false when the link cannot take
    // it (the step then fails as a communication failure).
    virtual bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) = 0;
    // The current request is abandoned (time-out, cancel). Base: nothing.
    virtual void CancelSendRequest();
    // Clears what the protocol holds of an abandoned exchange. Base: nothing.
    virtual void ResetProtocolHandler();
    // Drops the connection and starts it again. Base: nothing.
    virtual void FailOverConnection(char const* reason);
    // What a reply time-out does to the link: 0 nothing, 1 resets the
    // protocol before each further try, 2 also fails the connection over
    // once the transaction has failed. Base: 1.
    virtual int GetActionOnTransactionTimeout();
    // A transaction waits for the link to come up (a link that connects on
    // demand starts connecting). Base: nothing.
    virtual void OnTransactionWaitingForConnection();
    // A transaction finished (before its tag hears of it). Base: nothing.
    virtual void OnTransactionFinished(CChannelTrans const& transaction);
    // Nothing runs and nothing waits any more. Base: nothing.
    virtual void OnQueueIdle();

protected:
    ChannelTransactionQueueHost() = default;
    ChannelTransactionQueueHost(ChannelTransactionQueueHost const&) = default;
    ChannelTransactionQueueHost& operator=(ChannelTransactionQueueHost const&) = default;
    ~ChannelTransactionQueueHost() = default;
};

class DRIVERKIT_API ChannelTransactionQueue {
public:
    static constexpr int ShutdownPriority = 7;

    // host and task are not owned and must outlive the queue.
    ChannelTransactionQueue(ChannelTransactionQueueHost& host, CDriverTask& task);
    // Fails the transactions still there with code 1; on the task, or when
    // the task no longer runs.
    ~ChannelTransactionQueue();
    ChannelTransactionQueue(ChannelTransactionQueue const&) = delete;
    ChannelTransactionQueue& operator=(ChannelTransactionQueue const&) = delete;

    // Settings; take effect from the next request.
    void SetReplyTimeoutMS(int64_t milliseconds);
    // Tries of one step on a reply time-out (at least 1).
    void SetTries(unsigned int tries);
    void SetInterTransactionDelay(int64_t milliseconds);
    int64_t GetInterTransactionDelay() const { return m_InterTransactionDelay; }

    // Takes the transaction (priority clamped to 0-7) and lets the task look
    // at the queue. A stopped queue fails it at once with code 1, unless it
    // is a shutdown transaction.
    void AddTransaction(CChannelTrans* transaction, int priority);

    // On the task. A reply arrived; false when no transaction waits for one,
    // or when the current one says it is not its reply.
    bool ProcessSolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame);
    // The peer is alive: the current transaction's reply time starts again.
    void ProcessRxKeepalive();
    // The current request left (the link's send completion).
    void ProcessTxComplete();
    // The link gave up on the current request (a TxMessageFailureReason).
    void ProcessTxFailed(int reason);
    // The link went down: the current transaction fails with code 16.
    void ProcessConnectionLost(std::string const& text);
    // Starts the next transaction when none runs and the delay has passed.
    void ScheduleNextTransaction();
    // Removes a waiting transaction, or abandons the current one; it fails
    // with code 2. False when the queue does not hold it.
    bool CancelTransaction(CChannelTrans* transaction);
    // Fails every waiting transaction (not the current one) with the code
    // and text.
    void FailOustandingTransactions(uint8_t code, std::string const& text);
    // Only shutdown transactions run from now on, and a reply is waited for
    // at most the reply time-out. On the task, or once it no longer runs.
    void RequestStop();
    bool IsStopRequested() const { return m_bStopping; }

    // True when nothing runs and nothing waits.
    bool IsIdle();
    CChannelTrans* GetCurrentTransaction() const { return m_pCurrent; }
    unsigned int GetWaitingCount();
    // Transactions that succeeded / failed since the queue was made or its
    // statistics were reset (any thread).
    uint64_t GetCompletedCount() const { return m_Completed; }
    uint64_t GetFailedCount() const { return m_Failed; }
    void ResetStatistics();
    CDriverTask& GetTask() const { return m_Task; }

private:
    enum class State { Idle, Beginning, Sending, WaitingForReply };
    struct Waiting {
        CChannelTrans* m_pTransaction;
        int m_Priority;
    };

    void Dispatch();
    void Start(CChannelTrans* transaction);
    void SendStep();
    void ArmReplyTimer();
    void CancelReplyTimer();
    void ScheduleReplyTimer(int64_t due);
    void OnReplyTimerDue();
    void OnReplyTimeout();
    void HandleReply(MessageHintsReceive const& hints, IORxFrame const& frame);
    void HandleFailure(int reason);
    // Completes the transaction and hands it to its tag.
    void Finish(CChannelTrans* transaction);
    void FailAndFinish(CChannelTrans* transaction, uint8_t code, std::string const& text);
    // Tells the host when nothing runs and nothing waits.
    void NotifyIfIdle();
    bool TakeNext(CChannelTrans*& next, bool connected);

    ChannelTransactionQueueHost& m_Host;
    CDriverTask& m_Task;
    // Functions posted to the task hold it weakly: a queue gone before they
    // run is left alone.
    std::shared_ptr<ChannelTransactionQueue*> m_pAlive;

    // Waiting transactions, under m_Mutex (AddTransaction comes from any
    // thread). Kept sorted: higher priority first, FIFO within one.
    std::mutex m_Mutex;
    std::deque<Waiting> m_Waiting;
    bool m_bStopping = false;

    // Task only.
    int64_t m_ReplyTimeout = 1000;
    unsigned int m_Tries = 1;
    int64_t m_InterTransactionDelay = 0;
    CChannelTrans* m_pCurrent = nullptr;
    State m_State = State::Idle;
    unsigned int m_Step = 0;
    unsigned int m_Try = 0;
    bool m_bNoReply = false;
    unsigned int m_RequestNumber = 0;
    std::vector<unsigned char> m_HeldBytes;
    int64_t m_LastEnd = 0;
    bool m_bHasRun = false;
    // The reply time-out: the deadline of the current step while armed.
    // The task's timer is not moved on each step: one that is due before the
    // deadline finds it later and waits again, so most steps schedule nothing.
    bool m_bReplyArmed = false;
    // Set by RequestStop: replies are waited for at most m_ReplyTimeout.
    bool m_bStopWaits = false;
    int64_t m_ReplyDeadline = 0;
    uint64_t m_ReplyTimer = 0;
    int64_t m_ReplyTimerDue = 0;
    uint64_t m_DelayTimer = 0;
    bool m_bInDispatch = false;
    bool m_bDispatchAgain = false;
    std::atomic<uint64_t> m_Completed{0};
    std::atomic<uint64_t> m_Failed{0};
};
