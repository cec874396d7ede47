// The data tables of DatabaseTable tags as an operator meets them on a host:
// rows read and written over SQL by a client, the table's file as disks and
// hands damage it (also the copy a pair's standby keeps of what it
// received), and files written by older builds.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "DatabaseTableMetadata.h"
#include "HostDataTableText.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTag.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagGetStatus.h"
#include "TagFileContent.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

using host_tables::Base64;
using host_tables::RunSql;
using SqlResult = host_tables::SqlOutcome;

// The recipes as a table file of an older build holds them (version 69,
// without check values): Name VARCHAR(12), Qty DINT; flour 250, sugar 125,
// salt 5.
std::string OlderRecipeFile()
{
    return host_tables::NameQtyTableImage(12, {{"flour", 250}, {"sugar", 125}, {"salt", 5}});
}

std::vector<std::string> const kRecipes = {"'flour'|250", "'salt'|5", "'sugar'|125"};

// A root whose configuration holds the recipes in the DatabaseTable tags
// Plant.Recipes1 ... Plant.Recipes<count>, each exposed to SQL under its
// own name, run once and stopped: each table's file is as this build
// writes it. Made once; each user copies it.
struct RecipeRoot {
    static constexpr int kTables = 5;
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    std::string program;
    int exitCode = -1;
    RecipeRoot()
    {
        program = HostWith(dir, {"driver_base"});
        std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n";
        std::string const image = Base64(OlderRecipeFile());
        for (int i = 1; i <= kTables; ++i)
            text += "    DatabaseTable \"Recipes" + std::to_string(i) + "\" SQLTableName:='Recipes" +
                    std::to_string(i) + "' UserDefinedTable:=[" + image + "];\n";
        text += "END_FOLDER\nEnd_TagDatabase\n";
        fs::create_directories(dir.File("defaults"));
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), text);
        RunningHost host;
        EXPECT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", dir.File("defaults")})))
            << host.error;
        exitCode = host.Stop();
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    static RecipeRoot const& Get()
    {
        static RecipeRoot const recipes;
        return recipes;
    }
    std::string Copy(std::string const& name) const
    {
        std::string const copy = dir.File(name);
        fs::copy(root, copy, fs::copy_options::recursive);
        return copy;
    }
    static std::string TableFile(std::string const& root, int i)
    {
        return root + "/Configuration/TagFiles/Plant/Recipes" + std::to_string(i) + "~.zvdata";
    }
    bool StartForGuests(std::string const& root, RunningHost& host) const
    {
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        return host.Start(HostLine(program, dir, root, {"-guest"}));
    }
};

// The Error lines of the tag's status.
std::vector<std::string> StatusErrors(ZVTestNativeClient& client, std::string const& tag)
{
    ServerReqTagGetStatus status(tag);
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&status)) << client.Log();
    std::vector<std::string> errors;
    for (CTagStatusReport::StatusLine const& line : status.GetReport().GetLines())
        if (line.m_Label == "Error" && line.m_Colour == CTagStatusReport::StatusColour_Error)
            errors.push_back(line.m_Value);
    return errors;
}

