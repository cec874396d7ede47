/*
 * Moves one request at a time through a state machine that direct calls and socket events both
 * advance. AsyncStartReq builds the frame and tries to write it at once; if the socket blocks, the
 * state and byte counts stay in members and the next OnWrite or OnRead resumes from them.
 * ReadReply leads from header to body to CompleteRequest, which hands the body to the request and,
 * while the request is incomplete, calls AsyncStartReq again from inside the read. A step that
 * fails returns false up to OnWrite or OnRead, which set the link idle.
 */
#include "ServerLink.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "ClientApiModule.h"
#include "DataSubscriptionClient.h"
#include "OutputLog.h"
#include "ServerReq.h"
#include "ServerReqLoopback.h"

// Atomic, so links created on different threads still get distinct numbers; the first link is
// number 1.
std::atomic<long> CServerLink::s_LinkCounter {0};

// The base class receives the level parameter, since m_LogLevel is not yet initialized when the
// base is constructed.
CServerLink::CServerLink(CZVLocale const& locale, OpenSSLContext* tls, ServerLinkLogging level,
                         bool delayBetweenSendAndReceive, COutputLog* log)
    : OpenSSLClientSocket(PeerName, locale, tls, false, level >= ServerLinkLogReadWrite, log),
      m_LinkNumber(++s_LinkCounter), m_TransmitBuffer(BinaryStringLengthUTF8),
      m_ReceiveBuffer(BinaryStringLengthUTF8), m_Crc(ReqHeader::CrcSeed), m_pLog(log), m_LogLevel(level),
      m_bDelayBetweenSendAndReceive(delayBetweenSendAndReceive)
{
    std::snprintf(m_szLinkName, sizeof m_szLinkName, "SvrLink %ld", m_LinkNumber);
    SetLogPrefix(m_szLinkName);
    PrintToLog(ServerLinkLogDefault, "Created");
}

// Deletes the subscriptions still in the map and then logs, so the log object has to outlive the
// link.
CServerLink::~CServerLink()
{
    ClearAllDataSubscriptions();
    PrintToLog(ServerLinkLogDefault, "Deleted (%p)", static_cast<void*>(this));
}

bool CServerLink::IsSecretRequestType(uint16_t type)
{
    // User Logon (password), Get Password Master Key (the key) and the
    // partner servers' challenge response.
    return type == 57 || type == 74 || type == 81;
}

// --- logging -------------------------------------------------------------------

void CServerLink::PrintToLogVA(int level, char const* format, va_list args)
{
    // A lower level means a more important message: a line passes when the link's level is at
    // least the line's level. At level none nothing passes, whatever level the line has.
    if (m_pLog == nullptr || m_LogLevel <= ServerLinkLogNone || m_LogLevel < level)
        return;
    m_pLog->PrefixedPrintInfoVA(m_szLinkName, static_cast<unsigned>(std::strlen(m_szLinkName)), format, args);
}

void CServerLink::PrintToLog(int level, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintToLogVA(level, format, args);
    va_end(args);
}

void CServerLink::PrintErrorToLogVA(char const* format, va_list args)
{
    if (m_pLog == nullptr || m_LogLevel <= ServerLinkLogNone)
        return;
    m_pLog->PrefixedPrintErrorVA(m_szLinkName, static_cast<unsigned>(std::strlen(m_szLinkName)), format, args);
}

void CServerLink::PrintErrorToLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintErrorToLogVA(format, args);
    va_end(args);
}

// For a reply the callers pass the type of the request that was sent, because the answer to a
// secret request can itself hold the secret.
void CServerLink::DumpFrame(char const* title, uint16_t type, unsigned length, uint8_t const* bytes)
{
    if (m_pLog == nullptr || m_LogLevel < ServerLinkLogData || IsSecretRequestType(type))
        return;
    m_pLog->PrintData(title, length, bytes);
}

// --- requests ------------------------------------------------------------------

void CServerLink::SetStringLengthMode(BinaryStringLength mode)
{
    // The link's own copy and both buffers change together, so that strings are written and read
    // with the same length form.
    m_StringLengthMode = mode;
    m_TransmitBuffer.SetStringLengthMode(mode);
    m_ReceiveBuffer.SetStringLengthMode(mode);
}

