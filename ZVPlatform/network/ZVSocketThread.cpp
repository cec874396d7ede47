/*
 * Runs a poll loop on its own thread and steers it from other threads with single bytes sent
 * through a pipe. Starting opens the sockets and the pipe before the thread exists; the loop then
 * turns readiness, time-outs and bytes into virtual calls. Stopping sends a byte, joins the thread
 * and only then closes the pipe. Requests to wake or to stop listening are atomic flags set before
 * their byte is written, and a mutex with a condition variable reports back that the sockets are
 * closed.
 */
#include "ZVSocketThread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include "OutputLog.h"
#include "ZVError.h"
#include "ZVEventPipe.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"
#include "ZVPrefixedLog.h"

CZVSocketThread::CZVSocketThread(COutputLog* log)
    : m_pLog(log), m_szName {}, m_nNameLength(0), m_bRunning(false), m_Thread {}, m_EventPipe {-1, -1},
      m_nSocketCount(0), m_Sockets {-1, -1}, m_bJoined(true)
{
}

CZVSocketThread::~CZVSocketThread() = default;

void CZVSocketThread::OnSocketThreadStart() {}

long long CZVSocketThread::GetNextSocketThreadTimeout(long long)
{
    return CZVTimestamp::Never;
}

void CZVSocketThread::OnSocketThreadTimeout() {}

void CZVSocketThread::OnSocketThreadEvent(int) {}

void CZVSocketThread::OnSocketThreadWake() {}

void CZVSocketThread::OnSocketThreadExit() {}

void CZVSocketThread::OnSocketThreadStopped() {}

void CZVSocketThread::SetOutputLog(COutputLog* log)
{
    m_pLog = log;
}

bool CZVSocketThread::StartSocketThread()
{
    PrintLog("Starting thread...");
    // The flag stays set after the loop has ended by itself, so a restart needs
    // DeleteStoppedSocketServer first.
    if (m_bRunning)
        return false;
    if (!CreateSockets()) {
        CloseSockets();
        return false;
    }
    // Clears what an earlier run left, while no thread can see it yet. A stale m_bWakePending
    // would make WakeSocketThread hold back its byte, and the new thread would not wake.
    m_bWakePending = false;
    m_nSocketsPausedUntil = 0;
    m_bStopListening = false;
    {
        std::lock_guard<std::mutex> lock(m_ListeningLock);
        m_bListeningClosed = false;
    }
    if (int const pipeError = ZVOpenEventPipe(m_EventPipe)) {
        PrintSocketError(pipeError, "pipe");
        CloseSockets();
        return false;
    }
    int error = pthread_create(&m_Thread, nullptr, ThreadProc, this);
    if (error != 0) {
        PrintSocketError(error, "pthread_create");
        CloseSockets();
        ClosePipe();
        return false;
    }
    m_bJoined = false;
    m_bRunning = true;
    return true;
}

void CZVSocketThread::BeginSocketServerShutdown()
{
    PrintLog("Sending shutdown command");
    WriteEventByte(StopEvent);
}

bool CZVSocketThread::WaitForSocketServerShutdown(int ms)
{
    if (!m_bRunning || m_bJoined)
        return true;
    // On the monotonic clock: a wall clock set back would hold the join.
    timespec ts {};
    // The join takes an absolute deadline, so ms is added to the current time. Both nanosecond
    // parts are below one second, so one carry is enough: 1500 ms added to 10 s and 700000000 ns
    // gives 11 s and 1200000000 ns, then 12 s and 200000000 ns.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1000000000L;
    }
    int error = pthread_clockjoin_np(m_Thread, nullptr, CLOCK_MONOTONIC, &ts);
    if (error == 0) {
        // A thread may be joined only once; this flag keeps later calls here and in
        // DeleteStoppedSocketServer from trying again.
        m_bJoined = true;
        return true;
    }
    if (error != ETIMEDOUT) {
        // Not a time-out: waiting again would never succeed, so join for good.
        PrintSocketError(error, "pthread_clockjoin_np");
        error = pthread_join(m_Thread, nullptr);
        if (error != 0)
            PrintSocketError(error, "pthread_join");
        m_bJoined = true;
        return true;
    }
    return false;
}

