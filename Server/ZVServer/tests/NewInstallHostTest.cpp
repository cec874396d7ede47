// A new installation as an operator starts it: the host program as a child
// process with -newinstall on an empty folder. It finds the default
// configuration installed with it when the folder has none, says which file
// it used, and the demo program of that configuration changes its tags on
// every run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DataSubscriptionClient.h"
#include "ValueQualityStatus.h"
#include "HostProcessSupport.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

constexpr int kNewInstallWaitMs = zvsvrtest::HostProcess::WaitMs;

// The host on ROOT = <temporary>/root, with -newinstall, guest logons and
// the extra arguments.
struct NewInstallHost : zvsvrtest::HostProcess {
    bool Start(std::string const& program, std::vector<std::string> const& extra = {})
    {
        std::vector<std::string> arguments {"-newinstall", "-guest"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return HostProcess::Start(program, arguments);
    }
};

// Demo.Setpoint as a guest reads it from host: its quality and value; a
// quality of -1 when it could not be read (the test's failure says why).
std::pair<int, double> DemoSetpoint(NewInstallHost& host)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(host.Root(), host.port)) {
        ADD_FAILURE() << client.Log();
        return {-1, 0};
    }
    CDataSubscriptionClient subscription(1);
    unsigned const setpoint = subscription.AddAbsoluteProperty("Demo.Setpoint", nullptr, 0);
    std::map<unsigned, CValueQualityStatus> values = ZVTestPollSubscription(client.Link(), subscription);
    if (values.count(setpoint) != 1) {
        ADD_FAILURE() << "Demo.Setpoint not read";
        return {-1, 0};
    }
    return {values[setpoint].m_Quality, values[setpoint].m_Value.GetLREAL()};
}

// The Demo program writes Counter (its run count) and Toggle (flipped)
// on every run, once a second: each update of Counter is one more than the
// last, and Toggle takes both values in turn.
TEST(NewInstallHost, DemoTagsChangeOnEveryRun)
{
    NewInstallHost host;
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH, {"-defaults", ZV_DEFAULTS_FOLDER}));
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.port)) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const counter = subscription.AddAbsoluteProperty("Demo.Counter", nullptr, 0);
    unsigned const toggle = subscription.AddAbsoluteProperty("Demo.Toggle", nullptr, 0);
    ZVTestPollSubscription(client.Link(), subscription);

    // Three updates of Counter after the first values: two consecutive
    // seconds between them.
    std::vector<double> counts;
    std::vector<bool> toggles;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNewInstallWaitMs);
    while ((counts.size() < 3 || toggles.size() < 3) && std::chrono::steady_clock::now() < deadline) {
        std::map<unsigned, CValueQualityStatus> changed = ZVTestPollSubscription(client.Link(), subscription);
        if (changed.count(counter) != 0)
            counts.push_back(changed[counter].m_Value.GetLREAL());
        if (changed.count(toggle) != 0)
            toggles.push_back(changed[toggle].m_Value.GetBool());
        if (changed.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts[1] - counts[0], 1.0);
    EXPECT_EQ(counts[2] - counts[1], 1.0);
    ASSERT_GE(toggles.size(), 3u);
    EXPECT_NE(toggles[0], toggles[1]);
    EXPECT_NE(toggles[1], toggles[2]);
    EXPECT_TRUE(host.Stop());
}

// Without ROOT/Defaults (and without -defaults) the host takes the default
// installed with the program: the build tree's Defaults folder beside the
// program's folder, as in an installation prefix, or a file beside the
// program itself (a copy of the program here, with a copy of the default).
// The start-up log names the file; the demo tags are there.
TEST(NewInstallHost, FindsTheDefaultInstalledWithTheProgram)
{
    std::filesystem::path const built = std::filesystem::path(SCADA_HOST_PATH);
    std::string const installed = (built.parent_path().parent_path() / "Defaults" / "DefaultForNewInstall.zvsbak").string();
    ASSERT_TRUE(std::filesystem::is_regular_file(installed)) << installed;

    ZVTestTempDir copies;
    std::filesystem::path const beside = std::filesystem::path(copies.File("bin")) / built.filename();
    std::filesystem::create_directories(beside.parent_path());
    std::filesystem::copy_file(built, beside);
    for (auto const& entry : std::filesystem::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".so")
            std::filesystem::create_symlink(std::filesystem::canonical(entry.path()),
                                            beside.parent_path() / entry.path().filename());
    std::string const besideDefault = (beside.parent_path() / "DefaultForNewInstall.zvsbak").string();
    std::filesystem::copy_file(installed, besideDefault);

    struct Case {
        std::string program;
        std::string file;
    } const cases[] = {{SCADA_HOST_PATH, installed}, {beside.string(), besideDefault}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.program);
        NewInstallHost host;
        ASSERT_TRUE(host.Start(c.program));
        EXPECT_EQ(DemoSetpoint(host), std::make_pair(192, 50.0));
        ASSERT_TRUE(host.Stop());
        std::string const log = ZVTestServerLog(host.Root());
        EXPECT_NE(log.find("Default configuration for new installations: '" +
                           std::filesystem::canonical(c.file).string() + "'"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Initialise database from 'Default Configuration for new installations'"),
                  std::string::npos);
    }
}

// A new installation killed (kill -9) as soon as it answers: it is on the
// disk already, so the next start (without -newinstall, as an operator
// starts it) serves it with its tags' files, none set aside as a file no
// configuration claims. It was saved only at the first periodic save, 30 s
// later: the next start was blank and the demo program's source was kept
// aside as '.unclaimed-<time>'.
TEST(NewInstallHost, IsOnTheDiskBeforeItAnswers)
{
    NewInstallHost host;
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH, {"-defaults", ZV_DEFAULTS_FOLDER}));
    host.process.Signal(SIGKILL);
    host.process.Wait(kNewInstallWaitMs);
    ASSERT_TRUE(host.HostProcess::Start(SCADA_HOST_PATH, {"-guest"})) << host.process.Diagnosis();
    EXPECT_EQ(DemoSetpoint(host).first, 192);
    std::vector<std::string> tagFiles;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(host.Root() + "/Configuration/TagFiles"))
        if (entry.is_regular_file())
            tagFiles.push_back(entry.path().filename().string());
    EXPECT_EQ(tagFiles, std::vector<std::string>{"Logic~.SourceCode"});
    EXPECT_TRUE(host.Stop());
}

}  // namespace ZV_TEST_FILE_ID
