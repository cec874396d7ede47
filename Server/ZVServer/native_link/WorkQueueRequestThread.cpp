/*
 * Runs queued requests and jobs one after another on a single thread. Producers append under the
 * lock and then raise an event; the thread takes entries off one at a time and runs them with the
 * lock free, so a slow request does not hold up producers.
 */
#include "WorkQueueRequestThread.h"

#include "ClientLinkMessages.h"
#include "ClientReq.h"
#include "ZVScopedLock.h"
#include "ZVTcpServer.h"

CWorkQueueRequestThread::CWorkQueueRequestThread(CServer* server, char const* threadName) : m_pServer(server)
{
    SetThreadName(threadName);
}

CWorkQueueRequestThread::~CWorkQueueRequestThread()
{
    // Requests queued while the thread never ran.
    OnThreadStop();
}

void CWorkQueueRequestThread::AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request)
{
    // Taken before the entry is visible: the thread may process and release the request as soon as
    // the lock is free.
    request->AddRef();
    {
        CZVScopedLock lock(m_Lock);
        m_Requests.push_back(Request {tcpServer, linkId, request, {}});
    }
    DoThreadEvent(0);
}

void CWorkQueueRequestThread::AddJob(std::function<void()> job)
{
    {
        CZVScopedLock lock(m_Lock);
        Request request;
        request.m_Job = std::move(job);
        m_Requests.push_back(std::move(request));
    }
    DoThreadEvent(0);
}

bool CWorkQueueRequestThread::GetNextRequest(Request& request)
{
    CZVScopedLock lock(m_Lock);
    if (m_Requests.empty())
        return false;
    request = std::move(m_Requests.front());
    m_Requests.pop_front();
    return true;
}

void CWorkQueueRequestThread::OnThreadEvent(unsigned int)
{
    Request request;
    // One event empties the whole list, so three entries behind a single wake-up all run, and an
    // event that finds the list empty does nothing.
    while (GetNextRequest(request)) {
        if (request.m_pReq == nullptr) {
            // Calling an empty function would throw.
            if (request.m_Job)
                request.m_Job();
            request = Request();
            continue;
        }
        ClientRequestResult const result = request.m_pReq->ProcessRequestAndBuildClientReply();
        // A link that has gone meanwhile drops the message (and its reference).
        request.m_pTcpServer->PostLinkMessage(
            new CClientLinkMessageWorkQueueRequestComplete(request.m_LinkId, request.m_pReq, result));
        request.m_pReq->Release();
    }
}

void CWorkQueueRequestThread::OnThreadStop()
{
    std::list<Request> left;
    {
        CZVScopedLock lock(m_Lock);
        // Swapping under the lock empties the queue, so a second call, as from the destructor,
        // releases nothing twice. Jobs are dropped unrun along with the local list.
        left.swap(m_Requests);
    }
    for (Request const& request : left)
        if (request.m_pReq != nullptr)
            request.m_pReq->Release();
}
