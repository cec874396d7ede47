/*
 * Runs libcurl transfers on one thread with the multi socket interface and a poll loop.
 * StartTransfer files a request as waiting and writes a byte to a pipe; the loop then hands
 * waiting requests to the multi handle, passes socket events and time-outs to libcurl, and marks
 * finished requests complete for GetNextCompletedRequest. m_Lock guards m_Requests and the request
 * states. m_pMulti, m_Sockets and m_TimerDeadline are used without it, because only the transfer
 * thread touches them while it runs.
 */
#include "ZVAsyncUrlTransferThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "OutputLog.h"
#include "ZVAsyncUrlRequest.h"
#include "ZVAsyncUrlTransferEvent.h"
#include "ZVEventPipe.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"

namespace {

constexpr char LogPrefix[] = "AsyncUrl";

// Event bytes of the pipe.
constexpr int StopEvent = 0;
// ProcessPipeMessage treats each byte other than StopEvent as this one, so a new kind of event
// needs its own test there.
constexpr int StartTransfersEvent = 1;

char const* SocketActionName(int what)
{
    switch (what) {
    case CURL_POLL_NONE:
        return "NONE";
    case CURL_POLL_IN:
        return "IN";
    case CURL_POLL_OUT:
        return "OUT";
    case CURL_POLL_INOUT:
        return "INOUT";
    case CURL_POLL_REMOVE:
        return "REMOVE";
    default:
        return "???";
    }
}

// poll's time-out in milliseconds (rounded up) until the deadline; -1 for none.
int PollTimeout(CZVTimestamp const& deadline)
{
    timeval tv;
    timeval const* timeout = CZVMonotonicClock::Now().GetSelectTimeout(deadline.GetValue(), tv);
    // A null result is taken as "no deadline", which poll expresses as -1.
    if (timeout == nullptr)
        return -1;
    // Rounding up keeps poll from returning before the deadline: 2 s and 1500 us give 2000 + 2 =
    // 2002 ms, and a single microsecond gives 1 ms, not 0.
    long long const ms = static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

// The event may be null; it is checked before each use. A descriptor of -1 means there is no pipe,
// which SendThreadEvent and ClosePipe test for.
ZVAsyncUrlTransferThread::ZVAsyncUrlTransferThread(ZVAsyncUrlTransferEvent* event)
    : m_pEvent(event), m_pLog(nullptr), m_bRunning(false), m_Thread(), m_EventPipeRead(-1),
      m_EventPipeWrite(-1), m_pMulti(nullptr), m_TimerDeadline(CZVTimestamp::Never), m_nRunningTransfers(0),
      m_RequestCounter(0), m_bRefusedInPass(false)
{
}

ZVAsyncUrlTransferThread::~ZVAsyncUrlTransferThread()
{
    // Comes first because the running thread uses the members. It deletes its own requests as it
    // ends, so the loop below finds only those queued outside a run.
    StopAsyncUrlTransferThread();
    // Requests queued while the thread was not running.
    CZVScopedLock lock(m_Lock);
    for (auto& entry : m_Requests)
        delete entry.second;
    m_Requests.clear();
}

// Sets up libcurl for the whole process, not for one object; a successful call is paired with
// CleanupUrlTransferThread, made once no transfer thread uses libcurl any more.
bool ZVAsyncUrlTransferThread::InitialiseUrlTransferThread()
{
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void ZVAsyncUrlTransferThread::CleanupUrlTransferThread()
{
    curl_global_cleanup();
}

void ZVAsyncUrlTransferThread::PrintLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLogVA(COutputLog::LogTypeInformation, format, args);
    va_end(args);
}

void ZVAsyncUrlTransferThread::PrintErrorLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLogVA(COutputLog::LogTypeError, format, args);
    va_end(args);
}

void ZVAsyncUrlTransferThread::WriteLogVA(int type, char const* format, va_list args)
{
    if (m_pLog == nullptr)
        return;
    // A mutex of its own, since PrintLog is also called with m_Lock held. The order is m_Lock,
    // then m_LogMutex; taking m_Lock while holding this one could deadlock.
    std::lock_guard<std::mutex> lock(m_LogMutex);
    // The prefix length leaves out the terminating zero: 9 - 1 = 8 characters.
    m_pLog->PrefixedPrintVA(static_cast<COutputLog::LogType>(type), LogPrefix, sizeof LogPrefix - 1, format, args);
}

// Returns false if the thread is already running or the pipe or thread cannot be made. Requests
// queued before a failed start stay in m_Requests for the next one.
bool ZVAsyncUrlTransferThread::StartAsyncUrlTransferThread(std::string const& userAgent, COutputLog* log)
{
    if (m_bRunning.load())
        return false;
    m_UserAgent = userAgent;
    m_pLog = log;
    PrintLog("Start ZVAsyncUrlTransferThread thread...");

    int ends[2];
    // Close-on-exec, so that a started program cannot keep the pipe alive.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        PrintErrorLog("pipe() failed, error %d", errno);
        return false;
    }
    // A full pipe never blocks a poster: the thread then has wake-ups pending.
    int const flags = fcntl(ends[1], F_GETFL);
    // The existing flags are kept and only the write end becomes non-blocking. The read end stays
    // blocking; it is read after poll has reported it.
    if (flags == -1 || fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) == -1) {
        PrintErrorLog("fcntl() failed, error %d", errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    m_EventPipeRead = ends[0];
    {
        // SendThreadEvent reads this descriptor under the same lock. From here on posters can
        // write, and their bytes wait in the pipe until the thread reads them.
        CZVScopedLock lock(m_Lock);
        m_EventPipeWrite = ends[1];
    }
    // Reset before pthread_create, because the new thread uses these members at once and without a
    // lock.
    m_Sockets.clear();
    m_TimerDeadline.SetNever();
    m_nRunningTransfers = 0;
    m_bRefusedInPass = false;

    // pthread_create returns its error number instead of setting errno.
    int const result = pthread_create(&m_Thread, nullptr, &ZVAsyncUrlTransferThread::ThreadProc, this);
    if (result != 0) {
        PrintErrorLog("pthread_create() failed, error %d", result);
        CZVScopedLock lock(m_Lock);
        ClosePipe();
        return false;
    }
    PrintLog("...AsyncServerLink thread started");
    m_bRunning = true;
    // Requests queued while the thread was not running have no wake-up yet.
    if (GetRequestCount() > 0)
        SendThreadEvent(StartTransfersEvent);
    return true;
}

// Must be called from another thread, so not from an event callback: the transfer thread cannot
// join itself. Running transfers are cut off, and requests not yet collected are deleted, even
// completed ones.
void ZVAsyncUrlTransferThread::StopAsyncUrlTransferThread()
{
    if (!m_bRunning.load())
        return;
    PrintLog("Stop AsyncServerLink thread...");
    // Bytes are read in order, so start events already in the pipe are handled before this one.
    SendThreadEvent(StopEvent);
    pthread_join(m_Thread, nullptr);
    // Under the lock: a poster must never write to a descriptor after it
    // has been closed (and perhaps reused).
    {
        CZVScopedLock lock(m_Lock);
        ClosePipe();
    }
    // Cleared last, so that a new start is refused until the old thread and its pipe are gone.
    m_bRunning = false;
    PrintLog("...AsyncServerLink thread stopped");
}

// The caller holds m_Lock. Both descriptors end as -1, so a second call does nothing.
void ZVAsyncUrlTransferThread::ClosePipe()
{
    if (m_EventPipeRead != -1)
        close(m_EventPipeRead);
    int const write = m_EventPipeWrite.exchange(-1);
    if (write != -1)
        close(write);
    m_EventPipeRead = -1;
}

void ZVAsyncUrlTransferThread::SendThreadEvent(int event)
{
    unsigned char const byte = static_cast<unsigned char>(event);
    for (;;) {
        // Taken anew for each attempt and not held during the wait below: the transfer thread
        // needs it to handle start events, and so to make room in a full pipe.
        m_Lock.Enter();
        int const fd = m_EventPipeWrite.load();
        // No pipe means no running thread. The request stays queued, and
        // StartAsyncUrlTransferThread sends the wake-up later.
        if (fd == -1) {
            m_Lock.Leave();
            return;
        }
        ssize_t const written = write(fd, &byte, 1);
        // Saved before Leave, which might change errno.
        int const error = errno;
        m_Lock.Leave();
        if (written == 1)
            return;
        if (written < 0 && error == EINTR)
            continue;
        if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            // Unread wake-ups start every waiting request; only the stop
            // byte must get through, so it waits for room.
            if (byte != StopEvent)
                return;
            pollfd room {fd, POLLOUT, 0};
            // Waits at most 100 ms, then goes round again and reads the descriptor afresh under
            // the lock.
            poll(&room, 1, 100);
            continue;
        }
        // A write of 0 bytes sets no errno, so EIO is reported in its place.
        PrintErrorLog("pipe write failed, error %d", written < 0 ? error : EIO);
        return;
    }
}

