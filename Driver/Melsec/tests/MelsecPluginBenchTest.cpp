// The plug-in loaded by name into a running tag database: a Q-series PLC
// over TCP played by a scripted 3E responder, and an FX on a pty pair played
// by the repository's answering MC link protocol. Values reach the I/O tags
// through register blocks and the devices' own scans, direct writes reach
// the PLCs, and a read the PLC refuses shows its error.
#include "CompositeValue.h"
#include "DriverCore.h"
#include "MelsecPtySlavePLC.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;
using zv_plugin_bench::ZVTestPluginBench;

CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

// Reads the peer's reports until a request holding hex has come (at most
// about five seconds).
bool WaitForRequestWith(ZVTestScriptedResponder& peer, std::string const& hex)
{
    for (size_t seen = 0;;) {
        for (; seen < peer.Requests().size(); ++seen) {
            std::string request = peer.Requests()[seen];
            for (char& c : request)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (request.find(hex) != std::string::npos)
                return true;
        }
        if (!peer.WaitForRequests(peer.Requests().size() + peer.Unexpected().size() + 1, 30000))
            return false;
    }
}

// 3E: subheader, network 0, PC FF, module FF03, station 0, length, then a
// 2.5 s timer and the command; replies carry the end code.
std::string Request3E(std::string const& length, std::string const& command)
{
    return "500000FFFF0300" + length + "0A00" + command;
}
std::string Reply3E(std::string const& length, std::string const& endAndData)
{
    return "D00000FFFF0300" + length + endAndData;
}

TEST(MelsecPluginBench, QOverTCPAndFXOnAPty)
{
    std::vector<ZVReplayEntry> const table = {
        // Poll: the 1E model code (not an FX), then the CPU model name.
        {"15FF0A00", "950093"},
        {Request3E("0600", "01010000"), Reply3E("1400", "0000" "51303648435055202020202020202020" "4102")},
        // The block D100 x 4, the device's own read of D200, the block
        // D500 x 2 the PLC refuses.
        {Request3E("0C00", "01040000" "640000A8" "0400"), Reply3E("0A00", "0000" "3412" "CDAB" "0100" "0200")},
        {Request3E("0C00", "01040000" "C80000A8" "0100"), Reply3E("0400", "0000" "7856")},
        {Request3E("0C00", "01040000" "F40100A8" "0200"), Reply3E("0200", "59C0")},
        // Writes of words and bits.
        {"500000FFFF0300????0A000114", Reply3E("0200", "0000"), true},
    };
    ZVTestScriptedResponder peer(table, ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    bool const pty = ZVTestPtyPair::Available();
    ZVTestTempDir dir;
    ZVTestPtyPair pair;
    std::string error;
    std::optional<MelsecPtySlavePLC> fx;
    if (pty) {
        ASSERT_TRUE(pair.Start(dir.Path(), error)) << error;
        fx.emplace(pair.PathB(), 1);
        ASSERT_TRUE(fx->IsOpen());
        fx->SetWord("D10", 0x1111);
        fx->SetWord("D11", 0x2222);
    }

    std::string configuration =
        "MelsecChannelTCP Net Host:='127.0.0.1' Port:='" + std::to_string(peer.Port()) +
        "' ReplyTimeout:=T#1s Retries:=0;\n"
        "MelsecDevice Q Channel:='Net' PLCType:=2 CommCheckInterval:=T#1s ScanInterval:=T#200ms;\n"
        "MelsecRegisterBlock QBlock Device:='Q' Address:='D100' WordCount:=4 ScanInterval:=T#200ms;\n"
        "MelsecRegisterBlock QBad Device:='Q' Address:='D500' WordCount:=2 ScanInterval:=T#200ms;\n"
        "IODataTagWord Level IODataSource:='QBlock' IOItemName:='D100';\n"
        "IODataTagWord Flow IODataSource:='QBlock' IOItemName:='D101';\n"
        "IODataTagWord Direct IODataSource:='Q' IOItemName:='D200';\n"
        "IODataTagWord Refused IODataSource:='QBad' IOItemName:='D500';\n";
    if (pty)
        configuration += "MelsecChannelSerial Line Port:='" + pair.PathA() +
                         "' CommFormat:=0 ReplyTimeout:=T#500ms Retries:=0;\n"
                         "MelsecDevice FX Channel:='Line' PLCType:=0 CommCheckInterval:=T#1s;\n"
                         "MelsecRegisterBlock FXBlock Device:='FX' Address:='D10' WordCount:=2 "
                         "ScanInterval:=T#200ms;\n"
                         "IODataTagWord FXLevel IODataSource:='FXBlock' IOItemName:='D11';\n";

    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_melsec"));
    ASSERT_TRUE(bench.Start(configuration)) << bench.GetLog();

    peer.WaitForRequests(3, 30000);
    EXPECT_TRUE(bench.WaitForValue("Q.ConnectedModel", "Q06HCPU")) << bench.GetLog() << peer.Describe();
    EXPECT_TRUE(bench.WaitForValue("Q.DeviceState", "15"));
    EXPECT_TRUE(bench.WaitForValue("Level", std::to_string(0x1234), 192)) << bench.GetLog() << peer.Describe();
    EXPECT_TRUE(bench.WaitForValue("Flow", std::to_string(0xABCD), 192));
    EXPECT_TRUE(bench.WaitForValue("Direct", std::to_string(0x5678), 192)) << bench.GetLog();
    // The refused read: device-failure quality (as a refused write says),
    // the PLC's error in the device's status, the device still on line.
    EXPECT_TRUE(bench.WaitForQuality("Refused", 12)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Q.DeviceStateText",
                                   "Melsec Error C059h - Incorrect command and/or sub-command"))
        << bench.GetLog();

    EXPECT_TRUE(bench.ExpectCommand("Q", "DirectWriteWord", {CValue("D300", ET_WSTRING), Words({1, 2})}, 0))
        << bench.GetLog();
    EXPECT_TRUE(bench.ExpectCommand("Q", "DirectWriteBit", {CValue("M10", ET_WSTRING), CValue(true)}, 0))
        << bench.GetLog();
    EXPECT_TRUE(WaitForRequestWith(peer, "011400002C0100A8020001000200")) << peer.Describe();
    EXPECT_TRUE(WaitForRequestWith(peer, "011401000A000090")) << peer.Describe();
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();

    if (!pty)
        GTEST_SKIP() << "socat is not installed: the serial half did not run";
    EXPECT_TRUE(bench.WaitForValue("FX.DeviceState", "15")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("FX.ConnectedModel", "FX1N F/W v0.0")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("FXLevel", std::to_string(0x2222), 192)) << bench.GetLog();
    EXPECT_TRUE(bench.ExpectCommand("FX", "DirectWriteWord", {CValue("D20", ET_WSTRING), Words({0x0BCD})}, 0))
        << bench.GetLog();
    EXPECT_EQ(fx->Word("D20"), 0x0BCD);
    EXPECT_TRUE(bench.ExpectCommand("FX", "DirectWriteBit", {CValue("M10", ET_WSTRING), CValue(true)}, 0))
        << bench.GetLog();
    std::vector<std::string> const bits = fx->BitWrites();
    EXPECT_NE(std::find(bits.begin(), bits.end(), "M10=1"), bits.end()) << testing::PrintToString(bits);
}

} // namespace ZV_TEST_FILE_ID
