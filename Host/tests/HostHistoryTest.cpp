// A data point's history as an operator meets it on a single host: the
// records follow the tag through every edit of its name, and a restart
// finds them under the name the tag has then; a tag made under a deleted
// tag's name starts a history of its own.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostPairRoots.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

constexpr char kPlant[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Level\" HistoricEnable:=TRUE;\n"
                          "END_FOLDER\n"
                          "FOLDER \"Area\";\n"
                          "END_FOLDER\n"
                          "End_TagDatabase\n";

constexpr int32_t kMove = 5;

void Write(std::string const& root, int port, std::string const& tag, double value)
{
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CValue const argument(value);
    ServerReqTagCommand write(tag.c_str(), "WriteValue", 1, &argument);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
    EXPECT_TRUE(write.RequestSucceeded()) << tag << ": " << write.GetErrorText();
}

void Change(std::string const& root, int port, std::string const& tag, int32_t code, std::string const& parameter)
{
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    ZVTestTagConfigChange change(tag, code, parameter);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&change)) << client.Log();
    std::string messages;
    change.GetErrorText(messages);
    ASSERT_TRUE(change.GetSuccess()) << tag << ": " << messages;
}

// The history index as "source:table" rows, and the values of the LREAL
// records each table holds.
struct History {
    Rows index;
    Rows records;  // "table:value"
};

// A cell as text, without the quotes SQL puts around a name or a string.
std::string Text(CValue const& cell)
{
    CTextOutputString text;
    cell.GetAsText(nullptr, text);
    std::string plain = text.GetString();
    plain.erase(std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '\'' || c == '"'; }),
                plain.end());
    return plain;
}

History Served(std::string const& root, int port)
{
    History history;
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    SqlOutcome const index = RunSql(client, "SELECT SourceName, TableName FROM HistoricSchema.HistoricDataIndex");
    EXPECT_TRUE(index.ok) << index.messages;
    for (auto const& row : index.cells)
        history.index.push_back(Text(row[0]) + ":" + Text(row[1]));
    SqlOutcome const records = RunSql(client, "SELECT TableName, Value FROM HistoricSchema.HistoricDataViewLREAL");
    EXPECT_TRUE(records.ok) << records.messages;
    for (auto const& row : records.cells)
        history.records.push_back(Text(row[0]) + ":" + std::to_string(static_cast<int>(row[1].GetLREAL())));
    std::sort(history.records.begin(), history.records.end());
    return history;
}

// A tag with history renamed, moved, and its new folder renamed, a value
// written under each name: the index lists the tag under its last name, in
// the table it had from the start, which serves every record; after a
// restart the same, and no other table is made.
TEST(HostHistory, RecordsFollowTheTagThroughRenamesAndMovesAndARestart)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    std::string const program = HostWith(dir, {"driver_base"});
    History const expected {{"Works.Level2:Historic000001"},
                            {"Historic000001:1", "Historic000001:2", "Historic000001:3", "Historic000001:4"}};
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, kPlant))) << host.error;
        Write(root, host.port, "Plant.Level", 1);
        Change(root, host.port, "Plant.Level", ZVTestTagConfigChange::Rename, "Level2");
        Write(root, host.port, "Plant.Level2", 2);
        Change(root, host.port, "Plant.Level2", kMove, "Area");
        Write(root, host.port, "Area.Level2", 3);
        Change(root, host.port, "Area", ZVTestTagConfigChange::Rename, "Works");
        Write(root, host.port, "Works.Level2", 4);
        ASSERT_FALSE(testing::Test::HasFailure());
        History served;
        EXPECT_TRUE(WaitUntil([&] {
            served = Served(root, host.port);
            return served.index == expected.index && served.records == expected.records;
        }, 30))
            << testing::PrintToString(served.index) << " " << testing::PrintToString(served.records);
        EXPECT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
    }
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
        Write(root, host.port, "Works.Level2", 5);
        History served;
        std::vector<std::string> records = expected.records;
        records.push_back("Historic000001:5");
        EXPECT_TRUE(WaitUntil([&] {
            served = Served(root, host.port);
            return served.index == expected.index && served.records == records;
        }, 30))
            << testing::PrintToString(served.index) << " " << testing::PrintToString(served.records) << "\n"
            << ZVTestServerLog(root);
        EXPECT_EQ(host.Stop(), 0);
    }
    EXPECT_TRUE(FilesStartingWith(root + "/Configuration/HistoricData", "Historic000002").empty());
}

