#pragma once

// Checks of user names and passwords (native User Logon, OPC UA UserName
// ActivateSession), away from the TCP worker threads. A check may take
// seconds: the operating system delays its answer to a wrong password. So
// checks run on several threads at once, and one client address has at most
// ChecksPerAddress of them running: a client that keeps sending wrong
// passwords waits behind its own checks, while the checks of other addresses
// go ahead. Waiting checks are taken address by address, in turn.
//
// Threads: any thread adds work; the pool's threads run it, and each piece of
// work reports back to its link itself (a posted link message). The owner
// starts and stops the pool; work still waiting when it stops is dropped.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZVCriticalSection.h"
#include "ZVServerExport.h"

class CClientReq;
class COutputLog;
class CZVTcpServer;

class SERVER_API CLogonCheckPool {
public:
    // Checks that run at once, whoever sends them.
    static constexpr unsigned ThreadCount = 8;
    // Checks of one client address that run at once.
    static constexpr unsigned ChecksPerAddress = 2;

    explicit CLogonCheckPool(char const* threadName);
    // Stops and waits for the threads.
    ~CLogonCheckPool();
    CLogonCheckPool(CLogonCheckPool const&) = delete;
    CLogonCheckPool& operator=(CLogonCheckPool const&) = delete;

    // Starts the threads that do not run; false when none runs.
    bool Start(COutputLog* log);
    bool IsRunning() const;
    // Stops the threads, waits for them and drops the work still waiting.
    void StopAndWait();

    // Runs the request's ProcessRequestAndBuildClientReply and posts a
    // CClientLinkMessageWorkQueueRequestComplete to its link. Takes a
    // reference on the request while it waits and runs.
    void AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request, std::string const& address);
    // Runs a job that reports to its link itself.
    void AddJob(std::function<void()> job, std::string const& address);

private:
    class Worker;
    struct Work {
        CZVTcpServer* m_pTcpServer = nullptr;
        uint32_t m_LinkId = 0;
        // Holds the pool's reference.
        CClientReq* m_pReq = nullptr;
        std::function<void()> m_Job;
    };

    void Add(Work work, std::string const& address);
    // The next work whose address has a check to spare, counted as running;
    // false when there is none.
    bool TakeNext(Work& work, std::string& address);
    void Finished(std::string const& address);
    static void Run(Work& work);
    static void Drop(Work& work);
    // Runs work until none can be taken (on a pool thread).
    void RunWaitingWork();

    std::string m_ThreadName;
    std::vector<std::unique_ptr<Worker>> m_Workers;
    CZVCriticalSection m_Lock;
    // Under the lock: waiting work by address; the addresses with waiting
    // work in the order of their turns; the checks running by address.
    std::map<std::string, std::deque<Work>> m_Waiting;
    std::deque<std::string> m_Turns;
    std::map<std::string, unsigned> m_Running;
};
