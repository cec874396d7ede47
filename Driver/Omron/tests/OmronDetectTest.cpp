// The detectors against scripted PLCs: FINS/TCP on 127.0.0.1 (the node
// exchange, the controller data read and the configuration it generates)
// and Host Link on a pty pair (the poll with model discovery), and FINS/UDP
// through a FINS UDP server of the test's on loopback.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DataFormatSettings.h"
#include "DetectionRun.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "OmronDetect.h"
#include "OmronDriver.h"
#include "OmronFINSUdpServer.h"
#include "OmronScriptedPLC.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

std::string HexText(std::string const& text)
{
    std::string hex;
    char digits[3];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex;
}

DetectionRun Detect(char const* detectorName, CAutoDetectParameters const& parameters)
{
    return RunDetectorToEnd(OmronDriver().CreateDeviceDetector(detectorName, nullptr), parameters);
}

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

// Node 10 assigns the detector node 0x22 and answers the controller data
// read as a CJ2M: a TCP channel on port 9600 that asks for its node, a
// folder "10 CJ2M-CPU31" with the device "PLC" in bridge mode to node 10.
TEST(OmronDetectTCP, NodeExchangeThenModel)
{
    // The 05 01 reply: FINS/TCP header (116 bytes follow the length), FINS
    // header from node 10 to 0x22 with the detector's first service id,
    // 05 01, end code 0, then 94 bytes of controller data.
    std::string const data = HexText("CJ2M-CPU31          ") + HexText("02.01") + std::string(2 * 69, '0');
    std::string const reply = "46494E53" "00000074" "00000002" "00000000" "C00002002200000A0001" "0501" "0000" + data;
    ZVTestScriptedResponder peer(
        {{"46494E53" "0000000C" "00000000" "00000000" "00000000",
          "46494E53" "00000010" "00000001" "00000000" "00000022" "0000000A"},
         {"46494E53 ???????? 00000002 00000000 80 00 07 00 0A 00 00 22 00 01 05 01", reply, true}},
        ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    CAutoDetectParameters parameters;
    parameters.AddProtocol("Omron FINS/TCP");
    parameters.SetIPAddressRange(CAutoDetectParameters::DefaultIPAddress, CAutoDetectParameters::DefaultIPAddress);
    parameters.SetIPPort(peer.Port());
    parameters.SetAddressRange(0, 0);
    DetectionRun const found = Detect(CDriverOmron::TCPDetectorName, parameters);
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
    EXPECT_EQ(found.m_Devices, (std::vector<std::string>{"Omron CJ2M-CPU31 at address 127.0.0.1 (FINS node 10)"}));
    std::string const& text = found.m_Configuration;
    for (char const* part : {"OmronChannelTCP", "Port := \"9600\"", "FINSSourceNodeAddress := 0",
                             "\"10 CJ2M-CPU31\"", "OmronDeviceFINS \"PLC\"", "BridgeMode := TRUE",
                             "NodeNumber := 10"})
        EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
}

// A Host Link unit at address 0 on a pty: its model code decides the device.
// A C500 speaks only C-mode; a CS1 answers the FINS controller data read
// inside Host Link and becomes a FINS device that sends the short header.
TEST(OmronDetectSerial, ModelCodeDecidesTheDevice)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: no pty pair";
    struct Row {
        char const* m_ModelCode;
        char const* m_Model;
        std::vector<std::string> m_Parts;
    };
    Row const rows[] = {
        {"02", "C500", {"OmronChannelSerial", "\"00 C500\"", "OmronDeviceCMode", "UnitNumber := 0"}},
        {"40", "CJ2M-CPU31",
         {"OmronChannelSerial", "\"00 CJ2M-CPU31\"", "OmronDeviceFINS", "CModeUnit := 0", "BridgeMode := FALSE"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_ModelCode);
        ZVTestTempDir dir;
        ZVTestPtyPair pty;
        std::string error;
        ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
        omron_test::ScriptedOmronPLC plc("pty:" + pty.PathB(), "{}", row.m_ModelCode);
        if (!plc.Started())
            GTEST_SKIP() << plc.Error();
        CAutoDetectParameters parameters;
        parameters.AddComPort(pty.PathA());
        parameters.AddProtocol("Omron Host Link/FINS");
        parameters.AddBaudRate(9600);
        parameters.AddFrameFormat(
            CAutoDetectSerialFrameFormat(7, CAutoDetectSerialFrameFormat::ParityEven, 2).GetAsInteger());
        parameters.SetAddressRange(0, 0);
        DetectionRun const found = Detect(CDriverOmron::SerialDetectorName, parameters);
        EXPECT_EQ(found.m_Devices, (std::vector<std::string>{std::string("Omron ") + row.m_Model +
                                                           " at address 0 on port " + pty.PathA()}));
        for (std::string const& part : row.m_Parts)
            EXPECT_TRUE(Contains(found.m_Configuration, part)) << part << "\n" << found.m_Configuration;
        EXPECT_FALSE(Contains(found.m_Configuration, row.m_ModelCode == std::string("02") ? "OmronDeviceFINS"
                                                                                          : "OmronDeviceCMode"));
    }
}

// A PLC that serves only requests from the FINS port: the detector's first
// poll, from its own socket, is refused; the second leaves through the FINS
// UDP server's port and is answered there, so the channel it generates
// converts statically.
TEST(OmronDetectUDP, SecondAttemptThroughTheFINSPort)
{
    CDriverManager manager;
    CDataFormatSettings formats;
    CDriverInstanceCollection collection{manager, nullptr, formats, 3, nullptr};
    COmronFINSUdpServer server(nullptr, collection, manager, 0);
    server.SetBindAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(server.StartSocketThread());
    omron_test::ScriptedOmronPLC plc("udp-from:" + std::to_string(server.GetPort()), "{}");
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    CAutoDetectParameters parameters;
    parameters.AddProtocol("Omron FINS/UDP");
    parameters.SetIPAddressRange(CAutoDetectParameters::DefaultIPAddress, CAutoDetectParameters::DefaultIPAddress);
    parameters.SetIPPort(plc.Port());
    parameters.SetAddressRange(0, 0);
    DetectionRun const found = RunDetectorToEnd(new COmronDetectUDP(nullptr, &server), parameters);
    server.StopSocketThread();
    EXPECT_TRUE(plc.Reported("refused")) << plc.Describe();
    EXPECT_EQ(found.m_Devices.size(), 1u) << plc.Describe();
    for (char const* part : {"OmronChannelUDP \"Channel\"", "StaticConversion := TRUE", "Port := \"9600\"",
                             "OmronDeviceFINS \"PLC\"", "BridgeMode := TRUE", "NodeNumber := 1"})
        EXPECT_TRUE(Contains(found.m_Configuration, part)) << part << "\n" << found.m_Configuration;
}

} // namespace ZV_TEST_FILE_ID
