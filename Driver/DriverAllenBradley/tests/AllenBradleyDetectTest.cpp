// DF1 auto-detect over a pty pair: a MicroLogix 1000 on a full-duplex line
// (a scripted PLC) is found with its model, its channel's error check and
// the example tags of its recipe; an SLC at station 5 of a half-duplex line
// (the protocol stack's slave link) gets a folder of its own. EtherNet/IP
// auto-detect against the scripted controller on 127.0.0.1: a Logix
// controller at the host, and the backplane walk behind a communication
// bridge.
#include "AllenBradleyDF1SlavePLC.h"
#include "AllenBradleyDetect.h"
#include "AllenBradleyScriptedController.h"
#include "AllenBradleyTransactionRunner.h"
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectDevice.h"
#include "DetectionRun.h"
#include "DriverAllenBradley.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

using Detection = DetectionRun;

// Runs the detector over the parameters; prepare sees the detector before
// the sweep starts.
Detection Detect(char const* detectorName, CAutoDetectParameters const& parameters,
                 std::function<void(CDetectDevice&)> const& prepare = {})
{
    CDetectDevice* detector = AllenBradleyDriver().CreateDeviceDetector(detectorName, nullptr);
    if (detector != nullptr && prepare)
        prepare(*detector);
    return RunDetectorToEnd(detector, parameters);
}

Detection Detect(char const* detectorName, char const* protocol, std::string const& port, unsigned int from,
                 unsigned int to)
{
    CAutoDetectParameters parameters;
    parameters.AddComPort(port);
    parameters.AddProtocol(protocol);
    parameters.AddBaudRate(19200);
    parameters.AddFrameFormat(CAutoDetectSerialFrameFormat(8, 0, 1).GetAsInteger());
    parameters.SetAddressRange(from, to);
    return Detect(detectorName, parameters);
}

CAutoDetectParameters EthernetIPAt(unsigned short port)
{
    CAutoDetectParameters parameters;
    parameters.AddProtocol("Ethernet/IP");
    parameters.SetIPPort(port);
    return parameters;
}

TEST(AllenBradleyDetect, FullDuplexFindsAMicroLogix1000)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    // The diagnostic status (TNS 1) names a MicroLogix 1000, series C revision B (no DLE in the data); the
    // configuration-file read that follows is refused.
    Bytes status{0x00, 0x01, 0x46, 0x00, 0x01, 0x00, 0x00, 0x90, 0x21};
    for (char c : std::string("1761 Micro "))
        status.push_back(static_cast<unsigned char>(c));
    status.resize(6 + 16, 0);
    ZVTestScriptedResponder peer(
        {{Df1Frame({0x01, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03}), "10 06 " + Df1Frame(status)},
         {"10 06", "", false, 0, ZVReplayAction::NoReply},
         {"10 02 01 00", "10 06 " + Df1Frame({0x00, 0x01, 0x4F, 0x20, 0x02, 0x00}), true}},
        ZVReplayTransport::Pty, pty.PathB());
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();

    Detection const found = Detect(CDriverAllenBradley::DetectorFullDuplexName, "DF1 Full Duplex BCC", pty.PathA(), 0, 0);
    EXPECT_EQ(found.m_Devices, std::vector<std::string>{"1761 Micro Series C Rev B"}) << peer.Describe() << found.m_Log;
    std::string const& text = found.m_Configuration;
    EXPECT_NE(text.find("AllenBradleyChannelSerial"), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorCheck := 1"), std::string::npos) << text;
    EXPECT_NE(text.find("AllenBradleyDevice \"1761 Micro\""), std::string::npos) << text;
    EXPECT_NE(text.find("Digital Inputs"), std::string::npos) << text;
    EXPECT_NE(text.find("Digital Outputs"), std::string::npos) << text;
    EXPECT_NE(text.find("I:0/5"), std::string::npos) << text;
    EXPECT_EQ(text.find("I:0/6"), std::string::npos) << text;
    EXPECT_NE(text.find("O:0/3"), std::string::npos) << text;
    EXPECT_EQ(text.find("O:0/4"), std::string::npos) << text;
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
}

