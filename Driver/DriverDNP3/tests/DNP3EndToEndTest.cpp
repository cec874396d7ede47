// The DNP3 master end to end: the plug-in loaded into a running tag database
// (the plug-in bench) polls the scripted outstation of the link tests in its
// application mode, over an initiating TCP channel, a listening TCP channel
// the outstation connects to, and a serial channel over a socat pty pair.
// The outstation comes on line through the restart sequence (the serial one
// starting after the master has asked twice), its I/O tags show its values
// and qualities, an unsolicited response updates a tag between polls, a
// control and a file write reach it, and taking it away turns the tags'
// quality to the outstation's. Every frame the master sends is decoded by
// tshark's dnp3 dissector.
#include "CompositeValue.h"
#include "DataSubscriptionClient.h"
#include "DriverCore.h"
#include "Value.h"
#include "ValueQualityStatus.h"
#include "ZVTestDissector.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestFreePort.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The hosts these tests start make client TLS contexts (the partner link
// among them); the tests trust their peers explicitly, so none of them loads
// the system's trust store (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

using zv_plugin_bench::ZVTestPluginBench;
using Clock = std::chrono::steady_clock;

std::string const g_OutstationScript = std::string(ZV_SOURCE_ROOT) + "/Driver/CommProtocols/tests/fixtures/dnp3_outstation.py";

// The outstation's table: binary inputs 0 (off) and 1 (on), analog input 3
// (1234) and counter 2 (77) as class 0 data, an analog input event of
// point 5 (42) in class 1, and an unsolicited event of analog input 6 (999).
char const* const g_Table = R"({
  "attributes": {"252": "RTU-7", "250": "v2.1"},
  "class0": "010200000101811E0100030301D20400001401000202014D000000",
  "class1": "20032801000500012A0000002EDE2A7A9B01",
  "unsolicited": ["2001280100060001E7030000"],
  "restart": true,
  "need_time": true
})";

CValue FileBytes(std::string const& text)
{
    CValue value;
    value.SetCompositeValue(new CCompositeValue(ET_BYTE, static_cast<unsigned>(text.size()), text.data()));
    return value;
}