// Runs once per round, not once per request: a request that needs three rounds is attached three
// times, with a new request number and a new frame each time.
bool CServerLink::AsyncStartReq(CServerReq* req)
{
    ++m_RequestNumber;
    m_pCurrentRequest = req;
    req->AttachReqToLink(this, m_RequestNumber);

    // The header's 12 bytes are reserved ahead of the body and filled in later, because the body
    // length is known only after SaveRequest.
    m_pHeader = m_TransmitBuffer.ClearAndReserveHeader(ReqHeader::Size);
    bool saved = false;
    try {
        saved = req->SaveRequest(GetLinkVersion(), m_TransmitBuffer);
    } catch (std::exception const& error) {
        // An exception is turned into the request's own error, so it takes the same failure path
        // as a plain false from SaveRequest.
        req->SetError(CServerReq::ErrorRequest, 0, error.what());
    }
    // Nothing has been sent yet. The buffer is wiped because a partly saved body may already
    // contain a password, and the request is dropped so that no later reply is delivered to it.
    if (!saved) {
        ErrorCodeAndMessage const& error = req->GetError();
        SetErrorDetail(error.m_Kind, error.m_Code, error.m_Message);
        PrintErrorToLog("%s request, save failed: %s", req->GetTypeName(), error.m_Message.c_str());
        m_pCurrentRequest = nullptr;
        m_TransmitBuffer.SecureClearBuffer();
        return false;
    }

    // The total includes the reserved header: a 20-byte body gives 32 here, a header length of 20
    // and, with the body CRC, a final frame of 34 bytes. An empty body stays at 12 bytes with no
    // body CRC.
    m_FrameSize = m_TransmitBuffer.GetTotalDataSize();
    ReqHeader header;
    header.m_RequestType = req->GetType();
    header.m_SequenceNumber = ++m_FrameSequenceNumber;
    header.m_Length = m_FrameSize - ReqHeader::Size;
    // Encoded twice: the first pass puts bytes 0-9 in place for the CRC to run over, the second
    // adds the finished CRC.
    header.Encode(m_pHeader);
    CCrc16 crc(ReqHeader::CrcSeed);
    crc.AddBlock(m_pHeader, ReqHeader::CrcSpan);
    header.m_HeaderCrc = crc.Get();
    header.Encode(m_pHeader);
    if (header.m_Length > 0) {
        // The body CRC runs on from the header's first ten bytes.
        unsigned char const* data = nullptr;
        unsigned length = 0;
        // Walks the buffer block by block without copying, starting after the header, whose first
        // ten bytes are already in the CRC. The CRC is appended only after the loop, so it does
        // not run over itself.
        m_TransmitBuffer.BeginRead();
        m_TransmitBuffer.ReadAdvance(ReqHeader::Size);
        while (m_TransmitBuffer.ReadNoCopy(data, length)) {
            crc.AddBlock(data, length);
            m_TransmitBuffer.ReadAdvance(length);
        }
        m_TransmitBuffer << static_cast<unsigned short>(crc.Get());
        m_FrameSize += 2;
    }
    // Kept apart from the request, which may be cleared before the reply arrives while the secrecy
    // checks still need the type.
    m_SentType = header.m_RequestType;
    PrintToLog(ServerLinkLogRequest, "Send request %u type %hu (%s), Size %u", header.m_SequenceNumber,
               header.m_RequestType, req->GetTypeName(), header.m_Length);
    // DumpFrame makes the same checks, but testing here avoids building a contiguous copy of the
    // frame that would not be logged, or that would duplicate a secret.
    if (m_LogLevel >= ServerLinkLogData && !IsSecretRequestType(m_SentType)) {
        std::unique_ptr<unsigned char[]> frame(m_TransmitBuffer.ToByteArray());
        DumpFrame("Request frame", m_SentType, m_FrameSize, frame.get());
    }

    // Back to the start, since the CRC pass moved the read position; WriteRequest sends from
    // there.
    m_TransmitBuffer.BeginRead();
    m_LinkState = LinkSending;
    m_SentCount = 0;
    if (!OnWrite())
        return false;
    // Still sending means the socket blocked part way; that counts as started, and a later OnWrite
    // sends the rest.
    if (m_LinkState == LinkSending)
        return true;
    if (m_bDelayBetweenSendAndReceive) {
        PrintToLog(ServerLinkLogRequest, "Test mode sleep for %u ms", DelayBetweenSendAndReceiveMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayBetweenSendAndReceiveMs));
    }
    // The reply may already be at hand, so a read is tried at once; if nothing is there it blocks
    // and still returns true.
    return OnRead();
}

