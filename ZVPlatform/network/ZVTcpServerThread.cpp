#include "ZVTcpServerThread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "OutputLog.h"
#include "ZVLinkLineSummary.h"
#include "ZVError.h"
#include "ZVEventPipe.h"
#include "ZVMonotonicClock.h"
#include "ZVString.h"
#include "ZVScopedLock.h"
#include "ZVTcpServer.h"
#include "ZVTcpServerLinkMessage.h"
#include "ZVTimestamp.h"
#include "ZVPrefixedLog.h"

namespace {
constexpr TcpServerLinkLogging LifeLevel = 1;
constexpr TcpServerLinkLogging TimeoutLevel = 2;
constexpr TcpServerLinkLogging WakeUpLevel = 4;
constexpr TcpServerLinkLogging ServerRefCountLevel = 5;
// The kinds of a worker's lines in the summary begin with its name.
constexpr char const* WorkerLineKind = "TCPThread #: ";

void DeleteMessages(std::list<CZVTcpServerLinkMessage*>& messages)
{
    for (CZVTcpServerLinkMessage* message : messages)
        delete message;
    messages.clear();
}
} // namespace

CZVTcpServerThread::CZVTcpServerThread(COutputLog* log, CZVTcpServer* server, unsigned int number,
                                       unsigned int maxLinks, TcpServerLinkLogging level)
    : m_pLog(log), m_pServer(server), m_nNumber(number), m_nMaxLinks(maxLinks), m_LogLevel(level),
      m_bRunning(false), m_Thread {}, m_EventPipe {-1, -1}, m_nNameLength(0), m_szName {},
      m_bDispatchPending(false), m_nClosedLinks(0),
      m_pLineSummary(server != nullptr ? server->GetLinkLineSummary() : nullptr)
{
    zv_sprintf(m_szName, sizeof m_szName, "TCPThread %u", static_cast<unsigned>(m_nNumber));
    m_nNameLength = static_cast<uint32_t>(strlen(m_szName));
    PrintLog(LifeLevel, "Created");
}

CZVTcpServerThread::~CZVTcpServerThread()
{
    PrintLog(LifeLevel, "Deleted");
}

void CZVTcpServerThread::AddRef()
{
    long count = m_RefCount.Increment();
    PrintLog(ServerRefCountLevel, "AddRef, RefCount = %ld", count);
}

void CZVTcpServerThread::Release()
{
    if (m_pLog == nullptr || m_LogLevel < ServerRefCountLevel) {
        if (m_RefCount.Decrement() == 0)
            delete this;
        return;
    }
    // Once the count is down another holder may delete the worker: the line
    // is written from copies.
    char name[sizeof m_szName];
    memcpy(name, m_szName, sizeof name);
    COutputLog* const log = m_pLog;
    std::shared_ptr<CZVLinkLineSummary> const summary = m_pLineSummary;
    unsigned const nameLength = m_nNameLength;
    long const count = m_RefCount.Decrement();
    WriteLine(log, summary.get(), name, nameLength, "Release, RefCount = %ld", count);
    if (count == 0)
        delete this;
}

bool CZVTcpServerThread::ThreadHasSpareCapacity()
{
    CZVScopedLock lock(m_Lock);
    return m_Links.size() < m_nMaxLinks;
}

unsigned int CZVTcpServerThread::GetLinkCount()
{
    CZVScopedLock lock(m_Lock);
    return static_cast<unsigned int>(m_Links.size());
}

void CZVTcpServerThread::AddLink(CZVTcpServerLink* link)
{
    link->AddRef();
    link->SetNonBlocking();
    {
        CZVScopedLock lock(m_Lock);
        m_Links[link->GetLinkId()].m_pLink = link;
    }
    WriteEventByte(EventLinkAdded);
}

