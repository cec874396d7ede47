#include "LogonCheckPool.h"

#include <algorithm>
#include <list>

#include "ClientLinkMessages.h"
#include "ClientReq.h"
#include "ZVScopedLock.h"
#include "ZVTcpServer.h"
#include "ZVThread.h"

class CLogonCheckPool::Worker : public CZVThread {
public:
    Worker(CLogonCheckPool& pool, std::string const& name) : m_Pool(pool) { SetThreadName(name); }
    void OnThreadEvent(unsigned int) override { m_Pool.RunWaitingWork(); }

private:
    CLogonCheckPool& m_Pool;
};

CLogonCheckPool::CLogonCheckPool(char const* threadName) : m_ThreadName(threadName)
{
    for (unsigned i = 0; i < ThreadCount; ++i)
        m_Workers.push_back(std::make_unique<Worker>(*this, m_ThreadName + " " + std::to_string(i + 1)));
}

CLogonCheckPool::~CLogonCheckPool()
{
    StopAndWait();
}

bool CLogonCheckPool::Start(COutputLog* log)
{
    bool running = false;
    for (auto const& worker : m_Workers)
        running = (worker->IsThreadRunning() || worker->StartThread(log)) || running;
    return running;
}

bool CLogonCheckPool::IsRunning() const
{
    return std::any_of(m_Workers.begin(), m_Workers.end(),
                       [](auto const& worker) { return worker->IsThreadRunning(); });
}

void CLogonCheckPool::StopAndWait()
{
    for (auto const& worker : m_Workers)
        worker->StopThread();
    for (auto const& worker : m_Workers)
        worker->WaitThread();
    std::map<std::string, std::deque<Work>> left;
    {
        CZVScopedLock lock(m_Lock);
        left.swap(m_Waiting);
        m_Turns.clear();
        m_Running.clear();
    }
    for (auto& [address, queue] : left)
        for (Work& work : queue)
            Drop(work);
}

void CLogonCheckPool::AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request,
                                 std::string const& address)
{
    request->AddRef();
    Work work;
    work.m_pTcpServer = tcpServer;
    work.m_LinkId = linkId;
    work.m_pReq = request;
    Add(std::move(work), address);
}

void CLogonCheckPool::AddJob(std::function<void()> job, std::string const& address)
{
    Work work;
    work.m_Job = std::move(job);
    Add(std::move(work), address);
}

void CLogonCheckPool::Add(Work work, std::string const& address)
{
    {
        CZVScopedLock lock(m_Lock);
        std::deque<Work>& queue = m_Waiting[address];
        if (queue.empty())
            m_Turns.push_back(address);
        queue.push_back(std::move(work));
    }
    // Every thread looks: those busy with a check look when it is done.
    bool queued = false;
    for (auto const& worker : m_Workers)
        queued = worker->DoThreadEvent(0) || queued;
    if (queued)
        return;
    // No thread takes work (the pool is stopped): the work goes unrun, as
    // work still waiting at the stop does.
    std::deque<Work> dropped;
    {
        CZVScopedLock lock(m_Lock);
        auto const found = m_Waiting.find(address);
        if (found != m_Waiting.end() && !found->second.empty()) {
            dropped.push_back(std::move(found->second.back()));
            found->second.pop_back();
            if (found->second.empty()) {
                m_Waiting.erase(found);
                m_Turns.erase(std::remove(m_Turns.begin(), m_Turns.end(), address), m_Turns.end());
            }
        }
    }
    for (Work& work : dropped)
        Drop(work);
}

bool CLogonCheckPool::TakeNext(Work& work, std::string& address)
{
    CZVScopedLock lock(m_Lock);
    for (auto turn = m_Turns.begin(); turn != m_Turns.end(); ++turn) {
        unsigned& running = m_Running[*turn];
        if (running >= ChecksPerAddress)
            continue;
        ++running;
        address = *turn;
        m_Turns.erase(turn);
        std::deque<Work>& queue = m_Waiting[address];
        work = std::move(queue.front());
        queue.pop_front();
        // The address's next check waits for the other addresses' turns.
        if (queue.empty())
            m_Waiting.erase(address);
        else
            m_Turns.push_back(address);
        return true;
    }
    return false;
}

void CLogonCheckPool::Finished(std::string const& address)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_Running.find(address);
    if (found != m_Running.end() && --found->second == 0)
        m_Running.erase(found);
}

void CLogonCheckPool::Run(Work& work)
{
    if (work.m_pReq == nullptr) {
        if (work.m_Job)
            work.m_Job();
        work.m_Job = nullptr;
        return;
    }
    ClientRequestResult const result = work.m_pReq->ProcessRequestAndBuildClientReply();
    // A link that has gone meanwhile drops the message (and its reference).
    work.m_pTcpServer->PostLinkMessage(
        new CClientLinkMessageWorkQueueRequestComplete(work.m_LinkId, work.m_pReq, result));
    work.m_pReq->Release();
    work.m_pReq = nullptr;
}

void CLogonCheckPool::Drop(Work& work)
{
    if (work.m_pReq != nullptr)
        work.m_pReq->Release();
    work.m_pReq = nullptr;
    work.m_Job = nullptr;
}

void CLogonCheckPool::RunWaitingWork()
{
    Work work;
    std::string address;
    while (TakeNext(work, address)) {
        Run(work);
        Finished(address);
        work = Work();
    }
}
