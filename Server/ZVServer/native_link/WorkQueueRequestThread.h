#pragma once

// The "WorkQueue" thread: runs the request types that may take long (SQL
// Execute, Tag Data Log Retrieve All, Test Work Queue) in arrival order, away
// from the TCP worker threads, and posts each result back to its link as a
// CClientLinkMessageWorkQueueRequestComplete. It never touches a link. It
// also runs jobs that post their own results (the OPC UA logons).
#include <cstdint>
#include <functional>
#include <list>

#include "ZVCriticalSection.h"
#include "ZVServerExport.h"
#include "ZVThread.h"

class CClientReq;
class CServer;
class CZVTcpServer;

class SERVER_API CWorkQueueRequestThread : public CZVThread {
public:
    struct Request {
        CZVTcpServer* m_pTcpServer = nullptr;
        uint32_t m_LinkId = 0;
        // Holds the queue's reference.
        CClientReq* m_pReq = nullptr;
        // Work of another kind of link (no request): run as it is.
        std::function<void()> m_Job;
    };

    explicit CWorkQueueRequestThread(CServer* server, char const* threadName = "WorkQueue");
    ~CWorkQueueRequestThread() override;

    // Any thread: takes a reference on the request, appends it and wakes the
    // thread.
    void AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request);
    // Any thread: appends work that reports back to its link itself (an
    // OPC UA logon). Work still queued when the thread stops is dropped.
    void AddJob(std::function<void()> job);
    // Takes the front entry off the list; false when it is empty.
    bool GetNextRequest(Request& request);

    void OnThreadEvent(unsigned int event) override;
    // Releases every request still queued, without a reply.
    void OnThreadStop() override;

private:
    [[maybe_unused]] CServer* m_pServer;
    CZVCriticalSection m_Lock;
    std::list<Request> m_Requests;
};
