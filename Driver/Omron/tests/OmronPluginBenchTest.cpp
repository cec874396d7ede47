// The plug-in loaded by name into a running tag database, against a small
// scripted Omron PLC (tests/fixtures/omron_plc.py): FINS over TCP on a port
// of the system's choice, Host Link on a pty pair, and FINS over UDP through
// the FINS UDP server's port 9600, which runs in a network namespace of its
// own so parallel tests never meet on that port. Block values reach the I/O
// tags, direct writes and the clock reach the PLC, and every FINS/UDP
// datagram decodes in tshark's "omron" dissector.
#include "CompositeValue.h"
#include "DriverCore.h"
#include "OmronScriptedPLC.h"
#include "ZVTestDissector.h"
#include "ZVTestNetNamespace.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using omron_test::ScriptedOmronPLC;
using zv_plugin_bench::ZVTestPluginBench;

// Packs 16-bit words into the composite WORD array that the DirectWriteWord command takes. Each
// test starts the scripted PLC first, because its port or pty path goes into the configuration
// text, then loads the plug-in, starts the tags and waits for device state and block values.
// Commands come last and are checked against the request lines the PLC reports. Reported() both
// waits for lines and collects them, so Describe() and Payloads() hold only what earlier
// Reported() calls have read.
CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

// DM address to decimal word: DM100 is 0x1234 and DM101 0xABCD for the FINS tests, DM10 is 0x1111
// and DM11 0x2222 for Host Link. The expected tag values below are these numbers.
std::string const DMWords = R"({"100": 4660, "101": 43981, "10": 4369, "11": 8738})";

testing::AssertionResult LoadOmron(ZVTestPluginBench& bench)
{
    // Both steps come before bench.Start(), whose configuration text names Omron tag types.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    return bench.LoadPlugin("drv_omron");
}

TEST(OmronPluginBench, FINSOverTCP)
{
    // Declared before the bench, so it is destroyed after it and the tags never outlive their
    // peer.
    ScriptedOmronPLC plc("tcp", DMWords);
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    ZVTestPluginBench bench;
    ASSERT_TRUE(LoadOmron(bench));
    ASSERT_TRUE(bench.Start(
        "OmronChannelTCP Net Host:='127.0.0.1' Port:='" + std::to_string(plc.Port()) +
        "' ReplyTimeout:=T#1s Retries:=0;\n"
        "OmronDeviceFINS PLC Channel:='Net' BridgeMode:=TRUE NodeNumber:=10 CommCheckInterval:=T#1s "
        "ScanInterval:=T#200ms;\n"
        "OmronRegisterBlock Block Device:='PLC' MemoryAddress:='DM100' WordCount:=2 ScanInterval:=T#200ms;\n"
        "IODataTagWord Level IODataSource:='Block' IOItemName:='DM100';\n"
        "IODataTagWord Flow IODataSource:='Block' IOItemName:='DM101';\n"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15")) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(plc.Reported("fins 0601")) << plc.Describe();
    EXPECT_TRUE(bench.WaitForValue("Level", "4660", 192)) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(bench.WaitForValue("Flow", "43981", 192)) << bench.GetLog();

    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {CValue("DM300", ET_WSTRING), Words({1, 2})}, 0))
        << bench.GetLog();
    // Command 0102, area 82, word 012c (300 in hex), bit 00, count 0002, then the words 0001 and
    // 0002.
    EXPECT_TRUE(plc.Reported("fins 010282012c00000200010002")) << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {CValue("DM7.03", ET_WSTRING), CValue(true)}, 0))
        << bench.GetLog();
    // DM7.03 becomes word 0007, bit 03, count 0001 and one byte 01; the two literals join into one
    // string.
    EXPECT_TRUE(plc.Reported("fins 0102020007030001" "01")) << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("PLC", "SetClock", {}, 0)) << bench.GetLog();
    // Only the command code is matched, since the clock data after it changes from run to run.
    EXPECT_TRUE(plc.Reported("fins 0702")) << plc.Describe();
}

