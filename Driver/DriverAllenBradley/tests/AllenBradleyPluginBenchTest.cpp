// The plug-in loaded by name into a running tag database, against the
// scripted controller on 127.0.0.1. As a Logix controller: I/O tags on an
// INT, on structure members (one nested) and on a BOOL member read with
// quality 192, a write reaches the controller and reads back, and the
// item-name browse of an I/O tag lists the controller's symbols. As a
// MicroLogix behind a 1761-NET gateway: a register block's I/O tag reads N7
// and a direct write reaches the file.
#include "AllenBradleyScriptedController.h"
#include "CompositeValue.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using ab_test::PortOverride;
using ab_test::ScriptedController;
using zv_plugin_bench::ZVTestPluginBench;

// A scripted controller of a kind on 127.0.0.1, the plug-in's Ethernet port
// pointed at it, and a bench to load the plug-in into.
struct ControllerBench {
    explicit ControllerBench(ScriptedController::Kind kind) : plc(kind), port(plc.Port()) {}

    // Loads the plug-in and starts the bench on a channel "Net" to the
    // controller and the tags.
    testing::AssertionResult Start(std::string const& tags)
    {
        testing::AssertionResult loaded = bench.LoadPlugin("drv_ablogix");
        if (!loaded)
            return loaded;
        return bench.Start("AllenBradleyChannelTCP Net Host:='127.0.0.1' ReplyTimeout:=T#2s Retries:=0;\n" + tags);
    }

    ScriptedController plc;
    PortOverride const port;
    ZVTestPluginBench bench;
};

TEST(AllenBradleyPluginBench, LogixReadsWritesAndBrowses)
{
    ControllerBench rig(ScriptedController::Kind::Logix);
    if (!rig.plc.Started())
        GTEST_SKIP() << rig.plc.Error();
    ASSERT_TRUE(rig.Start("AllenBradleyDevice PLC Channel:='Net' PLCType:=1 CommCheckInterval:=T#1s "
                          "ScanInterval:=T#200ms;\n"
                          "IODataTagAnalog Small IODataSource:='PLC' IOItemName:='Small' AllowControls:=TRUE;\n"
                          "IODataTagAnalog Level IODataSource:='PLC' IOItemName:='Tank.Level';\n"
                          "IODataTagAnalog Pos IODataSource:='PLC' IOItemName:='tank.valve.pos';\n"
                          "IODataTagDigital Alarm IODataSource:='PLC' IOItemName:='Tank.Alarm';\n"))
        << rig.bench.GetLog();

    EXPECT_TRUE(rig.bench.WaitForValue("Small", "321", 192)) << rig.bench.GetLog() << rig.plc.Describe();
    EXPECT_TRUE(rig.bench.WaitForValue("Level", "42", 192)) << rig.bench.GetLog() << rig.plc.Describe();
    EXPECT_TRUE(rig.bench.WaitForValue("Pos", "7", 192)) << rig.bench.GetLog() << rig.plc.Describe();
    EXPECT_TRUE(rig.bench.WaitForValue("Alarm", "TRUE", 192)) << rig.bench.GetLog() << rig.plc.Describe();
    // The session, the identity, the class-AC data, then the listing from
    // the first symbol; the structure's members share one Read Tag.
    EXPECT_TRUE(rig.plc.WaitForRequest("03 02 20 AC 24 01")) << rig.plc.Describe();
    EXPECT_TRUE(rig.plc.WaitForRequest("55")) << rig.plc.Describe();
    EXPECT_TRUE(rig.plc.WaitForRequest("4C 03 91 04 54 61 6E 6B 01 00")) << rig.plc.Describe();

    // A write reaches the controller as Write Tag of an INT and reads back.
    EXPECT_TRUE(rig.bench.ExpectCommand("Small", "WriteValue", {CValue(77.0)}, 0)) << rig.bench.GetLog();
    EXPECT_TRUE(rig.plc.WaitForRequest("4D 04 91 05 53 6D 61 6C 6C 00 C3 00 01 00 4D 00")) << rig.plc.Describe();
    EXPECT_TRUE(rig.bench.WaitForValue("Small", "77", 192)) << rig.bench.GetLog() << rig.plc.Describe();

    // The item-name browse asks the device's listing: folders first, then
    // the rest, each in name order; a structure lists its members.
    EXPECT_EQ(rig.bench.Browse("Small", "", 0).m_Entries,
              (std::vector<std::string>{"+Cube=Cube", "+Name=Name", "+Speeds=Speeds", "+Tank=Tank",
                                        "+Tanks=Tanks", "-Count=Count", "-Msg=Msg", "-Small=Small"}));
    std::vector<std::string> const valve = rig.bench.Browse("Pos", "Tank.Valve", 0).m_Entries;
    EXPECT_NE(std::find(valve.begin(), valve.end(), "-Pos=Tank.Valve.Pos"), valve.end())
        << testing::PrintToString(valve);
    EXPECT_EQ(rig.bench.Browse("Level", "Tank.Level", 1).m_Entries,
              (std::vector<std::string>{"+Tank=Tank", "-Level=Tank.Level"}));
}

CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

TEST(AllenBradleyPluginBench, DataFilePLCBehindAGateway)
{
    ControllerBench rig(ScriptedController::Kind::GatewayMicroLogix);
    if (!rig.plc.Started())
        GTEST_SKIP() << rig.plc.Error();
    ASSERT_TRUE(rig.Start("AllenBradleyDevice PLC Channel:='Net' CommCheckInterval:=T#1s ScanInterval:=T#200ms;\n"
                          "AllenBradleyRegisterBlock Block PLC:='PLC' DataAddress:='N7:0' WordCount:=10 "
                          "ScanInterval:=T#200ms;\n"
                          "IODataTagAnalog N5 IODataSource:='Block' IOItemName:='N7:5';\n"))
        << rig.bench.GetLog();

    EXPECT_TRUE(rig.bench.WaitForValue("N5", "4660", 192)) << rig.bench.GetLog() << rig.plc.Describe();
    // The gateway's identity, then the diagnostic status through it, then
    // the block's typed read of ten words from N7:0.
    EXPECT_TRUE(rig.plc.WaitForRequest("01 02 20 01 24 01")) << rig.plc.Describe();
    EXPECT_TRUE(rig.plc.WaitForRequest("4B 02 20 67 24 01 07 00 00 00 00 00 00 06 00")) << rig.plc.Describe();
    EXPECT_TRUE(rig.plc.WaitForRequest("A2 14 07 89 00 00", true)) << rig.plc.Describe();

    EXPECT_TRUE(rig.bench.ExpectCommand("PLC", "DirectWriteWord", {CValue("N7:20", ET_WSTRING), Words({1, 2})}, 0))
        << rig.bench.GetLog() << rig.plc.Describe();
    EXPECT_TRUE(rig.plc.WaitForRequest("AA 04 07 89 14 00 01 00 02 00", true)) << rig.plc.Describe();
    std::vector<uint16_t> const n7 = rig.plc.N7();
    EXPECT_EQ(n7[20], 1);
    EXPECT_EQ(n7[21], 2);
}

} // namespace ZV_TEST_FILE_ID
