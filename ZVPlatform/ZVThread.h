#pragma once

// Base class of the long-lived worker threads. Each object runs one POSIX
// thread that sleeps on a pipe of its own until its earliest time-out falls due
// or another thread posts it a one-byte event:
//
//   OnThreadStart -> loop { earliest time-out / OnThreadTimeout | OnThreadEvent }
//                 -> OnThreadStop
//
// Events 0..254 reach OnThreadEvent one per pass, in the order they were
// posted; the byte 255 ends the loop. A pending event is handled before a
// time-out that is due at the same time. The loop asks GetThreadEarliestTimeout
// again on every pass, so a time-out moved earlier takes effect after the next
// event or time-out.
//
// Lifecycle: created -> StartThread -> (loop ends by itself or by StopThread;
// IsThreadRunning stays true) -> WaitThread (joined, pipe closed) -> may be
// started again. The owner stops and waits before destroying the object: the
// destructor neither stops nor joins.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "ZVPlatformExport.h"

class COutputLog;
class CZVTimestamp;

class ZVPLATFORM_API CZVThread {
public:
    // The event byte that ends the loop.
    static constexpr unsigned int StopEvent = 255;

    CZVThread();
    explicit CZVThread(COutputLog* log);
    virtual ~CZVThread();
    CZVThread(CZVThread const&) = delete;
    CZVThread& operator=(CZVThread const&) = delete;

    // Time (100-ns units since 1601, UTC) at which the thread next wants
    // OnThreadTimeout; CZVTimestamp::Never waits without a time-out (default).
    virtual long long GetThreadEarliestTimeout(CZVTimestamp const& now);
    // Runs on the new thread before the loop; false skips the loop (OnThreadStop
    // still runs). Default true.
    virtual bool OnThreadStart();
    // The earliest time-out is due; false ends the loop. Default true.
    virtual bool OnThreadTimeout();
    // One posted event byte, 0..254. Default does nothing.
    virtual void OnThreadEvent(unsigned int event);
    // Runs on the thread after the loop, always. Default does nothing.
    virtual void OnThreadStop();

    void SetThreadName(std::string const& name);

    // Stores the log (not owned; may be null), creates the event pipe and the
    // thread. False (and nothing left open) when either cannot be created, or
    // when the object is already running.
    bool StartThread(COutputLog* log);
    // Posts the stop byte without waiting. False when not running or when the
    // byte could not be written.
    bool StopThread();
    // Joins the thread and closes the pipe; nothing when not running.
    void WaitThread();
    void StopThreadAndWait();
    // Posts the low 8 bits of the event from any thread, this one included.
    // Blocks while the pipe is full. Does nothing when the thread was never
    // started or has been joined.
    void DoThreadEvent(unsigned int event);

    bool IsThreadRunning() const { return m_bRunning.load(); }
    // 1 while an object that was started runs (and until it is joined), else 0.
    int32_t GetDisplayThreadId() const { return m_DisplayThreadId.load(); }
    pthread_t GetOSThreadId() const { return m_OSThread; }

    static pthread_t GetOSCurrentThreadId();
    static bool OSThreadIdEqual(pthread_t const& a, pthread_t const& b);
    static void SleepMilliseconds(int ms);

protected:
    // Label for the subclass's log messages; empty until SetThreadName.
    std::string m_ThreadName;
    // Log given to the constructor or to StartThread; not owned; may be null.
    COutputLog* m_pLog;

private:
    static void* ThreadProc(void* self);
    void ThreadMain();

    std::atomic<bool> m_bRunning;
    pthread_t m_OSThread;
    std::atomic<int32_t> m_DisplayThreadId;
    // Read end (used only by the thread) and write end (used by posters);
    // -1 while no pipe is open.
    int m_EventPipeRead;
    std::atomic<int> m_EventPipeWrite;
};
