// What the host does when the files it writes as it runs cannot be written
// as an operator meets it: data tables on a disk that fills, their folders
// moved, deleted or replaced and their files deleted or made immutable while
// the host runs; and folders put back by hand (a log rotated by hand, the
// event log renamed away and back).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using host_tables::RunSql;

// Bytes of the Name column: slots of about 1.5 kB, so that a few rows need a
// new page of the disk.
constexpr unsigned kNameBytes = 1500;

// A root whose plant (Plant.Level, its alarm and history) ran once, and
// whose data tables F<i>.T<i> (exposed as DatabaseTable.T<i>, columns Name
// and Qty) each have a folder of their own and no rows yet; a guest holds
// every right. Made once, copied by each user.
struct TablesRoot {
    static constexpr int kTables = 6;
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    std::string program = HostWith(dir, {"driver_base"});
    int exitCode = -1;
    TablesRoot()
    {
        std::string text = "TagDatabase Version:=378;\n"
                           "FOLDER \"Plant\";\n"
                           "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42 HistoricEnable:=TRUE;\n"
                           "    AlarmTagAnalogLevel \"LevelAlarm\" SourceTag:='.Level' HighLimit:=90 "
                           "HighSeverity:=500;\n"
                           "END_FOLDER\n";
        std::string const image = host_tables::Base64(host_tables::NameQtyTableImage(kNameBytes));
        for (int i = 1; i <= kTables; ++i)
            text += "FOLDER \"F" + std::to_string(i) + "\";\n    DatabaseTable \"T" + std::to_string(i) +
                    "\" SQLTableName:='T" + std::to_string(i) + "' UserDefinedTable:=[" + image +
                    "];\nEND_FOLDER\n";
        text += "End_TagDatabase\n";
        RunningHost host;
        EXPECT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        exitCode = host.Stop();
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    static TablesRoot const& Get()
    {
        static TablesRoot const tables;
        return tables;
    }
    // Copies the root's contents into the folder to (made when missing).
    void CopyInto(std::string const& to) const { CopyFolderContents(root, to); }
    // The host on root, its standard error with its output.
    bool Start(std::string const& root, RunningHost& host, std::vector<std::string> const& extra = {}) const
    {
        std::vector<std::string> options = {"-guest"};
        options.insert(options.end(), extra.begin(), extra.end());
        return StartPastFileLimits(host, HostLine(program, dir, root, options));
    }
    static std::string Folder(std::string const& root, int i)
    {
        return root + "/Configuration/TagFiles/F" + std::to_string(i);
    }
    static std::string File(std::string const& root, int i)
    {
        return Folder(root, i) + "/T" + std::to_string(i) + "~.zvdata";
    }
    // What the stop says of a table whose file lacks some of its rows.
    static std::string Named(std::string const& root, int i)
    {
        return "The last save of '" + File(root, i) + "' failed: the data table 'F" + std::to_string(i) + ".T" +
               std::to_string(i) + "'";
    }
};

std::string Table(int i) { return "DatabaseTable.T" + std::to_string(i); }

// Inserts the row (Name 'r<qty>', Qty qty); true when the host acknowledged it.
bool Insert(ZVTestNativeClient& client, int table, int qty)
{
    host_tables::SqlOutcome const insert = RunSql(client, "INSERT INTO " + Table(table) + " (Name, Qty) VALUES ('r" +
                                                              std::to_string(qty) + "', " + std::to_string(qty) + ")");
    EXPECT_TRUE(insert.answered) << insert.messages;
    return insert.ok;
}

// The Qty of every row the table serves.
std::multiset<int> Quantities(ZVTestNativeClient& client, int table)
{
    host_tables::SqlOutcome const rows = RunSql(client, "SELECT Qty FROM " + Table(table));
    EXPECT_TRUE(rows.ok) << rows.messages;
    std::multiset<int> quantities;
    for (std::string const& row : rows.rows)
        quantities.insert(std::stoi(row));
    return quantities;
}

// The table tag's "FlushNow" command: its error text (empty when the flush
// wrote all that was due).
std::string FlushNow(ZVTestNativeClient& client, int table)
{
    std::string const tag = "F" + std::to_string(table) + ".T" + std::to_string(table);
    ServerReqTagCommand flush(tag, "FlushNow", 0, nullptr);
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&flush)) << client.Log();
    return flush.GetErrorText();
}

