/*
 * Runs the server end of one OPC UA connection over TCP. Received bytes go through the protocol
 * layer, which calls back for the Hello, for OpenSecureChannel and for each service request. A
 * request is answered at once or parked in m_PendingServices under its service request id until a
 * link message completes it. While a password is checked on a logon thread, later requests wait in
 * m_HeldMessages and then run in order of arrival. Sends leave their outcome in m_LastSendResult,
 * which decides with m_bProtocolError whether the link reads on or closes.
 */
#include "OpcUAClientLink.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "CertificateAndKey.h"
#include "ClientLinkMessages.h"
#include "OpcUAClientLinkMessagePublishResponse.h"
#include "OpcUAHelloMessages.h"
#include "OpcUALookupStatusCode.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAServer.h"
#include "OpcUAService.h"
#include "OpcUAServiceActivateSession.h"
#include "OpcUAServiceOpenSecureChannel.h"
#include "OpcUASession.h"
#include "OpcUAStructures.h"
#include "OutputLog.h"
#include "Server.h"
#include "TextOutputString.h"
#include "ZVMonotonicClock.h"
#include "ZVSecureWString.h"
#include "ZVTimestamp.h"
#include "ZVUserAccessToken.h"

// The end of a password check, posted by a logon thread: the token of the
// user, or null when the logon failed.
class OpcUAClientLink::LogonCheckComplete : public CZVTcpServerLinkMessage {
public:
    // Takes the token over; it is freed with the message unless ProcessLogonCheckComplete moves it
    // on to the service.
    LogonCheckComplete(unsigned linkId, uint32_t serviceRequestId, std::unique_ptr<CZVUserAccessToken> token)
        : CZVTcpServerLinkMessage(linkId), m_ServiceRequestId(serviceRequestId), m_pToken(std::move(token))
    {
    }
    // The key into m_PendingServices, not the request id of the secure channel, which is stored in
    // the entry found there.
    uint32_t m_ServiceRequestId;
    std::unique_ptr<CZVUserAccessToken> m_pToken;
};

namespace {

// A service with the link's reference, released when the holder goes.
struct OpcUAServiceReference {
    OpcUAService* m_pService;
    ~OpcUAServiceReference()
    {
        if (m_pService != nullptr)
            m_pService->Release();
    }
    // Hands the reference to the caller and leaves null behind, so the destructor releases
    // nothing. ProcessMSG uses it to park a service that answers later.
    OpcUAService* Take()
    {
        OpcUAService* service = m_pService;
        m_pService = nullptr;
        return service;
    }
};

char const* StatusName(uint32_t code)
{
    // An unknown code gives an empty string, not null, because the result is printed with %s.
    OpcUAStatusCodeInfo const* info = OpcUALookupStatusCode(code);
    return info != nullptr ? info->m_Name : "";
}

} // namespace

// ---- LinkOutputLog

void OpcUAClientLink::LinkOutputLog::StartLine()
{
    // Every write calls this, but the prefix is put in once per line; WriteNewLine resets the
    // flag.
    if (m_LineStarted)
        return;
    m_LineStarted = true;
    // The cap leaves room for the space and some text: with a prefix of 500 bytes or more, the
    // text starts at byte 501.
    unsigned const prefix = std::min<unsigned>(m_pLink->GetLogPrefixLength(), 500);
    std::memcpy(m_Line, m_pLink->GetLogPrefix(), prefix);
    m_Fill = prefix;
    m_Line[m_Fill++] = ' ';
}

// Encodes the code point as UTF-8 in one to four bytes and adds it to the line; nothing reaches
// the log before WriteNewLine.
bool OpcUAClientLink::LinkOutputLog::WriteCodePoint(int cp)
{
    StartLine();
    char bytes[4];
    unsigned n;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top four bits, the middle six and the low
        // six.
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    // Code points past 508 bytes are dropped.
    if (m_Fill + n <= LinkLineLimit) {
        // A code point goes in whole or not at all, so the line does not end in part of a
        // character. A shorter one that follows may still fit.
        std::memcpy(m_Line + m_Fill, bytes, n);
        m_Fill += n;
    }
    return true;
}

bool OpcUAClientLink::LinkOutputLog::WriteNewLine()
{
    // Gives an empty line its prefix too.
    StartLine();
    if (COutputLog* log = m_pLink->GetOutputLog())
        log->AppendMessage(COutputLog::LogTypeInformation, 0, m_Line, m_Fill);
    // The line is reset even when there is no log to take it, or the next one would be appended to
    // it.
    m_Fill = 0;
    m_LineStarted = false;
    m_Location.IncrementByCodePoint('\n');
    return true;
}

// ---- construction

