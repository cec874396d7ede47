/*
 * Runs one non-blocking client connection, plain or TLS, driven by read and write events.
 * StartConnect begins it, the first write event completes the TCP connect, and with TLS the
 * handshake then advances from event to event until OnConnectComplete. m_State holds the phase,
 * while m_PendingSSLOperation remembers which TLS call has to be repeated and which event it waits
 * for. ReadData and WriteData choose the TLS or the plain path by whether a session exists. An
 * orderly shutdown ends the sending side and waits for a read event before closing. CreateSocket
 * must come before StartConnect.
 */
#include "OpenSSLClientSocket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "UtilityModule.h"
#include "ZVError.h"
#include "ZVModule.h"

namespace {

enum LogLineType { LineInformation = 0, LineWarning = 1, LineError = 2 };

// The OpenSSL calls take int lengths and the transfers return int results. A request for
// 3000000000 bytes becomes 2147483647, and the caller sees from count that the rest is still to be
// done.
int ClampToInt(uint32_t size)
{
    return size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// EINTR counts too: an interrupted call moved no data and can simply be repeated at the next
// event.
bool IsWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// OpenSSL 3 reports a peer that closed the TCP connection without a close
// notify as a protocol error; OpenSSL 1.1 as a read that returned 0.
bool IsUnexpectedEOF(int sslError)
{
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
    if (sslError == SSL_ERROR_SSL) {
        unsigned long error = ERR_peek_error();
        return ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    }
#endif
    return false;
}

// True when text is a numeric IPv4 or IPv6 address.
bool IsNumericAddress(std::string const& text)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

} // namespace

OpenSSLClientSocket::OpenSSLClientSocket(std::string const& name, CZVLocale const& locale, OpenSSLContext* context,
                                         bool useTLS, bool logReadWrite, COutputLog* log)
    : m_Name(name),
      m_Locale(locale),
      m_pContext(context),
      m_bUseTLS(useTLS),
      m_bLogReadWrite(logReadWrite),
      m_pLog(log),
      m_nLogPrefixLength(0),
      m_State(SocketIdle),
      m_pRemoteAddress(nullptr),
      m_nRemoteAddressLength(0),
      m_pSSL(nullptr),
      m_PendingSSLOperation(SSLNone),
      m_bVerifyPeer(true)
{
    m_szLogPrefix[0] = 0;
    std::memset(&m_RemoteAddressStorage, 0, sizeof m_RemoteAddressStorage);
}

OpenSSLClientSocket::~OpenSSLClientSocket()
{
    FreeSSL();
}

char const* OpenSSLClientSocket::GetSocketCloseCauseText(uint32_t cause)
{
    // Indexed by the cause's value, so the order must follow SocketCloseCause. The nine texts
    // cover 0 to 8; 9 and above give the fallback.
    static char const* const texts[] = {"ReadEvent",   "FDClose",   "ReadError",
                                        "ReadConnectionResetByPeer", "ReadReturnsSocketClosed",
                                        "WriteFail",   "WriteReturnsSocketClosed", "SSLClosure",
                                        "SetupTransactionFail"};
    return cause < sizeof texts / sizeof texts[0] ? texts[cause] : "** Unknown **";
}

void OpenSSLClientSocket::SetLogPrefix(char const* prefix)
{
    size_t length = prefix != nullptr ? std::strlen(prefix) : 0;
    if (length > sizeof m_szLogPrefix - 1)
        length = sizeof m_szLogPrefix - 1;
    if (length > 0)
        std::memcpy(m_szLogPrefix, prefix, length);
    m_szLogPrefix[length] = 0;
    m_nLogPrefixLength = static_cast<uint32_t>(length);
}

void OpenSSLClientSocket::FreeSSL()
{
    if (m_pSSL != nullptr) {
        SSL_free(m_pSSL);
        m_pSSL = nullptr;
    }
}

// --- logging -------------------------------------------------------------

void OpenSSLClientSocket::LogLineVA(int type, char const* format, va_list args)
{
    if (m_pLog == nullptr)
        return;
    switch (type) {
    case LineWarning:
        m_pLog->PrefixedPrintWarningVA(m_szLogPrefix, m_nLogPrefixLength, format, args);
        break;
    case LineError:
        m_pLog->PrefixedPrintErrorVA(m_szLogPrefix, m_nLogPrefixLength, format, args);
        break;
    default:
        m_pLog->PrefixedPrintInfoVA(m_szLogPrefix, m_nLogPrefixLength, format, args);
        break;
    }
}

void OpenSSLClientSocket::LogLine(int type, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLineVA(type, format, args);
    va_end(args);
}

void OpenSSLClientSocket::LogError(CZVModule const& module, uint32_t id, ...)
{
    char text[1024];
    va_list args;
    va_start(args, id);
    module.FormatResourceStringVA(m_Locale, text, sizeof text, id, args);
    va_end(args);
    m_ErrorDetail.m_Kind = ErrorKindMessage;
    m_ErrorDetail.m_Code = id;
    m_ErrorDetail.m_Message = text;
    LogLine(LineError, "LogError %u: %s", id, text);
}

void OpenSSLClientSocket::LogSocketError(int error, CZVModule const& module, uint32_t id, ...)
{
    char text[1024];
    if (error == ECONNRESET || error == ECONNREFUSED) {
        ZVFormatMessage(error, text, sizeof text);
    } else {
        va_list args;
        va_start(args, id);
        module.FormatResourceStringVA(m_Locale, text, sizeof text, id, args);
        va_end(args);
        size_t length = std::strlen(text);
        // The space overwrites the terminator, so at least one byte must remain after it for the
        // appended message. A text of 1022 characters leaves exactly one; a text of 1023 fills the
        // buffer and stays as it is.
        if (length + 1 < sizeof text) {
            text[length++] = ' ';
            ZVFormatMessage(error, text + length, static_cast<unsigned>(sizeof text - length));
        }
    }
    m_ErrorDetail.m_Kind = ErrorKindSocket;
    m_ErrorDetail.m_Code = static_cast<unsigned>(error);
    m_ErrorDetail.m_Message = text;
    LogLine(LineError, "LogSocketError %d: %s", error, text);
}

// Logs the caller's line, then empties OpenSSL's queue below it, oldest error first. m_ErrorDetail
// is left alone, so a message set by LogError before this call survives.
void OpenSSLClientSocket::LogSSLErrors(char const* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogLine(LineError, "%s", text);
    unsigned long error;
    while ((error = ERR_get_error()) != 0) {
        char detail[256];
        ERR_error_string_n(error, detail, sizeof detail);
        LogLine(LineError, "SSL %s", detail);
    }
}

void OpenSSLClientSocket::LogEvent(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLineVA(LineInformation, format, args);
    va_end(args);
}

void OpenSSLClientSocket::LogReadWrite(char const* format, ...)
{
    if (!m_bLogReadWrite)
        return;
    va_list args;
    va_start(args, format);
    LogLineVA(LineInformation, format, args);
    va_end(args);
}

// --- connection ------------------------------------------------------------

int OpenSSLClientSocket::CreateSocket(int family)
{
    // Drops what a previous connection left behind, so the first write event is taken as the end
    // of the TCP connect and not as part of an old handshake.
    FreeSSL();
    m_PendingSSLOperation = SSLNone;
    m_State = SocketIdle;
    if (!m_Socket.CreateSocket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)) {
        int error = m_Socket.GetLastError();
        // Zero means success to the caller, so a failure without an error code is reported as
        // EINVAL.
        if (error == 0)
            error = EINVAL;
        LogSocketError(error, GetUtilityModule(), ZVLIB_MSG_CREATE_SOCKET_FAILED);
        return error;
    }
    return 0;
}