bool CServerLink::ProcessRequest(CServerReq* req)
{
    return AsyncStartReq(req) && CompleteAsyncRequest();
}

// The request is sent at least once, even if it already counts as complete. CompleteRequest starts
// further rounds by itself, so this loop repeats only if the link finished with the request still
// incomplete.
bool CServerLink::ProcessRequestUntilComplete(CServerReq* req)
{
    do {
        if (!ProcessRequest(req))
            return false;
    } while (!req->IsComplete());
    return true;
}

bool CServerLink::LoopbackTest(uint32_t size)
{
    CServerReqLoopback loopback(size);
    return ProcessRequestUntilComplete(&loopback);
}

void CServerLink::GetActorIDForAckAlarm(std::string& text) const
{
    if (SupportsFeature(FeatureNoActorIdForAckAlarm))
        text.clear();
    else
        text = "LinuxUser";
}

// --- data subscriptions ----------------------------------------------------------

CDataSubscriptionClient* CServerLink::CreateDataSubscription()
{
    // The counter only goes up and is not reset when subscriptions are deleted, so a freed number
    // is not handed out again at once.
    uint32_t const number = ++m_SubscriptionCounter;
    auto* subscription = new CDataSubscriptionClient(number);
    m_DataSubscriptions[number] = subscription;
    return subscription;
}

void CServerLink::DeleteDataSubscription(uint32_t number)
{
    auto found = m_DataSubscriptions.find(number);
    if (found == m_DataSubscriptions.end())
        return;
    delete found->second;
    m_DataSubscriptions.erase(found);
}

void CServerLink::ClearAllDataSubscriptions()
{
    for (auto& entry : m_DataSubscriptions)
        delete entry.second;
    m_DataSubscriptions.clear();
}

// --- socket events ---------------------------------------------------------------

bool CServerLink::OnConnectComplete(int)
{
    m_LinkState = LinkIdle;
    return true;
}

void CServerLink::OnSocketClosing(SocketCloseCause) {}

void CServerLink::OnSocketClosed(SocketCloseCause)
{
    m_LinkState = LinkIdle;
}

bool CServerLink::ProcessExcept()
{
    PrintToLog(ServerLinkLogDefault, "Socket Exception");
    m_LinkState = LinkIdle;
    return false;
}

bool CServerLink::OnWrite()
{
    // A write event with nothing to send is not an error.
    if (m_LinkState != LinkSending)
        return true;
    if (!WriteRequest()) {
        PrintToLog(ServerLinkLogRequest, "Error sending request");
        m_LinkState = LinkIdle;
        return false;
    }
    return true;
}

// Returns true both when the frame is out and when the socket blocks; callers tell the two apart
// by the state, which leaves LinkSending only when the whole frame is sent.
bool CServerLink::WriteRequest()
{
    unsigned char const* data = nullptr;
    unsigned length = 0;
    while (m_TransmitBuffer.ReadNoCopy(data, length)) {
        uint32_t count = 0;
        switch (WriteData(data, length, count)) {
        case SocketIOComplete:
            PrintToLog(ServerLinkLogReadWrite, "Sent %u bytes", count);
            m_SentCount += count;
            // Advances by what was accepted, not by what was offered: if 60 of 100 bytes went out,
            // the next pass offers the remaining 40. After a block the position stays put for the
            // next call.
            m_TransmitBuffer.ReadAdvance(count);
            break;
        case SocketIOWouldBlock:
            PrintToLog(ServerLinkLogReadWrite, "Write blocked");
            return true;
        default:
            return false;
        }
    }
    // Wiped only now, because a blocked write still needs the bytes.
    if (IsSecretRequestType(m_SentType))
        m_TransmitBuffer.SecureClearBuffer();
    m_LinkState = LinkReadingHeader;
    ResetForHeader();
    return true;
}

// The CRC and the header count must restart together before each new header, or the next check
// would include bytes of the previous frame.
void CServerLink::ResetForHeader()
{
    m_Crc.Reset(ReqHeader::CrcSeed);
    m_HeaderCount = 0;
}

bool CServerLink::OnRead()
{
    // While the frame is still being sent, ReadReply matches none of its states and returns true
    // without reading.
    if (m_LinkState == LinkIdle)
        return ReadWhileIdle();
    if (!ReadReply()) {
        PrintToLog(ServerLinkLogRequest, "Error reading and/or processing the reply");
        m_LinkState = LinkIdle;
        return false;
    }
    return true;
}

