// A pair's data tables as users run a pair: two host processes made as the
// operator's guide makes a pair, tables of 0, 1, 3 and 1,200 rows, rows
// written over SQL on the main while the standby is rebuilt, tags edited,
// rows deleted and written again; every row the main acknowledged is
// compared with the rows the standby serves and those the new main serves
// after an orderly hand-over.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagGetStatus.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

// Two roots made as the guide makes a pair (each with -newinstall, the
// certificates exchanged, the main's password key copied to the
// standby): the main's configuration holds the tables Plant.Empty (0 rows),
// Plant.One (1), Plant.Three (3), Plant.Big (1,200) and Area.Small (3), and
// the analog Area.Flow; the standby's holds none of them.
struct TablePair : GuidePair {
    std::vector<std::string> tables = {"Empty", "One", "Three", "Big", "Small"};

    // extra: more of the Plant folder's configuration text.
    void Make(std::string const& extra = {})
    {
        std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" + extra;
        text += TableTag("Empty", "Empty", 0) + TableTag("One", "One", 1) + TableTag("Three", "Three", 3) +
                TableTag("Big", "Big", 1200);
        text += "END_FOLDER\nFOLDER \"Area\";\n" + TableTag("Small", "Small", 3, "s") +
                "InternalAnalog \"Flow\" Units:='m3/h';\nEND_FOLDER\n";
        text += "End_TagDatabase\n";
        GuidePair::Make(text);
    }
    // Made, the main started and the standby synchronised with it.
    void StartSynchronised(std::string const& extra = {})
    {
        Make(extra);
        if (testing::Test::HasFatalFailure())
            return;
        StartMain();
        if (testing::Test::HasFatalFailure())
            return;
        StartStandby();
    }
    std::map<std::string, Rows> Served(std::string const& root, int port)
    {
        std::map<std::string, Rows> served;
        ZVTestNativeClient client;
        EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
        for (std::string const& table : tables) {
            SqlOutcome const rows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable." + table);
            EXPECT_TRUE(rows.ok) << table << ": " << rows.messages;
            served[table] = rows.rows;
        }
        return served;
    }
};

// Expects the same rows of every table, naming the first that differ.
void ExpectSameRows(std::map<std::string, Rows> const& expected, std::map<std::string, Rows> const& served,
                    char const* where)
{
    for (auto const& [table, rows] : expected) {
        auto const found = served.find(table);
        ASSERT_NE(found, served.end()) << where << ": " << table;
        Rows missing;
        Rows extra;
        std::set_difference(rows.begin(), rows.end(), found->second.begin(), found->second.end(),
                            std::back_inserter(missing));
        std::set_difference(found->second.begin(), found->second.end(), rows.begin(), rows.end(),
                            std::back_inserter(extra));
        EXPECT_TRUE(missing.empty() && extra.empty())
            << where << ": table " << table << " has " << found->second.size() << " rows where the main has "
            << rows.size() << "; " << missing.size() << " missing (first " << (missing.empty() ? "" : missing[0])
            << "), " << extra.size() << " not the main's (first " << (extra.empty() ? "" : extra[0]) << ")";
    }
}

