// A client that prepares and executes SQL statements and never drops them,
// on a running host: the link keeps as many as its bound and each Prepare
// past it is refused with an error that names the bound, so the host's
// memory stays where it was however many the client sends; a link that
// closes gives its statements' memory back for the next one to use.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostProcessSupport.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcessMemory.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr unsigned kBound = 100;
// Prepares of one link: far past the bound.
constexpr unsigned kPrepares = 1500;
constexpr char kStatement[] = "SELECT Name FROM InternalAnalog WHERE Name = 'Setpoint'";

// The host under the address sanitizer holds freed memory back (its
// quarantine, 256 MB) before it is used again, which would grow it by what
// the refused statements cost for a while: kept small, so that what the
// host's memory shows is what it holds.
std::vector<std::string> SmallQuarantine()
{
    char const* options = std::getenv("ASAN_OPTIONS");
    std::string value = options != nullptr ? options : "";
    value += std::string(value.empty() ? "" : ":") + "quarantine_size_mb=1";
    return {"env", "ASAN_OPTIONS=" + value};
}

struct SqlStatementBound : ::testing::Test {
    HostProcess host;
    std::unique_ptr<ZVTestNativeClient> client;

    // What one link's prepares and executes came to, and the host's
    // resident size once it had sent them.
    struct Round {
        unsigned kept = 0;
        unsigned refused = 0;
        unsigned executed = 0;
        std::string refusal;
        unsigned long long residentKb = 0;
    };
    // A new link prepares and executes the statement count times without a
    // Drop, then closes; returns once the host has released what it kept
    // (its log says so of the last one).
    Round RunLink(unsigned count)
    {
        Round outcome;
        client = std::make_unique<ZVTestNativeClient>();
        EXPECT_TRUE(client->ConnectAsGuest(host.Root(), static_cast<int>(host.port))) << client->Log();
        for (unsigned i = 0; i < count; ++i) {
            ZVTestSqlPrepare prepare(kStatement);
            if (!client->Link().ProcessRequestUntilComplete(&prepare)) {
                ADD_FAILURE() << client->Log();
                break;
            }
            if (!prepare.GetSuccess()) {
                ++outcome.refused;
                outcome.refusal = prepare.Messages();
                EXPECT_EQ(prepare.m_Id, 0u);
                continue;
            }
            ++outcome.kept;
            ZVTestSqlExecute execute(prepare.m_Id);
            EXPECT_TRUE(client->Link().ProcessRequestUntilComplete(&execute)) << client->Log();
            outcome.executed += execute.GetSuccess() && execute.m_Rows.size() == 1 ? 1 : 0;
        }
        outcome.residentKb = zvtestmemory::ResidentKb(host.process.Pid());
        std::string const last = "** SQL Query #" + std::to_string(outcome.kept) + " not dropped before link closed";
        size_t const earlier = ZVTestCount(host.Log(), last);
        client.reset();
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HostProcess::WaitMs);
        while (ZVTestCount(host.Log(), last) == earlier && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GT(ZVTestCount(host.Log(), last), earlier) << "the link's statements were not released";
        return outcome;
    }
};

// One link keeps kBound statements whatever it sends: two links that send
// far more, one after the other, cost the host no more than one that sent
// kBound.
TEST_F(SqlStatementBound, ALinkThatNeverDropsIsRefusedAtTheBoundAndTheHostStaysItsSize)
{
    std::vector<std::string> const arguments {"-sql-statements-per-link", std::to_string(kBound), "-logsize",
                                              "100000000"};
    std::filesystem::create_directories(host.dir.File("defaults"));
    std::filesystem::create_directories(host.Root() + "/Security");
    ZVTestWriteFile(host.dir.File("defaults/DefaultForNewInstall.zvsbak"),
                    "TagDatabase Version:=378;\nInternalAnalog \"Setpoint\";\nEnd_TagDatabase\n");
    ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Full;\n");
    std::vector<std::string> start {"-guest", "-newinstall", "-defaults", host.dir.File("defaults")};
    start.insert(start.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH, start, SmallQuarantine())) << host.process.Diagnosis();

    std::string const bound = "SQL Prepare refused: this link keeps " + std::to_string(kBound) +
                              " prepared statements, the most one link may keep (-sql-statements-per-link " +
                              std::to_string(kBound) + ")";
    // A first link takes what a link's statements need, up to the bound.
    Round const first = RunLink(kBound);
    EXPECT_EQ(first.refused, 0u);
    unsigned long long const before = zvtestmemory::ResidentKb(host.process.Pid());
    std::cout << "after a link of " << kBound << " statements: host VmRSS " << before << " kB\n";
    // Kept without the bound, the statements of each link past it would take
    // some 20 MB of a sanitized host, and again for the second link were a
    // closed link's statements not freed: the first link's memory serves
    // the others.
    constexpr unsigned long long kMarginKb = 8 * 1024;
    for (unsigned round = 2; round <= 3; ++round) {
        SCOPED_TRACE("link " + std::to_string(round));
        Round const outcome = RunLink(kPrepares);
        std::cout << "link " << round << " after " << kPrepares << " prepares: host VmRSS " << outcome.residentKb
                  << " kB\n";
        EXPECT_EQ(outcome.kept, kBound);
        EXPECT_EQ(outcome.executed, outcome.kept);
        EXPECT_EQ(outcome.refused, kPrepares - kBound);
        EXPECT_TRUE(ZVTestContains(outcome.refusal, bound)) << outcome.refusal;
        EXPECT_LT(outcome.residentKb, before + kMarginKb);
    }
    EXPECT_TRUE(ZVTestContains(host.Log(), bound));
    EXPECT_TRUE(host.Stop()) << host.process.Diagnosis();
}

}  // namespace ZV_TEST_FILE_ID