// A data table's file damaged as disks and hands damage files is found when
// the host starts: the server log names the tag and the file, the tag's
// status says so, a record that is damaged (or the bytes of a file that
// does not end on a slot boundary) is never served as a row, the intact
// records are, and the file as it was is kept aside (owner only) where no
// later INSERT writes over it. A file of an older build, without check
// values, still loads whole.
TEST(HostDataTable, ADamagedTableFileServesOnlyItsIntactRowsAndIsKeptAsideWhileOlderFilesLoad)
{
    RecipeRoot const& recipes = RecipeRoot::Get();
    ASSERT_EQ(recipes.exitCode, 0);
    std::string const root = recipes.Copy("damaged");
    struct Damage {
        char const* what;
        std::function<std::string(std::string const&)> change;
        std::vector<std::string> served;
    };
    Damage const damages[] = {
        {"cut by one byte", [](std::string const& file) { return file.substr(0, file.size() - 1); },
         {"'flour'|250", "'sugar'|125"}},
        {"cut to half", [](std::string const& file) { return file.substr(0, file.size() / 2); }, {}},
        {"one bit of flour's 250 (read as 242)",
         [](std::string const& file) {
             size_t const at = file.find(std::string("\xFF\xFA\x00\x00\x00", 5));
             EXPECT_NE(at, std::string::npos);
             std::string damaged = file;
             damaged[at + 1] ^= 0x08;
             return damaged;
         },
         {"'salt'|5", "'sugar'|125"}},
        {"64 bytes of garbage appended", [](std::string const& file) { return file + std::string(64, '\xA5'); },
         kRecipes},
    };
    ASSERT_LT(std::size(damages), size_t(RecipeRoot::kTables));
    std::vector<std::string> contents;
    for (size_t i = 0; i < std::size(damages); ++i) {
        std::string const file = RecipeRoot::TableFile(root, static_cast<int>(i + 1));
        ASSERT_TRUE(fs::exists(file)) << file;
        contents.push_back(damages[i].change(Read(file)));
        ZVTestWriteFile(file, contents.back());
    }
    // The last table's file as an older build wrote it.
    int const older = RecipeRoot::kTables;
    ZVTestWriteFile(RecipeRoot::TableFile(root, older), OlderRecipeFile());

    RunningHost host;
    ASSERT_TRUE(recipes.StartForGuests(root, host)) << host.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (size_t i = 0; i < std::size(damages); ++i) {
            std::string const n = std::to_string(i + 1);
            std::string const file = RecipeRoot::TableFile(root, static_cast<int>(i + 1));
            SCOPED_TRACE(damages[i].what);
            SqlResult const rows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes" + n);
            ASSERT_TRUE(rows.ok) << rows.messages;
            EXPECT_EQ(rows.rows, damages[i].served);
            std::vector<std::string> const errors = StatusErrors(client, "Plant.Recipes" + n);
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](std::string const& line) {
                return line.find("The stored file '" + file + "' is damaged") != std::string::npos;
            })) << ::testing::PrintToString(errors);
            SqlResult const insert =
                RunSql(client, "INSERT INTO DatabaseTable.Recipes" + n + " (Name, Qty) VALUES ('yeast', 7)");
            EXPECT_TRUE(insert.ok) << insert.messages;
        }
        SCOPED_TRACE("older file");
        SqlResult const rows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes" + std::to_string(older));
        ASSERT_TRUE(rows.ok) << rows.messages;
        EXPECT_EQ(rows.rows, kRecipes);
        EXPECT_TRUE(StatusErrors(client, "Plant.Recipes" + std::to_string(older)).empty());
    }
    EXPECT_EQ(host.Stop(), 0);

    std::string const log = ZVTestServerLog(root);
    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(damages[i].what);
        std::string const file = RecipeRoot::TableFile(root, static_cast<int>(i + 1));
        std::string const named =
            "DatabaseTable.Plant.Recipes" + std::to_string(i + 1) + ": The stored file '" + file + "' is damaged";
        EXPECT_NE(log.find(named), std::string::npos) << log;
        std::vector<std::string> const kept =
            FilesStartingWith(fs::path(file).parent_path().string(), fs::path(file).filename().string() + ".bad-");
        ASSERT_EQ(kept.size(), 1u) << log;
        EXPECT_EQ(Read(kept[0]), contents[i]);
        EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string const olderFile = RecipeRoot::TableFile(root, older);
    EXPECT_EQ(log.find("'" + olderFile + "' is damaged"), std::string::npos) << log;
    EXPECT_TRUE(FilesStartingWith(fs::path(olderFile).parent_path().string(),
                                  fs::path(olderFile).filename().string() + ".bad-")
                    .empty());
    EXPECT_EQ(log.find("DatabaseTable.:"), std::string::npos) << log;
}

