/*
 * Turns a password or guest logon into the identity and rights a client link acts with. A password
 * logon has two halves: CheckUserNamePassword produces a token and leaves the link's user alone,
 * then AcceptUserAccessToken swaps that token in. Rights and user name are written together in
 * StoreRights, from a held token, a temporary guest token or an empty set of rights. Events carry
 * the access context as it is when they are recorded, so a logoff is recorded before the rights
 * fall back and a logon after the new ones are stored.
 */
#include "AuthenticatedTcpServerLink.h"

#include <cstring>
#include <memory>
#include <string>

#include "ClientLinkMessages.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "Server.h"
#include "ServerModule.h"
#include "TextOutputString.h"
#include "ZVModule.h"
#include "ZVMonotonicClock.h"
#include "ZVSecureWString.h"
#include "ZVThread.h"
#include "ZVTimeInterval.h"
#include "ZVUserAccessToken.h"

namespace {

// Log level of the logon lines of a link.
constexpr TcpServerLinkLogging LogonLogLevel = 1;

// A client's text for an event: control characters would forge or break the
// lines events are echoed into, so each becomes "?".
std::string PrintableText(char const* text, size_t length)
{
    std::string printable(text, length);
    // Bytes are compared as unsigned, because where char is signed the bytes of non-ASCII UTF-8
    // letters are negative and would count as control characters. The length does not change.
    for (char& c : printable)
        if (static_cast<unsigned char>(c) < 32)
            c = '?';
    return printable;
}

} // namespace

AuthenticatedTcpServerLink::AuthenticatedTcpServerLink(TcpServerLinkCreateContext const& context, CServer* server)
    : CZVTcpServerLink(context), m_pOwningServer(server), m_ClientAccessContext(context.m_PeerAddress)
{
    // Without a server there are no settings to resolve rights from, so the context keeps what its
    // constructor gave it.
    if (server == nullptr)
        return;
    m_ClientAccessContext.SetDataFormatSettings(server->GetServerDataFormatSettings());
    // Rights are in place before anyone logs on; false keeps this first assignment out of the log.
    SetRightsWithoutUser(false);
}

AuthenticatedTcpServerLink::~AuthenticatedTcpServerLink()
{
    delete m_pUserAccessToken;
}

void AuthenticatedTcpServerLink::OnDisconnect()
{
    // Waiting checks are found by server and link id, and are dropped before the base class
    // handles the disconnect.
    if (m_pOwningServer != nullptr)
        m_pOwningServer->DropLogonChecksOfLink(m_pServer, GetLinkId());
    CZVTcpServerLink::OnDisconnect();
}

void AuthenticatedTcpServerLink::SetClientApplicationType(uint32_t type, std::string const& name)
{
    m_ClientApplicationType = type;
    m_ClientApplicationName = name;
}

bool AuthenticatedTcpServerLink::LogonWithUserNamePassword(CZVSecureWString const& user,
                                                           CZVSecureWString const& password, COutputLog& errors)
{
    // No delay pointer is passed, so a test mode delay is slept here, on the calling thread.
    std::unique_ptr<CZVUserAccessToken> token = CheckUserNamePassword(user, password, m_ClientAccessContext, errors);
    if (token == nullptr)
        return false;
    AcceptUserAccessToken(std::move(token));
    return true;
}

std::unique_ptr<CZVUserAccessToken>
AuthenticatedTcpServerLink::CheckUserNamePassword(CZVSecureWString const& user, CZVSecureWString const& password,
                                                  CClientAccessContext const& context, COutputLog& errors,
                                                  unsigned* answerDelayMicroseconds)
{
    // Set first, so that the caller reads a defined delay even when the refusal below returns
    // before Logon is reached.
    if (answerDelayMicroseconds != nullptr)
        *answerDelayMicroseconds = 0;
    if ((m_pOwningServer->GetServerAuthMethods() & CServer::AuthUserNameAndPassword) == 0) {
        ReportAuthenticationError(ZVSVR_MSG_NO_USER_PASSWORD_AUTH, context, errors);
        RecordUserLoggedOnBlocked(ZVSVR_MSG_LOGIN_BLOCKED_NO_OS_AUTH, context);
        return nullptr;
    }
    auto token = std::make_unique<CZVUserAccessToken>();
    if (!token->Logon(m_pOwningServer->GetUserAuthenticationAPI(), user, password, answerDelayMicroseconds)) {
        // Code and text are copied into errors before the return destroys the token.
        char const* text = token->GetLastErrorMessage();
        errors.AppendMessage(COutputLog::LogTypeError, token->GetLastErrorCode(), text,
                             static_cast<unsigned>(std::strlen(text)));
        RecordUserLoginFailed(user, context);
        return nullptr;
    }
    // Reached only after a successful logon. The 1000000 microseconds equal the 1000 ms slept
    // otherwise, and replace any delay Logon has stored.
    if (m_pOwningServer->GetTestModeAuthenticationDelay()) {
        PrintLog(LogonLogLevel, "Test mode requests authentication delay");
        // A caller that waits delays itself waits this one too.
        if (answerDelayMicroseconds != nullptr)
            *answerDelayMicroseconds = 1000000;
        else
            CZVThread::SleepMilliseconds(1000);
    }
    return token;
}