// A standby stopped, its Configuration/ removed (a replaced disk, a standby
// made again from the default text) and started again while the main
// writes rows: it is synchronised only once it holds every table whole, and
// after an orderly hand-over it serves every row the main acknowledged.
TEST(HostPairDataTables, ARebuiltStandbyTakesEveryTableWholeAndServesEveryAcknowledgedRowAfterTheHandOver)
{
    TablePair pair;
    pair.StartSynchronised();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove_all(pair.b + "/Configuration");
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Logs");

    std::atomic<bool> writing {true};
    std::atomic<int> acknowledged {0};
    std::thread writer([&] {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.main.port)) << client.Log();
        for (int i = 1; writing; ++i) {
            std::string const table = i % 2 == 0 ? "Big" : "Three";
            SqlOutcome const insert = RunSql(client, "INSERT INTO DatabaseTable." + table +
                                                         " (Name, Qty) VALUES ('w" + std::to_string(i) + "', " +
                                                         std::to_string(5000 + i) + ")");
            ASSERT_TRUE(insert.ok) << insert.messages;
            ++acknowledged;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    pair.StartStandby();
    // A few more rows once it counts itself synchronised.
    int const atSynchronised = acknowledged;
    WaitUntil([&] { return acknowledged >= atSynchronised + 5; }, 30);
    writing = false;
    writer.join();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
    ASSERT_EQ(expected.at("Big").size() + expected.at("Three").size(), 1203u + acknowledged);
    EXPECT_EQ(expected.at("One").size(), 1u);
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the new main");
    EXPECT_EQ(ZVTestServerLog(pair.b).find("StandbyProcessRequest exception"), std::string::npos)
        << ZVTestServerLog(pair.b);
}

// On a synchronised pair the main inserts rows, updates one, deletes the
// tail and a run in the middle; once that is transferred it updates rows and
// inserts more (which take the freed slots): the standby serves the main's
// rows, and so does the new main after an orderly hand-over.
TEST(HostPairDataTables, AStandbyServesTheMainsRowsAfterRowsWereDeletedAndWrittenAgain)
{
    TablePair pair;
    pair.StartSynchronised();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.main.port)) << client.Log();
    auto run = [&](std::string const& sql) {
        SqlOutcome const outcome = RunSql(client, sql);
        EXPECT_TRUE(outcome.ok) << sql << ": " << outcome.messages;
    };
    for (int i = 1; i <= 3; ++i)
        run("INSERT INTO DatabaseTable.Big (Name, Qty) VALUES ('n" + std::to_string(i) + "', " +
            std::to_string(2000 + i) + ")");
    run("UPDATE DatabaseTable.Big SET Name = 'r5 changed' WHERE Qty = 5");
    run("DELETE FROM DatabaseTable.Big WHERE Qty > 1150");
    run("DELETE FROM DatabaseTable.Big WHERE Qty > 100 AND Qty < 111");
    run("DELETE FROM DatabaseTable.Three WHERE Qty = 2");
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    run("UPDATE DatabaseTable.Big SET Name = 'updated' WHERE Qty >= 6 AND Qty <= 11");
    for (int i = 1; i <= 4; ++i)
        run("INSERT INTO DatabaseTable.Big (Name, Qty) VALUES ('b" + std::to_string(i) + "', " +
            std::to_string(3000 + i) + ")");
    run("INSERT INTO DatabaseTable.Three (Name, Qty) VALUES ('t', 7)");
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
    ASSERT_EQ(expected.at("Big").size(), 1150u - 10u + 4u);
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the standby");
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the new main");
}

// The status line of a tag's status report.
std::string StatusValue(ZVTestNativeClient& client, std::string const& tag, std::string const& label)
{
    ServerReqTagGetStatus status(tag);
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&status)) << client.Log();
    for (CTagStatusReport::StatusLine const& line : status.GetReport().GetLines())
        if (line.m_Label == label)
            return line.m_Value;
    return "(no line " + label + ")";
}

