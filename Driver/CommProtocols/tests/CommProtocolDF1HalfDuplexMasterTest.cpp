// The DF1 half-duplex master on the loopback port with the test clock: poll
// and message frames byte for byte, the poll order and offline stations,
// send attempts, replies that are acknowledged but not delivered, and
// AddStation from another thread on a real port.
#include "CommProtocolDF1HalfDuplexMaster.h"

#include "DF1MelsecTestSupport.h"
#include "Crc16.h"
#include "FdPort.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

using M = CommProtocolDF1HalfDuplexMaster;

// The master's own node address. A reply must carry it in byte 0 to be delivered; the "other node"
// case below puts 3 there.
constexpr unsigned char Master = 1;
constexpr int ReplyTimeoutMs = 1000;
// Wait between a slave's answer and the master's next transmission, be it a poll, a message or an
// ACK.
constexpr int TurnaroundMs = 100;

// A slave's message frame (DLE STX ... DLE ETX BCC).
Bytes SlaveFrame(Bytes const& message)
{
    Bytes frame {0x10, 0x02};
    unsigned char sum = 0;
    for (unsigned char b : message) {
        frame.push_back(b);
        // A data byte equal to DLE is sent twice so that it cannot be taken for the start of DLE
        // ETX. It enters the sum once.
        if (b == 0x10)
            frame.push_back(0x10);
        sum = static_cast<unsigned char>(sum + b);
    }
    // For Answer the data sum is 0x112, so the BCC is 0x100 - 0x12 = EE. With two bytes in front,
    // seven of data and three behind, the frame has 12 bytes, the number seen in the
    // ReportDiscardedBytes(12) expectations.
    frame.insert(frame.end(), {0x10, 0x03, static_cast<unsigned char>(0u - sum)});
    return frame;
}

// Station 5 gives 10 05 05 FB. Station 16 equals DLE, so it is doubled but summed once: 10 05 10
// 10 F0. The flag after the slash is 0 for polls.
std::string PollOf(unsigned char station)
{
    Bytes poll {0x10, 0x05, station};
    if (station == 0x10)
        poll.push_back(0x10);
    poll.push_back(static_cast<unsigned char>(0u - station));
    return Hex(poll) + "/0";
}

// Our request to station 5 with TNS 0x1234, and the station's answer.
Bytes const Request {0x05, 0x01, 0x0F, 0x00, 0x34, 0x12, 0xA2};
// Byte 0 is the destination and byte 1 the source, so they are swapped against Request. The
// command is the request's 0F with 0x40 added, and the TNS is the same 0x1234, low byte first.
// Tests change single bytes of this to make replies that must not be delivered.
Bytes const Answer {0x01, 0x05, 0x4F, 0x00, 0x34, 0x12, 0x77};

struct Link : Rig {
    // The leading 0 in the config selects the BCC. sendAttempts counts all transmissions of a
    // message, the first included, so 2 means one repeat.
    explicit Link(unsigned char sendAttempts = 2)
        : protocol(&port, &handler, "AB", nullptr,
                   DF1HalfDuplexConfig {0, Master, sendAttempts, 0, ReplyTimeoutMs, TurnaroundMs}, false)
    {
        port.SetCommProtocol(&protocol);
    }
    void Send(Bytes const& bytes) { protocol.SendDataMessage(FrameOf(bytes), MessageHintsSend()); }
    // The station of each poll sent, in order ("M" for messages, "A" for
    // ACKs).
    std::string Steps() const
    {
        std::string steps;
        for (auto const& s : port.GetSends()) {
            // The second byte tells the frames apart: 05 is ENQ and so a poll, 01 is SOH and so a
            // message, and the rest counts as an ACK. Station 16 still reads correctly from byte
            // 2, since doubling adds its copy behind it.
            if (s.bytes.size() >= 2 && s.bytes[1] == 0x05)
                steps += std::to_string(s.bytes[2]) + " ";
            else if (s.bytes.size() >= 2 && s.bytes[1] == 0x01)
                steps += "M ";
            else
                steps += "A ";
        }
        return steps;
    }
    // Station 5 polled once and answered EOT, then polled again and
    // answered EOT: online, the link waiting out the turnaround.
    void StationFiveOnline()
    {
        protocol.AddStation(5);
        protocol.StartPolling();
        port.CompleteAllSends();
        // The EOT marks station 5 online and starts the turnaround delay. Forget then drops the
        // first poll from the record, so tests see just what happens from here on.
        port.Deliver({0x10, 0x04});
        Forget();
    }
    // Sends the request to station 5 and lets it acknowledge: the master
    // remembers TNS 0x1234 and polls station 5 next.
    void RequestAcknowledged()
    {
        StationFiveOnline();
        // The request arrives during the turnaround, so it is held until the delay ends and goes
        // out in place of the next poll. The slave's ACK starts another delay, after which station
        // 5 is polled. That poll is completed and unanswered on return, so a frame delivered next
        // counts as its answer.
        Send(Request);
        port.AdvanceTime(TurnaroundMs);
        port.CompleteAllSends();
        port.Deliver({0x10, 0x06});
        port.AdvanceTime(TurnaroundMs);
        port.CompleteAllSends();
        Forget();
    }

