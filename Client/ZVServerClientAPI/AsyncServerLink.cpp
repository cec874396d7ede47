/*
 * Drives one client connection to a server as a state machine, from connect through version
 * negotiation and optional logon to running queued requests one at a time. The application's side
 * stores the parameters and queues requests; socket events and deadlines then move the state on.
 * m_pCurrentRequest is the request on the wire, either the link's own Negotiate or Logon or one
 * taken from the queue. Failures pass through a common sequence: record the reason, drop the
 * server link, empty the queues, set the state, then post the change. Several of these steps
 * destroy objects that their callers hold, so callers return straight afterwards.
 */
#include "AsyncServerLink.h"

#include <cstdio>

#include "ClientApiModule.h"
#include "DataFormatSettings.h"
#include "PasswordMasterKey.h"
#include "ServerLinkTCP.h"
#include "ServerReqLogon.h"
#include "ServerReqNegotiateVersion.h"
#include "ZVModule.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVSecureWString.h"

namespace {

// Monotonic: a wall clock set back would hold a deadline off by as much.
class SystemClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return CZVMonotonicClock::Now(); }
};

} // namespace

AsyncServerLinkClock::~AsyncServerLinkClock() = default;

// The static is built on the first call and lives until the program ends, so the constructor can
// store its address as the default clock.
AsyncServerLinkClock const& AsyncServerLinkClock::System()
{
    static SystemClock const clock;
    return clock;
}

char const* AsyncServerLink::GetLinkStateDescription(uint32_t state)
{
    // The texts are indexed by the LinkState value, so their order must follow the enum. State 5
    // gives the last text; 6 is past the end and gives "Unknown".
    static char const* const texts[] = {"Not connected", "Connecting", "Negoitate", "Authenticate", "Connected",
                                        "Disconnecting"};
    return state < sizeof texts / sizeof texts[0] ? texts[state] : "Unknown";
}

char const* AsyncServerLink::ConnectionStateText(uint32_t state)
{
    static char const* const texts[] = {"Connecting", "Connected", "Failed", "Disconnected"};
    return state < sizeof texts / sizeof texts[0] ? texts[state] : "Unknown";
}

AsyncServerLink::AsyncServerLink() : m_pClock(&AsyncServerLinkClock::System()) {}

// DropRequest is pure virtual and the derived part is already gone here, so the requests are
// deleted directly rather than through that hook.
AsyncServerLink::~AsyncServerLink()
{
    // Requests still queued belong to the link.
    for (CServerReq* req : m_RequestQueue)
        delete req;
}

// Stores the raw pointers and takes no lock, so the objects must outlive their use by the link,
// and the call must come before another thread uses it.
void AsyncServerLink::InitialiseAsyncServerLink(ZVClientApplicationType applicationType,
                                                std::string const& clientName, uint16_t minimumLinkVersion,
                                                bool allowStandby, CDataFormatSettings const* settings,
                                                PasswordMasterKey const* key, OpenSSLContext* tls, COutputLog* log)
{
    m_ApplicationType = applicationType;
    m_ClientName = clientName;
    m_MinimumLinkVersion = minimumLinkVersion;
    m_bAllowStandby = allowStandby;
    m_pSettings = settings;
    m_pMasterKey = key;
    m_pTls = tls;
    m_pLog = log;
}

void AsyncServerLink::SetLogPrefix(std::string const& prefix)
{
    m_LogPrefix = prefix.substr(0, 31);
}

bool AsyncServerLink::CanDisconnect() const
{
    LinkState const state = GetLinkState();
    // Relies on the enum order: Connecting (1) to Connected (4) can be disconnected, while Not
    // connected (0) and Disconnecting (5) cannot.
    return state >= LinkConnecting && state <= LinkConnected;
}

std::string AsyncServerLink::GetStatusText() const
{
    CZVScopedLock lock(m_StatusLock);
    return m_StatusText;
}