// Hands the request over to this object: the caller must not touch or delete it until
// GetNextCompletedRequest returns it, and a stop deletes it. The user agent is set first, as the
// easy handle may be in use by the transfer thread once the request is in the map.
void ZVAsyncUrlTransferThread::StartTransfer(ZVAsyncUrlRequest* request)
{
    curl_easy_setopt(request->GetCurlHandle(), CURLOPT_USERAGENT, m_UserAgent.c_str());
    {
        CZVScopedLock lock(m_Lock);
        // Ids stay positive: the counter starts over instead of overflowing.
        m_RequestCounter = m_RequestCounter == INT_MAX ? 1 : m_RequestCounter + 1;
        PrintLog("Queue Request #%d", m_RequestCounter);
        request->SetAsyncUrlRequestId(m_RequestCounter);
        request->SetState(ZVAsyncUrlRequest::StateWaiting);
        m_Requests[m_RequestCounter] = request;
    }
    // Sent after the request is in the map, so the thread is sure to find it when it reads the
    // byte.
    SendThreadEvent(StartTransfersEvent);
}

// Removes one completed request and passes its ownership to the caller, or returns null when there
// is none. One notification can cover several requests, so call this until it returns null.
ZVAsyncUrlRequest* ZVAsyncUrlTransferThread::GetNextCompletedRequest()
{
    ZVAsyncUrlRequest* found = nullptr;
    CZVScopedLock lock(m_Lock);
    for (auto it = m_Requests.begin(); it != m_Requests.end(); ++it) {
        if (it->second->GetState() == ZVAsyncUrlRequest::StateComplete) {
            found = it->second;
            m_Requests.erase(it);
            PrintLog("Return Completed Request #%d", found->GetAsyncUrlRequestId());
            break;
        }
    }
    return found;
}