// Table tags renamed, moved, in a renamed folder, and deleted and pasted
// again under the same name on the main: after an orderly hand-over the new
// main serves each table's rows under its SQL name, its status names the
// table and counts its rows, and no table file of a name that is gone stays
// behind.
TEST(HostPairDataTables, TablesFollowTheirTagsThroughRenameMoveAndARepasteOntoTheStandby)
{
    TablePair pair;
    pair.StartSynchronised();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.main.port)) << client.Log();
        struct Edit {
            char const* tag;
            int32_t code;
            char const* parameter;
        };
        // 4 rename, 5 move, 3 delete.
        Edit const edits[] = {{"Plant.Big", 4, "Big2"}, {"Area", 4, "Area2"}, {"Plant.One", 5, "Area2"},
                              {"Plant.Three", 3, ""}};
        for (Edit const& edit : edits) {
            ZVTestTagConfigChange change(edit.tag, edit.code, edit.parameter);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&change)) << client.Log();
            std::string messages;
            change.GetErrorText(messages);
            ASSERT_TRUE(change.GetSuccess()) << edit.tag << ": " << messages;
        }
        pair.WaitForTransfers();
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, TableTag("Three", "Three", 2, "p"));
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&paste)) << client.Log();
        std::string messages;
        paste.GetErrorText(messages);
        ASSERT_TRUE(paste.GetSuccess()) << messages;
        SqlOutcome const insert = RunSql(client, "INSERT INTO DatabaseTable.Big (Name, Qty) VALUES ('late', 9999)");
        EXPECT_TRUE(insert.ok) << insert.messages;
    }
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
    ASSERT_EQ(expected.at("Three"), (Rows {"'p1'|1", "'p2'|2"}));
    ASSERT_EQ(expected.at("Big").size(), 1201u);
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the new main");
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(pair.b, pair.standby.port)) << client.Log();
        EXPECT_EQ(StatusValue(client, "Plant.Big2", "SQL Table Name"), "Big");
        EXPECT_EQ(StatusValue(client, "Plant.Big2", "Record Count"), "1201");
        EXPECT_EQ(StatusValue(client, "Area2.One", "SQL Table Name"), "One");
        EXPECT_EQ(StatusValue(client, "Area2.Small", "Record Count"), "3");
        // The renamed folder's tags keep their properties.
        ServerReqTagCopyConfig copy("Area2", false, 378);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&copy)) << client.Log();
        EXPECT_NE(copy.GetText().find("Units:=\"m3/h\""), std::string::npos) << copy.GetText();
        EXPECT_NE(copy.GetText().find("SQLTableName:=\"Small\""), std::string::npos) << copy.GetText();
    }
    std::vector<std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(pair.b + "/Configuration/TagFiles"))
        if (entry.is_regular_file() && entry.path().extension() == ".zvdata")
            files.push_back(fs::relative(entry.path(), pair.b + "/Configuration/TagFiles").string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Rows {"Area2/One~.zvdata", "Area2/Small~.zvdata", "Plant/Big2~.zvdata", "Plant/Empty~.zvdata",
                            "Plant/Three~.zvdata"}));
}

// A standby rebuilt (its Configuration/ removed) is synchronised; the
// main is then killed, the standby takes over and is killed in turn within
// moments, long before a 30-s save. Started again alone, it serves every
// table the main served: what it received was written once it was
// synchronised, and again as it went main before it confirmed anything
// (before, it came back with the default configuration and no table).
TEST(HostPairDataTables, ARebuiltStandbyThatTakesOverAndCrashesKeepsEveryTable)
{
    TablePair pair;
    pair.StartSynchronised();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove_all(pair.b + "/Configuration");
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Logs");
    pair.StartStandby();
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    pair.main.process.Kill();
    pair.main.port = 0;
    ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.b)); })) << ZVTestServerLog(pair.b);
    pair.standby.process.Kill();
    pair.standby.port = 0;
    fs::remove(pair.b + "/scada-host.lock");

    ASSERT_TRUE(pair.standby.Start(pair.Line(pair.b, pair.portB, pair.portA))) << pair.standby.error;
    ASSERT_TRUE(WaitUntil([&] { return LastPairState(pair.b) == "MainWithoutStandby"; })) << ZVTestServerLog(pair.b);
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the rebuilt standby after its crash as main");
}

// The history index a host serves, as "tag:table" rows in order.
Rows HistoryIndex(std::string const& root, int port)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    SqlOutcome const index = RunSql(client, "SELECT SourceName, TableName FROM HistoricSchema.HistoricDataIndex");
    EXPECT_TRUE(index.ok) << index.messages;
    Rows rows = index.rows;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Whether the tag is in the tree of the host at root and port (a standby's
// too: its configuration is read).
bool HasTag(std::string const& root, int port, std::string const& tag)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    ServerReqTagCopyConfig copy(tag, false, 378);
    return client.Link().ProcessRequestUntilComplete(&copy) && copy.GetSuccess() && !copy.GetText().empty();
}

