// The plug-in end to end: loaded by name into a running tag database, a
// direct BACnet/IP channel on port 47808 finds the @bacnet-js/client device
// (fixtures/BACnetTransactionsDevice.js) by a broadcast Who-Is, caches its
// object list, and I/O tags named by object name, by type and instance and
// by identifier read and write its values.
//
// Both sides need port 47808 and a broadcast, so each runs in a network
// namespace of its own, joined by a veth pair (10.47.0.1 here, 10.47.0.2 the
// device): the test program runs itself again inside the first namespace
// (ZVTestNetNamespace) with ZV_BACNET_IN_NAMESPACE set, and starts the
// device inside a second one. Where namespaces or veth links cannot be made
// the test says why and skips. The datagrams on the link are captured and
// must decode in Wireshark's bvlc, bacnet and bacapp dissectors without a
// malformed packet or an expert warning.
#include "ClientAccessContext.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "SecuritySettingsAccessRights.h"
#include "TagCompletionCodes.h"
#include "ZVTestNetNamespace.h"
#include "ZVTestNodePackage.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>
#include <thread>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using zv_plugin_bench::ZVTestPluginBench;

char const* const InsideVariable = "ZV_BACNET_IN_NAMESPACE";

std::string SelfPath()
{
    char path[PATH_MAX];
    ssize_t const length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

bool Shell(std::string const& command, std::string& out)
{
    return ZVTestProcess::Run({"sh", "-c", command}, out, 20000) == 0;
}

// The device in a namespace of its own, joined to this one by a veth pair.
class NamespacedDevice {
public:
    // modes: the device's modes (fixtures/BACnetTransactionsDevice.js).
    bool Start(std::string const& package, std::string& error, std::string const& modes = "")
    {
        std::string out;
        if (!Shell("ip link add zvbva type veth peer name zvbvb && ip addr add 10.47.0.1/24 dev zvbva && "
                   "ip link set zvbva up",
                   out)) {
            error = "cannot make a veth pair: " + out;
            return false;
        }
        if (!m_Device.Start({"unshare", "-n", "--", "node", std::string(ZV_TEST_FIXTURES) + "/BACnetTransactionsDevice.js",
                             package, "47808", "0.0.0.0", "10.47.0.255", modes},
                            error))
            return false;
        std::string line;
        while (line.find("READY") == std::string::npos)
            if (!m_Device.ReadLine(line, 30000)) {
                error = "the BACnet device did not listen in time";
                return false;
            }
        std::string const pid = std::to_string(m_Device.Pid());
        if (!Shell("ip link set zvbvb netns " + pid + " && nsenter -t " + pid +
                       " -n sh -c 'ip link set lo up && ip addr add 10.47.0.2/24 dev zvbvb && ip link set zvbvb up'",
                   out)) {
            error = "cannot move the veth end to the device: " + out;
            return false;
        }
        return true;
    }
    // The device's namespace goes with it, and the veth pair with that.
    void Stop()
    {
        m_Device.Kill();
        m_Device.Wait(5000);
        std::string out;
        Shell("ip link del zvbva 2>/dev/null; true", out);
    }
    ~NamespacedDevice() { Stop(); }

    int Pid() const { return m_Device.Pid(); }

    // Waits for a line of the device's output holding text.
    bool WaitForLine(std::string const& text)
    {
        std::string line;
        while (line.find(text) == std::string::npos)
            if (!m_Device.ReadLine(line, 30000))
                return false;
        return true;
    }

private:
    ZVTestProcess m_Device;
};

// Captures the datagrams on the veth link into a file.
class LinkCapture {
public:
    // Captures on every interface: the veth link goes with each device.
    bool Start(std::string const& file)
    {
        std::string error;
        m_File = file;
        if (!ZVTestProcess::FindProgram("tshark") ||
            !m_Capture.Start({"tshark", "-i", "any", "-f", "udp port 47808", "-w", file}, error, true))
            return false;
        std::string line;
        while (line.find("Capturing on") == std::string::npos)
            if (!m_Capture.ReadLine(line, 30000))
                return false;
        return true;
    }
    void Stop()
    {
        m_Capture.Signal(SIGINT);
        m_Capture.Wait(10000);
    }
    // Every datagram decoded: "" when all are sound, else what was wrong.
    std::string Check(int& datagrams)
    {
        std::string out;
        ZVTestProcess::Run({"tshark", "-r", m_File, "-Y", "bvlc", "-T", "fields", "-e", "frame.number"}, out, 60000);
        datagrams = 0;
        for (char c : out)
            datagrams += c == '\n' ? 1 : 0;
        std::string bad;
        ZVTestProcess::Run({"tshark", "-r", m_File, "-Y", "_ws.malformed || _ws.expert.severity >= warning || !bacapp"},
                           bad, 60000);
        return bad;
    }

private:
    ZVTestProcess m_Capture;
    std::string m_File;
};

// Waits until the tag's value is the number with the quality (the display
// text of an analog tag is rounded, so the value itself is compared).
testing::AssertionResult WaitForNumber(ZVTestPluginBench& bench, std::string const& tag, double expected,
                                       uint16_t quality)
{
    auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
    std::string last = "(not read)";
    for (;;) {
        CValue value;
        uint16_t current = 0;
        if (bench.ReadProperty(tag, value, current)) {
            double const number = value.GetType() == ET_REAL ? value.GetREAL() : value.GetLREAL();
            if (number == expected && current == quality)
                return testing::AssertionSuccess();
            last = std::to_string(number) + ", quality " + std::to_string(current);
        }
        if (std::chrono::steady_clock::now() >= end)
            return testing::AssertionFailure() << tag << " did not reach " << expected << " with quality " << quality
                                               << "; last " << last;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Configuration()
{
    return "BACnetChannelIP Net BACnetPort:='47808' BACnetNetwork:='10.47.0.0/24' ReplyTimeout:=T#1s "
           "Retries:=1;\n"
           "BACnetDevice Dev Channel:='Net' DeviceInstance:=1234 CommCheckInterval:=T#1s "
           "TagScanInterval:=T#200ms;\n"
           "IODataTagAnalog ByName IODataSource:='Dev' IOItemName:='$'Zone 1 Temp$'.PresentValue' IOItemType:=6;\n"
           "IODataTagAnalog ByType IODataSource:='Dev' IOItemName:='AnalogValue:1.PresentValue' IOItemType:=6 "
           "AllowControls:=TRUE;\n"
           "IODataTagAnalog ById IODataSource:='Dev' IOItemName:='3.85' IOItemType:=6;\n"
           "IODataTagDigital Fan IODataSource:='Dev' IOItemName:='BinaryValue:1.PresentValue';\n"
           "IODataTagString Name IODataSource:='Dev' IOItemName:='AnalogValue:1.ObjectName';\n";
}

// The npm device started in this namespace, in the given modes; false with
// the reason when it cannot be had.
bool StartDevice(NamespacedDevice& device, std::string const& modes, std::string& why)
{
    std::string const package = ZVTestNodePackage("bacnet-peer", "@bacnet-js/client", "@bacnet-js/client@3",
                                                   "the BACnet end-to-end test is skipped", why);
    if (package.empty())
        return false;
    return device.Start(package, why, modes);
}

// Run inside the first namespace by the test below.
void RunInsideNamespace()
{
    NamespacedDevice device;
    std::string why;
    if (!StartDevice(device, "", why))
        GTEST_SKIP() << why;
    ZVTestTempDir folder;
    LinkCapture capture;
    bool const capturing = capture.Start(folder.File("run.pcapng"));

    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_bacnet"));
    ASSERT_TRUE(bench.Start(Configuration())) << bench.GetLog();

    EXPECT_TRUE(WaitForNumber(bench, "ByName", 21.5, 192)) << bench.GetLog();
    EXPECT_TRUE(WaitForNumber(bench, "ByType", 12.5, 192));
    EXPECT_TRUE(WaitForNumber(bench, "ById", 21.5, 192));
    EXPECT_TRUE(bench.WaitForQuality("Fan", 192));
    EXPECT_TRUE(bench.WaitForValue("Name", "Setpoint", 192));
    EXPECT_TRUE(bench.ExpectCommand("ByType", "WriteValue", {CValue(33.25f)}, 0));
    EXPECT_TRUE(WaitForNumber(bench, "ByType", 33.25, 192));

    // Stopped: off line with the communication-failure quality; back: found
    // again by Who-Is.
    device.Stop();
    EXPECT_TRUE(bench.WaitForQuality("ByName", 24)) << bench.GetLog();
    ASSERT_TRUE(StartDevice(device, "", why)) << why;
    EXPECT_TRUE(WaitForNumber(bench, "ByName", 21.5, 192)) << bench.GetLog();
    // The device starts again with its own values.
    EXPECT_TRUE(WaitForNumber(bench, "ByType", 12.5, 192));

    if (!capturing) {
        std::cout << "tshark cannot capture here: the datagrams were not checked\n";
        return;
    }
    capture.Stop();
    int datagrams = 0;
    std::string const bad = capture.Check(datagrams);
    EXPECT_GT(datagrams, 10);
    EXPECT_TRUE(bad.empty()) << bad;
}

// Runs the named test of this suite again inside a network namespace of its
// own, within bound; skips where that cannot be done, and where fewer than
// minimumCores cores would make the run overrun its bound.
void RunInNamespace(std::string const& test, int minimumCores, std::chrono::milliseconds bound)
{
    std::string why;
    if (!ZVTestNetNamespace::Available(why))
        GTEST_SKIP() << why;
    if (!ZVTestProcess::FindProgram("nsenter"))
        GTEST_SKIP() << "nsenter is not installed: the device cannot have a namespace of its own";
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < minimumCores)
        GTEST_SKIP() << "fewer than " << minimumCores << " cores: the end-to-end run would overrun its "
                     << bound.count() / 1000 << " s";
    // The namespace has no way out: the device's npm package is installed
    // (when it is not yet) out here, and found in the build tree inside.
    if (ZVTestNodePackage("bacnet-peer", "@bacnet-js/client", "@bacnet-js/client@3",
                          "the BACnet end-to-end test is skipped", why)
            .empty())
        GTEST_SKIP() << why;
    std::string out;
    int const status = ZVTestNetNamespace::Run(
        {"env", std::string(InsideVariable) + "=1", SelfPath(), "--gtest_filter=BACnetEndToEnd." + test}, out,
        static_cast<int>(bound.count()));
    EXPECT_EQ(status, 0) << out;
    if (out.find("[  SKIPPED ]") != std::string::npos && out.find("[  PASSED  ]") == std::string::npos)
        GTEST_SKIP() << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

TEST(BACnetEndToEnd, DiscoveryCacheReadsWritesAndRestartThroughTheTagDatabase)
{
    if (std::getenv(InsideVariable) != nullptr)
        RunInsideNamespace();
    else
        // The device, a capture and this program side by side: on fewer
        // than 4 cores, next to the rest of the suite, the run overran.
        RunInNamespace("DiscoveryCacheReadsWritesAndRestartThroughTheTagDatabase", 4, std::chrono::seconds(120));
}

std::string StrictConfiguration()
{
    return "BACnetChannelIP Net BACnetPort:='47808' BACnetNetwork:='10.47.0.0/24' ReplyTimeout:=T#1s "
           "Retries:=1;\n"
           "BACnetDevice Dev Channel:='Net' DeviceInstance:=1234 CommCheckInterval:=T#1s "
           "TagScanInterval:=T#200ms;\n"
           // Analog-value 1 holds a Real: written from an LREAL item.
           "IODataTagAnalog Setpoint IODataSource:='Dev' IOItemName:='AnalogValue:1.PresentValue' IOItemType:=7 "
           "AllowControls:=TRUE;\n"
           // Binary-value 1 holds an Enumerated: written from a digital tag.
           "IODataTagDigital Fan IODataSource:='Dev' IOItemName:='BinaryValue:1.PresentValue' AllowControls:=TRUE;\n"
           // Multi-state-value 1 holds an Unsigned: written from a REAL item.
           "IODataTagAnalog Mode IODataSource:='Dev' IOItemName:='MultiStateValue:1.PresentValue' IOItemType:=6 "
           "AllowControls:=TRUE;\n"
           // The device has no analog-input 77: only this tag fails.
           "IODataTagAnalog Missing IODataSource:='Dev' IOItemName:='AnalogInput:77.PresentValue' IOItemType:=6;\n"
           // One more on every read.
           "IODataTagAnalog Counter IODataSource:='Dev' IOItemName:='AnalogValue:2.PresentValue' IOItemType:=6;\n";
}

// Waits until the tag has taken count different values, each with the
// quality good.
testing::AssertionResult WaitForGoodUpdates(ZVTestPluginBench& bench, std::string const& tag, int count)
{
    auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
    std::vector<double> seen;
    uint16_t quality = 0;
    for (;;) {
        CValue value;
        if (bench.ReadProperty(tag, value, quality) && quality == 192) {
            double const number = value.GetType() == ET_REAL ? value.GetREAL() : value.GetLREAL();
            if (seen.empty() || seen.back() != number)
                seen.push_back(number);
            if (static_cast<int>(seen.size()) >= count)
                return testing::AssertionSuccess();
        }
        if (std::chrono::steady_clock::now() >= end)
            return testing::AssertionFailure() << tag << " took " << seen.size() << " good values, not " << count
                                               << "; last quality " << quality;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void RunStrictInsideNamespace()
{
    NamespacedDevice device;
    std::string why;
    if (!StartDevice(device, "strict,norpm", why))
        GTEST_SKIP() << why;

    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_bacnet"));
    ASSERT_TRUE(bench.Start(StrictConfiguration())) << bench.GetLog();

    // A property the device does not have fails its own tag alone: the
    // others keep being read.
    EXPECT_TRUE(WaitForGoodUpdates(bench, "Counter", 3)) << bench.GetLog();
    EXPECT_TRUE(WaitForNumber(bench, "Setpoint", 12.5, 192));
    EXPECT_TRUE(bench.WaitForValue("Fan", "TRUE", 192));
    EXPECT_TRUE(WaitForNumber(bench, "Mode", 2, 192));
    CValue value;
    uint16_t quality = 0;
    EXPECT_TRUE(bench.ReadProperty("Missing", value, quality));
    EXPECT_NE(quality, 192);

    // Each write goes in the type the property holds, whatever the tag's.
    EXPECT_TRUE(bench.ExpectCommand("Setpoint", "WriteValue", {CValue(33.25)}, 0));
    EXPECT_TRUE(device.WaitForLine("WRITTEN 2:1 type 4 value 33.25"));
    EXPECT_TRUE(WaitForNumber(bench, "Setpoint", 33.25, 192));
    EXPECT_TRUE(bench.ExpectCommand("Fan", "WriteValue", {CValue(false)}, 0));
    EXPECT_TRUE(device.WaitForLine("WRITTEN 5:1 type 9 value 0"));
    EXPECT_TRUE(bench.WaitForValue("Fan", "FALSE", 192));
    EXPECT_TRUE(bench.ExpectCommand("Mode", "WriteValue", {CValue(3.0)}, 0));
    EXPECT_TRUE(device.WaitForLine("WRITTEN 19:1 type 2 value 3"));
    EXPECT_TRUE(WaitForNumber(bench, "Mode", 3, 192));
    // A value the property's type cannot hold is refused, not changed into
    // one it can: nothing is written and the property keeps its value.
    // The property's type refuses the first two, the tag's 32-bit floating-
    // point item the last.
    for (auto const& [refused, code] : {std::pair{2.5, TagCompletionFailed}, std::pair{-1.0, TagCompletionFailed},
                                        std::pair{1e300, TagCompletionOutOfRange}}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(bench.ExpectCommand("Mode", "WriteValue", {CValue(refused)}, code, "cannot be written"));
    }
    EXPECT_TRUE(bench.ExpectCommand("Mode", "WriteValue", {CValue(4.0)}, 0));
    EXPECT_TRUE(device.WaitForLine("WRITTEN 19:1 type 2 value 4"));
    EXPECT_TRUE(WaitForNumber(bench, "Mode", 4, 192));

    // A tag added while the device is silent: until its first read it reads
    // "not read yet" (32), not a configuration error.
    ASSERT_EQ(::kill(device.Pid(), SIGSTOP), 0);
    // A write the silent device never answers fails as its read does: no
    // communication, not "no response".
    EXPECT_TRUE(bench.ExpectCommand("Setpoint", "WriteValue", {CValue(34.5)}, TagCompletionCommunicationFailure));
    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    LinkedTagChanges changes;
    CErrorLogToString errors;
    std::string name;
    std::string fullName;
    // A property no other tag reads.
    ASSERT_TRUE(bench.GetDatabase()->AddNewTag(admin, "", "IODataTagString", name, fullName, changes, errors))
        << errors.GetErrorLog();
    ASSERT_TRUE(bench.GetDatabase()->SetTagConfiguration(
        admin, fullName, "IODataSource := 'Dev' IOItemName := 'AnalogValue:2.ObjectName'", errors))
        << errors.GetErrorLog();
    EXPECT_TRUE(bench.ReadProperty(fullName, value, quality));
    EXPECT_EQ(quality, 32) << bench.GetLog();
    CValue configError;
    EXPECT_TRUE(bench.ReadProperty(fullName + ".ConfigErrorCode", configError, quality));
    EXPECT_TRUE(configError.IsZero()) << configError.GetLREAL();
    ASSERT_EQ(::kill(device.Pid(), SIGCONT), 0);
    EXPECT_TRUE(bench.WaitForValue(fullName, "Counter", 192)) << bench.GetLog();

    // A device that stops answering is a communication failure from the
    // first quality the tags take and the first state the device takes, not
    // a configuration error first; Who-Is then finds it no more (state 8).
    device.Stop();
    auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
    while (bench.ReadProperty("Counter", value, quality) && quality == 192 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(quality, 24) << bench.GetLog();
    std::vector<long long> states;
    for (;;) {
        CValue state;
        uint16_t stateQuality = 0;
        if (bench.ReadProperty("Dev.DeviceState", state, stateQuality)) {
            long long number = -1;
            COutputLogToRawList messages;
            CErrorLog errors(&messages);
            state.GetIntegerValue(errors, ErrorLocationNull(), number);
            if (number != 15 && (states.empty() || states.back() != number))
                states.push_back(number);
            if (number == 8 || std::chrono::steady_clock::now() >= end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(states, (std::vector<long long>{2, 8})) << "2 communication failed, 8 not found";
    EXPECT_TRUE(bench.WaitForQuality("Setpoint", 24));
    // A write to the device that is down fails as its read does: no
    // communication, not "no response".
    EXPECT_TRUE(bench.ExpectCommand("Setpoint", "WriteValue", {CValue(34.5)}, TagCompletionCommunicationFailure));
}

TEST(BACnetEndToEnd, StrictDeviceWithoutReadPropertyMultiple)
{
    if (std::getenv(InsideVariable) != nullptr)
        RunStrictInsideNamespace();
    else
        // No capture: the device and this program fit on 2 cores.
        RunInNamespace("StrictDeviceWithoutReadPropertyMultiple", 2, std::chrono::seconds(120));
}

// The channel is deleted while a write to its device waits for the reply
// that never comes (the device answers no write): the channel's task, which
// ends after the channel, must not send it again with an invoke id from the
// deleted channel, and the write ends failed (under ASan a touch of the
// deleted channel ends this run).
void RunDeleteInsideNamespace()
{
    NamespacedDevice device;
    std::string why;
    if (!StartDevice(device, "mutewrites", why))
        GTEST_SKIP() << why;

    // Outlives the bench, which completes the write at the latest when it
    // stops.
    zv_plugin_bench::CommandCompletion write;
    ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_bacnet"));
    ASSERT_TRUE(bench.Start(Configuration())) << bench.GetLog();
    ASSERT_TRUE(WaitForNumber(bench, "ByType", 12.5, 192)) << bench.GetLog();

    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    CValue const value(40.0f);
    bench.GetDatabase()->ExecuteTagCommand(admin, "ByType", "WriteValue", 1, &value, &write, {nullptr, 1, 0});
    ASSERT_TRUE(device.WaitForLine("UNANSWERED 2:1"));
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(bench.GetDatabase()->DeleteTag(admin, "Net", changes, errors)) << errors.GetErrorLog();
    zv_plugin_bench::CommandResult const result = write.Wait(ZVTestPluginBench::Bound);
    EXPECT_TRUE(result.m_bCompleted);
    EXPECT_NE(result.m_Code, 0);
}

TEST(BACnetEndToEnd, DeletingTheChannelUnderAnUnansweredWrite)
{
    if (std::getenv(InsideVariable) != nullptr)
        RunDeleteInsideNamespace();
    else
        RunInNamespace("DeletingTheChannelUnderAnUnansweredWrite", 2, std::chrono::seconds(60));
}

} // namespace ZV_TEST_FILE_ID