// Counts waiting and running requests as well as completed ones not yet collected.
int ZVAsyncUrlTransferThread::GetRequestCount()
{
    CZVScopedLock lock(m_Lock);
    return static_cast<int>(m_Requests.size());
}

void* ZVAsyncUrlTransferThread::ThreadProc(void* self)
{
    static_cast<ZVAsyncUrlTransferThread*>(self)->LinuxThreadMain();
    return nullptr;
}

void ZVAsyncUrlTransferThread::LinuxThreadMain()
{
    ProcessThreadStart();
    std::vector<pollfd> fds;
    for (;;) {
        // Entry 0 is the pipe; the others are the sockets libcurl watches, and
        // stay the pass's snapshot while the calls below change the map.
        fds.clear();
        fds.push_back(pollfd {m_EventPipeRead, POLLIN, 0});
        for (auto const& entry : m_Sockets) {
            short events = 0;
            if ((entry.second.m_What & CURL_POLL_IN) != 0)
                events |= POLLIN;
            if ((entry.second.m_What & CURL_POLL_OUT) != 0)
                events |= POLLOUT;
            // A socket without a wanted event is left out, since poll would still report errors on
            // it.
            if (events != 0)
                fds.push_back(pollfd {entry.first, events, 0});
        }

        // poll, not select: descriptors of 1024 and above are common in a server.
        int const result = poll(fds.data(), fds.size(), PollTimeout(m_TimerDeadline));
        if (result > 0) {
            // The pipe goes first: a stop ends the loop before any more socket work is done.
            if (fds[0].revents != 0 && !ProcessPipeMessage())
                break;
            for (size_t i = 1; i < fds.size(); ++i) {
                short const revents = fds[i].revents;
                // A socket an earlier call removed may already be a new one.
                if (revents == 0 || m_Sockets.find(fds[i].fd) == m_Sockets.end())
                    continue;
                int mask = 0;
                // A hang-up counts as readable, so that libcurl reads on and notices the end of
                // the stream.
                if ((revents & (POLLIN | POLLHUP)) != 0)
                    mask |= CURL_CSELECT_IN;
                if ((revents & POLLOUT) != 0)
                    mask |= CURL_CSELECT_OUT;
                if ((revents & (POLLERR | POLLNVAL)) != 0)
                    mask |= CURL_CSELECT_ERR;
                // m_pMulti cannot be null here, because m_Sockets is filled only by that handle's
                // socket callback. This call can change both m_Sockets and the deadline through
                // the callbacks.
                curl_multi_socket_action(m_pMulti, fds[i].fd, mask, &m_nRunningTransfers);
            }
            // Busy sockets must not hold back libcurl's time-outs.
            if (!m_TimerDeadline.IsNever() && m_TimerDeadline <= CZVMonotonicClock::Now())
                ProcessTimeout();
        } else if (result == 0) {
            ProcessTimeout();
        } else {
            int const error = errno;
            // An interrupting signal is harmless: the loop builds its descriptors again and
            // recomputes the time-out from the same deadline.
            if (error == EINTR) {
                PrintLog("poll() returned %d, errno = EINTR", result);
            } else {
                PrintLog("poll() returned %d, errno = %d", result, error);
                PrintLog("Don't know how to recover so quitting thread loop");
                break;
            }
        }
        FindCompletedRequests();
    }
    // Also reached after a poll failure. m_bRunning then stays true until
    // StopAsyncUrlTransferThread joins the ended thread.
    ProcessThreadStop();
}

