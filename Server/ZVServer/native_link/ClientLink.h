#pragma once

// The server end of one native TCP connection. The link reads one request at
// a time (header, body, body CRC), checks it, runs the handler the request
// table names for its type and sends back exactly one reply with the
// request's sequence number and type. While a request is queued, routed or
// waiting for an asynchronous completion it sends a bare keep-alive header
// every 5 s. After the first Negotiate it can upgrade the connection to TLS.
// Any protocol error closes the connection without a reply.
//
// Threads: every callback runs on the link's TCP worker thread. Other threads
// reach the link only through the messages of ClientLinkMessages.h.
#include <openssl/ossl_typ.h>

#include <cstdarg>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <vector>

#include "AuthenticatedTcpServerLink.h"
#include "BinaryStringLength.h"
#include "ClientReq.h"
#include "ReqHeader.h"
#include "ZVCriticalSection.h"
#include "ZVServerExport.h"

class CAutoDetectParameters;
class CDataSubscriptionServer;
class CDetectDevice;
class CErrorLog;
class CTextOutput;
class CDatabase;
class CDriverManager;
class CTagRequestCallback;
class ClientLinkMessageRoutedRequestComplete;
class OpenSSLContext;
class SqlCommandOnServer;

class SERVER_API CClientLink : public AuthenticatedTcpServerLink {
public:
    enum LinkMode : uint32_t {
        ModeTlsHandshake = 1,
        ModeReadHeader = 2,
        ModeReadBody = 3,
        ModeProcessRequest = 5,
        ModeWorkQueue = 6,
        ModeRouted = 7,
        ModeAsync = 8,
        ModeSendKeepAlive = 9,
        ModeSendReplyHeader = 10,
        ModeSendReplyBody = 11,
        ModeSendReplyCrc = 12,
        ModeSendComplete = 13,
    };

    // What the TLS retry marker asks for when the socket becomes ready.
    enum TlsRetry : uint32_t {
        TlsRetryNone = 0,
        TlsRetryHandshake = 1,       // continue the handshake
        TlsRetryReceiveOnWrite = 2,  // run the receive handler once writable
        TlsRetrySendOnRead = 3,      // run the send handler once data arrives
    };

    // A client has this long after connecting to complete its first request.
    static constexpr int FirstRequestTimeoutMs = 2500;
    // A client has this long to complete the TLS handshake its Negotiate
    // asked for; a stalled one would hold the link and its TLS state.
    static constexpr int TlsHandshakeTimeoutMs = 10000;
    // Interval of keep-alives while a request is pending.
    static constexpr int KeepAliveIntervalSeconds = 5;
    // The request every connection must begin with.
    static constexpr uint16_t NegotiateRequestType = 1;
    // Link versions below this are refused after Negotiate.
    static constexpr uint16_t MinimumLinkVersion = 13;
    // Replies up to this size (header, body and CRC) are sent in one write.
    static constexpr size_t CoalesceLimit = 16384;
    // Most bytes of a protocol-error text.
    static constexpr unsigned ProtocolErrorTextSize = 512;
    // The largest body a link accepts before a user has logged on, whatever
    // its type allows afterwards: every request of normal work fits (a
    // client need not log on to read with the guest's rights); only
    // Loopback and Hisdata Load, whose limits are far larger, need a logon
    // for more.
    static constexpr uint32_t BodyLimitBeforeLogon = 1u << 20;
    // A body buffer larger than this is given back once its request is read.
    static constexpr size_t KeptBodyBuffer = 65536;

    CClientLink(TcpServerLinkCreateContext const& context, OpenSSLContext* tlsContext, CServer* server,
                CTagRequestCallback* callback, CDatabase* database);
    ~CClientLink() override;

