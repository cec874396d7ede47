// The FINS/TCP detector against a scripted PLC on 127.0.0.1: the node
// exchange, the controller data read and the configuration it generates.
#include "AutoDetectParameters.h"
#include "DetectDevice.h"
#include "OmronDriver.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVTestScriptedResponder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <string>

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

struct Detection {
    std::list<std::string> m_Devices;
    std::string m_Configuration;
};

Detection Detect(char const* detectorName, CAutoDetectParameters const& parameters)
{
    CDetectDevice* detector = OmronDriver().CreateDeviceDetector(detectorName, nullptr);
    COutputLogToRawList log;
    Detection detection;
    if (detector == nullptr || !detector->StartDetection(parameters, &log))
        return detection;
    detector->WaitForDetectionThreadExit();
    detection.m_Devices = detector->GetDetectedConfiguration().GetDetectedDevices();
    CTextOutputString text;
    detector->GetDetectedConfiguration().GetConfiguration(text);
    detection.m_Configuration = text.GetString();
    detector->Release();
    return detection;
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
    Detection const found = Detect(CDriverOmron::TCPDetectorName, parameters);
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
    EXPECT_EQ(found.m_Devices, (std::list<std::string>{"Omron CJ2M-CPU31 at address 127.0.0.1 (FINS node 10)"}));
    std::string const& text = found.m_Configuration;
    for (char const* part : {"OmronChannelTCP", "Port := \"9600\"", "FINSSourceNodeAddress := 0",
                             "\"10 CJ2M-CPU31\"", "OmronDeviceFINS \"PLC\"", "BridgeMode := TRUE",
                             "NodeNumber := 10"})
        EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
}

} // namespace ZV_TEST_FILE_ID