void ZVAsyncUrlTransferThread::ProcessThreadStart()
{
    PrintLog("Thread Started");
    if (m_pEvent != nullptr)
        m_pEvent->OnAsyncUrlTransferThreadStart();
    m_pMulti = curl_multi_init();
    if (m_pMulti == nullptr) {
        // The loop still runs: every request is then refused and completes
        // with a failure, so no maker waits for ever.
        PrintErrorLog("curl_multi_init() failed");
        return;
    }
    // Both callbacks must be in place before the first handle is added; without them the loop
    // would not learn which sockets to watch or when to wake.
    curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETFUNCTION, &ZVAsyncUrlTransferThread::curl_socket_callback);
    curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_pMulti, CURLMOPT_TIMERFUNCTION, &ZVAsyncUrlTransferThread::curl_timer_callback);
    curl_multi_setopt(m_pMulti, CURLMOPT_TIMERDATA, this);
}

void ZVAsyncUrlTransferThread::ProcessThreadStop()
{
    // The order matters: easy handles leave the multi handle before it is cleaned up, and
    // m_Sockets is cleared after that because the clean-up can still call curl_socket_callback.
    CancelAllRequests();
    if (m_pMulti != nullptr)
        curl_multi_cleanup(m_pMulti);
    m_pMulti = nullptr;
    m_Sockets.clear();
    m_TimerDeadline.SetNever();
    if (m_pEvent != nullptr)
        m_pEvent->OnAsyncUrlTransferThreadStop();
    PrintLog("Thread Stopped");
}

bool ZVAsyncUrlTransferThread::ProcessPipeMessage()
{
    unsigned char byte = 0;
    int error = 0;
    // Reads one byte per pass; the rest keep the pipe readable, so poll returns at once next time.
    // A failed read ends the thread just as a stop does.
    if (!ZVReadEventByte(m_EventPipeRead, byte, error) || byte == StopEvent)
        return false;
    ProcessStartNewTransfer();
    return true;
}

// One byte starts all waiting requests. If three were queued before the first byte is read, all
// three start now and the other two bytes find nothing to do.
void ZVAsyncUrlTransferThread::ProcessStartNewTransfer()
{
    PrintLog("Start New Transfer");
    {
        CZVScopedLock lock(m_Lock);
        for (auto const& entry : m_Requests) {
            ZVAsyncUrlRequest* request = entry.second;
            if (request->GetState() != ZVAsyncUrlRequest::StateWaiting)
                continue;
            PrintLog("Start request #%d", request->GetAsyncUrlRequestId());
            // Runs with m_Lock held and may call curl_timer_callback, so that callback must not
            // take m_Lock.
            CURLMcode const code =
                m_pMulti != nullptr ? curl_multi_add_handle(m_pMulti, request->GetCurlHandle()) : CURLM_BAD_HANDLE;
            if (code == CURLM_OK) {
                request->SetState(ZVAsyncUrlRequest::StateRunning);
            } else {
                PrintLog("curl_multi_add_handle() returns %d", static_cast<int>(code));
                request->SetCurlMultiError(code);
                request->SetState(ZVAsyncUrlRequest::StateComplete);
                // libcurl sends no completion message for a handle it refused; this flag makes
                // FindCompletedRequests notify the owner anyway.
                m_bRefusedInPass = true;
            }
        }
    }
    if (m_pMulti == nullptr)
        return;
    // Lets libcurl begin work on the added handles now instead of at its next time-out.
    CURLMcode const code = curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &m_nRunningTransfers);
    if (code != CURLM_OK)
        PrintLog("curl_multi_socket_action() returns %d", static_cast<int>(code));
}

