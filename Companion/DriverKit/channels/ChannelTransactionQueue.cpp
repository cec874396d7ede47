/*
 * Runs a channel's transactions one at a time, highest priority first. AddTransaction may be
 * called while work is running: it inserts under the mutex and posts a dispatch to the task.
 * Dispatch takes the first entry, Start begins it, and SendStep builds and sends each step.
 * Replies, send results, time-outs and lost connections come back through the Process methods and
 * the reply timer, and lead to the next step, another try or Finish. Finish clears the current
 * transaction, hands it to its host and dispatches again. The mutex covers the waiting list and is
 * released before transactions are failed or completed, since those calls may come back into the
 * queue.
 */
#include "ChannelTransactionQueue.h"

#include "ChannelTrans.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TagCompletionCodes.h"
#include "TransactionHost.h"

#include <algorithm>

void ChannelTransactionQueueHost::CancelSendRequest() {}
void ChannelTransactionQueueHost::ResetProtocolHandler() {}
void ChannelTransactionQueueHost::FailOverConnection(char const*) {}
// The queue resets the protocol handler after a time-out for values of 1 and above, and also fails
// the connection over for exactly 2. The base therefore resets but does not fail over.
int ChannelTransactionQueueHost::GetActionOnTransactionTimeout()
{
    return 1;
}
void ChannelTransactionQueueHost::OnTransactionWaitingForConnection() {}
void ChannelTransactionQueueHost::OnTransactionFinished(CChannelTrans const&) {}
void ChannelTransactionQueueHost::OnQueueIdle() {}

ChannelTransactionQueue::ChannelTransactionQueue(ChannelTransactionQueueHost& host, CDriverTask& task)
    : m_Host(host), m_Task(task), m_pAlive(std::make_shared<ChannelTransactionQueue*>(this))
{
}

// Fails what is left without starting anything new, which is why it uses FailAndFinish and not
// Finish.
ChannelTransactionQueue::~ChannelTransactionQueue()
{
    // Goes first: timers and posted calls hold only a weak pointer to this, so one that runs later
    // finds no queue and does nothing.
    m_pAlive.reset();
    CancelReplyTimer();
    if (m_ReplyTimer != 0)
        m_Task.CancelScheduled(m_ReplyTimer);
    if (m_DelayTimer != 0)
        m_Task.CancelScheduled(m_DelayTimer);
    // CancelReplyTimer only disarms, so the scheduled timer was cancelled separately above. The
    // current pointer is cleared before the callbacks run, so they do not find a transaction that
    // is about to be handed over.
    if (CChannelTrans* current = m_pCurrent) {
        m_pCurrent = nullptr;
        FailAndFinish(current, 1, "Channel stopped");
    }
    std::deque<Waiting> waiting;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        waiting.swap(m_Waiting);
    }
    for (Waiting const& entry : waiting)
        FailAndFinish(entry.m_pTransaction, 1, "Channel stopped");
}

void ChannelTransactionQueue::SetReplyTimeoutMS(int64_t milliseconds)
{
    m_ReplyTimeout = std::max<int64_t>(milliseconds, 0);
}

// Counts the first send as well: 3 means one send and up to two repeats of a step. 0 is taken as
// 1.
void ChannelTransactionQueue::SetTries(unsigned int tries)
{
    m_Tries = std::max(tries, 1u);
}

void ChannelTransactionQueue::SetInterTransactionDelay(int64_t milliseconds)
{
    m_InterTransactionDelay = std::max<int64_t>(milliseconds, 0);
}

// Takes over the transaction. It is later delivered through its host, also when the queue is
// stopping and refuses it, so the caller must not use the pointer afterwards. A null transaction
// is ignored.
void ChannelTransactionQueue::AddTransaction(CChannelTrans* transaction, int priority)
{
    if (transaction == nullptr)
        return;
    priority = std::clamp(priority, 0, ShutdownPriority);
    transaction->m_Priority = priority;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bStopping || priority == ShutdownPriority) {
            // After the last entry of the same or a higher priority.
            auto at = std::find_if(m_Waiting.begin(), m_Waiting.end(),
                                   [priority](Waiting const& entry) { return entry.m_Priority < priority; });
            // With waiting priorities 2, 1, 0 a new entry of priority 1 goes in just before the 0,
            // so equal priorities keep their order of arrival.
            m_Waiting.insert(at, Waiting{transaction, priority});
            // Null now means that the list has taken it. Otherwise it is failed below, outside the
            // lock.
            transaction = nullptr;
        }
    }
    if (transaction != nullptr) {
        FailAndFinish(transaction, 1, "Channel stopped");
        return;
    }
    std::weak_ptr<ChannelTransactionQueue*> alive = m_pAlive;
    // Posted rather than called, so the transaction begins on the task and not inside the caller.
    m_Task.Post([alive] {
        if (auto queue = alive.lock())
            (*queue)->ScheduleNextTransaction();
    });
}

