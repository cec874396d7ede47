// What a pair's standby does with its clients' changes, on two hosts set up
// as the guide's pair steps say (each root made with -newinstall, the
// certificates exchanged, the main's password key copied to the standby):
// SQL that changes anything is passed to the main and answered with the
// main's result, or refused with the reason while the standby is not
// synchronised; a read stays local. Value writes passed to the main while it
// stops in order are each on the new main when they were acknowledged.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DataSubscriptionClient.h"
#include "HostDataTableText.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestOpcUaWrites.h"
#include "ZVTestPartnerRelay.h"
#include "ZVTestServerLog.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

// The tags Plant.W0 ... that the writers of a hand-over write, one each.
constexpr int kWriters = 6;

// The plant: the level a client writes, the writers' tags and the recipes
// table (Name VARCHAR(12), Qty DINT) with no rows yet, as a configuration
// text gives it.
std::string PlantText()
{
    std::string writers;
    for (int i = 0; i < kWriters; ++i)
        writers += "    InternalAnalog \"W" + std::to_string(i) + "\" ApplyInitialValue:=1 InitialValue:=0;\n";
    return "TagDatabase Version:=378;\n"
           "FOLDER \"Plant\";\n"
           "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n" +
           writers +
           "    DatabaseTable \"Recipes\" SQLTableName:='Recipes' UserDefinedTable:=[" +
           host_tables::Base64(host_tables::NameQtyTableImage(12)) +
           "];\n"
           "END_FOLDER\n"
           "End_TagDatabase\n";
}

using host_tables::GuestRunsSql;
using host_tables::RunSql;
using SqlResult = host_tables::SqlOutcome;

// The value of the tag as a guest reads it from the host on root at port
// (-1 when it reads none).
double GuestReads(std::string const& root, int port, std::string const& tag)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty(tag.c_str(), nullptr, 0);
    auto values = ZVTestPollSubscription(client.Link(), subscription);
    return values.count(id) != 0 ? values[id].m_Value.GetLREAL() : -1.0;
}

// Two roots made as the guide's pair steps say, each started once with
// -newinstall on the plant's configuration, each with its own certificate
// trusted by the other, the standby with the main's password key; a guest
// may do everything.
struct GuidePair {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string roots[2] = {dir.File("a"), dir.File("b")};
    int ports[2] = {ZVTestFreePort(), ZVTestFreePort()};
    RunningHost hosts[2];

    GuidePair()
    {
        for (int i = 0; i < 2; ++i) {
            std::string const defaults = roots[i] + "-defaults";
            fs::create_directories(defaults);
            ZVTestWriteFile(defaults + "/DefaultForNewInstall.zvsbak", PlantText());
            RunningHost host;
            EXPECT_TRUE(host.Start(HostLine(program, dir, roots[i], {"-newinstall", "-defaults", defaults})))
                << host.error;
            EXPECT_EQ(host.Stop(), 0);
            fs::remove(roots[i] + "/scada-host.lock");
            fs::remove_all(roots[i] + "/Logs");
            fs::create_directories(roots[i] + "/Security");
            ZVTestWriteFile(roots[i] + "/Security/user-rights.conf", "Guest: World=Full;\n");
        }
        fs::copy_file(roots[1] + "/Server/Certificates/ZVServer.cer", roots[0] + "/partner.cer");
        fs::copy_file(roots[0] + "/Server/Certificates/ZVServer.cer", roots[1] + "/partner.cer");
        fs::copy_file(roots[0] + "/Security/SecureFieldKey.zvdat", roots[1] + "/Security/SecureFieldKey.zvdat",
                      fs::copy_options::overwrite_existing);
        std::string const phrase = dir.File("phrase");
        ZVTestWriteFile(phrase, "two of a kind\n");
        fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
    }
    ~GuidePair()
    {
        for (RunningHost& host : hosts)
            if (host.port != 0)
                host.Stop();
    }
    // Server i started with its partner on partnerPort (the other's port
    // unless given), its line run by the words in front (such as env) and
    // ending in the extra arguments.
    bool Start(int i, int partnerPort = 0, std::vector<std::string> const& front = {},
               std::vector<std::string> const& extra = {})
    {
        if (partnerPort == 0)
            partnerPort = ports[1 - i];
        std::vector<std::string> line = front;
        for (std::string const& word :
             {program, std::string("-folder"), roots[i], std::string("-port"), std::to_string(ports[i]),
              std::string("-pamfolder"), dir.File("pam"), std::string("-guest"), std::string("-partner"),
              std::string("localhost"), std::string("-partnerport"), std::to_string(partnerPort),
              std::string("-passphrase-file"), dir.File("phrase"), std::string("-partner-certificate"),
              roots[i] + "/partner.cer"})
            line.push_back(word);
        line.insert(line.end(), extra.begin(), extra.end());
        return hosts[i].Start(line);
    }
    void Stop(int i)
    {
        EXPECT_EQ(hosts[i].Stop(), 0);
        hosts[i].port = 0;
        fs::remove(roots[i] + "/scada-host.lock");
    }
    std::string State(int i) const { return LastPairState(roots[i]); }
    bool Synchronises(int main, int seconds = 90)
    {
        return WaitUntil(
            [&] { return State(main) == "MainWithStandbyTransferring" && State(1 - main) == "StandbySynchronised"; },
            seconds);
    }
    std::string Logs() const
    {
        return "a:\n" + ZVTestServerLog(roots[0]) + "\nb:\n" + ZVTestServerLog(roots[1]);
    }
    std::vector<std::string> Rows(int i) { return GuestRunsSql(roots[i], ports[i], kSelect).rows; }
    static constexpr char kSelect[] = "SELECT Name, Qty FROM DatabaseTable.Recipes";
};

