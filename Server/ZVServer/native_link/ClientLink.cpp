/*
 * Runs the server's end of one client connection as a state machine kept in m_LinkMode: read
 * header, read body, process, send the reply, read the next header. Socket events, time-outs and
 * completion messages come in through the On... callbacks, which resume the receive or send loop
 * or hand a finished result on to be sent. One request is handled at a time; it runs at once, on a
 * queue, asynchronously or on a partner server, and keep-alives cover the wait. Counters and
 * buffers live in members, so a step that the socket interrupts goes on where it stopped. After a
 * reply whose request asks for it, the same socket switches to TLS.
 */
#include "ClientLink.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <exception>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CertificateAndKey.h"
#include "ClientLinkMessages.h"
#include "ClientReqDBISqlExecute.h"
#include "ClientReqServerToServerRouteReq.h"
#include "ClientReqTag.h"
#include "ClientRequestFactory.h"
#include "Crc16.h"
#include "DataSubscriptionServer.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "SqlCommandOnServer.h"
#include "TagCompletionCodes.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVString.h"
#include "ZVTcpServer.h"

namespace {

// Log levels of the link's own lines.
constexpr TcpServerLinkLogging RequestLogLevel = 2;
// For lines about single headers, reads and writes, of which one request can produce many.
constexpr TcpServerLinkLogging FrameLogLevel = 4;

// The body buffer grows by at least this much at a time.
constexpr uint32_t BodyGrowth = 65536;

// Types whose bodies carry passwords, keys or challenge responses: never
// dumped, whatever the log level.
bool IsSensitiveRequestType(uint16_t type)
{
    // ReadHeader uses the answer to mark the frame as sensitive, and ProcessRequest to set how
    // many body bytes its wipe covers, so a type added here changes both.
    return type == 57 || type == 74 || type == 81;
}

// On the clock of the link's time-outs.
CZVTimestamp NowPlusMs(long long ms)
{
    CZVTimestamp t = CZVMonotonicClock::Now();
    t.AddMilliseonds(ms);
    return t;
}

} // namespace

// The TLS context, callback and database are kept as plain pointers that the destructor does not
// delete; the database must outlive the link, whose destructor still calls it. The saved access
// context starts as a copy of the current one, so a pop without a push restores the context the
// link was built with.
CClientLink::CClientLink(TcpServerLinkCreateContext const& context, OpenSSLContext* tlsContext, CServer* server,
                         CTagRequestCallback* callback, CDatabase* database)
    : AuthenticatedTcpServerLink(context, server), m_pTlsContext(tlsContext), m_pTagRequestCallback(callback),
      m_pTagDatabase(database), m_SavedClientAccessContext(m_ClientAccessContext)
{
}

CClientLink::~CClientLink()
{
    // Also ends a change still under way, so a change that was begun is matched by its end even
    // when the link dies before its reply.
    ClearRequestAndReply();
    ClearPreparedQueries();
    ClearAllDataSubscriptions();
    // A detection still running is cancelled and waited for.
    CancelAutoDetect();
    // The link's alarm/event subscriptions end with it.
    if (m_pTagDatabase != nullptr)
        m_pTagDatabase->GetAlarmManager().DeleteAllAlarmSubscriptionsForClientLink(m_nLinkId);
    LogoffUserNameAndPassword();
    // SSL_set_bio gave the socket BIO to the SSL object, so this frees both.
    if (m_pSSL != nullptr)
        SSL_free(m_pSSL);
    // Returns whatever the link still has reserved to the server's total.
    HoldLinkMemory(0);
}

void CClientLink::OnDisconnect()
{
    // Reported only for a link that has authenticated as a partner server, and before the base
    // class handles the disconnect.
    if (m_PartnerAuthentication.m_bAuthorised && m_pOwningServer != nullptr)
        m_pOwningServer->GetServerStateManager().PartnerLinkClosed(GetLinkId());
    AuthenticatedTcpServerLink::OnDisconnect();
}

// Takes the new total for this link, not an increment, and settles the difference with the server:
// a link holding 65536 that asks for 131072 reserves 65536 more, and one that then asks for 0
// releases 131072. On a refused reservation it returns false and the amount held stays as it was.
bool CClientLink::HoldLinkMemory(uint64_t bytes)
{
    // Without an owning server there is no total to count against, so the request is granted and
    // nothing is recorded.
    if (m_pOwningServer == nullptr)
        return true;
    if (bytes > m_nLinkMemoryHeld && !m_pOwningServer->ReserveLinkMemory(bytes - m_nLinkMemoryHeld))
        return false;
    if (bytes < m_nLinkMemoryHeld)
        m_pOwningServer->ReleaseLinkMemory(m_nLinkMemoryHeld - bytes);
    m_nLinkMemoryHeld = bytes;
    return true;
}

// Body buffers up to KeptBodyBuffer stay allocated for the next request; a larger one is given
// back as soon as the handler has read it. Nothing may read the body through m_Body afterwards.
void CClientLink::ReleaseLargeBody()
{
    if (m_Body.size() <= KeptBodyBuffer)
        return;
    // Swapping with an empty vector gives up the storage, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_Body);
    HoldLinkMemory(0);
}

// The client's version decides how string lengths are coded in both requests and replies: version
// 8 gives the UTF-8 mode, version 9 the 7-bit one. A reader and a writer that disagree would
// misplace the fields after the first string.
BinaryStringLength CClientLink::StringLengthModeForVersion(uint16_t version)
{
    return version < 9 ? BinaryStringLengthUTF8 : BinaryStringLength7Bit;
}

// Goes by m_LinkVersion at the moment of the call, so buffers made before and after a change of
// version can differ in mode.
BinaryStringLength CClientLink::GetStringLengthMode() const
{
    return StringLengthModeForVersion(m_LinkVersion);
}

CDriverManager* CClientLink::GetDriverManager() const
{
    return m_pOwningServer != nullptr ? m_pOwningServer->GetDriverManager() : nullptr;
}

// Changes the current context alone: a later PopClientAccessContext replaces it, these settings
// included, with the saved one.
void CClientLink::SetDataFormatSettings(CDataFormatSettings const& settings)
{
    m_ClientAccessContext.SetDataFormatSettings(settings);
}

// There is one saved slot and no stack, so pushes must not nest: a second push before the pop
// would overwrite the context saved by the first.
void CClientLink::PushClientAccessContext(CClientAccessContext const& context)
{
    m_SavedClientAccessContext = m_ClientAccessContext;
    m_ClientAccessContext = context;
}

void CClientLink::PopClientAccessContext()
{
    m_ClientAccessContext = m_SavedClientAccessContext;
}

// Keeps a prepared statement under a new id, which the client uses from then on. Returns 0 when a
// limit refuses it and, if refusal is not null, puts the reason there. Ids come from a counter
// that runs upwards, so the id of a dropped statement is not handed straight to the next one.
uint32_t CClientLink::StorePreparedQuery(SqlCommandOnServer* command, bool namesPasswords, std::string const& sql,
                                        std::string* refusal)
{
    CServer::PreparedStatementLimits const limits =
        m_pOwningServer != nullptr ? m_pOwningServer->GetPreparedStatementLimits() : CServer::PreparedStatementLimits {};
    // Covers the count check and the insert together, so two threads cannot both take the link's
    // last free place.
    CZVScopedLock lock(m_PreparedQueryLock);
    std::string reason;
    // The link's own limit is tested first, so a refusal here leaves no server-wide reservation to
    // give back. With a limit of 100 and 100 statements kept, the 101st is refused.
    if (m_PreparedQueries.size() >= limits.m_PerLink)
        reason = "SQL Prepare refused: this link keeps " + std::to_string(m_PreparedQueries.size()) +
                 " prepared statements, the most one link may keep (-sql-statements-per-link " +
                 std::to_string(limits.m_PerLink) + "); drop the statements it no longer needs";
    else if (m_pOwningServer != nullptr && !m_pOwningServer->ReservePreparedStatement())
        reason = "SQL Prepare refused: the server's links keep " +
                 std::to_string(m_pOwningServer->GetPreparedStatementsHeld()) +
                 " prepared statements, the most they may keep together (-sql-statements " +
                 std::to_string(limits.m_All) + "); drop the statements no longer needed";
    if (!reason.empty()) {
        if (refusal != nullptr)
            *refusal = reason;
        return 0;
    }
    // This reference belongs to the map; DropPreparedQuery or ClearPreparedQueries releases it.
    command->AddRef();
    uint32_t const id = ++m_LastPreparedQueryId;
    m_PreparedQueries[id] = command;
    // Makes MayLogPreparedQueryParameters answer false for this id.
    if (namesPasswords)
        m_PasswordQueries.insert(id);
    // A lookup of a missing text gives an empty string as well, so an empty one needs no entry.
    if (!sql.empty())
        m_PreparedQueryTexts[id] = sql;
    return id;
}