    M protocol;
};

} // namespace

TEST(CommProtocolDF1HalfDuplexMaster, FramesByteForByte)
{
    // 16 is the station number that equals DLE and therefore has to be doubled in the poll.
    for (unsigned char station : {5, 16}) {
        Link link;
        link.protocol.AddStation(station);
        link.protocol.StartPolling();
        EXPECT_EQ(link.Sends(), Lines {PollOf(station)});
        EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), ReplyTimeoutMs);
    }
    EXPECT_EQ(PollOf(5), "100505FB/0");
    EXPECT_EQ(PollOf(16), "10051010F0/0");

    // With no station ready a message goes at once.
    Link link;
    link.protocol.StartPolling();
    ASSERT_EQ(link.protocol.GetState(), M::StateNoStationsOnline);
    link.Send({0x05, 0x00, 0x0F, 0x00, 0x01, 0x00});
    // The BCC also covers the station and the STX: 05+02+05+0F+01 is 1C, which gives E4.
    // SlaveFrame sums data bytes alone, because a slave's frame has no station header.
    EXPECT_EQ(link.Sends(), Lines {"100105100205000F0001001003E4/2"});
    EXPECT_EQ(link.protocol.GetState(), M::StateSending);
    link.port.CompleteAllSends();
    link.port.Deliver({0x10, 0x06});
    EXPECT_EQ(link.Calls(), Lines {"TxMessageComplete(5, 1)"});
    EXPECT_EQ(link.protocol.GetState(), M::StatePollingTxDelay);
}

TEST(CommProtocolDF1HalfDuplexMaster, MessageToStationSixteenWithCrcDoublesTheStation)
{
    // Built by hand because Link fixes the first config field to 0, and this test needs 1 for the
    // CRC.
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    M link(&port, &handler, "AB", nullptr, DF1HalfDuplexConfig {1, Master, 2, 0, ReplyTimeoutMs, TurnaroundMs}, false);
    port.SetCommProtocol(&link);
    link.StartPolling();
    link.SendDataMessage(FrameOf({0x10, 0x01, 0x0F, 0x00, 0x10, 0x00}), MessageHintsSend());
    // CRC-16/ARC over 10 02 10 01 0F 00 10 00 03, low byte first.
    CCrc16 crc(0);
    // The CRC runs over the undoubled bytes: station, STX, data and ETX, without the DLEs in front
    // of STX and ETX.
    for (unsigned char b : {0x10, 0x02, 0x10, 0x01, 0x0F, 0x00, 0x10, 0x00, 0x03})
        crc.AddByte(b);
    // Three bytes of 10 are doubled here: the station in the header, the destination in the data
    // and the low TNS byte. The two CRC bytes follow DLE ETX as they are.
    Bytes expected {0x10, 0x01, 0x10, 0x10, 0x10, 0x02, 0x10, 0x10, 0x01, 0x0F, 0x00, 0x10, 0x10, 0x00, 0x10, 0x03,
                    crc.GetLo(), crc.GetHi()};
    ASSERT_EQ(port.GetSends().size(), 1u);
    EXPECT_EQ(Hex(port.GetSends()[0].bytes), Hex(expected));
}