bool CZVTcpServerThread::PostLinkMessage(CZVTcpServerLinkMessage* message)
{
    CZVScopedLock lock(m_Lock);
    auto it = m_Links.find(message->GetLinkId());
    bool found = it != m_Links.end();
    if (found) {
        it->second.m_Messages.push_back(message);
        // One wake-up serves every message queued before the worker takes the
        // queues. The byte is written under the lock so that it can never
        // reach a pipe that WaitForThreadToStop has closed; the pipe holds at
        // most one such byte, so the write does not block.
        if (!m_bDispatchPending.exchange(true))
            WriteEventByte(EventMessagesQueued);
    }
    return found;
}

void CZVTcpServerThread::Wake()
{
    // Under the lock, as PostLinkMessage writes: the pipe may be closing.
    // At most one wake byte waits in the pipe, so the write never blocks.
    CZVScopedLock lock(m_Lock);
    if (!m_bWakePending.exchange(true))
        WriteEventByte(EventWake);
}

bool CZVTcpServerThread::StartThread()
{
    PrintLog(LifeLevel, "Starting TCP thread...");
    if (m_bRunning)
        return false;
    if (int const pipeError = ZVOpenEventPipe(m_EventPipe)) {
        ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "pipe() failed, error %d", pipeError);
        return false;
    }
    int error = pthread_create(&m_Thread, nullptr, ThreadProc, this);
    if (error != 0) {
        ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "pthread_create() failed, error %d", error);
        ClosePipe();
        return false;
    }
    PrintLog(LifeLevel, "...TCP thread started");
    m_bRunning = true;
    return true;
}

void CZVTcpServerThread::TellThreadToStop()
{
    if (!m_bRunning)
        return;
    PrintLog(LifeLevel, "Stop TCP Thread...");
    WriteEventByte(EventStop);
}

void CZVTcpServerThread::WaitForThreadToStop()
{
    if (!m_bRunning)
        return;
    PrintLog(LifeLevel, "Wait for TCP thread to stop...");
    int error = pthread_join(m_Thread, nullptr);
    if (error != 0)
        ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "pthread_join() failed, error %d", error);
    {
        CZVScopedLock lock(m_Lock);
        ClosePipe();
    }
    PrintLog(LifeLevel, "...TCP thread stopped");
    m_bRunning = false;
}

void CZVTcpServerThread::CloseAndDeleteLink(CZVTcpServerLink* link, bool abortive)
{
    link->CloseSocket(abortive);
    std::list<CZVTcpServerLinkMessage*> undelivered;
    bool held;
    {
        CZVScopedLock lock(m_Lock);
        auto it = m_Links.find(link->GetLinkId());
        held = it != m_Links.end() && it->second.m_pLink == link;
        if (held) {
            undelivered.swap(it->second.m_Messages);
            m_Links.erase(it);
            ++m_nClosedLinks;
        }
    }
    // Messages for a closed link are never delivered.
    DeleteMessages(undelivered);
    // The server's reference goes first: while the worker still holds its
    // own, the link cannot be deleted under RemoveLink.
    m_pServer->RemoveLink(link);
    if (held)
        link->Release();
}

void CZVTcpServerThread::CloseAllLinks()
{
    // The links' OnDisconnect runs without the lock, as every other callback
    // does: a link may wait there for a thread that posts to it.
    decltype(m_Links) links;
    {
        CZVScopedLock lock(m_Lock);
        links.swap(m_Links);
        m_nClosedLinks += static_cast<uint32_t>(links.size());
    }
    for (auto& [id, entry] : links) {
        entry.m_pLink->CloseSocket(true);
        DeleteMessages(entry.m_Messages);
        entry.m_pLink->Release();
    }
}

bool CZVTcpServerThread::CallOnTxCompleteForLink(CZVTcpServerLink* link)
{
    CZVTcpServerLink::LinkCallbackResult result = link->CallOnTxComplete();
    if (result == CZVTcpServerLink::LinkContinue || result == CZVTcpServerLink::LinkContinueMore)
        return false;
    // A close asked for by the protocol is graceful, so that the data already
    // sent reaches the peer; anything else resets the connection.
    CloseAndDeleteLink(link, result != CZVTcpServerLink::LinkCloseWanted);
    return true;
}

