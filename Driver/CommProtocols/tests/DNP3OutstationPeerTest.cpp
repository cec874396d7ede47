// The DNP3 channel against scripted outstations in Python over TCP on
// 127.0.0.1, through the driver kit's fd port: link reset, confirmed and
// unconfirmed data, retries after silence, an outstation waiting its turn,
// multi-fragment and unsolicited responses, link failure and recovery.
#include "DNP3LinkTestChannel.h"
#include "FdPort.h"
#include "ZVTestPythonPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace dnp3test;
using CallType = CRecordingMessageHandler::CallType;

namespace {

// Path of the outstation script; ZV_TEST_FIXTURES comes from the build.
std::string const g_Script = std::string(ZV_TEST_FIXTURES) + "/dnp3_outstation.py";

// The channel's port across reconnections: forwards to the fd port of the
// current connection, as a channel keeps its protocol when it reconnects.
class ReconnectingPort : public CFullDuplexIO {
public:
    // Takes the lock that the forwarding calls hold for their whole length, so once
    // SetTarget(nullptr) returns, no call is still inside the old port and the port can be
    // deleted.
    void SetTarget(CFdPort* port)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_pPort = port;
    }
    void SetCommProtocolTimeout(CZVTimestamp const& when) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // With no target, before the first connection and between two of them, the call is
        // dropped; it is not kept for the next port.
        if (m_pPort != nullptr)
            m_pPort->SetCommProtocolTimeout(when);
    }
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_pPort != nullptr)
            m_pPort->IOSendData(addressLength, address, flag, frame);
    }

private:
    std::mutex m_Lock;
    CFdPort* m_pPort = nullptr;
};

// The fd port of one connection, deleted as itself.
class ConnectionPort final : public CFdPort {
public:
    using CFdPort::CFdPort;
};

// One protocol object over a series of connections to one scripted outstation. The handler shows
// what the protocol reported, the peer's printed lines show the order of frames on the wire.
// Connect must succeed before Send, which posts to that connection's port.
class PeerChannel {
public:
    explicit PeerChannel(std::vector<std::string> const& args) : peer(g_Script, args, 60) {}
    ~PeerChannel()
    {
        if (m_Port)
            m_Port->Stop();
        io.SetTarget(nullptr);
    }

    // Opens a new connection to the peer and starts its port.
    bool Connect()
    {
        // Stop, detach, delete, in this order: io no longer points to the port when it is deleted.
        // The protocol object stays, so its state from the old connection meets the new one.
        if (m_Port) {
            m_Port->Stop();
            io.SetTarget(nullptr);
            m_Port.reset();
        }
        int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(peer.Port());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            return false;
        }
        m_Port = std::make_unique<ConnectionPort>(nullptr, "DNP3", false);
        if (!m_Port->AttachStreamSocket(fd)) {
            close(fd);
            return false;
        }
        m_Port->SetCommProtocol(&protocol);
        io.SetTarget(m_Port.get());
        return m_Port->Start();
    }

    void Send(IOTxFrameBuffer const& objects, unsigned short address = 10)
    {
        // The link keeps a pointer to a queued frame until it is sent. The
        // channel keeps a copy that outlives its port thread, so a test that
        // ends early (a failed wait) leaves no pointer to a destroyed local.
        m_Sent.push_back(objects);
        // push_back on a deque leaves references to earlier elements valid, so queued frames keep
        // their addresses while more are sent; a vector could move them. The lambda may run after
        // Send has returned and therefore refers to this element, not to the parameter.
        IOTxFrameBuffer const& kept = m_Sent.back();
        m_Port->Post([this, &kept, address] {
            MessageHintsSend hints;
            hints.SetIntValue(1, address);
            hints.SetIntValue(2, 0xC0);
            hints.SetIntValue(3, 1);
            protocol.SendDataMessage(kept, hints);
        });
    }

    // The count runs over the whole record since the channel was made, so a later wait has to ask
    // for the total: 3 after 2 messages have already come.
    bool WaitFor(CallType type, size_t count)
    {
        return handler.WaitUntil([&](auto const& calls) {
            return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                     [&](auto const& c) { return c.type == type; })) >= count;
        });
    }

    bool WaitForLog(std::string const& text)
    {
        return handler.WaitUntil([&](auto const& calls) {
            return std::any_of(calls.begin(), calls.end(), [&](auto const& c) { return c.text == text; });
        });
    }

    // Reads the peer's lines until one starts with prefix; every line read is kept.
    bool ReadUntil(std::string const& prefix)
    {
        std::string line;
        // The limit of 30000 holds for one line, not for the whole search. Reading goes on where
        // the last call stopped, and after a true return the matching line is lines.back().
        while (peer.ReadLine(line, 30000)) {
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }

    // Looks through the lines already read and does not read more, so a ReadUntil that reaches
    // past the wanted line has to come first. Gives npos when no line starts with prefix.
    size_t IndexOf(std::string const& prefix, bool last = false) const
    {
        size_t found = std::string::npos;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(prefix, 0) == 0) {
                found = i;
                if (!last)
                    break;
            }
        }
        return found;
    }

    size_t CountOf(std::string const& prefix) const
    {
        return std::count_if(lines.begin(), lines.end(), [&](auto const& l) { return l.rfind(prefix, 0) == 0; });
    }