// The statement with its parameters (bound by position) on the client's
// link: ok, and the messages of a refusal.
SqlResult RunSqlWith(ZVTestNativeClient& client, std::string const& sql, std::vector<CValue> const& parameters)
{
    SqlResult outcome;
    ZVTestSqlPrepare prepare(sql);
    if (!client.Link().ProcessRequestUntilComplete(&prepare) || !prepare.GetSuccess()) {
        outcome.messages = prepare.Messages() + client.Log();
        return outcome;
    }
    ZVTestSqlExecute execute(prepare.m_Id, parameters);
    ZVTestSqlDrop drop(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&execute) || !client.Link().ProcessRequestUntilComplete(&drop)) {
        outcome.messages = "no reply: " + client.Log();
        return outcome;
    }
    outcome.answered = true;
    outcome.ok = execute.GetSuccess();
    outcome.messages = execute.Messages();
    return outcome;
}

// A value a data table's column cannot hold, given by a client over SQL, is
// refused with a message naming the column, in an INSERT and an UPDATE,
// written in the statement or bound as a parameter: never wrapped into the
// column's type (99999999999 is no DINT), never cut to its length. The
// rows stay as they were; values that fit, to the limits, are stored.
TEST(HostDataTable, AValueAColumnCannotHoldIsRefusedOnEveryRoad)
{
    RecipeRoot const& recipes = RecipeRoot::Get();
    ASSERT_EQ(recipes.exitCode, 0);
    std::string const root = recipes.Copy("fit");
    RunningHost host;
    ASSERT_TRUE(recipes.StartForGuests(root, host)) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    std::string const letters = "abcdefghijklmnopqrstuvwxyz";
    CValue const tooLong(letters.c_str(), static_cast<unsigned>(letters.size()), ET_STRING);
    CValue const tooBig(99999999999LL, ET_LINT);
    struct Case {
        char const* sql;
        std::vector<CValue> parameters;
        char const* said;  // in the refusal
    };
    Case const refused[] = {
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('big', 99999999999)", {}, "Column 'Qty'"},
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('big', -2147483649)", {}, "Column 'Qty'"},
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('half', 2.5)", {}, "Column 'Qty'"},
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('abcdefghijklmnopqrstuvwxyz', 1)", {},
         "Column 'Name', cannot write a text of length 26"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = 99999999999 WHERE Name = 'salt'", {}, "Column 'Qty'"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = Qty + 99999999999 WHERE Name = 'salt'", {}, "Column 'Qty'"},
        {"UPDATE DatabaseTable.Recipes1 SET Name = 'abcdefghijklmnopqrstuvwxyz' WHERE Name = 'salt'", {},
         "Column 'Name', cannot write a text of length 26"},
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES (?, ?)", {tooLong, CValue(1)},
         "Column 'Name', cannot write a text of length 26"},
        {"UPDATE DatabaseTable.Recipes1 SET Name = ? WHERE Name = 'salt'", {tooLong},
         "Column 'Name', cannot write a text of length 26"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = ? WHERE Name = 'salt'", {tooBig},
         "does not fit type DINT"},
        // A value SQL computes is exact or refused: never wrapped or
        // saturated into the column by a CAST or a function, never infinite.
        {"UPDATE DatabaseTable.Recipes1 SET Qty = CAST(3000000000 AS Integer) WHERE Name = 'salt'", {},
         "3000000000 cannot be cast to DINT"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = CAST(? AS Integer) WHERE Name = 'salt'", {CValue(1e10)},
         "cannot be cast to DINT"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = ABS(CAST(-2147483648 AS Integer)) WHERE Name = 'salt'", {},
         "The result 2147483648 of ABS does not fit type DINT"},
        {"UPDATE DatabaseTable.Recipes1 SET Qty = CAST(1.7976931348623157e308 * 10 AS Integer) WHERE Name = 'salt'",
         {}, "The result of * is not a finite number"},
    };
    for (Case const& c : refused) {
        SCOPED_TRACE(c.sql);
        SqlResult const outcome = RunSqlWith(client, c.sql, c.parameters);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.messages.find(c.said), std::string::npos) << outcome.messages;
    }
    EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes1").rows, kRecipes);

    Case const stored[] = {
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('abcdefghijkl', 2147483647)", {}, ""},
        {"INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES (?, ?)",
         {CValue("mnopqrstuvwx", 12, ET_STRING), CValue(-2147483648LL, ET_LINT)}, ""},
    };
    for (Case const& c : stored) {
        SCOPED_TRACE(c.sql);
        SqlResult const outcome = RunSqlWith(client, c.sql, c.parameters);
        EXPECT_TRUE(outcome.ok) << outcome.messages;
    }
    std::vector<std::string> all = kRecipes;
    all.insert(all.begin(), {"'abcdefghijkl'|2147483647", "'mnopqrstuvwx'|-2147483648"});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes1").rows, all);
    EXPECT_EQ(host.Stop(), 0);
}

