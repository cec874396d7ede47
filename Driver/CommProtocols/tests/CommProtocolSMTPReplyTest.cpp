// SMTP replies: parsing of their lines and codes, and framing of whole
// replies out of the received stream in every split.
#include "CommProtocolSMTPReply.h"
#include "SMTPServerReply.h"

#include "IORxFrameByteArray.h"
#include "LoopbackPort.h"
#include "OutputLog.h"
#include "RecordingMessageHandler.h"
#include "StreamSplitCheck.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Cat;
using StreamSplit::Hex;
using StreamSplit::Outcome;
using StreamSplit::Text;

TEST(SMTPServerReply, ParseReply)
{
    // Lines right at the length limit and one past it: "250 " is 4 characters, so 508 more make
    // 512 and 509 make 513. The CR LF is not counted, which is why the accepted line consumes 514
    // bytes.
    std::string const line512 = "250 " + std::string(508, 'a');
    std::string const line513 = "250 " + std::string(509, 'a');
    struct Case {
        char const* name;
        std::string bytes;
        bool valid;
        bool complete;
        // How far the parser got. "250-first\r\n" is 11 bytes and "250 last\r\n" is 10, so the
        // first case expects 21 and the trailing "rest" stays untouched.
        unsigned int consumed;
        std::vector<std::string> lines; // "code|last|text"
        bool success;
    };
    // Valid and complete are separate answers. A prefix that may still become a reply is valid but
    // incomplete, and an unfinished line is consumed without being listed. A broken line makes the
    // reply invalid but keeps the whole lines before it: in "250-a\r\n250 ok\rX\n" parsing stops
    // after 7 + 7 = 14 bytes, at the X that stands where LF was due, and "250-a" is still listed.
    Case const cases[] = {
        {"multi-line", "250-first\r\n250 last\r\nrest", true, true, 21, {"250|0|first", "250|1|last"}, true},
        {"354 go ahead", "354 go ahead\r\n", true, true, 14, {"354|1|go ahead"}, true},
        {"550 no", "550 no\r\n", true, true, 8, {"550|1|no"}, false},
        {"a code alone", "220\r\n", true, true, 5, {"220|1|"}, true},
        {"199 and 400 are not success", "199 x\r\n", true, true, 7, {"199|1|x"}, false},
        {"399 is success", "399 x\r\n", true, true, 7, {"399|1|x"}, true},
        {"no number: code 0", "hello\r\n", true, true, 7, {"0|1|hello"}, false},
        {"white space after the code", "250 \t  ok\r\n", true, true, 11, {"250|1|ok"}, true},
        {"a huge number", "99999999999999 x\r\n", true, true, 18, {"99999|1|x"}, false},
        {"white space before the code", " 250 ok\r\n", true, true, 9, {"250|1|ok"}, true},
        {"a signed number, as strtol reads it", "-250 ok\r\n", true, true, 9, {"-250|1|ok"}, false},
        {"continuation only", "250-a\r\n", true, false, 7, {"250|0|a"}, true},
        {"ends before CR", "250 ok", true, false, 6, {}, false},
        {"ends after CR", "250 ok\r", true, false, 6, {}, false},
        {"CR without LF", "250-a\r\n250 ok\rX\n", false, false, 14, {"250|0|a"}, false},
        {"512 characters", line512 + "\r\n", true, true, 514, {"250|1|" + std::string(508, 'a')}, true},
        {"513 characters", line513 + "\r\n", false, false, 512, {}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SMTPServerReply reply;
        // A value no case expects, so a ParseReply that left consumed unset would fail in every
        // case.
        unsigned int consumed = 9999;
        IORxFrameByteArray frame(reinterpret_cast<unsigned char const*>(c.bytes.data()),
                                 static_cast<unsigned int>(c.bytes.size()));
        reply.ParseReply(frame, consumed);
        EXPECT_EQ(reply.IsValidReply(), c.valid);
        EXPECT_EQ(reply.IsCompleteReply(), c.complete);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(reply.IsReplySuccessCode(), c.success);
        // Each line is flattened to "code|last|text", so one comparison checks the number of
        // lines, their order and all three properties.
        std::vector<std::string> lines;
        for (auto const& line : reply.GetReplies())
            lines.push_back(std::to_string(line.GetReplyCode()) + "|" + (line.IsLastLine() ? "1" : "0") + "|" +
                            line.GetReplyText());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SMTPServerReply, LogsEachLineAndClears)
{
    // The "%s" is deliberate: it must reach the log as it stands, which fails if reply text is
    // ever used as a format string.
    std::string const bytes = "250-one\r\n250 two %s\r\n";
    SMTPServerReply reply;
    unsigned int consumed = 0;
    reply.ParseReply(IORxFrameByteArray(reinterpret_cast<unsigned char const*>(bytes.data()),
                                        static_cast<unsigned int>(bytes.size())),
                     consumed);
    COutputLogToString log;
    reply.LogReplies(&log);
    std::string first;
    log.GetFirstLine(first);
    EXPECT_EQ(first, "250-one");
    // The separator after the code survives, "-" on a continuation and a space on the last line,
    // while each CR LF becomes a single newline.
    EXPECT_EQ(log.GetOutputLog(), "250-one\n250 two %s\n");
    // Clear has to drop the success state along with the lines, or a reused object would still
    // answer for the 250 it parsed before.
    reply.Clear();
    EXPECT_TRUE(reply.GetReplies().empty());
    EXPECT_FALSE(reply.IsReplySuccessCode());
}

TEST(CommProtocolSMTPReply, RepliesInEverySplit)
{
    // A factory instead of one protocol object, since the protocol is bound to the port and
    // handler that the split check passes in.
    auto const make = [](CLoopbackPort& port, CRecordingMessageHandler& handler) {
        return std::unique_ptr<CommProtocol>(new CommProtocolSMTPReply(&port, &handler, 0, "SMTP", false));
    };
    std::string const ehlo = "250-host\r\n250-PIPELINING\r\n250 SIZE 1000\r\n";
    std::string const tail = "250 tail looks like a reply\r\n";
    // The 513th character is the "2" of tail. A framer that dropped just the 512 x's and started
    // afresh would forward the tail as a reply of its own; the whole line, 512 + 29 = 541 bytes,
    // must go instead.
    std::string const long513 = std::string(512, 'x') + tail;
    std::string const long512 = "250 " + std::string(508, 'y') + "\r\n";
    struct Case {
        char const* name;
        std::string stream;
        std::vector<std::string> replies;
        int discarded;
        // Bytes still buffered when the stream ends. In the case with 7, "250-a\r\n" is a whole
        // line but not a whole reply, so it waits for its last line.
        unsigned int held;
    };
    // A malformed line takes its whole reply with it. For the CR without LF, the 7 bytes of
    // "250-a\r\n" and the 14 through the next LF make the 21 discarded, including the "250 c"
    // inside that looks like a reply. A line already too long is discarded without waiting for its
    // LF, so the 700 z's leave nothing held.
    Case const cases[] = {
        {"one multi-line reply", "250-first\r\n250 last\r\n", {"250-first\r\n250 last\r\n"}, 0, 0},
        {"pipelined replies, all forwarded", ehlo + "250 ok\r\n250 ok\r\n354 go ahead\r\n",
         {ehlo, "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n"}, 0, 0},
        {"a reply and the start of the next", "220 ready\r\n250-a\r\n", {"220 ready\r\n"}, 0, 7},
        {"a line of 512 characters", long512, {long512}, 0, 0},
        {"a line of 513 characters, discarded through its LF", long513 + "221 bye\r\n", {"221 bye\r\n"},
         static_cast<int>(long513.size()), 0},
        {"a CR without LF, discarded through the next LF", "250-a\r\n250 b\rX250 c\r\n221 bye\r\n", {"221 bye\r\n"},
         21, 0},
        {"a long line without any LF yet", std::string(700, 'z'), {}, 700, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome expected;
        for (auto const& reply : c.replies)
            expected.messages.push_back(Hex(Text(reply)));
        expected.discarded = c.discarded;
        expected.held = c.held;
        StreamSplit::ExpectEverySplit(make, Text(c.stream), expected);
    }
}

TEST(CommProtocolSMTPReply, MalformedReplyIsRefusedAndLinkFailureDiscards)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    CommProtocolSMTPReply protocol(&port, &handler, 3, "SMTP", false);
    port.SetCommProtocol(&protocol);
    // The "b" after CR breaks the line, and Deliver returns false for that chunk. The next chunk
    // is accepted: its start, up to the LF, still belongs to the broken line, and "250-x" then
    // opens a new reply that stays unfinished.
    EXPECT_FALSE(port.Deliver(Text("250 a\rb")));
    EXPECT_TRUE(port.Deliver(Text("c\n250-x\r\n")));
    EXPECT_TRUE(handler.GetMessages().empty());
    // The link failure must empty the buffer. If "250-x\r\n" survived, the "250 ok" delivered next
    // would complete it, and the handler would get one two-line reply in place of the single line
    // expected below.
    port.FailLink();
    EXPECT_EQ(protocol.GetRxByteCount(), 0u);
    EXPECT_TRUE(port.Deliver(Text("250 ok\r\n")));
    auto const calls = handler.GetCalls();
    // Guards the back() that follows, which is undefined on an empty vector.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().hints.GetProtocolId(), 3);
    EXPECT_EQ(handler.GetMessages(), std::vector<Bytes> {Text("250 ok\r\n")});
}

}  // namespace ZV_TEST_FILE_ID
