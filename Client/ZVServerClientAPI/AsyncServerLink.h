#pragma once

// The client-side state machine of one connection to a server, driven by a
// link thread (AsyncServerLinkThread): it creates the CServerLinkTCP,
// connects within the parameters' time-out, negotiates the link version,
// refuses servers that are too old or (unless allowed) standby servers, logs
// on, and then runs queued requests one at a time.
//
// Link states: Not connected -> Connecting -> Negoitate -> (Authenticate) ->
// Connected; Disconnecting -> Not connected. Any failure ends in Not
// connected with the reason as the status text and a Failed state change;
// every request then pending is discarded. A reply that arrived before the
// failure stays in the application's queue ahead of the Failed change, so a
// server that answers and then closes is always heard first.
//
// After the connect no socket time-out applies, so a request that has seen
// neither its reply nor a keep-alive for RequestWatchdogSeconds fails the
// link: a partner that vanished without a reset would otherwise leave it
// pending for ever. The server sends keep-alives every 5 seconds while it
// works on a request. A disconnection is bounded the same way
// (DisconnectSeconds): a link whose server never answers the shutdown is
// closed from this side and reported disconnected.
//
// Threads: the link state and the server link belong to the link thread; the
// application's thread writes the parameters only while the state is Not
// connected, before it wakes the link thread. The request queue and the
// status text are guarded by their own critical sections.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ErrorCodeAndMessage.h"
#include "LinkParameters.h"
#include "OutputLog.h"
#include "ZVCriticalSection.h"
#include "ZVServerClientAPIExport.h"
#include "ZVTimestamp.h"

class CDataFormatSettings;
class CServerLinkTCP;
class CServerReq;
class CServerReqLogon;
class CServerReqNegotiateVersion;
class OpenSSLContext;
class PasswordMasterKey;

// The client's application type as sent in the Negotiate request.
using ZVClientApplicationType = uint32_t;

// Where the link reads the time for its connect deadline and request
// watchdog. Tests give a clock of their own and wake the link thread when
// they move it.
class CLIENT_API AsyncServerLinkClock {
public:
    virtual ~AsyncServerLinkClock();
    virtual CZVTimestamp Now() const = 0;
    // The system's monotonic clock (CZVMonotonicClock): its readings are
    // no time of day.
    static AsyncServerLinkClock const& System();
};

class CLIENT_API AsyncServerLink {
public:
    enum LinkState : uint32_t {
        LinkNotConnected = 0,
        LinkConnecting = 1,
        LinkNegotiate = 2,
        LinkAuthenticate = 3,
        LinkConnected = 4,
        LinkDisconnecting = 5,
    };

    // What the application is told.
    enum ConnectionState : uint32_t {
        ConnectionConnecting = 0,
        ConnectionConnected = 1,
        ConnectionFailed = 2,
        ConnectionDisconnected = 3,
    };

    static constexpr uint16_t DefaultMinimumLinkVersion = 69;
    static constexpr uint16_t RequestedLinkVersion = 69;
    static constexpr int RequestWatchdogSeconds = 20;
    // A disconnection waits this long for the server to close its side; a
    // silent server's link is then closed by this side alone.
    static constexpr int DisconnectSeconds = 2;
    // Longest status text and failure reason, in bytes.
    static constexpr unsigned StatusTextSize = 160;
    static constexpr unsigned FailureReasonSize = 512;

    // "Not connected", "Connecting", "Negoitate", "Authenticate",
    // "Connected", "Disconnecting"; "Unknown" for other values.
    static char const* GetLinkStateDescription(uint32_t state);
    // "Connecting", "Connected", "Failed", "Disconnected"; "Unknown".
    static char const* ConnectionStateText(uint32_t state);

    AsyncServerLink();
    virtual ~AsyncServerLink();
    AsyncServerLink(AsyncServerLink const&) = delete;
    AsyncServerLink& operator=(AsyncServerLink const&) = delete;

    // Must precede everything else. None of the pointers is owned; the key and
    // log may be null, the TLS context may not. Without a key the link never
    // logs on.
    void InitialiseAsyncServerLink(ZVClientApplicationType applicationType, std::string const& clientName,
                                   uint16_t minimumLinkVersion, bool allowStandby,
                                   CDataFormatSettings const* settings, PasswordMasterKey const* key,
                                   OpenSSLContext* tls, COutputLog* log);
    void SetMinimumLinkVersion(uint16_t version) { m_MinimumLinkVersion = version; }
    // The clock of the deadlines (not owned); set before the thread starts.
    void SetClock(AsyncServerLinkClock const* clock) { m_pClock = clock; }
    // Starts every log line of the link (at most 31 bytes).
    void SetLogPrefix(std::string const& prefix);

    LinkState GetLinkState() const { return m_LinkState.load(); }
    bool IsConnected() const { return GetLinkState() == LinkConnected; }
    bool CanConnect() const { return GetLinkState() == LinkNotConnected; }
    bool CanDisconnect() const;
    // The status text: "Connecting to ..." while connecting, the reason after a
    // failure, empty otherwise.
    std::string GetStatusText() const;
    CLinkParameters const& GetLinkParameters() const { return m_LinkParameters; }
    // Why the last connection failed: the socket's error detail (kind, code,
    // text), empty when the reason was not the socket's. Set before the
    // Failed change is posted.
    ErrorCodeAndMessage GetFailureDetail() const;
    // After a standby server refused the connection: the parameters of its
    // partner (the current ones with the partner's server name and port).
    bool IsRedirectAvailable() const { return m_bRedirectAvailable; }
    CLinkParameters const& GetRedirectParameters() const { return m_RedirectParameters; }

