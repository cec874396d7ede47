/*
 * The application's thread and the link thread meet here through a wake-up pipe and a locked
 * queue. Calls such as StartRequest hand over their data first and then write one byte, and
 * RunOnce, looping on the link thread, turns each byte, socket event or expired deadline into a
 * call on the base link. Results come back through CompleteRequest and PostConnectionStateChange
 * into the application queue, which ProcessAllApplicationHostEvents drains on its caller's thread.
 * A synchronous request bypasses that queue: its waiting caller is released through m_SyncEvent.
 */
#include "AsyncServerLinkThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "ClientApiModule.h"
#include "ErrorLog.h"
#include "ServerReq.h"
#include "ZVScopedLock.h"

AsyncServerLinkCallback::~AsyncServerLinkCallback() = default;

ClientServerLinkInterface::~ClientServerLinkInterface() = default;

AsyncServerLinkThread::AsyncServerLinkThread(AsyncServerLinkCallback* callback) : m_pCallback(callback) {}

// The thread is joined first, so nothing else is using the link while it is discarded. Discarding
// happens in this body because virtual calls still reach this class's overrides here; from the
// base destructor they would not.
AsyncServerLinkThread::~AsyncServerLinkThread()
{
    StopAsyncServerLinkThread();
    DiscardServerLink();
    for (ApplicationEvent const& event : m_ApplicationQueue)
        delete event.m_pRequest;
}

bool AsyncServerLinkThread::StartAsyncServerLinkThread()
{
    if (m_bRunning)
        return false;
    {
        // Reports of links from before a stop that the application did not
        // take before it stopped (the end of the link it closed on its way
        // out): a new start would take them for its own new link's.
        CZVScopedLock lock(m_ApplicationQueueLock);
        for (ApplicationEvent const& event : m_ApplicationQueue)
            delete event.m_pRequest;
        m_ApplicationQueue.clear();
    }
    PrintToLog("Start AsyncServerLink thread...");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        PrintErrorToLog("Cannot create the wake-up pipe, errno = %d", errno);
        return false;
    }
    m_PipeRead = fds[0];
    m_PipeWrite = fds[1];
    // Set before the thread exists, so requests made as early as OnAsyncServerLinkThreadStart
    // already find the link running. Both failure paths leave it false.
    m_bRunning = true;
    try {
        m_Thread = std::thread([this] { ThreadMain(); });
    } catch (std::system_error const& error) {
        PrintErrorToLog("Cannot start the AsyncServerLink thread: %s", error.what());
        m_bRunning = false;
        ClosePipe();
        return false;
    }
    PrintToLog("...AsyncServerLink thread started");
    return true;
}

void AsyncServerLinkThread::StopAsyncServerLinkThread()
{
    if (!m_bRunning)
        return;
    PrintToLog("Stop AsyncServerLink thread...");
    WriteEvent(EventStop);
    // The pipe is closed only after the join, because the link thread polls and reads its other
    // end until it leaves the loop.
    if (m_Thread.joinable())
        m_Thread.join();
    ClosePipe();
    m_bRunning = false;
    PrintToLog("...AsyncServerLink thread stopped");
}