constexpr char kTwoTags[] = "TagDatabase Version:=378;\n"
                            "FOLDER \"Plant\";\n"
                            "    InternalAnalog \"Level\" HistoricEnable:=TRUE;\n"
                            "    InternalAnalog \"Old\" HistoricEnable:=TRUE;\n"
                            "END_FOLDER\n"
                            "End_TagDatabase\n";

constexpr int32_t kDelete = 3;

// The LREAL values of a history table as a client selects them by the
// table's own name; not ok (with the messages) when the statement fails.
SqlOutcome SelectTable(std::string const& root, int port, std::string const& table)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    return RunSql(client, "SELECT Value FROM HistoricSchema." + table);
}

// Waits until the table answers a SELECT with exactly the values.
::testing::AssertionResult TableServes(std::string const& root, int port, std::string const& table,
                                       Rows const& values)
{
    SqlOutcome served;
    Rows got;
    if (WaitUntil([&] {
            served = SelectTable(root, port, table);
            got.clear();
            for (auto const& row : served.cells)
                got.push_back(std::to_string(static_cast<int>(row[0].GetLREAL())));
            std::sort(got.begin(), got.end());
            return served.ok && got == values;
        }, 30))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << table << ": " << (served.ok ? "" : served.messages)
                                         << testing::PrintToString(got);
}

// A table made while the host runs (a tag's first record) is in the SQL
// catalog at once: a SELECT by its own name serves it. A tag renamed onto
// the name a deleted tag's history still holds takes the name with its own
// records; the deleted tag's are kept aside under a name of their own (the
// log says where), never served as the renamed tag's, also after a restart,
// when the tag goes on recording into its own table.
TEST(HostHistory, ANewTableIsInTheCatalogAtOnceAndARenameOntoADeletedTagsNameKeepsItsOwnHistory)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const aside = "Plant.Old <kept aside: Historic000001>";
    Rows const index = {aside + ":Historic000001", "Plant.Old:Historic000002"};  // sorted
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, kTwoTags))) << host.error;
        Write(root, host.port, "Plant.Old", 10);
        EXPECT_TRUE(TableServes(root, host.port, "Historic000001", {"10"}));
        Write(root, host.port, "Plant.Level", 1);
        EXPECT_TRUE(TableServes(root, host.port, "Historic000002", {"1"}));

        Change(root, host.port, "Plant.Old", kDelete, "");
        Change(root, host.port, "Plant.Level", ZVTestTagConfigChange::Rename, "Old");
        Write(root, host.port, "Plant.Old", 2);
        ASSERT_FALSE(testing::Test::HasFailure());
        History served;
        Rows const records = {"Historic000001:10", "Historic000002:1", "Historic000002:2"};
        EXPECT_TRUE(WaitUntil([&] {
            served = Served(root, host.port);
            std::sort(served.index.begin(), served.index.end());
            return served.index == index && served.records == records;
        }, 30))
            << testing::PrintToString(served.index) << " " << testing::PrintToString(served.records);
        EXPECT_NE(ZVTestServerLog(root).find("The history of the earlier 'Plant.Old' (Historic000001) is kept aside "
                                             "as '" + aside + "': 'Plant.Level' takes the name"),
                  std::string::npos)
            << ZVTestServerLog(root);
        EXPECT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
    }
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
        Write(root, host.port, "Plant.Old", 3);
        EXPECT_TRUE(TableServes(root, host.port, "Historic000002", {"1", "2", "3"}));
        EXPECT_TRUE(TableServes(root, host.port, "Historic000001", {"10"}));
        History served = Served(root, host.port);
        std::sort(served.index.begin(), served.index.end());
        EXPECT_EQ(served.index, index);
        EXPECT_EQ(host.Stop(), 0);
    }
    EXPECT_TRUE(FilesStartingWith(root + "/Configuration/HistoricData", "Historic000003").empty());
}

