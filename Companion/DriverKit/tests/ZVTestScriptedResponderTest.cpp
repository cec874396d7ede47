// The replay-table responder the plug-in tests use as a device: what it
// answers, what it leaves unanswered, and what it reports back.
#include "ZVTestScriptedResponder.h"

#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Turns two hex digits at a time into one byte, so "0102" gives 01 and 02. An odd last digit is
// ignored, and text that is not hex, such as "zz", makes std::stoi throw.
std::string Bytes(std::string const& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The device side's view: one descriptor, bounded reads.
class Client {
public:
    ~Client()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }

    // Call once per client. The descriptor is stored before the later steps can fail, so the
    // destructor closes it in that case too. TCP and UDP use only the port, a pty only the path.
    bool Connect(ZVReplayTransport transport, unsigned short port, std::string const& ptyPath)
    {
        if (transport == ZVReplayTransport::Pty) {
            // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
            m_Fd = open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios raw {};
            if (m_Fd < 0 || tcgetattr(m_Fd, &raw) != 0)
                return false;
            // Without raw mode the terminal layer may hold input until a newline, echo it, or
            // translate bytes: the 0d in the reply "0d0e" could arrive as 0a.
            cfmakeraw(&raw);
            return tcsetattr(m_Fd, TCSANOW, &raw) == 0;
        }
        m_Fd = socket(AF_INET, (transport == ZVReplayTransport::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // For UDP connect sends nothing and only fixes the peer address, which lets Send and
        // Receive use plain write and read on every transport.
        return m_Fd >= 0 && connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // A partial write counts as failure; it is not continued.
    bool Send(std::string const& bytes) { return write(m_Fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

    // Reads until count bytes came, the peer closed (m_bEnded) or ms passed.
    std::string Receive(size_t count, int ms)
    {
        std::string got;
        // One deadline for the whole call: the time left is worked out anew on each pass, so a
        // peer that trickles bytes cannot stretch the wait.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && !m_bEnded) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready {m_Fd, POLLIN, 0};
            // Running out of time leaves m_bEnded unset, so silence and a closed connection stay
            // distinguishable.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                break;
            // One read may bring more than count asks for. The surplus is returned as well, so an
            // unwanted extra reply already there makes the comparison fail.
            char buffer[256];
            ssize_t const n = read(m_Fd, buffer, sizeof buffer);
            // A read error, such as a reset connection, counts as the end just like an orderly
            // close.
            if (n <= 0)
                m_bEnded = true;
            else
                got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // Turns true only once Receive has run into the end; a close not yet read does not show.
    bool Ended() const { return m_bEnded; }

private:
    int m_Fd = -1;
    bool m_bEnded = false;
};

} // namespace

// Frames are sent one by one, each after the responder reported the one
// before, so a frame left unanswered shows as the next reply arriving first.
TEST(ZVTestScriptedResponder, ReplayTableOverTcp)
{
    struct Case {
        char const* name;
        std::vector<ZVReplayEntry> table;
        std::vector<char const*> sent;
        char const* replies;  // everything the client receives, in hex
        bool closed;
        std::vector<std::string> requests;
        std::vector<std::string> unexpected;
    };
    Case const cases[] = {
        {"exact match", {{"0102", "a1a2"}, {"01", "ff"}}, {"0102"}, "a1a2", false, {"0102"}, {}},
        {"two exact requests in one write", {{"0102", "a1"}}, {"01020102"}, "a1a1", false, {"0102", "0102"}, {}},
        {"prefix with a wildcard", {{"05??07", "b1", true}}, {"05ff0799"}, "b1", false, {"05ff0799"}, {}},
        {"no reply", {{"10", "c0", false, 0, ZVReplayAction::NoReply}, {"11", "c1"}}, {"10", "11"}, "c1", false,
         {"10", "11"}, {}},
        {"delayed reply", {{"12", "c2", false, 20}}, {"12"}, "c2", false, {"12"}, {}},
        {"close after reply", {{"20", "d1", false, 0, ZVReplayAction::Close}}, {"20"}, "d1", true, {"20"}, {}},
        {"unexpected request", {{"01", "aa"}}, {"ee77", "01"}, "aa", false, {"01"}, {"ee77"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestScriptedResponder peer(c.table, ZVReplayTransport::Tcp);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        Client client;
        ASSERT_TRUE(client.Connect(ZVReplayTransport::Tcp, peer.Port(), ""));
        // Each frame but the last holds one request; the last the rest.
        size_t const total = c.requests.size() + c.unexpected.size();
        for (size_t i = 0; i < c.sent.size(); ++i) {
            ASSERT_TRUE(client.Send(Bytes(c.sent[i])));
            // The count covers matched and unexpected requests alike. With two requests in one
            // write, sent has one element and total is 2, so the only pass waits for both.
            ASSERT_TRUE(peer.WaitForRequests(i + 1 == c.sent.size() ? total : i + 1, 30000)) << peer.Describe();
        }
        std::string const expected = Bytes(c.replies);
        EXPECT_EQ(ZVTestScriptedResponder::Hex(client.Receive(expected.size(), 30000)), c.replies);
        // The read above stops as soon as the reply is complete, before it can see the close, so
        // one more byte is asked for to reach the end of the stream.
        if (c.closed)
            client.Receive(1, 30000);
        EXPECT_EQ(client.Ended(), c.closed);
        EXPECT_EQ(peer.Requests(), c.requests);
        EXPECT_EQ(peer.Unexpected(), c.unexpected);
        // 0 is expected after an unexpected request too: the responder reports it but does not
        // fail because of it.
        EXPECT_EQ(peer.Finish(), 0);
    }
}

TEST(ZVTestScriptedResponder, OneFrameOverEachTransport)
{
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    struct Case {
        char const* name;
        ZVReplayTransport transport;
    };
    // The pty comes last because a skip leaves the whole test: without socat, TCP and UDP have
    // already been checked.
    Case const cases[] = {
        {"tcp", ZVReplayTransport::Tcp},
        {"udp", ZVReplayTransport::Udp},
        {"pty", ZVReplayTransport::Pty},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.transport == ZVReplayTransport::Pty) {
            std::string error;
            if (!ZVTestPtyPair::Available())
                GTEST_SKIP() << "socat is not installed: no pty pair";
            ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
        }
        // The responder takes end B of the pair and the client end A. The path is passed for TCP
        // and UDP as well, where the pair has not been started.
        ZVTestScriptedResponder peer({{"0a0b0c", "0d0e"}}, c.transport, pty.PathB());
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        Client client;
        ASSERT_TRUE(client.Connect(c.transport, peer.Port(), pty.PathA()));
        ASSERT_TRUE(client.Send(Bytes("0a0b0c")));
        // 2 is the length in bytes; the hex text has four digits.
        EXPECT_EQ(ZVTestScriptedResponder::Hex(client.Receive(2, 30000)), "0d0e") << peer.Describe();
        ASSERT_TRUE(peer.WaitForRequests(1, 30000));
        EXPECT_EQ(peer.Requests(), std::vector<std::string> {"0a0b0c"});
        EXPECT_EQ(peer.Finish(), 0) << "the responder ends when the test ends it";
    }
}

}  // namespace ZV_TEST_FILE_ID
