/*
 * Runs a server link over a TCP socket and turns its asynchronous steps into blocking calls.
 * CreateTCPSocket comes first, because AsyncConnect needs both the socket and the resolved address
 * it leaves behind. AsyncConnect and AsyncDisconnect start a step and set the link state;
 * CompleteAsyncRequest then polls the socket and dispatches its events until the link is idle.
 * ConnectAndNegotiate builds on these to agree a version and start TLS where asked, after which
 * AuthenticateLink can log on.
 */
#include "ServerLinkTCP.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "ClientApiModule.h"
#include "DataFormatSettings.h"
#include "PasswordMasterKey.h"
#include "ServerReqLogon.h"
#include "ServerReqNegotiateVersion.h"
#include "ZVSecureWString.h"

namespace {

// The version below which strings carry their length in the UTF-8 form.
constexpr uint16_t SevenBitStringVersion = 9;

CZVLocale LocaleOf(CDataFormatSettings const* settings)
{
    return settings != nullptr ? settings->GetLocale() : CZVLocale();
}

} // namespace

// The base is constructed before m_pSettings, so the locale has to come from the argument and not
// from the member.
CServerLinkTCP::CServerLinkTCP(CDataFormatSettings const* settings, OpenSSLContext* tls,
                               CLinkParameters const& parameters, COutputLog* log)
    : CServerLink(LocaleOf(settings), tls, parameters.GetLogLevel(), parameters.GetDelayBetweenSendAndReceive(), log),
      m_pSettings(settings), m_Parameters(parameters)
{
    // The server's certificate must name the server the parameters name.
    SetPeerHostName(m_Parameters.GetServerName());
}

CServerLinkTCP::~CServerLinkTCP()
{
    // freeaddrinfo is not defined for a null pointer, hence the test.
    if (m_pAddressInfo != nullptr)
        freeaddrinfo(m_pAddressInfo);
}

void CServerLinkTCP::SetDelayBetweenSendAndReceive(bool delay)
{
    // The flag lives both in the base link and in the parameters copy; setting both keeps
    // GetLinkParameters in step with what the link does.
    SetDelayFlag(delay);
    m_Parameters.SetDelayBetweenSendAndReceive(delay);
}

bool CServerLinkTCP::CreateTCPSocket()
{
    ResetErrorDetail();
    std::string text = m_Parameters.FormatLinkParameters();
    if (text.size() > 128)
        text.resize(128);
    PrintToLog(ServerLinkLogDefault, "CreateSocket( %s )", text.c_str());
    if (m_pAddressInfo != nullptr) {
        // A repeated call would otherwise leak the list of the previous resolution.
        freeaddrinfo(m_pAddressInfo);
        m_pAddressInfo = nullptr;
    }
    addrinfo hints {};
    hints.ai_family = m_Parameters.GetProtocolFamily();
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    int const result = getaddrinfo(m_Parameters.GetServerName().c_str(), m_Parameters.GetPortNumber().c_str(),
                                   &hints, &m_pAddressInfo);
    if (result != 0 || m_pAddressInfo == nullptr) {
        // getaddrinfo need not leave the pointer usable after a failure; null keeps the destructor
        // from freeing it and makes AsyncConnect refuse to start.
        m_pAddressInfo = nullptr;
        SetErrorDetail(ErrorResolver, static_cast<unsigned>(result), gai_strerror(result));
        PrintErrorToLog("Cannot resolve %s:%s: %s", m_Parameters.GetServerName().c_str(),
                        m_Parameters.GetPortNumber().c_str(), gai_strerror(result));
        return false;
    }
    PrintToLog(ServerLinkLogDefault, "Resolved address information:");
    for (addrinfo const* entry = m_pAddressInfo; entry != nullptr; entry = entry->ai_next)
        PrintToLog(ServerLinkLogDefault, "\tFamily %u, Protocol %u, SockType %u, AddrLen %u",
                   static_cast<unsigned>(entry->ai_family), static_cast<unsigned>(entry->ai_protocol),
                   static_cast<unsigned>(entry->ai_socktype), static_cast<unsigned>(entry->ai_addrlen));
    // Just the first address is used, here for the family and in AsyncConnect for the connection;
    // the others are only logged.
    return CreateSocket(m_pAddressInfo->ai_family) == 0;
}

bool CServerLinkTCP::AsyncConnect()
{
    if (GetSocket() < 0 || m_pAddressInfo == nullptr) {
        LogError(g_ClientApiModule, ZVCLI_MSG_CONNECT_WITHOUT_SOCKET);
        return false;
    }
    // The state must be busy before the connect starts, or CompleteAsyncRequest would find the
    // link idle and return success at once. A failed start puts it back to idle.
    SetLinkState(LinkConnecting);
    if (!StartConnect(m_pAddressInfo->ai_addr, static_cast<int>(m_pAddressInfo->ai_addrlen))) {
        SetLinkState(LinkIdle);
        return false;
    }
    return true;
}

bool CServerLinkTCP::Connect()
{
    return AsyncConnect() && CompleteAsyncRequest();
}

bool CServerLinkTCP::AsyncDisconnect()
{
    // Without a socket there is nothing to shut down, which counts as success.
    if (GetSocket() < 0)
        return true;
    SetLinkState(LinkDisconnecting);
    if (!StartShutdown()) {
        // The server has already ended the connection (its close raced our
        // shutdown): closing the socket is all that is left to do.
        CloseSocket(FDClose);
        SetLinkState(LinkIdle);
    }
    return true;
}

