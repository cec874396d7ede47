/*
 * Exercises the UDP server through a recording subclass, mostly over real loopback sockets. A test
 * starts the server on port 0, reads the port the system chose, and sends to it from a client
 * socket bound to 127.0.0.1. The socket thread delivers each datagram to OnRxData, which stores a
 * copy under a mutex, and the test thread polls those copies until enough have come. The remaining
 * tests look at the server's name, a failed bind and the data dump, which need no traffic.
 */
#include "ZVUdpServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <vector>

#include "ZVSocketTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

namespace {

// Port and address are kept in host byte order, so they compare directly with clientPort and
// INADDR_LOOPBACK.
struct Datagram {
    std::string m_Data;
    int m_nFromLength = 0;
    unsigned short m_nFromPort = 0;
    uint32_t m_nFromAddress = 0;
};

// Records every datagram; optionally answers each one with "echo:" and the data.
class CTestUdpServer : public CZVUdpServer {
public:
    CTestUdpServer(COutputLog* log, unsigned short port, unsigned bufferSize, bool echo = false)
        : CZVUdpServer(log, port, bufferSize), m_bEcho(echo)
    {
    }
    // The thread must end here, not in the base destructor: by then m_Mutex and m_Received are
    // destroyed and the OnRxData override no longer applies.
    ~CTestUdpServer() override { StopSocketThread(); }

    void OnRxData(int socket, sockaddr_in* from, int fromLength, unsigned char const* data,
                  unsigned int length) override
    {
        Datagram d;
        d.m_Data.assign(reinterpret_cast<char const*>(data), length);
        d.m_nFromLength = fromLength;
        d.m_nFromPort = ntohs(from->sin_port);
        d.m_nFromAddress = ntohl(from->sin_addr.s_addr);
        // The reply leaves before the datagram is recorded, so a client that has its echo cannot
        // assume Received() already shows the datagram.
        if (m_bEcho) {
            std::string reply = "echo:" + d.m_Data;
            sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(from),
                   static_cast<socklen_t>(fromLength));
        }
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Received.push_back(d);
    }

    std::vector<Datagram> Received()
    {
        // Returns a copy made under the lock, so the caller can inspect it while the socket thread
        // goes on appending.
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Received;
    }
    std::string Name() const { return std::string(m_szName, m_nNameLength); }

private:
    bool m_bEcho;
    std::mutex m_Mutex;
    std::vector<Datagram> m_Received;
};

// A UDP socket bound to 127.0.0.1 with a port chosen by the system.
int BindLoopbackUdp(unsigned short& port)
{
    return BindLoopback(SOCK_DGRAM, port);
}

bool SendTo(int s, unsigned short port, std::string const& data)
{
    sockaddr_in to = LoopbackAddress(port);
    // An empty string counts as sent, since sendto then returns 0, equal to the size. True says
    // only that the system took the whole datagram, not that it arrived.
    return sendto(s, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(data.size());
}

} // namespace

TEST(CZVUdpServerTest, DatagramsReachOnRxDataWhole)
{
    struct Case {
        char const* name;
        unsigned bufferSize;
        std::string sent;
        std::string expected;
    };
    // In the last case 16 bytes meet a buffer of 8: "01234567" is delivered and "89abcdef" is
    // dropped.
    Case const cases[] = {
        {"fits", 64, "hello", "hello"},
        {"empty datagram", 64, "", ""},
        {"exactly the buffer", 8, "12345678", "12345678"},
        {"cut to the buffer", 8, "0123456789abcdef", "01234567"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CLockedTestLog log;
        // Declared after the log, so it is destroyed first and its thread never outlives the log
        // it writes to.
        CTestUdpServer server(&log, 0, c.bufferSize);
        ASSERT_TRUE(server.StartSocketThread()) << log.Dump();
        ASSERT_NE(server.GetPort(), 0);

        unsigned short clientPort = 0;
        int client = BindLoopbackUdp(clientPort);
        ASSERT_NE(client, -1);
        ASSERT_TRUE(SendTo(client, server.GetPort(), c.sent));
        // A second datagram shows that the cut rest of the first is gone
        // rather than delivered as a datagram of its own.
        ASSERT_TRUE(SendTo(client, server.GetPort(), "next"));
        ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= 2; }));
        close(client);

        std::vector<Datagram> received = server.Received();
        // The wait ends at two or more, so this exact count is what catches a leftover piece
        // delivered as an extra datagram.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].m_Data, c.expected);
        // The size of sockaddr_in, the IPv4 address structure.
        EXPECT_EQ(received[0].m_nFromLength, 16);
        EXPECT_EQ(received[0].m_nFromPort, clientPort);
        EXPECT_EQ(received[0].m_nFromAddress, INADDR_LOOPBACK);
        EXPECT_EQ(received[1].m_Data, "next");
    }
}

