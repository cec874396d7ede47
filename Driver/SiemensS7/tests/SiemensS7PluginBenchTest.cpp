// The plug-in in a running tag database against an S7 server on loopback:
// the Ethernet channel connects, the PLC opens its ISO connection,
// negotiates and polls; a memory block and the PLC's own data source read
// and write the server's memory; a peer that refuses the TSAPs fails the
// channel over. The exchange is checked by tshark's S7 dissectors.
#include "CompositeValue.h"
#include "SiemensS7Peer.h"
#include "ZVTestDissector.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using s7_test::S7Peer;
using zv_plugin_bench::ZVTestPluginBench;

std::string Channel(int port)
{
    return "SiemensS7ChannelTCP Line Host:='127.0.0.1' Port:='" + std::to_string(port) +
           "' ReplyTimeout:=T#2s;\n"
           "SiemensS7PLCTCP PLC Channel:='Line' SourceTSAP:='01.00' DestinationTSAP:='03.01' "
           "CommCheckInterval:=T#10s ScanInterval:=T#100ms;\n";
}

CValue Bytes(std::vector<uint8_t> const& bytes)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_BYTE, static_cast<unsigned>(bytes.size()), bytes.data()));
    return value;
}

// One server for the suite.
class SiemensS7Plugin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Peer = std::make_unique<S7Peer>();
        if (!s_Peer->Start("serve", s_Why))
            s_Peer.reset();
    }
    static void TearDownTestSuite() { s_Peer.reset(); }
    void SetUp() override
    {
        if (!s_Peer)
            GTEST_SKIP() << s_Why;
    }

    static std::unique_ptr<S7Peer> s_Peer;
    static std::string s_Why;
};

std::unique_ptr<S7Peer> SiemensS7Plugin::s_Peer;
std::string SiemensS7Plugin::s_Why;

TEST_F(SiemensS7Plugin, ReadsAndWritesTheServersMemory)
{
    S7Peer& peer = *s_Peer;
    ASSERT_EQ(peer.Command("write DB 2 1234"), "ok");
    ASSERT_EQ(peer.Command("write DB 20 abcd"), "ok");
    ASSERT_EQ(peer.Command("write MK 3 02"), "ok");
    ASSERT_EQ(peer.Command("write DB 100 0a03616263"), "ok");

    ZVTestLoopbackCapture capture;
    bool const capturing = capture.Start("tcp port " + std::to_string(peer.Port()));

    ZVTestPluginBench bench;
    ASSERT_TRUE(bench.LoadPlugin("drv_s7"));
    ASSERT_TRUE(bench.Start(
        Channel(peer.Port()) +
        "SiemensS7MemoryBlock Block PLC:='PLC' MemoryAddress:='DB1.0' ByteCount:=16 ScanInterval:=T#100ms;\n"
        "IODataTagWord BlockWord IODataSource:='Block' IOItemName:='DB1.2' AllowControls:=TRUE;\n"
        "IODataTagWord DirectWord IODataSource:='PLC' IOItemName:='DB1.20' AllowControls:=TRUE;\n"
        "IODataTagDigital Marker IODataSource:='PLC' IOItemName:='M3.1';\n"
        "IODataTagString Text IODataSource:='PLC' IOItemName:='DB1.100' AllowControls:=TRUE;\n"))
        << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("BlockWord", std::to_string(0x1234), 192));
    EXPECT_TRUE(bench.WaitForValue("DirectWord", std::to_string(0xABCD), 192));
    EXPECT_TRUE(bench.WaitForValue("Marker", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("Text", "abc", 192));

    // Round trips through the block and through the PLC's data source.
    EXPECT_TRUE(bench.ExpectCommand("BlockWord", "WriteValue", {CValue(static_cast<unsigned short>(0x0102))}, 0));
    EXPECT_EQ(peer.Command("read DB 1 4"), "00010200");
    EXPECT_TRUE(bench.WaitForValue("BlockWord", std::to_string(0x0102), 192));
    EXPECT_TRUE(bench.ExpectCommand("DirectWord", "WriteValue", {CValue(static_cast<unsigned short>(0xBEEF))}, 0));
    EXPECT_EQ(peer.Command("read DB 19 4"), "00beef00");
    EXPECT_TRUE(bench.WaitForValue("DirectWord", std::to_string(0xBEEF), 192));

    // A string keeps its maximum length; the rest of it is cleared.
    EXPECT_TRUE(bench.ExpectCommand("Text", "WriteValue", {CValue("hello", ET_WSTRING)}, 0));
    EXPECT_EQ(peer.Command("read DB 100 12"), "0a0568656c6c6f0000000000");
    EXPECT_TRUE(bench.WaitForValue("Text", "hello", 192));

    // The direct writes of the PLC.
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {CValue("Q0.3", ET_WSTRING), CValue(true)}, 0));
    EXPECT_EQ(peer.Command("read PA 0 1"), "08");
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteByte", {CValue("DB1.200", ET_WSTRING), Bytes({1, 2, 3})}, 0));
    EXPECT_EQ(peer.Command("read DB 199 5"), "0001020300");

    long long const clocks = std::atoll(peer.Command("clock").c_str());
    EXPECT_TRUE(bench.ExpectCommand("PLC", "SetClock", {}, 0));
    EXPECT_EQ(peer.WaitForCount("clock", clocks + 1), clocks + 1);

    if (!capturing)
        GTEST_SKIP() << capture.Error();
    // Every segment with data is COTP, none malformed or with an expert
    // warning; the S7 PDUs among them decode.
    ZVDissectorResult const result =
        capture.Finish("cotp", {"s7comm.header.rosctr"},
                       {"-d", "tcp.port==" + std::to_string(peer.Port()) + ",tpkt", "-Y", "tcp.len > 0"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    size_t pdus = 0;
    for (size_t i = 0; i < result.packets.size(); ++i)
        pdus += result.Field(i, "s7comm.header.rosctr").empty() ? 0 : 1;
    EXPECT_GE(pdus, 20u);
}

TEST_F(SiemensS7Plugin, RefusedTSAPFailsTheChannelOver)
{
    S7Peer refusing;
    std::string why;
    ASSERT_TRUE(refusing.Start("refuse", why)) << why;
    ZVTestPluginBench bench;
    ASSERT_TRUE(bench.LoadPlugin("drv_s7"));
    ASSERT_TRUE(bench.Start(Channel(refusing.Port()))) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Line.ChannelStateText", "TSAP rejected by S7 PLC")) << bench.GetLog();
}

} // namespace ZV_TEST_FILE_ID