std::vector<unsigned char> FromHex(std::string const& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// What the outstation printed, read as the test waits for lines.
struct PeerLines {
    ZVTestPythonPeer& peer;
    std::vector<std::string> lines;

    // Waits for a line that starts with prefix.
    bool WaitFor(std::string const& prefix, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        for (std::string const& line : lines)
            if (line.rfind(prefix, 0) == 0)
                return true;
        for (auto end = Clock::now() + bound; Clock::now() < end;) {
            std::string line;
            if (!peer.ReadLine(line, 200))
                continue;
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    std::vector<std::vector<unsigned char>> Frames() const
    {
        std::vector<std::vector<unsigned char>> frames;
        for (std::string const& line : lines)
            if (line.rfind("rxframe ", 0) == 0)
                frames.push_back(FromHex(line.substr(8)));
        return frames;
    }
    std::string Text() const
    {
        std::string text;
        for (std::string const& line : lines)
            text += line + "\n";
        return text;
    }
};

enum class Link { Initiating, Listening, Serial };

struct LinkCase {
    Link m_Link;
    char const* m_Name;
};

class DNP3EndToEnd : public testing::TestWithParam<LinkCase> {};

TEST_P(DNP3EndToEnd, OutstationOnlineValuesControlsFilesAndLoss)
{
    if (!ZVTestPythonPeer::HasModules({"crcmod"}))
        GTEST_SKIP() << "python3-crcmod is not installed for /usr/bin/python3";
    Link const link = GetParam().m_Link;
    if (link == Link::Serial && !ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    std::string const tablePath = dir.Path() + "/table.json";
    std::ofstream(tablePath) << g_Table;

    std::vector<std::string> peerArguments = {"--app", tablePath, "--stations", "10", "--master", "1"};
    std::string channel;
    std::unique_ptr<ZVTestPythonPeer> peer;
    ZVTestPtyPair pty;
    int listeningPort = 0;
    if (link == Link::Initiating) {
        peer = std::make_unique<ZVTestPythonPeer>(g_OutstationScript, peerArguments, 120);
        if (!peer->Started())
            GTEST_SKIP() << peer->Error();
        channel = "DNP3ChannelTCP C Host:='127.0.0.1' Port:='" + std::to_string(peer->Port()) + "' SourceAddress:=1;\n";
    } else if (link == Link::Listening) {
        listeningPort = ZVTestFreePort();
        ASSERT_NE(0, listeningPort);
        channel = "DNP3ChannelTCP C EndPointType:=1 Port:='" + std::to_string(listeningPort) + "' SourceAddress:=1;\n";
    } else {
        std::string error;
        ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
        // A serial line shows the outstation's loss only by replies that do
        // not come: a reply timeout of 500 ms (1 s by default) finds it
        // after the three tries in 1.5 s.
        channel = "DNP3ChannelSerial C Port:='" + pty.PathA() + "' SourceAddress:=1 ReplyTimeout:=T#500ms;\n";
    }

    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_dnp3"));
    ASSERT_TRUE(bench.Start(channel +
                            "DNP3TagOutstation O Channel:='C' OutstationAddress:=10 CommCheckInterval:=T#500ms "
                            "Class1DataPoll:=2;\n"
                            "IODataTagDigital B0 IODataSource:='.O' IOItemName:='BI 0';\n"
                            "IODataTagDigital B1 IODataSource:='.O' IOItemName:='BI 1';\n"
                            "IODataTagDword A3 IODataSource:='.O' IOItemName:='AI 3';\n"
                            "IODataTagDword A5 IODataSource:='.O' IOItemName:='AI 5';\n"
                            "IODataTagDword A6 IODataSource:='.O' IOItemName:='AI 6';\n"
                            "IODataTagDword C2 IODataSource:='.O' IOItemName:='CTR 2';\n"
                            "IODataTagDigital Q4 IODataSource:='.O' IOItemName:='BO 4' AllowControls:=TRUE;\n"))
        << bench.GetLog();
    if (link == Link::Listening) {
        ASSERT_TRUE(bench.WaitForChannelState("C", ChannelStateOnline));
        peerArguments.insert(peerArguments.end(), {"--connect", std::to_string(listeningPort)});
        peer = std::make_unique<ZVTestPythonPeer>(g_OutstationScript, peerArguments, 120);
    } else if (link == Link::Serial) {
        // The outstation comes later than the master: it starts once the
        // master's second request is on the line. The first waits in the
        // line's buffer and its answer comes before the second's.
        bool secondSent = false;
        for (auto end = Clock::now() + std::chrono::seconds(60); !secondSent && Clock::now() < end;) {
            secondSent = bench.GetLog().find("Send AppMessage #2,") != std::string::npos;
            if (!secondSent)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(secondSent) << bench.GetLog();
        peerArguments.insert(peerArguments.end(), {"--serial", pty.PathB()});
        peer = std::make_unique<ZVTestPythonPeer>(g_OutstationScript, peerArguments, 120);
    }
    if (!peer->Started())
        GTEST_SKIP() << peer->Error();
    PeerLines lines{*peer, {}};

    // On line through the restart sequence: unsolicited disabled, then
    // enabled for class 1 once on line; the clock set as asked.
    EXPECT_TRUE(bench.WaitForValue("O.DeviceState", "15")) << lines.Text() << bench.GetLog();
    EXPECT_TRUE(lines.WaitFor("request 10 fc=21")) << lines.Text();
    EXPECT_TRUE(lines.WaitFor("request 10 fc=20")) << lines.Text();
    EXPECT_TRUE(lines.WaitFor("request 10 fc=2 seq")) << lines.Text();
    EXPECT_TRUE(bench.WaitForValue("B0", "FALSE", 192));
    EXPECT_TRUE(bench.WaitForValue("B1", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("A3", "1234", 192));
    EXPECT_TRUE(bench.WaitForValue("C2", "77", 192));
    EXPECT_TRUE(bench.WaitForValue("A5", "42", 192));
    // The unsolicited response after the enable.
    EXPECT_TRUE(bench.WaitForValue("A6", "999", 192)) << lines.Text();

    // A control: select and operate, then the read-back lands in the tag.
    EXPECT_TRUE(bench.ExpectCommand("Q4", "WriteValue", {CValue(true)}, 0));
    EXPECT_TRUE(lines.WaitFor("request 10 fc=3")) << lines.Text();
    EXPECT_TRUE(lines.WaitFor("request 10 fc=4")) << lines.Text();
    EXPECT_TRUE(bench.WaitForValue("Q4", "TRUE", 192));

    // A file write.
    EXPECT_TRUE(bench.ExpectCommand("O", "WriteFile", {FileBytes("hello"), CValue("f.bin", ET_WSTRING)}, 0));
    EXPECT_TRUE(lines.WaitFor("file f.bin 68656C6C6F")) << lines.Text();
    EXPECT_TRUE(bench.WaitForEvent("Write file 'f.bin' to outstation succeeded, 5 bytes written"));

    // Every frame the master sent decodes as DNP3.
    std::vector<std::vector<unsigned char>> const frames = lines.Frames();
    ASSERT_FALSE(frames.empty());
    ZVDissectorResult const decoded =
        ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 20000, "dnp3", {"dnp3.ctl"});
    if (!decoded.skipped)
        EXPECT_TRUE(decoded.ok) << decoded.error;

    // The outstation goes: the tags take the outstation's quality. The link
    // going may show on a tag before the outstation's check has failed, so
    // the two are compared once they agree or the bound has passed.
    peer->Finish();
    peer.reset();
    CValue value;
    uint16_t quality = 192;
    uint16_t deviceQuality = 192;
    for (auto end = Clock::now() + std::chrono::seconds(60);
         Clock::now() < end && (quality == 192 || quality != deviceQuality);) {
        bench.ReadProperty("A3", value, quality);
        bench.ReadProperty("O.DeviceState", value, deviceQuality);
        if (quality == 192 || quality != deviceQuality)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(192, quality);
    EXPECT_EQ(deviceQuality, quality) << bench.GetLog();
}

INSTANTIATE_TEST_SUITE_P(Links, DNP3EndToEnd,
                         testing::Values(LinkCase{Link::Initiating, "Initiating"},
                                         LinkCase{Link::Listening, "Listening"}, LinkCase{Link::Serial, "Serial"}),
                         [](testing::TestParamInfo<LinkCase> const& info) { return info.param.m_Name; });

// The host program loads the plug-in installed beside it and runs an
// initiating channel and an outstation against the scripted outstation: a
// client of the native protocol reads an analog input at good quality and
// sees the quality turn bad when the outstation goes.
TEST(DNP3EndToEndHost, AClientOfTheHostReadsTheOutstation)
{
    if (!ZVTestPythonPeer::HasModules({"crcmod"}))
        GTEST_SKIP() << "python3-crcmod is not installed for /usr/bin/python3";
    ZVTestTempDir dir;
    std::string const tablePath = dir.Path() + "/table.json";
    std::ofstream(tablePath) << g_Table;
    auto peer = std::make_unique<ZVTestPythonPeer>(
        g_OutstationScript, std::vector<std::string>{"--app", tablePath, "--stations", "10", "--master", "1"}, 120);
    if (!peer->Started())
        GTEST_SKIP() << peer->Error();
    std::string const tags = "DNP3ChannelTCP C Host:='127.0.0.1' Port:='" + std::to_string(peer->Port()) +
                             "' SourceAddress:=1;\n"
                             "DNP3TagOutstation O Channel:='C' OutstationAddress:=10 CommCheckInterval:=T#500ms;\n"
                             "IODataTagDword A3 IODataSource:='.O' IOItemName:='AI 3';\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, DNP3_PLUGIN_PATH});
    std::string error;
    ASSERT_TRUE(host.Start(tags, error, {"-guest"})) << error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log() << "\n" << host.Log();

    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("A3", nullptr, 0);
    CValueQualityStatus const read = ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [](CValueQualityStatus const& v) {
        return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192;
    });
    EXPECT_EQ(read.m_Quality, 192) << host.Log();
    EXPECT_EQ(read.m_Value.GetUDINT(), 1234u);

    peer->Finish();
    peer.reset();
    CValueQualityStatus const lost = ZVTestPollSubscriptionUntil(
        client.Link(), subscription, id, [](CValueQualityStatus const& v) { return v.m_Quality != 192; });
    EXPECT_NE(lost.m_Quality, 192) << host.Log();
    EXPECT_EQ(host.Stop(), 0);
}

} // namespace ZV_TEST_FILE_ID