// No reply is expected here, so bytes that do arrive belong to no request and fail the link.
bool CServerLink::ReadWhileIdle()
{
    ResetForHeader();
    uint32_t count = 0;
    switch (ReadData(m_ReceivedHeader, ReqHeader::Size, count)) {
    case SocketIOWouldBlock:
        return true;
    case SocketIOComplete:
        PrintToLog(ServerLinkLogDefault, "Received %d bytes when link is idle", static_cast<int>(count));
        return false;
    default:
        return false;
    }
}

bool CServerLink::ReadReply()
{
    // Runs on while whole frames are at hand: with TLS the next header may
    // already sit in the session's buffer, where no socket event announces it.
    for (;;) {
        if (m_LinkState == LinkReadingHeader) {
            if (!ReadHeader())
                return false;
            // An unchanged state after a successful call means the read blocked; the next read
            // event continues from the stored count.
            if (m_LinkState == LinkReadingHeader)
                return true;
        }
        if (m_LinkState == LinkReadingBody) {
            if (!ReadBody())
                return false;
            if (m_LinkState == LinkReadingBody)
                return true;
        }
        if (m_LinkState != LinkReplyComplete)
            return true;
        // Saved before CompleteRequest, which may start a new round that replaces m_ReplyHeader
        // and also leaves the state at reading header. Without the flag that case would look like
        // a keep-alive.
        bool const keepAlive = m_ReplyHeader.m_RequestType == ReqHeader::KeepAliveType;
        if (!CompleteRequest())
            return false;
        if (!keepAlive || m_LinkState != LinkReadingHeader)
            return true;
    }
}

// The caller's count is a member passed by reference, so progress survives a block: with 5 of 12
// header bytes read, the next call asks for 7 at offset 5.
CServerLink::ReadProgress CServerLink::ReadUpTo(uint8_t* buffer, uint32_t target, uint32_t& have,
                                                char const* logFormat)
{
    while (have < target) {
        uint32_t count = 0;
        switch (ReadData(buffer + have, target - have, count)) {
        case SocketIOComplete:
            have += count;
            if (m_OnBytesReceived)
                m_OnBytesReceived();
            PrintToLog(ServerLinkLogReadWrite, logFormat, count);
            break;
        case SocketIOWouldBlock:
            PrintToLog(ServerLinkLogReadWrite, "Read blocked");
            return ReadBlocked;
        default:
            return ReadFailed;
        }
    }
    return ReadDone;
}

bool CServerLink::ReadHeader()
{
    ReadProgress const progress = ReadUpTo(m_ReceivedHeader, ReqHeader::Size, m_HeaderCount, "Received %u header bytes");
    if (progress != ReadDone)
        return progress == ReadBlocked;
    m_ReplyHeader.Decode(m_ReceivedHeader);
    m_Crc.AddBlock(m_ReceivedHeader, ReqHeader::CrcSpan);
    if (m_Crc.Get() != m_ReplyHeader.m_HeaderCrc) {
        LogError(g_ClientApiModule, ZVCLI_MSG_REPLY_HEADER_CRC, static_cast<unsigned>(m_Crc.Get()),
                 static_cast<unsigned>(m_ReplyHeader.m_HeaderCrc));
        return false;
    }
    // The reply has to repeat the number of the last frame sent. Keep-alives are checked too, as
    // their type is examined only later.
    if (m_ReplyHeader.m_SequenceNumber != m_FrameSequenceNumber) {
        LogError(g_ClientApiModule, ZVCLI_MSG_REPLY_SEQUENCE, m_FrameSequenceNumber,
                 m_ReplyHeader.m_SequenceNumber);
        return false;
    }
    m_BodyCount = 0;
    if (m_ReplyHeader.m_Length == 0) {
        // Empties the buffer so that the body of an earlier reply is not taken for this one.
        m_ReceiveBuffer.SetCapacity(0);
        m_ReceiveBuffer.SetDataLength(0);
        m_LinkState = LinkReplyComplete;
        return true;
    }
    // Adding the two CRC bytes must not wrap: a length of 0xFFFFFFFE plus 2 would become 0.
    if (m_ReplyHeader.m_Length > UINT32_MAX - 2) {
        PrintErrorToLog("Reply length %u is too large", m_ReplyHeader.m_Length);
        return false;
    }
    m_ExpectedSize = m_ReplyHeader.m_Length + 2;
    try {
        m_ReceiveBuffer.SetCapacity(m_ExpectedSize);
    } catch (std::bad_alloc const&) {
        PrintErrorToLog("No memory for a reply of %u bytes", m_ReplyHeader.m_Length);
        return false;
    }
    m_LinkState = LinkReadingBody;
    return true;
}

