// The plug-in in a running tag database, over a pty pair to a CPU played by
// the protocol stack's SNP slave with a small memory image: the poll brings
// the PLC on line with its model, writes change the image.
#include "CompositeValue.h"
#include "GEFanucTestCPU.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using gefanuc_test::TestCPU;
using zv_plugin_bench::ZVTestPluginBench;

// A CPU on one end of a pty pair; the plug-in's channel opens the other.
// The PLC's first communication check comes at its interval's next
// boundary, up to a whole interval after start, and a tag's value after a
// write at the next scan: short intervals bring the PLC on line (or find
// it missing) and show written values without waiting out the default ten
// seconds and one second.
struct Line {
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    bool Start() { return pty.Start(dir.Path(), error); }

    std::string Configuration(std::string const& cpuId) const
    {
        return "GEFanucChannelSerial Line Port:='" + pty.PathA() +
               "' BreakFree:=TRUE ReplyTimeout:=T#500ms Retries:=0;\n"
               "GEFanucPLC PLC Channel:='Line' CPUId:='" + cpuId + "' CommCheckInterval:=T#300ms ScanInterval:=T#200ms;\n";
    }
};

// Starts a bench with the plug-in on the line's configuration and the
// further tags.
testing::AssertionResult StartBench(ZVTestPluginBench& bench, Line const& line, std::string const& cpuId,
                                    std::string const& tags = {})
{
    testing::AssertionResult const loaded = bench.LoadPlugin("drv_gefanuc");
    if (!loaded)
        return loaded;
    return bench.Start(line.Configuration(cpuId) + tags);
}

CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

TEST(GEFanucPlugin, PollsAndWritesTheCPU)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    Line line;
    ASSERT_TRUE(line.Start()) << line.error;
    TestCPU cpu("CPU1", 0x10, 0x22);
    cpu.SetBit(TestCPU::M, 4, true);
    ASSERT_TRUE(cpu.Start(line.pty.PathB()));

    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, line, "CPU1")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("PLC.ConnectedModel", "Series 90-30 Model 323 CPU")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15", 192));
    std::vector<int> const services = cpu.GetServices();
    ASSERT_GE(services.size(), 2u);
    EXPECT_EQ(services[0], 0x00);
    EXPECT_EQ(services[1], 0x43);

    // Writes change the image exactly where they are addressed.
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {CValue("%Q5", ET_WSTRING), CValue(true)}, 0));
    EXPECT_TRUE(cpu.GetBit(TestCPU::Q, 4));
    EXPECT_FALSE(cpu.GetBit(TestCPU::Q, 3));
    EXPECT_FALSE(cpu.GetBit(TestCPU::Q, 5));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord",
                                    {CValue("%R20", ET_WSTRING), Words({1, 2, 3, 4, 5, 6})}, 0));
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(cpu.GetWord(TestCPU::R, 19 + i), i + 1) << i;
    EXPECT_EQ(cpu.GetWord(TestCPU::R, 18), 0);
    EXPECT_EQ(cpu.GetWord(TestCPU::R, 25), 0);
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {CValue("%AQ2", ET_WSTRING), Words({0xBEEF})}, 0));
    EXPECT_EQ(cpu.GetWord(TestCPU::AQ, 1), 0xBEEF);
    // 16 bits from %M9: bits 8-23, the bit at %M5 stays.
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {CValue("%M9", ET_WSTRING), Words({0x8001})}, 0));
    EXPECT_TRUE(cpu.GetBit(TestCPU::M, 8));
    EXPECT_FALSE(cpu.GetBit(TestCPU::M, 9));
    EXPECT_TRUE(cpu.GetBit(TestCPU::M, 23));
    EXPECT_FALSE(cpu.GetBit(TestCPU::M, 24));
    EXPECT_TRUE(cpu.GetBit(TestCPU::M, 4));
}

// Core I/O tags that name the PLC as their data source read the image
// through the PLC's grouped reads, and their writes reach the CPU.
TEST(GEFanucPlugin, IOTagsReadAndWriteTheImage)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    Line line;
    ASSERT_TRUE(line.Start()) << line.error;
    TestCPU cpu("CPU1", 0x10, 0x22);
    cpu.SetBit(TestCPU::I, 2, true);
    cpu.SetBit(TestCPU::M, 11, true);
    cpu.SetWord(TestCPU::AI, 0, 0x1234);
    cpu.SetWord(TestCPU::R, 9, 0xABCD);
    ASSERT_TRUE(cpu.Start(line.pty.PathB()));

    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, line, "CPU1",
                           "IODataTagDigital Input IODataSource:='PLC' IOItemName:='%I3';\n"
                           "IODataTagDigital Marker IODataSource:='PLC' IOItemName:='%M12';\n"
                           "IODataTagDigital Coil IODataSource:='PLC' IOItemName:='%Q7' AllowControls:=TRUE;\n"
                           "IODataTagWord Analog IODataSource:='PLC' IOItemName:='%AI1';\n"
                           "IODataTagWord Register IODataSource:='PLC' IOItemName:='%R10' AllowControls:=TRUE;\n"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("Input", "TRUE", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Marker", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("Coil", "FALSE", 192));
    EXPECT_TRUE(bench.WaitForValue("Analog", std::to_string(0x1234), 192));
    EXPECT_TRUE(bench.WaitForValue("Register", std::to_string(0xABCD), 192));

    EXPECT_TRUE(bench.ExpectCommand("Register", "WriteValue", {CValue(static_cast<unsigned short>(0x0102))}, 0));
    EXPECT_EQ(cpu.GetWord(TestCPU::R, 9), 0x0102);
    EXPECT_EQ(cpu.GetWord(TestCPU::R, 8), 0);
    EXPECT_EQ(cpu.GetWord(TestCPU::R, 10), 0);
    EXPECT_TRUE(bench.ExpectCommand("Coil", "WriteValue", {CValue(true)}, 0));
    EXPECT_TRUE(cpu.GetBit(TestCPU::Q, 6));
    EXPECT_FALSE(cpu.GetBit(TestCPU::Q, 5));
    EXPECT_FALSE(cpu.GetBit(TestCPU::Q, 7));
    EXPECT_TRUE(bench.WaitForValue("Register", std::to_string(0x0102), 192));
    EXPECT_TRUE(bench.WaitForValue("Coil", "TRUE", 192));
}

// A CPU ID no CPU on the line has: no attach, the PLC stays off line with
// the communication failure.
TEST(GEFanucPlugin, WrongCPUIdStaysOffline)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    Line line;
    ASSERT_TRUE(line.Start()) << line.error;
    TestCPU cpu("CPU1", 0x10, 0x22);
    ASSERT_TRUE(cpu.Start(line.pty.PathB()));

    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, line, "CPU9")) << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "8", 24)) << bench.GetLog();
    EXPECT_EQ(cpu.GetServices(), std::vector<int>{});
}

} // namespace ZV_TEST_FILE_ID
