// Auto-detection over a pty with a scripted PLC at the other end.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectionRun.h"
#include "IdecMicroDetectSerial.h"
#include "IdecMicroPtyResponder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace idec_test;

// One sweep of the pty's A end at 9600 7E2, address 3.
DetectionRun Detect(ZVTestPtyPair const& pty)
{
    CAutoDetectParameters parameters;
    parameters.AddComPort(pty.PathA());
    parameters.AddProtocol("IdecMicro");
    parameters.AddBaudRate(9600);
    parameters.AddFrameFormat(CAutoDetectSerialFrameFormat(7, CAutoDetectSerialFrameFormat::ParityEven, 2).GetAsInteger());
    parameters.SetAddressRange(3, 3);
    auto* detector = new CIdecMicroDetectSerial(nullptr);
    return RunDetectorToEnd(detector, parameters);
}

// A PLC answering its poll at address 3 becomes a channel on the port, a
// folder "IdecMicro_03" with the device "PLC" at address 3 and the example
// tags of its model, and a description naming model, address and port.
TEST(IdecMicroDetect, PLCAnsweringAtItsAddressIsAdded)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    IdecPtyLine line;
    ASSERT_TRUE(line.Start()) << line.error;
    ZVTestPtyPair const& pty = line.pty;
    IdecPtyResponder plc(pty.PathB(), 3);
    ASSERT_TRUE(plc.IsOpen());

    DetectionRun const run = Detect(pty);
    EXPECT_EQ(plc.Requests(), (std::vector<std::string>{"RN", "RS"}));
    EXPECT_EQ(run.m_Devices, (std::vector<std::string>{"Idec Micro3 16 I/O at address 3 on port " + pty.PathA()}));
    std::string const& text = run.m_Configuration;
    for (char const* expected : {"IdecMicroChannelSerial", "IdecMicro_03", "IdecMicroDevice", "\"PLC\"",
                                 "Device := 3", "IODataSource := \"..PLC\"", "IdecMicro_IN0", "IdecMicro_IN8", "IdecMicro_OUT6", "AllowControls"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    EXPECT_EQ(text.find("IdecMicro_IN9"), std::string::npos) << text;
}

// A PLC that refuses every poll with NAK is not a found device.
TEST(IdecMicroDetect, PLCRefusingThePollIsNotAdded)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    IdecPtyLine line;
    ASSERT_TRUE(line.Start()) << line.error;
    ZVTestPtyPair const& pty = line.pty;
    IdecPtyResponder plc(pty.PathB(), 3, IdecPtyResponder::Mode::RefuseAll);
    ASSERT_TRUE(plc.IsOpen());

    DetectionRun const run = Detect(pty);
    EXPECT_EQ(plc.Requests(), (std::vector<std::string>{"RN"}));
    EXPECT_TRUE(run.m_Devices.empty());
    EXPECT_EQ(run.m_Configuration.find("IdecMicroDevice"), std::string::npos) << run.m_Configuration;
}

} // namespace ZV_TEST_FILE_ID