// Damaged table files the restart found: their copies kept aside.
std::vector<std::string> KeptAside(std::string const& root)
{
    std::vector<std::string> kept;
    for (auto const& entry : fs::recursive_directory_iterator(root + "/Configuration/TagFiles"))
        if (entry.path().filename().string().find(".bad-") != std::string::npos)
            kept.push_back(entry.path().string());
    return kept;
}

// The host's disk fills and empties at random flushes while rows go into
// many tables. The stop (made with the disk full) names each table whose
// last flush failed (exit code 3), and after a start with room again every
// row the host acknowledged is served, except in a table named: that one
// serves what its last good flush wrote, from a file of whole slots (none
// found damaged).
TEST(HostFailedWrites, RowsOfATableWhoseFlushFailsAreKeptOrTheTableIsNamedAtTheStop)
{
    TablesRoot const& tables = TablesRoot::Get();
    ASSERT_EQ(tables.exitCode, 0);
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    fs::create_directories(root);
    // A small file system of its own, filled and emptied while the host runs.
    // Where none can be mounted (not root), the host's file size limit,
    // lowered and raised while it runs, fails its writes in the same way.
    SmallDisk const disk(root, "8m");
    bool const tmpfs = disk.mounted;
    tables.CopyInto(root);
    RunningHost host;
    ASSERT_TRUE(tables.Start(root, host)) << host.error;
    std::string const filler = root + "/filler";
    auto const diskFull = [&](bool full) {
        if (tmpfs) {
            fs::remove(filler);
            if (!full)
                return;
            ASSERT_TRUE(SmallDisk::Fill(filler));
            return;
        }
        rlimit const limit {full ? rlim_t(1) : RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(prlimit(host.process.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    };

    unsigned const seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::map<int, std::multiset<int>> acknowledged;
    std::map<int, std::multiset<int>> flushed;  // as of the table's last flush that wrote all
    std::set<int> failing;                      // tables whose last flush did not
    int qty = 0;
    constexpr int kRounds = 8;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (int round = 0; round < kRounds; ++round) {
            // The disk is full for the last round: the stop comes then.
            bool const full = round == kRounds - 1 || random() % 2 == 0;
            ASSERT_NO_FATAL_FAILURE(diskFull(full));
            for (int i = 1; i <= TablesRoot::kTables; ++i) {
                // The last round's rows (four of 1.5 kB) need room the full
                // disk does not have; some tables get none.
                int const rows = round < kRounds - 1 ? static_cast<int>(random() % 4)
                                 : i == 1 || random() % 2 == 0 ? 4
                                                               : 0;
                for (int n = 0; n < rows; ++n)
                    if (Insert(client, i, ++qty))
                        acknowledged[i].insert(qty);
            }
            for (int i = 1; i <= TablesRoot::kTables; ++i) {
                std::string const errors = FlushNow(client, i);
                if (!full)
                    EXPECT_EQ(errors, "") << "round " << round << ", table " << i;
                if (errors.empty()) {
                    flushed[i] = acknowledged[i];
                    failing.erase(i);
                } else {
                    failing.insert(i);
                }
            }
        }
    }
    EXPECT_EQ(host.Stop(), 3);
    std::string out;
    host.process.ReadAll(out, kWaitMs);
    std::set<int> named;
    for (int i = 1; i <= TablesRoot::kTables; ++i)
        if (out.find(TablesRoot::Named(root, i)) != std::string::npos)
            named.insert(i);
    EXPECT_FALSE(failing.empty());
    EXPECT_EQ(named, failing) << out;
    EXPECT_NE(out.find("the files named keep what the last good save wrote"), std::string::npos) << out;

    ASSERT_NO_FATAL_FAILURE(diskFull(false));
    RunningHost again;
    ASSERT_TRUE(tables.Start(root, again)) << again.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, again.port)) << client.Log();
        for (int i = 1; i <= TablesRoot::kTables; ++i) {
            SCOPED_TRACE(Table(i));
            std::multiset<int> const served = Quantities(client, i);
            if (named.count(i) == 0) {
                EXPECT_EQ(served, acknowledged[i]);
                continue;
            }
            for (int q : served)
                EXPECT_EQ(acknowledged[i].count(q), 1u) << q << " served, never acknowledged";
            for (int q : flushed[i])
                EXPECT_EQ(served.count(q), 1u) << q << " written by a flush that succeeded, not served";
        }
    }
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(KeptAside(root), std::vector<std::string>());
    std::string const log = ZVTestServerLog(root);
    EXPECT_EQ(log.find("is damaged"), std::string::npos) << log;
}