// A storm of renames and moves on the main, data tables and tags with
// history mixed (a folder renamed with both below it, two tables that
// swap names, a table renamed onto the name a moved tag with history
// left), each edit undone by the next round; kill -9 of the main once the
// standby has taken several of the storm's hierarchies, the storm still
// going. The standby that takes over serves every table with all its rows
// under the names its tree has, and its history index names each history
// as its tree names the tag; once the old main is started again and the
// pair has formed, both servers serve every row. (Before, the standby made each renamed or moved tag
// anew with nothing but its type, and took its configuration and table
// whole later in the transfer, which each new rename sent back to the
// hierarchy: the tables went without rows on both servers.)
TEST(HostPairDataTables, RenamedTablesAndHistoriesKeepTheirRowsOnAStandbyThatTakesOverFromAKilledMain)
{
    TablePair pair;
    pair.StartSynchronised("InternalAnalog \"H1\" HistoricEnable:=TRUE;\nInternalAnalog \"H2\" HistoricEnable:=TRUE;\n");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.main.port)) << client.Log();
    for (char const* tag : {"Plant.H1", "Plant.H2"}) {
        CValue const argument(7.0);
        ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
        ASSERT_TRUE(write.RequestSucceeded()) << tag << ": " << write.GetErrorText();
    }
    ASSERT_TRUE(WaitUntil([&] { return HistoryIndex(pair.a, pair.main.port).size() == 2; }))
        << ZVTestServerLog(pair.a);
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(HistoryIndex(pair.b, pair.standby.port), HistoryIndex(pair.a, pair.main.port));
    std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
    ASSERT_EQ(expected.at("Big").size(), 1200u);

    struct Edit {
        char const* tag;
        int32_t code;  // 4 rename, 5 move
        char const* parameter;
    };
    // A round, then the round that undoes it.
    Edit const there[] = {
        {"Plant.Big", 4, "Big2"},    {"Plant.H1", 4, "G1"},       {"Plant.One", 5, "Area"},
        {"Plant.H2", 5, "Area"},     {"Area", 4, "Area2"},        {"Plant.Three", 4, "Swap"},
        {"Plant.Empty", 4, "Three"}, {"Plant.Swap", 4, "Empty"},  {"Plant.Three", 4, "H2"},
    };
    Edit const back[] = {
        {"Plant.H2", 4, "Three"},    {"Plant.Empty", 4, "Swap"},  {"Plant.Three", 4, "Empty"},
        {"Plant.Swap", 4, "Three"},  {"Area2", 4, "Area"},        {"Area.H2", 5, "Plant"},
        {"Area.One", 5, "Plant"},    {"Plant.G1", 4, "H1"},       {"Plant.Big2", 4, "Big"},
    };
    std::string const mergedBefore = ZVTestServerLog(pair.b);
    size_t const merges = ZVTestCount(mergedBefore, "MergeDatabaseHierarchy()");
    std::atomic<bool> storming {true};
    std::string stormFailure;
    std::thread storm([&] {
        for (int round = 0; storming; ++round)
            for (Edit const& edit : round % 2 == 0 ? there : back) {
                ZVTestTagConfigChange change(edit.tag, edit.code, edit.parameter);
                // The main's answer may not come: it is killed meanwhile.
                if (!client.Link().ProcessRequestUntilComplete(&change))
                    return;
                std::string messages;
                change.GetErrorText(messages);
                if (!change.GetSuccess() && stormFailure.empty())
                    stormFailure = std::string(edit.tag) + ": " + messages;
            }
    });
    bool const taken = WaitUntil([&] {
        return ZVTestCount(ZVTestServerLog(pair.b), "MergeDatabaseHierarchy()") >= merges + 4;
    });
    pair.main.process.Kill();
    pair.main.port = 0;
    storming = false;
    storm.join();
    ASSERT_TRUE(taken) << ZVTestServerLog(pair.b);
    EXPECT_EQ(stormFailure, "");

    ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.b)); })) << ZVTestServerLog(pair.b);
    // Each history under a name the server's tree gives a tag.
    auto expectHistoryOfTags = [&](std::string const& root, int port, char const* where) {
        Rows const history = HistoryIndex(root, port);
        EXPECT_EQ(history.size(), 2u) << where;
        for (std::string const& row : history) {
            // The name in the quotes it comes in.
            std::string const tag = row.substr(1, row.find(row[0], 1) - 1);
            EXPECT_TRUE(HasTag(root, port, tag))
                << where << " (" << LastPairState(root) << "): the history of " << tag << " has no tag";
        }
    };
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the standby that took over");
    expectHistoryOfTags(pair.b, pair.standby.port, "the standby that took over");

    // The old main comes back. It holds the storm's renames the standby
    // had not taken, confirmed to the client, and so keeps the pair when
    // the standby took over behind them; either way neither server empties
    // a table.
    fs::remove(pair.a + "/scada-host.lock");
    ASSERT_TRUE(pair.main.Start(pair.Line(pair.a, pair.portA, pair.portB))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] {
        return MainSynchronisesStandby(pair.b, pair.a) || MainSynchronisesStandby(pair.a, pair.b);
    })) << ZVTestServerLog(pair.a);
    ExpectSameRows(expected, pair.Served(pair.a, pair.main.port), "the old main");
    ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the standby that took over, rejoined");
    expectHistoryOfTags(pair.a, pair.main.port, "the old main");
    expectHistoryOfTags(pair.b, pair.standby.port, "the standby that took over, rejoined");
}

