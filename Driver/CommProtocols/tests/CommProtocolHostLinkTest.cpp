// Omron Host Link on the loopback port: messages cut into frames and joined
// again, the FCS, the lone CR that asks for the next frame, and the receive
// errors.
#include "CommProtocolHostLink.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// XORs the characters, starting from zero, and prints the result as two uppercase hex digits.
// Equal characters cancel in pairs, so "@00RD0000" leaves 0x40 ^ 0x52 ^ 0x44 = 0x56 and gives
// "56".
std::string Fcs(std::string const& text)
{
    unsigned char fcs = 0;
    for (char c : text)
        fcs ^= static_cast<unsigned char>(c);
    // Two digits and the terminating null that snprintf writes.
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", fcs);
    return hex;
}

// The text with its FCS and "*" CR (last) or CR.
std::string Frame(std::string const& text, bool last = true)
{
    // The FCS covers the text alone, not the "*" or the CR. A final frame is thus four characters
    // longer than its text and an intermediate one three.
    return text + Fcs(text) + (last ? "*\r" : "\r");
}

Bytes B(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

std::string S(Bytes const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct Link {
    // The limit is the number of text characters in one sent frame, not counting the FCS and
    // terminator. The protocol and the port need each other, so the port gets its pointer only
    // once the protocol is built.
    explicit Link(int limit = 256) : protocol(&port, &handler, "HostLink", limit, false)
    {
        port.SetCommProtocol(&protocol);
    }
    // Members are built in this order and destroyed in reverse. The clock has to come before the
    // port that takes it, and the protocol comes last because it is given the addresses of the
    // port and the handler.
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolHostLink protocol;
};

// Pads the command header with digits taken from each character's position, so a cut at the wrong
// place or a lost character changes the text. Index 5 holds '5' and index 256 holds '6'. A length
// under five returns the header unshortened.
std::string Command(size_t length)
{
    std::string text = "@00WD";
    while (text.size() < length)
        text += static_cast<char>('0' + text.size() % 10);
    return text;
}

} // namespace

TEST(HostLink, MultiFrameCommand)
{
    Link link;
    std::string const command = Command(300);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutChars(command.data(), static_cast<unsigned int>(command.size()));
    link.protocol.SendDataMessage(frame, MessageHintsSend());
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    EXPECT_EQ(S(link.port.GetSends()[0].bytes), Frame(command.substr(0, 256), false));
    // The send flag differs by kind of frame: 2 for this intermediate frame, 1 for the last one
    // below, and 0 for the lone CR sent while receiving.
    EXPECT_EQ(link.port.GetSends()[0].flag, 2);
    // The first send has to be finished before the peer's CR arrives. Completing it does not by
    // itself release the second frame, as the count after "x" shows.
    link.port.CompleteSend();
    // Bytes other than CR do not ask for the next frame.
    link.port.Deliver(B("x"));
    EXPECT_EQ(link.port.GetSends().size(), 1u);
    link.port.Deliver({0x0D});
    ASSERT_EQ(link.port.GetSends().size(), 2u);
    EXPECT_EQ(S(link.port.GetSends()[1].bytes), Frame(command.substr(256)));
    // 300 - 256 leaves 44 characters of text, followed by two FCS digits, "*" and CR.
    EXPECT_EQ(link.port.GetSends()[1].bytes.size(), 44u + 4u);
    EXPECT_EQ(link.port.GetSends()[1].flag, 1);
    link.port.CompleteSend();
    // Completion is reported for each frame sent, not once for the whole command.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageComplete(0, 0)", "TxMessageComplete(0, 0)"}));
}

TEST(HostLink, ShortCommandIsOneFrame)
{
    Link link;
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutChars("@00RD00000001", 13);
    link.protocol.SendDataMessage(frame, MessageHintsSend());
    // Thirteen characters fit within the limit of 256, so the only frame already carries the "*"
    // of a last frame.
    EXPECT_EQ(S(link.port.LastSentBytes()), Frame("@00RD00000001"));
}

TEST(HostLink, TwoFrameResponseArrivesAsOneMessage)
{
    Link link;
    std::string const first = "@00RD00" + std::string(20, 'A');
    std::string const second = std::string(10, 'B');
    link.port.Deliver(B(Frame(first, false)));
    // The lone CR asks for the next frame.
    EXPECT_EQ(S(link.port.LastSentBytes()), "\r");
    EXPECT_EQ(link.port.GetSends()[0].flag, 0);
    link.port.Deliver(B(Frame(second)));
    // The handler gets the bare text of both frames, 27 + 10 characters. The "@" stays, while the
    // FCS digits, "*" and CR of each frame are taken out.
    EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {B(first + second)}));
}