void AsyncServerLink::SetStatusText(std::string text)
{
    // Text beyond 160 bytes is cut before the lock is taken, which leaves only the move under it.
    if (text.size() > StatusTextSize)
        text.resize(StatusTextSize);
    CZVScopedLock lock(m_StatusLock);
    m_StatusText = std::move(text);
}

uint16_t AsyncServerLink::GetServerLinKVersion() const
{
    // Zero means that there is no server link; callers must not take it for a negotiated version.
    return m_pServerLink != nullptr ? m_pServerLink->GetLinkVersion() : 0;
}

unsigned AsyncServerLink::GetProductVersion() const
{
    return m_pServerLink != nullptr ? m_pServerLink->GetProductVersion() : 0;
}

void AsyncServerLink::GetAlarmActorID(std::string& text) const
{
    // Cleared first, so that without a server link the caller gets an empty text and not its old
    // one.
    text.clear();
    if (m_pServerLink != nullptr)
        m_pServerLink->GetActorIDForAckAlarm(text);
}

bool AsyncServerLink::SupportsFeature(unsigned test) const
{
    return m_pServerLink != nullptr && m_pServerLink->SupportsFeature(test);
}

// --- logging ----------------------------------------------------------------

void AsyncServerLink::LogVA(COutputLog::LogType type, char const* format, va_list args)
{
    if (m_pLog != nullptr)
        m_pLog->PrefixedPrintVA(type, m_LogPrefix.c_str(), static_cast<unsigned>(m_LogPrefix.size()), format, args);
}

void AsyncServerLink::PrintToLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVA(COutputLog::LogTypeInformation, format, args);
    va_end(args);
}

void AsyncServerLink::PrintErrorToLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVA(COutputLog::LogTypeError, format, args);
    va_end(args);
}

// --- the application's thread --------------------------------------------------

bool AsyncServerLink::PrepareConnection(CLinkParameters const* parameters)
{
    // Only Not connected lets the parameters change, as in the other states the link thread may be
    // reading them.
    if (GetLinkState() != LinkNotConnected)
        return false;
    // Null keeps the parameters of the last attempt, which makes a plain reconnect possible. The
    // copy must come before the redirect is cleared below: a caller may pass the reference from
    // GetRedirectParameters, and clearing first would copy empty parameters.
    if (parameters != nullptr)
        m_LinkParameters = *parameters;
    m_bRedirectAvailable = false;
    m_RedirectParameters = CLinkParameters();
    m_bTrace = m_LinkParameters.GetLogLevel() >= ServerLinkLogReadWrite;
    // Stored last, so that whoever sees Connecting also finds the new parameters, redirect and
    // trace flag in place.
    SetLinkState(LinkConnecting);
    return true;
}

// The link owns the request from here on, until CompleteRequest or DropRequest takes it. This only
// appends; waking the link thread is left to the caller.
void AsyncServerLink::QueueRequest(CServerReq* req)
{
    CZVScopedLock lock(m_RequestQueueLock);
    m_RequestQueue.push_back(req);
}

// --- failure reasons --------------------------------------------------------------

void AsyncServerLink::SetFailureReason(unsigned id, ...)
{
    char text[FailureReasonSize];
    va_list args;
    va_start(args, id);
    // Formats into the fixed buffer, with a default locale when no settings were given.
    g_ClientApiModule.FormatResourceStringVA(m_pSettings != nullptr ? m_pSettings->GetLocale() : CZVLocale(), text,
                                             sizeof text, id, args);
    va_end(args);
    // The old reason and the old socket detail go together. Otherwise GetFailureDetail would still
    // return an earlier socket error beside this message, which did not come from the socket.
    m_FailureLog.Clear();
    {
        CZVScopedLock lock(m_StatusLock);
        m_FailureDetail.Reset();
    }
    m_FailureLog.AppendMessage(COutputLog::LogTypeError, static_cast<int>(id), text,
                               static_cast<unsigned>(std::char_traits<char>::length(text)));
}