    LinkCallbackResult OnConnect() override;
    LinkCallbackResult OnRxData() override;
    LinkCallbackResult OnTxComplete() override;
    LinkCallbackResult OnTimeout(CZVTimestamp const& now) override;
    LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) override;
    // A partner's authenticated link that closes tells the state manager:
    // what came on it no longer shows that the partner runs.
    void OnDisconnect() override;

    uint16_t GetLinkVersion() const { return m_LinkVersion; }
    void SetLinkVersion(uint16_t version) { m_LinkVersion = version; }
    bool IsFirstRequest() const { return m_bFirstRequest; }
    // UTF-8 form below link version 9, 7-bit form from 9 on.
    BinaryStringLength GetStringLengthMode() const;
    static BinaryStringLength StringLengthModeForVersion(uint16_t version);
    bool IsSecure() const { return m_pSSL != nullptr; }
    uint32_t GetLinkMode() const { return m_LinkMode; }

    CDatabase* GetTagDatabase() const { return m_pTagDatabase; }
    CDriverManager* GetDriverManager() const;
    CTagRequestCallback* GetTagRequestCallback() const { return m_pTagRequestCallback; }

    void SetDataFormatSettings(CDataFormatSettings const& settings);
    void PushClientAccessContext(CClientAccessContext const& context);
    void PopClientAccessContext();

    // Prepared SQL statements of this link, by id (ids start at 1 and only
    // grow). The work-queue thread uses them too, hence the lock.
    // Takes a reference and returns the new id. namesPasswords: the
    // statement names a password column, so the values of its parameters
    // are never logged. sql: the text it was prepared from.
    // The statements are bounded (CServer::PreparedStatementLimits; without
    // a server, the default per link): when the link keeps as many as one
    // link may, or the server's links as many as they may together, the
    // statement is not kept, no id is used, and 0 is returned with the
    // reason, naming the bound and its option, in *refusal.
    uint32_t StorePreparedQuery(SqlCommandOnServer* command, bool namesPasswords = false,
                                std::string const& sql = std::string(), std::string* refusal = nullptr);
    // The number of statements the link keeps.
    size_t GetPreparedQueryCount();
    // The text the statement was prepared from (empty when unknown): a
    // standby passes it to its main server with a change.
    std::string GetPreparedQueryText(uint32_t id);
    // The statement with a new reference for the caller, or null.
    SqlCommandOnServer* LookupPreparedQuery(uint32_t id);
    // A statement that is there and names no password column.
    bool MayLogPreparedQueryParameters(uint32_t id);
    // Releases and forgets it; false when the id is unknown.
    bool DropPreparedQuery(uint32_t id);
    // Releases every statement left, each logged.
    void ClearPreparedQueries();

    // --- live-data subscriptions of this link, by the client's id (link
    // thread only; ids of other links are separate) ---
    // The subscription with that id, created empty when there is none.
    CDataSubscriptionServer* FindCreateDataSubscription(uint32_t id);
    // False when there was none.
    bool DeleteDataSubscription(uint32_t id);
    // Deletes them all (the link closes).
    void ClearAllDataSubscriptions();

    // Logs the text (cut to 512 bytes, ending "...") as an error on the link
    // and keeps it as the server's last link error.
    void ReportProtocolError(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // --- auto-detection: at most one detection per link (link thread only;
    // ClientLinkAutoDetect.cpp) ---
    // Starts a detection; false with the reasons in errors (925 while one
    // runs). A finished one that was never read is dropped first.
    bool StartAutoDetect(CAutoDetectParameters const& parameters, CErrorLog& errors);
    // State 0 "Not Running", 1 running with its progress, 2 "Complete" with
    // the results, which are handed out once: the detection is then dropped.
    void QueryAutoDetectState(uint8_t& state, std::string& text, int& total, int& progress,
                              std::list<std::string>& devices, CTextOutput& configuration);
    // Cancels, waits for and drops the detection; false when there was none.
    bool CancelAutoDetect();

private:
    // Reads / writes through TLS once it runs, else straight to the socket:
    // LinkContinue with count > 0, LinkContinueMore to wait, or a close result.
    LinkCallbackResult ReceiveBytes(void* buffer, unsigned size, unsigned& count);
    LinkCallbackResult SendBytes(void const* buffer, unsigned size, unsigned& count);
    LinkCallbackResult SslFailure(int result, bool reading);
    void LogSslErrors(char const* title);

    LinkCallbackResult ReceiveHandler();
    LinkCallbackResult SendHandler();
    LinkCallbackResult ReadHeader();
    LinkCallbackResult ReadBody();
    LinkCallbackResult CheckBodyCrc();
    LinkCallbackResult ProcessRequest();
    // Refuses the current request: detaches and clears the handler.
    LinkCallbackResult RefuseRequest();
    // Starts the reply now, or after a keep-alive that is still going out.
    LinkCallbackResult BeginReply();
    LinkCallbackResult StartSendingReply();
    LinkCallbackResult SendFixed(uint8_t const* bytes, unsigned size, unsigned& sent, char const* what);
    LinkCallbackResult SendReplyBody();
    LinkCallbackResult SendComplete();
    void ClearRequestAndReply();
    // Makes the memory this link holds against the server's limit bytes:
    // false (nothing changed) when that would pass the limit.
    bool HoldLinkMemory(uint64_t bytes);
    // Gives the body buffer back when it has grown large.
    void ReleaseLargeBody();
    void SetCork(bool cork);
    void StartKeepAlive();
    // The server's keep-alive interval setting, else KeepAliveIntervalSeconds.
    long long KeepAliveIntervalMs() const;

    LinkCallbackResult StartSSL();
    LinkCallbackResult ContinueHandshake();

    LinkCallbackResult OnTagComplete(class CClientLinkMessageTagComplete* message);
    LinkCallbackResult OnWorkQueueComplete(class CClientLinkMessageWorkQueueRequestComplete* message);
    LinkCallbackResult OnRoutedComplete(ClientLinkMessageRoutedRequestComplete* message);
    LinkCallbackResult ReplyUnansweredRoutedRequest(uint8_t code, std::string const& text);
    // A reply of the request's own type, built from the body kept, that says
    // it did not run (a request type without such a reply ends the link).
    LinkCallbackResult ReplyWithoutRunning(uint8_t code, std::string const& text);
    // The request went to the main server: its reply comes as a link message.
    LinkCallbackResult WaitForRoutedReply();
    // The change the request is making has ended (ServerStateManager::
    // EndConfirmedChange); false when its reply must not confirm it.
    bool EndChangeUnderWay();

    OpenSSLContext* m_pTlsContext;
    CTagRequestCallback* m_pTagRequestCallback;
    CDatabase* m_pTagDatabase;
    CClientAccessContext m_SavedClientAccessContext;
    uint16_t m_LinkVersion = 1;

    uint8_t m_RequestHeaderBytes[ReqHeader::Size] {};
    uint32_t m_nRequestHeaderBytes = 0;
    ReqHeader m_RequestHeader;
    // The body, then its two CRC bytes. Grows as bytes arrive, up to the
    // announced length; kept between requests.
    std::vector<uint8_t> m_Body;
    // Counted against the server's link memory: the body buffer and the
    // reply being sent.
    uint64_t m_nLinkMemoryHeld = 0;
    bool m_bFirstRequest = true;

    ClientRequestMetadata const* m_pReqMetadata = nullptr;
    CClientReq* m_pReq = nullptr;
    ClientLinkMessageRoutedRequestComplete* m_pRoutedReply = nullptr;
    BinaryOutputBuffer const* m_pReplyBuffer = nullptr;

    uint32_t m_LinkMode = ModeReadHeader;
    uint32_t m_SavedLinkMode = 0;
    // A reply became ready while a keep-alive was going out.
    bool m_bReplyAfterKeepAlive = false;
    uint32_t m_nReceived = 0;

    uint8_t m_ReplyHeaderBytes[ReqHeader::Size] {};
    uint8_t m_KeepAliveBytes[ReqHeader::Size] {};
    uint32_t m_nHeaderBytesSent = 0;
    uint32_t m_nSent = 0;
    uint16_t m_ReplyCrc = 0;
    uint8_t m_ReplyCrcBytes[2] {};
    // A small reply's whole frame; empty while a large one goes in parts.
    std::vector<uint8_t> m_ReplyFrame;

    SSL* m_pSSL = nullptr;
    uint32_t m_TlsRetry = TlsRetryNone;

    uint32_t m_LastPreparedQueryId = 0;
    CZVCriticalSection m_PreparedQueryLock;
    std::map<uint32_t, SqlCommandOnServer*> m_PreparedQueries;
    // The ids of those that name a password column.
    std::set<uint32_t> m_PasswordQueries;
    std::map<uint32_t, std::string> m_PreparedQueryTexts;
    // The request under way is a change let through the main server's gate.
    bool m_bChangeUnderWay = false;

    // Live-data subscriptions by id.
    std::map<uint32_t, std::unique_ptr<CDataSubscriptionServer>> m_DataSubscriptions;

    // The link's detection, or null.
    CDetectDevice* m_pDetectDevice = nullptr;

    // --- server-to-server authentication of this link (link thread only) ---
public:
    struct PartnerAuthentication {
        // The challenge of the last Authenticate round 1; it answers one
        // round 2 only.
        uint8_t m_Challenge[32] {};
        bool m_bChallengeOpen = false;
        // A round 2 answered 0: the server-to-server requests are served.
        bool m_bAuthorised = false;
        // The state manager's standby epoch when the link was authorised.
        uint32_t m_StandbyEpoch = 0;
        // A refused check closes the link once its reply has gone.
        bool m_bCloseAfterReply = false;
    };
    PartnerAuthentication& GetPartnerAuthentication() { return m_PartnerAuthentication; }

private:
    PartnerAuthentication m_PartnerAuthentication;
};