// The main's link to its standby goes through a relay. Once the standby
// holds the main's table, it is started again with the relay frozen: still
// synchronising, it refuses an INSERT and says why, and serves a SELECT
// from its own copy. Once synchronised, each INSERT, UPDATE and DELETE of
// the table and an UPDATE of a tag value sent to it is passed to the main:
// the acknowledged ones are on the main at once, on the standby after its
// next transfer and after it was started again, and served by the standby
// after it took over from the main's orderly stop; the refused INSERT is
// nowhere. Before, the standby ran them on its own copy, answered success
// and the main never had them.
TEST(HostPairRouting, SqlChangesSentToTheStandbyAreTheMainsOrRefused)
{
    GuidePair pair;
    ZVTestPartnerRelay toB(static_cast<unsigned short>(pair.ports[1]));
    ASSERT_NE(toB.Port(), 0);
    ASSERT_TRUE(pair.Start(0, toB.Port())) << pair.hosts[0].error;
    ASSERT_TRUE(WaitUntil([&] { return pair.State(0) == "MainWithoutStandby"; })) << pair.Logs();
    ASSERT_TRUE(GuestRunsSql(pair.roots[0], pair.ports[0], "INSERT INTO DatabaseTable.Recipes (Name, Qty) "
                                                           "VALUES ('flour', 250)")
                    .ok);
    std::vector<std::string> expected = {"'flour'|250"};
    ASSERT_TRUE(pair.Start(1)) << pair.hosts[1].error;
    ASSERT_TRUE(pair.Synchronises(0)) << pair.Logs();
    pair.Stop(1);

    toB.Freeze();
    ASSERT_TRUE(pair.Start(1)) << pair.hosts[1].error;
    ASSERT_TRUE(WaitUntil([&] { return pair.State(1) == "StandbySynchronising"; })) << pair.Logs();
    SqlResult const early =
        GuestRunsSql(pair.roots[1], pair.ports[1], "INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('early', 1)");
    ASSERT_EQ(pair.State(1), "StandbySynchronising") << pair.Logs();
    EXPECT_FALSE(early.ok) << "a change on a standby not synchronised answered as done";
    EXPECT_NE(early.messages.find("did not run"), std::string::npos) << early.messages;
    EXPECT_NE(early.messages.find("not synchronised"), std::string::npos) << early.messages;
    SqlResult const read = GuestRunsSql(pair.roots[1], pair.ports[1], GuidePair::kSelect);
    EXPECT_TRUE(read.ok) << read.messages;
    EXPECT_EQ(read.rows, expected);

    toB.Thaw();
    ASSERT_TRUE(pair.Synchronises(0)) << pair.Logs();
    EXPECT_EQ(pair.Rows(0), expected);

    struct Change {
        char const* sql;
        std::vector<std::string> rows;
    } const changes[] = {
        {"INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('sugar', 125)", {"'flour'|250", "'sugar'|125"}},
        {"INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('salt', 5)",
         {"'flour'|250", "'salt'|5", "'sugar'|125"}},
        {"UPDATE DatabaseTable.Recipes SET Qty = 300 WHERE Name = 'flour'",
         {"'flour'|300", "'salt'|5", "'sugar'|125"}},
        {"DELETE FROM DatabaseTable.Recipes WHERE Name = 'salt'", {"'flour'|300", "'sugar'|125"}},
    };
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(pair.roots[1], pair.ports[1])) << client.Log();
        for (Change const& change : changes) {
            SCOPED_TRACE(change.sql);
            SqlResult const done = RunSql(client, change.sql);
            ASSERT_TRUE(done.ok) << done.messages;
            EXPECT_EQ(pair.Rows(0), change.rows) << pair.Logs();
            expected = change.rows;
        }
        SqlResult const level = RunSql(client, "UPDATE InternalAnalog SET Value = 77 WHERE FullName = 'Plant.Level'");
        ASSERT_TRUE(level.ok) << level.messages;
        EXPECT_EQ(GuestReadsLevel(pair.roots[0], pair.ports[0]), 77.0) << pair.Logs();
    }
    EXPECT_TRUE(WaitUntil([&] { return pair.Rows(1) == expected; }, 30)) << pair.Logs();

    // The standby started again takes what the main holds.
    pair.Stop(1);
    ASSERT_TRUE(pair.Start(1)) << pair.hosts[1].error;
    ASSERT_TRUE(pair.Synchronises(0)) << pair.Logs();
    EXPECT_EQ(pair.Rows(1), expected);
    // The main stops in order: the standby takes over with every change.
    pair.Stop(0);
    ASSERT_TRUE(WaitUntil([&] { return IsMainState(pair.State(1)); })) << pair.Logs();
    EXPECT_EQ(pair.Rows(1), expected);
    EXPECT_EQ(GuestReadsLevel(pair.roots[1], pair.ports[1]), 77.0);
}

