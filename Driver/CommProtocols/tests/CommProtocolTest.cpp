// The link protocol base on the framed test protocol, over the loopback
// port and the recording handler.
#include "CommProtocol.h"

#include "FramedTestProtocol.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageFilter.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// A protocol on a loopback port with a recording handler.
struct Bench {
    // The port and the protocol refer to each other: the protocol gets the port's address on
    // construction, and the port learns of the protocol in the body, before anything is delivered.
    explicit Bench(bool verbose = false, int protocolId = 0)
        : protocol(&port, &handler, protocolId, "Test", verbose)
    {
        port.SetCommProtocol(&protocol);
    }

    // The order of these members matters. They are built from top to bottom, so the clock exists
    // before the port that uses it, and the protocol, which points at port and handler, is built
    // last and destroyed first.
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CFramedTestProtocol protocol;
};

// Filler that can never start a frame: the values run from 0x10 to 0x6F and repeat after 96 bytes,
// so the start byte 0x7E does not occur.
Bytes Junk(unsigned int count)
{
    Bytes bytes(count);
    for (unsigned int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(0x10 + i % 0x60);
    return bytes;
}

// The header of a frame too long to complete, then filler: held whole.
Bytes IncompleteFrame(unsigned int count)
{
    // The two length bytes are FF FF, more than the 4096-byte buffer can ever hold, so no filler
    // completes the frame. The count must be at least 3: below that, the unsigned count - 3 wraps
    // to a huge size.
    Bytes bytes {CFramedTestProtocol::FrameStart, 0xFF, 0xFF};
    Bytes const rest = Junk(count - 3);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Gives one fixed answer for every frame and records its own deletion through a pointer. The bool
// behind it belongs to the test and must outlive the filter.
class FlagFilter : public MessageFilter {
public:
    FlagFilter(bool answer, bool* deleted) : m_Answer(answer), m_pDeleted(deleted) {}
    ~FlagFilter() override { *m_pDeleted = true; }
    bool IsRxFrameUnsolicited(IORxFrame const&) const override { return m_Answer; }

private:
    bool m_Answer;
    bool* m_pDeleted;
};

} // namespace

TEST(CommProtocol, BufferOperations)
{
    struct Case {
        char const* name;
        // Bytes put in the buffer before the action runs: either 0 or enough for the three header
        // bytes of IncompleteFrame.
        unsigned int held;
        bool verbose;
        std::function<void(CFramedTestProtocol&)> action;
        Lines calls;
        unsigned int heldAfter;
    };
    // The calls are compared in full and in order. Log lines with "***" are expected even without
    // verbose, those about processed bytes only with it. Discarding more than is held empties the
    // buffer, and with a report it names the 10 bytes asked for, not the 4 available. A framing
    // error reports the discard first, then the communication error and the failed send.
    Case const cases[] = {
        {"the 4097th byte is refused", 4096, false,
         [](CFramedTestProtocol& p) {
             // The buffer is full at 4096, so this byte is refused and nothing held is lost: the
             // count afterwards is still 4096.
             unsigned char const one = 0x55;
             EXPECT_FALSE(p.AppendIOReceiveData(1, &one));
         },
         {"ReportCommunicationError(0)", "TxMessageFailed(16)"}, 4096},
        {"a chunk that fits exactly", 4000, false,
         [](CFramedTestProtocol& p) {
             // 4000 + 96 = 4096 fills the buffer to its last byte and is no overflow, so no call
             // is expected.
             Bytes const rest = Junk(96);
             EXPECT_TRUE(p.AppendIOReceiveData(96, rest.data()));
         },
         {}, 4096},
        {"discarding more than is held", 4, false, [](CFramedTestProtocol& p) { p.DiscardRxBytes(10, false); },
         {"Log(*** Discard 10 bytes, but only 4 bytes available)"}, 0},
        {"discarding more than is held, reported", 4, false,
         [](CFramedTestProtocol& p) { p.DiscardRxBytes(10, true); },
         {"Log(*** Discard 10 bytes)", "ReportDiscardedBytes(10)",
          "Log(*** Discard 10 bytes, but only 4 bytes available)"},
         0},
        {"discarding nothing", 4, false, [](CFramedTestProtocol& p) { p.DiscardRxBytes(0, false); }, {}, 4},
        {"discarding nothing, verbose", 4, true, [](CFramedTestProtocol& p) { p.DiscardRxBytes(0, false); },
         {"Log(Discard 0 processed bytes)"}, 4},
        {"discarding processed bytes", 8, true, [](CFramedTestProtocol& p) { p.DiscardRxBytes(3, false); },
         {"Log(Discard 3 processed bytes)"}, 5},
        {"discarding with a report", 8, false, [](CFramedTestProtocol& p) { p.DiscardRxBytes(3, true); },
         {"Log(*** Discard 3 bytes)", "ReportDiscardedBytes(3)"}, 5},
        // Held: 7E, two length bytes, then 10 11 12 13 14.
        {"discarding before a start byte", 8, false, [](CFramedTestProtocol& p) { p.DiscardRxBytesBefore(0x12); },
         {"Log(*** Discard 5 bytes)", "ReportDiscardedBytes(5)"}, 3},
        {"discarding before a start byte already first", 8, false,
         [](CFramedTestProtocol& p) { p.DiscardRxBytesBefore(CFramedTestProtocol::FrameStart); }, {}, 8},
        {"discarding before a start byte not held", 8, false,
         [](CFramedTestProtocol& p) { p.DiscardRxBytesBefore(0xEE); },
         {"Log(*** Discard 8 bytes)", "ReportDiscardedBytes(8)"}, 0},
        {"resetting an empty buffer", 0, true, [](CFramedTestProtocol& p) { p.ResetInputBuffer(); }, {}, 0},
        {"resetting a buffer", 5, false, [](CFramedTestProtocol& p) { p.ResetInputBuffer(); },
         {"Log(*** Discard 5 bytes)", "ReportDiscardedBytes(5)"}, 0},
        {"a framing error", 6, false, [](CFramedTestProtocol& p) { p.ReportFramingError(); },
         {"Log(*** Discard 6 bytes)", "ReportDiscardedBytes(6)", "ReportCommunicationError(0)",
          "TxMessageFailed(16)"},
         0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(c.verbose);
        // IncompleteFrame cannot make an empty buffer, so a case that holds nothing starts from an
        // empty vector.
        Bytes const held = c.held > 0 ? IncompleteFrame(c.held) : Bytes();
        ASSERT_TRUE(bench.protocol.AppendIOReceiveData(c.held, held.data()));
        c.action(bench.protocol);
        EXPECT_EQ(bench.handler.Describe(), c.calls);
        // Fatal, because the comparison below reads that many bytes from the buffer.
        ASSERT_EQ(bench.protocol.GetRxByteCount(), c.heldAfter);
        // What stays of the held bytes is their tail, at the front.
        unsigned int const kept = std::min(c.heldAfter, c.held);
        // After discarding 3 of 8 bytes, kept is 5 and the last 5 of held must be at the front.
        // The min matters where the action appends: 4000 held and 4096 afterwards compares the
        // original 4000.
        EXPECT_TRUE(std::equal(held.end() - kept, held.end(), bench.protocol.GetRxBuffer()));
    }
}

TEST(CommProtocol, ReceivedBytesFramedInAnySplit)
{
    // Junk, frames of every size from 1 to 40 bytes and a framing error (a
    // zero length), delivered in chunks of several sizes. Junk is discarded
    // as it comes, so the discard reports depend on the split; their sum
    // does not.
    Bytes stream = Junk(5);
    std::vector<Bytes> payloads;
    for (unsigned int size = 1; size <= 40; ++size) {
        // Each payload starts with its own size and counts up, so no two are alike and a lost,
        // repeated or reordered frame shows. The highest value is 40 + 39 = 79, well below the
        // start byte 0x7E.
        Bytes payload(size);
        for (unsigned int i = 0; i < size; ++i)
            payload[i] = static_cast<unsigned char>(size + i);
        Bytes const frame = CFramedTestProtocol::Frame(payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
        payloads.push_back(payload);
    }
    // A start byte with length zero, the framing error. With it the stream has 5 + 940 + 3 = 948
    // bytes, the 940 being 40 headers of 3 bytes and 820 payload bytes.
    for (unsigned char const byte : {0x7E, 0x00, 0x00})
        stream.push_back(byte);

    // Chunks of 1 and 2 bytes cut through every 3-byte header, 7 and 64 cut frames at shifting
    // places, and the last size delivers everything at once.
    for (size_t chunk : {size_t {1}, size_t {2}, size_t {7}, size_t {64}, stream.size()}) {
        SCOPED_TRACE(chunk);
        Bench bench;
        for (size_t offset = 0; offset < stream.size(); offset += chunk) {
            // The last chunk may be shorter: in steps of 7, the 948 bytes end with a chunk of 3.
            size_t const count = std::min(chunk, stream.size() - offset);
            EXPECT_TRUE(bench.port.Deliver(stream.data() + offset, count));
        }
        EXPECT_EQ(bench.handler.GetMessages(), payloads);
        int discarded = 0;
        // Collects every call that is not a message, a log line or a discard, so an unexpected
        // kind of call fails the test instead of being passed over.
        Lines others;
        for (auto const& call : bench.handler.GetCalls()) {
            if (call.type == CRecordingMessageHandler::CallType::ReportDiscardedBytes)
                discarded += call.value;
            else if (call.type != CRecordingMessageHandler::CallType::ProcessRxMessage &&
                     call.type != CRecordingMessageHandler::CallType::Log)
                others.push_back(CRecordingMessageHandler::DescribeCall(call));
        }
        // The 5 junk bytes in front and the 3 of the bad header. A higher sum would mean that
        // bytes of good frames were dropped as well.
        EXPECT_EQ(discarded, 5 + 3);
        EXPECT_EQ(others, (Lines {"ReportCommunicationError(0)", "TxMessageFailed(16)"}));
        EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
    }
}

TEST(CommProtocol, OversizeChunkTakenInSlices)
{
    // 10,000 bytes of small frames in one chunk: every frame arrives, in order.
    {
        Bytes stream;
        std::vector<Bytes> payloads;
        // Payloads of 1 to 23 bytes make frames of 4 to 26. The loop adds one only while more than
        // 30 bytes are open, so at least 31 - 26 = 5 remain at the end, enough for a last frame
        // with a 3-byte header and 2 bytes of payload.
        while (10000 - stream.size() > 30) {
            // The parentheses are needed: this is a count and a fill value, where braces would
            // make a vector of two bytes. The fill value is the frame's index, cut to 8 bits.
            Bytes const payload(1 + payloads.size() % 23, static_cast<unsigned char>(payloads.size()));
            Bytes const frame = CFramedTestProtocol::Frame(payload);
            stream.insert(stream.end(), frame.begin(), frame.end());
            payloads.push_back(payload);
        }
        // Sized to bring the stream to exactly 10,000 bytes, more than twice what the buffer
        // holds.
        Bytes const last(10000 - stream.size() - 3, 0xAA);
        Bytes const frame = CFramedTestProtocol::Frame(last);
        stream.insert(stream.end(), frame.begin(), frame.end());
        payloads.push_back(last);
        ASSERT_EQ(stream.size(), 10000u);

        Bench bench;
        EXPECT_TRUE(bench.port.Deliver(stream));
        EXPECT_EQ(bench.handler.GetMessages(), payloads);
        // As many calls as payloads: together with the check above, nothing but the messages is in
        // this list.
        EXPECT_EQ(bench.handler.Describe(false).size(), payloads.size());
        EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
    }

    // 4096 held bytes that form no frame still overflow on the next byte,
    // whether it comes alone or in a long chunk that fills the buffer first.
    for (unsigned int extra : {1u, 5000u}) {
        SCOPED_TRACE(extra);
        Bench full;
        EXPECT_TRUE(full.port.Deliver(IncompleteFrame(4000)));
        // The first 96 bytes fill the buffer from 4000 to 4096; extra is what no longer fits, 1
        // byte or 5000.
        Bytes more = Junk(96 + extra);
        EXPECT_FALSE(full.port.Deliver(more));
        // One error and one failed send however much was left over: the 5000 surplus bytes must
        // not report once for each slice.
        EXPECT_EQ(full.handler.Describe(), (Lines {"ReportCommunicationError(0)", "TxMessageFailed(16)"}));
        // The overflow does not clear the buffer; the 4096 bytes stay held.
        EXPECT_EQ(full.protocol.GetRxByteCount(), 4096u);
    }
}

TEST(CommProtocol, FilterMarksForwardedMessagesUnsolicited)
{
    struct Case {
        char const* name;
        int filter; // -1 none, else its answer
        // Whether the hints are already marked when the message is forwarded. With no filter set,
        // that mark must pass through unchanged.
        bool protocolMarks;
        bool unsolicited;
    };
    Case const cases[] = {
        {"no filter", -1, false, false},
        {"no filter, marked by the protocol", -1, true, true},
        {"filter answering false", 0, false, false},
        {"filter answering true", 1, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the block that holds the bench, because the filter writes to it when
        // the protocol is destroyed at the end of that block.
        bool deleted = false;
        {
            Bench bench;
            if (c.filter >= 0)
                bench.protocol.SetRxMessageFilter(new FlagFilter(c.filter == 1, &deleted));
            for (int i = 0; i < 3; ++i) {
                // The hints belong to the protocol, and the same object is used for each message.
                // Without the reset, a mark from one pass would carry over to the next and hide a
                // filter that works only once.
                MessageHintsReceive& hints = *bench.protocol.GetReceiveMessageHints();
                hints.ResetHints();
                if (c.protocolMarks)
                    hints.SetUnsolicited();
                unsigned char const byte = static_cast<unsigned char>(i);
                bench.protocol.ForwardRxMessageToMessageHandler(hints, IORxFrameByteArray(&byte, 1));
            }
            auto const calls = bench.handler.GetCalls();
            // Fatal if nothing was forwarded, since the loop below would then pass without
            // checking any message.
            ASSERT_EQ(calls.size(), 3u);
            for (auto const& call : calls)
                EXPECT_EQ(call.hints.IsUnsolicited(), c.unsolicited);
        }
        // The protocol owns the filter.
        EXPECT_EQ(deleted, c.filter >= 0);
    }

    // A filter replaced by another is deleted then, not leaked.
    bool first = false;
    bool second = false;
    {
        Bench bench;
        bench.protocol.SetRxMessageFilter(new FlagFilter(true, &first));
        bench.protocol.SetRxMessageFilter(new FlagFilter(false, &second));
        // Checked while the bench is still alive: the replaced filter must go at the moment of
        // replacement, the current one not before the protocol does.
        EXPECT_TRUE(first);
        EXPECT_FALSE(second);
    }
    EXPECT_TRUE(second);
}

TEST(CommProtocol, TimerOnThePortsClock)
{
    Bench bench;
    bench.protocol.SetCommProtocolTimer(250);
    ASSERT_TRUE(bench.port.IsTimerArmed());
    EXPECT_EQ(bench.port.GetTimerDelayMilliseconds(), 250);
    // AdvanceTime returns how many timeouts fired: none after 249 ms, one when the last
    // millisecond makes it 250.
    EXPECT_EQ(bench.port.AdvanceTime(249), 0u);
    EXPECT_EQ(bench.port.AdvanceTime(1), 1u);
    EXPECT_EQ(bench.protocol.GetTimeoutCount(), 1u);
    // The timer fires once and is not armed again by itself.
    EXPECT_FALSE(bench.port.IsTimerArmed());

    // 0 arms for now: the next check fires it.
    bench.protocol.SetCommProtocolTimer(0);
    EXPECT_EQ(bench.port.GetTimerTime(), bench.clock.Now());
    EXPECT_EQ(bench.port.AdvanceTime(0), 1u);
    EXPECT_EQ(bench.protocol.GetTimeoutCount(), 2u);

    bench.protocol.SetCommProtocolTimer(100);
    bench.protocol.CancelCommProtocolTimer();
    // A cancelled timer has the time "never". The long advance that follows shows that no timeout
    // is left pending, and the count stays at 2.
    EXPECT_TRUE(bench.port.GetTimerTime().IsNever());
    EXPECT_EQ(bench.port.AdvanceTime(1000), 0u);
    EXPECT_EQ(bench.protocol.GetTimeoutCount(), 2u);
}

TEST(CommProtocol, SendWrappersAndBaseSend)
{
    Bench bench(false, 7);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    // The length 3 leaves out the literal's terminating zero.
    frame.PutBytes(reinterpret_cast<unsigned char const*>("abc"), 3);
    unsigned char const address[] = {1, 2, 3, 4, 5};

    // The three SendData forms are called through the base class. Each must arrive at the port's
    // own send, with the parts the caller did not give filled in as flag 0 and an empty address.
    CFullDuplexIO& io = bench.port;
    io.SendData(&frame);
    io.SendData(static_cast<unsigned char>(3), &frame);
    io.SendData(sizeof(address), address, &frame);
    MessageHintsSend hints;
    // A value the base send must ignore: the completion checked at the end still carries detail 0,
    // not 99.
    hints.SetIntValue(0, 99);
    bench.protocol.SendDataMessage(frame, hints);

    struct Expected {
        unsigned char flag;
        Bytes address;
    };
    // In the order of the calls above: plain, with flag 3, with an address, and through
    // SendDataMessage.
    Expected const expected[] = {{0, {}}, {3, {}}, {0, Bytes(address, address + 5)}, {0, {}}};
    auto const& sends = bench.port.GetSends();
    // Fatal, as the loop below indexes four sends.
    ASSERT_EQ(sends.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sends[i].bytes, (Bytes {'a', 'b', 'c'}));
        EXPECT_EQ(sends[i].flag, expected[i].flag);
        EXPECT_EQ(sends[i].address, expected[i].address);
    }

    // The base completion names the protocol id with detail 0.
    EXPECT_TRUE(bench.port.CompleteSend());
    EXPECT_EQ(bench.handler.Describe(), (Lines {"TxMessageComplete(7, 0)"}));
}

TEST(CommProtocol, LogKeepaliveAndHints)
{
    // Comes before the handler, which keeps a pointer to it and so must be destroyed first.
    COutputLogToString log;
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler(&log);
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        // Log and handler are shared by both passes, so the lines of the first have to go before
        // the second is compared.
        log.Clear();
        handler.Clear();
        CFramedTestProtocol protocol(&port, &handler, 2, "Line 1", verbose);
        EXPECT_EQ(protocol.GetReceiveMessageHints()->GetProtocolId(), 2);
        EXPECT_EQ(protocol.GetIO(), &port);
        EXPECT_EQ(protocol.GetMessageHandler(), &handler);
        protocol.PrintLog("always %d", 1);
        protocol.PrintVerboseLog("verbose %s", "only");
        protocol.CallProcessRxKeepaliveOnMessageHandler();
        Lines expected {"Log(always 1)"};
        // The text log carries the protocol's name before each line, while the handler's recorded
        // calls hold the bare message.
        std::string text = "Line 1: always 1\n";
        if (verbose) {
            expected.push_back("Log(verbose only)");
            text += "Line 1: verbose only\n";
        }
        // Added after the optional verbose line to keep the order of the calls. The keepalive
        // writes nothing to the text log.
        expected.push_back("ProcessRxKeepalive()");
        EXPECT_EQ(handler.Describe(), expected);
        EXPECT_EQ(log.GetOutputLog(), text);
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others, because the check starts
// a child process and is best done before threads exist.
TEST(CommProtocolDeathTest, BaseBreakIsFatal)
{
    // A port that does not override IOSendBreak.
    class NoBreakPort : public CFullDuplexIO {
    public:
        // These two overrides make the class concrete, leaving IOSendBreak to the base.
        void SetCommProtocolTimeout(CZVTimestamp const&) override {}
        void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const*) override {}
    };
    NoBreakPort port;
    // The pattern is a regular expression, hence the escaped parentheses. It must match the
    // child's error output, function signature first and source path after it, so renaming or
    // moving IOSendBreak means changing it here.
    EXPECT_DEATH(port.IOSendBreak(0),
                 "virtual void CFullDuplexIO::IOSendBreak\\(int\\).*Driver/CommProtocols/FullDuplexIO");
}

}  // namespace ZV_TEST_FILE_ID
