/*
 * Tests the ZVSocket wrapper with real sockets on the loopback interface, so no outside network is
 * needed. Helpers from sockettest create listeners, connected pairs and bounded waits; the wrapper
 * then takes one or both ends, and the results are checked from the other end or directly through
 * the system calls. Besides data transfer, the tests cover address lookup and formatting,
 * timeouts, ways of closing, and which error the wrapper keeps after a failure.
 */
#include "ZVSocket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/time.h>

#include "ZVSocketTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

TEST(ZVSocket, GetAddrInfoWithEmptyHostResolvesLocalhost)
{
    addrinfo hints {};
    // Limits the result to stream sockets; without it the resolver may list each address once per
    // socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // The old text must be replaced even on success, here by an empty one.
    std::string errorText = "stale";
    ASSERT_EQ(ZVSocket::ZVGetAddrInfo("", "8080", &hints, &result, errorText), 0);
    EXPECT_EQ(errorText, "");
    ASSERT_NE(result, nullptr);
    // Whether IPv4, IPv6 or both are returned depends on the host, so either loopback form is
    // accepted.
    for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        std::string text;
        ZVSocket::ZVGetNameInfo(reinterpret_cast<ZVSocketAddress const*>(entry->ai_addr), entry->ai_addrlen, text);
        EXPECT_TRUE(text == "127.0.0.1:8080" || text == "::1:8080") << text;
    }
    // The caller owns the list and releases it after the last entry has been read.
    freeaddrinfo(result);
}

TEST(ZVSocket, GetAddrInfoFailureGivesResolverCodeAndText)
{
    addrinfo hints {};
    // Forbids a name lookup, so a host that is not a numeric address fails at once and without a
    // DNS server.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    std::string errorText = "stale";
    int code = ZVSocket::ZVGetAddrInfo("not-a-number", "80", &hints, &result, errorText);
    EXPECT_EQ(code, EAI_NONAME);
    EXPECT_EQ(errorText, gai_strerror(EAI_NONAME));
}