void ZVAsyncUrlTransferThread::ProcessTimeout()
{
    PrintLog("Timeout");
    // Cleared before the call, since libcurl may set a new deadline during it through
    // curl_timer_callback; clearing afterwards would lose that deadline.
    m_TimerDeadline.SetNever();
    if (m_pMulti != nullptr)
        curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &m_nRunningTransfers);
}

void ZVAsyncUrlTransferThread::FindCompletedRequests()
{
    bool completed = m_bRefusedInPass;
    m_bRefusedInPass = false;
    if (m_pMulti != nullptr) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_pMulti, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // The message is gone once the handle is removed.
            CURL* const easy = message->easy_handle;
            CURLcode const result = message->data.result;
            CURLMcode const removed = curl_multi_remove_handle(m_pMulti, easy);
            if (removed != CURLM_OK)
                PrintLog("*** curl_multi_remove_handle() returns %d", static_cast<int>(removed));
            // Held for one message at a time and released before the owner is notified below, so
            // the owner can call GetNextCompletedRequest from its callback.
            CZVScopedLock lock(m_Lock);
            for (auto const& entry : m_Requests) {
                if (entry.second->GetCurlHandle() == easy) {
                    entry.second->SetCurlResultCode(result);
                    entry.second->SetState(ZVAsyncUrlRequest::StateComplete);
                    completed = true;
                    break;
                }
            }
        }
    }
    // One notification per pass, however many requests finished or were refused in it.
    if (completed && m_pEvent != nullptr)
        m_pEvent->OnAsyncUrlTransfersCompleted();
}

void ZVAsyncUrlTransferThread::CancelAllRequests()
{
    CZVScopedLock lock(m_Lock);
    for (auto const& entry : m_Requests) {
        ZVAsyncUrlRequest* request = entry.second;
        PrintLog("Cancelling request #%d", request->GetAsyncUrlRequestId());
        // Only a running request is attached to the multi handle: a waiting one was never added,
        // and a completed one was removed or refused. It must be detached before it is deleted.
        if (m_pMulti != nullptr && request->GetState() == ZVAsyncUrlRequest::StateRunning) {
            CURLMcode const removed = curl_multi_remove_handle(m_pMulti, request->GetCurlHandle());
            if (removed != CURLM_OK)
                PrintLog("*** curl_multi_remove_handle() returns %d", static_cast<int>(removed));
        }
        delete request;
    }
    m_Requests.clear();
}

void ZVAsyncUrlTransferThread::RegisterCurlSocket(curl_socket_t socket, CURL* easy, int what)
{
    auto it = m_Sockets.find(socket);
    if (it == m_Sockets.end())
        m_Sockets.emplace(socket, CurlSocketData {easy, what});
    else
        it->second.m_What = what;
}

// Called by libcurl from inside its own functions on the transfer thread. Changing m_Sockets here
// does not disturb the loop, which walks its own pollfd vector.
int ZVAsyncUrlTransferThread::curl_socket_callback(CURL* easy, curl_socket_t socket, int what, void* thread,
                                                   void* socketData)
{
    ZVAsyncUrlTransferThread* self = static_cast<ZVAsyncUrlTransferThread*>(thread);
    self->PrintLog("Socket %d Callback Action = %d (%s)", static_cast<int>(socket), what, SocketActionName(what));
    if (what == CURL_POLL_REMOVE)
        self->m_Sockets.erase(socket);
    else
        self->RegisterCurlSocket(socket, easy, what);
    return 0;
}

// Only notes the deadline; the loop acts on it later, because libcurl must not be called back into
// from here. A value of 250 means now plus 250 ms, and -1 cancels the timer.
int ZVAsyncUrlTransferThread::curl_timer_callback(CURLM* multi, long milliseconds, void* thread)
{
    ZVAsyncUrlTransferThread* self = static_cast<ZVAsyncUrlTransferThread*>(thread);
    self->PrintLog("SetTimeout %ld", milliseconds);
    if (milliseconds == -1) {
        self->m_TimerDeadline.SetNever();
    } else {
        self->m_TimerDeadline = CZVMonotonicClock::Now();
        self->m_TimerDeadline.AddMilliseonds(milliseconds);
    }
    return 0;
}