bool ChannelTransactionQueue::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pCurrent == nullptr && m_Waiting.empty();
}

unsigned int ChannelTransactionQueue::GetWaitingCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<unsigned int>(m_Waiting.size());
}

// Refuses new work except at ShutdownPriority, fails the waiting entries of other priorities and
// lets the current transaction end. Entries kept for the shutdown stay in their order and run
// next.
void ChannelTransactionQueue::RequestStop()
{
    std::deque<Waiting> refused;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
        std::deque<Waiting> kept;
        for (Waiting const& entry : m_Waiting)
            (entry.m_Priority == ShutdownPriority ? kept : refused).push_back(entry);
        m_Waiting.swap(kept);
    }
    for (Waiting const& entry : refused)
        FailAndFinish(entry.m_pTransaction, 1, "Channel stopped");
    // The reply the current transaction waits for comes within the reply
    // time-out or not at all: a longer wait of its own would hold the stop.
    m_bStopWaits = true;
    if (m_bReplyArmed && m_pCurrent != nullptr && m_ReplyTimeout > 0) {
        // For example, if the transaction allows itself 60 s and the channel's time-out is 2 s,
        // the deadline moves to 2 s from now. A deadline that is already nearer stays.
        int64_t const due = m_Task.GetClock().MonotonicNow().GetValue() + m_ReplyTimeout * CZVTimeInterval::Millisecond;
        if (due < m_ReplyDeadline) {
            m_ReplyDeadline = due;
            // Only a timer that would run too late is replaced. An earlier one can stay, because
            // OnReplyTimerDue moves it on to the deadline.
            if (m_ReplyTimer != 0 && m_ReplyTimerDue > due) {
                m_Task.CancelScheduled(m_ReplyTimer);
                m_ReplyTimer = 0;
            }
            if (m_ReplyTimer == 0)
                ScheduleReplyTimer(due);
        }
    }
    // Needed here for a queue that was already empty, where no Finish will follow to report it
    // idle.
    NotifyIfIdle();
}

bool ChannelTransactionQueue::TakeNext(CChannelTrans*& next, bool connected)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Waiting.empty())
        return false;
    CChannelTrans* const first = m_Waiting.front().m_pTransaction;
    // Only the first entry is looked at: one that needs a connection holds back those behind it,
    // so the order is kept. CanExecuteWhenNotConnected is called with the mutex held and must not
    // call back into methods that lock it, or it would deadlock.
    if (!connected && !first->CanExecuteWhenNotConnected())
        return false;
    next = first;
    m_Waiting.pop_front();
    return true;
}

// Turns nested calls into a loop. Finish calls this again, possibly from within Dispatch when a
// transaction ends as soon as it begins. The inner call then only sets a flag, so a long run of
// such transactions does not deepen the stack.
void ChannelTransactionQueue::ScheduleNextTransaction()
{
    if (m_bInDispatch) {
        m_bDispatchAgain = true;
        return;
    }
    m_bInDispatch = true;
    do {
        m_bDispatchAgain = false;
        Dispatch();
    } while (m_bDispatchAgain);
    m_bInDispatch = false;
}

void ChannelTransactionQueue::Dispatch()
{
    if (m_pCurrent != nullptr)
        return;
    // Keeps the pause between transactions. If the last one ended at 1000 ms and the delay is 50
    // ms, nothing starts before 1050 ms. The first transaction of the queue does not wait.
    if (m_bHasRun && m_InterTransactionDelay > 0) {
        int64_t const due = m_LastEnd + m_InterTransactionDelay * CZVTimeInterval::Millisecond;
        if (m_Task.GetClock().MonotonicNow().GetValue() < due) {
            // One timer is enough, however many additions arrive during the pause. Its callback
            // sets m_DelayTimer back to 0 so that a later pause can schedule a new one.
            if (m_DelayTimer == 0 && GetWaitingCount() > 0) {
                std::weak_ptr<ChannelTransactionQueue*> alive = m_pAlive;
                m_DelayTimer = m_Task.ScheduleAt(CZVTimestamp(due), [alive] {
                    if (auto queue = alive.lock()) {
                        (*queue)->m_DelayTimer = 0;
                        (*queue)->ScheduleNextTransaction();
                    }
                });
            }
            return;
        }
    }
    bool const connected = m_Host.IsIOHandlerConnected();
    CChannelTrans* next = nullptr;
    if (!TakeNext(next, connected)) {
        // Work is waiting but needs the link, so the host is told. The queue does not poll: it
        // tries again at the next call of ScheduleNextTransaction.
        if (!connected && GetWaitingCount() > 0)
            m_Host.OnTransactionWaitingForConnection();
        return;
    }
    Start(next);
}