// A table's folder moved aside, deleted, or replaced by an empty folder or
// a link, or its file deleted or made immutable, while the host runs: the
// rows that come after are never written into another folder or a file
// without its header; the stop names each table whose file lacks rows and
// each folder refused (exit code 3). A table whose file was deleted is
// written anew whole and serves every row after a restart.
TEST(HostFailedWrites, ATableFolderOrFileChangedWhileTheHostRunsIsNamedAtTheStop)
{
    TablesRoot const& tables = TablesRoot::Get();
    ASSERT_EQ(tables.exitCode, 0);
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    tables.CopyInto(root);
    std::string const outside = dir.File("outside");
    struct Case {
        char const* what;
        std::function<void(int table)> change;
        bool folderRefused;
        bool tableNamed;
    };
    bool immutable = false;
    Case const cases[] = {
        {"folder moved aside", [&](int i) { fs::rename(TablesRoot::Folder(root, i), TablesRoot::Folder(root, i) + ".aside"); },
         true, true},
        {"folder deleted", [&](int i) { fs::remove_all(TablesRoot::Folder(root, i)); }, true, true},
        {"folder replaced by an empty one",
         [&](int i) {
             fs::rename(TablesRoot::Folder(root, i), TablesRoot::Folder(root, i) + ".aside");
             fs::create_directory(TablesRoot::Folder(root, i));
             fs::permissions(TablesRoot::Folder(root, i), fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec);
         },
         true, true},
        {"folder replaced by a link to a copy",
         [&](int i) {
             fs::copy(TablesRoot::Folder(root, i), outside);
             fs::rename(TablesRoot::Folder(root, i), TablesRoot::Folder(root, i) + ".aside");
             fs::create_directory_symlink(outside, TablesRoot::Folder(root, i));
         },
         true, true},
        {"file deleted", [&](int i) { fs::remove(TablesRoot::File(root, i)); }, false, false},
        {"file made immutable", [&](int i) { immutable = SetImmutable(TablesRoot::File(root, i), true); }, false,
         true},
    };
    ASSERT_EQ(std::size(cases), size_t(TablesRoot::kTables));
    RunningHost host;
    ASSERT_TRUE(tables.Start(root, host)) << host.error;
    std::map<int, std::string> before;  // each file as the first row left it
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (int i = 1; i <= TablesRoot::kTables; ++i) {
            ASSERT_TRUE(Insert(client, i, 100 + i));
            ASSERT_EQ(FlushNow(client, i), "");
            before[i] = Read(TablesRoot::File(root, i));
        }
        for (int i = 1; i <= TablesRoot::kTables; ++i)
            cases[i - 1].change(i);
        if (!immutable)
            std::cout << "the file system has no immutable flag: that case is left out\n";
        for (int i = 1; i <= TablesRoot::kTables; ++i) {
            ASSERT_TRUE(Insert(client, i, 200 + i));
            FlushNow(client, i);
        }
    }
    EXPECT_EQ(host.Stop(), 3);
    std::string out;
    host.process.ReadAll(out, kWaitMs);
    for (int i = 1; i <= TablesRoot::kTables; ++i) {
        Case const& c = cases[i - 1];
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "file made immutable" && !immutable)
            continue;
        EXPECT_EQ(out.find(TablesRoot::Named(root, i)) != std::string::npos, c.tableNamed) << out;
        std::string const refused = "Writes into the folder '" + TablesRoot::Folder(root, i) + "' were refused";
        EXPECT_EQ(out.find(refused) != std::string::npos, c.folderRefused) << out;
    }
    // Nothing was written where the folders went or into what replaced them.
    EXPECT_EQ(Read(TablesRoot::File(root, 1).replace(TablesRoot::Folder(root, 1).size(), 0, ".aside")), before[1]);
    EXPECT_FALSE(fs::exists(TablesRoot::Folder(root, 2)));
    EXPECT_TRUE(fs::is_empty(TablesRoot::Folder(root, 3)));
    EXPECT_EQ(Read(outside + "/T4~.zvdata"), before[4]);
    if (immutable) {
        EXPECT_EQ(Read(TablesRoot::File(root, 6)), before[6]);
        SetImmutable(TablesRoot::File(root, 6), false);
    }

    // A link in a tag folder's place ends a start.
    fs::remove(TablesRoot::Folder(root, 4));
    RunningHost again;
    ASSERT_TRUE(tables.Start(root, again)) << again.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, again.port)) << client.Log();
        EXPECT_EQ(Quantities(client, 5), (std::multiset<int> {105, 205}));
    }
    again.Stop();
}