ErrorCodeAndMessage AsyncServerLink::GetFailureDetail() const
{
    CZVScopedLock lock(m_StatusLock);
    return m_FailureDetail;
}

void AsyncServerLink::SetFailureReasonFromLinkError()
{
    m_FailureLog.Clear();
    {
        CZVScopedLock lock(m_StatusLock);
        m_FailureDetail.Reset();
    }
    if (m_pServerLink == nullptr)
        return;
    // The reference points into the server link, so detail and text must be copied before the link
    // is deleted. That is why RequestFailureFromLinkError calls this method ahead of
    // RequestFailure.
    ErrorCodeAndMessage const& error = m_pServerLink->GetErrorDetail();
    {
        CZVScopedLock lock(m_StatusLock);
        m_FailureDetail = error;
    }
    // Keeps at most 511 bytes, the same limit as the 512-byte buffer with its terminator in
    // SetFailureReason.
    std::string text = error.m_Message.substr(0, FailureReasonSize - 1);
    m_FailureLog.AppendMessage(COutputLog::LogTypeError, static_cast<int>(error.m_Code), text.c_str(),
                               static_cast<unsigned>(text.size()));
}

// --- pending requests -------------------------------------------------------------

bool AsyncServerLink::IsInternalRequest(CServerReq const* req) const
{
    // The null test matters: with no current request and no Negotiate or Logon, both comparisons
    // would be null against null and report an internal request.
    return req != nullptr && (req == m_pNegotiate.get() || req == m_pLogon.get());
}

// Collects the current request first and then the queue, so requests leave in the order they were
// to run. Each is marked failed and then handed to CompleteRequest or DropRequest, which take over
// its ownership.
void AsyncServerLink::FailAndCompletePendingRequests(bool deliver)
{
    // The link's own Negotiate and Logon stay: they end with the connection.
    std::list<CServerReq*> failed;
    if (m_pCurrentRequest != nullptr && !IsInternalRequest(m_pCurrentRequest)) {
        if (m_pServerLink != nullptr)
            m_pServerLink->AsyncClearCurrentRequest();
        failed.push_back(m_pCurrentRequest);
        m_pCurrentRequest = nullptr;
    }
    {
        CZVScopedLock lock(m_RequestQueueLock);
        // The splice empties the shared queue in one step under the lock. The virtual calls below
        // then run without it, so they may queue requests again without waiting on this lock.
        failed.splice(failed.end(), m_RequestQueue);
    }
    for (CServerReq* req : failed) {
        req->FailRequestDueToServerOffline();
        if (deliver)
            CompleteRequest(req, true);
        else
            DropRequest(req);
    }
}

void AsyncServerLink::PurgeRequestQueues(bool keepDelivered)
{
    FailAndCompletePendingRequests(false);
    if (!keepDelivered)
        OnRequestQueuePurge();
}

void AsyncServerLink::DeliverCompletedRequest()
{
    // Does nothing for a request still waiting for its reply; that one is left for the purge that
    // follows in the callers.
    if (m_pCurrentRequest == nullptr || IsInternalRequest(m_pCurrentRequest) || !m_pCurrentRequest->IsComplete())
        return;
    if (m_pServerLink != nullptr)
        m_pServerLink->AsyncClearCurrentRequest();
    CServerReq* const req = m_pCurrentRequest;
    // Cleared before the hand-over, since the request then belongs to the receiver and a later
    // purge must not fail it a second time.
    m_pCurrentRequest = nullptr;
    CompleteRequest(req, true);
}

// --- the link thread ---------------------------------------------------------------

void AsyncServerLink::DropInternalRequest()
{
    if (!IsInternalRequest(m_pCurrentRequest))
        return;
    // The server link lets go of the request before the reset below destroys the object.
    if (m_pServerLink != nullptr)
        m_pServerLink->AsyncClearCurrentRequest();
    m_pCurrentRequest = nullptr;
    m_pNegotiate.reset();
    m_pLogon.reset();
}