// The image of a table as a configuration text holds it: Name VARCHAR(12)
// and X of the type with the default, no rows.
std::string TableWithDefault(ElementaryType type, std::string const& defaultValue)
{
    DatabaseTableMetadata columns;
    DatabaseTableMetadata::Column& name = columns.AddNewColumn();
    name.m_Name.SetRegularIdentifier("Name");
    name.m_Type = CSqlValueType(ET_STRING, 12);
    DatabaseTableMetadata::Column& x = columns.AddNewColumn();
    x.m_Name.SetRegularIdentifier("X");
    x.m_Type = CSqlValueType(type);
    x.m_DefaultValue = defaultValue;
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << uint16_t(69);
    columns.SaveDatabaseTableMetadata(69, out);
    out.WriteInt64(1);
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
}

// A pasted table whose column default does not fit its column, computed or
// written, is refused with the column named, and no tag or table is left
// of it (before, the paste was answered "ok" and the table file was moved
// aside as unloadable); a default that fits is pasted and used.
TEST(HostDataTable, APastedTableWhoseDefaultDoesNotFitItsColumnIsRefused)
{
    RecipeRoot const& recipes = RecipeRoot::Get();
    ASSERT_EQ(recipes.exitCode, 0);
    std::string const root = recipes.Copy("defaults");
    RunningHost host;
    ASSERT_TRUE(recipes.StartForGuests(root, host)) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    struct Case {
        ElementaryType type;
        char const* value;
        char const* row;  // the default in a row added without X; null: refused
    };
    Case const cases[] = {
        {ET_LINT, "9223372036854775807 + 1", nullptr},
        {ET_LREAL, "1e309", nullptr},
        {ET_LREAL, "1.7976931348623157e308 * 10", nullptr},
        {ET_INT, "70000", nullptr},
        {ET_INT, "CAST(70000 AS SmallInt)", nullptr},
        {ET_LINT, "9223372036854775806 + 1", "'a'|9223372036854775807"},
        {ET_INT, "-32768", "'a'|-32768"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.value);
        std::string const name = "Pasted" + std::to_string(i);
        std::string const text = "DatabaseTable \"" + name + "\" SQLTableName:='" + name + "' UserDefinedTable:=[" +
                                 Base64(TableWithDefault(c.type, c.value)) + "];\n";
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, text);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&paste)) << client.Log();
        std::string messages;
        paste.GetErrorText(messages);
        EXPECT_EQ(paste.GetSuccess(), c.row != nullptr) << messages;
        SqlResult const insert = RunSql(client, "INSERT INTO DatabaseTable." + name + " (Name) VALUES ('a')");
        EXPECT_EQ(insert.ok, c.row != nullptr) << insert.messages;
        if (c.row == nullptr) {
            EXPECT_TRUE(messages.find("X.DefaultValue") != std::string::npos ||
                        messages.find("Column 'X'") != std::string::npos)
                << messages;
            continue;
        }
        EXPECT_EQ(RunSql(client, "SELECT Name, X FROM DatabaseTable." + name).rows, std::vector<std::string>{c.row});
    }
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(ZVTestServerLog(root).find("could not be loaded"), std::string::npos) << ZVTestServerLog(root);
}

