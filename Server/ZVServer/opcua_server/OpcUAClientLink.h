#pragma once

// One OPC UA TCP connection of the OPC UA server: a link of its TCP server
// with a logged-on user, and the server role of the connection protocol,
// which assembles the messages and calls back with complete Hello,
// OpenSecureChannel and MSG bodies. The link answers Hello, runs
// OpenSecureChannel, turns each MSG into a service object and sends its
// response, now or when an asynchronous service completes. It holds the
// session created on its secure channel.
//
// Refused messages (a second Hello, an unknown service, a MSG before the
// channel is open, the test mode) get an ERR and the link goes on reading. A
// request that cannot be decoded or a service that throws gets an ERR and
// closes the link as a protocol error; the server goes on.
//
// Threads: everything runs on the link's worker thread; other threads post
// link messages (tag-request completions, Publish responses, security
// changes, the end of a password check). The password of a user-name token
// is checked on one of the server's logon threads: the ActivateSession is
// answered when the check ends, and the MSGs that arrive meanwhile wait for
// it, in order.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AuthenticatedTcpServerLink.h"
#include "BinaryOutputBuffer.h"
#include "OpcUAByteString.h"
#include "OpcUAConnectionProtocol.h"
#include "OpcUANodeId.h"
#include "TextOutput.h"
#include "ZVServerExport.h"

class CClientLinkMessageTagComplete;
class OpcUAClientLinkMessagePublishResponse;
class OpcUAServer;
class OpcUAService;
class OpcUASession;
class OpcUAServiceActivateSession;
struct OpcUATypeUserNameIdentityToken;

class SERVER_API OpcUAClientLink : public AuthenticatedTcpServerLink, public OpcUAConnectionProtocol {
public:
    static constexpr unsigned BufferSize = 16384;
    static constexpr uint32_t ClientApplicationType = 12;
    // Most bytes read from the socket at a time.
    static constexpr unsigned ReadSize = 2048;
    // Longest line of the link's log, prefix included.
    static constexpr unsigned LinkLineLimit = 508;

    // Text written into the link's log, line by line, with the link's prefix
    // and the indent as tabs.
    class LinkOutputLog : public CTextOutput {
    public:
        explicit LinkOutputLog(OpcUAClientLink* link) : m_pLink(link) {}
        bool WriteCodePoint(int cp) override;
        bool WriteNewLine() override;

    private:
        void StartLine();
        OpcUAClientLink* m_pLink;
        char m_Line[512];
        unsigned m_Fill = 0;
        bool m_LineStarted = false;
    };

    struct PendingAsyncService {
        uint32_t m_SecureChannelRequestId;
        // Holds one reference.
        OpcUAService* m_pService;
    };

    OpcUAClientLink(TcpServerLinkCreateContext const& context, OpcUAServer* server, unsigned linkId);
    // Releases the session and the services still pending, and logs the
    // user off.
    ~OpcUAClientLink() override;

