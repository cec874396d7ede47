// Modbus framing against pymodbus as the slave: over loopback TCP, and RTU
// and ASCII over a socat pty pair. The protocol runs on the driver kit's
// real port; the peer runs from tests/fixtures/ModbusPeer.py. When tshark
// can capture on lo, the TCP exchange is also decoded by the mbtcp
// dissector.
#include "CommProtocolModbus.h"

#include "PeerLink.h"
#include "StreamSplitCheck.h"
#include "ZVTestDissector.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Hex;

namespace {

// Each test runs once per framing. SetUp brings up the peer, then the line to it, then the
// protocol, and a missing tool skips the test before its body runs.
class ModbusPeer : public testing::TestWithParam<ModbusProtocolType> {
protected:
    void SetUp() override
    {
        ModbusProtocolType const type = GetParam();
        // The serial module is asked for only by RTU and ASCII, so TCP still runs where it is not
        // installed.
        std::vector<std::string> modules {"pymodbus"};
        if (type != ModbusProtocolTypeTCP)
            modules.push_back("serial_asyncio");
        if (!ZVTestPythonPeer::HasModules(modules))
            GTEST_SKIP() << "python3-pymodbus (and python3-serial-asyncio for serial lines) is not installed: "
                            "the Modbus peer tests are skipped";
        std::string const script = std::string(ZV_TEST_FIXTURES) + "/ModbusPeer.py";
        std::string error;
        if (type == ModbusProtocolTypeTCP) {
            m_pPeer = std::make_unique<ZVTestPythonPeer>(script, std::vector<std::string> {"tcp"});
            ASSERT_TRUE(m_pPeer->Started()) << m_pPeer->Error();
            // The port is known only once the peer runs, and the capture must be on before the
            // link connects to see the whole exchange. A capture that fails to start is only
            // remembered: the test then goes without the dissector part.
            m_bCapturing = m_Capture.Start("tcp port " + std::to_string(m_pPeer->Port()));
            ASSERT_TRUE(m_Link.ConnectTcp(m_pPeer->Port(), error)) << error;
        } else {
            if (!ZVTestPtyPair::Available())
                GTEST_SKIP() << "socat is not installed: the serial Modbus peer tests are skipped";
            // The pair must exist before the peer is started, since the peer is given one end by
            // path and the link opens the other.
            ASSERT_TRUE(m_Pty.Start(m_Dir.Path(), error)) << error;
            m_pPeer = std::make_unique<ZVTestPythonPeer>(
                script, std::vector<std::string> {type == ModbusProtocolTypeRTU ? "rtu" : "ascii", m_Pty.PathB()});
            ASSERT_TRUE(m_pPeer->Started()) << m_pPeer->Error();
            ASSERT_TRUE(m_Link.OpenSerial(m_Pty.PathA(), "Baud=115200"));
        }
        // The raw pointer is kept for reading the transaction id later. Ownership passes to the
        // link in the next statement, so the fixture must not delete it.
        m_pProtocol = new CommProtocolModbus(m_Link.Port(), m_Link.Handler(), 0, "Modbus", true, type, false);
        ASSERT_TRUE(m_Link.Start(std::unique_ptr<CommProtocol>(m_pProtocol)));
    }

    // Sends the request and returns the one reply (empty when none came
    // within ms).
    Bytes Exchange(Bytes const& request, int ms = 30000)
    {
        // Without this the reply to an earlier request would satisfy the wait at once and be
        // returned as the answer to this one.
        m_Link.Handler()->Clear();
        m_Link.Send(request);
        // A timeout gives an empty reply, which ReadsAndWrites sees as a mismatch and the
        // unknown-unit test expects.
        if (!m_Link.WaitForMessages(1, ms))
            return {};
        auto const messages = m_Link.Handler()->GetMessages();
        return messages.front();
    }

    ZVTestTempDir m_Dir;
    ZVTestLoopbackCapture m_Capture;
    bool m_bCapturing = false;
    ZVTestPtyPair m_Pty;
    // Members are destroyed in reverse order, so the link declared after the peer goes first,
    // while the peer and the pty pair still exist.
    std::unique_ptr<ZVTestPythonPeer> m_pPeer;
    PeerLink m_Link;
    CommProtocolModbus* m_pProtocol = nullptr;
};

} // namespace