void CZVTcpServerThread::DispatchLinkMessages()
{
    PrintLog(WakeUpLevel, "DispatchLinkMessages...");
    // Cleared before the queues are taken: a message queued after this point
    // writes a new wake-up byte, one queued before is taken below.
    m_bDispatchPending.store(false);
    std::vector<std::pair<CZVTcpServerLink*, std::list<CZVTcpServerLinkMessage*>>> batch;
    {
        CZVScopedLock lock(m_Lock);
        for (auto& [id, entry] : m_Links) {
            if (entry.m_Messages.empty())
                continue;
            PrintLog(WakeUpLevel, "Post %d messages to link %u", static_cast<int>(entry.m_Messages.size()),
                     static_cast<unsigned>(id));
            entry.m_pLink->AddRef();
            batch.emplace_back(entry.m_pLink, std::move(entry.m_Messages));
            entry.m_Messages.clear();
        }
    }
    for (auto& [link, messages] : batch) {
        if (link->DispatchMessages(messages))
            CloseAndDeleteLink(link, true);
        link->Release();
    }
}

void* CZVTcpServerThread::ThreadProc(void* self)
{
    static_cast<CZVTcpServerThread*>(self)->ThreadMain();
    return nullptr;
}

void CZVTcpServerThread::ThreadMain()
{
    PrintLog(LifeLevel, "Thread started");
    // The pass's links and the poll entries: entry i + 1 is the socket of
    // table[i]. The table holds no references: only this thread removes links
    // from the worker, and it checks the table again after it did so.
    std::vector<CZVTcpServerLink*> table;
    std::vector<uint32_t> ids;
    std::vector<pollfd> fds;
    for (;;) {
        table.clear();
        ids.clear();
        fds.clear();
        fds.push_back(pollfd {m_EventPipe[0], POLLIN, 0});

        CZVTimestamp now = CZVMonotonicClock::Now();
        long long earliest = CZVTimestamp::Never;
        {
            CZVScopedLock lock(m_Lock);
            for (auto const& [id, entry] : m_Links) {
                CZVTcpServerLink* link = entry.m_pLink;
                table.push_back(link);
                ids.push_back(id);
                short events = POLLIN;
                if (link->m_bWriteMode)
                    events |= POLLOUT;
                fds.push_back(pollfd {link->m_Socket, events, 0});
                if (link->m_Timeout.GetValue() < earliest)
                    earliest = link->m_Timeout.GetValue();
                // A link whose logon waits for its check is not closed at
                // the deadline (nor woken for it).
                if (!link->m_bLogonPending && link->m_LogonDeadline.GetValue() < earliest)
                    earliest = link->m_LogonDeadline.GetValue();
                if (link->m_bCloseToMakeRoom) {
                    // One that logged on before its worker came to it stays.
                    if (link->m_bLoggedOn)
                        link->m_bCloseToMakeRoom = false;
                    else
                        earliest = 0;
                }
            }
        }
        uint32_t closedAtBuild = m_nClosedLinks;

        timespec ts {};
        timespec const* timeout = ZVPollTimeout(now, earliest, ts);
        // poll, not select: a server with hundreds of links has descriptors
        // above FD_SETSIZE.
        int result = ppoll(fds.data(), fds.size(), timeout, nullptr);
        if (result == 0) {
            LogPollTimeout(table, ids, closedAtBuild);
            ServeTimeouts(table, ids, closedAtBuild);
            continue;
        }
        if (result < 0) {
            int error = errno;
            if (error == EINTR) {
                PrintLog(WakeUpLevel, "poll() returned %d, errno = EINTR", result);
                continue;
            }
            PrintLog(WakeUpLevel, "poll() returned %d, errno = %d", result, error);
            PrintLog(WakeUpLevel, "Don't know how to recover so quitting thread loop");
            break;
        }

        PrintLog(WakeUpLevel, "Poll returns %d", result);
        if (fds[0].revents != 0 && !HandlePipeEvent())
            break;
        for (size_t i = 0; i < table.size(); ++i) {
            short revents = fds[i + 1].revents;
            if (revents == 0)
                continue;
            // A link closed while the event byte was handled is not served.
            if (m_nClosedLinks != closedAtBuild && !HoldsLink(ids[i]))
                continue;
            CZVTcpServerLink* link = table[i];
            // Errors and hang-ups reach the protocol as readability: its read
            // reports them.
            if (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
                if (link->CallOnRxData()) {
                    CloseAndDeleteLink(link, true);
                    continue;
                }
            }
            if (revents & POLLOUT)
                CallOnTxCompleteForLink(link);
        }
        // Links that are busy every pass still get their time-outs.
        ServeTimeouts(table, ids, closedAtBuild);
    }
    CloseAllLinks();
    m_pServer->OnLinkThreadStop(this);
    PrintLog(LifeLevel, "Thread stopped");
}

