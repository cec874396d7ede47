#include "ZVThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "OutputLog.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"

CZVThread::CZVThread() : CZVThread(nullptr) {}

CZVThread::CZVThread(COutputLog* log)
    : m_pLog(log), m_bRunning(false), m_OSThread(), m_DisplayThreadId(0), m_bAcceptingEvents(false),
      m_EventPipeRead(-1), m_EventPipeWrite(-1)
{
}

// Releases only the name: the owner stops and joins before destroying.
CZVThread::~CZVThread() = default;

long long CZVThread::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    return CZVTimestamp::Never;
}

bool CZVThread::OnThreadStart()
{
    return true;
}

bool CZVThread::OnThreadTimeout()
{
    return true;
}

void CZVThread::OnThreadEvent(unsigned int event) {}

void CZVThread::OnThreadStop() {}

void CZVThread::SetThreadName(std::string const& name)
{
    m_ThreadName = name;
}

bool CZVThread::StartThread(COutputLog* log)
{
    // A second start while running would lose the first thread and its pipe.
    if (m_bRunning.load())
        return false;
    m_pLog = log;
    int ends[2];
    // Close-on-exec: a program started by the server must not hold the write
    // end, or the pipe would outlive the thread. The read end does not block,
    // so that the thread can empty the pipe when its loop ends.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    m_EventPipeRead = ends[0];
    {
        std::lock_guard<std::mutex> guard(m_PostMutex);
        m_EventPipeWrite = ends[1];
        m_bAcceptingEvents.store(true);
    }
    // Running and the display id are set before the thread exists, so that the
    // thread's own callbacks already see them.
    m_DisplayThreadId.fetch_add(1);
    m_bRunning.store(true);
    if (pthread_create(&m_OSThread, nullptr, &CZVThread::ThreadProc, this) != 0) {
        {
            std::lock_guard<std::mutex> guard(m_PostMutex);
            m_bAcceptingEvents.store(false);
            m_EventPipeWrite = -1;
        }
        m_bRunning.store(false);
        m_DisplayThreadId.fetch_sub(1);
        m_EventPipeRead = -1;
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    return true;
}

CZVThread::PostResult CZVThread::PostEventByte(unsigned char byte)
{
    std::lock_guard<std::mutex> guard(m_PostMutex);
    if (m_EventPipeWrite < 0)
        return PostResult::NotRunning;
    if (!m_bAcceptingEvents.load())
        return PostResult::Stopping;
    // One byte to a pipe is written whole or not at all; a signal may only
    // interrupt the wait for room.
    ssize_t written;
    do {
        written = write(m_EventPipeWrite, &byte, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1)
        return PostResult::Failed;
    if (byte == StopEvent)
        m_bAcceptingEvents.store(false);
    return PostResult::Queued;
}

bool CZVThread::StopThread()
{
    if (!m_bRunning.load())
        return false;
    PostResult const result = PostEventByte(static_cast<unsigned char>(StopEvent));
    return result == PostResult::Queued || result == PostResult::Stopping;
}

void CZVThread::WaitThread()
{
    if (!m_bRunning.load())
        return;
    int joined = pthread_join(m_OSThread, nullptr);
    if (joined != 0 && m_pLog != nullptr)
        m_pLog->PrintError("Thread '%s': pthread_join failed: %s", m_ThreadName.c_str(), std::strerror(joined));
    int closeError = 0;
    {
        // No post is writing while the write end closes.
        std::lock_guard<std::mutex> guard(m_PostMutex);
        m_bAcceptingEvents.store(false);
        if (close(m_EventPipeWrite) != 0)
            closeError = errno;
        m_EventPipeWrite = -1;
    }
    if (closeError != 0 && m_pLog != nullptr)
        m_pLog->PrintError("Thread '%s': closing the event pipe failed: %s", m_ThreadName.c_str(),
                           std::strerror(closeError));
    if (close(m_EventPipeRead) != 0 && m_pLog != nullptr)
        m_pLog->PrintError("Thread '%s': closing the event pipe failed: %s", m_ThreadName.c_str(),
                           std::strerror(errno));
    m_EventPipeRead = -1;
    m_bRunning.store(false);
    m_DisplayThreadId.store(0);
}

void CZVThread::StopThreadAndWait()
{
    StopThread();
    WaitThread();
}

bool CZVThread::DoThreadEvent(unsigned int event)
{
    return PostEventByte(static_cast<unsigned char>(event & 0xFFu)) == PostResult::Queued;
}

pthread_t CZVThread::GetOSCurrentThreadId()
{
    return pthread_self();
}

bool CZVThread::OSThreadIdEqual(pthread_t const& a, pthread_t const& b)
{
    return pthread_equal(a, b) != 0;
}

void CZVThread::SleepMilliseconds(int ms)
{
    if (ms <= 0)
        return;
    timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void* CZVThread::ThreadProc(void* self)
{
    static_cast<CZVThread*>(self)->ThreadMain();
    return nullptr;
}

void CZVThread::ThreadMain()
{
    if (OnThreadStart()) {
        for (;;) {
            CZVTimestamp const now = CZVMonotonicClock::Now();
            long long earliest = GetThreadEarliestTimeout(now);
            timeval tv;
            timeval const* wait = now.GetSelectTimeout(earliest, tv);
            // ppoll rather than select: no limit on the descriptor number, and
            // a time-out in microseconds of any length.
            timespec ts;
            timespec const* waitTs = nullptr;
            if (wait != nullptr) {
                ts.tv_sec = wait->tv_sec;
                ts.tv_nsec = static_cast<long>(wait->tv_usec) * 1000L;
                waitTs = &ts;
            }
            pollfd readable{m_EventPipeRead, POLLIN, 0};
            int ready = ppoll(&readable, 1, waitTs, nullptr);
            if (ready == 0) {
                if (!OnThreadTimeout())
                    break;
                continue;
            }
            if (ready < 0) {
                // A signal handled on this thread is no reason to stop it;
                // the next pass recomputes the time-out.
                if (errno == EINTR)
                    continue;
                break;
            }
            unsigned char event;
            ssize_t got = read(m_EventPipeRead, &event, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got != 1 || event == StopEvent)
                break;
            OnThreadEvent(event);
        }
    }
    // Nothing reads the pipe from here on: later posts are refused, and one
    // that found the pipe full and waits for room (holding the post lock) is
    // let through by emptying it.
    m_bAcceptingEvents.store(false);
    unsigned char pending[256];
    for (;;) {
        ssize_t const got = read(m_EventPipeRead, pending, sizeof pending);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        break;
    }
    OnThreadStop();
}