TEST(ZVSocket, GetNameInfoFormatsHostAndPort)
{
    ZVSocketAddress v4 {};
    v4.m_IPv4 = LoopbackAddress(20295);
    ZVSocketAddress v6 {};
    v6.m_IPv6.sin6_family = AF_INET6;
    v6.m_IPv6.sin6_addr = in6addr_loopback;
    v6.m_IPv6.sin6_port = htons(1);
    struct Case {
        ZVSocketAddress const* address;
        unsigned length;
        char const* expected;
    } const cases[] = {
        {&v4, sizeof(sockaddr_in), "127.0.0.1:20295"},
        {&v6, sizeof(sockaddr_in6), "::1:1"},
        {&v4, 0, "Invalid"},
        {nullptr, sizeof(sockaddr_in), "Invalid"},
    };
    for (Case const& c : cases) {
        std::string text = "stale";
        ZVSocket::ZVGetNameInfo(c.address, c.length, text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ZVSocket, ClosingKindsAsThePeerSeesThem)
{
    struct Case {
        char const* name;
        void (*close)(ZVSocket&);
        PeerEnd expected;
        bool stillValid;
    } const cases[] = {
        {"CloseSocket", [](ZVSocket& s) { s.CloseSocket(); }, PeerEnd::EndOfStream, false},
        {"HardResetAndCloseSocket", [](ZVSocket& s) { s.HardResetAndCloseSocket(); }, PeerEnd::Reset, false},
        {"ShutdownSend", [](ZVSocket& s) { EXPECT_TRUE(s.ShutdownSend()); }, PeerEnd::EndOfStream, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int serverEnd = -1, clientEnd = -1;
        ASSERT_TRUE(ConnectedPair(serverEnd, clientEnd));
        ZVSocket socket(serverEnd);
        c.close(socket);
        EXPECT_EQ(socket.IsValidSocket(), c.stillValid);
        // In the ShutdownSend row the wrapper still holds its descriptor here, so the end of
        // stream comes from the shutdown and not from a close.
        EXPECT_EQ(WaitForPeerEnd(clientEnd), c.expected);
        close(clientEnd);
    }
}

TEST(ZVSocket, ShutdownSendFailures)
{
    ZVSocket none;
    EXPECT_FALSE(none.ShutdownSend());

    // Not connected: the descriptor is given up and the error kept.
    ZVSocket unconnected;
    ASSERT_TRUE(unconnected.CreateSocket(AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(unconnected.ShutdownSend());
    EXPECT_FALSE(unconnected.IsValidSocket());
    EXPECT_EQ(unconnected.GetLastError(), ENOTCONN);
}

TEST(ZVSocket, ConnectToClosedPortKeepsTheError)
{
    unsigned short port = 0;
    int listener = ListenLoopback(port);
    ASSERT_NE(listener, -1);
    // Binding and closing again yields a port number on which nothing listens, so connecting to it
    // is refused.
    close(listener);
    sockaddr_in address = LoopbackAddress(port);

    ZVSocket blocking;
    ASSERT_TRUE(blocking.CreateSocket(AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(blocking.ConnectSocket(reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(blocking.GetLastError(), ECONNREFUSED);

    // Non-blocking: a connect in progress is a failure too; the refusal shows
    // up later through CheckSocketError.
    ZVSocket nonBlocking;
    ASSERT_TRUE(nonBlocking.CreateSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(nonBlocking.SetNonBlocking());
    EXPECT_FALSE(nonBlocking.ConnectSocket(reinterpret_cast<sockaddr*>(&address), sizeof address));
    // Loopback may refuse at once or leave the connect pending. If pending, poll waits up to 30
    // seconds for the outcome and CheckSocketError fetches it; both paths end with ECONNREFUSED.
    if (nonBlocking.GetLastError() == EINPROGRESS) {
        pollfd fd {nonBlocking.GetSocketHandle(), POLLOUT, 0};
        ASSERT_EQ(poll(&fd, 1, 30000), 1);
        EXPECT_FALSE(nonBlocking.CheckSocketError());
    }
    EXPECT_EQ(nonBlocking.GetLastError(), ECONNREFUSED);
}

TEST(ZVSocket, TimeoutsInMilliseconds)
{
    struct Case {
        int ms;
        time_t seconds;
        suseconds_t microseconds;
    } const cases[] = {{0, 0, 0}, {1500, 1, 500000}, {2000, 2, 0}, {60000, 60, 0}};
    ZVSocket socket;
    ASSERT_TRUE(socket.CreateSocket(AF_INET, SOCK_STREAM, 0));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.ms);
        for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
            ASSERT_TRUE(option == SO_RCVTIMEO ? socket.SetRecvTimeout(c.ms) : socket.SetSendTimeout(c.ms));
            timeval tv {};
            socklen_t length = sizeof tv;
            ASSERT_EQ(getsockopt(socket.GetSocketHandle(), SOL_SOCKET, option, &tv, &length), 0);
            EXPECT_EQ(tv.tv_sec, c.seconds);
            EXPECT_EQ(tv.tv_usec, c.microseconds);
        }
    }
}

TEST(ZVSocket, DataAndNamesOfAConnection)
{
    int serverEnd = -1, clientEnd = -1;
    ASSERT_TRUE(ConnectedPair(serverEnd, clientEnd));
    ZVSocket server(serverEnd);
    ZVSocket client(clientEnd);

    EXPECT_EQ(client.SendData("ping", 4), 4);
    // Zero filled and longer than the message, so the 4 received bytes form a terminated string.
    char buffer[8] = {};
    EXPECT_EQ(server.RecvData(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");

    sockaddr_storage peer {}, local {};
    unsigned peerLength = 0, localLength = 0;
    ASSERT_TRUE(server.GetPeerName(peer, peerLength));
    ASSERT_TRUE(client.GetSocketName(local, localLength));
    ASSERT_EQ(peerLength, localLength);
    // The server's peer is the client's own address; zeroed storage keeps unused bytes equal for
    // memcmp.
    EXPECT_EQ(memcmp(&peer, &local, peerLength), 0);

    // Nothing to read on a non-blocking socket: a negative result and EAGAIN.
    ASSERT_TRUE(server.SetNonBlocking());
    EXPECT_LT(server.RecvData(buffer, sizeof buffer), 0);
    EXPECT_EQ(server.GetLastError(), EAGAIN);

    client.CloseSocket();
    EXPECT_FALSE(client.IsValidSocket());
    EXPECT_EQ(client.GetSocketHandle(), -1);
    // A closed peer makes send fail without a SIGPIPE.
    ASSERT_TRUE(server.SetBlocking());
    // 0 is the orderly end of the stream, not an error.
    EXPECT_EQ(server.RecvData(buffer, sizeof buffer), 0);
    int sent = 0;
    // The first send can still succeed, because the closed peer answers it with a reset only
    // afterwards. The loop stops at the first failure and gives up after 100 tries.
    for (int i = 0; i < 100 && sent >= 0; ++i)
        sent = server.SendData("x", 1);
    EXPECT_LT(sent, 0);
    EXPECT_TRUE(server.GetLastError() == EPIPE || server.GetLastError() == ECONNRESET);
}

}  // namespace ZV_TEST_FILE_ID