TEST(CommProtocolDF1HalfDuplexMaster, PollOrderAndOfflineStations)
{
    Link link;
    // Added out of order on purpose: the polls must go in ascending order, 2 7 9, whatever the
    // order of the AddStation calls.
    for (unsigned char station : {9, 2, 7})
        link.protocol.AddStation(station);
    link.protocol.StartPolling();
    // Each EOT is followed by the next poll once the turnaround delay ends.
    for (int i = 0; i < 2; ++i) {
        link.port.CompleteAllSends();
        link.port.Deliver({0x10, 0x04});
        EXPECT_EQ(link.port.AdvanceTime(TurnaroundMs - 1), 0u);
        EXPECT_EQ(link.port.AdvanceTime(1), 1u);
    }
    EXPECT_EQ(link.Steps(), "2 7 9 ");
    // 9 stays silent: after the reply time-out it is offline and 2 follows.
    link.port.CompleteAllSends();
    // The time-out itself sends the poll to 2, with no turnaround delay in front, since no slave
    // has transmitted.
    EXPECT_EQ(link.port.AdvanceTime(ReplyTimeoutMs), 1u);
    EXPECT_FALSE(link.protocol.IsSlaveOnline(9));
    EXPECT_TRUE(link.protocol.IsSlaveOnline(2));
    long long offlineMs = 0;
    for (int i = 0; i < 100; ++i) {
        link.port.CompleteAllSends();
        std::string const steps = link.Steps();
        // The size check skips the "9 " of the first round, which ends at six characters; the loop
        // must stop at the second poll of 9. The limit of 100 rounds keeps a link that never
        // returns to 9 from looping forever.
        if (steps.size() > 6 && steps.substr(steps.size() - 2) == "9 ")
            break;
        link.port.Deliver({0x10, 0x04});
        link.port.AdvanceTime(TurnaroundMs);
        offlineMs += TurnaroundMs;
    }
    // 2 and 7 take turns until 9 has been offline for 5000 ms.
    std::string expected = "2 7 9 ";
    // Polls follow every 100 ms, starting with 2 at the moment 9 goes offline. That makes 50 polls
    // in 5000 ms, or 25 pairs, before 9 gets its turn again.
    for (int i = 0; i < 25; ++i)
        expected += "2 7 ";
    EXPECT_EQ(link.Steps(), expected + "9 ");
    EXPECT_EQ(offlineMs, 5000);
}

TEST(CommProtocolDF1HalfDuplexMaster, NoReadyStationCheckedEvery2500Ms)
{
    Link link;
    link.protocol.StartPolling();
    EXPECT_EQ(link.protocol.GetState(), M::StateNoStationsOnline);
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 2500);
    // The timer must re-arm itself each time: 5000 ms hold two checks of 2500 ms, and neither
    // sends anything.
    EXPECT_EQ(link.port.AdvanceTime(5000), 2u);
    EXPECT_EQ(link.Sends(), Lines {});
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 2500);
}

TEST(CommProtocolDF1HalfDuplexMaster, UnacknowledgedMessageGoesTwiceThenFails)
{
    Link link;
    link.StationFiveOnline();
    link.Send(Request);
    // The message was handed over during the turnaround, so it is pending and nothing has been
    // sent yet.
    EXPECT_EQ(link.protocol.GetState(), M::StatePollingPendingSendTxDelay);
    link.port.AdvanceTime(TurnaroundMs);
    link.port.CompleteAllSends();
    link.port.AdvanceTime(ReplyTimeoutMs);
    link.port.CompleteAllSends();
    EXPECT_EQ(link.Calls(), Lines {});
    // The second time-out uses up both attempts. The message fails, and polling resumes at once
    // with station 5.
    link.port.AdvanceTime(ReplyTimeoutMs);
    EXPECT_EQ(link.Steps(), "M M 5 ");
    EXPECT_EQ(link.Calls(), Lines {"TxMessageFailed(2)"});
    EXPECT_EQ(link.protocol.GetState(), M::StatePolling);
}