// A rename answered survives a crash with the tag's files: each kind of
// tag file a rename moves (a data table's rows, a text, a calculation, a
// program's source; a folder's rename moves those of the tags below it)
// renamed, and the host killed (SIGKILL) at once, long before its periodic
// save. Started again, every tag has its rows and its files, under the
// name it was answered with.
TEST(HostDataTable, TagsRenamedJustBeforeACrashKeepTheirRowsAndFiles)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    host_tables::NameQtyRows big;
    for (int i = 1; i <= 300; ++i)
        big.emplace_back("row " + std::to_string(i), i);
    std::string const notes = "Shift notes: the pumps were checked.";
    std::string const calculation = "2.0 * 21.0";
    std::string const source = "PROGRAM Main VAR Count : DINT; END_VAR Count := Count + 1; END_PROGRAM";
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" +
                             host_tables::NameQtyTableTag("Big", big) +
                             "    GUITextFile \"Notes\" Text:=" + TagFileText(notes) + ";\n" +
                             "    CalculatedAnalog \"Calc\" Calculation:=" + TagFileText(calculation) + ";\n" +
                             "    Program \"Prog\" SourceCode:=" + TagFileText(source) + ";\n" +
                             "    FOLDER \"Area\";\n" + host_tables::NameQtyTableTag("Small", {{"one", 1}}) +
                             "    END_FOLDER\n"
                             "END_FOLDER\nEnd_TagDatabase\n";
    std::pair<char const*, char const*> const renames[] = {
        {"Plant.Big", "Big2"}, {"Plant.Notes", "Notes2"}, {"Plant.Calc", "Calc2"},
        {"Plant.Prog", "Prog2"}, {"Plant.Area", "Area2"}};
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (auto const& [tag, name] : renames) {
            ZVTestTagConfigChange rename(tag, ZVTestTagConfigChange::Rename, name);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&rename)) << client.Log();
            std::string messages;
            rename.GetErrorText(messages);
            ASSERT_TRUE(rename.GetSuccess()) << tag << ": " << messages;
        }
        host.process.Signal(SIGKILL);
        host.process.Wait(kWaitMs);
    }
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    SqlResult const bigRows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Big");
    EXPECT_TRUE(bigRows.ok) << bigRows.messages;
    EXPECT_EQ(bigRows.rows.size(), big.size());
    SqlResult const smallRows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Small");
    EXPECT_TRUE(smallRows.ok) << smallRows.messages;
    EXPECT_EQ(smallRows.rows, std::vector<std::string> {"'one'|1"});
    ServerReqTagCopyConfig copy("Plant", false, 378);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&copy)) << client.Log();
    ASSERT_TRUE(copy.GetSuccess());
    // Compared without the layout (line breaks and indents) of the text.
    auto const bare = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                   text.end());
        return text;
    };
    std::string const copied = bare(copy.GetText());
    for (std::string const& said : {std::string("GUITextFile \"Notes2\""), "Text:=" + TagFileText(notes),
                                    std::string("CalculatedAnalog \"Calc2\""), "Calculation:=" + TagFileText(calculation),
                                    std::string("Program \"Prog2\""), "SourceCode:=" + TagFileText(source),
                                    std::string("DatabaseTable \"Big2\""), std::string("FOLDER \"Area2\"")})
        EXPECT_NE(copied.find(bare(said)), std::string::npos) << said << "\n" << copy.GetText();
    EXPECT_EQ(host.Stop(), 0);
}