void CZVTcpServerThread::ServeTimeouts(std::vector<CZVTcpServerLink*> const& table,
                                       std::vector<uint32_t> const& ids, uint32_t closedAtBuild)
{
    CZVTimestamp now;
    bool haveTime = false;
    for (size_t i = 0; i < table.size(); ++i) {
        if (m_nClosedLinks != closedAtBuild && !HoldsLink(ids[i]))
            continue;
        CZVTcpServerLink* link = table[i];
        if (link->m_bCloseSoon) {
            link->PrintLog(3, "Closed: its logon could not wait for its check");
            CloseAndDeleteLink(link, true);
            continue;
        }
        if (link->m_bCloseToMakeRoom && !link->m_bLoggedOn && link->m_bLogonPending &&
            link->m_LogonCheck == CZVTcpServer::LogonCheckRunning) {
            // Its password's check began before its worker came to close it:
            // a link whose password is being checked is never closed for
            // room (one whose check still waits is, and the check with it).
            link->m_bCloseToMakeRoom = false;
            m_pServer->CountLinkAwaitingLogonAgain(link);
        }
        bool const closeForRoom = link->m_bCloseToMakeRoom && !link->m_bLoggedOn;
        if (link->m_Timeout.IsNever() && link->m_LogonDeadline.IsNever() && !closeForRoom)
            continue;
        if (closeForRoom) {
            // Counted in the server's summary, not logged one by one.
            link->PrintLog(3, "Closed to make room for a new connection");
            CloseAndDeleteLink(link, true);
            continue;
        }
        if (!haveTime) {
            now = CZVMonotonicClock::Now();
            haveTime = true;
        }
        if (!link->m_bLogonPending && !(link->m_LogonDeadline > now)) {
            link->PrintLog(LifeLevel, "Not logged on within %lld ms of connecting, closing",
                           m_pServer->GetLogonLimits().m_nBoundMs);
            CloseAndDeleteLink(link, true);
            continue;
        }
        if (link->m_Timeout > now)
            continue;
        if (link->CallOnTimeout(now))
            CloseAndDeleteLink(link, true);
    }
}

void CZVTcpServerThread::LogPollTimeout(std::vector<CZVTcpServerLink*> const& table,
                                        std::vector<uint32_t> const& ids, uint32_t closedAtBuild)
{
    if (m_pLog == nullptr || m_LogLevel < TimeoutLevel)
        return;
    // A time-out that only links which never logged on are due for (their
    // logon deadline, room made for a newcomer) is summed up with their lines.
    CZVTimestamp const now = CZVMonotonicClock::Now();
    bool loggedOnDue = false;
    for (size_t i = 0; i < table.size() && !loggedOnDue; ++i) {
        if (m_nClosedLinks != closedAtBuild && !HoldsLink(ids[i]))
            continue;
        CZVTcpServerLink const* link = table[i];
        loggedOnDue = link->m_bLoggedOn && !(link->m_Timeout > now);
    }
    std::shared_ptr<CZVLinkLineSummary> const summary = m_pServer->GetLinkLineSummary();
    if (loggedOnDue || summary == nullptr) {
        PrintLogInFull(TimeoutLevel, "Timeout");
        return;
    }
    if (summary->TakeFirstOfKind("Timeout"))
        PrintLogInFull(TimeoutLevel, "Timeout");
    summary->NoteLine("Timeout");
}

