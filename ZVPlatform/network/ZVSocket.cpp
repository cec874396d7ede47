/*
 * Wraps the socket system calls around one owned descriptor, where -1 stands for none. A method
 * whose system call fails copies errno into m_LastError at once, before another call can overwrite
 * it, and reports a false or negative result. Success never clears that value, so it explains a
 * failure only when read straight after one. The two resolver helpers at the end use no object
 * state and answer through their output parameters.
 */
#include "ZVSocket.h"

#include <errno.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

ZVSocket::ZVSocket() : m_Socket(-1), m_LastError(0) {}

ZVSocket::ZVSocket(int socket) : m_Socket(socket), m_LastError(0) {}

ZVSocket::~ZVSocket()
{
    CloseSocket();
}

void ZVSocket::CloseSocket()
{
    // Makes a second close harmless, for instance when the destructor runs after an explicit
    // CloseSocket.
    if (m_Socket == -1)
        return;
    // The descriptor is gone after close() whatever it returns (Linux), so it
    // is never closed twice; a failure is still kept for the caller.
    if (close(m_Socket) != 0)
        m_LastError = errno;
    m_Socket = -1;
}

void ZVSocket::HardResetAndCloseSocket()
{
    if (m_Socket == -1)
        return;
    // With linger on and a time of 0, close() discards unsent data and resets the connection, so
    // the option must be set before the close. If setting it fails, the descriptor is still
    // closed, but in the ordinary way.
    linger lingerOption {};
    lingerOption.l_onoff = 1;
    lingerOption.l_linger = 0;
    if (setsockopt(m_Socket, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption) != 0)
        m_LastError = errno;
    CloseSocket();
}

bool ZVSocket::CreateSocket(int domain, int type, int protocol)
{
    // Without this the old descriptor would leak when m_Socket is overwritten. If socket() then
    // fails, the object holds no descriptor at all.
    CloseSocket();
    m_Socket = socket(domain, type, protocol);
    if (m_Socket == -1) {
        m_LastError = errno;
        return false;
    }
    return true;
}

bool ZVSocket::ShutdownSend()
{
    if (m_Socket == -1)
        return false;
    if (shutdown(m_Socket, SHUT_WR) == 0)
        return true;
    // Stored before the EAGAIN test, so the last error can read EAGAIN even though the call gives
    // true.
    m_LastError = errno;
    if (m_LastError == EAGAIN)
        return true;
    // The shutdown error is the one worth keeping; the descriptor is released
    // whatever close() says.
    (void)close(m_Socket);
    m_Socket = -1;
    return false;
}

static bool SetFionbio(int socket, int on, int& lastError)
{
    if (ioctl(socket, FIONBIO, &on) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

bool ZVSocket::SetNonBlocking()
{
    return SetFionbio(m_Socket, 1, m_LastError);
}

bool ZVSocket::SetBlocking()
{
    return SetFionbio(m_Socket, 0, m_LastError);
}

// On a non-blocking socket, false with EINPROGRESS means the attempt is still running: wait until
// the socket is writable, then let CheckSocketError tell the outcome.
bool ZVSocket::ConnectSocket(sockaddr* address, unsigned len)
{
    if (connect(m_Socket, address, len) != 0) {
        m_LastError = errno;
        return false;
    }
    return true;
}

bool ZVSocket::GetPeerName(sockaddr_storage& address, unsigned& len)
{
    // Goes in as the room available and comes back as the real address length. The caller's len is
    // written only on success.
    socklen_t length = sizeof address;
    if (getpeername(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_LastError = errno;
        return false;
    }
    len = length;
    return true;
}

bool ZVSocket::GetSocketName(sockaddr_storage& address, unsigned& len)
{
    socklen_t length = sizeof address;
    if (getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_LastError = errno;
        return false;
    }
    len = length;
    return true;
}

static bool SetTimeoutOption(int socket, int option, int ms, int& lastError)
{
    timeval tv {};
    // Splits the time because tv_usec must stay below one million: 1500 ms gives 1 s and 500000
    // us. A time of 0 switches the time-out off, so calls wait without limit.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

bool ZVSocket::SetRecvTimeout(int ms)
{
    return SetTimeoutOption(m_Socket, SO_RCVTIMEO, ms, m_LastError);
}

bool ZVSocket::SetSendTimeout(int ms)
{
    return SetTimeoutOption(m_Socket, SO_SNDTIMEO, ms, m_LastError);
}

bool ZVSocket::CheckSocketError()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_Socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        m_LastError = errno;
        return false;
    }
    // The call itself worked, but the socket carries an error from earlier work. Reading SO_ERROR
    // also clears it in the system, so afterwards only m_LastError still has it.
    if (error != 0) {
        m_LastError = error;
        return false;
    }
    return true;
}

int ZVSocket::RecvData(void* buffer, unsigned size)
{
    // A result of 0 on a stream socket means the peer has finished sending; it is no failure and
    // leaves m_LastError alone.
    ssize_t result = recv(m_Socket, buffer, size, 0);
    if (result < 0)
        m_LastError = errno;
    return static_cast<int>(result);
}

int ZVSocket::SendData(void const* buffer, unsigned size)
{
    // Without MSG_NOSIGNAL, sending on a broken stream connection would raise SIGPIPE, which ends
    // the process by default; this way it is a plain EPIPE. Fewer bytes than size may be taken,
    // and the caller must send the rest.
    ssize_t result = send(m_Socket, buffer, size, MSG_NOSIGNAL);
    if (result < 0)
        m_LastError = errno;
    return static_cast<int>(result);
}

int ZVSocket::ZVGetAddrInfo(std::string const& host, std::string const& service, addrinfo const* hints,
                            addrinfo** result, std::string& errorText)
{
    errorText.clear();
    char const* node = host.empty() ? "localhost" : host.c_str();
    // The code belongs to the resolver's own set of numbers, not to errno, hence gai_strerror for
    // its text.
    int code = getaddrinfo(node, service.c_str(), hints, result);
    if (code != 0)
        errorText = gai_strerror(code);
    return code;
}

void ZVSocket::ZVGetNameInfo(ZVSocketAddress const* address, unsigned len, std::string& text)
{
    char host[1025];
    char service[32];
    if (address == nullptr || len > sizeof(ZVSocketAddress) ||
        getnameinfo(&address->m_Address, len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        text = "Invalid";
        return;
    }
    text = host;
    text += ':';
    text += service;
}