void ChannelTransactionQueue::Start(CChannelTrans* transaction)
{
    m_pCurrent = transaction;
    m_HeldBytes.clear();
    // Each run takes one number, and its further steps and repeats keep it.
    transaction->m_RequestNumber = ++m_RequestNumber;
    // While it begins, the transaction may close the link; it is not failed
    // under its own feet.
    m_State = State::Beginning;
    if (!transaction->BeginTransaction(transaction->m_RequestNumber)) {
        Finish(transaction);
        return;
    }
    m_Step = 0;
    m_Try = 1;
    SendStep();
}

// Builds the current step afresh for each try, so BuildRequestFrame can be called several times
// with the same step number.
void ChannelTransactionQueue::SendStep()
{
    // A stopping channel sends nothing more for work that is not its
    // shutdown (no further try, no further step): the tag that asked for it
    // may be gone, and with it what a new request would be built from.
    if (m_bStopWaits && m_pCurrent->GetPriority() != ShutdownPriority) {
        m_pCurrent->FailTransaction(TagCompletionNotRunning, "Channel stopped");
        Finish(m_pCurrent);
        return;
    }
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    m_pCurrent->BuildRequestFrame(m_Step, frame, hints);
    // Armed before the send, so the time-out covers the sending too, and a step that only listens
    // is limited in the same way.
    ArmReplyTimer();
    if (frame.GetLength() == 0 && !hints.IsSendWhenEmpty()) {
        // Nothing to send: the step waits for what the peer sends next.
        m_bNoReply = false;
        m_State = State::WaitingForReply;
        return;
    }
    m_bNoReply = hints.IsNoReply();
    // Set before the host is called, because ProcessTxComplete ignores a completion that arrives
    // in any other state.
    m_State = State::Sending;
    // A refused send counts as failure reason 1. The base ProcessReplyFailure ends the transaction
    // on it. One that returns false is sent again while tries remain.
    if (!m_Host.SendTransactionRequest(frame, hints))
        HandleFailure(1);
}

// Sets the deadline, from the transaction's own time-out if it has one, otherwise the channel's.
// The scheduled timer is touched only when it would run too late, which saves a cancel and a new
// schedule for each step.
void ChannelTransactionQueue::ArmReplyTimer()
{
    int64_t timeout =
        m_pCurrent != nullptr && m_pCurrent->GetReplyTimeoutMS() > 0 ? m_pCurrent->GetReplyTimeoutMS() : m_ReplyTimeout;
    if (m_bStopWaits && m_ReplyTimeout > 0)
        timeout = std::min(timeout, m_ReplyTimeout);
    int64_t const due = m_Task.GetClock().MonotonicNow().GetValue() + timeout * CZVTimeInterval::Millisecond;
    m_bReplyArmed = true;
    m_ReplyDeadline = due;
    if (m_ReplyTimer != 0) {
        // Suppose the timer is due at 1000 ms and a step begun at 200 ms has its deadline at 1200
        // ms. The timer stays, finds the deadline still ahead at 1000 ms and is scheduled again
        // for 1200 ms.
        if (m_ReplyTimerDue <= due)
            return;
        m_Task.CancelScheduled(m_ReplyTimer);
        m_ReplyTimer = 0;
    }
    ScheduleReplyTimer(due);
}

void ChannelTransactionQueue::ScheduleReplyTimer(int64_t due)
{
    std::weak_ptr<ChannelTransactionQueue*> alive = m_pAlive;
    m_ReplyTimerDue = due;
    m_ReplyTimer = m_Task.ScheduleAt(CZVTimestamp(due), [alive] {
        if (auto queue = alive.lock()) {
            (*queue)->m_ReplyTimer = 0;
            (*queue)->OnReplyTimerDue();
        }
    });
}

void ChannelTransactionQueue::OnReplyTimerDue()
{
    // The reply came and no other wait has begun, so the timer lapses. The next ArmReplyTimer
    // schedules a new one.
    if (!m_bReplyArmed)
        return;
    if (m_Task.GetClock().MonotonicNow().GetValue() < m_ReplyDeadline) {
        ScheduleReplyTimer(m_ReplyDeadline);
        return;
    }
    m_bReplyArmed = false;
    OnReplyTimeout();
}