bool CZVTcpServerThread::HoldsLink(uint32_t linkId)
{
    CZVScopedLock lock(m_Lock);
    return m_Links.find(linkId) != m_Links.end();
}

bool CZVTcpServerThread::HandlePipeEvent()
{
    unsigned char event = 0;
    int error = 0;
    if (!ZVReadEventByte(m_EventPipe[0], event, error)) {
        // A zero-byte read means the write end is gone; nothing can wake the
        // worker any more, so it stops as on a failed read.
        PrintLog(LifeLevel, "pipe read returns error %d", error);
        return false;
    }
    switch (event) {
    case EventStop:
        PrintLog(LifeLevel, "Thread Rx exit request");
        return false;
    case EventLinkAdded:
        // The next pass rebuilds its table with the new link.
        return true;
    case EventWake:
        // Cleared before the pass: a wake after this point writes a new byte.
        m_bWakePending.store(false);
        return true;
    case EventMessagesQueued:
        DispatchLinkMessages();
        return true;
    default:
        PrintLog(LifeLevel, "Thread Rx invalid command %d", event);
        return true;
    }
}

void CZVTcpServerThread::WriteEventByte(unsigned char event)
{
    if (m_EventPipe[1] == -1)
        return;
    if (int const error = ZVWriteEventByte(m_EventPipe[1], event))
        ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "pipe write failed, error %d", error);
}

void CZVTcpServerThread::ClosePipe()
{
    ZVCloseEventPipe(m_EventPipe, [this](int error) {
        ZVPrefixedError(m_pLog, m_szName, m_nNameLength, "close() failed, error %d", error);
    });
}

void CZVTcpServerThread::PrintLog(TcpServerLinkLogging level, char const* format, ...)
{
    if (m_pLog == nullptr || m_LogLevel < level)
        return;
    va_list args;
    va_start(args, format);
    WriteLineVA(m_pLog, m_pLineSummary.get(), m_szName, m_nNameLength, format, args);
    va_end(args);
}

void CZVTcpServerThread::PrintLogInFull(TcpServerLinkLogging level, char const* format, ...)
{
    if (m_pLog == nullptr || m_LogLevel < level)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA(m_szName, m_nNameLength, format, args);
    va_end(args);
}

void CZVTcpServerThread::WriteLine(COutputLog* log, CZVLinkLineSummary* summary, char const* name,
                                   unsigned nameLength, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLineVA(log, summary, name, nameLength, format, args);
    va_end(args);
}

void CZVTcpServerThread::WriteLineVA(COutputLog* log, CZVLinkLineSummary* summary, char const* name,
                                     unsigned nameLength, char const* format, va_list args)
{
    if (summary == nullptr) {
        log->PrefixedPrintInfoVA(name, nameLength, format, args);
        return;
    }
    // A worker's lines (its start and stop as links come and go, its polls
    // and references at the higher levels) belong to no link: under a flood
    // they would fill the log as the links' own lines did. They are summed
    // up with the lines of links that never logged on, by kind.
    char text[COutputLog::MessageBufferSize];
    int const length = vsnprintf(text, sizeof text, format, args);
    if (length < 0)
        return;
    unsigned const used = std::min<unsigned>(static_cast<unsigned>(length), sizeof text - 1);
    if (!summary->SumUpLine(WorkerLineKind + CZVLinkLineSummary::KindOf(text, used)))
        return;
    ZVPrefixedInfo(log, name, nameLength, "%s", text);
}
