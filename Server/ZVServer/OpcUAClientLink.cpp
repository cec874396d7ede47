/*
 * Serves one OPC UA client on a TCP link. The socket callbacks feed received bytes to the
 * OpcUAConnectionProtocol base, which calls back for hello, OpenSecureChannel and service
 * messages, and TranslateResult turns the protocol's results into link results that keep or close
 * the socket. Until OpenSecureChannel has set a security policy, service requests get an error. A
 * service that cannot answer at once waits in m_PendingServices, with a reference held, until a
 * link message completes it. Service replies and error messages leave their send outcome in
 * m_LastSendResult, which the callers read afterwards.
 */
#include "OpcUAClientLink.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "BinaryInput.h"
#include "CertificateAndKey.h"
#include "ClientLinkMessages.h"
#include "OpcUAClientLinkMessagePublishResponse.h"
#include "OpcUAHelloMessages.h"
#include "OpcUALookupStatusCode.h"
#include "OpcUAServer.h"
#include "OpcUAService.h"
#include "OpcUAServiceOpenSecureChannel.h"
#include "OpcUASession.h"
#include "OpcUAStructures.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"
#include "ZVTimestamp.h"

namespace {

// The encryption of user-name passwords under the token policy of the None
// endpoint (Basic256: RSA-OAEP with SHA-1).
constexpr char const* kRsaOaepSha1 = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

// A service with the link's reference, released when the holder goes.
struct OpcUAServiceReference {
    // May be null, and the destructor then does nothing; OpcUACpReceiveMSG creates the holder
    // before it has a service.
    OpcUAService* m_pService;
    ~OpcUAServiceReference()
    {
        if (m_pService != nullptr)
            m_pService->Release();
    }
    // Hands the reference to the caller, who must release it. Clearing the pointer keeps the
    // destructor from releasing it a second time.
    OpcUAService* Take()
    {
        OpcUAService* service = m_pService;
        m_pService = nullptr;
        return service;
    }
};

char const* StatusName(uint32_t code)
{
    // An unknown code gives an empty string and not null, because callers pass the result straight
    // to a %s.
    OpcUAStatusCodeInfo const* info = OpcUALookupStatusCode(code);
    return info != nullptr ? info->m_Name : "";
}

// Decrypts the password of a user-name token encrypted with the server's
// key: the plaintext is a little-endian u32 length, the password and the
// server nonce, which must be the one the server sent last. 0 on success; 1
// plaintext or another encryption, 2 no key, 3 decryption failed, 4 the
// length does not fit, 5 another nonce.
int DecryptUserNamePassword(CertificateAndKey const* key, OpcUATypeUserNameIdentityToken const& token,
                            OpcUAByteString const& serverNonce, CZVSecureWString& password)
{
    if (token.m_EncryptionAlgorithm.GetString() != kRsaOaepSha1)
        return 1;
    if (key == nullptr || key->GetPrivateKey() == nullptr)
        return 2;
    EVP_PKEY* privateKey = key->GetPrivateKey();
    // RSA ciphertext comes in blocks of the key's size, 256 bytes for a 2048-bit key, so a long
    // secret spans several blocks and a total that is no multiple of it is malformed.
    size_t const block = static_cast<size_t>(EVP_PKEY_get_size(privateKey));
    std::vector<uint8_t> const& cipher = token.m_Password.GetBytes();
    // The zero test has to come first, since the remainder would otherwise divide by zero.
    if (block == 0 || cipher.empty() || cipher.size() % block != 0)
        return 3;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new(privateKey, nullptr),
                                                                   EVP_PKEY_CTX_free);
    if (context == nullptr || EVP_PKEY_decrypt_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1)
        return 3;
    // Padding makes each decrypted block shorter than its ciphertext, so this size holds them all:
    // two blocks of 256 bytes give at most 2 * 214 = 428 bytes.
    std::vector<uint8_t> plain(cipher.size());
    size_t total = 0;
    for (size_t offset = 0; offset < cipher.size(); offset += block) {
        // Goes in as the room left and comes back as the bytes written, so that the decrypted
        // blocks join without gaps.
        size_t length = plain.size() - total;
        if (EVP_PKEY_decrypt(context.get(), plain.data() + total, &length, cipher.data() + offset, block) != 1) {
            // Blocks decrypted earlier may already hold part of the password, so the buffer is
            // wiped on this way out too.
            OPENSSL_cleanse(plain.data(), plain.size());
            return 3;
        }
        total += length;
    }
    int result = 0;
    // While the server nonce is empty no password is accepted, so the server must have issued one
    // before the logon.
    std::vector<uint8_t> const& nonce = serverNonce.GetBytes();
    uint32_t length = 0;
    // Tested first, because with fewer than 4 bytes total - 4 below would wrap round to a huge
    // number.
    if (total < 4)
        result = 4;
    else {
        // The length counts password and nonce together. The bytes 28 00 00 00 in hex mean 40;
        // with a 32-byte nonce that is an 8-byte password at offset 4 and the nonce at offset 4 +
        // 40 - 32 = 12.
        length = static_cast<uint32_t>(plain[0]) | static_cast<uint32_t>(plain[1]) << 8
                 | static_cast<uint32_t>(plain[2]) << 16 | static_cast<uint32_t>(plain[3]) << 24;
        // The second test keeps length - nonce.size() from going below zero in the comparison and
        // in the password length.
        if (length > total - 4 || length < nonce.size())
            result = 4;
        else if (nonce.empty()
                 || std::memcmp(plain.data() + 4 + length - nonce.size(), nonce.data(), nonce.size()) != 0)
            result = 5;
    }
    // Only the bytes before the nonce are the password. On failure the caller's object is not
    // written.
    if (result == 0)
        password.SetFromUtf8(plain.data() + 4, static_cast<unsigned>(length - nonce.size()));
    OPENSSL_cleanse(plain.data(), plain.size());
    return result;
}

} // namespace