// Handles only the link's own requests. An application request stays in m_pCurrentRequest, so
// callers purge the queues before or after this call.
void AsyncServerLink::DeleteServerLink()
{
    DropInternalRequest();
    if (m_pServerLink != nullptr)
        m_pServerLink->HardResetSocket();
    m_pServerLink.reset();
    m_ConnectDeadline.SetNever();
}

void AsyncServerLink::DiscardServerLink()
{
    DeleteServerLink();
    PurgeRequestQueues(false);
}

// Needs m_FailureLog filled by the caller. A finished reply is delivered first, because the purge
// would otherwise drop it. The state and status text are set before the change is posted, so an
// application that reacts to Failed finds the link ready for a new connect and can read the
// reason.
void AsyncServerLink::RequestFailure()
{
    DeliverCompletedRequest();
    DeleteServerLink();
    PurgeRequestQueues(true);
    SetLinkState(LinkNotConnected);
    std::string const text = ConsolidatedFailureText();
    PrintToLog("Connection failed: %s", text.c_str());
    SetStatusText(text);
    PostConnectionStateChange(ConnectionFailed);
}

void AsyncServerLink::RequestFailureFromLinkError()
{
    SetFailureReasonFromLinkError();
    RequestFailure();
}

int AsyncServerLink::GetLinkSocket() const
{
    return m_pServerLink != nullptr ? m_pServerLink->GetSocket() : -1;
}

bool AsyncServerLink::IsLinkConnectInProgress() const
{
    return m_pServerLink != nullptr && m_pServerLink->IsSocketConnectInProgress();
}

// A pending non-blocking connect reports its end as writability, so it counts as wanting to write
// even with no data to send.
bool AsyncServerLink::LinkWantsWrite() const
{
    return m_pServerLink != nullptr &&
           (m_pServerLink->IsSocketConnectInProgress() ||
            m_pServerLink->IsSocketWriteInProgress(m_pServerLink->GetLinkState() == CServerLink::LinkSending));
}

// Covers the three states in which a request can run. Connecting and Disconnecting are bounded by
// m_ConnectDeadline instead, and a connected link without a current request is not timed.
bool AsyncServerLink::IsWatchdogArmed() const
{
    LinkState const state = GetLinkState();
    return m_pServerLink != nullptr && m_pCurrentRequest != nullptr &&
           (state == LinkNegotiate || state == LinkAuthenticate || state == LinkConnected);
}

long long AsyncServerLink::GetEarliestDeadline() const
{
    // The smaller of the two deadlines wins. With the last bytes at 100 s the watchdog is due at
    // 120 s; a connect deadline at 115 s would be returned instead, and an unset one leaves 120 s.
    long long earliest = m_ConnectDeadline.GetValue();
    if (IsWatchdogArmed()) {
        long long const watchdog =
            m_RequestActivity.GetValue() + static_cast<long long>(RequestWatchdogSeconds) * CZVTimeInterval::Second;
        if (watchdog < earliest)
            earliest = watchdog;
    }
    return earliest;
}

void AsyncServerLink::ProcessDeadlines()
{
    CZVTimestamp const now = m_pClock->Now();
    // The connect deadline is checked first and ends the call, because handling it deletes the
    // server link and changes the state that the watchdog test reads.
    if (!m_ConnectDeadline.IsNever() && now >= m_ConnectDeadline) {
        ProcessConnectTimeout();
        return;
    }
    // Due at exactly 20 seconds of silence: with activity at 100 s nothing happens at 119 s, and
    // the request fails at 120 s.
    if (IsWatchdogArmed() &&
        now.GetValue() - m_RequestActivity.GetValue() >=
            static_cast<long long>(RequestWatchdogSeconds) * CZVTimeInterval::Second)
        ProcessRequestWatchdog();
}