private:
    std::deque<IOTxFrameBuffer> m_Sent; // outlives the port and the link

public:
    ZVTestPythonPeer peer;
    CRecordingMessageHandler handler;
    ReconnectingPort io;
    CommProtocolDNP3Full protocol {&io, &handler, "DNP3", false, true, 1};
    std::vector<std::string> lines;

private:
    // Declared last and so destroyed first, while the protocol, io and handler it works with still
    // exist.
    std::unique_ptr<ConnectionPort> m_Port;
};

// A macro because GTEST_SKIP and ASSERT_NE return from the function they stand in; inside a helper
// they would leave just the helper and the test would run on. A missing module or a peer that
// cannot start skips the test, but a started peer without a port fails it.
#define START_PEER(channel)                                                                                           \
    if (!ZVTestPythonPeer::HasModules({"crcmod"}))                                                                    \
        GTEST_SKIP() << "Debian's python3-crcmod is not installed: the scripted outstation needs it";                 \
    if (!(channel).peer.Started())                                                                                    \
        GTEST_SKIP() << (channel).peer.Error();                                                                       \
    ASSERT_NE(0, (channel).peer.Port()) << (channel).peer.FirstLine()

std::vector<CRecordingMessageHandler::Call> Messages(CRecordingMessageHandler const& handler)
{
    std::vector<CRecordingMessageHandler::Call> messages;
    for (auto const& call : handler.GetCalls()) {
        if (call.type == CallType::ProcessRxMessage)
            messages.push_back(call);
    }
    return messages;
}

Bytes ResponseObjects(int fragments)
{
    Bytes bytes;
    for (int i = 0; i < fragments; ++i) {
        // Byte n of the joined response is 3n modulo 256 and must match what the script sends. The
        // second fragment starts with 300 & 0xFF = 0x2C, so lost or swapped fragments change the
        // result.
        for (int k = 0; k < 100; ++k)
            bytes.push_back(static_cast<unsigned char>(((i * 100 + k) * 3) & 0xFF));
    }
    return bytes;
}

} // namespace