bool CServerLinkTCP::Disconnect()
{
    return AsyncDisconnect() && CompleteAsyncRequest();
}

// Each pass waits for one socket event and hands it to the base link's handlers, which move the
// link state on; the loop ends when they have made the link idle. An already idle link returns
// true without polling. Failures and time-outs set the state to idle too, but leave the socket for
// the caller to close.
bool CServerLinkTCP::CompleteAsyncRequest()
{
    // poll in place of select: the same three conditions, without the limit
    // on descriptor numbers.
    while (!IsIdle()) {
        pollfd fd {};
        fd.fd = GetSocket();
        fd.events = static_cast<short>((IsSocketWriteInProgress(GetLinkState() == LinkSending) ? POLLOUT : POLLIN) |
                                       POLLPRI);
        // The limit covers one wait, not the whole request: with 15000 ms, a reply arriving in
        // pieces 10 seconds apart never times out.
        int const result = poll(&fd, 1, m_RequestTimeoutMs);
        if (result < 0) {
            int const error = errno;
            // A signal interrupted the wait; the loop polls again with the full time-out.
            if (error == EINTR)
                continue;
            PrintErrorToLog("select() failed. Error = %d (0x%X)", error, static_cast<unsigned>(error));
            SetLinkState(LinkIdle);
            return false;
        }
        if (result == 0) {
            PrintToLog(ServerLinkLogRequest, "*** Request timed out");
            SetLinkState(LinkIdle);
            return false;
        }
        bool ok;
        // Hang-ups and errors take the read path, and reading wins when the socket is also
        // writable. ProcessExcept is left with what is neither, such as POLLPRI alone.
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
            ok = ProcessReadEvent();
        else if ((fd.revents & POLLOUT) != 0)
            ok = ProcessWriteEvent();
        else
            ok = ProcessExcept();
        if (!ok) {
            SetLinkState(LinkIdle);
            return false;
        }
    }
    return true;
}

bool CServerLinkTCP::ProcessCompletedNegotiateVersionRequest(CServerReqNegotiateVersion const& reply)
{
    uint16_t const version = reply.GetNegotiatedVersion();
    SetLinkVersion(version);
    // Strings are read and written differently from version 9 on, so the mode must be set before
    // the next request: version 8 gives the UTF-8 form, version 9 the 7-bit form.
    SetStringLengthMode(version < SevenBitStringVersion ? BinaryStringLengthUTF8 : BinaryStringLength7Bit);
    m_bServerSupportsIntegratedAuthentication = reply.ServerSupportsIntegratedAuthentication();
    // An existing session rules out a second handshake on the same connection.
    if (GetSSL() == nullptr && reply.StartSecureMode()) {
        // The handshake runs in the wait; its completion makes the link idle.
        SetLinkState(LinkConnecting);
        if (!StartTLS()) {
            SetLinkState(LinkIdle);
            return false;
        }
        return CompleteAsyncRequest();
    }
    return true;
}

bool CServerLinkTCP::ConnectAndNegotiate(uint32_t applicationType, std::string const& clientName)
{
    CServerReqNegotiateVersion negotiate(CDataFormatSettings(), applicationType, clientName, CurrentVersion);
    // The order matters: each step needs the one before, and && stops at the first failure. The
    // cleanup below therefore serves a failed connect, exchange or TLS start alike.
    if (Connect() && ProcessRequestUntilComplete(&negotiate) && ProcessCompletedNegotiateVersionRequest(negotiate))
        return true;
    CloseSocket(SetupTransactionFail);
    SetLinkState(LinkIdle);
    return false;
}

bool CServerLinkTCP::ConnectNegotiateAndAuthenticate(uint32_t applicationType, std::string const& clientName)
{
    return ConnectAndNegotiate(applicationType, clientName);
}

bool CServerLinkTCP::AuthenticateLink(PasswordMasterKey const* key)
{
    // Returns before the password is touched, so this method needs no key.
    if (m_Parameters.GetSecurityMethod() == CLinkParameters::SecurityNone)
        return true;
    CZVSecureWString password;
    // An empty password is sent as it is and needs no key; a stored one needs a key that decrypts
    // it.
    if (!m_Parameters.GetPassword().IsEmpty() &&
        (key == nullptr || m_Parameters.GetPassword().GetPassword(*key, password) != PasswordValue::PasswordOK)) {
        SetErrorDetail(ErrorKindMessage, 0, "The stored password cannot be decrypted with the master key.");
        PrintErrorToLog("The stored password cannot be decrypted with the master key");
        return false;
    }
    CServerReqLogon logon(m_Parameters.GetUserName(), password);
    // The request holds its own copy, which it wipes on saving; clearing this one first means it
    // does not linger through the round trip.
    password.Clear();
    // False here means the exchange itself failed. A refused logon is a completed exchange and is
    // told apart by GetLogonSuccessful below.
    if (!ProcessRequestUntilComplete(&logon))
        return false;
    if (logon.GetLogonSuccessful())
        return true;
    // The log may be empty even after a refusal; the detail then has code 0 and no text.
    COutputLogToRawList::LogEntry const* first = logon.GetErrorLog().GetFirstEntry();
    SetErrorDetail(ErrorLogonRefused, first != nullptr ? static_cast<unsigned>(first->m_Code) : 0,
                   first != nullptr ? first->m_Text : std::string());
    return false;
}
