#pragma once

// Abstract base of every listening server: one POSIX thread that waits in
// poll on at most two sockets of its own plus the read end of its event pipe,
// and hands readiness, time-outs and event bytes to the subclass:
//
//   OnSocketThreadStart -> loop { OnSocketThreadTimeout | OnSocketThreadEvent
//                                 | OnSocketEvent } -> OnSocketThreadExit
//
// One event byte is consumed per pass, in the order written; the byte 255 ends
// the loop. Lifecycle: not running -> StartSocketThread -> running -> loop
// ended (still "running") -> WaitForSocketServerShutdown sees the end ->
// DeleteStoppedSocketServer -> not running; StopSocketThread does all of it.
// The object may be started again afterwards. The owner stops the thread
// before destroying the object.
//
// The name is only a prefix of the log lines; the subclass constructor writes
// it into m_szName / m_nNameLength.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ZVPlatformExport.h"

class COutputLog;

class ZVPLATFORM_API CZVSocketThread {
public:
    // The event byte that stops the thread.
    static constexpr int StopEvent = 255;
    // The event byte of WakeSocketThread: ends a pause of the sockets and
    // reaches OnSocketThreadWake, never OnSocketThreadEvent.
    static constexpr int WakeEvent = 254;
    // Most sockets a socket thread watches.
    static constexpr int MaxSockets = 2;

    explicit CZVSocketThread(COutputLog* log);
    virtual ~CZVSocketThread();
    CZVSocketThread(CZVSocketThread const&) = delete;
    CZVSocketThread& operator=(CZVSocketThread const&) = delete;

    // Opens the subclass's sockets and enters them in m_Sockets /
    // m_nSocketCount; false when none could be made. Runs on the thread that
    // calls StartSocketThread.
    virtual bool CreateSockets() = 0;
    // Runs first on the socket thread.
    virtual void OnSocketThreadStart();
    // Monotonic time (CZVMonotonicClock, as now) of the next time-out; CZVTimestamp::Never (the
    // default) waits without one.
    virtual long long GetNextSocketThreadTimeout(long long now);
    // The time-out of GetNextSocketThreadTimeout has come.
    virtual void OnSocketThreadTimeout();
    // An event byte 0..253 from TriggerServerEvent.
    virtual void OnSocketThreadEvent(int event);
    // After WakeSocketThread (the pause of the sockets has ended). Base: nothing.
    virtual void OnSocketThreadWake();
    // One of the sockets is readable.
    virtual void OnSocketEvent(int socket) = 0;
    // Last call on the socket thread.
    virtual void OnSocketThreadExit();
    // Called by DeleteStoppedSocketServer on the caller's thread, after the
    // sockets and the pipe are closed.
    virtual void OnSocketThreadStopped();

    // Replaces the log (not owned; may be null).
    void SetOutputLog(COutputLog* log);
    // Creates the sockets, the event pipe and the thread. False (with nothing
    // left open) when any of them fails or when the thread is running already.
    bool StartSocketThread();
    // Writes the stop byte; does not wait.
    void BeginSocketServerShutdown();
    // True at once when not running; else waits up to ms milliseconds for the
    // thread to end and tells whether it ended.
    bool WaitForSocketServerShutdown(int ms);
    // When running: closes the sockets and the pipe, calls
    // OnSocketThreadStopped and clears running. A thread that has not ended
    // yet is told to stop and joined first.
    void DeleteStoppedSocketServer();
    // BeginSocketServerShutdown, waits for as long as it takes, then
    // DeleteStoppedSocketServer.
    void StopSocketThread();
    bool IsSocketServerRunning() const { return m_bRunning.load(); }
    // Writes the low byte of event to the pipe; any thread may call it while
    // the thread runs. 255 stops the thread instead of reaching
    // OnSocketThreadEvent; 254 is WakeSocketThread's.
    void TriggerServerEvent(int event);
    // Any thread: ends a pause of the sockets and runs OnSocketThreadWake on
    // the socket thread.
    void WakeSocketThread();
    // Any thread: the socket thread closes its sockets, so that no new
    // connection is taken (nor queued by the system) from now on; returns
    // once they are closed, or at once when the thread is not running. The
    // thread also closes them first when it is told to stop.
    void StopListening();

    // Information line prefixed with the name.
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Error line "<call>() failed. Error <error>: <text of error>".
    void PrintSocketError(int error, char const* call);
    // Closes every socket; the socket count becomes 0.
    void CloseSockets();

protected:
    COutputLog* m_pLog;
    char m_szName[32];
    unsigned m_nNameLength;
    std::atomic<bool> m_bRunning;
    pthread_t m_Thread;
    // Read end, write end; -1 while closed.
    int m_EventPipe[2];
    int m_nSocketCount;
    int m_Sockets[MaxSockets];

    // Socket thread only: the sockets are not watched until the monotonic time
    // (100-ns units) or a WakeSocketThread, whichever comes first. A socket
    // that stays readable while its event cannot be handled (accept() out of
    // descriptors) would otherwise wake the thread at once for ever.
    void PauseSockets(long long until);
    bool AreSocketsPaused() const { return m_nSocketsPausedUntil != 0; }

private:
    static void* ThreadProc(void* self);
    void ThreadMain();
    // Reads one event byte; false when the thread must stop.
    bool HandlePipeEvent();
    void WriteEventByte(unsigned char event);
    void ClosePipe();

    // The thread has been joined (by WaitForSocketServerShutdown or
    // DeleteStoppedSocketServer).
    bool m_bJoined;
    // 0, or the end of the pause of PauseSockets.
    long long m_nSocketsPausedUntil = 0;
    // A wake byte is in the pipe: at most one is, however many wakes come.
    std::atomic<bool> m_bWakePending {false};
    // StopListening: asked for, and done (or the thread has ended).
    std::atomic<bool> m_bStopListening {false};
    std::mutex m_ListeningLock;
    std::condition_variable m_ListeningClosed;
    bool m_bListeningClosed = false;
    // Socket thread: closes the sockets and tells StopListening.
    void CloseListeningSockets();
};