TEST(CommProtocolDF1HalfDuplexMaster, AnswerDeliveredAndAcknowledgedAfterTurnaround)
{
    Link link;
    link.RequestAcknowledged();
    link.port.Deliver(SlaveFrame(Answer));
    EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(01054F00341277)"});
    // The handler gets the answer at once, but the ACK is held back for the turnaround delay. The
    // next poll then waits until the ACK has been sent.
    EXPECT_EQ(link.protocol.GetState(), M::StatePollingDelayAck);
    EXPECT_EQ(link.port.AdvanceTime(TurnaroundMs - 1), 0u);
    link.port.AdvanceTime(1);
    link.port.CompleteAllSends();
    EXPECT_EQ(link.Sends(), (Lines {"1006/1", PollOf(5)}));
}

TEST(CommProtocolDF1HalfDuplexMaster, RepliesAcknowledgedButNotDelivered)
{
    Bytes otherNode = Answer;
    otherNode[0] = 3;
    Bytes otherTns = Answer;
    // Byte 4 is the low TNS byte, so the TNS becomes 0x1235 and no longer matches the request's
    // 0x1234.
    otherTns[4] = 0x35;
    struct Case {
        char const* name;
        std::vector<Bytes> frames;
        std::string log;
        Lines calls;
    } const cases[] = {
        {"duplicate", {SlaveFrame(Answer), SlaveFrame(Answer)}, "Received duplicate reply, ignoring",
         {"ProcessRxMessage(01054F00341277)", "ReportDiscardedBytes(12)"}},
        {"other node", {SlaveFrame(otherNode)}, "TODO: Route message to node 3", {"ReportDiscardedBytes(12)"}},
        {"stale TNS", {SlaveFrame(otherTns)}, "Ignore Rx Msg with TNS 1235h, Tx TNS was 1234h",
         {"ReportDiscardedBytes(12)"}},
        {"unknown station", {SlaveFrame(Answer)}, "Received reply from unknown station 5, ignoring",
         {"ReportDiscardedBytes(12)"}},
        // Three data bytes once the doubled DLEs are undone.
        {"short", {{0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03, 0xD0}},
         "*** Rx message of 3 bytes is too short, ignoring", {"ReportDiscardedBytes(11)", "ReportCommunicationError(1)"}},
    };
    for (auto const& c : cases) {
        Link link;
        link.RequestAcknowledged();
        // The poll to station 5 is already out when the station is removed, so its answer comes
        // from a station the master no longer knows. It still gets an ACK.
        if (std::string(c.name) == "unknown station")
            link.protocol.RemoveStation(5);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            link.port.Deliver(c.frames[i]);
            link.port.AdvanceTime(TurnaroundMs);
            // The ACK, then the next poll, which the next frame answers.
            link.port.CompleteAllSends();
            link.port.CompleteAllSends();
        }
        EXPECT_EQ(link.Calls(), c.calls) << c.name;
        EXPECT_TRUE(link.Logged(c.log)) << c.name;
        // RequestAcknowledged cleared the record, so the first send is the response to the first
        // frame. It must be an ACK even though the frame is dropped.
        EXPECT_EQ(link.Sends().front(), "1006/1") << c.name;
    }
}

TEST(CommProtocolDF1HalfDuplexMaster, PendingMessageLostIsReportedFailed)
{
    {
        // A repeated poll takes the line from the pending message.
        Link link;
        link.StationFiveOnline();
        // Lets the turnaround end first, so the poll is already on the line when Send is called.
        // The message therefore waits for the poll's answer instead of for a delay.
        link.port.AdvanceTime(TurnaroundMs);
        link.port.CompleteAllSends();
        link.Send(Request);
        EXPECT_EQ(link.protocol.GetState(), M::StatePollingPendingSend);
        link.port.AdvanceTime(ReplyTimeoutMs);
        EXPECT_EQ(link.Calls(), Lines {"TxMessageFailed(2)"});
        // Two polls and no M: the message is reported failed without ever having been sent.
        EXPECT_EQ(link.Steps(), "5 5 ");
        EXPECT_EQ(link.protocol.GetState(), M::StatePolling);
    }
    {
        // A bad frame while waiting for the ACK.
        Link link;
        link.StationFiveOnline();
        link.Send(Request);
        link.port.AdvanceTime(TurnaroundMs);
        link.port.CompleteAllSends();
        Bytes bad = SlaveFrame(Answer);
        // Flipping one bit turns the right BCC EE into EF, so just the check fails.
        bad.back() ^= 1;
        link.port.Deliver(bad);
        // The bad frame fails the message at once, although one of its two attempts is left.
        EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(12)", "ReportCommunicationError(2)",
                                        "TxMessageFailed(2)"}));
        EXPECT_EQ(link.protocol.GetState(), M::StatePollingTxDelay);
    }
}