// On a pair the standby's catalog follows the main's history index: a
// table the main made with a tag's first record is served by a SELECT of
// its own name on the standby, and a tag renamed onto a deleted tag's name
// has its own history there too.
TEST(HostHistory, AStandbysCatalogHasEveryTableTheMainMadeWhileItRan)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(kTwoTags));
    ASSERT_NO_FATAL_FAILURE(pair.StartMain());
    ASSERT_NO_FATAL_FAILURE(pair.StartStandby());
    Write(pair.a, pair.main.port, "Plant.Level", 1);
    EXPECT_TRUE(TableServes(pair.a, pair.main.port, "Historic000001", {"1"}));
    EXPECT_TRUE(TableServes(pair.b, pair.standby.port, "Historic000001", {"1"}));

    Write(pair.a, pair.main.port, "Plant.Old", 10);
    Change(pair.a, pair.main.port, "Plant.Old", kDelete, "");
    Change(pair.a, pair.main.port, "Plant.Level", ZVTestTagConfigChange::Rename, "Old");
    ASSERT_NO_FATAL_FAILURE(pair.WaitForTransfers());
    History main = Served(pair.a, pair.main.port);
    std::sort(main.index.begin(), main.index.end());
    EXPECT_EQ(main.index, (Rows {"Plant.Old <kept aside: Historic000002>:Historic000002", "Plant.Old:Historic000001"}));
    History standby;
    EXPECT_TRUE(WaitUntil([&] {
        standby = Served(pair.b, pair.standby.port);
        std::sort(standby.index.begin(), standby.index.end());
        return standby.index == main.index && standby.records == main.records;
    }, 30))
        << testing::PrintToString(standby.index) << " " << testing::PrintToString(standby.records);
    EXPECT_TRUE(TableServes(pair.b, pair.standby.port, "Historic000002", {"10"}));
}


// A tag deleted with its history, then a tag made under its name by each
// road that makes one: pasted (of the same type, and of another type),
// added and renamed onto the name, renamed onto it (a tag that kept no
// history, which is given history then), and brought back by a restore of
// the whole configuration. Each new tag records into a table of its own;
// the deleted tag's records stay reachable by their table's name, listed
// in the index under a name of their own (the log says which), also after
// a restart.
constexpr char kRoads[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Pasted\" HistoricEnable:=TRUE;\n"
                          "    InternalAnalog \"Retyped\" HistoricEnable:=TRUE;\n"
                          "    InternalAnalog \"Added\" HistoricEnable:=TRUE;\n"
                          "    InternalAnalog \"Renamed\" HistoricEnable:=TRUE;\n"
                          "    InternalAnalog \"Spare\";\n"
                          "    InternalAnalog \"Restored\" HistoricEnable:=TRUE;\n"
                          "END_FOLDER\n"
                          "End_TagDatabase\n";

// The configuration a restore brings back: the tags as the roads left
// them, and the deleted Plant.Restored.
constexpr char kRestored[] = "TagDatabase Version:=378;\n"
                             "FOLDER \"Plant\";\n"
                             "    InternalAnalog \"Pasted\" HistoricEnable:=TRUE;\n"
                             "    InternalDigital \"Retyped\" HistoricEnable:=TRUE;\n"
                             "    InternalAnalog \"Added\" HistoricEnable:=TRUE;\n"
                             "    InternalAnalog \"Renamed\" HistoricEnable:=TRUE;\n"
                             "    InternalAnalog \"Restored\" HistoricEnable:=TRUE;\n"
                             "END_FOLDER\n"
                             "End_TagDatabase\n";

template <typename Request> void Send(std::string const& root, int port, Request& request, std::string const& what)
{
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&request)) << client.Log();
    std::string messages;
    request.GetErrorText(messages);
    ASSERT_TRUE(request.GetSuccess()) << what << ": " << messages;
}

void Paste(std::string const& root, int port, std::string const& text)
{
    ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, text);
    Send(root, port, paste, text);
}

void EnableHistory(std::string const& root, int port, std::string const& tag)
{
    ZVTestTagSetProperties set(tag, {{"HistoricEnable", CValue(true)}});
    Send(root, port, set, tag);
}

// The history index by source name.
std::map<std::string, std::string> IndexOf(std::string const& root, int port)
{
    std::map<std::string, std::string> tables;
    for (std::string const& row : Served(root, port).index)
        tables[row.substr(0, row.rfind(':'))] = row.substr(row.rfind(':') + 1);
    return tables;
}