void AsyncServerLink::ProcessConnectTimeout()
{
    if (GetLinkState() == LinkDisconnecting) {
        // The server did not close its side in time: the link ends here.
        PrintToLog("Disconnection timeout: the socket is closed without the server");
        ProcessSocketClosed("Disconnect timeout");
        return;
    }
    PrintToLog("Connection timeout");
    PurgeRequestQueues(true);
    DeleteServerLink();
    SetLinkState(LinkNotConnected);
    SetFailureReason(ZVCLI_MSG_CONNECTION_TIMED_OUT);
    // SetFailureReason has just appended the only entry, so the first entry exists.
    SetStatusText(m_FailureLog.GetFirstEntry()->m_Text);
    PostConnectionStateChange(ConnectionFailed);
}

void AsyncServerLink::ProcessRequestWatchdog()
{
    // The request's type name is logged before RequestFailure, which gives the request away.
    PrintErrorToLog("Request %s: nothing from the server for %d seconds", m_pCurrentRequest->GetTypeName(),
                    RequestWatchdogSeconds);
    SetFailureReason(ZVCLI_MSG_REQUEST_WATCHDOG, ZVCLI_SERVER_DISPLAY_NAME, RequestWatchdogSeconds);
    RequestFailure();
}

// Expects the state Connecting, already set by PrepareConnection. A failure left from an earlier
// attempt is cleared so that it cannot be reported for this one.
void AsyncServerLink::ProcessStartConnection()
{
    m_FailureLog.Clear();
    {
        CZVScopedLock lock(m_StatusLock);
        m_FailureDetail.Reset();
    }
    PrintToLog("Connect to '%s:%s' family %d", m_LinkParameters.GetServerName().c_str(),
               m_LinkParameters.GetPortNumber().c_str(), static_cast<int>(m_LinkParameters.GetProtocolFamily()));
    m_pServerLink = std::make_unique<CServerLinkTCP>(m_pSettings, m_pTls, m_LinkParameters, m_pLog);
    // Bytes from the server restart the request watchdog when they are read,
    // also when a request's start reads what had already come.
    m_pServerLink->SetOnBytesReceived([this] { m_RequestActivity = m_pClock->Now(); });
    // A socket that cannot be created skips the connect; in both cases the link's error detail
    // supplies the reason.
    if (!m_pServerLink->CreateTCPSocket() || !m_pServerLink->AsyncConnect()) {
        RequestFailureFromLinkError();
        return;
    }
    // The limit runs from the start of the connect: begun at 50 s with a time-out of 10, it ends
    // at 60 s.
    m_ConnectDeadline = m_pClock->Now();
    m_ConnectDeadline.AddSeconds(m_LinkParameters.GetTimeout());
    std::string info;
    m_LinkParameters.GetDisplayInfo(info);
    SetStatusText("Connecting to " + info);
    PostConnectionStateChange(ConnectionConnecting);
}

// Needs an existing server link. Besides sending data, it notices the end of the socket connect
// and then starts the negotiation.
void AsyncServerLink::ProcessAsyncWriteEvent()
{
    if (m_bTrace) {
        PrintToLog("AsyncServerLink::ProcessAsyncWriteEvent()");
        PrintToLog("AsyncServerLink::m_LinkState = %d (%s)", static_cast<int>(GetLinkState()),
                   GetLinkStateDescription(GetLinkState()));
    }
    // A disconnection keeps its deadline until the socket closes.
    if (GetLinkState() != LinkDisconnecting)
        m_ConnectDeadline.SetNever();
    if (!m_pServerLink->ProcessWriteEvent()) {
        RequestFailureFromLinkError();
        return;
    }
    // The state is still Connecting only until the negotiation starts, so later write events do
    // not create a second Negotiate.
    if (GetLinkState() == LinkConnecting && !m_pServerLink->IsSocketConnectInProgress()) {
        PrintToLog("Negotiate link version");
        CDataFormatSettings const settings = m_pSettings != nullptr ? *m_pSettings : CDataFormatSettings();
        m_pNegotiate = std::make_unique<CServerReqNegotiateVersion>(settings, m_ApplicationType, m_ClientName,
                                                                    RequestedLinkVersion);
        m_pCurrentRequest = m_pNegotiate.get();
        SetLinkState(LinkNegotiate);
        // False means either that the reply is still to come, which a read event will handle, or
        // that the link has already failed and been deleted. Nothing may use m_pServerLink after
        // it.
        if (StartCurrentRequest())
            ProcessCompletedRequest();
    }
}