void CZVSocketThread::DeleteStoppedSocketServer()
{
    PrintLog("Delete stopped TCP Server...");
    if (!m_bRunning)
        return;
    if (!m_bJoined) {
        // The sockets and the pipe must not be closed under a running thread.
        WriteEventByte(StopEvent);
        int error = pthread_join(m_Thread, nullptr);
        if (error != 0)
            PrintSocketError(error, "pthread_join");
        m_bJoined = true;
    }
    CloseSockets();
    ClosePipe();
    // Runs while m_bRunning is still true, so a StartSocketThread called from this hook would
    // return false.
    OnSocketThreadStopped();
    m_bRunning = false;
}

void CZVSocketThread::StopSocketThread()
{
    PrintLog("Stopping thread...");
    if (!m_bRunning)
        return;
    BeginSocketServerShutdown();
    // There is no upper limit: a subclass handler that does not return keeps the caller here.
    if (!WaitForSocketServerShutdown(500)) {
        while (!WaitForSocketServerShutdown(1000)) {
        }
    }
    DeleteStoppedSocketServer();
}

void CZVSocketThread::TriggerServerEvent(int event)
{
    // Only the low byte travels, so 259 arrives as 3, and -1 becomes 255, which is the stop byte.
    WriteEventByte(static_cast<unsigned char>(event & 0xFF));
}

void CZVSocketThread::WakeSocketThread()
{
    // Only the caller that turns the flag from false to true writes a byte. Further wakes are
    // merged into that one until the socket thread clears the flag, so they cannot fill the pipe.
    if (!m_bWakePending.exchange(true))
        WriteEventByte(static_cast<unsigned char>(WakeEvent));
}

void CZVSocketThread::StopListening()
{
    if (!m_bRunning.load())
        return;
    // Must be stored before the byte is written, so that the thread finds the request when it
    // handles the wake.
    m_bStopListening = true;
    // A wake-up already pending is handled after this store.
    m_bWakePending = true;
    WriteEventByte(static_cast<unsigned char>(WakeEvent));
    std::unique_lock<std::mutex> lock(m_ListeningLock);
    // The condition also covers sockets closed before the wait begins and wake-ups without a
    // cause. A thread that leaves its loop sets it too, so the caller is released then as well.
    m_ListeningClosed.wait(lock, [this] { return m_bListeningClosed; });
}

void CZVSocketThread::CloseListeningSockets()
{
    // Can run twice in one run, on request and again when the loop ends; the second time the count
    // is 0 and only the flag is set again.
    if (m_nSocketCount != 0) {
        PrintLog("Closing the listening sockets");
        CloseSockets();
    }
    std::lock_guard<std::mutex> lock(m_ListeningLock);
    m_bListeningClosed = true;
    m_ListeningClosed.notify_all();
}

void CZVSocketThread::PauseSockets(long long until)
{
    m_nSocketsPausedUntil = until;
}

void CZVSocketThread::PrintLog(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA(m_szName, m_nNameLength, format, args);
    va_end(args);
}

void CZVSocketThread::PrintSocketError(int error, char const* call)
{
    if (m_pLog == nullptr)
        return;
    char text[256];
    ZVFormatMessage(error, text, sizeof text);
    ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "%s() failed. Error %u: %s", call,
                  static_cast<unsigned>(error), text);
}

void CZVSocketThread::CloseSockets()
{
    for (int i = 0; i < m_nSocketCount; ++i) {
        if (m_Sockets[i] != -1 && close(m_Sockets[i]) != 0)
            PrintSocketError(errno, "close");
        m_Sockets[i] = -1;
    }
    // With a count of 0 the loop goes on watching the pipe alone.
    m_nSocketCount = 0;
}

void* CZVSocketThread::ThreadProc(void* self)
{
    static_cast<CZVSocketThread*>(self)->ThreadMain();
    return nullptr;
}

