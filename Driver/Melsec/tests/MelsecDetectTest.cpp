// Auto-detection: the serial engine over a pty with the repository's
// answering MC link protocol at the other end, the TCP and UDP engines
// against a scripted PLC on 127.0.0.1.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectionRun.h"
#include "MelsecDetect.h"
#include "MelsecDriver.h"
#include "MelsecPtySlavePLC.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

void ExpectAll(std::string const& text, std::vector<std::string> const& expected)
{
    for (std::string const& piece : expected)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
}

// The driver hands out each engine by its detector name.
TEST(MelsecDetect, DriverCreatesEachEngine)
{
    CDriverMelsec const& driver = MelsecDriver();
    CDetectDevice* serial = driver.CreateDeviceDetector(CDriverMelsec::DetectorSerial, nullptr);
    CDetectDevice* tcp = driver.CreateDeviceDetector(CDriverMelsec::DetectorTCP, nullptr);
    CDetectDevice* udp = driver.CreateDeviceDetector(CDriverMelsec::DetectorUDP, nullptr);
    EXPECT_NE(dynamic_cast<CMelsecDetectSerial*>(serial), nullptr);
    EXPECT_NE(dynamic_cast<MelsecDetectTCP*>(tcp), nullptr);
    EXPECT_NE(dynamic_cast<CMelsecDetectUDP*>(udp), nullptr);
    EXPECT_EQ(driver.CreateDeviceDetector("Melsec", nullptr), nullptr);
    for (CDetectDevice* detector : {serial, tcp, udp})
        if (detector != nullptr)
            detector->Release();
}

TEST(MelsecDetect, SerialProtocolNamesGiveTheFormat)
{
    auto* detector = new CMelsecDetectSerial(nullptr);
    for (auto const& [name, format] : std::vector<std::pair<char const*, int>>{
             {"Format 1", 1}, {"Format 2", 2}, {"Format 3", 3}, {"Format 4", 4}, {"Other", 4}}) {
        EXPECT_TRUE(detector->SelectProtocol(name));
        EXPECT_EQ(detector->GetFormat(), format) << name;
    }
    detector->Release();
}

// The PLC type a found model gives its device.
TEST(MelsecDetect, PLCTypeOfTheIdentity)
{
    CMelsecDeviceIdentity fx;
    fx.ResetIdentity();
    fx.SetFromMelsecDeviceCode({0x9E, nullptr, "FX1N", CMelsecDeviceIdentity::SchemeFX, false});
    CMelsecDeviceIdentity a;
    a.ResetIdentity();
    a.Process3C3EReadCPUModelCommandReplyError(0x50);
    a.SetFromMelsecDeviceCode({0x98, "A1S  ", "A1S(J)CPU", CMelsecDeviceIdentity::SchemeA, false});
    CMelsecDeviceIdentity q;
    q.ResetIdentity();
    q.Process3C3EReadCPUModelCommandReplyError(0xC059);
    EXPECT_EQ(CMelsecDetect::MelsecPLCTypeOf(fx), 0u);
    EXPECT_EQ(CMelsecDetect::MelsecPLCTypeOf(a), 1u);
    EXPECT_EQ(CMelsecDetect::MelsecPLCTypeOf(q), 2u);
}

// An FX1N (which does not answer 3C) at station 3 of a format-2 line: the
// probes carry the block number after ENQ, the channel gets CommFormat 1,
// the device sits in "Melsec_03" with the generic I/O.
TEST(MelsecDetect, SerialFindsAnFXInFormat2)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    MelsecPtySlavePLC plc(pty.PathB(), 2);
    ASSERT_TRUE(plc.IsOpen());
    plc.SetAnswers3C(false);

    CAutoDetectParameters parameters;
    parameters.AddComPort(pty.PathA());
    parameters.AddProtocol("Format 2");
    parameters.AddBaudRate(9600);
    parameters.AddFrameFormat(
        CAutoDetectSerialFrameFormat(7, CAutoDetectSerialFrameFormat::ParityEven, 2).GetAsInteger());
    parameters.SetAddressRange(3, 3);
    DetectionRun const run = RunDetectorToEnd(new CMelsecDetectSerial(nullptr), parameters);
    ASSERT_TRUE(run.m_bStarted);

    // ENQ, the block number, (F9 for 3C,) station 03.
    std::vector<std::string> const frames = plc.Frames();
    ASSERT_FALSE(frames.empty());
    for (std::string const& frame : frames) {
        ASSERT_GE(frame.size(), 7u);
        EXPECT_EQ(frame[0], '\x05') << frame;
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(frame[1])) &&
                    std::isxdigit(static_cast<unsigned char>(frame[2])))
            << frame;
        size_t const station = frame.compare(3, 2, "F9") == 0 ? 5 : 3;
        EXPECT_EQ(frame.substr(station, 2), "03") << frame;
    }
    // The loopback, the unanswered read-CPU-model, then a probe without it.
    std::vector<std::string> commands = plc.Commands();
    for (std::string& command : commands)
        command = command.substr(0, 4);
    EXPECT_EQ(commands, (std::vector<std::string>{"TT00", "0101", "TT00", "PC0"})) << testing::PrintToString(plc.Commands());
    std::string const description = "Mitsubishi Melsec FX1N at address 3 on port " + pty.PathA();
    EXPECT_EQ(run.m_Devices, std::vector<std::string>{description});
    ExpectAll(run.m_Configuration, {"MelsecChannelSerial", "CommFormat := 1", "Melsec_03", "MelsecDevice", "\"PLC\"",
                                  "StationNumber := 3", "PLCType := 0", description, "IOItemName := \"X0\"",
                                  "IOItemName := \"Y3\"", "AllowControls"});
}

