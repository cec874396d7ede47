// SMTP reply framing against aiosmtpd: the greeting, a multi-line EHLO
// reply, MAIL, RCPT, DATA (354), the end of data, pipelined commands whose
// replies arrive together, and QUIT. Each forwarded frame is one whole reply
// that SMTPServerReply parses as complete. When tshark can capture on lo,
// the exchange is also decoded by the smtp dissector.
#include "CommProtocolSMTPReply.h"
#include "SMTPServerReply.h"

#include "IORxFrameByteArray.h"
#include "PeerLink.h"
#include "StreamSplitCheck.h"
#include "ZVTestDissector.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Text;

namespace {

struct Parsed {
    bool complete = false;
    int code = 0;
    size_t lines = 0;
    bool success = false;
};

Parsed Parse(Bytes const& frame)
{
    SMTPServerReply reply;
    unsigned int consumed = 0;
    reply.ParseReply(IORxFrameByteArray(frame.data(), static_cast<unsigned int>(frame.size())), consumed);
    Parsed parsed;
    parsed.complete = reply.IsValidReply() && reply.IsCompleteReply() && consumed == frame.size();
    parsed.lines = reply.GetReplies().size();
    parsed.code = parsed.lines ? reply.GetReplies().back().GetReplyCode() : 0;
    parsed.success = reply.IsReplySuccessCode();
    return parsed;
}

} // namespace

TEST(SMTPReplyPeer, SessionWithPipelining)
{
    if (!ZVTestPythonPeer::HasModules({"aiosmtpd"}))
        GTEST_SKIP() << "python3-aiosmtpd is not installed: the SMTP peer test is skipped";
    ZVTestPythonPeer peer(std::string(ZV_TEST_FIXTURES) + "/SMTPPeer.py");
    ASSERT_TRUE(peer.Started()) << peer.Error();
    ZVTestLoopbackCapture capture;
    bool const capturing = capture.Start("tcp port " + std::to_string(peer.Port()));
    PeerLink link;
    std::string error;
    ASSERT_TRUE(link.ConnectTcp(peer.Port(), error)) << error;
    ASSERT_TRUE(link.Start(std::make_unique<CommProtocolSMTPReply>(link.Port(), link.Handler(), 0, "SMTP", false)));

    struct Step {
        char const* command;
        std::vector<int> codes;
    };
    Step const steps[] = {
        {"", {220}},
        {"EHLO client.example\r\n", {250}},
        {"MAIL FROM:<from@example.com>\r\n", {250}},
        {"RCPT TO:<to@example.com>\r\n", {250}},
        {"DATA\r\n", {354}},
        {"Subject: test\r\n\r\nhello\r\n.\r\n", {250}},
        {"RSET\r\nNOOP\r\nMAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n", {250, 250, 250, 250}},
        {"QUIT\r\n", {221}},
    };
    size_t received = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.command);
        if (*step.command)
            link.Send(Text(step.command));
        received += step.codes.size();
        ASSERT_TRUE(link.WaitForMessages(received));
        auto const messages = link.Handler()->GetMessages();
        for (size_t i = 0; i < step.codes.size(); ++i) {
            Parsed const parsed = Parse(messages[received - step.codes.size() + i]);
            EXPECT_TRUE(parsed.complete);
            EXPECT_EQ(parsed.code, step.codes[i]);
            EXPECT_TRUE(parsed.success);
            if (std::string(step.command).rfind("EHLO", 0) == 0) {
                EXPECT_GT(parsed.lines, 1u);
            }
        }
    }
    EXPECT_EQ(link.Handler()->Count(CRecordingMessageHandler::CallType::ReportDiscardedBytes), 0u);

    if (!capturing)
        return;
    link.Port()->Stop();
    std::string const port = std::to_string(peer.Port());
    ZVDissectorResult const result =
        capture.Finish("smtp", {"tcp.srcport", "smtp.req.command"}, {"-d", "tcp.port==" + port + ",smtp", "-Y", "tcp.len > 0"});
    ASSERT_FALSE(result.skipped) << result.error;
    // Commands sent: EHLO, MAIL, RCPT, DATA, then RSET, NOOP, MAIL, RCPT and
    // QUIT (the message text is no command).
    CapturedPdus const pdus = CountCapturedPdus(result, "tcp.srcport", port, "smtp.req.command");
    if (!CaptureIsComplete(result, pdus, 9))
        return;
    EXPECT_TRUE(result.ok) << result.error;
}

}  // namespace ZV_TEST_FILE_ID