// ---- LinkOutputLog

void OpcUAClientLink::LinkOutputLog::StartLine()
{
    // WriteCodePoint and WriteNewLine both call this, so the prefix goes in once for each line and
    // even an empty line has it.
    if (m_LineStarted)
        return;
    m_LineStarted = true;
    // The cut at 500 leaves room for the space and a few characters within the 508 bytes
    // WriteCodePoint allows.
    unsigned const prefix = std::min<unsigned>(m_pLink->GetLogPrefixLength(), 500);
    std::memcpy(m_Line, m_pLink->GetLogPrefix(), prefix);
    m_Fill = prefix;
    m_Line[m_Fill++] = ' ';
}

bool OpcUAClientLink::LinkOutputLog::WriteCodePoint(int cp)
{
    StartLine();
    char bytes[4];
    unsigned n;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        // The top five bits go in the lead byte and the low six in the second: 0xE9 becomes C3 A9.
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        // Split as four, six and six bits: 0x20AC becomes E2 82 AC.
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
    if (m_Fill + n <= 508) {
        // A code point goes in whole or not at all, so no line ends in a cut sequence. At 507
        // bytes a two-byte one is dropped, while an ASCII character after it still fits.
        std::memcpy(m_Line + m_Fill, bytes, n);
        m_Fill += n;
    }
    return true;
}

bool OpcUAClientLink::LinkOutputLog::WriteNewLine()
{
    StartLine();
    // The length is passed along because nothing here ends m_Line with a zero.
    if (COutputLog* log = m_pLink->GetOutputLog())
        log->AppendMessage(COutputLog::LogTypeInformation, 0, m_Line, m_Fill);
    // Done even without a log, or this line's text would run into the next one.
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
    // Starts the one-second checks, which OnTimeout renews until the first OpenSecureChannel
    // request has been served.
    ScheduleIdleCheck();
}

