// The fd-driven port over a socat pty pair, a loopback TCP connection and a
// UDP socket, with the framed test protocol and the recording handler.
#include "FdPort.h"

#include "CommProtocolClock.h"

#include "FramedTestProtocol.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Call = CRecordingMessageHandler::Call;
using CallType = CRecordingMessageHandler::CallType;

Bytes Payload(size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + seed + (i >> 8));
    return bytes;
}

size_t CountType(std::vector<Call> const& calls, CallType type)
{
    size_t n = 0;
    for (auto const& c : calls)
        n += c.type == type ? 1 : 0;
    return n;
}

size_t CountLog(std::vector<Call> const& calls, std::string const& text)
{
    size_t n = 0;
    for (auto const& c : calls)
        n += c.type == CallType::Log && c.text == text ? 1 : 0;
    return n;
}

// Reads exactly count bytes from a blocking descriptor with a receive time-out.
Bytes ReadExactly(int fd, size_t count)
{
    Bytes bytes(count);
    size_t done = 0;
    while (done < count) {
        pollfd ready {fd, POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0)
            break;
        ssize_t const n = read(fd, bytes.data() + done, count - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

bool WriteAll(int fd, Bytes const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

sockaddr_in LoopbackAddress(unsigned short port = 0)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A bound socket of the type on 127.0.0.1 and a free port.
int BoundSocket(int type, sockaddr_in& address)
{
    int const fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    address = LoopbackAddress();
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return fd;
}

// The port, its protocol and a handler, with the port thread's id.
class FdPortTest : public testing::Test {
protected:
    void TearDown() override { m_Port.Stop(); }

    void StartPort()
    {
        m_Port.SetCommProtocol(&m_Protocol);
        ASSERT_TRUE(m_Port.Start());
        std::promise<std::thread::id> id;
        ASSERT_TRUE(m_Port.Post([&] { id.set_value(std::this_thread::get_id()); }));
        m_PortThread = id.get_future().get();
        EXPECT_NE(m_PortThread, std::this_thread::get_id());
    }

    void Send(Bytes const& bytes)
    {
        m_Port.Post([this, bytes] {
            m_Frame.ResetTxFrame();
            m_Frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
            m_Protocol.SendDataMessage(m_Frame, MessageHintsSend());
        });
    }

    // Two trips through the port's loop: the pass that finished the last
    // send has looked at its queue again.
    void Settle()
    {
        for (int i = 0; i < 2; ++i) {
            std::promise<void> done;
            ASSERT_TRUE(m_Port.Post([&] { done.set_value(); }));
            done.get_future().wait();
        }
    }

    bool WaitForCalls(CallType type, size_t count)
    {
        return m_Handler.WaitUntil([&](std::vector<Call> const& calls) { return CountType(calls, type) >= count; });
    }

    // Stops the port and checks that the protocol and the handler were only
    // called on its thread.
    void ExpectAllCallsOnPortThread()
    {
        m_Port.Stop();
        for (auto const& id : m_Protocol.GetCallThreads())
            EXPECT_EQ(id, m_PortThread);
        for (auto const& call : m_Handler.GetCalls())
            EXPECT_EQ(call.thread, m_PortThread) << CRecordingMessageHandler::DescribeCall(call);
    }

    CRecordingMessageHandler m_Handler;
    CFdPort m_Port {nullptr, "Test", true};
    CFramedTestProtocol m_Protocol {&m_Port, &m_Handler};
    IOTxFrameBuffer m_Frame;
    std::thread::id m_PortThread;
};

} // namespace

TEST_F(FdPortTest, TcpBothWaysAndEndOfStream)
{
    sockaddr_in address;
    int const listener = BoundSocket(SOCK_STREAM, address);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int const client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int const peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    close(listener);
    ASSERT_TRUE(m_Port.AttachStreamSocket(client));
    ASSERT_NO_FATAL_FAILURE(StartPort());

    // Received: frames of every byte value, written in one go.
    std::vector<Bytes> payloads {Payload(256, 0), Payload(1, 9), Payload(3000, 5)};
    Bytes stream;
    for (auto const& p : payloads) {
        Bytes const f = CFramedTestProtocol::Frame(p);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(WriteAll(peer, stream));
    ASSERT_TRUE(WaitForCalls(CallType::ProcessRxMessage, payloads.size()));
    EXPECT_EQ(m_Handler.GetMessages(), payloads);

    // Sent: one completion per send, after the bytes left, in order; the
    // large one does not fit the socket buffers while nobody reads.
    std::vector<Bytes> sends {Payload(10, 1), Payload(4 << 20, 2), Payload(1, 3)};
    for (auto const& s : sends)
        Send(s);
    for (auto const& s : sends)
        EXPECT_EQ(ReadExactly(peer, s.size()), s);
    ASSERT_TRUE(WaitForCalls(CallType::TxMessageComplete, sends.size()));

    // An incomplete frame is held; the peer closing fails the link once.
    ASSERT_TRUE(WriteAll(peer, {0x7E, 0x00, 0x09, 0x01}));
    usleep(50000);
    close(peer);
    ASSERT_TRUE(WaitForCalls(CallType::ReportDiscardedBytes, 1));
    usleep(50000);
    auto const calls = m_Handler.GetCalls();
    EXPECT_EQ(CountLog(calls, "Link failed"), 1u);
    EXPECT_EQ(CountType(calls, CallType::TxMessageComplete), sends.size());
    ExpectAllCallsOnPortThread();
}

TEST_F(FdPortTest, UdpAddressesBothWays)
{
    sockaddr_in portAddress;
    sockaddr_in peerAddress;
    int const portSocket = BoundSocket(SOCK_DGRAM, portAddress);
    int const peer = BoundSocket(SOCK_DGRAM, peerAddress);
    ASSERT_GE(portSocket, 0);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(m_Port.AttachDatagramSocket(portSocket));
    ASSERT_NO_FATAL_FAILURE(StartPort());

    Bytes const frame = CFramedTestProtocol::Frame(Payload(300, 4));
    ASSERT_EQ(sendto(peer, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&portAddress),
                     sizeof(portAddress)),
              static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(WaitForCalls(CallType::ProcessRxMessage, 1));
    EXPECT_EQ(m_Handler.GetMessages().at(0), Payload(300, 4));

    // The sender's address came with the bytes; a reply goes back to it.
    std::promise<Bytes> sender;
    m_Port.Post([&] { sender.set_value(m_Protocol.GetLastSender()); });
    Bytes const from = sender.get_future().get();
    ASSERT_EQ(from.size(), sizeof(sockaddr_in));
    sockaddr_in fromAddress;
    std::memcpy(&fromAddress, from.data(), sizeof(fromAddress));
    EXPECT_EQ(fromAddress.sin_port, peerAddress.sin_port);
    EXPECT_EQ(fromAddress.sin_addr.s_addr, peerAddress.sin_addr.s_addr);

    Bytes const reply = Payload(77, 8);
    m_Port.Post([&, from] {
        m_Frame.ResetTxFrame();
        m_Frame.PutBytes(reply.data(), static_cast<unsigned int>(reply.size()));
        m_Port.SendData(static_cast<unsigned int>(from.size()), from.data(), &m_Frame);
    });
    unsigned char buffer[512];
    sockaddr_in source {};
    socklen_t sourceLength = sizeof(source);
    pollfd ready {peer, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1);
    ssize_t const n = recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    EXPECT_EQ(Bytes(buffer, buffer + std::max<ssize_t>(n, 0)), reply);
    EXPECT_EQ(source.sin_port, portAddress.sin_port);
    ASSERT_TRUE(WaitForCalls(CallType::TxMessageComplete, 1));
    close(peer);
    ExpectAllCallsOnPortThread();
}

TEST_F(FdPortTest, SerialOverPtyPair)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the serial port test needs it for a pseudo-terminal pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    ASSERT_TRUE(m_Port.OpenSerial(pty.PathA(), "Baud=115200"));
    int const peer = open(pty.PathB().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(peer, 0);
    termios raw;
    ASSERT_EQ(tcgetattr(peer, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(peer, TCSANOW, &raw), 0);
    ASSERT_NO_FATAL_FAILURE(StartPort());

    Bytes const payload = Payload(700, 3);
    ASSERT_TRUE(WriteAll(peer, CFramedTestProtocol::Frame(payload)));
    ASSERT_TRUE(WaitForCalls(CallType::ProcessRxMessage, 1));
    EXPECT_EQ(m_Handler.GetMessages().at(0), payload);

    Bytes const sent = Payload(5000, 6);
    Send(sent);
    EXPECT_EQ(ReadExactly(peer, sent.size()), sent);
    ASSERT_TRUE(WaitForCalls(CallType::TxMessageComplete, 1));
    m_Port.Post([this] { m_Port.IOSendBreak(0); });

    // The line hangs up when socat ends: the link fails once.
    close(peer);
    pty.Stop();
    ASSERT_TRUE(m_Handler.WaitUntil([](std::vector<Call> const& c) { return CountLog(c, "Link failed") >= 1; }));
    usleep(50000);
    EXPECT_EQ(CountLog(m_Handler.GetCalls(), "Link failed"), 1u);
    ExpectAllCallsOnPortThread();
}

TEST_F(FdPortTest, ProtocolTimer)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_TRUE(m_Port.AttachStreamSocket(fds[0]));
    ASSERT_NO_FATAL_FAILURE(StartPort());
    auto timeouts = [this] { return CountLog(m_Handler.GetCalls(), "Timeout"); };
    auto waitTimeouts = [this](size_t n) {
        return m_Handler.WaitUntil([n](std::vector<Call> const& c) { return CountLog(c, "Timeout") >= n; });
    };

    // Armed far away, then replaced by a near time: it fires once.
    m_Port.Post([this] {
        m_Protocol.SetCommProtocolTimer(600000);
        m_Protocol.SetCommProtocolTimer(20);
    });
    ASSERT_TRUE(waitTimeouts(1));

    // Armed and disarmed: nothing fires.
    m_Port.Post([this] {
        m_Protocol.SetCommProtocolTimer(10);
        m_Protocol.CancelCommProtocolTimer();
    });
    // 0 fires at the next check.
    m_Port.Post([this] { m_Protocol.SetCommProtocolTimer(0); });
    ASSERT_TRUE(waitTimeouts(2));

    // Set from another thread: it fires on the port's thread.
    CZVTimestamp when = CommProtocolClock::UTCNow();
    when.AddMilliseonds(20);
    m_Port.SetCommProtocolTimeout(when);
    ASSERT_TRUE(waitTimeouts(3));

    // Each expiry fired once, and the disarmed time never did.
    usleep(100000);
    EXPECT_EQ(timeouts(), 3u);
    close(fds[1]);
    ExpectAllCallsOnPortThread();
}

// Frames written from another thread (a channel's task): an idle socket
// takes the frame there and the port reports no completion for it; a frame
// that does not fit, and every frame behind it, go through the port's thread
// in order, each completed once by the port; a failed link takes nothing.
TEST_F(FdPortTest, SendNowOrQueueWritesAtOnceOnlyWhileThePortIsIdle)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int const peer = fds[1];
    ASSERT_TRUE(m_Port.AttachStreamSocket(fds[0]));
    ASSERT_NO_FATAL_FAILURE(StartPort());
    auto sendNow = [this](Bytes const& bytes) {
        IOTxFrameBuffer frame;
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        return m_Port.SendNowOrQueue(0, nullptr, 0, &frame);
    };
    auto completions = [this] { return CountType(m_Handler.GetCalls(), CallType::TxMessageComplete); };

    struct Step {
        Bytes bytes;
        bool sentAtOnce;
    };
    // Nobody reads until all are given: the large frame fills the socket.
    std::vector<Step> const steps {{Payload(12, 1), true}, {Payload(1 << 20, 2), false}, {Payload(9, 3), false}};
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(sendNow(steps[i].bytes), steps[i].sentAtOnce) << "frame " << i;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(ReadExactly(peer, steps[i].bytes.size()), steps[i].bytes) << "frame " << i;
    ASSERT_TRUE(WaitForCalls(CallType::TxMessageComplete, 2));

    // Idle again: written at once, and still only the port's two completions.
    ASSERT_NO_FATAL_FAILURE(Settle());
    Bytes const again = Payload(20, 4);
    EXPECT_TRUE(sendNow(again));
    EXPECT_EQ(ReadExactly(peer, again.size()), again);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(completions(), 2u);

    // On the port's own thread the frame is queued like IOSendData's.
    std::promise<bool> onPortThread;
    ASSERT_TRUE(m_Port.Post([&] { onPortThread.set_value(sendNow(Payload(5, 5))); }));
    EXPECT_FALSE(onPortThread.get_future().get());
    EXPECT_EQ(ReadExactly(peer, 5), Payload(5, 5));
    ASSERT_TRUE(WaitForCalls(CallType::TxMessageComplete, 3));

    close(peer);
    ASSERT_TRUE(m_Handler.WaitUntil([](std::vector<Call> const& c) { return CountLog(c, "Link failed") >= 1; }));
    EXPECT_FALSE(sendNow(Payload(7, 6)));
    ExpectAllCallsOnPortThread();
}

// A socket its owner reads: ReadNow gives what arrived to the protocol on the
// owner's thread; while the port's thread sends a frame the owner is paused
// and that thread reads instead, so the frame's completion comes before any
// reply; the owner is resumed once the port is idle; the end of stream is
// one failed link, however often the owner reads after it.
TEST_F(FdPortTest, OwnerReadsWhileThePortSendsNothing)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int const peer = fds[1];
    ASSERT_TRUE(m_Port.AttachStreamSocket(fds[0]));
    std::promise<size_t> resumed;
    m_Port.SetOwnerReads([&] { resumed.set_value(CountType(m_Handler.GetCalls(), CallType::TxMessageComplete)); });
    ASSERT_NO_FATAL_FAILURE(StartPort());
    auto received = [this] { return CountType(m_Handler.GetCalls(), CallType::ProcessRxMessage); };

    Bytes const first = Payload(40, 1);
    ASSERT_TRUE(WriteAll(peer, CFramedTestProtocol::Frame(first)));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(received(), 0u) << "an idle port's thread does not read";
    EXPECT_EQ(m_Port.ReadNow(), CFdPort::OwnerRead::Again);
    EXPECT_EQ(m_Handler.GetMessages(), std::vector<Bytes> {first});
    EXPECT_EQ(m_Port.ReadNow(), CFdPort::OwnerRead::Again) << "nothing there";

    // A frame larger than the socket's buffers keeps the port sending.
    Bytes const large = Payload(1 << 20, 2);
    Send(large);
    ASSERT_NO_FATAL_FAILURE(Settle());
    Bytes const reply = Payload(30, 3);
    ASSERT_TRUE(WriteAll(peer, CFramedTestProtocol::Frame(reply)));
    EXPECT_EQ(m_Port.ReadNow(), CFdPort::OwnerRead::Paused);
    ASSERT_TRUE(WaitForCalls(CallType::ProcessRxMessage, 2));
    EXPECT_EQ(m_Handler.GetCalls().back().thread, m_PortThread);
    EXPECT_EQ(ReadExactly(peer, large.size()), large);
    auto resumedAfter = resumed.get_future();
    ASSERT_EQ(resumedAfter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(resumedAfter.get(), 1u) << "resumed once the frame's completion was given";

    close(peer);
    EXPECT_EQ(m_Port.ReadNow(), CFdPort::OwnerRead::Down);
    EXPECT_EQ(m_Port.ReadNow(), CFdPort::OwnerRead::Down);
    ASSERT_NO_FATAL_FAILURE(Settle());
    auto const calls = m_Handler.GetCalls();
    EXPECT_EQ(CountLog(calls, "Link failed"), 1u);
    EXPECT_EQ(calls.back().thread, std::this_thread::get_id());
    EXPECT_FALSE(m_Port.SendNowOrQueue(0, nullptr, 0, &m_Frame)) << "nothing is written on a failed link";
}

}  // namespace ZV_TEST_FILE_ID