OpcUAClientLink::OpcUAClientLink(TcpServerLinkCreateContext const& context, OpcUAServer* server, unsigned linkId)
    : AuthenticatedTcpServerLink(context, server->GetServer()),
      OpcUAConnectionProtocol(false, BufferSize, BufferSize), m_pUAServer(server)
{
    m_nLinkId = linkId;
    SetClientApplicationType(ClientApplicationType, "OPC UA Client");
    m_LinkOutputLog.SetLineTermination(TextLineTerminationLF);
    m_LinkOutputLog.SetIndentCharacters('\t', 1);
    // Starts the check that OnTimeout repeats each second until the first OpenSecureChannel has
    // been processed.
    ScheduleIdleCheck();
}

OpcUAClientLink::~OpcUAClientLink()
{
    // Gives back the reference taken in SetSession, then the one each parked service still holds.
    // Services that were answered have left the map before.
    if (m_pSession != nullptr)
        m_pSession->Release();
    for (auto const& [id, pending] : m_PendingServices)
        pending.m_pService->Release();
    LogoffUserNameAndPassword();
}

// ---- socket callbacks

void OpcUAClientLink::OnDisconnect()
{
    // The session is counted by reference and can outlive this link, so the Publish requests
    // queued for this link id are taken out of it.
    if (m_pSession != nullptr)
        m_pSession->DiscardQueuedPublishRequestsOf(GetLinkId());
    AuthenticatedTcpServerLink::OnDisconnect();
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnConnect()
{
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnRxData()
{
    unsigned char buffer[ReadSize];
    unsigned count = 0;
    int const read = ReadData(buffer, sizeof buffer, count);
    // The read code is returned as a callback result by a plain cast, so the two enumerations must
    // keep matching values.
    if (read != ReadWriteData)
        return static_cast<LinkCallbackResult>(read);
    // The result is translated first because that step may log and send an ERR. FailRequest's flag
    // then overrides it: its callers return ResultClosed, which would otherwise read as a close by
    // the peer.
    LinkCallbackResult const result = TranslateResult(ProcessReceivedData(count, buffer));
    if (m_bProtocolError)
        return LinkProtocolError;
    return result;
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnTxComplete()
{
    // Continues output that the socket did not take earlier, including an ERR after which the link
    // is to close.
    return TranslateResult(OpcUAConnectionProtocol::WriteData());
}

void OpcUAClientLink::ScheduleIdleCheck()
{
    CZVTimestamp next = CZVMonotonicClock::Now();
    next.AddSeconds(1);
    SetTimeout(next);
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnTimeout(CZVTimestamp const&)
{
    // Any result but ResultContinue ends the timer cycle here and is handled like a result of
    // received data.
    unsigned const result = CheckIdleTimeout();
    if (result != ResultContinue)
        return TranslateResult(result);
    // Once a secure channel has been opened the one-second timer is switched off; before that each
    // run schedules the next.
    if (m_bFirstOPNDone)
        SetTimeout(CZVTimestamp(CZVTimestamp::Never));
    else
        ScheduleIdleCheck();
    return LinkContinue;
}

// The link owns the message. The Publish, logon and tag handlers delete theirs, and a message of
// an unknown type is deleted here.
CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnLinkMessage(CZVTcpServerLinkMessage* message)
{
    if (auto* publish = dynamic_cast<OpcUAClientLinkMessagePublishResponse*>(message))
        ProcessPublishResponse(publish);
    else if (auto* logon = dynamic_cast<LogonCheckComplete*>(message)) {
        ProcessLogonCheckComplete(logon);
        // A held request that could not be read closes the link.
        if (m_bProtocolError)
            return LinkProtocolError;
    }
    else if (auto* complete = dynamic_cast<CClientLinkMessageTagComplete*>(message))
        ProcessClientLinkMessageTagComplete(complete);
    else if (auto* security = dynamic_cast<CClientLinkMessageSecurityChange*>(message))
        ProcessClientLinkMessageSecurityChange(security);
    else
        delete message;
    return LinkContinue;
}

// Maps a protocol result to what the socket layer does next, logging the reason for a close.
// ResultReportError is the one case that also sends something.
CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::TranslateResult(unsigned result)
{
    switch (result) {
    case ResultContinue:
        return LinkContinue;
    case ResultWouldBlock:
        return LinkContinueMore;
    case ResultSignatureFailed:
        CZVTcpServerLink::PrintLog(1, "Message signature verification failed");
        return LinkProtocolError;
    case ResultGeneralError:
        CZVTcpServerLink::PrintLog(1, "%s", GetErrorText().c_str());
        return LinkProtocolError;
    case ResultReportError:
        CZVTcpServerLink::PrintLog(1, "OPC UA Error 0x%X", GetErrorCode());
        // The ERR is sent before the closing state is set. If it went out in full, no later event
        // would report it, so it is treated as ResultErrorSent at once. If the socket would block,
        // the link stays open until the ERR has gone.
        SendErrorReply(GetErrorCode(), "");
        SetClosingState(true);
        // The ERR may have gone out before the closing state was set.
        if (m_LastSendResult == ResultContinue)
            return TranslateResult(ResultErrorSent);
        return TranslateResult(m_LastSendResult);
    case ResultCloseReceived:
        CZVTcpServerLink::PrintLog(1, "Received CLO message");
        return LinkCloseWanted;
    case ResultErrorSent:
        CZVTcpServerLink::PrintLog(1, "Send ERR complete, close socket");
        return LinkCloseWanted;
    default:
        // Also reached by ResultClosed, which FailRequest's callers return.
        return LinkPeerClosed;
    }
}

// ---- connection-protocol callbacks

unsigned OpcUAClientLink::OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput& body)
{
    // Of the connection messages only HEL is expected from a client; another type is logged with
    // its three letters and closes the link through ResultGeneralError.
    if (type == HEL) {
        ProcessOpcTcpHEL(body);
        return ResultContinue;
    }
    char const* letters = GetLastMessageType();
    ReportGeneralError("Rx unsupported message type %c%c%c", letters[0], letters[1], letters[2]);
    return ResultGeneralError;
}

void OpcUAClientLink::ProcessOpcTcpHEL(CBinaryInput& body)
{
    // The buffer sizes are agreed once. A second Hello gets an ERR and leaves them as they are.
    if (m_bHelloReceived) {
        SendErrorReply(OpcUAServerStatus::Bad_UnexpectedError, "");
        return;
    }
    OpcUAHelloRequest hello;
    hello.LoadUAItem(body);
    m_bHelloReceived = true;
    // Hello, OpenSecureChannel, CreateSession and ActivateSession are the
    // handshake of a logon, as a native link's Negotiate before its logon.
    SetHandshakeUnderWay(true);
    OpcUAHelloResponse acknowledge;
    acknowledge.m_ProtocolVersion = ProtocolVersion;
    acknowledge.m_MaxMessageSize = MaxMessageSize;
    acknowledge.m_MaxChunkCount = MaxChunkCount;
    // The sizes cross over: what the client sends is what this end receives. With 8192 offered by
    // the client and 65536 here, the answer is 8192; a larger offer does not raise the local size.
    acknowledge.m_ReceiveBufferSize = std::min(hello.m_SendBufferSize, GetReceiveBufferSize());
    acknowledge.m_SendBufferSize = std::min(hello.m_ReceiveBufferSize, GetSendBufferSize());
    // This end adopts the values it acknowledges, so both sides work with the same limits from
    // here on.
    SetReceiveBufferSize(acknowledge.m_ReceiveBufferSize);
    SetSendBufferSize(acknowledge.m_SendBufferSize);
    m_OutputBuffer.Clear();
    acknowledge.SaveUAItem(m_OutputBuffer);
    m_LastSendResult = SendUARequest(ACK, "ACK", &m_OutputBuffer);
}

// Checks an OpenSecureChannel before its body is handled: first the policy, then the thumbprint of
// the server certificate the client used, then trust in the client's certificate. The first
// failure sends an ERR and returns false.
bool OpcUAClientLink::OpcUACpReceiveOPNAlgorithm(unsigned, OpcUAAsymetricAlgorithm const& algorithm)
{
    // Kept for OpcUACpReceiveOPNMessage, which answers with the same policy URI.
    m_ChannelAlgorithm = algorithm;
    if (GetLogLevel() >= 2)
        CZVTcpServerLink::PrintLog(2, "OpenSecureChannel security policy %s", algorithm.m_SecurityPolicyUri.c_str());
    unsigned const status = SetSecurityPolicy(algorithm.m_SecurityPolicyUri,
                                              m_pUAServer->GetAllowWeakSecurityPolicies(),
                                              m_pUAServer->GetCertificateAndKey(), algorithm.m_SenderCertificate);
    // A nonzero result is itself an OPC UA status code and goes to the client as it is.
    if (status != 0) {
        CZVTcpServerLink::PrintLog(1, "SetSecurityPolicy error: %s", GetErrorText().c_str());
        SendErrorReply(status, "");
        return false;
    }
    if (!CheckReceiverCertificateThumbprint(algorithm.m_ReceiverCertificateThumbprint)) {
        SendErrorReply(OpcUAServerStatus::Bad_CertificateInvalid, "");
        return false;
    }
    return CheckClientCertificateTrust(algorithm);
}

bool OpcUAClientLink::CheckClientCertificateTrust(OpcUAAsymetricAlgorithm const& algorithm)
{
    // Policy None passes without a look at the certificate or the trust list.
    if (algorithm.m_SecurityPolicyUri == SecurityPolicyUriNone)
        return true;
    OpcUACertificateTrust* trust = m_pUAServer->GetCertificateTrust();
    // Stands as the reason when the server has no trust list; every policy other than None is then
    // refused.
    std::string reason = "no trust list";
    OpcUACertificateTrust::Verdict const verdict =
        trust != nullptr ? trust->CheckClientCertificate(algorithm.m_SenderCertificate, reason)
                         : OpcUACertificateTrust::Refused;
    // An automatically accepted certificate is let in, but leaves a warning with its thumbprint so
    // that an operator can see it.
    if (verdict == OpcUACertificateTrust::AutoAccepted && GetOutputLog() != nullptr)
        GetOutputLog()->PrintWarning("%s OPC UA client certificate %s: %s", GetLogPrefix(),
                                     OpcUACertificateTrust::ThumbprintHex(algorithm.m_SenderCertificate).c_str(),
                                     reason.c_str());
    if (verdict != OpcUACertificateTrust::Refused)
        return true;
    CZVTcpServerLink::PrintLog(1, "OPC UA client certificate %s refused: %s",
                               OpcUACertificateTrust::ThumbprintHex(algorithm.m_SenderCertificate).c_str(),
                               reason.c_str());
    SendErrorReply(OpcUAServerStatus::Bad_SecurityChecksFailed, "");
    return false;
}

unsigned OpcUAClientLink::OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body)
{
    OpcUANodeId encoding;
    // The encoding id is read to bring the body to the start of the request; its value is not
    // used.
    encoding.LoadUAItem(body);
    auto* service = new OpcUAServiceOpenSecureChannel(this, channelId);
    service->AddRef();
    // Releases the service on every return below.
    OpcUAServiceReference reference {service};
    service->ReadRequest(body);
    LogService(service, false);
    m_OutputBuffer.Clear();
    uint32_t const dataType = service->GetMetadata()->m_RequestDataType;
    // The test answer replaces the processing, so no token is issued. ResultReportError makes
    // TranslateResult send the ERR with the stored code and close.
    if (m_pUAServer->GetUATestMode() == OpcUAServer::TestModeERR
        && m_pUAServer->GetUATestModeRequestDataType() == dataType) {
        uint32_t const code = m_pUAServer->GetUATestModeErrorResponse();
        SetErrorCode(code);
        CZVTcpServerLink::PrintLog(1, "*** Test mode respond with ERR %s (0x%X) for request object OpenSecureChannelRequest",
                 StatusName(code), code);
        return ResultReportError;
    }
    OpcUAAsymetricAlgorithm response;
    response.m_SecurityPolicyUri = m_ChannelAlgorithm.m_SecurityPolicyUri;
    service->ProcessRequest();
    // A channel request that fails is answered with an ERR and a close, unlike a failed service on
    // an open channel.
    uint32_t const status = service->GetResponseHeader().m_ServiceResult;
    if (status != 0) {
        SetErrorCode(status);
        return ResultReportError;
    }
    LogService(service, true);
    SetCurrentTokenId(service->GetTokenId(), service->GetRevisedLifetime());
    service->WriteResponseEncodableObject(m_OutputBuffer);
    // Makes the next OnTimeout stop the idle check.
    m_bFirstOPNDone = true;
    return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, response, &m_OutputBuffer);
}

// Ends the link after a request that cannot be handled. The text goes to the log only; the client
// gets the code with an empty reason. The flag closes the link in OnRxData or OnLinkMessage and
// stops ProcessHeldMessages.
void OpcUAClientLink::FailRequest(uint32_t statusCode, char const* what)
{
    PrintError("*** OPC UA request failed: %s", what);
    SendErrorReply(statusCode, "");
    m_bProtocolError = true;
}

unsigned OpcUAClientLink::OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body)
{
    uint32_t const secureChannelRequestId = GetRxMessageSequenceHeader().m_RequestId;
    if (!m_bLogonPending)
        return ProcessMSG(secureChannelRequestId, body);
    // Behind the ActivateSession whose password is being checked.
    HeldMSG held {secureChannelRequestId, std::vector<unsigned char>(body.GetLength() - body.Tell())};
    // The limit counts all held bodies together with this one, so a client cannot make the link
    // store any amount while a logon is pending.
    if (m_HeldBytes + held.m_Body.size() > MaxHeldBytes) {
        FailRequest(OpcUAStatusCode::Bad_TcpMessageTooLarge, "too many requests wait for a logon");
        return ResultClosed;
    }
    if (!held.m_Body.empty())
        body.Read(held.m_Body.data(), static_cast<unsigned>(held.m_Body.size()));
    m_HeldBytes += held.m_Body.size();
    m_HeldMessages.push_back(std::move(held));
    return ResultContinue;
}