size_t CClientLink::GetPreparedQueryCount()
{
    CZVScopedLock lock(m_PreparedQueryLock);
    return m_PreparedQueries.size();
}

// Returns a copy made under the lock, which stays valid if another thread drops the statement. The
// result is empty both for an unknown id and for a statement stored without its text.
std::string CClientLink::GetPreparedQueryText(uint32_t id)
{
    CZVScopedLock lock(m_PreparedQueryLock);
    auto const found = m_PreparedQueryTexts.find(id);
    return found != m_PreparedQueryTexts.end() ? found->second : std::string();
}

// An unknown id gives false too: when the link no longer knows whether a statement names
// passwords, its parameters stay out of the log.
bool CClientLink::MayLogPreparedQueryParameters(uint32_t id)
{
    CZVScopedLock lock(m_PreparedQueryLock);
    return m_PreparedQueries.count(id) != 0 && m_PasswordQueries.count(id) == 0;
}

// The caller gets its own reference and must release it. It is added under the lock, so a
// DropPreparedQuery on another thread cannot release the command between the lookup and its use.
SqlCommandOnServer* CClientLink::LookupPreparedQuery(uint32_t id)
{
    CZVScopedLock lock(m_PreparedQueryLock);
    auto const found = m_PreparedQueries.find(id);
    if (found == m_PreparedQueries.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

// Returns false for an id the link does not keep, which is also what a second drop of the same id
// gets.
bool CClientLink::DropPreparedQuery(uint32_t id)
{
    SqlCommandOnServer* command = nullptr;
    {
        CZVScopedLock lock(m_PreparedQueryLock);
        auto const found = m_PreparedQueries.find(id);
        if (found == m_PreparedQueries.end())
            return false;
        command = found->second;
        m_PreparedQueries.erase(found);
        m_PasswordQueries.erase(id);
        m_PreparedQueryTexts.erase(id);
    }
    // Gives back the place that StorePreparedQuery reserved. The erase above lets one caller per
    // id come this far, so a place is not returned twice.
    if (m_pOwningServer != nullptr)
        m_pOwningServer->ReleasePreparedStatement();
    // Released outside the lock, so whatever the command's clean-up does neither holds up other
    // users of the lock nor runs into it. A caller that got the command from LookupPreparedQuery
    // still has its own reference.
    command->Release();
    return true;
}

void CClientLink::ClearPreparedQueries()
{
    std::map<uint32_t, SqlCommandOnServer*> left;
    {
        CZVScopedLock lock(m_PreparedQueryLock);
        // Takes the whole map out under the lock, so the logging and releases below run without it
        // and other callers already see no statements.
        left.swap(m_PreparedQueries);
        m_PasswordQueries.clear();
        m_PreparedQueryTexts.clear();
    }
    for (auto const& [id, command] : left) {
        PrintLog(1, "** SQL Query #%u not dropped before link closed.  Dropping now.", static_cast<unsigned>(id));
        if (m_pOwningServer != nullptr)
            m_pOwningServer->ReleasePreparedStatement();
        command->Release();
    }
}

// Indexing the map adds an empty entry for a new id, which is then filled, so the result is not
// null. The link keeps ownership: the pointer is good until the subscription is deleted or the
// link ends.
CDataSubscriptionServer* CClientLink::FindCreateDataSubscription(uint32_t id)
{
    std::unique_ptr<CDataSubscriptionServer>& subscription = m_DataSubscriptions[id];
    if (subscription == nullptr)
        subscription = std::make_unique<CDataSubscriptionServer>();
    return subscription.get();
}

// Erasing destroys the subscription, so pointers to it from FindCreateDataSubscription must no
// longer be used. An unknown id gives false.
bool CClientLink::DeleteDataSubscription(uint32_t id)
{
    return m_DataSubscriptions.erase(id) != 0;
}

void CClientLink::ClearAllDataSubscriptions()
{
    m_DataSubscriptions.clear();
}

// Formats the text once, then both prints it and leaves it with the server as the last error of
// this link id. It does not close the link; callers do that with the result they return.
void CClientLink::ReportProtocolError(char const* format, ...)
{
    char text[ProtocolErrorTextSize];
    va_list args;
    va_start(args, format);
    unsigned length = zv_vsprintf_with_elipsis(text, sizeof text, format, args);
    va_end(args);
    // If the formatter reports more characters than it stored, the string's own length is the
    // smaller figure and keeps the length within the text.
    length = std::min<unsigned>(length, static_cast<unsigned>(std::strlen(text)));
    // Passed as an argument and not as the format, because the finished text may itself contain
    // percent signs, for example from an exception.
    PrintError("%s", text);
    if (m_pOwningServer != nullptr)
        m_pOwningServer->SetLastLinkError(static_cast<int>(m_nLinkId), text, length);
}

// ---------------------------------------------------------------------------
// Callbacks

CZVTcpServerLink::LinkCallbackResult CClientLink::OnConnect()
{
    // A reply leaves as header, body and CRC in separate writes: without this
    // the later pieces wait for the client's delayed acknowledgement.
    int const noDelay = 1;
    // A failure costs speed and not correctness, so it is logged and the link goes on.
    if (m_Socket >= 0 && setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0)
        PrintLog(1, "setsockopt(TCP_NODELAY) failed, error %d", errno);
    // Stays set until SendComplete has sent the first reply. OnTimeout and the check of the first
    // request's type depend on it.
    m_bFirstRequest = true;
    m_LinkMode = ModeReadHeader;
    SetTimeout(NowPlusMs(FirstRequestTimeoutMs));
    return LinkContinue;
}

// TLS may need to read before it can go on writing, so readable data does not have to mean a new
// request. m_TlsRetry names the step that was stopped, and that step is resumed here. The mark is
// cleared first, because the resumed step may set it again.
CZVTcpServerLink::LinkCallbackResult CClientLink::OnRxData()
{
    if (m_TlsRetry == TlsRetryHandshake) {
        m_TlsRetry = TlsRetryNone;
        return ContinueHandshake();
    }
    if (m_TlsRetry == TlsRetrySendOnRead) {
        m_TlsRetry = TlsRetryNone;
        return SendHandler();
    }
    // A receive that was waiting for the socket to become writable is simply tried again, so its
    // mark can go.
    m_TlsRetry = TlsRetryNone;
    return ReceiveHandler();
}

// The counterpart of OnRxData for a writable socket: it resumes a handshake, a receive that TLS
// had held up until it could write, or else the sending.
CZVTcpServerLink::LinkCallbackResult CClientLink::OnTxComplete()
{
    if (m_TlsRetry == TlsRetryHandshake) {
        m_TlsRetry = TlsRetryNone;
        return ContinueHandshake();
    }
    if (m_TlsRetry == TlsRetryReceiveOnWrite) {
        m_TlsRetry = TlsRetryNone;
        // Write mode was on for the stalled receive alone; SslFailure turns it on again if
        // SSL_read still needs it.
        DisableWriteMode();
        return ReceiveHandler();
    }
    m_TlsRetry = TlsRetryNone;
    return SendHandler();
}

// One timer serves two purposes. For the first request and the TLS handshake it is a deadline that
// ends the link; while a request is queued, routed or asynchronous it is the beat of the
// keep-alives and sets itself again.
CZVTcpServerLink::LinkCallbackResult CClientLink::OnTimeout(CZVTimestamp const&)
{
    // Relies on the order of the mode values. Once the first request has moved on to a queue or to
    // another server, an expiry means a keep-alive and no longer the end of the link.
    if (m_bFirstRequest && m_LinkMode <= ModeProcessRequest) {
        ReportProtocolError("*** Timeout waiting for the first request");
        return LinkProtocolError;
    }
    if (m_LinkMode == ModeTlsHandshake) {
        ReportProtocolError("*** Timeout waiting for the TLS handshake");
        return LinkProtocolError;
    }
    LinkCallbackResult result = LinkContinue;
    // Kept to see afterwards whether sending has changed the time-out.
    CZVTimestamp next = m_Timeout;
    if (m_LinkMode == ModeWorkQueue || m_LinkMode == ModeRouted || m_LinkMode == ModeAsync) {
        StartKeepAlive();
        result = SendHandler();
        // LinkContinueMore means that the socket took just part of the keep-alive; the link is
        // still good, so the timer is set again below.
        if (result != LinkContinue && result != LinkContinueMore)
            return result;
    }
    // The reply (sent meanwhile) cancels the time-out.
    if (m_Timeout == next && !next.IsNever()) {
        // Counted from the old due time and not from now, so a late call does not shift later
        // beats: due at 10000 ms with an interval of 5000 ms, the next is due at 15000 ms even if
        // this call ran at 10200 ms.
        next.AddMilliseonds(KeepAliveIntervalMs());
        SetTimeout(next);
    }
    return result;
}

// Sorts messages by their dynamic type and passes them on with ownership. The tag and queue
// handlers delete theirs; the routed handler keeps a successful reply until ClearRequestAndReply.
CZVTcpServerLink::LinkCallbackResult CClientLink::OnLinkMessage(CZVTcpServerLinkMessage* message)
{
    if (auto* tag = dynamic_cast<CClientLinkMessageTagComplete*>(message))
        return OnTagComplete(tag);
    if (auto* queued = dynamic_cast<CClientLinkMessageWorkQueueRequestComplete*>(message))
        return OnWorkQueueComplete(queued);
    if (auto* security = dynamic_cast<CClientLinkMessageSecurityChange*>(message)) {
        PrintLog(RequestLogLevel, "Security settings changed");
        ProcessClientLinkMessageSecurityChange(security);
        return LinkContinue;
    }
    if (auto* routed = dynamic_cast<ClientLinkMessageRoutedRequestComplete*>(message))
        return OnRoutedComplete(routed);
    PrintError("*** Unknown link message");
    delete message;
    return LinkProtocolError;
}

// Hands one tag result to the waiting request. Both the return and the exception path delete the
// message, so its fields must be used before that.
CZVTcpServerLink::LinkCallbackResult CClientLink::OnTagComplete(CClientLinkMessageTagComplete* message)
{
    PrintLog(RequestLogLevel, "Async tag request '%s' completed, CompletionCode = %u", message->m_TagName.c_str(),
             static_cast<unsigned>(message->m_CompletionCode));
    if (!message->m_ErrorText.empty() && m_pLog != nullptr)
        m_pLog->PrintMultilineString("Errors", message->m_ErrorText.c_str(),
                                     static_cast<unsigned>(message->m_ErrorText.size()));
    auto* async = dynamic_cast<CClientReqAsync*>(m_pReq);
    // The result may come while the link still waits for the queue's own message, so both modes
    // are accepted. A result that finds no asynchronous request is logged and dropped and the link
    // goes on, whereas a stray queue or routed completion ends it.
    if (async == nullptr || (m_LinkMode != ModeAsync && m_LinkMode != ModeWorkQueue)) {
        PrintError("*** No async request pending!");
        delete message;
        return LinkContinue;
    }
    bool complete = false;
    try {
        complete = async->SetAsyncReply(message->m_TagName, message->m_CompletionCode, message->m_ErrorText,
                                        message->m_pTaskQueueReq);
    } catch (std::exception const& e) {
        ReportProtocolError("Request '%s', exception '%s'", m_pReq->GetTypeName(), e.what());
        if (m_pOwningServer != nullptr)
            m_pOwningServer->IncrementRequestExceptionCount();
        delete message;
        ClearRequestAndReply();
        return LinkProtocolError;
    }
    delete message;
    // False means that the request still waits for more results; mode and keep-alive timer then
    // stay as they are.
    return complete ? BeginReply() : LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult
CClientLink::OnWorkQueueComplete(CClientLinkMessageWorkQueueRequestComplete* message)
{
    ClientRequestResult const result = message->m_Result;
    // Request and mode must both match. Otherwise m_pReq may be null or another request, and
    // nothing below may use it.
    bool const mine = message->m_pRequest == m_pReq && m_LinkMode == ModeWorkQueue;
    delete message;
    // Done before the returns below, so a stray or failed completion does not leave the logon
    // deadline suspended.
    SetLogonPending(false);
    // A refused password ends the logon under way.
    if (mine && m_pReq->PasswordRefused())
        SetHandshakeUnderWay(false);
    if (!mine) {
        ReportProtocolError("*** Queued request complete, but not waiting for it");
        return LinkProtocolError;
    }
    switch (result) {
    case ClientRequestIncomplete:
        PrintLog(RequestLogLevel, "Queued request incomplete, waiting for completion...");
        // The queued part is over but results are outstanding. OnTagComplete brings the reply from
        // here, and the timer set in ProcessRequest goes on sending keep-alives.
        m_LinkMode = ModeAsync;
        m_pReq->OnQueuedRequestIncomplete();
        return LinkContinue;
    case ClientRequestComplete:
        PrintLog(RequestLogLevel, "%s Request complete, reply size %lu...", m_pReq->GetTypeName(),
                 static_cast<unsigned long>(m_pReq->GetReplyBuffer().GetTotalDataSize()));
        m_pReq->OnQueuedRequestComplete(*this);
        return BeginReply();
    default:
        // Without a reply the client would wait on keep-alives for ever.
        ReportProtocolError("%s: protocol error", m_pReq->GetTypeName());
        ClearRequestAndReply();
        return LinkProtocolError;
    }
}

CZVTcpServerLink::LinkCallbackResult CClientLink::OnRoutedComplete(ClientLinkMessageRoutedRequestComplete* message)
{
    // A second completion must not replace m_pRoutedReply, which the link owns and may be sending
    // from.
    if (m_LinkMode != ModeRouted || m_pRoutedReply != nullptr) {
        PrintError("Routed request complete, but not waiting for completion...");
        delete message;
        return LinkProtocolError;
    }
    SetTimeout(CZVTimestamp::Never);
    if (message->m_bFailed) {
        // Copied out before the message is deleted, because the reply is built from them
        // afterwards.
        uint8_t const code = message->m_FailureCode;
        std::string const text = message->m_FailureText;
        delete message;
        return ReplyUnansweredRoutedRequest(code, text);
    }
    // The link owns the message from here: StartSendingReply sends straight out of its buffer, and
    // ClearRequestAndReply deletes it.
    m_pRoutedReply = message;
    return BeginReply();
}

CZVTcpServerLink::LinkCallbackResult CClientLink::ReplyUnansweredRoutedRequest(uint8_t code, std::string const& text)
{
    PrintError("*** Routed request: %s", text.c_str());
    return ReplyWithoutRunning(code, text);
}

// Needs the whole request still in m_Body and no handler in m_pReq. Both hold for its callers: a
// routed request and the refusals in ProcessRequest leave that method before the handler is
// created and the body buffer released.
CZVTcpServerLink::LinkCallbackResult CClientLink::ReplyWithoutRunning(uint8_t code, std::string const& text)
{
    // The client gets a reply of its own request's type that says what is
    // known: the request's handler, made here from the body kept, builds it.
    m_pReq = m_pReqMetadata->CreateClientRequest(this, m_pOwningServer->GetServerLinkVersion());
    m_pReq->AddRef();
    uint32_t const length = m_RequestHeader.m_Length;
    BinaryInputFromReadOnlyData body(GetStringLengthMode(), m_Body.data(), length);
    bool built = false;
    try {
        // The handler reads the body but is not run. An asynchronous request is tried first, then
        // a tag request; another type leaves built false.
        m_pReq->ReadClientRequest(length, body);
        if (auto* async = dynamic_cast<CClientReqAsync*>(m_pReq))
            built = async->BuildUnansweredRoutedReply(code, text);
        else if (auto* tag = dynamic_cast<ClientReqTag*>(m_pReq))
            built = tag->BuildRefusalReply(text);
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", m_pReq->GetTypeName(), e.what());
    }
    // Also reached when reading the body threw. The link is closed, since the client would
    // otherwise wait for a reply that cannot be made.
    if (!built) {
        ReportProtocolError("*** The request was not run and its type has no reply for that: %s", text.c_str());
        ClearRequestAndReply();
        return LinkProtocolError;
    }
    return BeginReply();
}

// ---------------------------------------------------------------------------
// Receiving

CZVTcpServerLink::LinkCallbackResult CClientLink::ReceiveHandler()
{
    // During the handshake the incoming bytes are for SSL_accept and must not be taken for a
    // request header.
    if (m_LinkMode == ModeTlsHandshake)
        return ContinueHandshake();
    // A client may not send its next request before it has the reply to the last one, so data in
    // these modes ends the link. The comparison relies on the order of the mode values.
    if (m_LinkMode >= ModeWorkQueue) {
        ReportProtocolError("*** Rx data in link mode %d", static_cast<int>(m_LinkMode));
        return LinkProtocolError;
    }
    // The loop takes a header and a body that have both arrived in a single call. A stage returns
    // LinkContinue when it is whole; LinkContinueMore, when bytes are missing, leaves the loop
    // with the counters kept for the next event.
    for (;;) {
        LinkCallbackResult result = LinkContinue;
        switch (m_LinkMode) {
        case ModeReadHeader:
            result = ReadHeader();
            break;
        case ModeReadBody:
            result = ReadBody();
            break;
        case ModeProcessRequest:
            return ProcessRequest();
        default:
            return LinkContinue;
        }
        if (result != LinkContinue)
            return result;
    }
}

// Can be interrupted at any byte: m_nRequestHeaderBytes keeps the place, so if 5 bytes came first,
// the next call goes on at offset 5. The CRC is checked before a decoded field is acted on, then
// the type, then the length, so a bad header ends the link before a body is read or memory
// reserved for it.
CZVTcpServerLink::LinkCallbackResult CClientLink::ReadHeader()
{
    while (m_nRequestHeaderBytes < ReqHeader::Size) {
        unsigned count = 0;
        LinkCallbackResult result = ReceiveBytes(m_RequestHeaderBytes + m_nRequestHeaderBytes,
                                                 ReqHeader::Size - m_nRequestHeaderBytes, count);
        if (result != LinkContinue)
            return result;
        m_nRequestHeaderBytes += count;
        PrintLog(FrameLogLevel, "Received %u header bytes", count);
    }
    m_RequestHeader.Decode(m_RequestHeaderBytes);
    PrintLog(FrameLogLevel, "Received header Type %hu, Length %u, Seq %u, CRC 0x%04hx", m_RequestHeader.m_RequestType,
             m_RequestHeader.m_Length, m_RequestHeader.m_SequenceNumber, m_RequestHeader.m_HeaderCrc);
    uint16_t const expected = ReqHeader::ComputeHeaderCrc(m_RequestHeaderBytes);
    if (expected != m_RequestHeader.m_HeaderCrc) {
        ReportProtocolError("*** Received header CRC missmatch, actual CRC 0x%hx, expected CRC 0x%hx",
                            m_RequestHeader.m_HeaderCrc, expected);
        if (m_pLog != nullptr)
            m_pLog->PrintData("Raw Header Data", ReqHeader::Size, m_RequestHeaderBytes);
        return LinkProtocolError;
    }
    if (m_pOwningServer != nullptr && m_pOwningServer->GetTestModeDisconnectOnRequest(m_RequestHeader.m_RequestType)) {
        PrintError("**** Server test mode forces disconnect");
        return LinkProtocolError;
    }
    // Kept for the rest of the request: it gives the body limit here and creates the handler
    // later.
    m_pReqMetadata = CClientRequestFactory::GetMetadataForRequestType(m_RequestHeader.m_RequestType);
    if (m_pReqMetadata == nullptr) {
        ReportProtocolError("*** Invalid request type %hu received", m_RequestHeader.m_RequestType);
        return LinkProtocolError;
    }
    if (m_RequestHeader.m_Length > m_pReqMetadata->m_BodyLimit) {
        ReportProtocolError("**** Request size %u is not reasonable for request type %hu", m_RequestHeader.m_Length,
                            m_RequestHeader.m_RequestType);
        return LinkProtocolError;
    }
    // Whoever can open a connection could otherwise make the server hold
    // the largest bodies of every type without saying who they are.
    if (m_RequestHeader.m_Length > BodyLimitBeforeLogon && !IsLoggedOn() &&
        !m_PartnerAuthentication.m_bAuthorised) {
        ReportProtocolError("**** Request size %u is not accepted before logon for request type %hu",
                            m_RequestHeader.m_Length, m_RequestHeader.m_RequestType);
        return LinkProtocolError;
    }
    // Marked until the reply has left: replies of these types are secret too.
    SetFrameSensitive(IsSensitiveRequestType(m_RequestHeader.m_RequestType));
    m_nReceived = 0;
    // A request without a body has no body CRC either, so it goes straight to processing; the
    // header's own CRC has covered it.
    m_LinkMode = m_RequestHeader.m_Length > 0 ? ModeReadBody : ModeProcessRequest;
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CClientLink::ReadBody()
{
    // The body and its CRC share the buffer, so a request whose bytes have
    // all arrived costs one read after its header. The buffer keeps its size
    // between requests (no clearing, no zero-filling per request).
    uint32_t const length = m_RequestHeader.m_Length;
    uint32_t const total = length + 2;
    while (m_nReceived < total) {
        // A body starts with room for a growth step (or all of it), then the
        // buffer grows with what has arrived, so an announced length alone
        // never allocates more than the growth step.
        uint64_t const needed = m_nReceived == 0 ? std::min<uint64_t>(total, BodyGrowth) : m_nReceived + 1;
        if (m_Body.size() < needed) {
            // Doubles what has arrived, but adds at least BodyGrowth and stops at the total. With
            // an empty buffer, a body of 200000 bytes (total 200002) gets 65536 bytes first, then
            // 131072, then 200002.
            uint64_t const grown = std::min<uint64_t>(
                std::max<uint64_t>(uint64_t {m_nReceived} * 2, m_nReceived + BodyGrowth), total);
            // Reserved before the resize, so a refused request allocates nothing more.
            if (!HoldLinkMemory(grown)) {
                ReportProtocolError("*** Request of %u bytes refused: the links would hold more than %llu bytes",
                                    length, static_cast<unsigned long long>(m_pOwningServer->GetLinkMemoryLimit()));
                return LinkProtocolError;
            }
            m_Body.resize(static_cast<size_t>(grown));
        }
        // Capped at the total because a buffer kept from an earlier request may be larger than
        // this one; reading further would swallow the start of what follows.
        unsigned const room = static_cast<unsigned>(std::min<size_t>(m_Body.size(), total)) - m_nReceived;
        unsigned count = 0;
        LinkCallbackResult result = ReceiveBytes(m_Body.data() + m_nReceived, room, count);
        if (result != LinkContinue)
            return result;
        // One read can end the body and bring the CRC too, so the count is split for the log: with
        // a length of 100 and 90 bytes present, a read of 12 is logged as 10 data and 2 CRC bytes.
        uint32_t const before = m_nReceived;
        m_nReceived += count;
        if (before < length)
            PrintLog(FrameLogLevel, "Received %u data bytes", std::min(m_nReceived, length) - before);
        if (m_nReceived > length)
            PrintLog(FrameLogLevel, "Received %u CRC bytes", m_nReceived - std::max(before, length));
    }
    PrintLog(FrameLogLevel, "Received request and CRC");
    m_nReceived = 0;
    return CheckBodyCrc();
}

CZVTcpServerLink::LinkCallbackResult CClientLink::CheckBodyCrc()
{
    uint32_t const length = m_RequestHeader.m_Length;
    // The CRC follows the body with its low byte first: 0x34, 0x12 is read as 0x1234.
    uint16_t const received = static_cast<uint16_t>(m_Body[length] | m_Body[length + 1] << 8);
    CCrc16 crc(ReqHeader::CrcSeed);
    // The CRC runs over the first CrcSpan bytes of the header and then the body, so a body that
    // arrives with the wrong header is noticed as well.
    crc.AddBlock(m_RequestHeaderBytes, ReqHeader::CrcSpan);
    crc.AddBlock(m_Body.data(), length);
    if (crc.Get() != received) {
        ReportProtocolError("*** Received data missmatch, expected CRC 0x%hx, received CRC 0x%hx", crc.Get(),
                            received);
        return LinkProtocolError;
    }
    m_LinkMode = ModeProcessRequest;
    return LinkContinue;
}

// Ends a request whose handler exists but will not run. The handler is detached from the link
// first, since m_pReq is null after ClearRequestAndReply.
CZVTcpServerLink::LinkCallbackResult CClientLink::RefuseRequest()
{
    m_pReq->ClearClientLink();
    ClearRequestAndReply();
    return LinkProtocolError;
}

// No handler exists in this mode. The answer arrives as a message in OnRoutedComplete, and m_Body
// stays filled in case ReplyWithoutRunning has to build a reply from it.
CZVTcpServerLink::LinkCallbackResult CClientLink::WaitForRoutedReply()
{
    m_LinkMode = ModeRouted;
    // Keep-alives while the main server works on it: the client fails a
    // request that stays silent too long.
    SetTimeout(NowPlusMs(KeepAliveIntervalMs()));
    return LinkContinue;
}

// Settles where the request runs, and the order counts: routing and refusals come before the
// handler is created, the confirmation of changes before the body is read, and the queues or the
// direct call last. The reader named body points into m_Body, so that buffer must not change until
// ReadClientRequest has returned.
CZVTcpServerLink::LinkCallbackResult CClientLink::ProcessRequest()
{
    // The whole request is in: the client waits for the server until the
    // reply has gone (SendComplete).
    SetAnswerOwed(true);
    // The deadline for the first request has been met; the waiting paths below set the timer again
    // for keep-alives.
    if (m_bFirstRequest)
        SetTimeout(CZVTimestamp::Never);
    uint16_t const type = m_RequestHeader.m_RequestType;
    uint32_t const length = m_RequestHeader.m_Length;
    BinaryInputFromReadOnlyData body(GetStringLengthMode(), m_Body.data(), length);

    ServerStateManager& manager = m_pOwningServer->GetServerStateManager();
    if (manager.RouteServerRequestToActiveServer(m_nLinkId, m_ClientAccessContext, type, body))
        return WaitForRoutedReply();
    // A server of a pair that is not main runs no SQL that changes data on
    // its own copy: a standby passes it to its main server, or refuses it.
    // (Start: the manager has not run yet, no pair is decided.)
    ServerState const decided = manager.GetState();
    if (type == CClientReqDBISqlExecute::g_ReqMetadata_DBISqlExecute.m_RequestType && !decided.IsMainState() &&
        decided.GetState() != ServerState::Start) {
        BinaryOutputBuffer routed(GetStringLengthMode());
        // False means that there is nothing to pass on, and the statement goes on to run here.
        if (CClientReqDBISqlExecute::BuildRoutedChange(*this, m_Body.data(), length, routed)) {
            CBinaryInputFromBinaryOutputBuffer in(routed);
            if (manager.RouteSqlChangeToActiveServer(m_nLinkId, m_ClientAccessContext, in))
                return WaitForRoutedReply();
            // Read again, since the state may have changed after the decision above, and the text
            // should describe the one in which the routing failed.
            ServerState const state = manager.GetState();
            std::string const text =
                std::string("The SQL statement changes data and did not run: this server is not the main server (") +
                state.ToText() + ")" +
                (ServerStateManager::IsStandbyState(state)
                     ? state.GetState() == ServerState::StandbySynchronised
                           ? " and cannot reach the main server now"
                           : " and is not synchronised with the main server yet"
                     : "");
            PrintError("*** %s", text.c_str());
            return ReplyWithoutRunning(TagCompletionFailed, text);
        }
    }
    // A standby's configuration is the main server's: an edit is refused
    // with where to make it.
    if (ServerStateManager::IsConfigurationEditType(type) && ServerStateManager::IsStandbyState(decided)) {
        std::string const text = manager.StandbyConfigurationEditRefusal();
        PrintError("*** Request type %hu: %s", type, text.c_str());
        return ReplyWithoutRunning(TagCompletionFailed, text);
    }
    // The body buffer stays with the link until its next request: a body
    // with a password or a key is wiped once the request has read it (or
    // has been refused), however this call ends.
    struct SensitiveBodyWipe {
        std::vector<uint8_t>& m_Body;
        // The body and its two CRC bytes for a sensitive type; 0 for others, which turns the wipe
        // off.
        size_t m_nBytes;
        ~SensitiveBodyWipe()
        {
            if (m_nBytes != 0 && !m_Body.empty())
                explicit_bzero(m_Body.data(), std::min(m_Body.size(), m_nBytes));
        }
    } const wipeSensitiveBody {m_Body, IsSensitiveRequestType(type) ? size_t(length) + 2 : 0};

    // A main server of a pair confirms a change only while it knows that its
    // partner has not taken over (it may wait here a few seconds after this
    // process did not run for a while), and not once it stops: a change let
    // through is under way until its reply is ready, and a stop sends the
    // standby its last transfer after those (a routed request, whose inner
    // request the main server's handler gates, included).
    bool const changing = ServerStateManager::IsChangingRequestType(type);
    if (changing || type == ClientReqServerToServerRouteReq::g_ReqMetadata_ServerToServerRouteReq.m_RequestType) {
        // A changing request needs both answers to be yes. The server-to-server route request
        // skips MayConfirmChanges and is not refused here if the begin fails, because its inner
        // request is judged by its own handler. The flag records a successful begin, so that
        // EndChangeUnderWay makes exactly one matching end.
        m_bChangeUnderWay = (!changing || manager.MayConfirmChanges()) && manager.BeginConfirmedChange();
        if (changing && !m_bChangeUnderWay) {
            std::string const text = "The request did not run: this server is not known to be the main server now";
            PrintError("*** Request type %hu: %s", type, text.c_str());
            return ReplyWithoutRunning(TagCompletionFailed, text);
        }
    }

    m_pReq = m_pReqMetadata->CreateClientRequest(this, m_pOwningServer->GetServerLinkVersion());
    // The link's own reference, which ClearRequestAndReply gives back.
    m_pReq->AddRef();

    // With enforcement on, the first request must be of the negotiate type. Later ones need at
    // least MinimumLinkVersion and, if the client's application type is not 0, a link already on
    // TLS.
    if (m_pOwningServer->GetEnforceRequestTypes()) {
        if (m_bFirstRequest) {
            if (type != NegotiateRequestType) {
                ReportProtocolError("*** The first request type is %hu and not 'Negotiate'", type);
                return RefuseRequest();
            }
        } else if (m_LinkVersion < MinimumLinkVersion) {
            ReportProtocolError("*** The client is using an obsolete link version %hu", m_LinkVersion);
            return RefuseRequest();
        } else if (m_ClientApplicationType != 0 && m_pSSL == nullptr) {
            ReportProtocolError("*** The first negotiate request did not secure the link");
            return RefuseRequest();
        }
    }

    m_pReq->SetSequenceNumber(m_RequestHeader.m_SequenceNumber);
    try {
        m_pReq->ReadClientRequest(length, body);
        // The handler has what it needs of the body.
        ReleaseLargeBody();
    } catch (CBinaryInput::EOFException const& e) {
        // A body that ends before its handler has read what it needs is counted apart from other
        // errors and logged with the offset reached.
        ReportProtocolError("Request '%s', EOFException at offset %d", m_pReq->GetTypeName(),
                            static_cast<int>(e.m_Offset));
        m_pOwningServer->IncrementRequestEOFExceptionCount();
        return RefuseRequest();
    } catch (std::exception const& e) {
        ReportProtocolError("Request '%s', exception '%s'", m_pReq->GetTypeName(), e.what());
        m_pOwningServer->IncrementRequestExceptionCount();
        return RefuseRequest();
    }
    // A client that has negotiated is on its way to its logon.
    if (m_bFirstRequest)
        SetHandshakeUnderWay(true);

    // Asked first, so a request that would accept either queue goes to the logon queue.
    bool const logonQueue = m_pReq->ProcessOnLogonQueue();
    if (logonQueue || m_pReq->ProcessOnWorkQueue()) {
        PrintLog(RequestLogLevel, "Queue request type %hu (%s), size %u...", type, m_pReq->GetTypeName(), length);
        // Set before the request is handed over, because OnWorkQueueComplete accepts the result in
        // this mode alone.
        m_LinkMode = ModeWorkQueue;
        SetTimeout(NowPlusMs(KeepAliveIntervalMs()));
        if (logonQueue) {
            // The logon deadline waits for the check.
            SetLogonPending(true);
            m_pOwningServer->GetLogonQueue().AddRequest(m_pServer, m_nLinkId, m_pReq, m_PeerAddress);
        }
        else
            m_pOwningServer->GetRequestWorkQueue().AddRequest(m_pServer, m_nLinkId, m_pReq);
        return LinkContinue;
    }

    PrintLog(RequestLogLevel, "Processing request type %hu (%s), size %u...", type, m_pReq->GetTypeName(), length);
    // Runs inside this call, so the link handles no other event until it returns.
    switch (m_pReq->ProcessRequestAndBuildClientReply()) {
    case ClientRequestIncomplete:
        SetTimeout(NowPlusMs(KeepAliveIntervalMs()));
        // From here OnTagComplete supplies the results and starts the reply.
        m_LinkMode = ModeAsync;
        PrintLog(RequestLogLevel, "Request incomplete, waiting for completion...");
        return LinkContinue;
    case ClientRequestComplete:
        PrintLog(RequestLogLevel, "%s Request complete, reply size %lu...", m_pReq->GetTypeName(),
                 static_cast<unsigned long>(m_pReq->GetReplyBuffer().GetTotalDataSize()));
        return StartSendingReply();
    default:
        ReportProtocolError("%s: protocol error", m_pReq->GetTypeName());
        ClearRequestAndReply();
        return LinkProtocolError;
    }
}

// ---------------------------------------------------------------------------
// Sending

long long CClientLink::KeepAliveIntervalMs() const
{
    long long const configured = m_pOwningServer != nullptr ? m_pOwningServer->GetClientKeepAliveIntervalMs() : 0;
    // A setting of 0 or less, or no server, falls back to the built-in interval, turned from
    // seconds into milliseconds.
    return configured > 0 ? configured : KeepAliveIntervalSeconds * 1000LL;
}

// Prepares a frame without a body that carries the waiting request's sequence number, so the
// client can tell which request is still in work. The caller then runs SendHandler, which goes
// back to the mode saved here once the frame has left.
void CClientLink::StartKeepAlive()
{
    ReqHeader keepAlive;
    keepAlive.m_SequenceNumber = m_RequestHeader.m_SequenceNumber;
    keepAlive.m_Length = 0;
    keepAlive.m_RequestType = ReqHeader::KeepAliveType;
    keepAlive.SetHeaderCrc();
    keepAlive.Encode(m_KeepAliveBytes);
    m_SavedLinkMode = m_LinkMode;
    m_LinkMode = ModeSendKeepAlive;
    // The reply's header uses the same counter, so a keep-alive and a reply must not be under way
    // together.
    m_nHeaderBytesSent = 0;
    EnableWriteMode();
}

CZVTcpServerLink::LinkCallbackResult CClientLink::BeginReply()
{
    if (m_LinkMode == ModeSendKeepAlive) {
        // The keep-alive must leave whole before the reply's header.
        m_bReplyAfterKeepAlive = true;
        return LinkContinue;
    }
    return StartSendingReply();
}

// Builds the frame around a finished reply and begins to send it. It needs either m_pRoutedReply
// or a completed m_pReq, and it sends as much as the socket takes at once; OnTxComplete sends the
// rest.
CZVTcpServerLink::LinkCallbackResult CClientLink::StartSendingReply()
{
    SetTimeout(CZVTimestamp::Never);
    if (!EndChangeUnderWay()) {
        // The server stops and its last transfer to the standby may lack
        // what this request changed: the reply would confirm it. The client
        // sees the link close, the outcome unknown.
        PrintError("*** Request type %hu: its change ended after the stop's last transfer began; no reply",
                   m_RequestHeader.m_RequestType);
        ClearRequestAndReply();
        return LinkCloseWanted;
    }
    // A routed reply has no handler, so its bytes must come from the message and not from m_pReq.
    m_pReplyBuffer = m_pRoutedReply != nullptr ? &m_pRoutedReply->m_Reply : &m_pReq->GetReplyBuffer();
    // Until the client has read it, the reply is held for it.
    if (!HoldLinkMemory(m_Body.size() + uint64_t {m_pReplyBuffer->GetTotalDataSize()})) {
        ReportProtocolError("*** Reply of %u bytes refused: the links would hold more than %llu bytes",
                            m_pReplyBuffer->GetTotalDataSize(),
                            static_cast<unsigned long long>(m_pOwningServer->GetLinkMemoryLimit()));
        ClearRequestAndReply();
        return LinkProtocolError;
    }
    ReqHeader header;
    header.m_SequenceNumber = m_RequestHeader.m_SequenceNumber;
    header.m_RequestType = m_RequestHeader.m_RequestType;
    header.m_Length = m_pReplyBuffer->GetTotalDataSize();
    header.SetHeaderCrc();
    uint8_t bytes[ReqHeader::Size];
    header.Encode(bytes);
    CCrc16 crc(ReqHeader::CrcSeed);
    crc.AddBlock(bytes, ReqHeader::CrcSpan);
    // This first pass goes through the reply without copying, just for the CRC. Each later pass
    // has to start with BeginRead again.
    m_pReplyBuffer->BeginRead();
    unsigned char const* piece = nullptr;
    unsigned pieceLength = 0;
    while (m_pReplyBuffer->ReadNoCopy(piece, pieceLength) && pieceLength > 0) {
        crc.AddBlock(piece, pieceLength);
        m_pReplyBuffer->ReadAdvance(pieceLength);
    }
    m_ReplyCrc = crc.Get();
    if (m_pRoutedReply == nullptr)
        m_pReq->PostProcessReply(header, m_ReplyCrc);
    // Encoded again after PostProcessReply, so that a change it makes to the header is what
    // leaves; the CRC bytes are taken from m_ReplyCrc after it for the same reason.
    header.Encode(m_ReplyHeaderBytes);
    // Low byte first, the order in which CheckBodyCrc reads a request's CRC.
    m_ReplyCrcBytes[0] = static_cast<uint8_t>(m_ReplyCrc);
    m_ReplyCrcBytes[1] = static_cast<uint8_t>(m_ReplyCrc >> 8);
    m_LinkMode = ModeSendReplyHeader;
    m_nHeaderBytesSent = 0;
    uint32_t const length = m_pReplyBuffer->GetTotalDataSize();
    // An empty reply is a header alone; otherwise two CRC bytes follow, so a reply of 100 bytes
    // takes ReqHeader::Size + 102.
    size_t const total = ReqHeader::Size + length + (length > 0 ? 2 : 0);
    if (total <= CoalesceLimit) {
        // A small reply leaves in one write (one segment, one TLS record).
        m_ReplyFrame.assign(m_ReplyHeaderBytes, m_ReplyHeaderBytes + ReqHeader::Size);
        m_pReplyBuffer->BeginRead();
        while (m_pReplyBuffer->ReadNoCopy(piece, pieceLength) && pieceLength > 0) {
            m_ReplyFrame.insert(m_ReplyFrame.end(), piece, piece + pieceLength);
            m_pReplyBuffer->ReadAdvance(pieceLength);
        }
        if (length > 0)
            m_ReplyFrame.insert(m_ReplyFrame.end(), m_ReplyCrcBytes, m_ReplyCrcBytes + 2);
    } else {
        // The empty frame is also a signal: SendHandler then sends header, body and CRC
        // separately, and SendComplete knows that it has to release the cork.
        m_ReplyFrame.clear();
        SetCork(true);
    }
    EnableWriteMode();
    return SendHandler();
}

// Sends a block that is already complete in memory. The caller's counter keeps the place between
// calls, so the bytes must stay unchanged until the last one has gone; that is why they are link
// members and not locals.
CZVTcpServerLink::LinkCallbackResult CClientLink::SendFixed(uint8_t const* bytes, unsigned size, unsigned& sent,
                                                            char const* what)
{
    while (sent < size) {
        unsigned count = 0;
        LinkCallbackResult result = SendBytes(bytes + sent, size - sent, count);
        if (result != LinkContinue)
            return result;
        sent += count;
        PrintLog(FrameLogLevel, "Sent %u %s bytes", count, what);
    }
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CClientLink::SendReplyBody()
{
    uint32_t const length = m_pReplyBuffer->GetTotalDataSize();
    while (m_nSent < length) {
        unsigned char const* data = nullptr;
        unsigned available = 0;
        if (!m_pReplyBuffer->ReadNoCopy(data, available) || available == 0)
            break;
        unsigned count = 0;
        LinkCallbackResult result = SendBytes(data, available, count);
        if (result != LinkContinue)
            return result;
        // Moves on by what was accepted, which can be less than the piece offered, so the next
        // read starts at the first unsent byte.
        m_pReplyBuffer->ReadAdvance(count);
        m_nSent += count;
        PrintLog(FrameLogLevel, "Sent %u bytes", count);
    }
    return LinkContinue;
}

// Works through the sending modes until the reply has left or the socket takes no more. The place
// is kept in the mode and the counters, so OnTxComplete just calls it again.
CZVTcpServerLink::LinkCallbackResult CClientLink::SendHandler()
{
    for (;;) {
        LinkCallbackResult result = LinkContinue;
        switch (m_LinkMode) {
        case ModeSendKeepAlive:
            result = SendFixed(m_KeepAliveBytes, ReqHeader::Size, m_nHeaderBytesSent, "header");
            if (result != LinkContinue)
                return result;
            // Back to the wait that the keep-alive interrupted; the request itself has not been
            // touched.
            m_LinkMode = m_SavedLinkMode;
            m_SavedLinkMode = 0;
            DisableWriteMode();
            if (!m_bReplyAfterKeepAlive)
                return LinkContinue;
            m_bReplyAfterKeepAlive = false;
            return StartSendingReply();
        case ModeSendReplyHeader:
            // A small reply is one block holding header, body and CRC, so m_nHeaderBytesSent
            // counts the whole frame and the body and CRC modes are skipped.
            if (!m_ReplyFrame.empty()) {
                result = SendFixed(m_ReplyFrame.data(), static_cast<unsigned>(m_ReplyFrame.size()),
                                   m_nHeaderBytesSent, "reply");
                if (result != LinkContinue)
                    return result;
                m_LinkMode = ModeSendComplete;
                break;
            }
            result = SendFixed(m_ReplyHeaderBytes, ReqHeader::Size, m_nHeaderBytesSent, "header");
            if (result != LinkContinue)
                return result;
            m_nSent = 0;
            if (m_pReplyBuffer->GetTotalDataSize() == 0) {
                m_LinkMode = ModeSendComplete;
            } else {
                // The CRC pass has read the buffer to its end, so it must be rewound before the
                // body is sent.
                m_pReplyBuffer->BeginRead();
                m_LinkMode = ModeSendReplyBody;
            }
            break;
        case ModeSendReplyBody:
            result = SendReplyBody();
            if (result != LinkContinue)
                return result;
            // The same counter serves the CRC bytes next.
            m_nSent = 0;
            m_LinkMode = ModeSendReplyCrc;
            break;
        case ModeSendReplyCrc:
            result = SendFixed(m_ReplyCrcBytes, 2, m_nSent, "CRC");
            if (result != LinkContinue)
                return result;
            m_LinkMode = ModeSendComplete;
            break;
        case ModeSendComplete:
            return SendComplete();
        default:
            // Writable while nothing is to be sent.
            DisableWriteMode();
            return LinkContinue;
        }
    }
}

// Closes the exchange and makes the link ready for the next header, or for TLS. The reply that
// agrees to TLS still leaves unencrypted, so the switch is made after it has gone and before
// ClearRequestAndReply drops the request that asks for it.
CZVTcpServerLink::LinkCallbackResult CClientLink::SendComplete()
{
    PrintLog(FrameLogLevel, "Send complete, switching to receive mode...");
    // Must be tested before the frame is cleared: an empty one means that the reply was sent in
    // parts under the cork.
    if (m_ReplyFrame.empty())
        SetCork(false);
    m_ReplyFrame.clear();
    SetFrameSensitive(false);
    m_bFirstRequest = false;
    DisableWriteMode();
    SetAnswerOwed(false);
    m_LinkMode = ModeReadHeader;
    m_nRequestHeaderBytes = 0;
    LinkCallbackResult result = LinkContinue;
    // A link already on TLS does not start it again, and after a routed reply there is no m_pReq
    // to ask.
    if (m_pSSL == nullptr && m_pReq != nullptr && m_pReq->StartSecureMode()) {
        m_LinkMode = ModeTlsHandshake;
        // A stage of its logon (see CZVTcpServer::LinkRankOf).
        SetTlsHandshakeUnderWay(true);
        SetTimeout(NowPlusMs(TlsHandshakeTimeoutMs));
        // Comes after the mode and time-out are set: a handshake that finishes at once sets
        // ModeReadHeader and cancels the deadline, and setting them later would undo that.
        result = StartSSL();
    }
    ClearRequestAndReply();
    // The reply is no longer held, so the reservation falls back to the kept body buffer: 65536
    // for the body and 10000 for the reply become 65536.
    HoldLinkMemory(m_Body.size());
    // A refused server-to-server authentication ends the link after its
    // reply, with an orderly close: a reset could discard the verdict before
    // the partner has read it.
    if (m_PartnerAuthentication.m_bCloseAfterReply)
        result = LinkCloseWanted;
    return result;
}

void CClientLink::SetCork(bool cork)
{
    // Header, body and CRC leave in as few segments as the socket allows;
    // releasing the cork sends what is held at once.
    int const value = cork ? 1 : 0;
    // The result is not checked, because without the cork the same bytes still leave, perhaps in
    // more segments.
    if (m_Socket >= 0)
        setsockopt(m_Socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// False means that the change ended too late to be confirmed, and StartSendingReply then sends no
// reply. True also stands for a request that had no change under way.
bool CClientLink::EndChangeUnderWay()
{
    if (!m_bChangeUnderWay)
        return true;
    // Cleared before the call, so the begin gets a single end although both StartSendingReply and
    // ClearRequestAndReply come here.
    m_bChangeUnderWay = false;
    return m_pOwningServer->GetServerStateManager().EndConfirmedChange();
}

// May be called with nothing held. The reply buffer lies inside the request or the routed message,
// so its pointer is reset along with them.
void CClientLink::ClearRequestAndReply()
{
    EndChangeUnderWay();
    CClientReq* request = m_pReq;
    // Taken out of the member before the release, so code that runs during the release does not
    // find a request that is going away.
    m_pReq = nullptr;
    if (request != nullptr)
        request->Release();
    delete m_pRoutedReply;
    m_pRoutedReply = nullptr;
    m_pReplyBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// Socket and TLS

namespace {

// Turns the plain socket's results into the codes that the TLS path gives too, so the loops above
// work the same for both. A socket that would block becomes LinkContinueMore, which means waiting
// for the next event.
CZVTcpServerLink::LinkCallbackResult SocketOutcome(int readWriteResult)
{
    switch (readWriteResult) {
    case CZVTcpServerLink::ReadWriteData:
        return CZVTcpServerLink::LinkContinue;
    case CZVTcpServerLink::ReadWriteWouldBlock:
        return CZVTcpServerLink::LinkContinueMore;
    case CZVTcpServerLink::ReadWriteClosed:
        return CZVTcpServerLink::LinkPeerClosed;
    default:
        return CZVTcpServerLink::LinkSocketError;
    }
}

// OpenSSL counts in int.
int SslLength(unsigned size)
{
    // 1073741824 bytes at most, which fits an int; the callers' loops pass on what is left in
    // further calls.
    return static_cast<int>(std::min<unsigned>(size, 1u << 30));
}

} // namespace

// Delivers between one byte and size bytes on success over TLS, so callers must loop until they
// have what they need. The count is 0 when a TLS read fails.
CZVTcpServerLink::LinkCallbackResult CClientLink::ReceiveBytes(void* buffer, unsigned size, unsigned& count)
{
    count = 0;
    if (m_pSSL == nullptr)
        return SocketOutcome(ReadData(buffer, size, count));
    // SSL_get_error also looks at the thread's error queue; an entry left by an earlier call could
    // make a mere wait look like a failure.
    ERR_clear_error();
    int const result = SSL_read(m_pSSL, buffer, SslLength(size));
    if (result <= 0)
        return SslFailure(result, true);
    count = static_cast<unsigned>(result);
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CClientLink::SendBytes(void const* buffer, unsigned size, unsigned& count)
{
    count = 0;
    if (m_pSSL == nullptr) {
        LinkCallbackResult const result = SocketOutcome(WriteData(buffer, size, count));
        // A full plain socket asks for the next writable event here. On TLS this is left to
        // SslFailure, since the write may be waiting for incoming data instead.
        if (result == LinkContinueMore)
            EnableWriteMode();
        return result;
    }
    ERR_clear_error();
    int const result = SSL_write(m_pSSL, buffer, SslLength(size));
    if (result <= 0)
        return SslFailure(result, false);
    count = static_cast<unsigned>(result);
    return LinkContinue;
}

// Must follow the failed SSL_read or SSL_write directly, with its result, because SSL_get_error
// judges the last operation on this thread. A wait in the operation's own direction needs no mark,
// as OnRxData receives and OnTxComplete sends by default; the opposite direction is recorded in
// m_TlsRetry.
CZVTcpServerLink::LinkCallbackResult CClientLink::SslFailure(int result, bool reading)
{
    int const error = SSL_get_error(m_pSSL, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        if (!reading) {
            // The write goes on once data has arrived.
            DisableWriteMode();
            m_TlsRetry = TlsRetrySendOnRead;
        }
        return LinkContinueMore;
    case SSL_ERROR_WANT_WRITE:
        EnableWriteMode();
        if (reading)
            m_TlsRetry = TlsRetryReceiveOnWrite;
        return LinkContinueMore;
    case SSL_ERROR_ZERO_RETURN:
        PrintLog(1, "Connection shutdown cleanly");
        return LinkPeerClosed;
    case SSL_ERROR_SYSCALL:
        SetLastReadWriteDataError();
        // No system error is on record, so the connection ended without TLS's closing message; it
        // is treated as closed by the peer and not as a socket error.
        if (GetLastReadWriteDataError() == 0) {
            LogSslErrors(reading ? "Socket closed during SSL_read" : "Shutdown error");
            return LinkPeerClosed;
        }
        return LinkSocketError;
    default: {
        char title[64];
        zv_sprintf(title, sizeof title, reading ? "SSL_read( %d )" : "SSL_write( %d )", error);
        LogSslErrors(title);
        return LinkTlsError;
    }
    }
}

// Takes out and prints the queued errors, oldest first, until the queue is empty, so none is left
// to confuse a later SSL_get_error.
void CClientLink::LogSslErrors(char const* title)
{
    PrintError("%s", title);
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        PrintError("SSL %s", text);
    }
}

namespace {

// The alert a client sends when it cannot verify this server's certificate:
// for a partner server, a wrong pinned certificate or partner name.
bool IsCertificateRefusal(unsigned long error)
{
    int const reason = ERR_GET_REASON(error);
    return reason == SSL_R_TLSV1_ALERT_UNKNOWN_CA || reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE ||
           reason == SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN || reason == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED;
}

} // namespace

CZVTcpServerLink::LinkCallbackResult CClientLink::StartSSL()
{
    PrintLog(1, "Negotiate secure connection...");
    if (m_pTlsContext == nullptr || (m_pSSL = m_pTlsContext->NewSSL()) == nullptr) {
        LogSslErrors("SSL_new()");
        return LinkTlsError;
    }
    BIO* bio = OpenSSLContext::NewSocketBIO(m_Socket);
    if (bio == nullptr) {
        LogSslErrors("BIO_new_socket()");
        return LinkTlsError;
    }
    // The one BIO serves both directions, and the SSL object owns it from here on.
    SSL_set_bio(m_pSSL, bio, bio);
    // Partial writes let SSL_write report a part of the data as sent, which the send loops count
    // on. The second mode allows a held-up write to be repeated from another address; without it
    // OpenSSL rejects such a repeat.
    SSL_set_mode(m_pSSL, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // TLS keeps the last record it deciphered until the next one overwrites
    // it: a logon's password would stay there for as long as the link is
    // quiet. Wiped once read instead.
    SSL_set_options(m_pSSL, SSL_OP_CLEANSE_PLAINTEXT);
    return ContinueHandshake();
}

// Called once by StartSSL and again for each event the handshake waits for; SSL_accept goes on
// from where it stopped.
CZVTcpServerLink::LinkCallbackResult CClientLink::ContinueHandshake()
{
    PrintLog(FrameLogLevel, "SSLAccept");
    ERR_clear_error();
    int const result = SSL_accept(m_pSSL);
    if (result == 1) {
        PrintLog(1, "SSL Negotiation complete");
        char cipher[256];
        if (OpenSSLContext::GetCipherName(m_pSSL, cipher, sizeof cipher))
            PrintLog(1, "Cipher: %s", cipher);
        m_LinkMode = ModeReadHeader;
        SetTlsHandshakeUnderWay(false);
        // Cancels the handshake deadline; otherwise it would still fire while the link waits for
        // its next request.
        SetTimeout(CZVTimestamp::Never);
        DisableWriteMode();
        return LinkContinue;
    }
    switch (SSL_get_error(m_pSSL, result)) {
    case SSL_ERROR_WANT_READ:
        DisableWriteMode();
        // The same mark serves both directions, as OnRxData and OnTxComplete both resume the
        // handshake when they see it.
        m_TlsRetry = TlsRetryHandshake;
        return LinkContinueMore;
    case SSL_ERROR_WANT_WRITE:
        EnableWriteMode();
        m_TlsRetry = TlsRetryHandshake;
        return LinkContinueMore;
    default:
        // SSL_accept returns 0 for a handshake that was shut down in an orderly way, so this
        // counts as a closed connection and not as a TLS error.
        if (result == 0) {
            PrintLog(1, "SSL disconnected");
            return LinkPeerClosed;
        }
        // Peeked at and not taken from the queue, so LogSslErrors below can still print it.
        if (IsCertificateRefusal(ERR_peek_error())) {
            PrintError("*** The peer refused this server's certificate");
            // The peer's alert does not say why; a peer judges the dates by
            // its own clock, so this side tells what it can know: the
            // certificate's dates and this machine's clock.
            if (X509* own = SSL_get_certificate(m_pSSL))
                PrintError("*** This server's certificate is valid from %s to %s, and this machine's clock reads %s: "
                           "a peer whose clock is outside these dates refuses it as not yet valid or expired (check "
                           "both machines' clocks); else the peer does not hold this server's certificate",
                           CertificateAndKey::CertificateTimeText(X509_get0_notBefore(own)).c_str(),
                           CertificateAndKey::CertificateTimeText(X509_get0_notAfter(own)).c_str(),
                           CertificateAndKey::ClockText().c_str());
        }
        LogSslErrors("SSL_accept()");
        return LinkTlsError;
    }
}