// The analogs Plant.H1 to Plant.H40, each recording its history: values
// written to all of them make every transfer send 40 history tables, one
// request each, between the configuration's turn and the tables'.
constexpr int kHistoryTags = 40;

std::string HistoryTags()
{
    std::string text;
    for (int i = 1; i <= kHistoryTags; ++i)
        text += "InternalAnalog \"H" + std::to_string(i) + "\" HistoricEnable:=TRUE;\n";
    return text;
}

// One synchronised pair for the cases below, which leave it synchronised.
class HostPairEdits : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Pair = new TablePair;
        s_Pair->StartSynchronised(HistoryTags());
    }
    static void TearDownTestSuite()
    {
        delete s_Pair;
        s_Pair = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(LastPairState(s_Pair->a), "MainWithStandbyTransferring") << ZVTestServerLog(s_Pair->a);
        ASSERT_EQ(LastPairState(s_Pair->b), "StandbySynchronised") << ZVTestServerLog(s_Pair->b);
    }
    static TablePair* s_Pair;
};

TablePair* HostPairEdits::s_Pair = nullptr;

// A guest's configuration edit on the host at root and port: its success
// and its messages.
struct EditOutcome {
    bool answered = false;
    bool ok = false;
    std::string messages;
};

EditOutcome Edit(std::string const& root, int port, ServerReqTag& request)
{
    EditOutcome outcome;
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port) || !client.Link().ProcessRequestUntilComplete(&request)) {
        outcome.messages = client.Log();
        return outcome;
    }
    outcome.answered = true;
    outcome.ok = request.GetSuccess();
    request.GetErrorText(outcome.messages);
    return outcome;
}

// Configuration edits sent to the standby are refused with why and where
// to go (before: "The database is not in the Run state."), and change
// nothing on either server.
TEST_F(HostPairEdits, AStandbyRefusesAConfigurationEditAndNamesTheMain)
{
    TablePair& pair = *s_Pair;
    ZVTestTagConfigChange rename("Plant.Big", 4, "Elsewhere");
    ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, TableTag("Extra", "Extra", 1));
    ZVTestTagConfigChange folder("Plant", 2, "NewFolder");
    ServerReqTag* const edits[] = {&rename, &paste, &folder};
    for (ServerReqTag* edit : edits) {
        EditOutcome const outcome = Edit(pair.b, pair.standby.port, *edit);
        ASSERT_TRUE(outcome.answered) << edit->GetTypeName() << ": " << outcome.messages;
        EXPECT_FALSE(outcome.ok) << edit->GetTypeName();
        EXPECT_NE(outcome.messages.find("this server is the standby"), std::string::npos)
            << edit->GetTypeName() << ": " << outcome.messages;
        EXPECT_NE(outcome.messages.find("make configuration changes on the main server (localhost:" +
                                        std::to_string(pair.portA) + ")"),
                  std::string::npos)
            << edit->GetTypeName() << ": " << outcome.messages;
    }
    pair.WaitForTransfers();
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.main.port)) << client.Log();
    ServerReqTagCopyConfig copy("Plant", false, 378);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&copy)) << client.Log();
    for (char const* name : {"Elsewhere", "Extra", "NewFolder"})
        EXPECT_EQ(copy.GetText().find(name), std::string::npos) << name << "\n" << copy.GetText();
    ExpectSameRows(pair.Served(pair.a, pair.main.port), pair.Served(pair.b, pair.standby.port), "the standby");
}

