#pragma once

// An asynchronous server link on a thread of its own. The application's
// thread starts and stops the thread, connects, queues requests and drains
// the application queue; the link thread does all socket work, woken through
// a pipe (one byte per event), and hands every result back through the
// application queue: it calls the callback's OnAsyncServerLinkHostEvents, and
// the application then calls ProcessAllApplicationHostEvents on its own
// thread, where OnAppConnectionStateChange and OnAppRequestComplete run.
//
// Stopping the thread closes nothing: the connection stays as it is until
// the owner disconnects (with the thread running again) or deletes the link.
#include <atomic>
#include <list>
#include <thread>

#include "AsyncServerLink.h"
#include "AsyncServerLinkCallback.h"
#include "ClientServerLinkInterface.h"
#include "ZVWaitEvent.h"

class CErrorLog;

class CLIENT_API AsyncServerLinkThread : public AsyncServerLink, public ClientServerLinkInterface {
public:
    // Bytes on the wake-up pipe.
    enum ThreadEvent : uint8_t {
        EventStop = 0,
        EventConnect = 1,
        EventRequest = 2,
        EventDisconnect = 3,
        // The clock has moved: the deadlines are looked at again.
        EventClockMoved = 4,
    };

    // The callback is not owned and must outlive the thread.
    explicit AsyncServerLinkThread(AsyncServerLinkCallback* callback);
    // Stops the thread, drops the connection without callbacks and deletes
    // every request the link still holds.
    ~AsyncServerLinkThread() override;

    // False when the thread runs already or the pipe or thread cannot be made.
    bool StartAsyncServerLinkThread();
    // Safe when not running.
    void StopAsyncServerLinkThread();
    bool IsThreadRunning() const { return m_bRunning; }

    // The thread must be running; false unless Not connected.
    bool StartConnection(CLinkParameters const& parameters);
    // StartConnection with the parameters held.
    bool ResumeConnection();
    bool StartDisconnection();
    // Queues the request; the link owns it from then on. Its completion
    // arrives through OnAppRequestComplete, which may not delete it.
    bool StartRequest(CServerReq* req);
    // Runs the request and waits for it; the caller keeps it. False when
    // another synchronous request is pending, or with message 102 holding
    // the request's error. Never from the thread that drains the
    // application queue.
    bool ExecuteRequestSynchronously(CServerReq* req, CErrorLog& log);
    // Delivers every waiting event, one at a time, on the caller's thread.
    void ProcessAllApplicationHostEvents();
    // Tells the link thread that its clock has moved.
    void OnClockMoved();

    uint16_t GetServerLinkVersion() const override { return GetServerLinKVersion(); }
    bool SupportsFeature(unsigned test) const override { return AsyncServerLink::SupportsFeature(test); }
    void GetAlarmActorID(std::string& text) const override { AsyncServerLink::GetAlarmActorID(text); }
    bool StartServerRequest(CServerReq* req) override { return StartRequest(req); }

    // The application's handlers, on its own thread. A completed request is
    // deleted after OnAppRequestComplete returns.
    virtual void OnAppConnectionStateChange(ConnectionState state) = 0;
    virtual void OnAppRequestComplete(CServerReq* req) = 0;

protected:
    void CompleteRequest(CServerReq* req, bool wake) override;
    void DropRequest(CServerReq* req) override;
    void PostConnectionStateChange(ConnectionState state) override;
    void OnRequestQueuePurge() override;

private:
    struct ApplicationEvent {
        ConnectionState m_State;
        CServerReq* m_pRequest; // a completed request; null for a state change
    };

    void ThreadMain();
    // One poll round; false ends the thread.
    bool RunOnce();
    bool WriteEvent(ThreadEvent event);
    void ClosePipe();

    std::atomic<bool> m_bRunning {false};
    std::thread m_Thread;
    int m_PipeRead = -1;
    int m_PipeWrite = -1;
    AsyncServerLinkCallback* m_pCallback;
    CZVCriticalSection m_ApplicationQueueLock;
    std::list<ApplicationEvent> m_ApplicationQueue;
    CServerReq* m_pSyncRequest = nullptr;
    CZVWaitEvent m_SyncEvent;
};
