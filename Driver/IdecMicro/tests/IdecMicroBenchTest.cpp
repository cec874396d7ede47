// The plug-in loaded by name into a running tag database, talking over a pty
// to a scripted PLC: the poll brings the device on line with its model, I/O
// tags read the PLC's bytes through a register block, writes and the clock
// reach the PLC, and a PLC that falls silent goes off line.
#include "CompositeValue.h"
#include "DriverCore.h"
#include "IdecMicroPtyResponder.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace ZV_TEST_FILE_ID {

using namespace idec_test;
using zv_plugin_bench::ZVTestPluginBench;

TEST(IdecMicroBench, ScriptedPLCOnAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    IdecPtyLine line;
    ASSERT_TRUE(line.Start()) << line.error;
    ZVTestPtyPair const& pty = line.pty;
    IdecPtyResponder plc(pty.PathB(), 1);
    ASSERT_TRUE(plc.IsOpen());
    plc.SetMemory(20, {0x12, 0x34, 0xAB, 0xCD});   // D0010, D0011

    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_idec"));
    ASSERT_TRUE(bench.Start("IdecMicroChannelSerial Line Port:='" + pty.PathA() +
                            "' ReplyTimeout:=T#300ms Retries:=0;\n"
                            "IdecMicroDevice PLC Channel:='Line' Device:=1 CommCheckInterval:=T#500ms;\n"
                            "IdecMicroRegisterBlock Block Device:='PLC' DataAddress:='D0010' ByteCount:=4 "
                            "ScanInterval:=T#200ms;\n"
                            "IODataTagWord Level IODataSource:='Block' IOItemName:='D0010';\n"
                            "IODataTagWord Flow IODataSource:='Block' IOItemName:='D0011';\n"
                            "IODataTagWord Direct IODataSource:='PLC' IOItemName:='D0011';"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("PLC.ConnectedModel", "Idec Micro3 16 I/O")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15"));
    EXPECT_TRUE(bench.WaitForValue("Level", std::to_string(0x1234), 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Flow", std::to_string(0xABCD), 192));
    // A tag on the device itself is read by the device's own scan.
    EXPECT_TRUE(bench.WaitForValue("Direct", std::to_string(0xABCD), 192)) << bench.GetLog();
    EXPECT_TRUE(plc.WaitForRequest("RD001004"));

    uint8_t const bytes[] = {0x01, 0xFE};
    CValue array(ET_COMPOSITE);
    array.SetCompositeValue(new CCompositeValue(ET_BYTE, 2, bytes));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteByte", {CValue("D0020", ET_WSTRING), array}, 0));
    EXPECT_TRUE(plc.WaitForRequest("WD00200201FE"));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {CValue("M0012", ET_WSTRING), CValue(true)}, 0));
    EXPECT_TRUE(plc.WaitForRequest("Wm00121"));

    // The clock in UTC: "WW0000", 14 bytes, then year - 2000 and month of now.
    std::time_t const now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "WW00000E%04X%04X", utc.tm_year - 100, utc.tm_mon + 1);
    EXPECT_TRUE(bench.ExpectCommand("PLC", "SetClock", {}, 0));
    EXPECT_TRUE(plc.WaitForRequest(prefix)) << testing::PrintToString(plc.Requests());
    for (std::string const& request : plc.Requests())
        if (request.rfind("WW", 0) == 0)
            EXPECT_EQ(request.size(), 8u + 7 * 4) << request;

    // Silent from now on: the device goes off line and its tags show the
    // failed communication.
    plc.SetMode(IdecPtyResponder::Mode::Silent);
    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "5")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Level", std::to_string(0x1234), 24)) << bench.GetLog();
}

} // namespace ZV_TEST_FILE_ID
