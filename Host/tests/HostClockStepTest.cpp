// The system clock set back while hosts run, as an operator or a time
// service sets it: each host sees its own wall clock moved (a shim preloaded
// into it, WallClockShift.c) while the monotonic clock goes on. Saves,
// the pair's transfers and a take-over go on as if nothing had happened:
// what a client had confirmed survives a crash of the single server and of
// the main server, and a frozen main is taken over.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "HostWallClock.h"
#include "ZVTestFileText.h"
#include "ZVTestServerLog.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

std::string LevelText()
{
    return "TagDatabase Version:=378;\n"
           "FOLDER \"Plant\";\n"
           "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
           "END_FOLDER\n"
           "End_TagDatabase\n";
}

bool FileHoldsDouble(std::string const& path, double value)
{
    std::string const bytes(reinterpret_cast<char const*>(&value), sizeof value);
    return Read(path).find(bytes) != std::string::npos;
}

// Plant.Level and the data table Plant.Recipes (DatabaseTable.Recipes).
std::string LevelAndRecipesText()
{
    std::string text = LevelText();
    text.insert(text.find("END_FOLDER"), host_tables::NameQtyTableTag("Recipes", {{"flour", 250}}));
    return text;
}

// A single server whose clock goes back an hour saves on: a value written
// after the step is in its data file within the save interval, a row
// inserted into a data table after it is in the table's file within the
// table's flush interval, and a restart after kill -9 serves both. The host
// saves every 2 s instead of 30 (its test setting): a save still put off by
// the step would come an hour late all the same.
TEST(HostClockStep, ASingleServerWhoseClockGoesBackSavesOn)
{
    GuidePair roots;
    ASSERT_NO_FATAL_FAILURE(roots.MakeRoot(roots.a, LevelAndRecipesText()));
    fs::create_directories(roots.a + "/Security");
    ZVTestWriteFile(roots.a + "/Security/user-rights.conf", "Guest: World=Full;\n");
    HostWallClock clock(roots.dir.File("clock-a"));
    std::vector<std::string> const line = HostLine(roots.program, roots.dir, roots.a, {"-guest"});
    std::vector<std::string> const saveOften {"ZV_TEST_SAVE_INTERVAL_SECONDS=2"};
    RunningHost host;
    ASSERT_TRUE(host.Start(clock.Around(line, saveOften))) << host.error;
    clock.Set(-3600);
    ASSERT_NO_FATAL_FAILURE(GuestWritesLevel(roots.a, host.port, 13));
    std::string const data = roots.a + "/Configuration/Data.zvdat";
    EXPECT_TRUE(WaitUntil([&] { return FileHoldsDouble(data, 13); })) << ZVTestServerLog(roots.a);
    host_tables::SqlOutcome const insert =
        host_tables::GuestRunsSql(roots.a, host.port, "INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('yeast', 7)");
    ASSERT_TRUE(insert.ok) << insert.messages;
    std::string const table = roots.a + "/Configuration/TagFiles/Plant/Recipes~.zvdata";
    EXPECT_TRUE(WaitUntil([&] { return Read(table).find("yeast") != std::string::npos; })) << ZVTestServerLog(roots.a);
    host.process.Kill();
    host.port = 0;
    fs::remove(roots.a + "/scada-host.lock");

    clock.Set(0);
    ASSERT_TRUE(host.Start(clock.Around(line))) << host.error;
    EXPECT_EQ(GuestReadsLevel(roots.a, host.port), 13.0) << ZVTestServerLog(roots.a);
    host_tables::SqlOutcome const rows =
        host_tables::GuestRunsSql(roots.a, host.port, "SELECT Name, Qty FROM DatabaseTable.Recipes");
    EXPECT_EQ(rows.rows, (std::vector<std::string> {"'flour'|250", "'yeast'|7"})) << rows.messages;
    EXPECT_EQ(host.Stop(), 0);
    host.port = 0;
}

// One pair, two steps. The main's clock goes back: its transfers go on, so
// after kill -9 of the main the standby that takes over serves the last
// write confirmed. The old main, back as standby, has its clock set back
// too: when the main freezes (SIGSTOP) it still takes over.
TEST(HostClockStep, APairWhoseClocksGoBackTransfersAndTakesOver)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(LevelText()));
    HostWallClock clockA(pair.dir.File("clock-a"));
    HostWallClock clockB(pair.dir.File("clock-b"));
    ASSERT_TRUE(pair.main.Start(clockA.Around(pair.Line(pair.a, pair.portA, pair.portB)))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] { return LastPairState(pair.a) == "MainWithoutStandby"; })) << ZVTestServerLog(pair.a);
    ASSERT_TRUE(pair.standby.Start(clockB.Around(pair.Line(pair.b, pair.portB, pair.portA)))) << pair.standby.error;
    ASSERT_TRUE(WaitUntil([&] { return LastPairState(pair.b) == "StandbySynchronised"; })) << ZVTestServerLog(pair.b);
    ASSERT_NO_FATAL_FAILURE(pair.WaitForTransfers());

    // The main's clock goes back five minutes; the write confirmed after
    // it reaches the standby with the next transfers.
    clockA.Set(-300);
    ASSERT_NO_FATAL_FAILURE(GuestWritesLevel(pair.a, pair.main.port, 21));
    ASSERT_NO_FATAL_FAILURE(pair.WaitForTransfers());
    pair.main.process.Kill();
    pair.main.port = 0;
    ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.b)); })) << ZVTestServerLog(pair.b);
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.standby.port), 21.0) << ZVTestServerLog(pair.b);

    // A comes back as B's standby; then its clock goes back and B freezes.
    clockA.Set(0);
    fs::remove(pair.a + "/scada-host.lock");
    for (auto const& entry : fs::directory_iterator(pair.a + "/Logs"))
        fs::remove_all(entry.path());
    auto const stateSinceRestart = [&] { return LastPairState(pair.a); };
    ASSERT_TRUE(pair.main.Start(clockA.Around(pair.Line(pair.a, pair.portA, pair.portB)))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] { return stateSinceRestart() == "StandbySynchronised"; })) << ZVTestServerLog(pair.a);
    clockA.Set(-300);
    pair.standby.process.Signal(SIGSTOP);
    bool const tookOver = WaitUntil([&] { return IsMainState(stateSinceRestart()); });
    pair.standby.process.Signal(SIGCONT);
    EXPECT_TRUE(tookOver) << ZVTestServerLog(pair.a);
}

}  // namespace ZV_TEST_FILE_ID