// Clients write through the standby, each every 20 ms to a tag of its own,
// while the main stops in order, three times, the servers' roles swapping
// each time (the old main started again joins as standby). Once the stop
// has begun each writes without pause until a write is not acknowledged
// (the main's link is gone): every write it had acknowledged through the
// standby is on the new main (before, the main still ran writes the standby
// passed to it after its last transfer had read its changes, confirmed
// them, and the new main lacked them).
TEST(HostPairRouting, WritesPassedToAStoppingMainAreOnTheNewMain)
{
    GuidePair pair;
    ASSERT_TRUE(pair.Start(0)) << pair.hosts[0].error;
    ASSERT_TRUE(WaitUntil([&] { return pair.State(0) == "MainWithoutStandby"; })) << pair.Logs();
    ASSERT_TRUE(pair.Start(1)) << pair.hosts[1].error;
    int main = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("hand-over " + std::to_string(round + 1));
        ASSERT_TRUE(pair.Synchronises(main)) << pair.Logs();
        int const standby = 1 - main;
        std::atomic<bool> stopping {false};
        std::atomic<int> acknowledged {0};
        std::vector<double> lastAcknowledged(kWriters, 0.0);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                std::string const tag = "Plant.W" + std::to_string(w);
                ZVTestNativeClient client;
                if (!client.ConnectAsGuest(pair.roots[standby], pair.ports[standby]))
                    return;
                auto const bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                for (double value = (round + 1) * 100000.0; std::chrono::steady_clock::now() < bound;) {
                    CValue const argument(++value);
                    ServerReqTagCommand write(tag.c_str(), "WriteValue", 1, &argument);
                    if (!client.Link().ProcessRequestUntilComplete(&write) || !write.RequestSucceeded()) {
                        if (stopping)
                            return;
                    } else {
                        lastAcknowledged[w] = value;
                        ++acknowledged;
                    }
                    if (!stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        // Writes pass before the stop begins.
        bool const passing = WaitUntil([&] { return acknowledged.load() >= 10 * kWriters; }, 30);
        stopping = true;
        pair.Stop(main);
        for (std::thread& writer : writers)
            writer.join();
        ASSERT_TRUE(passing) << pair.Logs();
        ASSERT_TRUE(WaitUntil([&] { return IsMainState(pair.State(standby)); })) << pair.Logs();
        for (int w = 0; w < kWriters; ++w) {
            std::string const tag = "Plant.W" + std::to_string(w);
            EXPECT_GE(GuestReads(pair.roots[standby], pair.ports[standby], tag), lastAcknowledged[w]) << tag;
        }
        // The old main joins the new one as its standby.
        fs::remove_all(pair.roots[main] + "/Logs");
        ASSERT_TRUE(pair.Start(main)) << pair.hosts[main].error;
        main = standby;
    }
}

// The sizes of the clock differences a server logged ("The partner's clock
// is N s ahead of / behind this server's"), the partner ahead positive, in
// order.
std::vector<double> LoggedClockDifferences(std::string const& root)
{
    std::vector<double> sizes;
    std::string const log = ZVTestServerLog(root);
    std::string const mark = "The partner's clock is ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        double size = 0;
        char direction[8] = {};
        if (std::sscanf(log.c_str() + at + mark.size(), "%lf s %7s", &size, direction) == 2)
            sizes.push_back(std::string(direction) == "behind" ? -size : size);
    }
    return sizes;
}

