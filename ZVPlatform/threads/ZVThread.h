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
//
// Posting: any thread may post (DoThreadEvent, StopThread) at any time,
// also while another thread stops or joins this one. A post is queued only
// while the loop still takes events; once the stop byte has been posted or
// the loop has ended, and after WaitThread, a post does nothing and says so
// in its result. Posts are queued under a lock of the object, so a post
// never writes to a pipe that is being closed, and every post that was
// queued lies ahead of the stop byte.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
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

    // When the thread next wants OnThreadTimeout, on the clock of now: the
    // monotonic clock (CZVMonotonicClock), so a deadline is now plus what is
    // left of it; CZVTimestamp::Never waits without a time-out (default).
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
    // Posts the stop byte without waiting. True when the thread is stopping:
    // the byte was posted now or before, or the loop has already ended. False
    // when not running (never started, or joined) or when the byte could not
    // be written.
    bool StopThread();
    // Joins the thread and closes the pipe; nothing when not running. One
    // thread at a time (the owner) joins.
    void WaitThread();
    void StopThreadAndWait();
    // Posts the low 8 bits of the event from any thread, this one included;
    // the byte 255 is the stop byte, as StopThread posts it. True when the
    // byte was queued: the loop handles it, in order, unless the loop ends by
    // itself first. False, doing nothing, when the thread was never started,
    // is stopping (the stop byte was posted or the loop has ended) or has been
    // joined. Blocks while the pipe is full and the loop runs.
    bool DoThreadEvent(unsigned int event);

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
    enum class PostResult { Queued, Stopping, NotRunning, Failed };

    static void* ThreadProc(void* self);
    void ThreadMain();
    // Writes the byte to the pipe while the loop takes events.
    PostResult PostEventByte(unsigned char byte);

    std::atomic<bool> m_bRunning;
    pthread_t m_OSThread;
    std::atomic<int32_t> m_DisplayThreadId;
    // Held while a byte is written and while the write end is opened or
    // closed.
    std::mutex m_PostMutex;
    // The loop takes events: set (under the lock) by StartThread; cleared by
    // posting the stop byte (under the lock) and by the thread when its loop
    // ends (it then empties the pipe, so a post blocked on a full pipe goes on).
    std::atomic<bool> m_bAcceptingEvents;
    // Read end (used only by the thread; non-blocking) and write end (used by
    // posters, under the lock); -1 while no pipe is open.
    int m_EventPipeRead;
    int m_EventPipeWrite;
};