OpcUAClientLink::~OpcUAClientLink()
{
    // The link owns one reference to its session and one to each service still waiting in
    // m_PendingServices.
    if (m_pSession != nullptr)
        m_pSession->Release();
    for (auto const& [id, pending] : m_PendingServices)
        pending.m_pService->Release();
    LogoffUserNameAndPassword();
}

// ---- socket callbacks

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnConnect()
{
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnRxData()
{
    unsigned char buffer[ReadSize];
    unsigned count = 0;
    // One read of at most ReadSize bytes for each callback. A result other than ReadWriteData is
    // passed on by a cast, so those values must agree with LinkCallbackResult.
    int const read = ReadData(buffer, sizeof buffer, count);
    if (read != ReadWriteData)
        return static_cast<LinkCallbackResult>(read);
    LinkCallbackResult const result = TranslateResult(ProcessReceivedData(count, buffer));
    // FailRequest sets this flag while the bytes are processed. It overrides the translated
    // result, because the ResultClosed returned with it would otherwise be reported as
    // LinkPeerClosed.
    if (m_bProtocolError)
        return LinkProtocolError;
    return result;
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnTxComplete()
{
    return TranslateResult(OpcUAConnectionProtocol::WriteData());
}

void OpcUAClientLink::ScheduleIdleCheck()
{
    CZVTimestamp next = CZVTimestamp::UTCNow();
    next.AddSeconds(1);
    SetTimeout(next);
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnTimeout(CZVTimestamp const&)
{
    unsigned const result = CheckIdleTimeout();
    if (result != ResultContinue)
        return TranslateResult(result);
    // Once the first OpenSecureChannel has succeeded the timer is set to Never, so only links that
    // have not got that far are checked for idling here.
    if (m_bFirstOPNDone)
        SetTimeout(CZVTimestamp(CZVTimestamp::Never));
    else
        ScheduleIdleCheck();
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult OpcUAClientLink::OnLinkMessage(CZVTcpServerLinkMessage* message)
{
    // The message is owned from here on. ProcessPublishResponse and
    // ProcessClientLinkMessageTagComplete delete theirs when done, and a message of an unknown
    // type is deleted below so that it does not leak.
    if (auto* publish = dynamic_cast<OpcUAClientLinkMessagePublishResponse*>(message))
        ProcessPublishResponse(publish);
    else if (auto* complete = dynamic_cast<CClientLinkMessageTagComplete*>(message))
        ProcessClientLinkMessageTagComplete(complete);
    else if (auto* security = dynamic_cast<CClientLinkMessageSecurityChange*>(message))
        ProcessClientLinkMessageSecurityChange(security);
    else
        delete message;
    return LinkContinue;
}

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
        // The client is told the error before the link closes. If the ERR went out at once, the
        // link is closed now; if the socket was full, m_LastSendResult is ResultWouldBlock and
        // LinkContinueMore keeps the link open for the rest.
        CZVTcpServerLink::PrintLog(1, "OPC UA Error 0x%X", GetErrorCode());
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
    // Takes in ResultClosed, among others.
    default:
        return LinkPeerClosed;
    }
}

// ---- connection-protocol callbacks

unsigned OpcUAClientLink::OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput& body)
{
    // A hello is the one message accepted here. For others the text reported below is logged by
    // TranslateResult, which then ends the link with LinkProtocolError.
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
    // A second hello must not change buffer sizes already agreed on, so it gets an error and is
    // not decoded.
    if (m_bHelloReceived) {
        SendErrorReply(OpcUAServerStatus::Bad_UnexpectedError, "");
        return;
    }
    OpcUAHelloRequest hello;
    hello.LoadUAItem(body);
    m_bHelloReceived = true;
    OpcUAHelloResponse acknowledge;
    acknowledge.m_ProtocolVersion = ProtocolVersion;
    acknowledge.m_MaxMessageSize = MaxMessageSize;
    acknowledge.m_MaxChunkCount = MaxChunkCount;
    // The directions cross over, since what the client sends is what this side receives. With a
    // client send buffer of 8192 bytes and a receive buffer of 65536 here, both sides use 8192.
    acknowledge.m_ReceiveBufferSize = std::min(hello.m_SendBufferSize, GetReceiveBufferSize());
    acknowledge.m_SendBufferSize = std::min(hello.m_ReceiveBufferSize, GetSendBufferSize());
    SetReceiveBufferSize(acknowledge.m_ReceiveBufferSize);
    SetSendBufferSize(acknowledge.m_SendBufferSize);
    m_OutputBuffer.Clear();
    acknowledge.SaveUAItem(m_OutputBuffer);
    m_LastSendResult = SendUARequest(ACK, "ACK", &m_OutputBuffer);
}

bool OpcUAClientLink::OpcUACpReceiveOPNAlgorithm(unsigned, OpcUAAsymetricAlgorithm const& algorithm)
{
    // Kept for OpcUACpReceiveOPNMessage, which names the same policy in its response.
    m_ChannelAlgorithm = algorithm;
    if (GetLogLevel() >= 2)
        CZVTcpServerLink::PrintLog(2, "OpenSecureChannel security policy %s", algorithm.m_SecurityPolicyUri.c_str());
    unsigned const status = SetSecurityPolicy(algorithm.m_SecurityPolicyUri,
                                              m_pUAServer->GetAllowWeakSecurityPolicies(),
                                              m_pUAServer->GetCertificateAndKey(), algorithm.m_SenderCertificate);
    // When this method returns false the client has already been sent an ERR with the reason.
    if (status != 0) {
        CZVTcpServerLink::PrintLog(1, "SetSecurityPolicy error: %s", GetErrorText().c_str());
        SendErrorReply(status, "");
        return false;
    }
    if (!CheckReceiverCertificateThumbprint(algorithm.m_ReceiverCertificateThumbprint)) {
        SendErrorReply(OpcUAServerStatus::Bad_CertificateInvalid, "");
        return false;
    }
    return true;
}

unsigned OpcUAClientLink::OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body)
{
    OpcUANodeId encoding;
    // The body begins with the node id of the request's type. It has to be consumed first so that
    // ReadRequest starts at the request itself.
    encoding.LoadUAItem(body);
    auto* service = new OpcUAServiceOpenSecureChannel(this, channelId);
    // The holder on the next line takes over this reference and releases it on each way out,
    // exceptions included.
    service->AddRef();
    OpcUAServiceReference reference {service};
    service->ReadRequest(body);
    if (GetLogLevel() >= 2)
        service->PrintRequest(GetLogLevel() >= 3, m_LinkOutputLog);
    m_OutputBuffer.Clear();
    uint32_t const dataType = service->GetMetadata()->m_RequestDataType;
    if (m_pUAServer->GetUATestMode() == OpcUAServer::TestModeERR
        && m_pUAServer->GetUATestModeRequestDataType() == dataType) {
        uint32_t const code = m_pUAServer->GetUATestModeErrorResponse();
        // Nothing is sent here: TranslateResult fetches this code with GetErrorCode and sends the
        // ERR for ResultReportError.
        SetErrorCode(code);
        CZVTcpServerLink::PrintLog(1, "*** Test mode respond with ERR %s (0x%X) for request object OpenSecureChannelRequest",
                 StatusName(code), code);
        return ResultReportError;
    }
    OpcUAAsymetricAlgorithm response;
    response.m_SecurityPolicyUri = m_ChannelAlgorithm.m_SecurityPolicyUri;
    service->ProcessRequest();
    uint32_t const status = service->GetResponseHeader().m_ServiceResult;
    if (status != 0) {
        SetErrorCode(status);
        return ResultReportError;
    }
    if (GetLogLevel() >= 2)
        service->PrintResponse(GetLogLevel() >= 3, m_LinkOutputLog);
    // Set before the response goes out, so the token is already current here when the client
    // learns of it.
    SetCurrentTokenId(service->GetTokenId(), service->GetRevisedLifetime());
    service->WriteResponseEncodableObject(m_OutputBuffer);
    // Makes OnTimeout stop the idle checks.
    m_bFirstOPNDone = true;
    return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, response, &m_OutputBuffer);
}