TEST(HostHistory, EveryRoadThatMakesATagUnderADeletedTagsNameKeepsThatHistoryAside)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    std::string const program = HostWith(dir, {"driver_base"});
    struct Road {
        char const* tag;
        std::function<void(int port)> make;  // after the tag was deleted
        double value;                        // written to the new tag
    };
    std::vector<Road> const roads = {
        {"Pasted", [&](int port) { Paste(root, port, "InternalAnalog \"Pasted\" HistoricEnable:=TRUE;\n"); }, 20},
        {"Retyped", [&](int port) { Paste(root, port, "InternalDigital \"Retyped\" HistoricEnable:=TRUE;\n"); }, 1},
        {"Added",
         [&](int port) {
             ZVTestTagConfigChange add("Plant", 1, "InternalAnalog");
             Send(root, port, add, "add");
             Change(root, port, "Plant." + add.GetResultName(), ZVTestTagConfigChange::Rename, "Added");
             EnableHistory(root, port, "Plant.Added");
         },
         20},
        {"Renamed",
         [&](int port) {
             Change(root, port, "Plant.Spare", ZVTestTagConfigChange::Rename, "Renamed");
             EnableHistory(root, port, "Plant.Renamed");
         },
         20},
        {"Restored",
         [&](int port) {
             ZVTestTagConfigBulkChange restore("", ZVTestTagConfigBulkChange::Restore, kRestored);
             Send(root, port, restore, "restore");
         },
         20},
    };
    std::map<std::string, std::string> deleted;  // tag -> the deleted tag's table
    auto const keptAside = [&](Road const& road) {
        std::string const name = std::string("Plant.") + road.tag;
        return name + " <kept aside: " + deleted.at(road.tag) + ">";
    };
    // Each deleted tag's records under their own name; each new tag's in a
    // table of its own.
    auto const checkKeptAside = [&](int port, char const* when) {
        std::map<std::string, std::string> index;
        EXPECT_TRUE(WaitUntil([&] {
            index = IndexOf(root, port);
            for (Road const& road : roads) {
                std::string const name = std::string("Plant.") + road.tag;
                if (index.count(keptAside(road)) == 0 || index[keptAside(road)] != deleted.at(road.tag) ||
                    index.count(name) == 0 || index[name] == deleted.at(road.tag))
                    return false;
            }
            return true;
        }, 30))
            << when << ": " << testing::PrintToString(index);
        for (Road const& road : roads) {
            EXPECT_TRUE(TableServes(root, port, deleted.at(road.tag), {"10"})) << when << ": " << road.tag;
            if (road.value != 1 && index.count(std::string("Plant.") + road.tag) != 0)
                EXPECT_TRUE(TableServes(root, port, index[std::string("Plant.") + road.tag], {"20"}))
                    << when << ": " << road.tag;
        }
    };
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, kRoads))) << host.error;
        for (Road const& road : roads)
            Write(root, host.port, std::string("Plant.") + road.tag, 10);
        ASSERT_TRUE(WaitUntil([&] {
            std::map<std::string, std::string> const index = IndexOf(root, host.port);
            for (Road const& road : roads)
                if (index.count(std::string("Plant.") + road.tag) == 0)
                    return false;
            return true;
        }, 30));
        std::map<std::string, std::string> const index = IndexOf(root, host.port);
        for (Road const& road : roads) {
            deleted[road.tag] = index.at(std::string("Plant.") + road.tag);
            ASSERT_TRUE(TableServes(root, host.port, deleted[road.tag], {"10"})) << road.tag;
        }
        for (Road const& road : roads) {
            Change(root, host.port, std::string("Plant.") + road.tag, kDelete, "");
            road.make(host.port);
            ASSERT_FALSE(testing::Test::HasFatalFailure()) << road.tag;
        }
        for (Road const& road : roads)
            Write(root, host.port, std::string("Plant.") + road.tag, road.value);
        checkKeptAside(host.port, "running");
        std::string const log = ZVTestServerLog(root);
        for (Road const& road : roads)
            EXPECT_NE(log.find("The history of the earlier 'Plant." + std::string(road.tag) + "' (" +
                               deleted.at(road.tag) + ") is kept aside as '" + keptAside(road) + "'"),
                      std::string::npos)
                << road.tag << "\n"
                << log;
        EXPECT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
    }
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
        checkKeptAside(host.port, "after a restart");
        EXPECT_EQ(host.Stop(), 0);
    }
}

}  // namespace ZV_TEST_FILE_ID
