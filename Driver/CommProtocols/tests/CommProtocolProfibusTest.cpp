// FDL telegram recognition and the single-request master, on the loopback
// port with the test clock.
#include "CommProtocolProfibus.h"
#include "CommProtocolProfibusMaster.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using P = CommProtocolProfibus;
using M = CommProtocolProfibusMaster;

// Bytes are separated by one blank with none before the first, so the four-byte buffer holds a
// blank, two digits and the terminator.
std::string Hex(Bytes const& bytes)
{
    std::string text;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof(hex), i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

// The cast after each addition keeps the total modulo 256, which is the FCS rule of these
// telegrams. For Request it adds 02 + 00 + 6C + 32 and gives A0, the second last byte of the frame
// expected on the wire.
unsigned char Sum(Bytes const& bytes)
{
    unsigned char sum = 0;
    for (unsigned char b : bytes)
        sum = static_cast<unsigned char>(sum + b);
    return sum;
}

// The FCS covers the two addresses and the function code, not the delimiters. SD1(2, 0, 0x08)
// therefore carries FCS 0x0A at index 4 and the end byte at index 5, the two positions the damaged
// copies change.
Bytes SD1(unsigned char da, unsigned char sa, unsigned char fc)
{
    return {P::SD1, da, sa, fc, Sum({da, sa, fc}), P::ED};
}

// The body starts with DA, SA and FC, and the length byte, written twice, counts these together
// with the data. The casts would cut a body above 255 bytes; the longest one built here has 249.
Bytes SD2(Bytes const& body)
{
    Bytes frame {P::SD2, static_cast<unsigned char>(body.size()), static_cast<unsigned char>(body.size()), P::SD2};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(Sum(body));
    frame.push_back(P::ED);
    return frame;
}

// This format carries no length byte, so the receiver has to know the size beforehand. The callers
// pass eleven bytes (DA, SA, FC and eight data bytes), which makes a telegram of 14 bytes.
Bytes SD3(Bytes const& body)
{
    Bytes frame {P::SD3};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(Sum(body));
    frame.push_back(P::ED);
    return frame;
}

Bytes Join(std::vector<Bytes> const& parts)
{
    Bytes all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The constructor registers the protocol with the port only after both exist, so that delivered
// bytes and timer events reach it. Each test or table row builds its own Link and so starts
// without leftover state.
template <typename Protocol> struct Link {
    Link() : protocol(&port, &handler, "PPI", false) { port.SetCommProtocol(&protocol); }

    void Send(Bytes const& bytes)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        protocol.SendDataMessage(frame, MessageHintsSend());
    }

    Lines Sends() const
    {
        Lines lines;
        for (auto const& send : port.GetSends())
            lines.push_back(Hex(send.bytes));
        return lines;
    }

    // Only the recorded sends and calls are dropped. The protocol keeps its master state and frame
    // count bit, so a test can check what the next request looks like after an earlier exchange.
    void Forget()
    {
        port.ClearSends();
        handler.Clear();
    }

    // The order of these members matters: the port is built on the clock, and the protocol takes
    // the addresses of port and handler. C++ constructs them in this order and destroys them in
    // reverse, so the protocol goes first.
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    Protocol protocol;
};

// Compares whole lines, so a log text with any extra prefix or suffix does not count as found.
bool Has(Lines const& lines, std::string const& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Station 2 is addressed from station 0 with function code 0x6C and one data byte. Answer has the
// two addresses swapped, which the master demands before it accepts a reply.
Bytes const Request {0x02, 0x00, 0x6C, 0x32};
Bytes const Answer = SD2({0x00, 0x02, 0x08, 0x32, 0x01});

} // namespace

// Each row is delivered as one chunk to a fresh protocol. Messages and other handler calls are
// compared as two separate lists, so the order between a telegram and an error report is not
// checked.
TEST(CommProtocolProfibus, RecognisesTelegrams)
{
    struct Case {
        char const* name;
        Bytes bytes;
        std::vector<Bytes> telegrams;
        Lines calls; // besides the telegrams
        char const* log;
    };
    Bytes badFcs = SD1(2, 0, 0x08);
    // Turns the FCS 0x0A into 0x0B, the pair named in the expected log line.
    badFcs[4] ^= 1;
    Bytes badEd = SD1(2, 0, 0x08);
    badEd[5] = 0x17;
    Bytes mismatch = SD2({0, 2, 8, 1});
    mismatch[2] = 5;
    Bytes badHeader = SD2({0, 2, 8, 1});
    badHeader[3] = 0x69;
    Bytes badVarFcs = SD2({0, 2, 8, 1});
    // Index 8 is the FCS, after four header and four body bytes. The sum 00 + 02 + 08 + 01 is 0x0B
    // and becomes 0x0A.
    badVarFcs[8] ^= 1;
    Bytes const sd3 = SD3({0, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    // After an error the byte that failed is examined again. In "fixed FCS" four bytes go with the
    // error, the wrong FCS and the end byte follow as two more, and the SC is still found: 4 + 2 +
    // 1 makes the seven bytes delivered. "LE 250" accounts for only three of its four bytes,
    // because the last one may start a telegram and is kept. The LE 249 body consists of 0x68
    // bytes to show that delimiters inside the data do not restart the scan.
    std::vector<Case> const cases {
        {"SC", {P::SC}, {{P::SC}}, {}, nullptr},
        {"SD1", SD1(0, 2, 0x08), {SD1(0, 2, 0x08)}, {}, nullptr},
        {"SD2", Answer, {Answer}, {}, nullptr},
        {"SD3 at the standard length", sd3, {sd3}, {}, nullptr},
        {"SD2 LE 249", SD2(Bytes(249, 0x68)), {SD2(Bytes(249, 0x68))}, {}, nullptr},
        {"garbage counted once per chunk", Join({{0x01, 0x02, 0x03}, {P::SC}, {0x04}}), {{P::SC}},
         {"ReportDiscardedBytes(4)"}, nullptr},
        {"fixed FCS", Join({badFcs, {P::SC}}), {{P::SC}},
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(4)", "ReportDiscardedBytes(2)"},
         "**** Rx frame FCS error Expected 0x0A, Rx 0x0B"},
        {"fixed ED", badEd, {}, {"ReportCommunicationError(0)", "ReportDiscardedBytes(5)", "ReportDiscardedBytes(1)"},
         "**** Rx framing error"},
        {"length mismatch", mismatch, {},
         {"ReportCommunicationError(0)", "ReportDiscardedBytes(2)", "ReportDiscardedBytes(1)", "ReportDiscardedBytes(7)"},
         "**** Rx framing error, length missmatch"},
        {"variable header", badHeader, {},
         {"ReportCommunicationError(0)", "ReportDiscardedBytes(3)", "ReportDiscardedBytes(7)"},
         "**** Rx framing error, invalid variable length header"},
        {"variable FCS", badVarFcs, {},
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(8)", "ReportDiscardedBytes(2)"},
         "**** Rx frame FCS error Expected 0x0B, Rx 0x0A"},
        // LE 3 rejects the SD2; the scan restarts at the length byte.
        {"LE 3 rescanned from the length byte", Join({{P::SD2, 0x03}, SD1(0, 2, 0x08)}), {SD1(0, 2, 0x08)},
         {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)"}, nullptr},
        // The truncated telegram takes the next start delimiter for its FCS;
        // the delimiter then starts the next telegram.
        {"truncated SD1, then SD2", Join({{P::SD1, 0x02, 0x00, 0x08}, Answer}), {Answer},
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(4)"}, "**** Rx frame FCS error Expected 0x0A, Rx 0x68"},
        {"LE 250", {P::SD2, 250, 250, P::SD2}, {}, {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(2)"}, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link<P> link;
        link.port.Deliver(c.bytes);
        EXPECT_EQ(link.handler.GetMessages(), c.telegrams);
        Lines calls;
        // Telegrams were already compared through GetMessages, so their lines are left out here.
        for (auto const& line : link.handler.Describe(false))
            if (line.rfind("ProcessRxMessage", 0) != 0)
                calls.push_back(line);
        EXPECT_EQ(calls, c.calls);
        if (c.log != nullptr) {
            EXPECT_TRUE(Has(link.handler.GetLogLines(), c.log)) << c.log;
        }
    }
}

// The stream is 11 + 1 + 6 = 18 bytes, and the loop cuts it at 17 places, so both chunks hold at
// least one byte. A partial telegram must survive between two deliveries.
TEST(CommProtocolProfibus, TelegramsInAnySplit)
{
    Bytes const wire = Join({Answer, {P::SC}, SD1(0, 2, 0x08)});
    for (size_t split = 1; split < wire.size(); ++split) {
        SCOPED_TRACE(split);
        Link<P> link;
        link.port.Deliver(wire.data(), split);
        link.port.Deliver(wire.data() + split, wire.size() - split);
        EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {Answer, {P::SC}, SD1(0, 2, 0x08)}));
    }
}

TEST(CommProtocolProfibus, LinkFailureDropsAPartialTelegram)
{
    Link<P> link;
    // Three of the four header bytes. Without the reset on link failure, the SC that follows would
    // be taken as the fourth header byte and be lost.
    link.port.Deliver({P::SD2, 5, 5});
    link.port.FailLink();
    link.port.Deliver({P::SC});
    EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {{P::SC}}));
}

TEST(CommProtocolProfibusMaster, RequestAcknowledgedThenPolled)
{
    Link<M> link;
    link.Send(Request);
    EXPECT_EQ(link.Sends(), (Lines {"68 04 04 68 02 00 6C 32 A0 16"}));
    // The response timer is already armed here, before the port has reported the send complete.
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), M::ResponseTimeoutMs);
    // Each send that leaves is reported complete, as for every protocol
    // that keeps the port's completion.
    link.port.CompleteAllSends();
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageComplete(0, 0)"}));
    link.handler.Clear();
    link.port.Deliver({P::SC});
    // The SC does not finish the request. It replaces the response time-out with a short wait,
    // after which the master asks for the answer itself.
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), M::PollDelayMs);
    link.port.AdvanceTime(M::PollDelayMs);
    // The poll is a telegram without data, with FCS 02 + 00 + 5C = 5E. Against the request's 0x6C,
    // function code 0x5C has the frame count bit (0x20) cleared and its valid bit (0x10) set.
    EXPECT_EQ(link.Sends().back(), "10 02 00 5C 5E 16");
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), M::PollResponseTimeoutMs);
    link.port.Deliver(Answer);
    // The handler gets the whole telegram, delimiters, length bytes and FCS included, not just the
    // data.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ProcessRxMessage(6805056800020832013D16)"}));
    EXPECT_EQ(link.protocol.GetMasterState(), M::MasterIdle);
    EXPECT_FALSE(link.port.IsTimerArmed());
    // Two answers toggled FCB twice: the next request carries FCB 1, FCV 1.
    link.Forget();
    link.Send(Request);
    EXPECT_EQ(link.Sends(), (Lines {"68 04 04 68 02 00 7C 32 B0 16"}));
}