void OpcUAClientLink::ProcessHeldMessages()
{
    // A held request may be another ActivateSession that starts a password check. The flag is then
    // set again, and the rest stay queued until that check ends.
    while (!m_bLogonPending && !m_HeldMessages.empty() && !m_bProtocolError) {
        // The entry leaves the queue before it runs. The local copy must outlive the reader below,
        // which reads straight from its bytes.
        HeldMSG held = std::move(m_HeldMessages.front());
        m_HeldMessages.pop_front();
        m_HeldBytes -= held.m_Body.size();
        BinaryInputFromReadOnlyData body(BinaryStringLengthNotAllowed, held.m_Body.data(),
                                         static_cast<unsigned>(held.m_Body.size()));
        if (ProcessMSG(held.m_SecureChannelRequestId, body) != ResultContinue)
            break;
    }
}

// Reads the encoding id, creates the service for it and runs it. The service replies here, or is
// parked when ProcessRequest returns false. Exceptions from decoding or processing end in
// FailRequest.
unsigned OpcUAClientLink::ProcessMSG(uint32_t secureChannelRequestId, CBinaryInput& body)
{
    // Declared outside the try so that the reference is also dropped after an exception.
    OpcUAServiceReference reference {nullptr};
    m_ProcessedRequestId = secureChannelRequestId;
    try {
        OpcUANodeId encoding;
        encoding.LoadUAItem(body);
        OpcUAService* service = OpcUAService::CreateOpcUAService(this, encoding);
        if (service == nullptr) {
            CTextOutputString text;
            encoding.PrintNodeId(text);
            CZVTcpServerLink::PrintLog(1, "*** Service %s not supported", text.GetCStr());
            // Without a security policy there is no channel on which a ServiceFault could go out,
            // so the answer is an ERR.
            if (GetSecurityPolicy() == SecurityPolicyNotSet) {
                SendErrorReply(OpcUAServerStatus::Bad_TcpSecureChannelUnknown, "");
                return ResultContinue;
            }
            // A service this server does not run is answered like a failed
            // one: a ServiceFault, and the channel stays usable. An ERR would
            // make the client drop its connection.
            OpcUARequestHeader header;
            // The header follows the encoding id in every request; it is read here only for the
            // handle that the client expects back.
            header.LoadUAItem(body);
            SendServiceFault(secureChannelRequestId, header.m_RequestHandle, OpcUAServerStatus::Bad_ServiceUnsupported);
            return m_LastSendResult == ResultWouldBlock ? ResultContinue : m_LastSendResult;
        }
        service->AddRef();
        reference.m_pService = service;
        service->ReadRequest(body);
        uint32_t const dataType = service->GetMetadata()->m_RequestDataType;
        if (m_pUAServer->GetUATestMode() == OpcUAServer::TestModeERR
            && m_pUAServer->GetUATestModeRequestDataType() == dataType) {
            uint32_t const code = m_pUAServer->GetUATestModeErrorResponse();
            CZVTcpServerLink::PrintLog(1, "*** Test mode respond with ERR %s (0x%X) for request object %s", StatusName(code), code,
                     service->GetMetadata()->m_Name);
            SendErrorReply(code, "");
            return ResultContinue;
        }
        // Tested before ProcessRequest, so a request sent ahead of OpenSecureChannel has no effect
        // beyond the ERR.
        if (GetSecurityPolicy() == SecurityPolicyNotSet) {
            SendErrorReply(OpcUAServerStatus::Bad_TcpSecureChannelUnknown, "");
            return ResultContinue;
        }
        LogService(service, false);
        if (!service->ProcessRequest()) {
            // Two ids are in play: the service's own id is the key by which a completion finds the
            // entry, and the channel's request id is stored for the reply. The map takes over the
            // reference.
            m_PendingServices[service->GetRequestId()] = {secureChannelRequestId, reference.Take()};
            return ResultContinue;
        }
        StartSendingReply(secureChannelRequestId, service);
    } catch (CBinaryInput::EOFException const&) {
        // Nothing more is read from this link.
        FailRequest(OpcUAServerStatus::Bad_DecodingError, "the request could not be decoded");
        return ResultClosed;
    } catch (std::exception const& e) {
        FailRequest(OpcUAServerStatus::Bad_UnexpectedError, e.what());
        return ResultClosed;
    }
    // A reply that the socket did not take yet goes out from OnTxComplete;
    // the rest of the received bytes are read on.
    return m_LastSendResult == ResultWouldBlock ? ResultContinue : m_LastSendResult;
}