bool CServerLink::ReadBody()
{
    ReadProgress const progress =
        ReadUpTo(m_ReceiveBuffer.GetBuffer(0), m_ExpectedSize, m_BodyCount, "Received %u data bytes");
    if (progress != ReadDone)
        return progress == ReadBlocked;
    uint32_t const length = m_ReplyHeader.m_Length;
    uint8_t const* body = m_ReceiveBuffer.GetBuffer(0);
    // Continues from the ten header bytes added in ReadHeader, so the CRC must not be reset
    // between the two.
    m_Crc.AddBlock(body, length);
    // The CRC follows the body, low byte first: 34 12 reads as 0x1234.
    uint16_t const received = static_cast<uint16_t>(body[length] | body[length + 1] << 8);
    if (m_Crc.Get() != received) {
        LogError(g_ClientApiModule, ZVCLI_MSG_REPLY_DATA_CRC, static_cast<unsigned>(m_Crc.Get()),
                 static_cast<unsigned>(received));
        return false;
    }
    // Leaves the two CRC bytes out of what the request can decode.
    m_ReceiveBuffer.SetDataLength(length);
    PrintToLog(ServerLinkLogRequest, "Recv reply %u type %hu, Size %u", m_ReplyHeader.m_SequenceNumber,
               m_ReplyHeader.m_RequestType, length);
    DumpFrame("Reply body", m_SentType, length, body);
    m_LinkState = LinkReplyComplete;
    return true;
}

bool CServerLink::LoadCurrentReply()
{
    // Decoding errors thrown by the request become a plain false, so they end the round like any
    // other failure and do not pass through the socket event code.
    try {
        return m_pCurrentRequest->LoadReply(GetLinkVersion(), m_ReplyHeader.m_Length, m_ReceiveBuffer);
    } catch (std::exception const& error) {
        PrintErrorToLog("%s request, %s", m_pCurrentRequest->GetTypeName(), error.what());
        return false;
    }
}

bool CServerLink::CompleteRequest()
{
    PrintToLog(ServerLinkLogReadWrite, "CompleteRequest...");
    if (m_ReplyHeader.m_RequestType == ReqHeader::KeepAliveType) {
        PrintToLog(ServerLinkLogRequest, "Rx keepalive, continue reading");
        // Goes back to waiting for the real reply; the current request and the frame number stay
        // as they are.
        m_LinkState = LinkReadingHeader;
        ResetForHeader();
        ++m_KeepAliveCount;
        return true;
    }
    CServerReq* req = m_pCurrentRequest;
    // The reply was still read to its end, so the connection stays in step and can carry the next
    // request.
    if (req == nullptr) {
        PrintToLog(ServerLinkLogReadWrite, "...request has been deleted");
        m_LinkState = LinkIdle;
        return true;
    }
    bool const loaded = LoadCurrentReply();
    // Done before the result is examined, so the body is overwritten whether or not it loaded.
    if (IsSecretRequestType(m_SentType) && m_ReceiveBuffer.GetCapacity() > 0)
        std::memset(m_ReceiveBuffer.GetBuffer(0), 0, m_ReceiveBuffer.GetCapacity());
    if (!loaded) {
        PrintToLog(ServerLinkLogRequest, "%s request, server reply failed to load", req->GetTypeName());
        return false;
    }
    // The next round starts from within this read, and may run through its own reply before the
    // call returns.
    if (!req->IsComplete())
        return AsyncStartReq(req);
    PrintToLog(ServerLinkLogRequest, "Request type %hu (%s) complete", req->GetType(), req->GetTypeName());
    // Cleared before the TLS upgrade, since the request is finished; the local pointer serves the
    // remaining lines.
    m_pCurrentRequest = nullptr;
    if (req->StartSecureMode() && GetSSL() == nullptr) {
        PrintToLog(ServerLinkLogRequest, "Change to secure mode...");
        if (!StartTLS()) {
            PrintToLog(ServerLinkLogRequest, "%s request, StartSSL failed", req->GetTypeName());
            return false;
        }
        // The state stays until the handshake completes (OnConnectComplete).
        return true;
    }
    m_LinkState = LinkIdle;
    return true;
}