// Folders put back by hand while the host runs: its log folder rotated (the
// folder moved away and a new one of the same mode made in its place) and
// the event log renamed away and back. Each is written into again once it
// is back, which the host says, and the stop is a clean one.
TEST(HostFailedWrites, AFolderPutBackByHandIsWrittenIntoAgain)
{
    TablesRoot const& tables = TablesRoot::Get();
    ASSERT_EQ(tables.exitCode, 0);
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    tables.CopyInto(root);
    RunningHost host;
    // A small log, so that it soon starts its next file.
    ASSERT_TRUE(tables.Start(root, host, {"-logsize", "102400"})) << host.error;
    std::string output;
    auto const said = [&](std::string const& text) {
        for (std::string line; host.process.ReadLine(line, 20);)
            output += line + "\n";
        return output.find(text) != std::string::npos;
    };
    // Alarm events (and history) written as the level crosses its limit.
    int value = 0;
    auto const writeLevel = [&] { GuestWritesLevel(root, host.port, ++value % 2 == 0 ? 20 : 95); };

    fs::rename(root + "/EventLog", root + "/EventLog.away");
    ASSERT_TRUE(WaitUntil([&] {
        writeLevel();
        return said("The folder '" + root + "/EventLog' was replaced while the server ran");
    })) << output;
    fs::rename(root + "/EventLog.away", root + "/EventLog");
    fs::rename(root + "/Logs", root + "/Logs.old");
    fs::create_directory(root + "/Logs");
    fs::permissions(root + "/Logs", fs::perms::owner_all);
    ASSERT_TRUE(WaitUntil([&] {
        writeLevel();
        return said("The folder '" + root + "/EventLog' is written into again") &&
               said("The folder '" + root + "/Logs' is written into again") && !fs::is_empty(root + "/Logs");
    })) << output;
    EXPECT_EQ(host.Stop(), 0);
    std::string rest;
    host.process.ReadAll(rest, kWaitMs);
    output += rest;
    EXPECT_NE(output.find("Server stopped"), std::string::npos) << output;
}

}  // namespace ZV_TEST_FILE_ID