TEST(CommProtocolProfibusMaster, Answers)
{
    struct Case {
        char const* name;
        std::vector<Bytes> replies;
        Lines calls;
        M::MasterState state;
        char const* log;
    };
    // A reply from or to a wrong station is reported as discarded in full, 10 bytes for the SD2
    // and 6 for the SD1, and leaves the request open. The last row shows that the right answer is
    // still accepted afterwards. An echo of the request is dropped without a report.
    std::vector<Case> const cases {
        {"SD2 completes", {Answer}, {"ProcessRxMessage(6805056800020832013D16)"}, M::MasterIdle, nullptr},
        {"SD3 completes", {SD3({0, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8})}, {"ProcessRxMessage(A200020801020304050607082E16)"},
         M::MasterIdle, nullptr},
        {"SD1 refusal fails with 64 and is forwarded", {SD1(0, 2, 0x02)},
         {"TxMessageFailed(64)", "ProcessRxMessage(1000020204" "16)"}, M::MasterIdle, nullptr},
        {"SD1 acknowledgement polls", {SD1(0, 2, 0x00)}, {}, M::MasterPollDue, nullptr},
        {"own request echoed is ignored", {SD2({0x02, 0x00, 0x6C, 0x32})}, {}, M::MasterAwaitingResponse, nullptr},
        {"another station", {SD2({0x00, 0x05, 0x08, 0x01})}, {"ReportDiscardedBytes(10)"},
         M::MasterAwaitingResponse, "*** Reply SA 5 does not match request DA 2"},
        {"another master", {SD1(0x07, 0x02, 0x08)}, {"ReportDiscardedBytes(6)"}, M::MasterAwaitingResponse,
         "*** Reply DA 7 does not match request SA 0"},
        {"another station, then the answer", {SD2({0x00, 0x05, 0x08, 0x01}), Answer},
         {"ReportDiscardedBytes(10)", "ProcessRxMessage(6805056800020832013D16)"}, M::MasterIdle, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link<M> link;
        link.Send(Request);
        link.port.CompleteAllSends();
        // Removes the TxMessageComplete of the request, so that the calls compared below come from
        // the replies alone.
        link.Forget();
        for (Bytes const& reply : c.replies)
            link.port.Deliver(reply);
        EXPECT_EQ(link.handler.Describe(false), c.calls);
        EXPECT_EQ(link.protocol.GetMasterState(), c.state);
        if (c.log != nullptr) {
            EXPECT_TRUE(Has(link.handler.GetLogLines(), c.log)) << c.log;
        }
    }
}

TEST(CommProtocolProfibusMaster, TimeoutsRestartTheFrameCount)
{
    struct Case {
        char const* name;
        bool acknowledged; // SC first, so the time-out is the poll's
        long long waitMs;
    };
    std::vector<Case> const cases {
        {"no answer to the request", false, M::ResponseTimeoutMs},
        {"no answer to the poll", true, M::PollDelayMs + M::PollResponseTimeoutMs},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link<M> link;
        link.Send(Request);
        link.port.CompleteAllSends();
        if (c.acknowledged)
            link.port.Deliver({P::SC});
        link.handler.Clear();
        // Stopping one millisecond short shows that nothing is reported early; the next step of 1
        // ms then hits the limit exactly.
        link.port.AdvanceTime(c.waitMs - 1);
        EXPECT_TRUE(link.handler.Describe(false).empty());
        link.port.AdvanceTime(1);
        EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageFailed(2)", "ReportCommunicationError(3)"}));
        EXPECT_TRUE(Has(link.handler.GetLogLines(), "*** Timeout waiting for response"));
        EXPECT_EQ(link.protocol.GetFCState(2), M::InitialFCState);
        EXPECT_EQ(link.protocol.GetMasterState(), M::MasterIdle);
        link.Forget();
        link.Send(Request);
        // The function code is 0x6C again. In the acknowledged row the SC had already moved the
        // count on, so without the reset the request would go out with another code.
        EXPECT_EQ(link.Sends(), (Lines {"68 04 04 68 02 00 6C 32 A0 16"}));
    }
}

// Neither event belongs to a request. The time-out leaves only a log line, while the unexpected
// telegram is also counted as 11 discarded bytes.
TEST(CommProtocolProfibusMaster, IdleEvents)
{
    Link<M> link;
    link.protocol.ProcessCommProtocolTimeout();
    EXPECT_TRUE(Has(link.handler.GetLogLines(), "*** Timeout in idle state?"));
    link.port.Deliver(Answer);
    EXPECT_TRUE(Has(link.handler.GetLogLines(), "*** RX MSG when not in rx state?"));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportDiscardedBytes(11)"}));
}

TEST(CommProtocolProfibusMaster, RequestLengthLimits)
{
    struct Case {
        size_t length;
        bool sent;
    };
    // The limits are tested from both sides: 4 and 249 pass, while 3 and 250 are refused at once
    // with failure code 16 and nothing reaches the port.
    for (Case const& c : {Case {3, false}, Case {4, true}, Case {249, true}, Case {250, false}, Case {300, false}}) {
        SCOPED_TRACE(c.length);
        Link<M> link;
        Bytes request(c.length, 0x01);
        // Puts a request function code at the FC position, so that only the length decides the
        // outcome.
        if (c.length >= 3)
            request[2] = 0x6C;
        link.Send(request);
        EXPECT_EQ(link.port.GetSends().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(link.handler.Describe(false), c.sent ? Lines {} : Lines {"TxMessageFailed(16)"});
        if (c.sent) {
            Bytes const& frame = link.port.GetSends()[0].bytes;
            // The six added bytes are the four of the header, the FCS and the end byte. The
            // longest request thus gives a frame of 255 bytes.
            EXPECT_EQ(frame.size(), c.length + 6);
            EXPECT_EQ(frame[1], c.length);
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
