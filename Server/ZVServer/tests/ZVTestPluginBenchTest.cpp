// The plug-in test bench over the kit's fake driver built as a loadable
// plug-in: tags made from text run, the waits see what the tags do, and a
// wait that never sees it ends with what it saw last.
#include "ZVTestPluginBench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zv_plugin_bench::ZVTestPluginBench;

constexpr char PluginName[] = "zv_fake_driver_plugin";

// A TCP listener on 127.0.0.1 that the fake channel connects to (the kernel
// completes the connection; nothing is read).
class Listener {
public:
    Listener()
    {
        m_Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Fd < 0 || bind(m_Fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_Fd, 4) != 0 ||
            getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;

    unsigned short GetPort() const { return m_Port; }

private:
    int m_Fd = -1;
    unsigned short m_Port = 0;
};

} // namespace

TEST(ZVTestPluginBench, RunsTheLoadedPluginsTagsFromText)
{
    Listener device;
    ASSERT_NE(device.GetPort(), 0);
    ZVTestPluginBench bench;
    ASSERT_TRUE(bench.LoadPlugin(PluginName));
    ASSERT_TRUE(bench.Start("BenchFakeChannel Line Host:='127.0.0.1' Port:='" + std::to_string(device.GetPort()) +
                            "';\nInternalAnalog Level;\nBenchFakeTimerTag Valve;"))
        << bench.GetLog();

    // The channel's state, set by its task once it connected.
    EXPECT_TRUE(bench.WaitForChannelState("Line", ChannelStateOnline)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForEvent("Configuration successfully loaded and running."));

    // A command on the data point, then the value it wrote.
    EXPECT_TRUE(bench.ExpectCommand("Level", "WriteValue", {CValue(4.5)}, 0));
    EXPECT_TRUE(bench.WaitForValue("Level", "4.5"));

    // The plug-in's own tag: one command that succeeds, one that fails with
    // the tag's message.
    EXPECT_TRUE(bench.ExpectCommand("Valve", "Ok", {}, 0));
    zv_plugin_bench::CommandResult const failed = bench.RunCommand("Valve", "Fail");
    EXPECT_TRUE(failed.m_bCompleted);
    EXPECT_NE(failed.m_Code, 0);
    EXPECT_NE(failed.m_Messages.find("refused"), std::string::npos) << failed.m_Messages;
}

TEST(ZVTestPluginBench, MissingPluginFailsWithTheLoadersWarning)
{
    ZVTestPluginBench bench;
    testing::AssertionResult const loaded = bench.LoadPlugin("zv_no_such_plugin");
    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string(loaded.message()).find("Driver plug-in 'zv_no_such_plugin' not loaded"), std::string::npos)
        << loaded.message();
}

// A bounded wait that never sees its value fails with the last value and
// quality; a failed command and a missing event say what they saw.
TEST(ZVTestPluginBench, FailedWaitsSayWhatTheySaw)
{
    ZVTestPluginBench bench;
    ASSERT_TRUE(bench.Start("InternalAnalog Level;")) << bench.GetLog();
    auto const bound = std::chrono::milliseconds(50);

    testing::AssertionResult const value = bench.WaitForValue("Level", "99", -1, bound);
    EXPECT_FALSE(value);
    EXPECT_NE(std::string(value.message()).find("'Level' did not reach '99' within 50 ms; last value '0', quality "),
              std::string::npos)
        << value.message();

    testing::AssertionResult const missing = bench.WaitForValue("Nothing", "1", -1, bound);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("last value '(no such property)'"), std::string::npos)
        << missing.message();

    testing::AssertionResult const command = bench.ExpectCommand("Nothing", "WriteValue", {CValue(1.0)}, 0);
    EXPECT_FALSE(command);
    EXPECT_NE(std::string(command.message()).find("completed with code"), std::string::npos) << command.message();

    testing::AssertionResult const channel = bench.WaitForChannelState("Level", ChannelStateOnline, bound);
    EXPECT_FALSE(channel);
    EXPECT_NE(std::string(channel.message()).find("last state (no such channel)"), std::string::npos)
        << channel.message();

    testing::AssertionResult const event = bench.WaitForEvent("no such event", bound);
    EXPECT_FALSE(event);
    EXPECT_NE(std::string(event.message()).find("Configuration successfully loaded and running."), std::string::npos)
        << event.message();
}

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The bench's folder, database and threads are gone with it.
TEST(ZVTestPluginBench, DestructionRemovesItsFolderAndThreads)
{
    size_t const threads = ThreadCount();
    std::string folder;
    {
        ZVTestPluginBench bench;
        ASSERT_TRUE(bench.LoadPlugin(PluginName));
        ASSERT_TRUE(bench.Start("BenchFakeTimerTag Valve Interval:=10;")) << bench.GetLog();
        folder = bench.GetFolder();
        EXPECT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(ThreadCount(), threads);
}

} // namespace ZV_TEST_FILE_ID
