// Host Link transactions on a real serial line: the driver kit's serial port
// on one end of a socat pty pair with the Host Link link protocol over it,
// and a scripted unit on the other end that answers only the exact frames it
// expects (text, check sequence, '*', CR). The link protocol checks the
// check sequence of every reply before the transaction sees it.
#include "CommProtocolHostLink.h"
#include "FdPort.h"
#include "IORxFrameByteArray.h"
#include "OmronTestRun.h"
#include "OmronTransactions.h"
#include "RecordingMessageHandler.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace ZV_TEST_FILE_ID {

using namespace omron_test;

// One Host Link frame of a text, as hex: the text, the XOR of its
// characters as two hex digits, '*', CR.
std::string FrameHex(std::string const& text)
{
    unsigned char fcs = 0;
    for (char c : text)
        fcs ^= static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", fcs);
    return Hex(Text(text + digits + "*\r"));
}

class HostLinkLine {
public:
    HostLinkLine() : m_Link(&m_Port, &m_Handler, "HostLink", 256, false) {}
    ~HostLinkLine() { m_Port.Stop(); }

    bool Open(std::string const& path)
    {
        m_Port.SetCommProtocol(&m_Link);
        return m_Port.OpenSerial(path, "Baud=9600 Parity=E Data=7 Stop=2") && m_Port.Start();
    }

    // Runs the transaction as the queue does until it finishes; false when a
    // reply did not come in time.
    bool Run(CChannelTrans& transaction)
    {
        if (!transaction.BeginTransaction(1))
            return true;
        for (unsigned int step = 0;; ++step) {
            m_Frames.emplace_back();
            IOTxFrameBuffer* const frame = &m_Frames.back();
            MessageHintsSend hints;
            transaction.BuildRequestFrame(step, *frame, hints);
            size_t const before = m_Handler.GetMessages().size();
            CommProtocolHostLink* const link = &m_Link;
            if (!m_Port.Post([link, frame, hints] { link->SendDataMessage(*frame, hints); }))
                return false;
            Bytes reply;
            if (!hints.IsNoReply()) {
                auto const received = [before](std::vector<CRecordingMessageHandler::Call> const& calls) {
                    size_t count = 0;
                    for (CRecordingMessageHandler::Call const& call : calls)
                        count += call.type == CRecordingMessageHandler::CallType::ProcessRxMessage;
                    return count > before;
                };
                if (!m_Handler.WaitUntil(received, 30000))
                    return false;
                reply = m_Handler.GetMessages()[before];
            }
            IORxFrameByteArray const rx(reply.data(), static_cast<unsigned int>(reply.size()));
            MessageHintsReceive receiveHints(0);
            unsigned int consumed = rx.GetLength();
            if (transaction.ProcessReplyFrame(step, receiveHints, rx, consumed))
                return true;
        }
    }

private:
    CRecordingMessageHandler m_Handler;
    CFdPort m_Port{nullptr, "omron", false};
    CommProtocolHostLink m_Link;
    std::deque<IOTxFrameBuffer> m_Frames;
};

TEST(OmronHostLinkLine, PollReadAndBitWriteAgainstAScriptedUnit)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the Host Link line test needs a pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    ZVTestScriptedResponder unit(
        {
            {FrameHex("@05XZ"), "", false, 0, ZVReplayAction::NoReply},
            {FrameHex("@05MM"), FrameHex("@05MM0012")},
            {FrameHex("@05MB2D040001"), FrameHex("@05MB00001D")},
            {FrameHex("@05MS"), FrameHex("@05MS000300" "Line check      ")},
            {FrameHex("@05RD01000003"), FrameHex("@05RD00" "00010002ABCD")},
            {FrameHex("@05RH00100001"), FrameHex("@05RH00" "0001")},
            {FrameHex("@05WH00100009"), FrameHex("@05WH00")},
        },
        ZVReplayTransport::Pty, pty.PathB());
    if (!unit.Started())
        GTEST_SKIP() << unit.Error();
    HostLinkLine line;
    ASSERT_TRUE(line.Open(pty.PathA()));

    COmronPLCAddress plc = PLC(OmronHostLink);
    plc.m_HostLinkUnit = 5;
    CFakeTransactionHost host;
    COmronTransPollHostLinkDevice poll(host, {1, 1}, plc, true, true, nullptr);
    ASSERT_TRUE(line.Run(poll)) << unit.Describe();
    EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
    EXPECT_EQ(poll.GetModelInformation().GetModelName(), "C20H/C28H/C40H");
    EXPECT_EQ(poll.GetPLCMessage(), "Line check      ");
    EXPECT_FALSE(poll.DidChangeToMonitorMode());

    COmronTransRead read(host, {1, 1}, plc, Address("DM100"), 3u, nullptr);
    ASSERT_TRUE(line.Run(read)) << unit.Describe();
    EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
    EXPECT_EQ(read.GetWords(), (std::vector<uint16_t>{1, 2, 0xABCD}));

    COmronTransWriteBit bit(host, {1, 1}, plc, Address("HR10.03"), true, nullptr);
    ASSERT_TRUE(line.Run(bit)) << unit.Describe();
    EXPECT_TRUE(bit.IsSuccess()) << bit.GetErrorText();

    ASSERT_TRUE(unit.WaitForRequests(7, 30000)) << unit.Describe();
    EXPECT_TRUE(unit.Unexpected().empty()) << unit.Describe();
}

} // namespace ZV_TEST_FILE_ID