    // --- socket callbacks
    LinkCallbackResult OnConnect() override;
    LinkCallbackResult OnRxData() override;
    LinkCallbackResult OnTxComplete() override;
    LinkCallbackResult OnTimeout(CZVTimestamp const& now) override;
    LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) override;
    // The session's Publish requests of this channel can no longer be
    // answered: they leave its queue, so that notifications wait for a
    // Publish on the channel the client comes back on.
    void OnDisconnect() override;

    // --- connection-protocol callbacks
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override;
    bool OpcUACpReceiveOPNAlgorithm(unsigned channelId, OpcUAAsymetricAlgorithm const& algorithm) override;
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) override;
    unsigned OpcUACpReceiveMSG(unsigned channelId, unsigned size, CBinaryInput& body) override;
    void OpcUACpEnableWriteMode(bool enable) override;
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override;
    void OpcUACpPrintLog(char const* format, va_list arguments) override;

    // --- used by the services
    OpcUAServer* GetOpcUAServer() const { return m_pUAServer; }
    uint32_t GetNextRequestId() { return ++m_LastRequestId; }
    uint32_t GetNextTokenId() { return ++m_LastTokenId; }
    bool ReceivedFirstOPN() const { return m_bFirstOPNDone; }
    OpcUAAsymetricAlgorithm const& GetChannelAlgorithm() const { return m_ChannelAlgorithm; }
    // The secure-channel request id of the MSG whose service runs now. Not
    // the last MSG received: one held behind a logon runs after later ones
    // came in.
    uint32_t GetProcessedRequestId() const { return m_ProcessedRequestId; }
    // Holds the session (one reference) instead of the previous one.
    void SetSession(OpcUASession* session);
    // The channel serves one session: the session it holds, while that is
    // neither closed nor moved to another channel. Another session (a second
    // CreateSession, or one moving here) is refused rather than put in its
    // place, which would leave its client with a session that no longer
    // answers.
    bool HoldsSessionInUse() const;
    // Drops the session held (CloseSession).
    void ClearSession();
    // The session with a reference for the caller, or null.
    OpcUASession* GetSession() const;
    OpcUANodeId const& GetSessionAuthenticationToken() const { return m_SessionAuthenticationToken; }
    OpcUAByteString const& GetLatestSessionServerNonce() const { return m_LatestSessionServerNonce; }
    void UpdateLatestSessionServerNonce(OpcUAByteString const& nonce) { m_LatestSessionServerNonce = nonce; }
    // Good, or Bad_IdentityTokenRejected when guests may not log on.
    uint32_t LogonWithAnonymousToken(COutputLog& log);
    // Recovers the token's password and hands the check to the server's
    // logon threads: Good_CompletesAsynchronously, and the service gets
    // CompleteLogon on this link's thread when the check ends (the later
    // MSGs of the link wait until then); Bad_IdentityTokenInvalid when the
    // password cannot be recovered from the token.
    uint32_t StartUserNameTokenLogon(OpcUATypeUserNameIdentityToken const* token,
                                     OpcUAServiceActivateSession* service);
    class LogonCheckComplete;

    // Encodes the service's response into a MSG answering that request id.
    void StartSendingReply(uint32_t secureChannelRequestId, OpcUAService* service);
    // A ServiceFault with that status answering the request: the channel
    // stays open. ERR (below) is kept for faults of the connection itself.
    void SendServiceFault(uint32_t secureChannelRequestId, uint32_t requestHandle, uint32_t statusCode);
    void SendErrorReply(uint32_t statusCode, char const* reason);

    void ProcessPublishResponse(OpcUAClientLinkMessagePublishResponse* message);
    void ProcessLogonCheckComplete(LogonCheckComplete* message);
    void ProcessClientLinkMessageTagComplete(CClientLinkMessageTagComplete* message);

    LinkOutputLog& GetLinkOutputLog() { return m_LinkOutputLog; }
    unsigned GetLastSendResult() const { return m_LastSendResult; }
    size_t GetPendingServiceCount() const { return m_PendingServices.size(); }

private:
    // The link callback result of a connection-protocol result.
    LinkCallbackResult TranslateResult(unsigned result);
    void ProcessOpcTcpHEL(CBinaryInput& body);
    // One MSG of the secure channel: its service, answered now or later.
    unsigned ProcessMSG(uint32_t secureChannelRequestId, CBinaryInput& body);
    // The MSGs held while a password was checked, until one more waits.
    void ProcessHeldMessages();
    // The service's request or response in the link's log: nothing below
    // level 2, the name line at 2, the headers and bodies from 3.
    void LogService(OpcUAService const* service, bool response);
    // A request that cannot be read or a service that throws: ERR with the
    // status, and the link closes as a protocol error.
    void FailRequest(uint32_t statusCode, char const* what);
    // Keeps the link alive until the channel is open, checking the
    // connection protocol's idle time-outs once a second.
    void ScheduleIdleCheck();
    // Client certificate trust of a secure OpenSecureChannel; false, with the
    // reason logged and an ERR sent, when the certificate is refused.
    bool CheckClientCertificateTrust(OpcUAAsymetricAlgorithm const& algorithm);

    OpcUAServer* m_pUAServer;
    BinaryOutputBuffer m_OutputBuffer {BinaryStringLengthNotAllowed};
    bool m_bHelloReceived = false;
    bool m_bFirstOPNDone = false;
    uint32_t m_LastRequestId = 0;
    uint32_t m_LastTokenId = 0;
    OpcUAAsymetricAlgorithm m_ChannelAlgorithm;
    OpcUASession* m_pSession = nullptr;
    OpcUANodeId m_SessionAuthenticationToken;
    OpcUAByteString m_LatestSessionServerNonce;
    std::map<uint32_t, PendingAsyncService> m_PendingServices;
    uint32_t m_ProcessedRequestId = 0;
    unsigned m_LastSendResult = 0;
    bool m_bProtocolError = false;
    // While a password is checked: the MSGs that came meanwhile (request id
    // and body), at most MaxHeldBytes in all.
    static constexpr size_t MaxHeldBytes = 4 * BufferSize * 16;
    bool m_bLogonPending = false;
    struct HeldMSG {
        uint32_t m_SecureChannelRequestId;
        std::vector<unsigned char> m_Body;
    };
    std::deque<HeldMSG> m_HeldMessages;
    size_t m_HeldBytes = 0;
    LinkOutputLog m_LinkOutputLog {this};
};