void ChannelTransactionQueue::CancelReplyTimer()
{
    // The task's timer stays: it finds nothing armed when it runs, or a
    // later deadline to wait for.
    m_bReplyArmed = false;
}

void ChannelTransactionQueue::OnReplyTimeout()
{
    if (m_pCurrent == nullptr || m_State == State::Idle || m_State == State::Beginning)
        return;
    // The request may still be on its way out. It is withdrawn and the protocol reset before
    // HandleFailure, which may send the step again at once.
    m_Host.CancelSendRequest();
    if (m_Host.GetActionOnTransactionTimeout() >= 1)
        m_Host.ResetProtocolHandler();
    HandleFailure(2);
}

void ChannelTransactionQueue::ProcessTxComplete()
{
    if (m_pCurrent == nullptr || m_State != State::Sending)
        return;
    m_State = State::WaitingForReply;
    m_pCurrent->OnSendRequestFrameComplete(m_Step);
    // Checks the pointer again because the callback above may have ended the transaction. A
    // request without a reply goes on as if an empty one had come, so ProcessReplyFrame still
    // decides whether another step follows.
    if (m_bNoReply && m_pCurrent != nullptr) {
        MessageHintsReceive hints(0);
        IORxFrameByteArray empty(nullptr, 0);
        HandleReply(hints, empty);
    }
}

void ChannelTransactionQueue::ProcessTxFailed(int reason)
{
    if (m_pCurrent == nullptr || m_State == State::Idle || m_State == State::Beginning)
        return;
    HandleFailure(reason);
}

// Returns false when the frame is not for the current transaction, so the caller can treat it as
// unsolicited. A reply is also accepted while the state is still Sending, as it may arrive before
// the send is reported complete.
bool ChannelTransactionQueue::ProcessSolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    if (m_pCurrent == nullptr || m_State == State::Idle || m_State == State::Beginning)
        return false;
    // Not the current request's reply: the channel takes it, the step waits on.
    if (m_HeldBytes.empty() && !m_pCurrent->IsReplyToRequest(m_Step, hints, frame))
        return false;
    HandleReply(hints, frame);
    return true;
}

// Starts the full time-out again from now: with 2000 ms, a keepalive 1500 ms into the wait moves
// the deadline to 3500 ms.
void ChannelTransactionQueue::ProcessRxKeepalive()
{
    if (m_pCurrent != nullptr && (m_State == State::Sending || m_State == State::WaitingForReply))
        ArmReplyTimer();
}

// Ends the current transaction without another try. Waiting ones stay queued. A transaction that
// is just beginning is left alone, since it may be changing the link itself.
void ChannelTransactionQueue::ProcessConnectionLost(std::string const& text)
{
    if (CChannelTrans* current = m_pCurrent; current != nullptr && m_State != State::Beginning) {
        m_Host.CancelSendRequest();
        current->FailTransaction(TagCompletionCommunicationFailure, text);
        Finish(current);
    }
}

// Gives the reply to the transaction and keeps what it did not consume for the next step. Consumed
// starts as the full length, so a transaction that leaves it unchanged has used everything.
void ChannelTransactionQueue::HandleReply(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    CancelReplyTimer();
    if (m_HeldBytes.empty()) {
        // Nothing held back: the transaction reads the frame as it came.
        unsigned int consumed = frame.GetLength();
        if (m_pCurrent->ProcessReplyFrame(m_Step, hints, frame, consumed)) {
            Finish(m_pCurrent);
            return;
        }
        // If 6 of 10 bytes are consumed, 4 are held. When the next frame brings 5 bytes, the
        // following step sees 9.
        if (consumed < frame.GetLength()) {
            m_HeldBytes.resize(frame.GetLength() - consumed);
            frame.GetBytes(consumed, static_cast<unsigned int>(m_HeldBytes.size()), m_HeldBytes.data());
        }
        ++m_Step;
        m_Try = 1;
        SendStep();
        return;
    }
    // Bytes the previous call left unconsumed come first.
    std::vector<unsigned char> bytes(m_HeldBytes);
    unsigned int const length = frame.GetLength();
    bytes.resize(m_HeldBytes.size() + length);
    if (length > 0)
        frame.GetBytes(0, length, bytes.data() + m_HeldBytes.size());
    // The bytes are in the local copy now. Clearing the held ones first means that only what this
    // call leaves over is kept.
    m_HeldBytes.clear();
    IORxFrameByteArray whole(bytes.data(), static_cast<unsigned int>(bytes.size()));
    unsigned int consumed = whole.GetLength();
    bool const finished = m_pCurrent->ProcessReplyFrame(m_Step, hints, whole, consumed);
    if (finished) {
        Finish(m_pCurrent);
        return;
    }
    if (consumed < bytes.size())
        m_HeldBytes.assign(bytes.begin() + consumed, bytes.end());
    ++m_Step;
    m_Try = 1;
    SendStep();
}

