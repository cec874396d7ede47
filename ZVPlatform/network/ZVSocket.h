#pragma once

// A thin wrapper of one BSD socket descriptor that keeps the errno of its last
// failed operation, and the address storage the system passes around with an
// accepted or resolved peer.
//
// Every operation that fails stores errno in the last error; the descriptor is
// unchanged unless an operation says otherwise. The object owns the
// descriptor: the destructor closes it.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "ZVPlatformExport.h"

struct addrinfo;

// Storage for one IPv4 or IPv6 socket address (large enough for a sockaddr_in6).
union ZVSocketAddress {
    sockaddr m_Address;
    sockaddr_in m_IPv4;
    sockaddr_in6 m_IPv6;
};

class ZVPLATFORM_API ZVSocket {
public:
    ZVSocket();
    // Takes ownership of an open descriptor (or -1).
    explicit ZVSocket(int socket);
    ~ZVSocket();
    ZVSocket(ZVSocket const&) = delete;
    ZVSocket& operator=(ZVSocket const&) = delete;

    // Closes a valid descriptor; the descriptor becomes -1.
    void CloseSocket();
    // Abortive close: SO_LINGER on with time 0 (the peer sees a reset), then close.
    void HardResetAndCloseSocket();
    // socket(domain, type, protocol); a descriptor held before is closed first.
    bool CreateSocket(int domain, int type, int protocol);
    // shutdown(SHUT_WR). False without a descriptor. EAGAIN counts as success;
    // any other failure closes the descriptor and gives false.
    bool ShutdownSend();
    // FIONBIO 1 / 0.
    bool SetNonBlocking();
    bool SetBlocking();
    // connect(); EINPROGRESS is a failure like any other (kept in the last error).
    bool ConnectSocket(sockaddr* address, unsigned len);
    // getpeername / getsockname; len is set to the storage size before the call
    // and holds the address length afterwards.
    bool GetPeerName(sockaddr_storage& address, unsigned& len);
    bool GetSocketName(sockaddr_storage& address, unsigned& len);
    // SO_RCVTIMEO / SO_SNDTIMEO in milliseconds.
    bool SetRecvTimeout(int ms);
    bool SetSendTimeout(int ms);
    // SO_ERROR: a pending error is stored in the last error and gives false.
    bool CheckSocketError();
    // One recv (flags 0) / one send (MSG_NOSIGNAL): the count, or a negative value.
    int RecvData(void* buffer, unsigned size);
    int SendData(void const* buffer, unsigned size);

    bool IsValidSocket() const { return m_Socket != -1; }
    int GetSocketHandle() const { return m_Socket; }
    int GetLastError() const { return m_LastError; }

    // getaddrinfo with host and service in UTF-8; an empty host is "localhost".
    // Returns 0, or the resolver's code with errorText set to its text
    // (errorText is emptied first). On success the caller frees *result with
    // freeaddrinfo.
    static int ZVGetAddrInfo(std::string const& host, std::string const& service, addrinfo const* hints,
                             addrinfo** result, std::string& errorText);
    // "<numeric host>:<numeric port>", or "Invalid" when the address cannot be
    // converted.
    static void ZVGetNameInfo(ZVSocketAddress const* address, unsigned len, std::string& text);

private:
    int m_Socket;
    int m_LastError;
};
