#pragma once

// An abstract, non-blocking TCP client socket that can run TLS over its
// connection. The owner's socket thread waits for the socket with poll and
// calls ProcessReadEvent / ProcessWriteEvent when it becomes readable or
// writable, asking IsSocketWriteInProgress whether to wait for writability.
// The subclass receives OnConnectComplete, OnRead, OnWrite and the close
// notifications, and moves data with ReadData / WriteData.
//
// With TLS the server's certificate is verified against the context's trust
// store and must name the peer: the name given to SetPeerHostName, else the
// numeric address connected to. Only SetVerifyPeer(false) turns this off, for
// this connection alone, and that is logged as a warning.
//
// States: SocketIdle -> CreateSocket -> StartConnect -> SocketConnecting ->
// (write event) -> SocketConnected (after the TLS handshake when used) ->
// StartShutdown -> SocketShuttingDown -> (read event) close -> SocketIdle.
// A socket is driven by one thread.
#include <openssl/ossl_typ.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "ErrorCodeAndMessage.h"
#include "ZVLibExport.h"
#include "ZVLocale.h"
#include "ZVSocket.h"

class COutputLog;
class CZVModule;
class OpenSSLContext;

// Message id of the utility library used when the peer's certificate is
// refused: "The certificate of the %s could not be verified: %s."
constexpr unsigned ZVLIB_MSG_PEER_CERTIFICATE_REFUSED = 120;

class ZVLIB_API OpenSSLClientSocket {
public:
    enum SocketState : uint32_t {
        SocketIdle = 0,         // no connection
        SocketConnecting = 1,   // non-blocking connect started
        SocketConnected = 2,    // TCP up, and TLS up when used
        SocketShuttingDown = 3, // sending side shut down, waiting for the peer to close
    };

    // The TLS call that must be repeated and the readiness it waits for.
    enum PendingSSLOperation : uint32_t {
        SSLNone = 0,
        SSLConnectWantRead = 1,
        SSLConnectWantWrite = 2,
        SSLReadWantRead = 3,
        SSLReadWantWrite = 4,
        SSLWriteWantRead = 5,
        SSLWriteWantWrite = 6,
        SSLShutdownWantWrite = 7,
    };

    // Why a socket was closed. FDClose, ReadConnectionResetByPeer and
    // SetupTransactionFail are raised by subclasses only.
    enum SocketCloseCause : uint32_t {
        ReadEvent = 0,
        FDClose = 1,
        ReadError = 2,
        ReadConnectionResetByPeer = 3,
        ReadReturnsSocketClosed = 4,
        WriteFail = 5,
        WriteReturnsSocketClosed = 6,
        SSLClosure = 7,
        SetupTransactionFail = 8,
    };

    enum SocketIOStatus : uint32_t {
        SocketIOComplete = 0,   // bytes moved, count set
        SocketIOWouldBlock = 1, // nothing moved; call again on the next event
        SocketIOClosed = 2,     // the connection is closed
        SocketIOError = 3,      // failure, logged
    };

    // Kinds of error detail.
    static constexpr unsigned ErrorKindMessage = 1;
    static constexpr unsigned ErrorKindSocket = 3;

    // The context and log are not owned and must outlive the socket. name is
    // how messages name the remote side ("server").
    OpenSSLClientSocket(std::string const& name, CZVLocale const& locale, OpenSSLContext* context, bool useTLS,
                        bool logReadWrite, COutputLog* log);
    // Frees the session and closes the socket without callbacks.
    virtual ~OpenSSLClientSocket();
    OpenSSLClientSocket(OpenSSLClientSocket const&) = delete;
    OpenSSLClientSocket& operator=(OpenSSLClientSocket const&) = delete;

    // 0 when the connection (with TLS when used) is ready; else the system
    // error that ended it. The result is not used.
    virtual bool OnConnectComplete(int error) = 0;
    // The socket is readable / writable; false makes the owner drop the link.
    virtual bool OnRead() = 0;
    virtual bool OnWrite() = 0;
    // Around the closing of the descriptor in CloseSocket.
    virtual void OnSocketClosing(SocketCloseCause cause) = 0;
    virtual void OnSocketClosed(SocketCloseCause cause) = 0;

    // "ReadEvent" .. "SetupTransactionFail"; "** Unknown **" for other values.
    static char const* GetSocketCloseCauseText(uint32_t cause);

    // Creates a TCP stream socket of the address family; 0, or the system
    // error after logging it with message 111.
    int CreateSocket(int family);
    // Starts a non-blocking connect; the address is copied. True when the
    // connect is under way (completion is seen by ProcessWriteEvent).
    bool StartConnect(sockaddr* address, int length);
    bool ProcessReadEvent();
    bool ProcessWriteEvent();

    // Through TLS when a session exists, else on the plain socket.
    SocketIOStatus ReadData(void* buffer, uint32_t size, uint32_t& count);
    SocketIOStatus WriteData(void const* data, uint32_t size, uint32_t& count);

    // Starts TLS on the connected socket (true at once when a session
    // exists); the handshake goes on with the following events.
    bool StartTLS();
    // TLS close notify (with a session), then shutdown of the sending side.
    bool StartShutdown();
    // Frees the session and closes with a reset; no callbacks.
    void HardResetSocket();
    // Frees the session and, with a valid socket, closes it between
    // OnSocketClosing and OnSocketClosed.
    void CloseSocket(SocketCloseCause cause);
    // Whether the owner must wait for writability; idleWantsWrite is the
    // owner's own wish to write.
    bool IsSocketWriteInProgress(bool idleWantsWrite) const;