TEST(CZVUdpServerTest, RepliesOnTheReceivingSocketReachTheSender)
{
    CLockedTestLog log;
    CTestUdpServer server(&log, 0, 4096, true);
    ASSERT_TRUE(server.StartSocketThread()) << log.Dump();
    unsigned short clientPort = 0;
    int client = BindLoopbackUdp(clientPort);
    ASSERT_NE(client, -1);
    ASSERT_TRUE(SendTo(client, server.GetPort(), "ping"));

    pollfd fd {client, POLLIN, 0};
    // Bounds the wait to 30 seconds, so a missing reply fails the test instead of blocking
    // recvfrom for good.
    ASSERT_EQ(poll(&fd, 1, 30000), 1);
    char buffer[64];
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(client, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    close(client);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "echo:ping");
    // The source port shows that the reply left through the server's own bound socket; another
    // socket would carry a different port.
    EXPECT_EQ(ntohs(from.sin_port), server.GetPort());
}

TEST(CZVUdpServerTest, NameCarriesThePort)
{
    CLockedTestLog log;
    // Never started, so a fixed port must be in the name from construction on.
    CTestUdpServer fixed(&log, 9600, 16);
    EXPECT_EQ(fixed.Name(), "UdpSvr@9600");

    // A port chosen by the system is known only once the socket is bound.
    CTestUdpServer chosen(&log, 0, 16);
    ASSERT_TRUE(chosen.StartSocketThread());
    EXPECT_EQ(chosen.Name(), "UdpSvr@" + std::to_string(chosen.GetPort()));
}

TEST(CZVUdpServerTest, PortInUseFailsToStart)
{
    unsigned short port = 0;
    int holder = BindLoopbackUdp(port);
    ASSERT_NE(holder, -1);
    CLockedTestLog log;
    CTestUdpServer server(&log, port, 16);
    EXPECT_FALSE(server.StartSocketThread());
    EXPECT_FALSE(server.IsSocketServerRunning());
    // Closing the holder releases the port at once, which the second start below depends on.
    close(holder);
    EXPECT_TRUE(log.Contains("UdpSvr@" + std::to_string(port) + ": bind() failed")) << log.Dump();

    // Once the port is free the same object starts.
    EXPECT_TRUE(server.StartSocketThread()) << log.Dump();
}

TEST(CZVUdpServerTest, PrintDataIsTitledWithTheServerName)
{
    CLockedTestLog log;
    CTestUdpServer server(&log, 9600, 16);
    unsigned char const data[] = {0x01, 0xAB, 0xFF};
    server.PrintData("rx", sizeof data, data);
    std::vector<CLockedTestLog::Line> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix check; the hex
    // bytes below may stand anywhere in the line.
    EXPECT_EQ(lines[0].m_Text.rfind("UdpSvr@9600: rx  3 bytes:", 0), 0u) << lines[0].m_Text;
    EXPECT_NE(lines[0].m_Text.find("01 AB FF"), std::string::npos) << lines[0].m_Text;
}

}  // namespace ZV_TEST_FILE_ID