bool OpenSSLClientSocket::StartConnect(sockaddr* address, int length)
{
    LogReadWrite("StartConnect");
    if (!m_Socket.IsValidSocket()) {
        LogError(GetUtilityModule(), ZVLIB_MSG_CONNECT_WITHOUT_SOCKET);
        return false;
    }
    if (!m_Socket.SetNonBlocking()) {
        LogSocketError(m_Socket.GetLastError(), GetUtilityModule(), ZVLIB_MSG_CONNECT_FAILED);
        return false;
    }
    if (address == nullptr || length <= 0 || static_cast<size_t>(length) > sizeof m_RemoteAddressStorage) {
        LogSocketError(EINVAL, GetUtilityModule(), ZVLIB_MSG_CONNECT_FAILED);
        return false;
    }
    // Kept as a copy: the caller's address (often from getaddrinfo) may be
    // freed before the connection ends.
    std::memcpy(&m_RemoteAddressStorage, address, static_cast<size_t>(length));
    m_pRemoteAddress = &m_RemoteAddressStorage.m_Address;
    m_nRemoteAddressLength = length;
    if (!m_Socket.ConnectSocket(m_pRemoteAddress, static_cast<unsigned>(length))) {
        int error = m_Socket.GetLastError();
        // On a non-blocking socket EINPROGRESS means that the connect goes on in the background.
        // An immediate success takes the same way: both wait for the write event.
        if (error != EAGAIN && error != EINPROGRESS) {
            LogSocketError(error, GetUtilityModule(), ZVLIB_MSG_CONNECT_FAILED);
            return false;
        }
    }
    m_State = SocketConnecting;
    return true;
}

