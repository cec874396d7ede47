// The fd port against a scripted Python peer started by the shared runner:
// the way protocol tests talk to a peer of their own on 127.0.0.1.
#include "FdPort.h"

#include "FramedTestProtocol.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "ZVTestPythonPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string const g_Peer = std::string(ZV_TEST_FIXTURES) + "/peers/framed_echo_peer.py";

} // namespace

// The test connects the socket itself and gives it to the port; frames then go out through the
// protocol, and the peer's echo comes back through it to the handler, where the payloads are
// compared.
TEST(FdPortPythonPeer, FramesEchoedOverTcp)
{
    ZVTestPythonPeer peer(g_Peer);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    ASSERT_NE(peer.Port(), 0) << peer.FirstLine();

    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peer.Port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    CRecordingMessageHandler handler;
    CFdPort port(nullptr, "Peer", false);
    CFramedTestProtocol protocol(&port, &handler);
    // The socket is attached and the protocol set before Start; from here on the test neither uses
    // nor closes fd itself.
    ASSERT_TRUE(port.AttachStreamSocket(fd));
    port.SetCommProtocol(&protocol);
    ASSERT_TRUE(port.Start());

    // The second payload is nothing but 0x7E, the byte that also begins the partial frame in
    // FdPortTest.cpp, so data that looks like a frame start has to survive the round trip.
    std::vector<std::vector<unsigned char>> const payloads {{1, 2, 3}, std::vector<unsigned char>(3000, 0x7E)};
    // Both posted tasks share this buffer by reference, so each resets it before filling it.
    IOTxFrameBuffer frame;
    for (auto const& p : payloads) {
        port.Post([&, p] {
            frame.ResetTxFrame();
            std::vector<unsigned char> const bytes = CFramedTestProtocol::Frame(p);
            frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
            protocol.SendDataMessage(frame, MessageHintsSend());
        });
    }
    // Only received messages count here, since the handler records other calls too, such as send
    // completions.
    ASSERT_TRUE(handler.WaitUntil([&](auto const& calls) {
        size_t n = 0;
        for (auto const& c : calls)
            n += c.type == CRecordingMessageHandler::CallType::ProcessRxMessage ? 1 : 0;
        return n >= payloads.size();
    }));
    EXPECT_EQ(handler.GetMessages(), payloads);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 30000));
    EXPECT_EQ(line, "received 3");
    // Stopped while everything the port's thread uses still exists: locals are destroyed in
    // reverse order, so frame and protocol would go before port.
    port.Stop();
}

TEST(FdPortPythonPeer, RunnerEndsAPeerThatNeverStops)
{
    // The peer only sleeps; its lifetime ends it.
    ZVTestPythonPeer peer(g_Peer, {"--silent"}, 1);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    EXPECT_EQ(peer.FirstLine(), "ready");
    std::string line;
    // After "ready" no further line comes before the lifetime of 1 runs out, so this read has to
    // fail.
    EXPECT_FALSE(peer.ReadLine(line, 30000));
    // Closing its input ends a peer too.
    ZVTestPythonPeer second(g_Peer, {"--silent"});
    // A failed start is an error here, not a skip, because the first peer has already shown that
    // one can run.
    ASSERT_TRUE(second.Started()) << second.Error();
    EXPECT_EQ(second.Finish(), 0);
}

}  // namespace ZV_TEST_FILE_ID