// Rows sorted, to compare sets of rows.
std::vector<std::string> Sorted(std::vector<std::string> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The main's clock set apart from its standby's, as the clocks of two
// machines without a time service drift apart (a shim moves the main's wall
// clock alone): a value write, an SQL INSERT and an OPC UA Write sent to the
// standby each run once on the main and are answered as done, the main 30 s
// and then an hour ahead, and both servers log the difference once with its
// size. Then, the main an hour behind, it is frozen (SIGSTOP) while the
// standby passes it a write and an INSERT: the standby answers that their
// outcome is unknown, and the main, running again, runs neither. Before,
// the standby sent a time of its own clock until which the main might run
// a request: a main ahead refused them all ("no longer main"), and a main
// behind ran them after the standby had given up on them. The standby gives
// up after 4 s instead of 10 (its test setting), which the frozen main
// outlasts all the same.
TEST(HostPairRouting, ChangesPassedToTheMainRunOnceHoweverFarApartTheClocksAre)
{
    std::string why;
    std::string const skipped = "the OPC UA writes through the standby are not tried";
    std::string const opcua = ZVTestNodeOpcUa(skipped, why);
    if (opcua.empty()) {
        ASSERT_TRUE(why.ends_with(skipped)) << why;
        std::cout << why << "\n";
    }
    GuidePair pair;
    std::string const clockFile = pair.dir.File("clock-a");
    auto const setMainClock = [&](long seconds) { ZVTestWriteFile(clockFile, std::to_string(seconds) + "\n"); };
    setMainClock(0);
    std::string const routedTimeout = "ZV_TEST_ROUTED_REQUEST_TIMEOUT_SECONDS=4";
    std::vector<std::string> const shifted {"env", std::string("LD_PRELOAD=") + WALL_CLOCK_SHIFT_PATH,
                                            "ZV_TEST_WALL_CLOCK_SHIFT_FILE=" + clockFile, routedTimeout};
    int const uaPort = ZVTestFreePort();
    ASSERT_TRUE(pair.Start(0, 0, shifted)) << pair.hosts[0].error;
    ASSERT_TRUE(WaitUntil([&] { return pair.State(0) == "MainWithoutStandby"; })) << pair.Logs();
    ASSERT_TRUE(pair.Start(1, 0, {"env", routedTimeout}, {"-opcua", "-opcuaport", std::to_string(uaPort)}))
        << pair.hosts[1].error;
    ASSERT_TRUE(pair.Synchronises(0)) << pair.Logs();

    std::vector<std::string> rows;
    int changes = 0;
    struct Step {
        long mainAhead;   // seconds
        bool frozen;
    } const steps[] = {{30, false}, {3600, false}, {-3600, true}};
    size_t differences = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE("main ahead by " + std::to_string(step.mainAhead) + " s");
        setMainClock(step.mainAhead);
        ++differences;
        // The main measures it as a transfer completes, and tells the
        // standby with the next.
        auto const logged = [&](int i, double ahead) {
            std::vector<double> const sizes = LoggedClockDifferences(pair.roots[i]);
            return sizes.size() >= differences && std::abs(sizes[differences - 1] - ahead) < 1.5;
        };
        EXPECT_TRUE(WaitUntil([&] { return logged(0, -step.mainAhead) && logged(1, step.mainAhead); }, 30))
            << pair.Logs();

        double const level = 1000.0 + ++changes;
        std::string const insert = "INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('c" +
                                   std::to_string(changes) + "', " + std::to_string(changes) + ")";
        auto const write = [&](std::string& error) {
            ZVTestNativeClient client;
            if (!client.ConnectAsGuest(pair.roots[1], pair.ports[1])) {
                error = client.Log();
                return false;
            }
            CValue const argument(level);
            ServerReqTagCommand command("Plant.Level", "WriteValue", 1, &argument);
            if (!client.Link().ProcessRequestUntilComplete(&command)) {
                error = client.Log();
                return false;
            }
            error = command.GetErrorText();
            return command.RequestSucceeded();
        };
        if (!step.frozen) {
            std::string error;
            EXPECT_TRUE(write(error)) << error << "\n" << pair.Logs();
            EXPECT_EQ(GuestReadsLevel(pair.roots[0], pair.ports[0]), level);
            SqlResult const inserted = GuestRunsSql(pair.roots[1], pair.ports[1], insert);
            EXPECT_TRUE(inserted.ok) << inserted.messages;
            rows.push_back("'c" + std::to_string(changes) + "'|" + std::to_string(changes));
            EXPECT_EQ(Sorted(pair.Rows(0)), Sorted(rows));
            if (!opcua.empty()) {
                double const written = level + 0.5;
                ZVTestOpcUaWriteRun const ua = ZVTestOpcUaWrites(
                    ZV_SOURCE_ROOT "/Driver/DriverModbus/tests/fixtures/opcua-writes.js", opcua,
                    pair.dir.File("home"), uaPort,
                    "[[\"ns=1;s=Plant.Level.Value\",\"Double\"," + std::to_string(written) + "]]", kWaitMs);
                EXPECT_EQ(ua.statuses, std::vector<std::string> {"Good"}) << ua.output;
                EXPECT_EQ(GuestReadsLevel(pair.roots[0], pair.ports[0]), written);
            }
            continue;
        }
        // The main frozen before the requests reach it: they wait unread
        // until the standby has given up on them.
        double const before = GuestReadsLevel(pair.roots[0], pair.ports[0]);
        pair.hosts[0].process.Signal(SIGSTOP);
        std::string writeError;
        bool writeDone = true;
        std::thread writer([&] { writeDone = write(writeError); });
        SqlResult const inserted = GuestRunsSql(pair.roots[1], pair.ports[1], insert);
        writer.join();
        pair.hosts[0].process.Signal(SIGCONT);
        EXPECT_FALSE(writeDone);
        EXPECT_NE(writeError.find("unknown"), std::string::npos) << writeError;
        EXPECT_FALSE(inserted.ok);
        EXPECT_NE(inserted.messages.find("unknown"), std::string::npos) << inserted.messages;
        // The main takes them up once it runs, and refuses them.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return ZVTestCount(ZVTestServerLog(pair.roots[0]), "after the time the standby waits for an answer") >=
                       2;
            },
            30))
            << pair.Logs();
        ASSERT_TRUE(pair.Synchronises(0)) << pair.Logs();
        EXPECT_EQ(GuestReadsLevel(pair.roots[0], pair.ports[0]), before);
        EXPECT_EQ(Sorted(pair.Rows(0)), Sorted(rows));
    }
    // Each difference was logged once on each side.
    EXPECT_EQ(LoggedClockDifferences(pair.roots[0]).size(), differences) << pair.Logs();
    EXPECT_EQ(LoggedClockDifferences(pair.roots[1]).size(), differences) << pair.Logs();
}

}  // namespace ZV_TEST_FILE_ID