bool OpenSSLClientSocket::ProcessWriteEvent()
{
    LogReadWrite("ProcessWrite");
    // While the TLS handshake runs the state is still "connecting"; then the
    // pending operation decides.
    if (m_State == SocketConnecting && m_pSSL == nullptr) {
        LogEvent("Socket connection complete");
        ZVSocket::ZVGetNameInfo(&m_RemoteAddressStorage, static_cast<unsigned>(m_nRemoteAddressLength),
                                m_RemoteSocketName);
        LogEvent("Remote socket name: %s", m_RemoteSocketName.c_str());
        return OnSocketConnected();
    }
    uint32_t pending = m_PendingSSLOperation;
    // Cleared before the dispatch, because the call being resumed may set a new pending operation
    // that must not be lost.
    m_PendingSSLOperation = SSLNone;
    switch (pending) {
    case SSLConnectWantWrite:
        return SSLConnect();
    case SSLReadWantWrite:
        // The read stopped because TLS had to send first. With the pending operation cleared,
        // ProcessReadEvent goes on to OnRead, where the read can be repeated.
        return ProcessReadEvent();
    case SSLShutdownWantWrite:
        return SSLShutdown();
    default:
        return OnWrite();
    }
}

bool OpenSSLClientSocket::OnSocketConnected()
{
    sockaddr_storage address;
    unsigned length = sizeof address;
    // A socket whose connect failed has no peer, so this tells a finished connect from a failed
    // one; the write event alone does not.
    if (!m_Socket.GetPeerName(address, length)) {
        // Not connected: the connect's own error says why, when there is one.
        int error = m_Socket.GetLastError();
        if (!m_Socket.CheckSocketError())
            error = m_Socket.GetLastError();
        LogSocketError(error, GetUtilityModule(), ZVLIB_MSG_GETPEERNAME_FAILED);
        // The socket is reset before the callback, so OnConnectComplete already finds it closed.
        // The error was saved earlier because the reset may change the last error.
        HardResetSocket();
        OnConnectComplete(error);
        return false;
    }
    length = sizeof address;
    if (!m_Socket.GetSocketName(address, length)) {
        LogEvent("getsockname() returns 0x%X", static_cast<unsigned>(m_Socket.GetLastError()));
    } else {
        ZVSocket::ZVGetNameInfo(reinterpret_cast<ZVSocketAddress const*>(&address), length, m_LocalSocketName);
        LogEvent("Local socket name: %s", m_LocalSocketName.c_str());
    }
    // Without TLS the connection is ready now. With TLS the state stays connecting until
    // SSLConnect reports the end of the handshake.
    if (!m_bUseTLS) {
        m_State = SocketConnected;
        OnConnectComplete(0);
        return true;
    }
    return StartTLS();
}