void AsyncServerLink::ProcessAsyncReadEvent()
{
    if (m_bTrace)
        PrintToLog("ProcessAsyncReadEvent()");
    if (GetLinkState() != LinkDisconnecting)
        m_ConnectDeadline.SetNever();
    // Any bytes from the server, a keep-alive included, show it is alive.
    m_RequestActivity = m_pClock->Now();
    if (!m_pServerLink->ProcessReadEvent()) {
        RequestFailureFromLinkError();
        return;
    }
    // The read succeeded but the socket is now closed. The reason is taken first, because
    // ProcessSocketClosed deletes the link that holds it.
    if (m_pServerLink->GetSocket() < 0) {
        SetFailureReasonFromLinkError();
        ProcessSocketClosed("Read Failed");
        return;
    }
    if (m_pCurrentRequest != nullptr && m_pCurrentRequest->IsComplete())
        ProcessCompletedRequest();
}

bool AsyncServerLink::StartCurrentRequest()
{
    // Restarted before sending, since the watchdog counts from here. If the last bytes came at 100
    // s and this request starts at 130 s, the old time would make it 30 seconds silent and fail it
    // at once.
    m_RequestActivity = m_pClock->Now();
    if (!m_pServerLink->AsyncStartReq(m_pCurrentRequest)) {
        RequestFailureFromLinkError();
        return false;
    }
    // The reply may have been read with the request already.
    return m_pServerLink->IsIdle() && m_pCurrentRequest != nullptr && m_pCurrentRequest->IsComplete();
}

void AsyncServerLink::ProcessCompletedRequest()
{
    // Callers make sure that the current request is not null, so an empty m_pNegotiate or m_pLogon
    // cannot match it.
    if (m_pCurrentRequest == m_pNegotiate.get())
        ProcessCompletedNegotiate();
    else if (m_pCurrentRequest == m_pLogon.get())
        ProcessCompletedLogon();
    else {
        CServerReq* const req = m_pCurrentRequest;
        // Must be null before StartNextQueuedRequest, whose loop runs only without a current
        // request.
        m_pCurrentRequest = nullptr;
        CompleteRequest(req, true);
        StartNextQueuedRequest();
    }
}

