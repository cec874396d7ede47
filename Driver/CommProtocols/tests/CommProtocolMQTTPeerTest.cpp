// MQTT framing against mosquitto on a free loopback port (started by
// tests/fixtures/MosquittoPeer.py, which ties the broker's life to the
// test's): CONNECT,
// SUBSCRIBE and PUBLISH built with the encoders, 1,000 small PUBLISHes in
// one burst delivered whole and in order, and a 10 KB PUBLISH (longer than
// the receive buffer) skipped whole with the small one after it intact. When
// tshark can capture on lo, the exchange is also decoded by the mqtt
// dissector, which must find, one for one, the packets the cutter delivered.
#include "CommProtocolMQTT.h"
#include "MQTTProtocol.h"

#include "IOTxFrameBuffer.h"
#include "PeerLink.h"
#include "StreamSplitCheck.h"
#include "ZVTestDissector.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Hex;

namespace {

void PutString(Bytes& body, std::string const& text)
{
    size_t const at = body.size();
    body.resize(at + 2 + text.size());
    body.resize(at + MQTTProtocol::EncodeUtf8String(text, body.data() + at));
}

void Packet(IOTxFrameBuffer& frame, unsigned char first, Bytes const& body)
{
    ASSERT_TRUE(MQTTProtocol::EncodeMQTTRequest(first, body.data(), static_cast<unsigned int>(body.size()), frame));
}

Bytes Publish(std::string const& topic, std::string const& payload)
{
    Bytes body;
    PutString(body, topic);
    body.insert(body.end(), payload.begin(), payload.end());
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MQTTProtocol::EncodeMQTTRequest(0x30, body.data(), static_cast<unsigned int>(body.size()), frame);
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

class MQTTPeer : public testing::Test {
protected:
    void SetUp() override
    {
        std::string const program = ZVTestProcess::FindProgram("mosquitto")            ? std::string("mosquitto")
                                    : ZVTestProcess::FindProgram("/usr/sbin/mosquitto") ? std::string("/usr/sbin/mosquitto")
                                                                                         : std::string();
        if (program.empty())
            GTEST_SKIP() << "mosquitto is not installed: the MQTT peer tests are skipped";
        m_pBroker = std::make_unique<ZVTestPythonPeer>(std::string(ZV_TEST_FIXTURES) + "/MosquittoPeer.py",
                                                       std::vector<std::string> {program, m_Dir.Path()});
        ASSERT_TRUE(m_pBroker->Started()) << m_pBroker->Error();
        m_BrokerPort = m_pBroker->Port();
        ASSERT_NE(m_BrokerPort, 0) << m_pBroker->FirstLine();
        std::string error;
        ASSERT_TRUE(m_Link.ConnectTcp(m_BrokerPort, error)) << error;
        m_bCapturing = m_Capture.Start("tcp port " + std::to_string(m_BrokerPort));
        ASSERT_TRUE(m_Link.Start(std::make_unique<CommProtocolMQTT>(m_Link.Port(), m_Link.Handler(), "MQTT", false)));
    }

    void Send(IOTxFrameBuffer const& frame)
    {
        Bytes bytes;
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            bytes.push_back(frame.GetByte(i));
        m_Link.Send(bytes);
    }

    std::vector<Bytes> Messages() { return m_Link.Handler()->GetMessages(); }

    ZVTestTempDir m_Dir;
    std::unique_ptr<ZVTestPythonPeer> m_pBroker;
    unsigned short m_BrokerPort = 0;
    ZVTestLoopbackCapture m_Capture;
    bool m_bCapturing = false;
    PeerLink m_Link;
};

} // namespace

TEST_F(MQTTPeer, ConnectSubscribePublish)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    Bytes connect;
    PutString(connect, "MQTT");
    connect.insert(connect.end(), {0x04, 0x02, 0x00, 0x3C});
    PutString(connect, "zv-link-test");
    Packet(frame, 0x10, connect);
    Bytes subscribe {0x00, 0x01};
    PutString(subscribe, "zv/test");
    subscribe.push_back(0x00);
    Packet(frame, 0x82, subscribe);
    Send(frame);
    ASSERT_TRUE(m_Link.WaitForMessages(2));
    EXPECT_EQ(Hex(Messages()[0]), "20020000");
    EXPECT_EQ(Hex(Messages()[1]), "9003000100");

    // 1,000 small PUBLISHes in one burst come back whole and in order.
    frame.ResetTxFrame();
    std::vector<Bytes> published;
    for (int i = 0; i < 1000; ++i) {
        char payload[16];
        std::snprintf(payload, sizeof payload, "m%04d", i);
        published.push_back(Publish("zv/test", payload));
        frame.PutBytes(published.back().data(), static_cast<unsigned int>(published.back().size()));
    }
    Send(frame);
    ASSERT_TRUE(m_Link.WaitForMessages(1002, 60000));

    // A 10 KB PUBLISH does not fit the receive buffer: skipped whole; the
    // small one after it arrives intact.
    frame.ResetTxFrame();
    Bytes const big = Publish("zv/test", std::string(10240, 'B'));
    Bytes const small = Publish("zv/test", "after");
    frame.PutBytes(big.data(), static_cast<unsigned int>(big.size()));
    frame.PutBytes(small.data(), static_cast<unsigned int>(small.size()));
    Send(frame);
    ASSERT_TRUE(m_Link.WaitForMessages(1003, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto const calls = m_Link.Handler()->GetCalls();
    std::vector<Bytes> messages;
    int discarded = 0;
    std::vector<std::string> errors;
    for (auto const& call : calls) {
        if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
            messages.push_back(call.frame);
            if (messages.size() > 2) {
                EXPECT_TRUE(call.hints.IsUnsolicited());
            }
        } else if (call.type == CRecordingMessageHandler::CallType::ReportDiscardedBytes) {
            discarded += call.value;
        } else if (call.type == CRecordingMessageHandler::CallType::ReportCommunicationError ||
                   call.type == CRecordingMessageHandler::CallType::TxMessageFailed) {
            errors.push_back(CRecordingMessageHandler::DescribeCall(call));
        }
    }
    ASSERT_EQ(messages.size(), 1003u);
    for (size_t i = 0; i < published.size(); ++i)
        ASSERT_EQ(Hex(messages[2 + i]), Hex(published[i])) << "PUBLISH " << i;
    EXPECT_EQ(Hex(messages.back()), Hex(small));
    EXPECT_EQ(discarded, static_cast<int>(big.size()));
    EXPECT_EQ(errors, (std::vector<std::string> {"ReportCommunicationError(0)", "TxMessageFailed(16)"}));

    if (!m_bCapturing)
        return;
    m_Link.Port()->Stop();
    std::string const port = std::to_string(m_BrokerPort);
    ZVDissectorResult const result =
        m_Capture.Finish("mqtt", {"tcp.srcport", "mqtt.msgtype"},
                         {"-d", "tcp.port==" + port + ",mqtt", "-Y", "tcp.len > 0"});
    ASSERT_FALSE(result.skipped) << result.error;
    // Sent: CONNECT, SUBSCRIBE, 1,000 PUBLISHes, the large and the small one.
    CapturedPdus const pdus = CountCapturedPdus(result, "tcp.srcport", port, "mqtt.msgtype");
    if (!CaptureIsComplete(result, pdus, 1004))
        return;
    EXPECT_TRUE(result.ok) << result.error;
    // One for one with the packets delivered, but for the PUBLISH the cutter
    // skipped.
    EXPECT_EQ(pdus.fromPeer, messages.size() + 1);
}

}  // namespace ZV_TEST_FILE_ID
