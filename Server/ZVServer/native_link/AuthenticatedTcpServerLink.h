#pragma once

// A native connection's identity: the owning server, the client's access
// context (peer address, data format settings, user name and rights), the
// application type and name the client declared in Negotiate, and who is
// logged on.
//
// Rights: a logged-on user has the rights the server's security settings
// resolve for the user's token. A link without a user has the guest's
// rights while guest logon is allowed and no rights otherwise. Both are
// recomputed when the security settings change.
//
// Logons, logoffs and refused logons are recorded as tracking events
// (category 19) with this link's access context. A password never reaches
// an event or a log line.
//
// Threads: everything here runs on the link's worker thread, except
// CheckUserNamePassword, which a logon request runs on the server's logon
// thread so that a slow password check stalls no other link.
#include <cstdint>
#include <memory>
#include <string>

#include "ClientAccessContext.h"
#include "ZVServerExport.h"
#include "ZVTcpServerLink.h"
#include "ZVTimestamp.h"

class CClientLinkMessageSecurityChange;
class COutputLog;
class CSecuritySettingsAccessRights;
class CServer;
class CZVSecureWString;
class CZVUserAccessToken;

class SERVER_API AuthenticatedTcpServerLink : public CZVTcpServerLink {
public:
    // Event category of logon events.
    static constexpr uint8_t LogonEventCategory = 19;
    static constexpr uint16_t LogonEventSeverity = 500;
    static constexpr uint16_t RefusedLogonEventSeverity = 1000;
    // Most bytes of a refusal text sent to the client.
    static constexpr unsigned AuthenticationErrorTextSize = 80;
    // What a failed-logon event shows in place of the password.
    static constexpr char const* MaskedPassword = "********";

    AuthenticatedTcpServerLink(TcpServerLinkCreateContext const& context, CServer* server);
    // Drops a token still held, without an event (the concrete link logs the
    // user off first).
    ~AuthenticatedTcpServerLink() override;

    // The link closes: its password checks that wait are dropped, and the
    // answer of one that runs is dropped when it ends (never waited for).
    void OnDisconnect() override;

    CServer* GetServer() const { return m_pOwningServer; }
    CZVTcpServer* GetTcpServer() const { return m_pServer; }
    CClientAccessContext& GetClientAccessContext() { return m_ClientAccessContext; }
    CClientAccessContext const& GetClientAccessContext() const { return m_ClientAccessContext; }

    void SetClientApplicationType(uint32_t type, std::string const& name);
    uint32_t GetClientApplicationType() const { return m_ClientApplicationType; }
    std::string const& GetClientApplicationName() const { return m_ClientApplicationName; }

    // A user access token is held.
    bool IsLoggedOn() const { return m_pUserAccessToken != nullptr; }
    CZVTimestamp const& GetLogonTimestamp() const { return m_LogonTimestamp; }

    // Checks the user name and password through the server's user
    // authentication. On success the previous user is logged off and the new
    // one takes over; on failure the previous user stays and errors gets the
    // reason (922 when the server cannot check passwords, else the
    // authentication's code and text).
    bool LogonWithUserNamePassword(CZVSecureWString const& user, CZVSecureWString const& password,
                                   COutputLog& errors);
    // The check of LogonWithUserNamePassword alone: the refusal when the
    // server cannot check passwords, the authentication and the failed-logon
    // event, recorded with the given context (a copy of this link's). It
    // reads nothing of the link that its own thread changes, so any thread
    // may run it while the link waits. The token on success, else null with
    // the reason in errors. With answerDelayMicroseconds the check waits no
    // delay: a refusal returns at once, and the time that must pass before
    // the client is answered (PAM's fail delay, the test mode's second) goes
    // there; the logon threads wait it on a timer, holding no thread.
    std::unique_ptr<CZVUserAccessToken> CheckUserNamePassword(CZVSecureWString const& user,
                                                              CZVSecureWString const& password,
                                                              CClientAccessContext const& context,
                                                              COutputLog& errors,
                                                              unsigned* answerDelayMicroseconds = nullptr);
    // Link thread: logs the previous user off and the token's user on (the
    // rights and the logon event).
    void AcceptUserAccessToken(std::unique_ptr<CZVUserAccessToken> token);
    // Logs the guest on when guest logon is allowed, else errors gets 924.
    bool LogonAsGuest(COutputLog& errors);
    // With a user logged on: records the logoff, drops the token and falls
    // back to the rights of a link without a user. Without one: nothing.
    void LogoffUserNameAndPassword();

    // The rights of a link without a user (see above), the user name "Guest"
    // while guest logon is allowed and empty otherwise.
    void SetAccessRightsForGuest();
    // The rights the security settings give the token, and its user name.
    void SetAccessRightsFromUserAccessToken(CZVUserAccessToken* token);
    // Recomputes the rights from the held token, or as a link without a user;
    // deletes the message.
    void ProcessClientLinkMessageSecurityChange(CClientLinkMessageSecurityChange* message);

    // Appends the server module's message id, in the client's language and
    // cut to 80 bytes, to errors as an error whose code is the id.
    void ReportAuthenticationError(uint32_t messageId, COutputLog& errors) const;

    // Sets the logon timestamp; event 929, or 934 with the application name
    // the client declared.
    void EventLogRecordUserLoggedOnSuccess();
    // A refused logon: the message id's text as the event.
    void EventLogRecordUserLoggedOnBlocked(uint32_t messageId);
    // 928 with the user name; 935 with the user name and the masked password
    // when the server records failed-logon passwords.
    void EventLogRecordUserLoginFailed(CZVSecureWString const& user);
    // 930 with the time on line since the logon.
    void EventLogRecordUserLoggedOff();

protected:
    CServer* m_pOwningServer;
    uint32_t m_ClientApplicationType = 0;
    std::string m_ClientApplicationName;
    // Owned; null while no user is logged on.
    CZVUserAccessToken* m_pUserAccessToken = nullptr;
    CClientAccessContext m_ClientAccessContext;
    CZVTimestamp m_LogonTimestamp;
    // The same moment on the monotonic clock: how long the user was on.
    CZVTimestamp m_LogonMonotonic;

private:
    static void ReportAuthenticationError(uint32_t messageId, CClientAccessContext const& context,
                                          COutputLog& errors);
    void RecordUserLoggedOnBlocked(uint32_t messageId, CClientAccessContext const& context) const;
    void RecordUserLoginFailed(CZVSecureWString const& user, CClientAccessContext const& context) const;
    // log: write "User Rights: %s" with the rights into the link's log.
    void SetRightsWithoutUser(bool log);
    void SetRightsFromToken(CZVUserAccessToken* token, bool log);
    void StoreRights(CSecuritySettingsAccessRights const& rights, char const* userName, uint32_t length, bool log);
};
