#pragma once

// A transaction host for poll-rate benches, as the server's host is with the
// driver log off: each finished transaction goes to a hook on the channel's
// task and is then deleted; nothing is formatted or kept. The hook may queue
// the next transaction at once, as a register block's scan does on its
// task, and gives a waiting thread the result through BenchResultSignal;
// BenchPollLoop puts the two together as the poll-rate benches run them.
#include "ChannelTrans.h"
#include "TransactionHost.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CBenchTransactionHost : public TransactionHost {
public:
    void DeliverCompletedTransaction(CChannelTrans* transaction) override
    {
        std::unique_ptr<CChannelTrans> const owned(transaction);
        if (m_OnComplete)
            m_OnComplete(*transaction);
    }
    // Set before the first transaction is queued.
    void SetOnComplete(std::function<void(CChannelTrans&)> hook) { m_OnComplete = std::move(hook); }

private:
    std::function<void(CChannelTrans&)> m_OnComplete;
};

// One result handed from the channel's task to a waiting thread.
class BenchResultSignal {
public:
    void Give(bool ok)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bDone = true;
            m_bOk = ok;
        }
        m_Changed.notify_all();
    }
    // The result given, false when none came within a minute.
    bool Take()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        bool const given = m_Changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_bDone; });
        m_bDone = false;
        return given && m_bOk;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bDone = false;
    bool m_bOk = false;
};

// The read loop of a poll-rate bench: reads queued by queueRead (each one a
// transaction completing into Host()) either chained on the channel's task,
// the next queued from the completion of the one before, as a register
// block's scans run, or queued one at a time from the bench's thread, which
// waits for each (one hand-off there and back per poll more). onEach sees
// every finished transaction first.
class BenchPollLoop {
public:
    explicit BenchPollLoop(std::function<void()> queueRead, std::function<void(CChannelTrans&)> onEach = {})
        : m_QueueRead(std::move(queueRead)), m_OnEach(std::move(onEach))
    {
        m_Host.SetOnComplete([this](CChannelTrans& done) {
            if (m_OnEach)
                m_OnEach(done);
            if (done.IsSuccess() && m_Left > 1) {
                --m_Left;
                m_QueueRead();
                return;
            }
            m_Signal.Give(done.IsSuccess());
        });
    }
    BenchPollLoop(BenchPollLoop const&) = delete;
    BenchPollLoop& operator=(BenchPollLoop const&) = delete;

    CBenchTransactionHost& Host() { return m_Host; }
    // Runs queue (one transaction into Host()) and waits for it; true when
    // it succeeded.
    bool RunOne(std::function<void()> const& queue)
    {
        m_Left = 0;
        queue();
        return m_Signal.Take();
    }
    // polls reads chained on the channel's task; true when all succeeded.
    bool ReadChained(int polls)
    {
        m_Left = polls;
        m_QueueRead();
        return m_Signal.Take();
    }
    // polls reads, each queued from this thread; true when all succeeded.
    bool ReadFromThisThread(int polls)
    {
        for (int i = 0; i < polls; ++i)
            if (!RunOne(m_QueueRead))
                return false;
        return true;
    }

private:
    std::function<void()> m_QueueRead;
    std::function<void(CChannelTrans&)> m_OnEach;
    CBenchTransactionHost m_Host;
    BenchResultSignal m_Signal;
    // Reads still to queue from the completions on the channel's task.
    int m_Left = 0;
};

// Keeps the faster of the best round so far and this one (a loaded machine
// only slows); failed is set when a round did not complete (rate zero).
template <typename Rate>
void KeepFasterRound(Rate& best, Rate const& round, double Rate::*perSecond, bool& failed)
{
    failed = failed || round.*perSecond == 0;
    if (round.*perSecond > best.*perSecond)
        best = round;
}

// Runs every side once per round, the sides in turn (so a slow spell of the
// machine falls on all of them), and keeps each side's fastest round in its
// best; false when a round of any side did not complete.
template <typename Rate>
bool KeepFastestRounds(int rounds, double Rate::*perSecond,
                       std::vector<std::pair<Rate*, std::function<Rate()>>> const& sides)
{
    bool failed = false;
    for (auto const& side : sides)
        *side.first = {};
    for (int round = 0; round < rounds; ++round)
        for (auto const& [best, run] : sides)
            KeepFasterRound(*best, run(), perSecond, failed);
    return !failed;
}