void OpcUAClientLink::OpcUACpEnableWriteMode(bool enable)
{
    if (enable)
        EnableWriteMode();
    else
        DisableWriteMode();
}

unsigned OpcUAClientLink::OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written)
{
    // Set first, so the protocol layer reads a count of zero if the write fails without setting
    // one.
    written = 0;
    switch (CZVTcpServerLink::WriteData(data, length, written)) {
    case ReadWriteData:
        // The protocol layer expects 0 for a write, 1 for a socket that would block and 2 for a
        // failure.
        return 0;
    case ReadWriteWouldBlock:
        return 1;
    default:
        return 2;
    }
}

void OpcUAClientLink::OpcUACpPrintLog(char const* format, va_list arguments)
{
    // Protocol traces need a log level of 4 or more, above the service logging of levels 2 and 3.
    if (GetLogLevel() > 3 && m_pLog != nullptr)
        m_pLog->PrefixedPrintInfoVA(GetLogPrefix(), GetLogPrefixLength(), format, arguments);
}

// ---- sessions and logon

void OpcUAClientLink::SetSession(OpcUASession* session)
{
    // The new reference is taken before the old one is released. If both are the same session,
    // releasing first could destroy it.
    session->AddRef();
    if (m_pSession != nullptr)
        m_pSession->Release();
    m_pSession = session;
    m_SessionAuthenticationToken = session->GetSessionAuthenticationToken();
}