void CZVSocketThread::ThreadMain()
{
    PrintLog("Listen thread started");
    OnSocketThreadStart();
    for (;;) {
        // poll, not select: descriptors of a busy server pass FD_SETSIZE.
        pollfd fds[1 + MaxSockets] {};
        // The pipe always has slot 0, so stop and wake bytes get through even while the sockets
        // are paused or closed.
        fds[0].fd = m_EventPipe[0];
        fds[0].events = POLLIN;
        CZVTimestamp now = CZVMonotonicClock::Now();
        if (m_nSocketsPausedUntil != 0 && now.GetValue() >= m_nSocketsPausedUntil)
            m_nSocketsPausedUntil = 0;
        int count = m_nSocketCount < MaxSockets ? m_nSocketCount : MaxSockets;
        // Leaves the sockets open but out of the poll set; new connections wait in the system's
        // queue until the pause ends.
        if (m_nSocketsPausedUntil != 0)
            count = 0;
        for (int i = 0; i < count; ++i) {
            fds[1 + i].fd = m_Sockets[i];
            fds[1 + i].events = POLLIN;
        }

        // Kept apart from the end of the pause so that a time-out can be told from it. With a
        // pause until 500 and a subclass time of 800, poll returns at 500, no time-out is
        // reported, and the next pass watches the sockets again.
        long long const subclassNext = GetNextSocketThreadTimeout(now.GetValue());
        long long next = subclassNext;
        if (m_nSocketsPausedUntil != 0 && m_nSocketsPausedUntil < next)
            next = m_nSocketsPausedUntil;
        timespec ts {};
        timespec const* timeout = ZVPollTimeout(now, next, ts);

        int result = ppoll(fds, static_cast<nfds_t>(1 + count), timeout, nullptr);
        if (result == 0) {
            // The end of a pause alone is no time-out of the subclass.
            if (next == subclassNext || CZVMonotonicClock::NowValue() >= subclassNext)
                OnSocketThreadTimeout();
            continue;
        }
        if (result < 0) {
            int error = errno;
            if (error == EINTR) {
                PrintLog("poll() returned %d, errno = EINTR", result);
                // Starting the pass again recomputes the wait from the current time, so signals do
                // not push the deadline back.
                continue;
            }
            PrintLog("poll() returned %d, errno = %d", result, error);
            PrintLog("Don't know how to recover so quitting thread loop");
            break;
        }
        // Handled before the sockets, so a stop byte ends the loop before another connection is
        // taken in this pass.
        if (fds[0].revents != 0 && !HandlePipeEvent())
            break;
        // The pipe event may just have closed the sockets, and fds still holds their old numbers,
        // which the system may have given to other files. Reading the flag without the lock works
        // here because, while the thread runs, only this thread writes it.
        for (int i = 0; i < count && !m_bListeningClosed; ++i) {
            // Errors and hang-ups go to the subclass too; if they were ignored, poll would return
            // at once on every pass.
            if (fds[1 + i].revents & (POLLIN | POLLERR | POLLHUP))
                OnSocketEvent(fds[1 + i].fd);
        }
    }
    // No connection is taken, nor queued by the system, while the rest stops.
    CloseListeningSockets();
    OnSocketThreadExit();
    PrintLog("Listen thread exiting");
}

bool CZVSocketThread::HandlePipeEvent()
{
    unsigned char event = 0;
    int error = 0;
    if (!ZVReadEventByte(m_EventPipe[0], event, error)) {
        // A zero-byte read means the write end is gone: nothing can wake the
        // thread any more, so it stops as on a failed read.
        PrintLog("pipe read returns error %d", error);
        return false;
    }
    if (event == StopEvent) {
        PrintLog("Listen thread has received an exit request");
        return false;
    }
    if (event == WakeEvent) {
        // Cleared before the request is checked and the hook runs, so a wake arriving meanwhile
        // writes a new byte and is not lost.
        m_bWakePending = false;
        m_nSocketsPausedUntil = 0;
        if (m_bStopListening.load())
            CloseListeningSockets();
        OnSocketThreadWake();
        return true;
    }
    OnSocketThreadEvent(event);
    return true;
}

void CZVSocketThread::WriteEventByte(unsigned char event)
{
    // Before a start and after the pipe is closed there is no write end, and the byte is silently
    // dropped.
    if (m_EventPipe[1] == -1)
        return;
    if (int const error = ZVWriteEventByte(m_EventPipe[1], event))
        PrintSocketError(error, "write");
}

void CZVSocketThread::ClosePipe()
{
    ZVCloseEventPipe(m_EventPipe, [this](int error) { PrintSocketError(error, "close"); });
}