TEST(DNP3OutstationPeer, ResetConfirmedAndUnconfirmedDataMultiFragmentAndUnsolicited)
{
    PeerChannel channel({"--stations", "10", "--fragments", "3", "--unsolicited"});
    START_PEER(channel);
    channel.protocol.AddDNP3Outstation(10);
    // Mode 1 confirms at the link just for messages of more than one frame: the 3-byte read goes
    // out without a link reset, the 300-byte request with it. Mode 2 in the later tests resets the
    // link for short messages too.
    channel.protocol.ConfigureDataLinkConfirm(1, 1, 2000);
    ASSERT_TRUE(channel.Connect());

    IOTxFrameBuffer const read = Objects({0x3C, 0x02, 0x06});
    channel.Send(read);
    ASSERT_TRUE(channel.WaitFor(CallType::ProcessRxMessage, 2));
    auto messages = Messages(channel.handler);
    EXPECT_EQ(ResponseObjects(3), messages[0].frame);
    EXPECT_EQ(0x81, messages[0].hints.GetIntValue(2));
    EXPECT_EQ(0, messages[0].hints.GetIntValue(4));
    EXPECT_EQ(Bytes({0x55, 0xAA}), messages[1].frame);
    EXPECT_EQ(0x82, messages[1].hints.GetIntValue(2));
    EXPECT_EQ(1, messages[1].hints.GetIntValue(4));
    EXPECT_TRUE(messages[1].hints.IsUnsolicited());
    ASSERT_TRUE(channel.ReadUntil("confirm 10"));
    EXPECT_EQ("confirm 10 uns=1 seq=0", channel.lines.back());
    EXPECT_EQ("request 10 fc=1 seq=1 len=3 data=3C0206", channel.lines[channel.IndexOf("request 10")]);
    EXPECT_EQ(std::string::npos, channel.IndexOf("rx 10 fn=0"));

    // A request that needs two frames: link reset, then confirmed frames.
    Bytes const longRequest = Pattern(300, 5);
    IOTxFrameBuffer const longObjects = Objects(longRequest);
    channel.Send(longObjects);
    ASSERT_TRUE(channel.WaitFor(CallType::ProcessRxMessage, 3));
    EXPECT_EQ(ResponseObjects(3), Messages(channel.handler)[2].frame);
    ASSERT_TRUE(channel.ReadUntil("request 10 fc=1 seq=2"));
    size_t const reset = channel.IndexOf("rx 10 fn=0");
    ASSERT_NE(std::string::npos, reset);
    // The peer prints its acknowledgement between two received frames, so these stand two lines
    // apart. FCB is 1 in the first frame after the reset and toggles to 0 in the second. The 302
    // bytes of the fragment (control, function, 300 of objects) split into 249 and 53.
    EXPECT_EQ("rx 10 fn=3 fcb=1", channel.lines[reset + 2]);
    EXPECT_EQ("rx 10 fn=3 fcb=0", channel.lines[reset + 4]);
    EXPECT_EQ("request 10 fc=1 seq=2 len=300 data=" + [&] {
        std::string hex = Hex(longRequest);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        return hex;
    }(), channel.lines.back());
    EXPECT_TRUE(channel.WaitFor(CallType::TxMessageComplete, 2));
    EXPECT_EQ(0u, channel.handler.Count(CallType::TxMessageFailed));
}

TEST(DNP3OutstationPeer, RetriesAfterSilenceAndAFailedMessageIsNeverSeenAgain)
{
    // With one retry the failed message uses up two of the three ignored resets and the next
    // message's first reset the third; its retry is the fourth reset and is answered. Hence 3
    // ignored and 4 received below.
    PeerChannel channel({"--stations", "10", "--silent", "10:3"});
    START_PEER(channel);
    channel.protocol.AddDNP3Outstation(10);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 1500); // room for a slow peer on a busy machine
    ASSERT_TRUE(channel.Connect());

    IOTxFrameBuffer const failed = Objects({0xA1, 0xA1, 0xA1});
    channel.Send(failed);
    ASSERT_TRUE(channel.WaitFor(CallType::TxMessageFailed, 1));
    // After the failure, the next message: its first reset is ignored, the retry goes through.
    IOTxFrameBuffer const next = Objects({0xA2, 0xA2});
    channel.Send(next);
    ASSERT_TRUE(channel.WaitFor(CallType::ProcessRxMessage, 1));
    ASSERT_TRUE(channel.ReadUntil("request 10"));
    // SEQ 1 went to the failed message and is not used again.
    EXPECT_EQ("request 10 fc=1 seq=2 len=2 data=A2A2", channel.lines.back());
    EXPECT_EQ(3u, channel.CountOf("ignored 10"));
    EXPECT_EQ(4u, channel.CountOf("rx 10 fn=0"));
    EXPECT_EQ(1u, channel.CountOf("request 10"));
    EXPECT_EQ(1u, channel.handler.Count(CallType::TxMessageFailed));
    ASSERT_TRUE(channel.WaitFor(CallType::TxMessageComplete, 1));
    // Nothing of the failed message reaches the outstation later either.
    IOTxFrameBuffer const last = Objects({0xA3});
    channel.Send(last);
    // Reading continues after the A2A2 request, so a late A1A1A1 would be the first match here and
    // fail the comparison.
    ASSERT_TRUE(channel.ReadUntil("request 10"));
    EXPECT_EQ("request 10 fc=1 seq=3 len=1 data=A3", channel.lines.back());
}