void AsyncServerLinkThread::ClosePipe()
{
    for (int* fd : {&m_PipeRead, &m_PipeWrite}) {
        // Setting each descriptor to -1 makes a second call harmless and lets WriteEvent refuse to
        // write once the pipe is gone.
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

bool AsyncServerLinkThread::WriteEvent(ThreadEvent event)
{
    if (m_PipeWrite < 0)
        return false;
    uint8_t const byte = event;
    ssize_t written;
    do
        written = write(m_PipeWrite, &byte, 1);
    while (written < 0 && errno == EINTR);
    return written == 1;
}

bool AsyncServerLinkThread::StartConnection(CLinkParameters const& parameters)
{
    // The order matters: nothing is prepared without a running thread, and the thread is woken
    // only once the parameters are in place.
    return m_bRunning && PrepareConnection(&parameters) && WriteEvent(EventConnect);
}

bool AsyncServerLinkThread::ResumeConnection()
{
    return m_bRunning && PrepareConnection(nullptr) && WriteEvent(EventConnect);
}

bool AsyncServerLinkThread::StartDisconnection()
{
    WriteEvent(EventDisconnect);
    return true;
}

bool AsyncServerLinkThread::StartRequest(CServerReq* req)
{
    // Queued before the wake-up, so the link thread finds the request when it reads the byte.
    QueueRequest(req);
    WriteEvent(EventRequest);
    return true;
}

void AsyncServerLinkThread::OnClockMoved()
{
    WriteEvent(EventClockMoved);
}

bool AsyncServerLinkThread::ExecuteRequestSynchronously(CServerReq* req, CErrorLog& log)
{
    {
        CZVScopedLock lock(m_ApplicationQueueLock);
        // There is one slot for a waiting request. CompleteRequest and DropRequest recognise the
        // request by this pointer, so it has to be set before the request is queued.
        if (m_pSyncRequest != nullptr)
            return false;
        m_pSyncRequest = req;
    }
    if (m_bRunning) {
        StartRequest(req);
        m_SyncEvent.WaitForEvent();
    } else {
        // Nobody would ever answer it.
        CZVScopedLock lock(m_ApplicationQueueLock);
        m_pSyncRequest = nullptr;
        req->FailRequestDueToServerOffline();
    }
    // Success is judged by an empty error message, whichever way the request ended.
    if (req->GetError().m_Message.empty())
        return true;
    // The server's text goes in as an argument of "%s", so percent signs inside it are not taken
    // for format directives.
    log.LogError(g_ClientApiModule, ZVCLI_MSG_TEXT, req->GetError().m_Message.c_str());
    return false;
}

void AsyncServerLinkThread::CompleteRequest(CServerReq* req, bool wake)
{
    {
        CZVScopedLock lock(m_ApplicationQueueLock);
        // The waiting caller owns this request, so it is neither queued nor deleted. The slot is
        // cleared before the event is set, which frees it for the next synchronous request.
        if (req == m_pSyncRequest) {
            m_pSyncRequest = nullptr;
            m_SyncEvent.SetEvent();
            return;
        }
        // The state is only a filler here: a non-null request makes
        // ProcessAllApplicationHostEvents ignore it.
        m_ApplicationQueue.push_back({ConnectionConnected, req});
    }
    // Called after the lock is released, so a callback that drains the queue directly can take it.
    // With wake false the entry waits for a later drain.
    if (wake)
        m_pCallback->OnAsyncServerLinkHostEvents();
}

void AsyncServerLinkThread::DropRequest(CServerReq* req)
{
    {
        CZVScopedLock lock(m_ApplicationQueueLock);
        // A dropped synchronous request still has a caller blocked on the event; it is released
        // and keeps the request. Others belong to the link and are deleted.
        if (req == m_pSyncRequest) {
            m_pSyncRequest = nullptr;
            m_SyncEvent.SetEvent();
            return;
        }
    }
    delete req;
}

void AsyncServerLinkThread::PostConnectionStateChange(ConnectionState state)
{
    {
        CZVScopedLock lock(m_ApplicationQueueLock);
        m_ApplicationQueue.push_back({state, nullptr});
    }
    m_pCallback->OnAsyncServerLinkHostEvents();
}

void AsyncServerLinkThread::OnRequestQueuePurge()
{
    // The state changes stay: the application sees every one in order, the
    // last of them telling it that the connection and its requests are gone.
    // Only a disconnection the application asked for and the link's
    // deletion come here; a failure leaves the replies that arrived before it.
    CZVScopedLock lock(m_ApplicationQueueLock);
    for (auto it = m_ApplicationQueue.begin(); it != m_ApplicationQueue.end();) {
        if (it->m_pRequest != nullptr) {
            delete it->m_pRequest;
            it = m_ApplicationQueue.erase(it);
        } else
            ++it;
    }
}

void AsyncServerLinkThread::ProcessAllApplicationHostEvents()
{
    for (;;) {
        ApplicationEvent event;
        {
            CZVScopedLock lock(m_ApplicationQueueLock);
            if (m_ApplicationQueue.empty())
                return;
            // The entry leaves the queue and the lock is released before its handler runs, so
            // handlers may start new requests and the link thread can go on adding results.
            event = m_ApplicationQueue.front();
            m_ApplicationQueue.pop_front();
        }
        if (event.m_pRequest != nullptr) {
            OnAppRequestComplete(event.m_pRequest);
            delete event.m_pRequest;
        } else
            OnAppConnectionStateChange(event.m_State);
    }
}

void AsyncServerLinkThread::ThreadMain()
{
    m_pCallback->OnAsyncServerLinkThreadStart();
    while (RunOnce()) {
    }
    m_pCallback->OnAsyncServerLinkThreadStop();
}

bool AsyncServerLinkThread::RunOnce()
{
    pollfd fds[2] = {{m_PipeRead, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    // Taken once before the poll, so the results are judged by the state that was polled for, even
    // if a handler changes the link meanwhile.
    int const socket = GetLinkSocket();
    bool const connecting = IsLinkConnectInProgress();
    bool const wantsWrite = LinkWantsWrite();
    if (socket >= 0) {
        fds[1] = {socket, static_cast<short>(POLLIN | (wantsWrite ? POLLOUT : 0)), 0};
        count = 2;
    }
    // With no deadline the poll waits until a descriptor is ready.
    int timeout = -1;
    long long const earliest = GetEarliestDeadline();
    if (earliest != CZVTimestamp::Never) {
        long long const left = earliest - Clock().Now().GetValue();
        // 100-ns units to milliseconds, rounded up.
        long long const ms = left > 0 ? (left + CZVTimeInterval::Millisecond - 1) / CZVTimeInterval::Millisecond : 0;
        timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    int const result = poll(fds, count, timeout);
    if (result < 0) {
        int const error = errno;
        if (error == EINTR) {
            PrintToLog("select() returned %d, errno = EINTR", result);
            return true;
        }
        PrintErrorToLog("select() returned %d, errno = %d", result, error);
        PrintErrorToLog("Don't know how to recover so quitting thread loop");
        return false;
    }
    if (fds[0].revents != 0) {
        // One byte is taken per round; any others keep the pipe readable, so the next poll returns
        // at once. End of file or a read error ends the thread just as EventStop does.
        uint8_t event = EventStop;
        ssize_t n;
        do
            n = read(m_PipeRead, &event, 1);
        while (n < 0 && errno == EINTR);
        if (n != 1 || event == EventStop)
            return false;
        switch (event) {
        case EventConnect:
            ProcessStartConnection();
            break;
        case EventRequest:
            ProcessStartRequest();
            break;
        case EventDisconnect:
            ProcessStartDisconnection();
            break;
        default:
            break;
        }
        // The socket may have changed: poll again.
        ProcessDeadlines();
        return true;
    }
    if (count == 2 && fds[1].revents != 0) {
        short const events = fds[1].revents;
        if (connecting) {
            // A failed connect reads its error; a made one is writable.
            if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                ProcessAsyncReadEvent();
            else if ((events & POLLOUT) != 0)
                ProcessAsyncWriteEvent();
        } else {
            if ((events & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0)
                ProcessAsyncReadEvent();
            // The read may have closed or replaced the socket, in which case the write readiness
            // belongs to the old one.
            if (wantsWrite && (events & POLLOUT) != 0 && GetLinkSocket() == socket)
                ProcessAsyncWriteEvent();
        }
    }
    // Reached after a timeout as well as after socket work, so steady traffic cannot hold
    // deadlines back.
    ProcessDeadlines();
    return true;
}