// Waits until the log of root holds the text (bounded).
bool WaitForLog(std::string const& root, std::string const& text)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!ZVTestContains(ZVTestServerLog(root), text)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The line of a pair's host on root whose partner listens on partnerPort
// (trusting the partner's certificate), a guest having every right.
std::vector<std::string> PairLine(ZVTestTempDir const& dir, std::string const& program, std::string const& root,
                                  int port, int partnerPort, std::string const& partnerCertificate)
{
    std::string const phrase = dir.File("phrase");
    if (!fs::exists(phrase)) {
        ZVTestWriteFile(phrase, "two of a kind\n");
        fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_directories(root + "/Security");
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
    return {program, "-folder", root, "-port", std::to_string(port), "-pamfolder", dir.File("pam"), "-guest",
            "-partner", "localhost", "-partnerport", std::to_string(partnerPort), "-passphrase-file", phrase,
            "-partner-certificate", partnerCertificate};
}

// What a pair's standby received of a data table it keeps in its own file
// with the same checks: the standby (a copy of the main's root from before
// a row was added) is synchronised with the main's table, the pair stops,
// one bit of a received row changes in the standby's file, and the standby
// started on its own serves the other received rows, never the damaged one,
// names the file in its log and keeps it aside.
TEST(HostDataTable, WhatAStandbyReceivedIsCheckedWhenItStartsAgain)
{
    RecipeRoot const& recipes = RecipeRoot::Get();
    ASSERT_EQ(recipes.exitCode, 0);
    std::string const a = recipes.Copy("main");
    std::string const b = recipes.Copy("standby");
    int const portA = ZVTestFreePort();
    int const portB = ZVTestFreePort();
    std::string const partner = a + "/Server/Certificates/ZVServer.cer";
    auto line = [&](std::string const& root, int port, int partnerPort) {
        return PairLine(recipes.dir, recipes.program, root, port, partnerPort, partner);
    };
    std::vector<std::string> received;
    {
        RunningHost main;
        ASSERT_TRUE(main.Start(line(a, portA, portB))) << main.error;
        ASSERT_TRUE(WaitForLog(a, "New State 'MainWithoutStandby'")) << ZVTestServerLog(a);
        {
            ZVTestNativeClient client;
            ASSERT_TRUE(client.ConnectAsGuest(a, main.port)) << client.Log();
            SqlResult const insert =
                RunSql(client, "INSERT INTO DatabaseTable.Recipes1 (Name, Qty) VALUES ('yeast', 7)");
            ASSERT_TRUE(insert.ok) << insert.messages;
            received = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes1").rows;
        }
        RunningHost standby;
        ASSERT_TRUE(standby.Start(line(b, portB, portA))) << standby.error;
        ASSERT_TRUE(WaitForLog(b, "New State 'StandbySynchronised'")) << ZVTestServerLog(b);
        EXPECT_EQ(standby.Stop(), 0);
        EXPECT_EQ(main.Stop(), 0);
    }
    std::vector<std::string> const all = {"'flour'|250", "'salt'|5", "'sugar'|125", "'yeast'|7"};
    ASSERT_EQ(received, all);

    std::string const file = RecipeRoot::TableFile(b, 1);
    std::string damaged = Read(file);
    size_t const at = damaged.find("yeast");
    ASSERT_NE(at, std::string::npos) << "the standby's file holds the row it received";
    damaged[at] ^= 0x01;  // "xeast"
    ZVTestWriteFile(file, damaged);
    fs::remove(b + "/scada-host.lock");
    fs::remove_all(b + "/Logs");

    RunningHost alone;
    ASSERT_TRUE(recipes.StartForGuests(b, alone)) << alone.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(b, alone.port)) << client.Log();
        SqlResult const rows = RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes1");
        ASSERT_TRUE(rows.ok) << rows.messages;
        EXPECT_EQ(rows.rows, kRecipes);
    }
    EXPECT_EQ(alone.Stop(), 0);
    std::string const log = ZVTestServerLog(b);
    EXPECT_NE(log.find("DatabaseTable.Plant.Recipes1: The stored file '" + file + "' is damaged"), std::string::npos)
        << log;
    std::vector<std::string> const kept =
        FilesStartingWith(fs::path(file).parent_path().string(), fs::path(file).filename().string() + ".bad-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Read(kept[0]), damaged);
}