    // Read the server link: only while it exists (Connecting to
    // Disconnecting).
    uint16_t GetServerLinKVersion() const;
    unsigned GetProductVersion() const;
    void GetAlarmActorID(std::string& text) const;
    bool SupportsFeature(unsigned test) const;
    // Server-to-server links: the local and remote socket addresses of the
    // current connection as text, empty before the first one; set on the
    // link thread before the Connected change is posted.
    void GetConnectedSocketNames(std::string& local, std::string& remote) const;

protected:
    // A request leaves the link: the synchronous one wakes its caller, any
    // other goes to the application (woken when wake is true).
    virtual void CompleteRequest(CServerReq* req, bool wake) = 0;
    // A request lost with the connection leaves the link without reaching
    // the application: the synchronous one wakes its caller, any other is
    // deleted.
    virtual void DropRequest(CServerReq* req) = 0;
    virtual void PostConnectionStateChange(ConnectionState state) = 0;
    // Deletes every request waiting in the application's queue.
    virtual void OnRequestQueuePurge() = 0;

    // --- the application's thread
    // Copies the parameters (when given), clears the redirect, sets the
    // trace flag and the state Connecting; false unless Not connected.
    bool PrepareConnection(CLinkParameters const* parameters);
    void QueueRequest(CServerReq* req);

    // --- the link thread
    void ProcessStartConnection();
    void ProcessStartRequest();
    void ProcessStartDisconnection();
    void ProcessAsyncReadEvent();
    void ProcessAsyncWriteEvent();
    // The connect time-out or the request watchdog when the clock has passed
    // its deadline.
    void ProcessDeadlines();
    // The earliest deadline (CZVTimestamp::Never when none).
    long long GetEarliestDeadline() const;
    AsyncServerLinkClock const& Clock() const { return *m_pClock; }
    // The server link's socket, -1 without one.
    int GetLinkSocket() const;
    bool IsLinkConnectInProgress() const;
    bool LinkWantsWrite() const;
    // The connection is closed and forgotten without telling the
    // application, and every pending request is purged (the owner's
    // destructor, with the thread stopped).
    void DiscardServerLink();

    void PrintToLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintErrorToLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    COutputLog* GetOutputLog() const { return m_pLog; }
    CDataFormatSettings const* GetDataFormatSettings() const { return m_pSettings; }

private:
    void SetLinkState(LinkState state) { m_LinkState.store(state); }
    void SetStatusText(std::string text);
    // Starts the current request; true when its reply came with it.
    bool StartCurrentRequest();
    void ProcessCompletedRequest();
    void ProcessCompletedNegotiate();
    void ContinueWithAuthentication();
    void ProcessCompletedLogon();
    void EnterConnected();
    void StartNextQueuedRequest();
    // The failure log (set by the caller) becomes the status text: the
    // socket is reset, pending requests purged, Failed posted.
    void RequestFailure();
    void RequestFailureFromLinkError();
    void ProcessSocketClosed(char const* reason);
    void ProcessConnectTimeout();
    void ProcessRequestWatchdog();
    void FailAndCompletePendingRequests(bool deliver);
    // Drops the pending requests; the replies already in the application's
    // queue go too unless keepDelivered (a failure: the application still
    // reads them before the Failed change).
    void PurgeRequestQueues(bool keepDelivered);
    // The current request, when its reply is complete, goes to the
    // application before a failure is reported.
    void DeliverCompletedRequest();
    // The library's message formatted in the client's locale becomes the
    // only entry of the failure log.
    void SetFailureReason(unsigned id, ...);
    void SetFailureReasonFromLinkError();
    // The failure log as one text, without the last line end.
    std::string ConsolidatedFailureText() const;
    // Forgets the link's own Negotiate or Logon request.
    void DropInternalRequest();
    void DeleteServerLink();
    bool IsInternalRequest(CServerReq const* req) const;
    bool IsWatchdogArmed() const;
    void LogVA(COutputLog::LogType type, char const* format, va_list args) __attribute__((format(printf, 3, 0)));

    ZVClientApplicationType m_ApplicationType = 0;
    std::string m_ClientName;
    uint16_t m_MinimumLinkVersion = DefaultMinimumLinkVersion;
    bool m_bAllowStandby = false;
    CDataFormatSettings const* m_pSettings = nullptr;
    PasswordMasterKey const* m_pMasterKey = nullptr;
    OpenSSLContext* m_pTls = nullptr;
    COutputLog* m_pLog = nullptr;
    AsyncServerLinkClock const* m_pClock;
    CLinkParameters m_LinkParameters;
    bool m_bRedirectAvailable = false;
    CLinkParameters m_RedirectParameters;
    CZVTimestamp m_ConnectDeadline {CZVTimestamp::Never};
    // When the current request last saw the server: its start, or any bytes.
    CZVTimestamp m_RequestActivity;
    bool m_bTrace = false;
    std::atomic<LinkState> m_LinkState {LinkNotConnected};
    std::unique_ptr<CServerLinkTCP> m_pServerLink;
    CZVCriticalSection m_RequestQueueLock;
    std::list<CServerReq*> m_RequestQueue;
    CServerReq* m_pCurrentRequest = nullptr;
    // The link's own requests while they run.
    std::unique_ptr<CServerReqNegotiateVersion> m_pNegotiate;
    std::unique_ptr<CServerReqLogon> m_pLogon;
    COutputLogToRawList m_FailureLog;
    mutable CZVCriticalSection m_StatusLock;
    // The socket addresses of the current connection (under m_StatusLock).
    std::string m_ConnectedLocalName;
    std::string m_ConnectedRemoteName;
    std::string m_StatusText;
    ErrorCodeAndMessage m_FailureDetail;
    std::string m_LogPrefix;
};
