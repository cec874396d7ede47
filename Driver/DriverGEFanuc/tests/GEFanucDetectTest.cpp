// Auto-detect over a pty pair: a CPU played by the protocol stack's SNP
// slave is found with its model; a silent line yields nothing.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectionRun.h"
#include "DriverGEFanuc.h"
#include "GEFanucTestCPU.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using gefanuc_test::TestCPU;

// One candidate: the port at 9600 baud, 8 data bits, odd parity, 2 stop bits.
DetectionRun Detect(std::string const& port)
{
    CDetectDevice* detector = GEFanucDriver().CreateDeviceDetector("GE Fanuc Serial", nullptr);
    CAutoDetectParameters parameters;
    parameters.AddComPort(port);
    parameters.AddProtocol("GEFanuc");
    parameters.AddBaudRate(9600);
    parameters.AddFrameFormat(CAutoDetectSerialFrameFormat(8, 1, 2).GetAsInteger());
    parameters.SetAddressRange(0, 0);
    return RunDetectorToEnd(detector, parameters);
}

TEST(GEFanucDetect, FindsTheCPUWithItsModel)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    TestCPU cpu("CPU1", 0x10, 0x22);
    ASSERT_TRUE(cpu.Start(pty.PathB(), "Baud=9600 Parity=O Data=8 Stop=2"));

    DetectionRun const found = Detect(pty.PathA());
    EXPECT_EQ(found.m_Devices, std::vector<std::string>{"Series 90-30 Model 323 CPU on port " + pty.PathA()});
    // The channel on the port at the mode found, and beside it the PLC on
    // that channel.
    std::string const& text = found.m_Configuration;
    EXPECT_NE(text.find("\tGEFanucChannelSerial \"A\"\r\n\t\tMode := \"Baud=9600 Data=8 Parity=O Stop=2\" Port := \"" +
                        pty.PathA() + "\";\r\n\tGEFanucPLC \"PLC\"\r\n\t\tChannel := \".A\";\r\n"),
              std::string::npos)
        << text;
    // The probe polled with an empty CPU ID: the CPU attached by default.
    std::vector<int> const services = cpu.GetServices();
    EXPECT_EQ(services, (std::vector<int>{0x00, 0x43}));
}

TEST(GEFanucDetect, SilentLineYieldsNothing)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;

    DetectionRun const found = Detect(pty.PathA());
    EXPECT_TRUE(found.m_Devices.empty());
    EXPECT_EQ(found.m_Configuration.find("GEFanucPLC"), std::string::npos) << found.m_Configuration;
}

} // namespace ZV_TEST_FILE_ID
