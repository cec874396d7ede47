// A data point's history as an operator meets it on a single host: the
// records follow the tag through every edit of its name, and a restart
// finds them under the name the tag has then.
#include <algorithm>
#include <filesystem>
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
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), kPlant);
    fs::create_directories(root + "/Security");
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");

    History const expected {{"Works.Level2:Historic000001"},
                            {"Historic000001:1", "Historic000001:2", "Historic000001:3", "Historic000001:4"}};
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", dir.File("defaults"),
                                                             "-guest"})))
            << host.error;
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

}  // namespace ZV_TEST_FILE_ID