TEST(HostLink, ReceivePaths)
{
    std::string const reply = "@00RD0000FFFF";
    std::string badFcs = Frame(reply);
    // The fourth character from the end is the first FCS digit. Swapping '0' for '1' and anything
    // else for '0' guarantees a change; here "56" becomes "06".
    badFcs[badFcs.size() - 4] = badFcs[badFcs.size() - 4] == '0' ? '1' : '0';
    // A CR after the eleventh character of a status-read response is text.
    std::string const status = "@00MS000A0B" + std::string("\rBC");
    // Discard counts take in the text and the FCS digits but not the "*" or CR: 13 + 2 = 15 for
    // the reply with wrong digits. For the frame that ends after ten characters, the last two,
    // "0F", are taken as its FCS, which does not match.
    struct Case {
        char const* name;
        std::string bytes;
        Lines calls;
    } const cases[] = {
        {"one frame", Frame(reply), {"ProcessRxMessage(" + std::string("4030305244303030304646464") + "6)"}},
        {"bytes before @ each count one", "xy" + Frame(reply),
         {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)", "ProcessRxMessage(40303052443030303046464646)"}},
        {"wrong FCS digits", badFcs, {"ReportCommunicationError(2)", "ReportDiscardedBytes(15)"}},
        {"status read keeps its CR", Frame(status), {"ProcessRxMessage(4030304D533030304130420D4243)"}},
        {"CR after ten characters ends a frame", "@00RD0000F\r", {"ReportCommunicationError(2)", "ReportDiscardedBytes(10)"}},
        {"CR missing after *", reply + Fcs(reply) + "*X",
         {"ReportCommunicationError(0)", "ReportDiscardedBytes(15)"}},
        {"frame too short", "@*\r", {"ReportCommunicationError(0)", "ReportDiscardedBytes(1)"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for each row keeps receive state and recorded calls from leaking into the
        // next one.
        Link link;
        link.port.Deliver(B(c.bytes));
        EXPECT_EQ(link.handler.Describe(false), c.calls);
    }
}

TEST(HostLink, WrongFcsInTheSecondFrameDropsTheWholeMessage)
{
    Link link;
    link.port.Deliver(B(Frame("@00RD00AAAA", false)));
    std::string second = Frame("BBBB");
    // The four B's cancel out, so the frame is "BBBB00*" and CR. Index 4 is the first FCS digit,
    // and the received FCS becomes "F0".
    second[4] = 'F';
    link.port.Deliver(B(second));
    // The second frame's six characters and the first frame's eleven.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(2)", "ReportDiscardedBytes(17)"}));
    EXPECT_TRUE(link.handler.GetMessages().empty());
}

TEST(HostLink, LogTexts)
{
    // Only the first log line is compared, so a row may cause further lines. The length in the
    // "too short" text counts the "@" alone, and the FCS row expects 0x56 because it is computed
    // without the trailing "FF".
    struct Case {
        std::string bytes;
        std::string log;
    } const cases[] = {
        {"@" + std::string(600, 'A'), "**** Maximum frame length 512 exceeded"},
        {"@*\r", "**** Frame length 1 too short to be valid"},
        {"@00*X", "**** Framing error (CR missing)"},
        {"@00RD0000FF*\r", "**** Rx frame CRC error ExpectedFCS 0x" + Fcs("@00RD0000") + ", RxFCS 0xFF"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.log);
        Link link;
        link.port.Deliver(B(c.bytes));
        auto const logs = link.handler.GetLogLines();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs[0], c.log);
    }
}

TEST(HostLink, MessageOverflow)
{
    Link link;
    // Sixteen intermediate frames of 256 characters fill the 4096 bytes;
    // the seventeenth overflows.
    std::string const text(256, 'A');
    // Only the first frame of a message starts with "@", which replaces one 'A' so that the frame
    // still holds 256 characters.
    std::string first = "@" + text.substr(1);
    link.port.Deliver(B(Frame(first, false)));
    for (int i = 1; i < 16; ++i)
        link.port.Deliver(B(Frame(text, false)));
    // Drops what was recorded while the buffer filled, so the checks below see only the effect of
    // the last frame.
    link.handler.Clear();
    // The discard count is the 4096 characters already stored plus this frame's two characters and
    // two FCS digits, 4100 in all.
    link.port.Deliver(B(Frame("AB")));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(0)", "ReportDiscardedBytes(4100)"}));
    EXPECT_EQ(link.handler.GetLogLines(), (Lines {"**** Rx message overflow"}));
}

}  // namespace ZV_TEST_FILE_ID