void AsyncServerLink::ProcessCompletedNegotiate()
{
    // Refers to the object held by m_pNegotiate, which RequestFailure and the reset below destroy;
    // reply must not be used after either.
    CServerReqNegotiateVersion const& reply = *m_pNegotiate;
    if (reply.GetNegotiatedVersion() < m_MinimumLinkVersion) {
        // The minimum version is turned into a product version for the message and split at two
        // decimal digits: 805 would give 8 and 5.
        unsigned const build = CServerLinkVersion::GetProductVersionFromServerLinkVersion(m_MinimumLinkVersion);
        SetFailureReason(ZVCLI_MSG_SERVER_TOO_OLD, m_ClientName.c_str(), ZVCLI_SERVER_DISPLAY_NAME,
                         static_cast<int>(build / 100), static_cast<int>(build % 100));
        RequestFailure();
        return;
    }
    if (reply.ConnectionToStandbyServer() && !m_bAllowStandby) {
        SetFailureReason(ZVCLI_MSG_STANDBY_NOT_SUPPORTED, m_ClientName.c_str());
        m_bRedirectAvailable = true;
        // Starts from the current parameters, so only server name and port differ. They are copied
        // from the reply before RequestFailure destroys it.
        m_RedirectParameters = m_LinkParameters;
        m_RedirectParameters.SetServerName(reply.GetStandbyServerName());
        m_RedirectParameters.SetPortNumber(reply.GetStandbyServerPort());
        RequestFailure();
        return;
    }
    // Until the handshake ends, the Negotiate stays the current request. This keeps the watchdog
    // armed and makes the next read event enter this method again from its top.
    if (!m_pServerLink->ProcessCompletedNegotiateVersionRequest(reply)) {
        RequestFailureFromLinkError();
        return;
    }
    // While the TLS handshake runs the link is not idle; the next read event
    // that finds the link idle continues.
    if (!m_pServerLink->IsIdle())
        return;
    m_pCurrentRequest = nullptr;
    m_pNegotiate.reset();
    ContinueWithAuthentication();
}

void AsyncServerLink::ContinueWithAuthentication()
{
    // Tested before the security method, so without a key the method has no influence and the link
    // is connected without a logon.
    if (m_pMasterKey == nullptr) {
        EnterConnected();
        return;
    }
    switch (m_LinkParameters.GetSecurityMethod()) {
    case CLinkParameters::SecurityIntegrated:
        SetFailureReason(ZVCLI_MSG_INTEGRATED_NOT_SUPPORTED);
        RequestFailure();
        return;
    case CLinkParameters::SecurityNone:
        EnterConnected();
        return;
    default:
        break;
    }
    CZVSecureWString password;
    // An empty stored password skips decryption, and the logon is sent with an empty one.
    if (!m_LinkParameters.GetPassword().IsEmpty() &&
        m_LinkParameters.GetPassword().GetPassword(*m_pMasterKey, password) != PasswordValue::PasswordOK) {
        // Stored in the server link so that the usual path from link errors puts it in both the
        // failure log and the failure detail.
        m_pServerLink->SetErrorDetail(OpenSSLClientSocket::ErrorKindMessage, 0,
                                      "The stored password cannot be decrypted with the master key.");
        RequestFailureFromLinkError();
        return;
    }
    m_pLogon = std::make_unique<CServerReqLogon>(m_LinkParameters.GetUserName(), password);
    // Cleared right here and not at the end of the scope, because the logon, and even queued
    // requests after it, can run inside the call below.
    password.Clear();
    m_pCurrentRequest = m_pLogon.get();
    SetLinkState(LinkAuthenticate);
    if (StartCurrentRequest())
        ProcessCompletedRequest();
}

void AsyncServerLink::ProcessCompletedLogon()
{
    if (!m_pLogon->GetLogonSuccessful()) {
        // Copied, as RequestFailure destroys the logon request together with its log.
        m_FailureLog = m_pLogon->GetErrorLog();
        RequestFailure();
        return;
    }
    m_pCurrentRequest = nullptr;
    m_pLogon.reset();
    EnterConnected();
}

void AsyncServerLink::GetConnectedSocketNames(std::string& local, std::string& remote) const
{
    CZVScopedLock lock(m_StatusLock);
    local = m_ConnectedLocalName;
    remote = m_ConnectedRemoteName;
}

// Reached after a logon or directly when none is needed. Connected is posted before the queue is
// started, so the application hears of the connection ahead of the first reply.
void AsyncServerLink::EnterConnected()
{
    if (m_pServerLink != nullptr) {
        CZVScopedLock lock(m_StatusLock);
        m_ConnectedLocalName = m_pServerLink->GetLocalSocketName();
        m_ConnectedRemoteName = m_pServerLink->GetRemoteSocketName();
    }
    SetLinkState(LinkConnected);
    SetStatusText(std::string());
    PostConnectionStateChange(ConnectionConnected);
    // Requests queued while the connection was made.
    StartNextQueuedRequest();
}