TEST(OmronPluginBench, HostLinkOnAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: no pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pair;
    std::string error;
    ASSERT_TRUE(pair.Start(dir.Path(), error)) << error;
    // The PLC holds end B of the pair and the channel opens end A.
    ScriptedOmronPLC plc("pty:" + pair.PathB(), DMWords);
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    ZVTestPluginBench bench;
    ASSERT_TRUE(LoadOmron(bench));
    ASSERT_TRUE(bench.Start("OmronChannelSerial Line Port:='" + pair.PathA() +
                            "' ReplyTimeout:=T#1s Retries:=0;\n"
                            "OmronDeviceCMode HL Channel:='Line' UnitNumber:=0 CommCheckInterval:=T#1s "
                            "ScanInterval:=T#200ms;\n"
                            "OmronRegisterBlock HLBlock Device:='HL' MemoryAddress:='DM10' WordCount:=2 "
                            "ScanInterval:=T#200ms;\n"
                            "IODataTagWord HLLevel IODataSource:='HLBlock' IOItemName:='DM11';\n"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("HL.DeviceState", "15")) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(bench.WaitForValue("HLLevel", "8738", 192)) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("HL", "DirectWriteWord", {CValue("DM20", ET_WSTRING), Words({0x0BCD})}, 0))
        << bench.GetLog();
    // Unit 00, then the address as four decimal digits, 0020 for DM20, where FINS sends it in hex,
    // then the word in hex.
    EXPECT_TRUE(plc.Reported("hostlink @00WD00200BCD")) << plc.Describe();
    // A bit is read, changed and written back as its word.
    EXPECT_TRUE(bench.ExpectCommand("HL", "DirectWriteBit", {CValue("DM11.15", ET_WSTRING), CValue(true)}, 0))
        << bench.GetLog();
    // DM11 starts as 0x2222; setting bit 15 adds 0x8000 and gives 0xA222.
    EXPECT_TRUE(plc.Reported("hostlink @00WD0011A222")) << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("HL", "SetClock", {}, 0)) << bench.GetLog();
    EXPECT_TRUE(plc.Reported("hostlink @00WJ0018")) << plc.Describe();
}

// The FINS/UDP half runs in this test program again, inside a network
// namespace: the FINS UDP server binds port 9600.
char const* const InsideNamespace = "ZV_OMRON_FINS_UDP_NAMESPACE";

TEST(OmronPluginBench, FINSOverUDPThroughPort9600)
{
    // Without the variable this is the outer run, which only starts the same program again and
    // judges its result. The inner run has it set and goes on to the real test; otherwise it would
    // start itself again without end.
    if (std::getenv(InsideNamespace) == nullptr) {
        std::string why;
        if (!ZVTestNetNamespace::Available(why))
            GTEST_SKIP() << why;
        char self[4096];
        // readlink adds no terminator, so one byte is kept back for the one written below.
        ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(length, 0);
        self[length] = '\0';
        std::string out;
        int const status = ZVTestNetNamespace::Run(
            {"env", std::string(InsideNamespace) + "=1", self, "--gtest_filter=*OmronPluginBench.FINSOverUDP*"}, out,
            120000);
        EXPECT_EQ(status, 0) << out;
        // A skipped test still exits with status 0. Both marks together mean that the inner run
        // skipped and passed nothing, so the outer run reports a skip too instead of a pass.
        if (out.find("[  SKIPPED ]") != std::string::npos && out.find("[  PASSED  ] 0") != std::string::npos)
            GTEST_SKIP() << out;
        return;
    }

    ScriptedOmronPLC plc("udp", DMWords);
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    ZVTestPluginBench bench;
    ASSERT_TRUE(LoadOmron(bench));
    ASSERT_TRUE(bench.Start("OmronChannelUDP Udp Host:='127.0.0.1' Port:='" + std::to_string(plc.Port()) +
                            "' StaticConversion:=TRUE FINSSourceNodeAddress:=34 ReplyTimeout:=T#1s Retries:=0;\n"
                            "OmronDeviceFINS U Channel:='Udp' NodeNumber:=10 CommCheckInterval:=T#1s "
                            "ScanInterval:=T#200ms;\n"
                            "OmronRegisterBlock UBlock Device:='U' MemoryAddress:='DM100' WordCount:=2 "
                            "ScanInterval:=T#200ms;\n"
                            "IODataTagWord ULevel IODataSource:='UBlock' IOItemName:='DM101';\n"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("U.DeviceState", "15")) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(bench.WaitForValue("ULevel", "43981", 192)) << bench.GetLog() << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("U", "DirectWriteWord", {CValue("DM300", ET_WSTRING), Words({7})}, 0))
        << bench.GetLog();
    EXPECT_TRUE(plc.Reported("fins 010282012c0000010007")) << plc.Describe();
    EXPECT_TRUE(bench.ExpectCommand("U", "SetClock", {}, 0)) << bench.GetLog();
    // Makes sure at least one reply line has been read before Payloads() collects them.
    EXPECT_TRUE(plc.Reported("udpreply")) << plc.Describe();

    // Payloads() matches the kind plus a blank, so "udp" does not take in the "udpreply" lines;
    // those are added separately.
    std::vector<std::vector<unsigned char>> frames = plc.Payloads("udp");
    for (auto const& reply : plc.Payloads("udpreply"))
        frames.push_back(reply);
    ZVDissectorResult const decoded =
        ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Udp, 9600, "omron", {"omron.command"});
    // Expectations that failed earlier still fail the test, even when it is skipped here.
    if (decoded.skipped)
        GTEST_SKIP() << decoded.error;
    EXPECT_TRUE(decoded.ok) << decoded.error;
}

} // namespace ZV_TEST_FILE_ID