TEST(AllenBradleyDetect, HalfDuplexStationGetsItsFolder)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    // An SLC 5/04, series B revision C; it refuses the configuration read.
    Bytes status{0x00, 0x90, 0x12};
    for (char c : std::string("5/04 CPU   "))
        status.push_back(static_cast<unsigned char>(c));
    status.resize(16, 0);
    DF1SlavePLC plc(pty.PathB(), 5, status, true);
    ASSERT_TRUE(plc.IsOpen());

    Detection const found =
        Detect(CDriverAllenBradley::DetectorHalfDuplexName, "DF1 Half Duplex CRC", pty.PathA(), 5, 5);
    EXPECT_EQ(found.m_Devices, std::vector<std::string>{"5/04 CPU Series B Rev C"}) << found.m_Log;
    std::string const& text = found.m_Configuration;
    EXPECT_NE(text.find("STN 5 - 5/04 CPU"), std::string::npos) << text;
    EXPECT_NE(text.find("AllenBradleyDevice \"PLC\""), std::string::npos) << text;
    EXPECT_NE(text.find("DestinationNode := 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Protocol := 1"), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorCheck := 0"), std::string::npos) << text;
    // The poll, then the configuration read the SLC refused.
    std::vector<std::string> const requests = plc.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], "06 03");
}

std::vector<int> AllSlots()
{
    std::vector<int> slots;
    for (int slot = 0; slot < CAllenBradleyDetectEthernet::BridgeSlots; ++slot)
        slots.push_back(slot);
    return slots;
}

TEST(AllenBradleyDetect, EthernetIPHostAndBridgeBackplane)
{
    using Kind = ScriptedController::Kind;
    struct Case {
        char const* m_Name;
        Kind m_Kind;
        std::vector<int> m_ControllerSlots;
        std::vector<std::string> m_Devices;
        // Slots of the routed requests, in order (a controller takes two:
        // its identity and its class-AC object).
        std::vector<int> m_Routed;
        std::vector<std::string> m_InConfiguration;
    };
    std::vector<int> withController = AllSlots();
    withController.insert(withController.begin() + 2, 2);
    std::vector<int> withTwo = withController;
    withTwo.insert(withTwo.begin() + 8, 7);
    Case const cases[] = {
        {"controller at the host", Kind::Logix, {}, {"1756-L61/B LOGIX5561"}, {},
         {"AllenBradleyChannelTCP \"127001\"", "PLCType := 1 RoutePath := \"\""}},
        {"bridge with an empty backplane", Kind::Bridge, {}, {}, AllSlots(), {}},
        {"bridge with a controller in slot 2", Kind::Bridge, {2}, {"1756-L61/B LOGIX5561"}, withController,
         {"AllenBradleyChannelTCP \"127001\"", "Host := \"127.0.0.1\" Protocol := 0",
          "Channel := \".127001\" PLCType := 1 RoutePath := \"1,2\""}},
        // One model in two slots: two devices.
        {"bridge with controllers in slots 2 and 7",
         Kind::Bridge,
         {2, 7},
         {"1756-L61/B LOGIX5561", "1756-L61/B LOGIX5561"},
         withTwo,
         {"AllenBradleyDevice \"1756-L61/B LOGIX5561\" Channel := \".127001\" PLCType := 1 RoutePath := \"1,2\"",
          "AllenBradleyDevice \"1756-L61/B LOGIX5561 (2)\" Channel := \".127001\" PLCType := 1 RoutePath := \"1,7\""}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Name);
        ScriptedController plc(c.m_Kind, c.m_ControllerSlots);
        if (!plc.Started())
            GTEST_SKIP() << plc.Error();
        Detection const found = Detect(CDriverAllenBradley::DetectorEthernetName, EthernetIPAt(plc.Port()));
        EXPECT_EQ(found.m_Devices, c.m_Devices) << found.m_Log << plc.Describe();
        EXPECT_EQ(plc.RoutedSlots(), c.m_Routed) << plc.Describe();
        // The texts are matched with each run of blanks as one space.
        std::string configuration;
        for (char ch : found.m_Configuration)
            if (!std::isspace(static_cast<unsigned char>(ch)))
                configuration += ch;
            else if (!configuration.empty() && configuration.back() != ' ')
                configuration += ' ';
        for (std::string const& text : c.m_InConfiguration)
            EXPECT_NE(configuration.find(text), std::string::npos) << text << "\n" << found.m_Configuration;
        if (c.m_Devices.empty())
            EXPECT_EQ(found.m_Configuration.find("AllenBradleyDevice"), std::string::npos) << found.m_Configuration;
    }
}

TEST(AllenBradleyDetect, CancelStopsTheBackplaneWalk)
{
    ScriptedController plc(ScriptedController::Kind::Bridge, {5});
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    Detection const found =
        Detect(CDriverAllenBradley::DetectorEthernetName, EthernetIPAt(plc.Port()), [&plc](CDetectDevice& detector) {
            plc.OnRouted([&detector](int slot) {
                if (slot == 3)
                    detector.CancelDetection();
            });
        });
    EXPECT_EQ(plc.RoutedSlots(), (std::vector<int>{0, 1, 2, 3})) << plc.Describe();
    EXPECT_TRUE(found.m_Devices.empty()) << found.m_Log;
}

} // namespace ZV_TEST_FILE_ID
