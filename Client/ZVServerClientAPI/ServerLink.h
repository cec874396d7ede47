#pragma once

// The client end of one native-protocol connection. A request object is
// framed into one message (12-byte header, body, body CRC; see ReqHeader.h),
// sent over a non-blocking socket that a Negotiate reply may upgrade to TLS,
// and its reply is read back: header CRC, sequence number and body CRC are
// checked, keep-alive headers (type 1000) are skipped and counted, and the
// body goes to the request to decode. One request is in flight at a time.
//
// States: idle -> sending -> reading header -> reading body -> reply complete
// -> idle; connecting and disconnecting around them. Every failure leaves the
// link idle and the reason in the socket's error detail.
//
// A link belongs to one thread at a time; CServerLinkTCP adds the
// synchronous wait for a request.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "BinaryInputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "Crc16.h"
#include "OpenSSLClientSocket.h"
#include "ReqHeader.h"
#include "ServerLinkLogging.h"
#include "ServerLinkVersion.h"
#include "ZVServerClientAPIExport.h"

class CDataSubscriptionClient;
class CServerReq;

class CLIENT_API CServerLink : public OpenSSLClientSocket, public CServerLinkVersion {
public:
    enum LinkState : uint32_t {
        LinkIdle = 0,
        LinkConnecting = 1,
        LinkSending = 2,
        LinkReadingHeader = 3,
        LinkReadingBody = 4,
        LinkReplyComplete = 5,
        LinkDisconnecting = 6,
    };

    // The peer's name in messages.
    static constexpr char const* PeerName = "Velmarck SCADA Server";
    // Pause after a frame is sent when the parameters ask for it (a test aid).
    static constexpr unsigned DelayBetweenSendAndReceiveMs = 50;

    // The TLS context and the log are not owned. TLS starts only when a
    // Negotiate reply asks for it.
    CServerLink(CZVLocale const& locale, OpenSSLContext* tls, ServerLinkLogging level, bool delayBetweenSendAndReceive,
                COutputLog* log);
    ~CServerLink() override;

    bool OnConnectComplete(int error) override;
    bool OnRead() override;
    bool OnWrite() override;
    void OnSocketClosing(SocketCloseCause cause) override;
    void OnSocketClosed(SocketCloseCause cause) override;

    // Waits until the link is idle again; false when the request failed.
    virtual bool CompleteAsyncRequest() = 0;
    virtual bool Disconnect() = 0;

    // Frames the request and starts sending it; true when started. The
    // request is not owned and must live until the link is idle.
    bool AsyncStartReq(CServerReq* req);
    // AsyncStartReq, then CompleteAsyncRequest.
    bool ProcessRequest(CServerReq* req);
    // ProcessRequest until the request is complete; false when a round fails.
    bool ProcessRequestUntilComplete(CServerReq* req);
    // A Loopback request of size bytes to completion.
    bool LoopbackTest(uint32_t size);
    bool IsIdle() const { return m_LinkState == LinkIdle; }
    // Forgets the current request: its reply, if one comes, is skipped.
    void AsyncClearCurrentRequest() { m_pCurrentRequest = nullptr; }
    // Empty when the server takes no actor id with an acknowledgement, else
    // "LinuxUser".
    void GetActorIDForAckAlarm(std::string& text) const;

    // Data subscriptions of this link, numbered from 1; owned by the link.
    CDataSubscriptionClient* CreateDataSubscription();
    void DeleteDataSubscription(uint32_t number);
    void ClearAllDataSubscriptions();

    // The string-length form of both buffers (1 below link version 9, else 2).
    void SetStringLengthMode(BinaryStringLength mode);
    BinaryStringLength GetStringLengthMode() const { return m_StringLengthMode; }

    // Information when the link's level is at least level; errors at every
    // level above 0. Each line starts with the link's name.
    void PrintToLog(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void PrintToLogVA(int level, char const* format, va_list args) __attribute__((format(printf, 3, 0)));
    void PrintErrorToLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintErrorToLogVA(char const* format, va_list args) __attribute__((format(printf, 2, 0)));

    long GetLinkNumber() const { return m_LinkNumber; }
    LinkState GetLinkState() const { return static_cast<LinkState>(m_LinkState); }
    uint32_t GetFrameSequenceNumber() const { return m_FrameSequenceNumber; }
    uint32_t GetRequestNumber() const { return m_RequestNumber; }
    uint32_t GetKeepAliveCount() const { return m_KeepAliveCount; }
    // Called each time bytes of a reply (a keep-alive included) are read,
    // whichever call reads them.
    void SetOnBytesReceived(std::function<void()> onReceived) { m_OnBytesReceived = std::move(onReceived); }
    CServerReq* GetCurrentRequest() const { return m_pCurrentRequest; }
    ServerLinkLogging GetLogLevel() const { return m_LogLevel; }
    void SetLogLevel(ServerLinkLogging level) { m_LogLevel = level; }
    bool GetDelayBetweenSendAndReceive() const { return m_bDelayBetweenSendAndReceive; }

    // Request types whose bodies carry secrets (a password, the master key, a
    // challenge response): never dumped into the log, wiped once sent.
    static bool IsSecretRequestType(uint16_t type);

protected:
    void SetLinkState(LinkState state) { m_LinkState = state; }
    void SetDelayFlag(bool delay) { m_bDelayBetweenSendAndReceive = delay; }
    // A socket exception: "Socket Exception", idle, false.
    bool ProcessExcept();

private:
    bool WriteRequest();
    // Tries to read a header while idle: nothing to read is fine, anything
    // else fails the link.
    bool ReadWhileIdle();
    bool ReadReply();
    enum ReadProgress { ReadDone, ReadBlocked, ReadFailed };
    // Reads into buffer until have reaches target; each read is logged with
    // logFormat (one %u: the bytes read).
    ReadProgress ReadUpTo(uint8_t* buffer, uint32_t target, uint32_t& have, char const* logFormat);
    bool ReadHeader();
    bool ReadBody();
    bool CompleteRequest();
    bool LoadCurrentReply();
    void ResetForHeader();
    void DumpFrame(char const* title, uint16_t type, unsigned length, uint8_t const* bytes);

    static std::atomic<long> s_LinkCounter;

    long m_LinkNumber;
    char m_szLinkName[32];
    uint32_t m_FrameSequenceNumber = 0;
    uint32_t m_RequestNumber = 0;
    CServerReq* m_pCurrentRequest = nullptr;
    BinaryStringLength m_StringLengthMode = BinaryStringLengthUTF8;
    BinaryOutputBuffer m_TransmitBuffer;
    CBinaryInputBuffer m_ReceiveBuffer;
    uint32_t m_LinkState = LinkIdle;
    unsigned char* m_pHeader = nullptr;
    uint32_t m_FrameSize = 0;
    uint32_t m_SentCount = 0;
    uint16_t m_SentType = 0;
    CCrc16 m_Crc;
    uint8_t m_ReceivedHeader[ReqHeader::Size] = {};
    ReqHeader m_ReplyHeader;
    uint32_t m_HeaderCount = 0;
    uint32_t m_ExpectedSize = 0;
    uint32_t m_BodyCount = 0;
    uint32_t m_KeepAliveCount = 0;
    std::function<void()> m_OnBytesReceived;
    uint32_t m_SubscriptionCounter = 0;
    std::map<uint32_t, CDataSubscriptionClient*> m_DataSubscriptions;
    COutputLog* m_pLog;
    ServerLinkLogging m_LogLevel;
    bool m_bDelayBetweenSendAndReceive;
};
