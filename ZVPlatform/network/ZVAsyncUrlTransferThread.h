#pragma once

// Runs one libcurl multi handle on a thread of its own and drives all queued
// URL requests together without blocking their makers.
//
// Use: construct with the event object; InitialiseUrlTransferThread once per
// process; StartAsyncUrlTransferThread; StartTransfer for each request; after
// each OnAsyncUrlTransfersCompleted, GetNextCompletedRequest until it returns
// null; at shutdown StopAsyncUrlTransferThread, then CleanupUrlTransferThread
// once after the last thread. The thread may be started again after a stop.
//
// The thread sleeps in poll on an event pipe and on the sockets libcurl asks
// it to watch, until a socket is ready, libcurl's timer is due or another
// thread posts a one-byte event (0 stops the loop, any other byte starts the
// waiting requests).
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "ZVCriticalSection.h"
#include "ZVPlatformExport.h"
#include "ZVTimestamp.h"

class COutputLog;
class ZVAsyncUrlRequest;
class ZVAsyncUrlTransferEvent;

class ZVPLATFORM_API ZVAsyncUrlTransferThread {
public:
    // What libcurl wants watched on one socket.
    struct CurlSocketData {
        CURL* m_pEasy;
        int m_What;   // CURL_POLL_IN 1, CURL_POLL_OUT 2, CURL_POLL_INOUT 3, 0 neither
    };

    // event is not owned and must outlive the running thread; it may be null.
    explicit ZVAsyncUrlTransferThread(ZVAsyncUrlTransferEvent* event);
    // Stops a running thread and deletes every request still held.
    ~ZVAsyncUrlTransferThread();
    ZVAsyncUrlTransferThread(ZVAsyncUrlTransferThread const&) = delete;
    ZVAsyncUrlTransferThread& operator=(ZVAsyncUrlTransferThread const&) = delete;

    // libcurl's global set-up and tear-down: once per process, before the
    // first thread starts and after the last one has stopped.
    static bool InitialiseUrlTransferThread();
    static void CleanupUrlTransferThread();

    // Keeps the user agent and the log (not owned, may be null), creates the
    // event pipe and the thread. False when already running or when the pipe
    // or thread cannot be made (nothing left open then). Requests queued while
    // the thread was not running start now.
    bool StartAsyncUrlTransferThread(std::string const& userAgent, COutputLog* log);
    // Posts the stop event and joins the thread; every request still held,
    // completed or not, is deleted. Nothing when not running. Never call it
    // from the event's operations (they run on the thread itself).
    void StopAsyncUrlTransferThread();
    bool IsThreadRunning() const { return m_bRunning.load(); }

    // Queues a request (from any thread) and wakes the thread. The thread owns
    // the request from here until GetNextCompletedRequest returns it; the
    // maker must not touch it in between. A request queued while the thread
    // is not running waits for the next start.
    void StartTransfer(ZVAsyncUrlRequest* request);
    // The first completed request, taken out of the thread; the caller owns
    // and deletes it. Null when none has completed.
    ZVAsyncUrlRequest* GetNextCompletedRequest();
    // Requests held: waiting, running, or complete but not collected.
    int GetRequestCount();

    // Writes one event byte to the pipe (0 stops the loop). Nothing when the
    // pipe is not open.
    void SendThreadEvent(int event);
    // An information line with the prefix "AsyncUrl". The thread's lines come
    // from the thread itself and from the threads that call it; they are
    // written one at a time, so a log that only this object writes needs no
    // lock of its own (a log other threads also write must still lock).
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

private:
    static void* ThreadProc(void* self);
    void LinuxThreadMain();
    void ProcessThreadStart();
    void ProcessThreadStop();
    bool ProcessPipeMessage();
    void ProcessStartNewTransfer();
    void ProcessTimeout();
    void FindCompletedRequests();
    void CancelAllRequests();
    void RegisterCurlSocket(curl_socket_t socket, CURL* easy, int what);
    void ClosePipe();
    // An error line with the prefix "AsyncUrl", written like PrintLog's.
    void PrintErrorLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // One prefixed line of the type (a COutputLog::LogType) under m_LogMutex.
    void WriteLogVA(int type, char const* format, va_list args) __attribute__((format(printf, 3, 0)));

    static int curl_socket_callback(CURL* easy, curl_socket_t socket, int what, void* thread, void* socketData);
    static int curl_timer_callback(CURLM* multi, long milliseconds, void* thread);

    ZVAsyncUrlTransferEvent* m_pEvent;
    std::string m_UserAgent;
    COutputLog* m_pLog;
    std::atomic<bool> m_bRunning;
    pthread_t m_Thread;
    // Read end (used by the thread only) and write end; -1 while closed.
    int m_EventPipeRead;
    std::atomic<int> m_EventPipeWrite;
    std::map<curl_socket_t, CurlSocketData> m_Sockets;
    CURLM* m_pMulti;
    CZVTimestamp m_TimerDeadline;
    int m_nRunningTransfers;
    // Requests by id, so they are found and returned in the order queued.
    std::map<int, ZVAsyncUrlRequest*> m_Requests;
    int m_RequestCounter;
    // Requests refused by the multi handle in this pass: they complete
    // without a libcurl message but are signalled like any other.
    bool m_bRefusedInPass;
    CZVCriticalSection m_Lock;
    // Serialises the writes to m_pLog (taken after m_Lock, never before it).
    std::mutex m_LogMutex;
};