// With A and B queued, and A's reply read during its start, A is completed and B is started in the
// next round. If B has to wait, the method returns and ProcessCompletedRequest carries on from the
// read event.
void AsyncServerLink::StartNextQueuedRequest()
{
    // A loop rather than recursion: replies read together with their request
    // complete here.
    while (GetLinkState() == LinkConnected && m_pCurrentRequest == nullptr && m_pServerLink != nullptr) {
        {
            // Held only while taking the request; starting and completing it happen outside the
            // lock, so the application can go on queueing.
            CZVScopedLock lock(m_RequestQueueLock);
            if (m_RequestQueue.empty())
                return;
            m_pCurrentRequest = m_RequestQueue.front();
            m_RequestQueue.pop_front();
        }
        if (!StartCurrentRequest())
            return;
        CServerReq* const req = m_pCurrentRequest;
        m_pCurrentRequest = nullptr;
        CompleteRequest(req, true);
    }
}

// Outside Connected, application requests go back as failed rather than waiting, while a running
// Negotiate or Logon is left alone.
void AsyncServerLink::ProcessStartRequest()
{
    if (GetLinkState() == LinkConnected)
        StartNextQueuedRequest();
    else
        FailAndCompletePendingRequests(true);
}

void AsyncServerLink::ProcessStartDisconnection()
{
    PrintToLog("Process Disconnection");
    // A requested disconnection also discards replies that the application has not read yet. This
    // happens even when the state check below ends the call.
    PurgeRequestQueues(false);
    DropInternalRequest();
    LinkState const state = GetLinkState();
    if (state < LinkConnecting || state > LinkConnected || m_pServerLink == nullptr)
        return;
    // Set before the shutdown starts, since the read and write events keep the deadline only in
    // this state.
    SetLinkState(LinkDisconnecting);
    m_ConnectDeadline = m_pClock->Now();
    m_ConnectDeadline.AddSeconds(DisconnectSeconds);
    // A shutdown that cannot be started is reported as Failed, not as Disconnected.
    if (!m_pServerLink->AsyncDisconnect()) {
        RequestFailureFromLinkError();
        return;
    }
    // A socket that was already gone is closed at once.
    if (m_pServerLink->GetSocket() < 0)
        ProcessSocketClosed("Disconnect");
}

void AsyncServerLink::ProcessSocketClosed(char const* reason)
{
    // Kept in a local, because the state is overwritten below and the old value decides between
    // Disconnected and Failed.
    LinkState const state = GetLinkState();
    PrintToLog("ProcessSocketClosed, Reason '%s', LinkState %d (%s)", reason, static_cast<int>(state),
               GetLinkStateDescription(state));
    if (state == LinkNotConnected) {
        PrintToLog("Socket closed event when not connected");
        return;
    }
    // A disconnection's deadline ends with the socket.
    m_ConnectDeadline.SetNever();
    // A reply read before the close reaches the application ahead of it.
    DeliverCompletedRequest();
    PurgeRequestQueues(state != LinkDisconnecting);
    DeleteServerLink();
    SetLinkState(LinkNotConnected);
    if (state == LinkDisconnecting) {
        SetStatusText(std::string());
        PostConnectionStateChange(ConnectionDisconnected);
        return;
    }
    // Only ProcessAsyncReadEvent gets here in a state other than Disconnecting, and it has filled
    // the failure log first.
    SetStatusText(ConsolidatedFailureText());
    PostConnectionStateChange(ConnectionFailed);
}

std::string AsyncServerLink::ConsolidatedFailureText() const
{
    std::string text;
    m_FailureLog.GetConsolidatedOutputLogText(text);
    // Only line feeds at the end are removed: "A\nB\n" becomes "A\nB", and an empty log gives an
    // empty text.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}