// A created session counts as in use. An activated one counts only while it names this link as its
// client, so not after it has been activated over another link.
bool OpcUAClientLink::HoldsSessionInUse() const
{
    if (m_pSession == nullptr)
        return false;
    switch (m_pSession->GetSessionState()) {
    case OpcUASession::Created:
        return true;
    case OpcUASession::Activated:
        return m_pSession->GetClientLinkId() == GetLinkId();
    default:
        return false;
    }
}

void OpcUAClientLink::ClearSession()
{
    if (m_pSession != nullptr)
        m_pSession->Release();
    m_pSession = nullptr;
    // The token is reset with the session, so the two members change together here as in
    // SetSession.
    m_SessionAuthenticationToken = OpcUANodeId();
}

// Adds a reference that the caller must release; returns null, with nothing to release, when there
// is no session.
OpcUASession* OpcUAClientLink::GetSession() const
{
    if (m_pSession != nullptr)
        m_pSession->AddRef();
    return m_pSession;
}

uint32_t OpcUAClientLink::LogonWithAnonymousToken(COutputLog& log)
{
    return LogonAsGuest(log) ? OpcUAServerStatus::Good : OpcUAServerStatus::Bad_IdentityTokenRejected;
}

namespace {

// What a logon thread needs of a check. It holds a reference on the link
// while the check is queued or runs, dropped when the job goes (run or not).
struct LogonCheckJob {
    LogonCheckJob(OpcUAClientLink* link, CZVSecureWString const& user, CZVSecureWString const& password,
                  CClientAccessContext const& context)
        : m_pLink(link), m_User(user), m_Password(password), m_Context(context)
    {
        m_pLink->AddRef();
    }
    ~LogonCheckJob()
    {
        // The password is wiped here as well, for a job that is dropped before it has run.
        m_Password.Clear();
        m_pLink->Release();
    }
    // A copy would release the link a second time without having added a reference.
    LogonCheckJob(LogonCheckJob const&) = delete;
    LogonCheckJob& operator=(LogonCheckJob const&) = delete;