TEST(CommProtocolDF1HalfDuplexMaster, ControlSequencesFromSlavesCounted)
{
    Link link;
    link.StationFiveOnline();
    // The bytes arrive during the turnaround, with no poll outstanding. The stray 41 is discarded
    // alone, DLE NAK and DLE ENQ as pairs, and the unknown DLE 41 byte by byte. The discards add
    // up to the seven bytes delivered, and each of the three DLE sequences counts one error.
    link.port.Deliver({0x41, 0x10, 0x15, 0x10, 0x05, 0x10, 0x41});
    EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(2)",
                                    "ReportCommunicationError(0)", "ReportDiscardedBytes(2)",
                                    "ReportCommunicationError(0)", "ReportDiscardedBytes(1)",
                                    "ReportCommunicationError(0)", "ReportDiscardedBytes(1)"}));
}

// A real port on one end of a socket pair: AddStation from the test's thread
// while no station is ready makes the port's thread poll.
class RecordingFdPort : public CFdPort {
public:
    using CFdPort::CFdPort;
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override
    {
        // Noted before the base class sends, so the entry exists by the time the other end of the
        // pair can read the poll.
        sentOnPortThread.push_back(IsPortThread());
        CFdPort::IOSendData(addressLength, address, flag, frame);
    }
    std::vector<bool> sentOnPortThread;
};

TEST(CommProtocolDF1HalfDuplexMaster, AddStationFromAnotherThreadPollsOnThePortsThread)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    CTestClock clock;
    CRecordingMessageHandler handler;
    RecordingFdPort port(nullptr, "pair", false);
    M link(&port, &handler, "AB", nullptr, DF1HalfDuplexConfig {0, Master, 2, 0, ReplyTimeoutMs, TurnaroundMs}, false);
    ASSERT_TRUE(port.AttachStreamSocket(fds[0]));
    port.SetCommProtocol(&link);
    ASSERT_TRUE(port.Start());
    // StartPolling is posted so that it runs on the port's thread, where the protocol does its
    // work once the port has started.
    ASSERT_TRUE(port.Post([&] { link.StartPolling(); }));
    // AddStation must not overtake StartPolling. If station 5 were already there when polling
    // began, the poll would come from StartPolling and show nothing about AddStation.
    ASSERT_TRUE(handler.WaitUntil([](auto const& calls) {
        for (auto const& c : calls)
            if (c.text == "Start polling...")
                return true;
        return false;
    }));
    // A third thread, neither the test's nor the port's. The join makes sure AddStation has
    // returned before the read begins.
    std::thread([&] { link.AddStation(5); }).join();
    unsigned char poll[4] = {};
    size_t got = 0;
    // If no poll comes, read gives up after 10 seconds and the test fails on the comparison below
    // instead of hanging.
    timeval tv {10, 0};
    setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // A stream socket may hand over the four bytes in pieces, so reading goes on until the poll is
    // whole.
    while (got < sizeof(poll)) {
        ssize_t const n = read(fds[1], poll + got, sizeof(poll) - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Stop comes before the record is read and before the locals go: link is destroyed before
    // port, and a running port thread could still call into it. The test closes fds[1] alone, as
    // fds[0] was handed to the port.
    port.Stop();
    close(fds[1]);
    EXPECT_EQ(Hex(Bytes(poll, poll + got)), "100505FB");
    EXPECT_EQ(port.sentOnPortThread, std::vector<bool> {true});
}

}  // namespace ZV_TEST_FILE_ID