// The transaction has the first say. If it does not finish itself, the same step is repeated while
// tries remain, and after that the queue sets the final failure.
void ChannelTransactionQueue::HandleFailure(int reason)
{
    CancelReplyTimer();
    CChannelTrans* const current = m_pCurrent;
    if (current->ProcessReplyFailure(m_Step, reason)) {
        Finish(current);
        return;
    }
    if (m_Try < m_Tries) {
        ++m_Try;
        // Bytes left from an earlier reply are dropped, so the repeated request is answered by
        // fresh data only.
        m_HeldBytes.clear();
        SendStep();
        return;
    }
    if (reason == 2)
        current->FailTransaction(TagCompletionNoResponse, "No response");
    else
        current->FailTransaction(TagCompletionCommunicationFailure, "Communication failure");
    bool const failOver = reason == 2 && m_Host.GetActionOnTransactionTimeout() == 2;
    Finish(current);
    if (failOver)
        m_Host.FailOverConnection("No response");
}

void ChannelTransactionQueue::ResetStatistics()
{
    m_Completed = 0;
    m_Failed = 0;
}

// Ends a transaction that will not run on. The caller has already taken it out of the waiting list
// or the current pointer and must not hold the mutex. Unlike Finish, it neither calls
// OnTransactionFinished nor starts the next one.
void ChannelTransactionQueue::FailAndFinish(CChannelTrans* transaction, uint8_t code, std::string const& text)
{
    transaction->FailTransaction(code, text);
    ++m_Failed;
    transaction->CompleteTransaction();
    transaction->GetTransactionHost().DeliverCompletedTransaction(transaction);
}

// Ends the current transaction with the result already set in it. The order matters: the queue is
// free again before the callbacks run, the result is counted while the transaction is still the
// queue's, and after delivery the pointer is not used again.
void ChannelTransactionQueue::Finish(CChannelTrans* transaction)
{
    CancelReplyTimer();
    if (transaction == m_pCurrent) {
        m_pCurrent = nullptr;
        m_State = State::Idle;
        m_HeldBytes.clear();
        // The pause before the next transaction is measured from here, the end of this one, not
        // from its start.
        m_LastEnd = m_Task.GetClock().MonotonicNow().GetValue();
        m_bHasRun = true;
    }
    ++(transaction->IsSuccess() ? m_Completed : m_Failed);
    transaction->CompleteTransaction();
    m_Host.OnTransactionFinished(*transaction);
    transaction->GetTransactionHost().DeliverCompletedTransaction(transaction);
    ScheduleNextTransaction();
    NotifyIfIdle();
}

// Can report idle several times in a row, for example when RequestStop is called on an empty
// queue, so the host must accept repeats.
void ChannelTransactionQueue::NotifyIfIdle()
{
    if (m_pCurrent == nullptr && GetWaitingCount() == 0)
        m_Host.OnQueueIdle();
}

// Returns false when the transaction is neither current nor waiting, or is current but still
// beginning; in the latter case it simply runs on. True means it was failed as "Cancelled" and
// delivered.
bool ChannelTransactionQueue::CancelTransaction(CChannelTrans* transaction)
{
    if (transaction == nullptr)
        return false;
    if (transaction == m_pCurrent) {
        if (m_State == State::Beginning)
            return false;
        m_Host.CancelSendRequest();
        transaction->FailTransaction(TagCompletionFailed, "Cancelled");
        Finish(transaction);
        return true;
    }
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto at = std::find_if(m_Waiting.begin(), m_Waiting.end(),
                               [transaction](Waiting const& entry) { return entry.m_pTransaction == transaction; });
        if (at != m_Waiting.end()) {
            m_Waiting.erase(at);
            found = true;
        }
    }
    if (found) {
        FailAndFinish(transaction, TagCompletionFailed, "Cancelled");
        NotifyIfIdle();
    }
    return found;
}

// Fails the waiting transactions only; the current one goes on. The list is swapped out first, so
// work that a callback adds meanwhile stays queued and is not failed with the rest.
void ChannelTransactionQueue::FailOustandingTransactions(uint8_t code, std::string const& text)
{
    std::deque<Waiting> waiting;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        waiting.swap(m_Waiting);
    }
    for (Waiting const& entry : waiting)
        FailAndFinish(entry.m_pTransaction, code, text);
    if (!waiting.empty())
        NotifyIfIdle();
}