    OpcUAClientLink* m_pLink;
    // Copies of the job's own, because StartUserNameTokenLogon clears its password as soon as the
    // job exists.
    CZVSecureWString m_User;
    CZVSecureWString m_Password;
    CClientAccessContext m_Context;
};

} // namespace

// Decrypts the password and queues its check for a logon thread. An unusable token is refused at
// once; otherwise the status says that ProcessLogonCheckComplete will finish the request.
uint32_t OpcUAClientLink::StartUserNameTokenLogon(OpcUATypeUserNameIdentityToken const* token,
                                                  OpcUAServiceActivateSession* service)
{
    CZVSecureWString user(token->m_UserName.GetString());
    CZVSecureWString password;
    // The token is encrypted as the endpoint's user-name token policy says:
    // with the channel's policy; on the None endpoint with Basic256, or with
    // Basic256Sha256 when the token names that policy.
    unsigned policyId = OpcUASecurityPolicy::Basic256;
    if (GetSecurityPolicy() > SecurityPolicyNone)
        policyId = GetSecurityPolicy();
    else if (token->m_PolicyId.GetString() == OpcUAServer::SecondUserNamePolicyId)
        policyId = OpcUASecurityPolicy::Basic256Sha256;
    OpcUASecurityPolicy::Definition const* policy = OpcUASecurityPolicy::Find(policyId);
    // Starts as a failure, so an unknown policy, or a token that names another encryption than the
    // policy's, is refused without trying to decrypt.
    unsigned result = OpcUAServerStatus::Bad_IdentityTokenInvalid;
    if (policy != nullptr
        && token->m_EncryptionAlgorithm.GetString() == OpcUASecurityPolicy::EncryptionAlgorithmUri(policy->m_Encryption))
        result = token->GetPassword(m_pUAServer->GetCertificateAndKey(), m_LatestSessionServerNonce, password);
    // The client gets the same status whichever step failed; the detailed result is only logged.
    if (result != 0) {
        CZVTcpServerLink::PrintLog(2, "OpcUATypeUserNameIdentityToken::GetPassword() failed with result %d", static_cast<int>(result));
        return OpcUAServerStatus::Bad_IdentityTokenInvalid;
    }
    // Shared because the job cannot be copied: copies of the function below all refer to this one,
    // and the link is released with the last of them.
    auto job = std::make_shared<LogonCheckJob>(this, user, password, m_ClientAccessContext);
    password.Clear();
    uint32_t const serviceRequestId = service->GetRequestId();
    unsigned const linkId = GetLinkId();
    // Set before the check is queued. Set afterwards, it could follow a quick answer and hold back
    // all later requests for good.
    m_bLogonPending = true;
    // The logon deadline waits for the check.
    SetLogonPending(true);
    // The function runs on a logon thread. It works on the job's copies and on ids captured by
    // value, and its result returns to the link as a message.
    m_pOwningServer->GetLogonQueue().AddCheck(m_pServer, linkId, m_PeerAddress, [job, linkId, serviceRequestId] {
        COutputLogToRawList errors;
        CLogonCheckPool::Answer answer;
        std::unique_ptr<CZVUserAccessToken> checked = job->m_pLink->CheckUserNamePassword(
            job->m_User, job->m_Password, job->m_Context, errors, &answer.m_DelayMicroseconds);
        // Wiped where the check ends, not when the job goes (after its answer).
        job->m_Password.Clear();
        answer.m_bRefused = checked == nullptr;
        answer.m_bAccepted = checked != nullptr;
        // The name is copied out before the next statement moves the token into the message.
        if (checked != nullptr && checked->UserName().Get() != nullptr)
            answer.m_Account = std::string(checked->UserName().Get(), checked->UserName().Length());
        answer.m_pMessage = std::make_unique<LogonCheckComplete>(linkId, serviceRequestId, std::move(checked));
        return answer;
    });
    return OpcUAServerStatus::Good_CompletesAsynchronously;
}