TEST_P(ModbusPeer, ReadsAndWrites)
{
    // Requests and replies hold unit, function and data only. The protocol adds and strips the
    // framing, so the same bytes serve all three.
    struct Step {
        char const* name;
        Bytes request;
        Bytes reply;
    };
    // The order matters, as register 2 is read back after it is written. Four registers give a
    // byte count of 8, with values 0x64 to 0x67. The coil byte 8D is 1000 1101, lowest bit first:
    // coils 0, 2, 3 and 7 are on. The illegal address is answered with function 03 + 80 = 83 and
    // exception code 02.
    Step const steps[] = {
        {"holding registers 0-3", {0x01, 0x03, 0x00, 0x00, 0x00, 0x04},
         {0x01, 0x03, 0x08, 0x00, 0x64, 0x00, 0x65, 0x00, 0x66, 0x00, 0x67}},
        {"coils 0-7", {0x01, 0x01, 0x00, 0x00, 0x00, 0x08}, {0x01, 0x01, 0x01, 0x8D}},
        {"write register 2", {0x01, 0x06, 0x00, 0x02, 0x12, 0x34}, {0x01, 0x06, 0x00, 0x02, 0x12, 0x34}},
        {"register 2 read back", {0x01, 0x03, 0x00, 0x02, 0x00, 0x01}, {0x01, 0x03, 0x02, 0x12, 0x34}},
        {"an illegal address", {0x01, 0x03, 0x01, 0x00, 0x00, 0x01}, {0x01, 0x83, 0x02}},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Hex(Exchange(step.request)), Hex(step.reply));
    }
    EXPECT_EQ(m_Link.Handler()->Count(CRecordingMessageHandler::CallType::ReportCommunicationError), 0u);

    // Over TCP the captured exchange decodes as Modbus/TCP, and the slave's
    // replies are, one for one, the messages delivered.
    if (!m_bCapturing)
        return;
    m_Link.Port()->Stop();
    std::string const port = std::to_string(m_pPeer->Port());
    // The peer's port varies, so the dissector is told to decode it as Modbus/TCP. The length
    // filter leaves out segments without data, such as bare acknowledgements.
    ZVDissectorResult const result = m_Capture.Finish(
        "mbtcp", {"tcp.srcport", "mbtcp.trans_id"}, {"-o", "mbtcp.tcp.port:" + port, "-Y", "tcp.len > 0"});
    ASSERT_FALSE(result.skipped) << result.error;
    size_t const requests = sizeof steps / sizeof steps[0];
    CapturedPdus const pdus = CountCapturedPdus(result, "tcp.srcport", port, "mbtcp.trans_id");
    // An incomplete capture says nothing about the protocol, so the counts are not judged.
    if (!CaptureIsComplete(result, pdus, requests))
        return;
    EXPECT_TRUE(result.ok) << result.error;
    // Five steps, five replies: the exception is a reply as well.
    EXPECT_EQ(pdus.fromPeer, requests);
}

TEST_P(ModbusPeer, UnknownUnitGetsNoAnswerAndTheNextRequestItsOwnReply)
{
    // The short limit replaces the default of 30 seconds, because here the wait is expected to run
    // out.
    EXPECT_TRUE(Exchange({0x09, 0x03, 0x00, 0x00, 0x00, 0x01}, 700).empty());
    // The request after it gets the only reply; over TCP it carries the new
    // transaction id, and nothing late from the unknown unit is taken.
    m_Link.Handler()->Clear();
    m_Link.Send({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(m_Link.WaitForMessages(1));
    // Leaves time for a second or late reply, which would appear as an extra entry in the list
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_Link.Handler()->Describe(false),
              (std::vector<std::string> {"TxMessageComplete(0, 0)", "ProcessRxMessage(0103020064)"}));
    if (GetParam() == ModbusProtocolTypeTCP) {
        std::promise<unsigned short> id;
        // The id is read in a call posted to the port and handed back through the promise. The
        // wait is bounded, so a call that never runs fails the test instead of hanging it.
        m_Link.Port()->Post([&] { id.set_value(m_pProtocol->GetTransactionId()); });
        auto answer = id.get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The protocol is new for each test, and this was its second request: the unanswered one
        // used up an id too.
        EXPECT_EQ(answer.get(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, ModbusPeer,
                         testing::Values(ModbusProtocolTypeTCP, ModbusProtocolTypeRTU, ModbusProtocolTypeASCII),
                         [](testing::TestParamInfo<ModbusProtocolType> const& info) {
                             // Names the instances after their framing; without this they would be
                             // numbered 0 to 2.
                             return std::string(info.param == ModbusProtocolTypeTCP   ? "TCP"
                                                : info.param == ModbusProtocolTypeRTU ? "RTU"
                                                                                      : "ASCII");
                         });

}  // namespace ZV_TEST_FILE_ID