void AuthenticatedTcpServerLink::AcceptUserAccessToken(std::unique_ptr<CZVUserAccessToken> token)
{
    // Must come first: the logoff event needs the old user name in the context and the old logon
    // time, and both are overwritten below. It also deletes the old token before the pointer is
    // replaced.
    LogoffUserNameAndPassword();
    // The link now owns the token; LogoffUserNameAndPassword or the destructor deletes it.
    m_pUserAccessToken = token.release();
    SetAccessRightsFromUserAccessToken(m_pUserAccessToken);
    EventLogRecordUserLoggedOnSuccess();
    SetLoggedOn();
}

bool AuthenticatedTcpServerLink::LogonAsGuest(COutputLog& errors)
{
    // Tested before the logoff, so a refused guest logon leaves the present user logged on.
    if ((m_pOwningServer->GetServerAuthMethods() & CServer::AuthGuest) == 0) {
        ReportAuthenticationError(ZVSVR_MSG_GUEST_LOGIN_NOT_ALLOWED, errors);
        EventLogRecordUserLoggedOnBlocked(ZVSVR_MSG_LOGIN_BLOCKED_GUEST);
        return false;
    }
    LogoffUserNameAndPassword();
    // An explicit guest logon holds a token, so IsLoggedOn is true; a link that merely falls back
    // to guest rights holds none.
    m_pUserAccessToken = new CZVUserAccessToken;
    m_pUserAccessToken->SetGuest();
    SetAccessRightsFromUserAccessToken(m_pUserAccessToken);
    EventLogRecordUserLoggedOnSuccess();
    SetLoggedOn();
    return true;
}

void AuthenticatedTcpServerLink::LogoffUserNameAndPassword()
{
    if (m_pUserAccessToken == nullptr)
        return;
    // Recorded while the context still names the user, since SetAccessRightsForGuest replaces the
    // name.
    EventLogRecordUserLoggedOff();
    delete m_pUserAccessToken;
    // Cleared so that a second logoff does nothing and the destructor does not delete the token
    // again.
    m_pUserAccessToken = nullptr;
    SetAccessRightsForGuest();
}

void AuthenticatedTcpServerLink::SetAccessRightsForGuest()
{
    SetRightsWithoutUser(true);
}

void AuthenticatedTcpServerLink::SetAccessRightsFromUserAccessToken(CZVUserAccessToken* token)
{
    SetRightsFromToken(token, true);
}

void AuthenticatedTcpServerLink::SetRightsWithoutUser(bool log)
{
    if ((m_pOwningServer->GetServerAuthMethods() & CServer::AuthGuest) != 0) {
        // This token lives only long enough to resolve the guest's rights and name. The held token
        // stays null, so the link does not count as logged on.
        CZVUserAccessToken guest;
        guest.SetGuest();
        SetRightsFromToken(&guest, log);
        return;
    }
    // Guest logon refused: a link without a user may do nothing.
    StoreRights(CSecuritySettingsAccessRights(), "", 0, log);
}

void AuthenticatedTcpServerLink::SetRightsFromToken(CZVUserAccessToken* token, bool log)
{
    CSecuritySettingsAccessRights rights;
    // The server fills in rights; the token is passed only for this lookup and is not kept here.
    m_pOwningServer->GetAccessRightsForUser(token, rights);
    StoreRights(rights, token->UserName().Get(), token->UserName().Length(), log);
}

void AuthenticatedTcpServerLink::StoreRights(CSecuritySettingsAccessRights const& rights, char const* userName,
                                             uint32_t length, bool log)
{
    m_ClientAccessContext.m_Rights = rights;
    if (log) {
        CTextOutputString text;
        rights.PrintRights(text);
        PrintLog(LogonLogLevel, "User Rights: %s", text.GetCStr());
    }
    // Name and rights change in the same call, so a later event does not pair one user's name with
    // another's rights. Length 0 clears the name.
    m_ClientAccessContext.SetUserName(userName, length);
}