TEST(DNP3OutstationPeer, SecondOutstationWaitsWhileTheFirstWaitsForItsResponse)
{
    PeerChannel channel({"--stations", "10,11", "--delay-ack", "10:0.3"});
    START_PEER(channel);
    channel.protocol.AddDNP3Outstation(10);
    channel.protocol.AddDNP3Outstation(11);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    ASSERT_TRUE(channel.Connect());

    IOTxFrameBuffer const first = Objects({0x3C, 0x02, 0x06});
    IOTxFrameBuffer const second = Objects({0x3C, 0x03, 0x06});
    channel.Send(first, 10);
    channel.Send(second, 11);
    ASSERT_TRUE(channel.WaitFor(CallType::ProcessRxMessage, 2));
    ASSERT_TRUE(channel.ReadUntil("request 11"));
    size_t const firstFor11 = channel.IndexOf("rx 11");
    size_t const lastAckOf10 = channel.IndexOf("tx 10 ack", true);
    // npos is the largest size_t, so a missing line for station 11 would pass the comparison below
    // unless it is ruled out first.
    ASSERT_NE(std::string::npos, firstFor11);
    ASSERT_NE(std::string::npos, lastAckOf10);
    EXPECT_GT(firstFor11, lastAckOf10);
    EXPECT_EQ(0u, channel.handler.Count(CallType::TxMessageFailed));
    EXPECT_TRUE(channel.WaitFor(CallType::TxMessageComplete, 2));
}

TEST(DNP3OutstationPeer, LinkFailureAndRecovery)
{
    PeerChannel channel({"--stations", "10", "--close-on-data", "10"});
    START_PEER(channel);
    channel.protocol.AddDNP3Outstation(10);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    ASSERT_TRUE(channel.Connect());

    IOTxFrameBuffer const lost = Objects({0xB1});
    channel.Send(lost);
    ASSERT_TRUE(channel.WaitForLog("IOLinkFailed()"));
    // Waiting for the deletion makes the zero counts below meaningful: they are taken when the
    // message is gone, and show that a link failure reports neither its completion nor its
    // failure.
    EXPECT_TRUE(channel.WaitForLog("Delete AppMessage #1"));
    EXPECT_EQ(0u, channel.handler.Count(CallType::TxMessageComplete));
    EXPECT_EQ(0u, channel.handler.Count(CallType::TxMessageFailed));
    ASSERT_TRUE(channel.ReadUntil("closed"));

    ASSERT_TRUE(channel.Connect());
    IOTxFrameBuffer const next = Objects({0xB2});
    channel.Send(next);
    ASSERT_TRUE(channel.WaitFor(CallType::ProcessRxMessage, 1));
    ASSERT_TRUE(channel.ReadUntil("request 10"));
    size_t const reconnected = channel.IndexOf("connection 2");
    ASSERT_NE(std::string::npos, reconnected);
    // The first frame after reconnecting is a link reset, and SEQ starts at 1 again, whereas in
    // the retry test a failed message alone let SEQ run on to 2.
    EXPECT_EQ("rx 10 fn=0 fcb=0", channel.lines[reconnected + 1]);
    EXPECT_EQ("request 10 fc=1 seq=1 len=1 data=B2", channel.lines.back());
    EXPECT_TRUE(channel.WaitFor(CallType::TxMessageComplete, 1));
}

}  // namespace ZV_TEST_FILE_ID