bool OpenSSLClientSocket::ProcessReadEvent()
{
    LogReadWrite("ProcessRead");
    if (m_State == SocketConnecting && !m_Socket.CheckSocketError()) {
        LogSocketError(m_Socket.GetLastError(), GetUtilityModule(), ZVLIB_MSG_CONNECT_FAILED);
        return false;
    }
    // The sending side is already shut down, so the next read event, be it late data or the peer's
    // close, ends the connection without reading.
    if (m_State == SocketShuttingDown) {
        CloseSocket(ReadEvent);
        return true;
    }
    uint32_t pending = m_PendingSSLOperation;
    m_PendingSSLOperation = SSLNone;
    switch (pending) {
    case SSLConnectWantRead:
        return SSLConnect();
    // The mirror case: TLS had to receive before a write could go on, so the read event is handed
    // to the write side.
    case SSLWriteWantRead:
        return ProcessWriteEvent();
    default:
        return OnRead();
    }
}

// --- TLS -------------------------------------------------------------------

bool OpenSSLClientSocket::StartTLS()
{
    if (m_pSSL != nullptr)
        return true;
    // The error queue belongs to the thread and SSL_get_error looks into it, so leftovers of other
    // calls would distort the result. The clears before SSL_connect, SSL_shutdown and the
    // transfers have the same reason.
    ERR_clear_error();
    m_pSSL = m_pContext != nullptr ? m_pContext->NewSSL() : nullptr;
    if (m_pSSL == nullptr) {
        LogSSLErrors("SSL_new failed");
        return false;
    }
    // BIO_NOCLOSE leaves the descriptor to m_Socket; freeing the session must not close it.
    BIO* bio = BIO_new_socket(m_Socket.GetSocketHandle(), BIO_NOCLOSE);
    if (bio == nullptr) {
        LogSSLErrors("BIO_new_socket failed");
        FreeSSL();
        return false;
    }
    SSL_set_bio(m_pSSL, bio, bio);
    SSL_set_connect_state(m_pSSL);
    // Lets SSL_write return once part of the data is sent. WriteData's count can then be less than
    // size, and the caller has to offer the rest again.
    SSL_set_mode(m_pSSL, SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (!SetUpPeerVerification() || !SSLConnect()) {
        FreeSSL();
        return false;
    }
    return true;
}

// Sets what the handshake will check the peer's certificate against: m_PeerHostName when given,
// else the numeric address connected to. With neither, the connection is refused, because a valid
// certificate alone would not show that it belongs to this peer.
bool OpenSSLClientSocket::SetUpPeerVerification()
{
    if (!m_bVerifyPeer) {
        SSL_set_verify(m_pSSL, SSL_VERIFY_NONE, nullptr);
        LogLine(LineWarning, "Certificate verification of the %s is turned off for this connection",
                m_Name.c_str());
        return true;
    }
    SSL_set_verify(m_pSSL, SSL_VERIFY_PEER, nullptr);
    std::string name = m_PeerHostName;
    if (name.empty() && m_pRemoteAddress != nullptr) {
        char text[INET6_ADDRSTRLEN] = "";
        void const* raw = nullptr;
        if (m_pRemoteAddress->sa_family == AF_INET)
            raw = &m_RemoteAddressStorage.m_IPv4.sin_addr;
        else if (m_pRemoteAddress->sa_family == AF_INET6)
            raw = &m_RemoteAddressStorage.m_IPv6.sin6_addr;
        if (raw != nullptr && inet_ntop(m_pRemoteAddress->sa_family, raw, text, sizeof text) != nullptr)
            name = text;
    }
    if (name.empty()) {
        LogLine(LineError, "No host name to verify the certificate of the %s against", m_Name.c_str());
        return false;
    }
    bool ok;
    // An address is compared with the certificate's IP entries and no server name is sent for it,
    // since that extension carries host names only.
    if (IsNumericAddress(name)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSSL), name.c_str()) == 1;
    } else {
        // A wildcard has to stand for a whole label; one that shares its label with other letters,
        // as in w*.example.com, does not match.
        SSL_set_hostflags(m_pSSL, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set1_host(m_pSSL, name.c_str()) == 1 && SSL_set_tlsext_host_name(m_pSSL, name.c_str()) == 1;
    }
    if (!ok)
        LogSSLErrors("Cannot verify the certificate of the %s against '%s'", m_Name.c_str(), name.c_str());
    return ok;
}