    // The name the server's certificate must carry; also sent as the server
    // name indication. Empty: the numeric address connected to is checked.
    // Takes effect for the next StartTLS.
    void SetPeerHostName(std::string const& hostName) { m_PeerHostName = hostName; }
    std::string const& GetPeerHostName() const { return m_PeerHostName; }
    // Verification of the server's certificate and name for this connection
    // (on by default). Turning it off is logged as a warning when TLS starts.
    void SetVerifyPeer(bool verify) { m_bVerifyPeer = verify; }
    bool IsVerifyPeer() const { return m_bVerifyPeer; }

    // Formats resource string id of the module in the socket's locale, keeps
    // it as the error detail (kind 1, code id) and logs "LogError %u: %s".
    void LogError(CZVModule const& module, uint32_t id, ...);
    // Error detail kind 3 with the system error: the resource text, a blank
    // and the system's text (the system's text alone for connection reset and
    // refused); logs "LogSocketError %d: %s".
    void LogSocketError(int error, CZVModule const& module, uint32_t id, ...);
    // The formatted text, then every queued OpenSSL error as "SSL <text>".
    void LogSSLErrors(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // One information line.
    void LogEvent(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // One information line, only when reads and writes are logged.
    void LogReadWrite(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // The error detail set by the owner (a resolver failure, a refused logon).
    void SetErrorDetail(unsigned kind, unsigned code, std::string const& text)
    {
        m_ErrorDetail.m_Kind = kind;
        m_ErrorDetail.m_Code = code;
        m_ErrorDetail.m_Message = text;
    }
    void ResetErrorDetail() { m_ErrorDetail.Reset(); }
    int GetSocket() const { return m_Socket.GetSocketHandle(); }
    ErrorCodeAndMessage const& GetErrorDetail() const { return m_ErrorDetail; }
    CZVLocale const& GetLocale() const { return m_Locale; }
    std::string const& GetLocalSocketName() const { return m_LocalSocketName; }
    std::string const& GetRemoteSocketName() const { return m_RemoteSocketName; }
    bool IsSocketConnectInProgress() const { return m_State == SocketConnecting; }
    SocketState GetSocketState() const { return static_cast<SocketState>(m_State); }
    PendingSSLOperation GetPendingSSLOperation() const { return static_cast<PendingSSLOperation>(m_PendingSSLOperation); }
    // The TLS session, null without TLS (owned by the socket).
    SSL* GetSSL() const { return m_pSSL; }
    std::string const& GetName() const { return m_Name; }

    // The four functions behind ReadData and WriteData.
    SocketIOStatus ReadSSLData(void* buffer, uint32_t size, uint32_t& count);
    SocketIOStatus WriteSSLData(void const* data, uint32_t size, uint32_t& count);
    SocketIOStatus ReadSocketData(void* buffer, uint32_t size, uint32_t& count);
    SocketIOStatus WriteSocketData(void const* data, uint32_t size, uint32_t& count);

protected:
    // Every log line of the socket starts with this prefix (at most 31 bytes;
    // null or empty: no prefix).
    void SetLogPrefix(char const* prefix);

    // One TLS handshake step; false when it failed.
    bool SSLConnect();
    // One TLS shutdown step, then the plain shutdown.
    bool SSLShutdown();
    // Shuts the sending side down: SocketShuttingDown, or SocketIdle on failure.
    bool ShutdownSocket();
    // TLS reported the connection closed during operation ("SSL_read",
    // "SSL_write"): logs message 118 or 119 and closes with SSLClosure.
    void HandleSSLSocketClosure(char const* operation, int sslError);
    // The connected socket is up: peer and local names, then TLS or
    // OnConnectComplete(0).
    bool OnSocketConnected();

private:
    void LogLineVA(int type, char const* format, va_list args) __attribute__((format(printf, 3, 0)));
    void LogLine(int type, char const* format, ...) __attribute__((format(printf, 3, 4)));
    bool SetUpPeerVerification();
    // Logs message 120 when the handshake failed on the peer's certificate.
    void ReportVerificationFailure();
    void FreeSSL();

    // The shared body of ReadSSLData/WriteSSLData and of
    // ReadSocketData/WriteSocketData; ioCall does the one read or write.
    struct SSLTransfer;
    struct SocketTransfer;
    template <typename IOCall>
    SocketIOStatus TransferSSLData(SSLTransfer const& transfer, uint32_t size, uint32_t& count, IOCall ioCall);
    template <typename IOCall>
    SocketIOStatus TransferSocketData(SocketTransfer const& transfer, uint32_t size, uint32_t& count,
                                      IOCall ioCall);

    std::string m_Name;
    CZVLocale m_Locale;
    OpenSSLContext* m_pContext;
    bool m_bUseTLS;
    bool m_bLogReadWrite;
    COutputLog* m_pLog;
    char m_szLogPrefix[32];
    uint32_t m_nLogPrefixLength;
    ZVSocket m_Socket;
    uint32_t m_State;
    sockaddr* m_pRemoteAddress;
    int m_nRemoteAddressLength;
    ZVSocketAddress m_RemoteAddressStorage;
    std::string m_RemoteSocketName;
    std::string m_LocalSocketName;
    SSL* m_pSSL;
    uint32_t m_PendingSSLOperation;
    ErrorCodeAndMessage m_ErrorDetail;
    std::string m_PeerHostName;
    bool m_bVerifyPeer;
};
