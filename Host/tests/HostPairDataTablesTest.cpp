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
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "DatabaseTableMetadata.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagGetStatus.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

using Rows = std::vector<std::string>;

// The rows of an SQL statement, sorted; ok false with the messages when it
// failed.
struct SqlOutcome {
    bool ok = false;
    std::string messages;
    Rows rows;
};

SqlOutcome RunSql(ZVTestNativeClient& client, std::string const& sql)
{
    SqlOutcome outcome;
    ZVTestSqlPrepare prepare(sql);
    if (!client.Link().ProcessRequestUntilComplete(&prepare) || !prepare.GetSuccess()) {
        prepare.GetErrorText(outcome.messages);
        outcome.messages += client.Log();
        return outcome;
    }
    ZVTestSqlExecute execute(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&execute)) {
        outcome.messages = client.Log();
        return outcome;
    }
    outcome.ok = execute.GetSuccess();
    execute.GetErrorText(outcome.messages);
    outcome.rows = execute.TextRows();
    std::sort(outcome.rows.begin(), outcome.rows.end());
    return outcome;
}

// A table image as a configuration text holds it: Name VARCHAR(16) and
// Qty DINT, row i named "r<i>" with Qty i.
std::string TableImageBase64(int rows, char const* prefix = "r")
{
    DatabaseTableMetadata metadata;
    DatabaseTableMetadata::Column& name = metadata.AddNewColumn();
    name.m_Name.SetRegularIdentifier("Name");
    name.m_Type = CSqlValueType(ET_STRING, 16);
    DatabaseTableMetadata::Column& quantity = metadata.AddNewColumn();
    quantity.m_Name.SetRegularIdentifier("Qty");
    quantity.m_Type = CSqlValueType(ET_DINT);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << uint16_t(69);
    metadata.SaveDatabaseTableMetadata(69, out);
    out.WriteInt64(1);
    for (int i = 1; i <= rows; ++i) {
        std::string const text = prefix + std::to_string(i);
        std::vector<unsigned char> slot {0xF1};
        std::vector<unsigned char> cell(1 + name.m_Type.GetRawDataSize(), 0);
        cell[0] = 0xFF;
        EXPECT_TRUE(CValue(text.c_str(), static_cast<unsigned>(text.size()), ET_STRING)
                        .GetRawData(cell.data() + 1, static_cast<unsigned>(cell.size() - 1)));
        slot.insert(slot.end(), cell.begin(), cell.end());
        cell.assign(1 + quantity.m_Type.GetRawDataSize(), 0);
        cell[0] = 0xFF;
        EXPECT_TRUE(CValue(i).GetRawData(cell.data() + 1, static_cast<unsigned>(cell.size() - 1)));
        slot.insert(slot.end(), cell.begin(), cell.end());
        out.Write(slot.data(), static_cast<unsigned>(slot.size()));
    }
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    CTextOutputString text;
    BinaryOutputToTextOutput base64(BinaryStringLength7Bit, text, TextToBinaryBase64, true);
    base64.Write(bytes.get(), out.GetTotalDataSize());
    base64.FlushFinalOutput();
    return text.GetString();
}

std::string TableTag(std::string const& tag, std::string const& sqlName, int rows, char const* prefix = "r")
{
    return "DatabaseTable \"" + tag + "\" SQLTableName:='" + sqlName + "' UserDefinedTable:=[" +
           TableImageBase64(rows, prefix) + "];\n";
}

bool WaitUntil(std::function<bool()> const& done, int seconds = 90)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

size_t Count(std::string const& text, std::string const& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Two roots made as the guide makes a pair (each with -newinstall, the
// certificates exchanged, the main's password key copied to the
// standby): the main's configuration holds the tables Plant.Empty (0 rows),
// Plant.One (1), Plant.Three (3), Plant.Big (1,200) and Area.Small (3), and
// the analog Area.Flow; the standby's holds none of them.
struct TablePair {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string a = dir.File("a");
    std::string b = dir.File("b");
    int portA = ZVTestFreePort();
    int portB = ZVTestFreePort();
    RunningHost main;
    RunningHost standby;
    std::vector<std::string> tables = {"Empty", "One", "Three", "Big", "Small"};

    void Make()
    {
        std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n";
        text += TableTag("Empty", "Empty", 0) + TableTag("One", "One", 1) + TableTag("Three", "Three", 3) +
                TableTag("Big", "Big", 1200);
        text += "END_FOLDER\nFOLDER \"Area\";\n" + TableTag("Small", "Small", 3, "s") +
                "InternalAnalog \"Flow\" Units:='m3/h';\nEND_FOLDER\n";
        text += "End_TagDatabase\n";
        MakeRoot(a, text);
        MakeRoot(b, "TagDatabase Version:=378;\nEnd_TagDatabase\n");
        fs::copy_file(b + "/Server/Certificates/ZVServer.cer", a + "/partner.cer");
        fs::copy_file(a + "/Server/Certificates/ZVServer.cer", b + "/partner.cer");
        fs::copy_file(a + "/Security/SecureFieldKey.zvdat", b + "/Security/SecureFieldKey.zvdat",
                      fs::copy_options::overwrite_existing);
    }
    void MakeRoot(std::string const& root, std::string const& configuration)
    {
        std::string const defaults = root + "-defaults";
        fs::create_directories(defaults);
        ZVTestWriteFile(defaults + "/DefaultForNewInstall.zvsbak", configuration);
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", defaults}))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    std::vector<std::string> Line(std::string const& root, int port, int partnerPort)
    {
        std::string const phrase = dir.File("phrase");
        if (!fs::exists(phrase)) {
            ZVTestWriteFile(phrase, "two of a kind\n");
            fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        return {program,  "-folder",      root, "-port",        std::to_string(port),      "-pamfolder",
                dir.File("pam"), "-guest", "-partner", "localhost", "-partnerport", std::to_string(partnerPort),
                "-passphrase-file", phrase, "-partner-certificate", root + "/partner.cer"};
    }
    void StartMain()
    {
        ASSERT_TRUE(main.Start(Line(a, portA, portB))) << main.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(a) == "MainWithoutStandby"; })) << ZVTestServerLog(a);
    }
    void StartStandby()
    {
        ASSERT_TRUE(standby.Start(Line(b, portB, portA))) << standby.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(b) == "StandbySynchronised"; })) << ZVTestServerLog(b);
    }
    // Two more transfers completed on the main: the later one began after
    // this call, so it carried every change confirmed before it.
    void WaitForTransfers()
    {
        size_t const before = Count(ZVTestServerLog(a), " completed\n");
        ASSERT_TRUE(WaitUntil([&] { return Count(ZVTestServerLog(a), " completed\n") >= before + 2; }))
            << ZVTestServerLog(a);
    }
    // The orderly stop of the main: the standby takes over.
    void HandOver()
    {
        EXPECT_EQ(main.Stop(), 0);
        main.port = 0;
        EXPECT_NE(ZVTestServerLog(a).find("the standby holds every change confirmed here"), std::string::npos)
            << ZVTestServerLog(a);
        ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(b)); })) << ZVTestServerLog(b);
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
    ~TablePair()
    {
        if (standby.port != 0)
            standby.Stop();
        if (main.port != 0)
            main.Stop();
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
    pair.Make();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartMain();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartStandby();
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
    pair.Make();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartMain();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartStandby();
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
    pair.Make();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartMain();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.StartStandby();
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

}  // namespace ZV_TEST_FILE_ID