void OpcUAClientLink::ProcessLogonCheckComplete(LogonCheckComplete* message)
{
    std::unique_ptr<LogonCheckComplete> const owned(message);
    // Cleared first, since ProcessHeldMessages at the end runs nothing while a logon is pending.
    m_bLogonPending = false;
    SetLogonPending(false);
    // A refused password ends the logon under way.
    if (message->m_pToken == nullptr)
        SetHandshakeUnderWay(false);
    // The request may no longer be parked or may be of another type. Nothing is answered then, and
    // the token goes with the message.
    auto const found = m_PendingServices.find(message->m_ServiceRequestId);
    auto* service =
        found != m_PendingServices.end() ? dynamic_cast<OpcUAServiceActivateSession*>(found->second.m_pService) : nullptr;
    if (service != nullptr) {
        // Copied out because erasing the entry invalidates the iterator. The entry's reference is
        // still held and is released after the reply.
        uint32_t const requestId = found->second.m_SecureChannelRequestId;
        m_PendingServices.erase(found);
        service->CompleteLogon(std::move(message->m_pToken));
        StartSendingReply(requestId, service);
        service->Release();
    }
    // Comes last, so the held requests see the outcome of the logon and their replies follow that
    // of ActivateSession.
    ProcessHeldMessages();
}

// ---- sending

void OpcUAClientLink::LogService(OpcUAService const* service, bool response)
{
    if (GetLogLevel() < 2)
        return;
    // From level 3 on the service prints its whole content through the link output log; level 2
    // writes the single line built below.
    if (GetLogLevel() >= 3) {
        if (response)
            service->PrintResponse(true, m_LinkOutputLog);
        else
            service->PrintRequest(true, m_LinkOutputLog);
        return;
    }
    // The one line of level 2, as the link output log would write it
    // ("<link> <service> request:"), built without formatting or decoding:
    // it is written twice for every request. Once the link has logged on its
    // own log holds nothing back, so the line goes to the server's log
    // directly.
    COutputLog* log = m_bLoggedOn ? GetTargetLog() : GetOutputLog();
    if (log == nullptr)
        return;
    char line[512];
    unsigned n = std::min<unsigned>(GetLogPrefixLength(), 500);
    std::memcpy(line, GetLogPrefix(), n);
    line[n++] = ' ';
    auto append = [&](char const* text) {
        // Cuts the text at the line limit. The prefix and its space take at most 501 bytes, which
        // must stay within LinkLineLimit or the unsigned subtraction would wrap.
        size_t const length = std::min<size_t>(std::strlen(text), LinkLineLimit - n);
        std::memcpy(line + n, text, length);
        n += static_cast<unsigned>(length);
    };
    append(service->GetMetadata()->m_Name);
    append(response ? " response:" : " request:");
    log->AppendMessage(COutputLog::LogTypeInformation, 0, line, n);
}