void AuthenticatedTcpServerLink::ProcessClientLinkMessageSecurityChange(CClientLinkMessageSecurityChange* message)
{
    // The user stays logged on and no logon event is recorded; only rights and name are resolved
    // again.
    if (m_pUserAccessToken != nullptr)
        SetAccessRightsFromUserAccessToken(m_pUserAccessToken);
    else
        SetAccessRightsForGuest();
    // The message belongs to this method, so the caller must not touch it afterwards.
    delete message;
}

void AuthenticatedTcpServerLink::ReportAuthenticationError(uint32_t messageId, COutputLog& errors) const
{
    ReportAuthenticationError(messageId, m_ClientAccessContext, errors);
}

// Static, with the context as a parameter, so that a password check on another thread can use its
// own copy instead of the link's.
void AuthenticatedTcpServerLink::ReportAuthenticationError(uint32_t messageId, CClientAccessContext const& context,
                                                           COutputLog& errors)
{
    // Room for 80 bytes and the terminating zero. The zero fill leaves an empty text for strlen if
    // the load writes nothing.
    char text[AuthenticationErrorTextSize + 1] = {};
    g_ServerModule.LoadResourceString(context.GetClientLocale(), messageId, text, sizeof text);
    errors.AppendMessage(COutputLog::LogTypeError, static_cast<int>(messageId), text,
                         static_cast<unsigned>(std::strlen(text)));
}

void AuthenticatedTcpServerLink::EventLogRecordUserLoggedOnSuccess()
{
    // Both clocks are read: UTC tells when the logon happened, while the monotonic one lets the
    // logoff measure a duration that a change of the system clock does not distort.
    m_LogonTimestamp = CZVTimestamp::UTCNow();
    m_LogonMonotonic = CZVMonotonicClock::Now();
    // The declared name is client text, hence PrintableText. Its temporary string lives until the
    // logging call has returned, so c_str() stays valid for it.
    if (m_ClientApplicationName.empty())
        m_pOwningServer->LogTrackingEvent(LogonEventSeverity, LogonEventCategory, m_ClientAccessContext,
                                          g_ServerModule, ZVSVR_MSG_USER_LOGGED_ON);
    else
        m_pOwningServer->LogTrackingEvent(LogonEventSeverity, LogonEventCategory, m_ClientAccessContext,
                                          g_ServerModule, ZVSVR_MSG_USER_LOGGED_ON_AS,
                                          PrintableText(m_ClientApplicationName.data(),
                                                        m_ClientApplicationName.size())
                                              .c_str());
}

void AuthenticatedTcpServerLink::EventLogRecordUserLoggedOnBlocked(uint32_t messageId)
{
    RecordUserLoggedOnBlocked(messageId, m_ClientAccessContext);
}

// Takes the context as a parameter, so that CheckUserNamePassword can record a refusal without
// reading the link's own.
void AuthenticatedTcpServerLink::RecordUserLoggedOnBlocked(uint32_t messageId,
                                                           CClientAccessContext const& context) const
{
    m_pOwningServer->LogTrackingEvent(RefusedLogonEventSeverity, LogonEventCategory, context, g_ServerModule,
                                      messageId);
}

void AuthenticatedTcpServerLink::EventLogRecordUserLoginFailed(CZVSecureWString const& user)
{
    RecordUserLoginFailed(user, m_ClientAccessContext);
}

void AuthenticatedTcpServerLink::RecordUserLoginFailed(CZVSecureWString const& user,
                                                       CClientAccessContext const& context) const
{
    // A zero byte inside the name also becomes "?", so the C string passed on is not cut short
    // there.
    std::string const name = PrintableText(user.Get(), user.Length());
    // The password itself would end up in the event log, on the standby and
    // in SQL results: the event keeps its form with the password masked.
    if (m_pOwningServer->RecordFailedLoginPassword())
        m_pOwningServer->LogTrackingEvent(RefusedLogonEventSeverity, LogonEventCategory, context, g_ServerModule,
                                          ZVSVR_MSG_LOGIN_FAILED_WITH_PASSWORD, name.c_str(), MaskedPassword);
    else
        m_pOwningServer->LogTrackingEvent(RefusedLogonEventSeverity, LogonEventCategory, context, g_ServerModule,
                                          ZVSVR_MSG_LOGIN_FAILED, name.c_str());
}

void AuthenticatedTcpServerLink::EventLogRecordUserLoggedOff()
{
    // Needs the start time set by EventLogRecordUserLoggedOnSuccess; LogoffUserNameAndPassword
    // ensures this by returning early when no token is held.
    CZVTimeInterval const online = CZVMonotonicClock::Now() - m_LogonMonotonic;
    char text[25] = {};
    online.ToText(text);
    m_pOwningServer->LogTrackingEvent(LogonEventSeverity, LogonEventCategory, m_ClientAccessContext,
                                      g_ServerModule, ZVSVR_MSG_USER_LOGGED_OFF, text);
}