// A table image as a configuration text gives it (the version without check
// values): the columns, then each row's cells, every cell present.
struct TableImage {
    std::vector<std::pair<char const*, CSqlValueType>> columns;
    std::vector<std::vector<CValue>> rows;
    std::string Bytes() const
    {
        DatabaseTableMetadata metadata;
        for (auto const& [name, type] : columns) {
            DatabaseTableMetadata::Column& column = metadata.AddNewColumn();
            column.m_Name.SetRegularIdentifier(name);
            column.m_Type = type;
        }
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        out << uint16_t(69);
        metadata.SaveDatabaseTableMetadata(69, out);
        out.WriteInt64(1);
        for (std::vector<CValue> const& row : rows) {
            std::vector<unsigned char> slot {0xF1};
            for (size_t c = 0; c < columns.size(); ++c) {
                std::vector<unsigned char> cell(1 + columns[c].second.GetRawDataSize(), 0);
                cell[0] = 0xFF;
                EXPECT_TRUE(row[c].GetRawData(cell.data() + 1, static_cast<unsigned>(cell.size() - 1)));
                slot.insert(slot.end(), cell.begin(), cell.end());
            }
            out.Write(slot.data(), static_cast<unsigned>(slot.size()));
        }
        std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
        return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
    }
};

CValue Text(std::string const& text)
{
    return CValue(text.c_str(), static_cast<unsigned>(text.size()), ET_STRING);
}

