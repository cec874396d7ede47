#pragma once

// One worker thread of a CZVTcpServer. It waits in poll on the sockets of all
// its links (and its event pipe) and calls the links' protocol callbacks; all
// protocol work of a link runs here, one callback at a time. Sockets are
// non-blocking, so one slow peer never holds up the others.
//
// The worker is reference counted (the server's workers list holds one
// reference); the last Release deletes it. Event bytes: 1 a link was added, 2
// messages are queued, 0 stop.
//
// Locks: the worker lock guards the links and their message queues. It is
// never held together with the server lock, and no link callback runs under
// it.
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "ZVCriticalSection.h"
#include "ZVPlatformExport.h"
#include "ZVRefCount.h"
#include "ZVTcpServerLink.h"

class COutputLog;
class CZVLinkLineSummary;
class CZVTcpServer;
class CZVTcpServerLinkMessage;

class ZVPLATFORM_API CZVTcpServerThread {
public:
    // Event bytes of the worker's pipe.
    enum : unsigned char { EventStop = 0, EventLinkAdded = 1, EventMessagesQueued = 2, EventWake = 3 };

    struct LinkEntry {
        // Holds one reference.
        CZVTcpServerLink* m_pLink = nullptr;
        // Messages waiting for delivery, in posting order (owned).
        std::list<CZVTcpServerLinkMessage*> m_Messages;
    };

    CZVTcpServerThread(COutputLog* log, CZVTcpServer* server, unsigned int number, unsigned int maxLinks,
                       TcpServerLinkLogging level);
    CZVTcpServerThread(CZVTcpServerThread const&) = delete;
    CZVTcpServerThread& operator=(CZVTcpServerThread const&) = delete;

    // Atomic reference count; Release deletes the worker when it reaches 0.
    void AddRef();
    void Release();

    // Fewer links than the maximum (under the worker lock).
    bool ThreadHasSpareCapacity();
    unsigned int GetLinkCount();

    // Takes a reference, makes the socket non-blocking, inserts the link and
    // wakes the thread.
    void AddLink(CZVTcpServerLink* link);
    // Queues the message for its link and wakes the thread. False when the
    // link is not here; the caller then still owns the message.
    bool PostLinkMessage(CZVTcpServerLinkMessage* message);

    // Creates the event pipe and the thread; false (nothing left open) on failure.
    bool StartThread();
    // Writes the stop byte (when running).
    void TellThreadToStop();
    // Joins the thread and closes the pipe (when running).
    void WaitForThreadToStop();
    bool IsRunning() const { return m_bRunning; }

    // Closes the link's socket, drops it (and its undelivered messages) from
    // this worker, releases the worker's reference and removes it from the
    // server. Worker thread only.
    void CloseAndDeleteLink(CZVTcpServerLink* link, bool abortive);
    // Closes every link abortively and releases the worker's references (the
    // server's stay). Used as the thread ends.
    void CloseAllLinks();
    // OnTxComplete of the link; closes it unless the result is 0 or 1
    // (gracefully for 4, else abortively). True when the link was closed.
    bool CallOnTxCompleteForLink(CZVTcpServerLink* link);
    // Delivers every queued message, link by link in link-id order.
    void DispatchLinkMessages();
    // Any thread: the worker passes over its links again (a link was told to
    // close to make room).
    void Wake();

private:
    ~CZVTcpServerThread();
    static void* ThreadProc(void* self);
    void ThreadMain();
    // Reads one event byte; false when the thread must stop.
    bool HandlePipeEvent();
    void WriteEventByte(unsigned char event);
    void ClosePipe();
    // A line of the worker: summed up with the lines of links that never
    // logged on (see CZVLinkLineSummary) when its server sums them up.
    void PrintLog(TcpServerLinkLogging level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // A line of the worker written in full.
    void PrintLogInFull(TcpServerLinkLogging level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // A worker's line from copies of what it needs (the worker may be gone);
    // no summary: written in full.
    static void WriteLine(COutputLog* log, CZVLinkLineSummary* summary, char const* name, unsigned nameLength,
                          char const* format, ...) __attribute__((format(printf, 5, 6)));
    static void WriteLineVA(COutputLog* log, CZVLinkLineSummary* summary, char const* name, unsigned nameLength,
                            char const* format, va_list args) __attribute__((format(printf, 5, 0)));
    // Whether the link id is still held by this worker.
    // The worker's "Timeout" line after a poll that timed out: summed up with
    // the lines of links that never logged on when only such links were due.
    void LogPollTimeout(std::vector<CZVTcpServerLink*> const& table, std::vector<uint32_t> const& ids,
                        uint32_t closedAtBuild);
    bool HoldsLink(uint32_t linkId);
    // OnTimeout for every link of the pass that is still here and due.
    void ServeTimeouts(std::vector<CZVTcpServerLink*> const& table, std::vector<uint32_t> const& ids,
                       uint32_t closedAtBuild);

    COutputLog* m_pLog;
    CZVTcpServer* m_pServer;
    uint32_t m_nNumber;
    uint32_t m_nMaxLinks;
    TcpServerLinkLogging m_LogLevel;
    CZVRefCount m_RefCount;
    std::map<uint32_t, LinkEntry> m_Links;
    CZVCriticalSection m_Lock;
    bool m_bRunning;
    pthread_t m_Thread;
    // Read end, write end; -1 while closed.
    int m_EventPipe[2];
    uint32_t m_nNameLength;
    char m_szName[32];

    // A byte 2 is in the pipe and not yet read: further posts need not write
    // another, because the pending dispatch takes every queued message.
    std::atomic<bool> m_bDispatchPending;
    // A byte 3 (Wake) is in the pipe and not yet read: one pass serves every
    // wake before it. Without it a flood that makes room at every connection
    // filled the pipe faster than the worker read it, and the accepting
    // thread then blocked writing under the worker's lock the worker needed.
    std::atomic<bool> m_bWakePending {false};
    // Links closed by this worker so far; a pass whose event handling closed
    // links checks its table against the map before serving it.
    uint32_t m_nClosedLinks;
    // The server's summary of lines of links that never logged on, taken at
    // the worker's creation (null: lines written in full).
    std::shared_ptr<CZVLinkLineSummary> m_pLineSummary;
};