// Turns a failed certificate check into a readable error detail. SSLConnect calls it while the
// session still holds the result. When the result is X509_V_OK the handshake failed for another
// reason, which the queued OpenSSL errors tell.
void OpenSSLClientSocket::ReportVerificationFailure()
{
    if (!m_bVerifyPeer || m_pSSL == nullptr)
        return;
    long result = SSL_get_verify_result(m_pSSL);
    if (result != X509_V_OK)
        LogError(GetUtilityModule(), ZVLIB_MSG_PEER_CERTIFICATE_REFUSED, m_Name.c_str(),
                 X509_verify_cert_error_string(result));
}

// Runs the handshake as far as it can go without blocking and is called again from the event
// handlers until it is done. True means complete or still waiting; only completion sets
// SocketConnected and calls OnConnectComplete.
bool OpenSSLClientSocket::SSLConnect()
{
    LogEvent("SSLConnect...");
    ERR_clear_error();
    int result = SSL_connect(m_pSSL);
    if (result == 1) {
        LogEvent("SSLConnect complete");
        m_State = SocketConnected;
        char cipher[256];
        OpenSSLContext::GetCipherName(m_pSSL, cipher, sizeof cipher);
        LogEvent("Cipher: %s", cipher);
        OnConnectComplete(0);
        return true;
    }
    int error = SSL_get_error(m_pSSL, result);
    if (error == SSL_ERROR_WANT_READ) {
        LogReadWrite("SSLConnect want read");
        m_PendingSSLOperation = SSLConnectWantRead;
        return true;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        LogReadWrite("SSLConnect want write");
        m_PendingSSLOperation = SSLConnectWantWrite;
        return true;
    }
    ReportVerificationFailure();
    if (result == 0)
        LogSSLErrors("SSLConnect not successful, error %d", error);
    else
        LogSSLErrors("SSLConnect error %d", error);
    return false;
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::ReadData(void* buffer, uint32_t size, uint32_t& count)
{
    return m_pSSL != nullptr ? ReadSSLData(buffer, size, count) : ReadSocketData(buffer, size, count);
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::WriteData(void const* data, uint32_t size, uint32_t& count)
{
    return m_pSSL != nullptr ? WriteSSLData(data, size, count) : WriteSocketData(data, size, count);
}

// What differs between the TLS read and the TLS write.
struct OpenSSLClientSocket::SSLTransfer {
    char const* call;           // "SSL_read" or "SSL_write", for the log
    char const* errorText;      // the line before the queued OpenSSL errors
    uint32_t wantRead;          // pending operation when OpenSSL wants to read
    uint32_t wantWrite;         // ... and when it wants to write
    uint32_t systemErrorMessage;
};

// Common part of SSL_read and SSL_write: runs ioCall once and turns its result into a status.
// SocketIOError leaves socket and session open, whereas the plain transfer closes the socket.
// After SocketIOClosed the session is gone.
template <typename IOCall>
OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::TransferSSLData(SSLTransfer const& transfer, uint32_t size,
                                                                         uint32_t& count, IOCall ioCall)
{
    count = 0;
    LogReadWrite("%s( Length %d )...", transfer.call, ClampToInt(size));
    // A call with length 0 could return 0, which is taken for a closed connection below.
    if (size == 0)
        return SocketIOComplete;
    ERR_clear_error();
    errno = 0;
    int result = ioCall(ClampToInt(size));
    // Saved at once, since later calls may change errno; it was zeroed first so that no older
    // value can be reported.
    int systemError = errno;
    if (result > 0) {
        count = static_cast<uint32_t>(result);
        return SocketIOComplete;
    }
    int error = SSL_get_error(m_pSSL, result);
    if (error == SSL_ERROR_WANT_READ) {
        // Remembers the call and the event it waits for. A repeated SSL_write has to pass the same
        // data again.
        m_PendingSSLOperation = transfer.wantRead;
        return SocketIOWouldBlock;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        m_PendingSSLOperation = transfer.wantWrite;
        return SocketIOWouldBlock;
    }
    LogReadWrite("%s() returns %d, and SSL_get_error() returns %d", transfer.call, result, error);
    // Closed means a close notify, a result of 0 or a TCP end without a notify. What is left is an
    // error, explained by the saved errno for SSL_ERROR_SYSCALL and by OpenSSL's queue otherwise.
    if (error == SSL_ERROR_ZERO_RETURN || result == 0 || IsUnexpectedEOF(error)) {
        HandleSSLSocketClosure(transfer.call, error);
        return SocketIOClosed;
    }
    if (error == SSL_ERROR_SYSCALL) {
        ERR_clear_error();
        LogSocketError(systemError, GetUtilityModule(), transfer.systemErrorMessage);
    } else {
        LogSSLErrors("%s", transfer.errorText);
    }
    return SocketIOError;
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::ReadSSLData(void* buffer, uint32_t size, uint32_t& count)
{
    static SSLTransfer const read = {"SSL_read", "SSL_read error", SSLReadWantRead, SSLReadWantWrite,
                                     ZVLIB_MSG_READ_FAILED};
    return TransferSSLData(read, size, count, [&](int length) { return SSL_read(m_pSSL, buffer, length); });
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::WriteSSLData(void const* data, uint32_t size,
                                                                      uint32_t& count)
{
    static SSLTransfer const write = {"SSL_write", "SSL_write", SSLWriteWantRead, SSLWriteWantWrite,
                                      ZVLIB_MSG_WRITE_FAILED};
    return TransferSSLData(write, size, count, [&](int length) { return SSL_write(m_pSSL, data, length); });
}

// Ends the session after a closure. It counts as clean when the peer's close notify has arrived,
// even if the call reported something else. The error detail is set before CloseSocket, so the
// closing callbacks can already use it.
void OpenSSLClientSocket::HandleSSLSocketClosure(char const* operation, int sslError)
{
    bool clean = sslError == SSL_ERROR_ZERO_RETURN ||
                 (m_pSSL != nullptr && (SSL_get_shutdown(m_pSSL) & SSL_RECEIVED_SHUTDOWN) != 0);
    if (clean) {
        ERR_clear_error();
        LogEvent("Connection shutdown cleanly");
        LogError(GetUtilityModule(), ZVLIB_MSG_PEER_SHUTDOWN, m_Name.c_str());
    } else {
        LogSSLErrors("%s detected socket closure (error %d)", operation, sslError);
        LogError(GetUtilityModule(), ZVLIB_MSG_CONNECTION_CLOSED_2, m_Name.c_str());
    }
    CloseSocket(SSLClosure);
}

// --- plain socket ------------------------------------------------------------

// What differs between the plain read and the plain write.
struct OpenSSLClientSocket::SocketTransfer {
    uint32_t failedMessage;
    SocketCloseCause failedCause;
    SocketCloseCause closedCause;
};

// Plain counterpart of TransferSSLData. The error detail is reset at the start, so it does not
// show an older failure afterwards. A real error and a closure both close the socket here, each
// with its own cause; would-block leaves everything open.
template <typename IOCall>
OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::TransferSocketData(SocketTransfer const& transfer,
                                                                            uint32_t size, uint32_t& count,
                                                                            IOCall ioCall)
{
    m_ErrorDetail.Reset();
    count = 0;
    // Receiving into 0 bytes also returns 0, which would look like the peer's close.
    if (size == 0)
        return SocketIOComplete;
    int result = ioCall(static_cast<unsigned>(ClampToInt(size)));
    if (result > 0) {
        count = static_cast<uint32_t>(result);
        return SocketIOComplete;
    }
    if (result < 0) {
        int error = m_Socket.GetLastError();
        if (IsWouldBlock(error))
            return SocketIOWouldBlock;
        LogSocketError(error, GetUtilityModule(), transfer.failedMessage);
        CloseSocket(transfer.failedCause);
        return SocketIOError;
    }
    LogError(GetUtilityModule(), ZVLIB_MSG_CONNECTION_CLOSED, m_Name.c_str());
    CloseSocket(transfer.closedCause);
    return SocketIOClosed;
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::ReadSocketData(void* buffer, uint32_t size,
                                                                        uint32_t& count)
{
    static SocketTransfer const read = {ZVLIB_MSG_READ_FAILED, ReadError, ReadReturnsSocketClosed};
    return TransferSocketData(read, size, count,
                              [&](unsigned length) { return m_Socket.RecvData(buffer, length); });
}

OpenSSLClientSocket::SocketIOStatus OpenSSLClientSocket::WriteSocketData(void const* data, uint32_t size,
                                                                         uint32_t& count)
{
    static SocketTransfer const write = {ZVLIB_MSG_WRITE_FAILED, WriteFail, WriteReturnsSocketClosed};
    return TransferSocketData(write, size, count,
                              [&](unsigned length) { return m_Socket.SendData(data, length); });
}

// --- shutdown and close ---------------------------------------------------------

bool OpenSSLClientSocket::StartShutdown()
{
    return m_pSSL != nullptr ? SSLShutdown() : ShutdownSocket();
}

// Sends the close notify, then shuts down the sending side. SSL_shutdown returns 0 when the notify
// is out but the peer's has not come; that is not waited for, so 0 and 1 both go on to
// ShutdownSocket.
bool OpenSSLClientSocket::SSLShutdown()
{
    LogEvent("SSLShutdown...");
    ERR_clear_error();
    int result = SSL_shutdown(m_pSSL);
    if (result == 1) {
        LogEvent("SSLShutdown complete");
        return ShutdownSocket();
    }
    if (result == 0) {
        LogReadWrite("SSLShutdown sent");
        return ShutdownSocket();
    }
    int error = SSL_get_error(m_pSSL, result);
    if (error == SSL_ERROR_WANT_WRITE) {
        // The notify could not be sent yet; the next write event calls SSLShutdown again.
        m_PendingSSLOperation = SSLShutdownWantWrite;
        return true;
    }
    LogSSLErrors("SSLShutdown error %d", error);
    return false;
}

bool OpenSSLClientSocket::ShutdownSocket()
{
    LogEvent("Send socket shutdown to server");
    if (m_Socket.ShutdownSend()) {
        // Only the sending side is closed; in this state the next read event closes the socket.
        m_State = SocketShuttingDown;
        return true;
    }
    // The descriptor has been closed: the session has nothing left to run on.
    LogEvent("shutdown() failed: error %d", m_Socket.GetLastError());
    FreeSSL();
    m_PendingSSLOperation = SSLNone;
    m_State = SocketIdle;
    return false;
}

// Ends the connection and tells the derived class. The callbacks run only if there was a valid
// socket, so a call without one just resets the state. OnSocketClosing comes while the descriptor
// is still open, OnSocketClosed after the state is idle again. The session is freed first, without
// sending a close notify.
void OpenSSLClientSocket::CloseSocket(SocketCloseCause cause)
{
    FreeSSL();
    m_PendingSSLOperation = SSLNone;
    if (m_Socket.IsValidSocket()) {
        OnSocketClosing(cause);
        m_Socket.CloseSocket();
        m_RemoteSocketName.clear();
        m_LocalSocketName.clear();
        LogEvent("Socket closed");
        m_State = SocketIdle;
        OnSocketClosed(cause);
    } else {
        m_State = SocketIdle;
    }
}

// Unlike CloseSocket, this calls neither OnSocketClosing nor OnSocketClosed, and the peer sees a
// reset instead of an orderly end.
void OpenSSLClientSocket::HardResetSocket()
{
    FreeSSL();
    m_PendingSSLOperation = SSLNone;
    if (m_Socket.IsValidSocket()) {
        LogEvent("Close socket with hard RST");
        m_Socket.HardResetAndCloseSocket();
        m_State = SocketIdle;
    }
}

// Tells whether the connection is waiting for the socket to become writable. A pending TLS
// operation decides first, since it knows which event it needs: with SSLWriteWantRead the answer
// is false even when idleWantsWrite is true. Without one the state decides, and idleWantsWrite
// counts only when the socket is neither connecting nor shutting down.
bool OpenSSLClientSocket::IsSocketWriteInProgress(bool idleWantsWrite) const
{
    switch (m_PendingSSLOperation) {
    case SSLConnectWantRead:
    case SSLReadWantRead:
    case SSLWriteWantRead:
        return false;
    case SSLConnectWantWrite:
    case SSLReadWantWrite:
    case SSLWriteWantWrite:
    case SSLShutdownWantWrite:
        return true;
    default:
        break;
    }
    if (m_State == SocketConnecting)
        return true;
    if (m_State == SocketShuttingDown)
        return false;
    return idleWantsWrite;
}