// Encodes the response into a message of its own, which moves into the send queue, so
// m_OutputBuffer is not touched. The channel's request id lets the client match the reply to its
// request.
void OpcUAClientLink::StartSendingReply(uint32_t secureChannelRequestId, OpcUAService* service)
{
    LogService(service, true);
    MSGToSend message(secureChannelRequestId);
    service->WriteResponseEncodableObject(message.m_Body);
    m_LastSendResult = SendUAMSG(std::move(message));
}

// Answers with a response header alone behind the ServiceFault encoding id. It needs no service
// object, which suits a request for which none could be created.
void OpcUAClientLink::SendServiceFault(uint32_t secureChannelRequestId, uint32_t requestHandle, uint32_t statusCode)
{
    OpcUAResponseHeader header;
    header.m_Timestamp = CZVTimestamp::UTCNow().GetValue();
    header.m_RequestHandle = requestHandle;
    header.m_ServiceResult = statusCode;
    MSGToSend message(secureChannelRequestId);
    OpcUANodeId(0, OpcUAService::ServiceFaultBinaryEncoding).SaveUAItem(message.m_Body);
    header.SaveUAItem(message.m_Body);
    m_LastSendResult = SendUAMSG(std::move(message));
}

// Sends an ERR but does not close the link; a caller that wants the close returns
// ResultReportError or sets m_bProtocolError through FailRequest.
void OpcUAClientLink::SendErrorReply(uint32_t statusCode, char const* reason)
{
    m_OutputBuffer.Clear();
    OpcUAErrorMessage error;
    error.m_Error = statusCode;
    error.m_Reason = OpcUAString(reason);
    error.SaveUAItem(m_OutputBuffer);
    m_LastSendResult = SendUARequest(ERR, "ERR", &m_OutputBuffer);
}

// ---- asynchronous completions

void OpcUAClientLink::ProcessPublishResponse(OpcUAClientLinkMessagePublishResponse* message)
{
    OpcUAService* service = message->GetService();
    auto const found = m_PendingServices.find(service->GetRequestId());
    // The id alone is not enough: an entry of this link could have the same number, so the service
    // itself must match too.
    if (found == m_PendingServices.end() || found->second.m_pService != service) {
        // Not a Publish of this channel: its session moved here while the
        // answer to a request of its old channel was on its way.
        delete message;
        return;
    }
    found->second.m_pService->Release();
    m_PendingServices.erase(found);
    // Result and time are put in before StartSendingReply encodes the header.
    service->GetResponseHeader().m_ServiceResult = message->GetServiceResult();
    service->GetResponseHeader().m_Timestamp = CZVTimestamp::UTCNow().GetValue();
    StartSendingReply(message->GetSecureChannelRequestId(), service);
    // Marks the message as sent before it is deleted; the early return above deletes it unmarked.
    message->SetSent();
    delete message;
}

void OpcUAClientLink::ProcessClientLinkMessageTagComplete(CClientLinkMessageTagComplete* message)
{
    CZVTcpServerLink::PrintLog(2, "Async tag request '%s' completed, CompletionCode = %u", message->m_TagName.c_str(),
             static_cast<unsigned>(message->m_CompletionCode));
    if (!message->m_ErrorText.empty() && m_pLog != nullptr)
        m_pLog->PrintMultilineString("Errors", message->m_ErrorText.c_str(),
                                     static_cast<unsigned>(message->m_ErrorText.size()));
    // m_Extra holds the service request id. A request that is no longer parked is skipped, and the
    // message is still deleted at the end.
    auto const found = m_PendingServices.find(message->m_Extra);
    if (found != m_PendingServices.end()) {
        OpcUAService* service = found->second.m_pService;
        // While this returns false the service stays parked, so one request can take several tag
        // completions before its single reply.
        if (service->SetAsyncReply(message->m_TagName, message->m_CompletionCode, message->m_ErrorText,
                                   message->m_pTaskQueueReq)) {
            // Read before the erase, as in ProcessLogonCheckComplete; the service's reference is
            // released only once the reply has been encoded.
            uint32_t const requestId = found->second.m_SecureChannelRequestId;
            m_PendingServices.erase(found);
            StartSendingReply(requestId, service);
            service->Release();
        }
    }
    delete message;
}
