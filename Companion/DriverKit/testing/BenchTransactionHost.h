#pragma once

// A transaction host for poll-rate benches, as the server's host is with the
// driver log off: each finished transaction goes to a hook on the channel's
// task and is then deleted; nothing is formatted or kept. The hook may queue
// the next transaction at once, as a register block's scan does on its
// task, and gives a waiting thread the result through BenchResultSignal.
#include "ChannelTrans.h"
#include "TransactionHost.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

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