void OpcUAClientLink::FailRequest(uint32_t statusCode, char const* what)
{
    // Sends the ERR and sets the flag that OnRxData turns into LinkProtocolError. Callers return
    // ResultClosed after it.
    PrintError("*** OPC UA request failed: %s", what);
    SendErrorReply(statusCode, "");
    m_bProtocolError = true;
}

unsigned OpcUAClientLink::OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body)
{
    // The id of the received message, which the reply must repeat so that the client can match the
    // two. It is kept apart from the service's own GetRequestId, the key of m_PendingServices.
    uint32_t const secureChannelRequestId = GetRxMessageSequenceHeader().m_RequestId;
    OpcUAServiceReference reference {nullptr};
    try {
        OpcUANodeId encoding;
        encoding.LoadUAItem(body);
        OpcUAService* service = OpcUAService::CreateOpcUAService(this, encoding);
        // An unknown service costs the client an error reply and nothing more; the link reads on.
        if (service == nullptr) {
            CTextOutputString text;
            encoding.PrintNodeId(text);
            CZVTcpServerLink::PrintLog(1, "*** Service %s not supported", text.GetCStr());
            SendErrorReply(OpcUAServerStatus::Bad_ServiceUnsupported, "");
            return ResultContinue;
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
        // Comes before ProcessRequest, so that a request sent ahead of a secure channel has no
        // effect.
        if (GetSecurityPolicy() == SecurityPolicyNotSet) {
            SendErrorReply(OpcUAServerStatus::Bad_TcpSecureChannelUnknown, "");
            return ResultContinue;
        }
        if (GetLogLevel() >= 2)
            service->PrintRequest(GetLogLevel() >= 3, m_LinkOutputLog);
        // False means that the answer comes later. The reference moves into m_PendingServices, or
        // the holder would release the service on return; ProcessPublishResponse or
        // ProcessClientLinkMessageTagComplete releases it after that.
        if (!service->ProcessRequest()) {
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
    written = 0;
    // The protocol base gets plain numbers: 0 when the socket took data, 1 when it would block and
    // 2 when the write failed.
    switch (CZVTcpServerLink::WriteData(data, length, written)) {
    case ReadWriteData:
        return 0;
    case ReadWriteWouldBlock:
        return 1;
    default:
        return 2;
    }
}

void OpcUAClientLink::OpcUACpPrintLog(char const* format, va_list arguments)
{
    // Protocol traces appear from log level 4 upwards.
    if (GetLogLevel() > 3 && m_pLog != nullptr)
        m_pLog->PrefixedPrintInfoVA(GetLogPrefix(), GetLogPrefixLength(), format, arguments);
}

// ---- sessions and logon

void OpcUAClientLink::SetSession(OpcUASession* session)
{
    // The new reference is taken before the old one is released. If the same session is set again,
    // the reverse order could destroy it in between.
    session->AddRef();
    if (m_pSession != nullptr)
        m_pSession->Release();
    m_pSession = session;
    m_SessionAuthenticationToken = session->GetSessionAuthenticationToken();
}

void OpcUAClientLink::ClearSession()
{
    if (m_pSession != nullptr)
        m_pSession->Release();
    m_pSession = nullptr;
    m_SessionAuthenticationToken = OpcUANodeId();
}

OpcUASession* OpcUAClientLink::GetSession() const
{
    // The caller gets a reference of its own and must release it, unless the result is null.
    if (m_pSession != nullptr)
        m_pSession->AddRef();
    return m_pSession;
}

uint32_t OpcUAClientLink::LogonWithAnonymousToken(COutputLog& log)
{
    return LogonAsGuest(log) ? OpcUAServerStatus::Good : OpcUAServerStatus::Bad_IdentityTokenRejected;
}

uint32_t OpcUAClientLink::LogonWithUserNameToken(OpcUATypeUserNameIdentityToken const* token, COutputLog& log)
{
    CZVSecureWString user(token->m_UserName.GetString());
    CZVSecureWString password;
    int const result =
        DecryptUserNamePassword(m_pUAServer->GetCertificateAndKey(), *token, m_LatestSessionServerNonce, password);
    // Each decryption failure gives the client the same status, and only the log has the number.
    // Bad_IdentityTokenRejected below means that the token was readable but the logon was refused.
    if (result != 0) {
        CZVTcpServerLink::PrintLog(2, "OpcUATypeUserNameIdentityToken::GetPassword() failed with result %d", result);
        return OpcUAServerStatus::Bad_IdentityTokenInvalid;
    }
    return LogonWithUserNamePassword(user, password, log) ? OpcUAServerStatus::Good
                                                          : OpcUAServerStatus::Bad_IdentityTokenRejected;
}

// ---- sending

void OpcUAClientLink::StartSendingReply(uint32_t secureChannelRequestId, OpcUAService* service)
{
    if (GetLogLevel() >= 2)
        service->PrintResponse(GetLogLevel() >= 3, m_LinkOutputLog);
    // The reply has a body of its own that moves on with the message, so m_OutputBuffer stays free
    // for error and handshake messages.
    MSGToSend message(secureChannelRequestId);
    service->WriteResponseEncodableObject(message.m_Body);
    m_LastSendResult = SendUAMSG(std::move(message));
}

void OpcUAClientLink::SendErrorReply(uint32_t statusCode, char const* reason)
{
    // Only sends. Whether the link closes afterwards depends on what the caller returns, so a
    // refused service request can leave it open.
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
    if (found != m_PendingServices.end()) {
        // The map's reference goes here while the service is still used below, so the message has
        // to keep it alive; that is why the message is deleted last.
        found->second.m_pService->Release();
        m_PendingServices.erase(found);
    }
    // Filled in now and not when the request arrived, since the service may have waited long for
    // something to publish.
    service->GetResponseHeader().m_ServiceResult = message->GetServiceResult();
    service->GetResponseHeader().m_Timestamp = CZVTimestamp::UTCNow().GetValue();
    StartSendingReply(message->GetSecureChannelRequestId(), service);
    delete message;
}

void OpcUAClientLink::ProcessClientLinkMessageTagComplete(CClientLinkMessageTagComplete* message)
{
    CZVTcpServerLink::PrintLog(2, "Async tag request '%s' completed, CompletionCode = %u", message->m_TagName.c_str(),
             static_cast<unsigned>(message->m_CompletionCode));
    if (!message->m_ErrorText.empty() && m_pLog != nullptr)
        m_pLog->PrintMultilineString("Errors", message->m_ErrorText.c_str(),
                                     static_cast<unsigned>(message->m_ErrorText.size()));
    // m_Extra holds the request id under which the service was filed. If there is no such entry,
    // the completion is logged and dropped.
    auto const found = m_PendingServices.find(message->m_Extra);
    if (found != m_PendingServices.end()) {
        OpcUAService* service = found->second.m_pService;
        // False leaves the service in the map, where a further completion can find it.
        if (service->SetAsyncReply(message->m_TagName, message->m_CompletionCode, message->m_ErrorText,
                                   message->m_pTaskQueueReq)) {
            // Copied first because erase destroys the entry. The entry's reference then belongs to
            // the local pointer and is released only after the reply has been built from the
            // service.
            uint32_t const requestId = found->second.m_SecureChannelRequestId;
            m_PendingServices.erase(found);
            StartSendingReply(requestId, service);
            service->Release();
        }
    }
    delete message;
}