// A station that answers nothing is not a device.
TEST(MelsecDetect, SerialSilentStationAddsNothing)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;

    CAutoDetectParameters parameters;
    parameters.AddComPort(pty.PathA());
    parameters.AddProtocol("Format 1");
    parameters.AddBaudRate(9600);
    parameters.AddFrameFormat(
        CAutoDetectSerialFrameFormat(7, CAutoDetectSerialFrameFormat::ParityEven, 2).GetAsInteger());
    parameters.SetAddressRange(1, 1);
    DetectionRun const run = RunDetectorToEnd(new CMelsecDetectSerial(nullptr), parameters);
    ASSERT_TRUE(run.m_bStarted);
    EXPECT_TRUE(run.m_Devices.empty());
    EXPECT_EQ(run.m_Configuration.find("MelsecDevice"), std::string::npos) << run.m_Configuration;
}

struct EthernetCase {
    char const* name;
    ZVReplayTransport transport;
    char const* channelType;
};

// An FX3U-ENET answering the 1E model read becomes a channel to the host
// and port scanned and the device "PLC" beside it.
TEST(MelsecDetect, EthernetFindsAPLC)
{
    for (EthernetCase const& c : {EthernetCase{"TCP", ZVReplayTransport::Tcp, "MelsecChannelTCP"},
                                  EthernetCase{"UDP", ZVReplayTransport::Udp, "MelsecChannelUDP"}}) {
        SCOPED_TRACE(c.name);
        ZVTestScriptedResponder peer({{"15FF0A00", "9500F3"}}, c.transport);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        CAutoDetectParameters parameters;
        parameters.SetIPAddressRange(0x7F000001, 0x7F000001);
        parameters.SetIPPort(peer.Port());
        CDetectDeviceAsyncIO* detector = nullptr;
        if (c.transport == ZVReplayTransport::Tcp)
            detector = new MelsecDetectTCP(nullptr);
        else
            detector = new CMelsecDetectUDP(nullptr);
        DetectionRun const run = RunDetectorToEnd(detector, parameters);
        ASSERT_TRUE(run.m_bStarted);
        EXPECT_EQ(run.m_Devices, std::vector<std::string>{"Mitsubishi Melsec FX3U(C) at address 127.0.0.1"});
        ExpectAll(run.m_Configuration, {c.channelType, "Host := \"127.0.0.1\"",
                                      "Port := \"" + std::to_string(peer.Port()) + "\"", "\"PLC\"",
                                      "PLCType := 0", "IOItemName := \"X3\"", "IOItemName := \"Y0\""});
        EXPECT_EQ(run.m_Configuration.find("Melsec_"), std::string::npos) << run.m_Configuration;
    }
}

// A host that refuses the model read with a reply the probe cannot take
// fails the probe: nothing is added.
TEST(MelsecDetect, EthernetProbeThatFailsAddsNothing)
{
    ZVTestScriptedResponder peer({{"15FF0A00", "95"}}, ZVReplayTransport::Udp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    CAutoDetectParameters parameters;
    parameters.SetIPAddressRange(0x7F000001, 0x7F000001);
    parameters.SetIPPort(peer.Port());
    auto* detector = new CMelsecDetectUDP(nullptr);
    DetectionRun const run = RunDetectorToEnd(detector, parameters);
    ASSERT_TRUE(run.m_bStarted);
    EXPECT_TRUE(run.m_Devices.empty());
    EXPECT_EQ(run.m_Configuration.find("MelsecDevice"), std::string::npos) << run.m_Configuration;
}

} // namespace ZV_TEST_FILE_ID