// A pair made as the guide says (each root made with -newinstall, the
// certificates exchanged, the main's password key copied to the standby;
// the standby's configuration has none of the main's data tables), the
// standby synchronised, the main stopped (SIGTERM): the standby takes over,
// serves every table and confirms an INSERT; stopped and started again on
// its own, it serves every row it received and the one it confirmed, each
// table from its own file.
TEST(HostDataTable, EveryTableAStandbyReceivedIsServedAfterItTookOverAndStartedAgain)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::map<std::string, TableImage> tables;
    tables["Recipes"] = {{{"Name", CSqlValueType(ET_STRING, 12)}, {"Qty", CSqlValueType(ET_LREAL)}},
                         {{Text("flour"), CValue(250.0)}, {Text("sugar"), CValue(125.5)}, {Text("salt"), CValue(5.0)}}};
    tables["Wide"].columns = {{"Name", CSqlValueType(ET_STRING, 16)}, {"Count", CSqlValueType(ET_DINT)},
                              {"Weight", CSqlValueType(ET_LREAL)},    {"Lot", CSqlValueType(ET_LINT)},
                              {"Ok", CSqlValueType(ET_BOOL)},         {"Small", CSqlValueType(ET_INT)}};
    for (int i = 0; i < 38; ++i)
        tables["Wide"].rows.push_back({Text("wide " + std::to_string(i)), CValue(i * 1000), CValue(i + 0.25),
                                       CValue(5000000000LL + i, ET_LINT), CValue(i % 2 == 0),
                                       CValue(static_cast<short>(-i))});
    tables["One"] = {{{"Value", CSqlValueType(ET_DINT)}}, {{CValue(7)}}};
    tables["Empty"] = {{{"Note", CSqlValueType(ET_STRING, 4)}}, {}};
    tables["Big"].columns = {{"Id", CSqlValueType(ET_DINT)}, {"Value", CSqlValueType(ET_LREAL)}};
    for (int i = 0; i < 1000; ++i)
        tables["Big"].rows.push_back({CValue(i), CValue(i / 8.0)});

    std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n";
    for (auto const& [name, image] : tables)
        text += "    DatabaseTable \"" + name + "\" SQLTableName:='" + name + "' UserDefinedTable:=[" +
                Base64(image.Bytes()) + "];\n";
    // A tag's stored file beside them, kept by the standby as well.
    TagFileContent notes;
    std::string const note = "Shift notes: the recipes were checked.";
    notes.SetNewContent(note.c_str(), static_cast<unsigned>(note.size()));
    CTextOutputString notesText;
    notes.ExportFileContent(notesText);
    text += "    GUITextFile \"Notes\" Text:=" + notesText.GetString() + ";\n";
    text += "END_FOLDER\nEnd_TagDatabase\n";
    std::string const a = dir.File("a");
    std::string const b = dir.File("b");
    for (auto const& [root, configuration] :
         {std::pair(a, text), std::pair(b, std::string("TagDatabase Version:=378;\nEnd_TagDatabase\n"))}) {
        std::string const defaults = root + "-defaults";
        fs::create_directories(defaults);
        ZVTestWriteFile(defaults + "/DefaultForNewInstall.zvsbak", configuration);
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", defaults}))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    fs::copy_file(b + "/Server/Certificates/ZVServer.cer", a + "/partner.cer");
    fs::copy_file(a + "/Server/Certificates/ZVServer.cer", b + "/partner.cer");
    fs::copy_file(a + "/Security/SecureFieldKey.zvdat", b + "/Security/SecureFieldKey.zvdat",
                  fs::copy_options::overwrite_existing);
    int const portA = ZVTestFreePort();
    int const portB = ZVTestFreePort();

    auto select = [](ZVTestNativeClient& client, std::string const& name) {
        SqlResult const rows = RunSql(client, "SELECT * FROM DatabaseTable." + name);
        EXPECT_TRUE(rows.ok) << name << ": " << rows.messages;
        return rows.rows;
    };
    std::map<std::string, std::vector<std::string>> served;
    RunningHost main;
    ASSERT_TRUE(main.Start(PairLine(dir, program, a, portA, portB, a + "/partner.cer"))) << main.error;
    ASSERT_TRUE(WaitForLog(a, "New State 'MainWithoutStandby'")) << ZVTestServerLog(a);
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(a, main.port)) << client.Log();
        for (auto const& [name, image] : tables) {
            served[name] = select(client, name);
            ASSERT_EQ(served[name].size(), image.rows.size()) << name;
        }
    }
    RunningHost standby;
    ASSERT_TRUE(standby.Start(PairLine(dir, program, b, portB, portA, b + "/partner.cer"))) << standby.error;
    ASSERT_TRUE(WaitForLog(b, "New State 'StandbySynchronised'")) << ZVTestServerLog(b);
    EXPECT_EQ(main.Stop(), 0);
    main.port = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!IsMainState(LastPairState(b)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(IsMainState(LastPairState(b))) << ZVTestServerLog(b);
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(b, standby.port)) << client.Log();
        for (auto const& [name, rows] : served)
            EXPECT_EQ(select(client, name), rows) << name;
        SqlResult const insert = RunSql(client, "INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('after', 1.5)");
        ASSERT_TRUE(insert.ok) << insert.messages;
        served["Recipes"] = select(client, "Recipes");
        ASSERT_EQ(served["Recipes"].size(), 4u);
    }
    EXPECT_EQ(standby.Stop(), 0);
    standby.port = 0;
    fs::remove(b + "/scada-host.lock");
    fs::remove_all(b + "/Logs");

    RunningHost alone;
    ASSERT_TRUE(alone.Start(HostLine(program, dir, b, {"-guest"}))) << alone.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(b, alone.port)) << client.Log();
        for (auto const& [name, rows] : served)
            EXPECT_EQ(select(client, name), rows) << name;
    }
    EXPECT_EQ(alone.Stop(), 0);
    // Each table in its tag's own file, written with check values (version
    // 70 first), the text in its tag's, and no other file.
    std::vector<std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(b + "/Configuration/TagFiles")) {
        if (!entry.is_regular_file())
            continue;
        files.push_back(fs::relative(entry.path(), b + "/Configuration/TagFiles").string());
        if (entry.path().extension() == ".zvdata")
            EXPECT_EQ(Read(entry.path().string()).substr(0, 2), std::string("\x46\x00", 2)) << files.back();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> {"Plant/Big~.zvdata", "Plant/Empty~.zvdata", "Plant/Notes~.Text",
                                                "Plant/One~.zvdata", "Plant/Recipes~.zvdata", "Plant/Wide~.zvdata"}));
}

}  // namespace ZV_TEST_FILE_ID