// Rows written (SQL INSERT) through both servers, the main's table tags
// renamed back and forth and new table tags pasted on a random schedule a
// few hundred milliseconds to a few seconds apart, three schedules in a
// row: however an edit falls against a transfer, the standby applies every
// table (the main never drops it as unable to, and the standby never says
// it cannot find a table), and serves the main's rows of every table once
// two more transfers went (before, an edit landing as a transfer began left
// the standby with a tag but not its table; the main dropped it for 10 s
// while it said StandbySynchronised).
TEST_F(HostPairEdits, TableTagsEditedWhileTransfersRunReachTheStandbyWhole)
{
    TablePair& pair = *s_Pair;
    std::random_device device;
    unsigned const seed = device();
    SCOPED_TRACE("schedule seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::mutex acknowledgedLock;
    std::vector<std::string> acknowledged;
    std::atomic<bool> writing {true};
    // While paused the writers send nothing (idle counts those that wait).
    std::atomic<bool> paused {false};
    std::atomic<int> idle {0};
    // A writer inserts into the table through the host at root and port
    // until told to stop; an insert through the standby goes to the main.
    auto writer = [&](std::string const& root, int port, std::string const& table, std::string const& prefix) {
        std::unique_ptr<ZVTestNativeClient> client;
        for (int i = 1; writing; ++i) {
            if (paused) {
                ++idle;
                while (paused && writing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --idle;
            }
            if (client == nullptr) {
                client = std::make_unique<ZVTestNativeClient>();
                if (!client->ConnectAsGuest(root, port)) {
                    client.reset();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
            }
            std::string const name = prefix + std::to_string(i);
            SqlOutcome const insert = RunSql(*client, "INSERT INTO DatabaseTable." + table + " (Name, Qty) VALUES ('" +
                                                          name + "', " + std::to_string(10000 + i) + ")");
            if (insert.ok) {
                std::lock_guard<std::mutex> lock(acknowledgedLock);
                acknowledged.push_back(table + ":" + name);
            } else if (!insert.answered) {
                client.reset();
            }
            // A few dozen rows between two transfers (2 s apart) change
            // each table in every transfer.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // What the two logs say while the schedule runs (read twice a second: a
    // busy log rotates its oldest files away, a main's here after some 40 s).
    std::atomic<bool> watching {true};
    std::mutex seenLock;
    std::set<std::string> seen;
    std::thread watcher([&] {
        while (watching) {
            std::string const mainLog = ZVTestServerLog(pair.a);
            std::string const standbyLog = ZVTestServerLog(pair.b);
            std::string const mainState = LastPairStateIn(mainLog);
            std::string const standbyState = LastPairStateIn(standbyLog);
            std::lock_guard<std::mutex> lock(seenLock);
            if (ZVTestContains(mainLog, "the standby cannot apply"))
                seen.insert("the main: the standby cannot apply");
            if (ZVTestContains(standbyLog, "no data table of tag id"))
                seen.insert("the standby: no data table of tag id");
            if (mainState == "MainWithoutStandby")
                seen.insert(standbyState == "StandbySynchronised"
                                ? "the main without its standby while the standby says StandbySynchronised"
                                : "the main without its standby");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::thread throughMain(writer, pair.a, pair.main.port, "Big", "m");
    std::thread throughStandby(writer, pair.b, pair.standby.port, "Three", "s");
    // Values of the history tags, on the main, until the writers stop.
    std::thread values([&] {
        ZVTestNativeClient client;
        bool linked = client.ConnectAsGuest(pair.a, pair.main.port);
        for (int value = 0; writing && linked; ++value) {
            if (paused) {
                ++idle;
                while (paused && writing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --idle;
            }
            for (int i = 1; i <= kHistoryTags && writing; ++i) {
                CValue const argument(static_cast<double>(value));
                ServerReqTagCommand write("Plant.H" + std::to_string(i), "WriteValue", 1, &argument);
                linked = linked && client.Link().ProcessRequestUntilComplete(&write);
            }
            // Several rounds of values between two transfers.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // A writer that lost its link counts as paused from then on.
        if (writing)
            ++idle;
    });
    // The writers and the watcher end however the schedule ends.
    struct StopThreads {
        std::atomic<bool>& writing;
        std::atomic<bool>& watching;
        std::thread& one;
        std::thread& other;
        std::thread& third;
        std::thread& watcher;
        ~StopThreads()
        {
            writing = false;
            watching = false;
            for (std::thread* thread : {&one, &other, &third, &watcher})
                if (thread->joinable())
                    thread->join();
        }
    } stopThreads {writing, watching, throughMain, throughStandby, values, watcher};

    ZVTestNativeClient editor;
    ASSERT_TRUE(editor.ConnectAsGuest(pair.a, pair.main.port)) << editor.Log();
    std::map<std::string, std::string> names {{"Big", "Big"}, {"Three", "Three"}};
    int pasted = 0;
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 10; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(300, 2500)(random)));
            int const what = std::uniform_int_distribution(0, 2)(random);
            if (what < 2) {
                std::string const table = what == 0 ? "Big" : "Three";
                std::string& name = names[table];
                std::string const renamed = name == table ? table + "2" : table;
                ZVTestTagConfigChange change("Plant." + name, 4, renamed);
                ASSERT_TRUE(editor.Link().ProcessRequestUntilComplete(&change)) << editor.Log();
                std::string messages;
                change.GetErrorText(messages);
                ASSERT_TRUE(change.GetSuccess()) << "Plant." << name << " to " << renamed << ": " << messages;
                name = renamed;
            } else {
                std::string const table = "P" + std::to_string(++pasted);
                ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, TableTag(table, table, 2));
                ASSERT_TRUE(editor.Link().ProcessRequestUntilComplete(&paste)) << editor.Log();
                std::string messages;
                paste.GetErrorText(messages);
                ASSERT_TRUE(paste.GetSuccess()) << table << ": " << messages;
                pair.tables.push_back(table);
            }
        }
        // The writers pause; two more transfers carry what they wrote.
        SCOPED_TRACE("round " + std::to_string(round));
        paused = true;
        ASSERT_TRUE(WaitUntil([&] { return idle == 3; }));
        pair.WaitForTransfers();
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        std::map<std::string, Rows> const expected = pair.Served(pair.a, pair.main.port);
        ExpectSameRows(expected, pair.Served(pair.b, pair.standby.port), "the standby");
        paused = false;
    }
    writing = false;
    watching = false;
    throughMain.join();
    throughStandby.join();
    values.join();
    watcher.join();
    ASSERT_FALSE(acknowledged.empty());
    EXPECT_TRUE(seen.empty()) << *seen.begin() << "\nmain:\n" << ZVTestServerLog(pair.a) << "\nstandby:\n"
                              << ZVTestServerLog(pair.b);
    // Every acknowledged row is the main's.
    std::map<std::string, Rows> const served = pair.Served(pair.a, pair.main.port);
    for (std::string const& row : acknowledged) {
        std::string const table = row.substr(0, row.find(':'));
        std::string const name = "'" + row.substr(row.find(':') + 1) + "'|";
        Rows const& rows = served.at(table);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](std::string const& r) { return r.rfind(name, 0) == 0; }))
            << row;
    }
}

}  // namespace ZV_TEST_FILE_ID
