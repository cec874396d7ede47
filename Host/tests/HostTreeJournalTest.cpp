// Changes of the tag tree that a client was answered for (deletes, pastes,
// adds, renames, moves and template links, one after another on the same
// names; rows flushed into pasted tables), then a host killed (SIGKILL)
// before any save of the configuration holds them: the next start serves
// the tree as it was answered, every tag with its files and rows and no
// file under a name no tag has. A delete whose files
// cannot be removed is refused whole, and a renamed tag keeps its value
// when only the values' file was saved.
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagTemplate.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using host_tables::GuestRunsSql;
using host_tables::RunSql;

constexpr int32_t kAddFolder = 2;
constexpr int32_t kDelete = 3;
constexpr int32_t kRename = 4;
constexpr int32_t kMove = 5;

// A change as a guest sends it: empty when answered success, else why not.
std::string Change(std::string const& root, int port, std::string const& tag, int32_t code,
                   std::string const& parameter)
{
    ZVTestTagConfigChange change(tag, code, parameter);
    return GuestRefusal(root, port, change);
}

std::string Paste(std::string const& root, int port, std::string const& folder, std::string const& text)
{
    ZVTestTagConfigBulkChange paste(folder, ZVTestTagConfigBulkChange::Paste, text);
    return GuestRefusal(root, port, paste);
}

bool Exists(std::string const& root, int port, std::string const& tag)
{
    ServerReqTagCopyConfig copy(tag, false, 378);
    return GuestRefusal(root, port, copy).empty();
}

std::string Text(std::string const& name, std::string const& content)
{
    return "    GUITextFile \"" + name + "\" " + TagFileEntry("Text", content) + ";\n";
}

std::string Calculation(std::string const& name, std::string const& formula)
{
    return "    CalculatedAnalog \"" + name + "\" " + TagFileEntry("Calculation", formula) + ";\n";
}

// A statement as a guest runs it: empty when it succeeded, else why not.
std::string Sql(std::string const& root, int port, std::string const& sql)
{
    host_tables::SqlOutcome const outcome = GuestRunsSql(root, port, sql);
    return outcome.ok ? std::string() : "refused: " + outcome.messages;
}

// The table tag's "FlushNow" command, answered once its rows are in its
// file: empty when it wrote all that was due, else why not.
std::string FlushNow(std::string const& root, int port, std::string const& tag)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return "no connection: " + client.Log();
    ServerReqTagCommand flush(tag, "FlushNow", 0, nullptr);
    if (!client.Link().ProcessRequestUntilComplete(&flush))
        return "no answer: " + client.Log();
    return flush.RequestSucceeded() ? flush.GetErrorText() : "refused: " + flush.GetErrorText();
}

host_tables::NameQtyRows Rows(char const* prefix, int count)
{
    host_tables::NameQtyRows rows;
    for (int i = 1; i <= count; ++i)
        rows.emplace_back(prefix + std::to_string(i), i);
    return rows;
}

// Each folder of the plant is one case; the cases' changes are all answered
// in one run, then the host is killed before its first save.
TEST(HostTreeJournal, TreeChangesAnsweredBeforeAKillAreServedAsAnsweredAfterTheStart)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    host_tables::NameQtyRows const four = Rows("row ", 4);
    std::string const text =
        "TagDatabase Version:=378;\n"
        "FOLDER \"Del\";\n" +
        Text("Txt", "deleted text") + Calculation("Calc", "1.0 + 2.0") + host_tables::NameQtyTableTag("Tbl", four) +
        Text("Stay", "stays") +
        "    FOLDER \"Tables\";\n" + host_tables::NameQtyTableTag("T1", four) +
        host_tables::NameQtyTableTag("T2", four) +
        "    END_FOLDER\n"
        "END_FOLDER\n"
        "FOLDER \"Hand\";\n" + Text("Moved", "moved by hand") +
        "    FOLDER \"To\";\n    END_FOLDER\n"
        "END_FOLDER\n"
        "FOLDER \"A\";\n" + Text("N", "old A") + "END_FOLDER\n"
        "FOLDER \"B\";\n" + Text("N", "old B") + "END_FOLDER\n"
        "FOLDER \"C\";\n    FOLDER \"Sub\";\n" + Text("SN", "old SN") + Calculation("SC", "3.0 * 2.0") +
        "    END_FOLDER\nEND_FOLDER\n"
        "FOLDER \"E\";\n" + Text("H1", "text of H1") + "END_FOLDER\n"
        "FOLDER \"W\";\nEND_FOLDER\n"
        "FOLDER \"T\";\nEND_FOLDER\n"
        "TEMPLATE_FOLDER \"Tpl\";\n" + Text("X", "template X") + Text("O", "template O") + "END_FOLDER\n"
        "FOLDER \"Loc\";\n" + Calculation("X", "5.0 + 5.0") + Calculation("Q", "1.0") + Calculation("Y", "7.0") +
        Calculation("Z", "8.0") + Calculation("F", "9.0") + "END_FOLDER\n"
        "FOLDER \"Src\";\n" + Text("Y", "moved Y") + "END_FOLDER\n"
        "FOLDER \"Out\";\nEND_FOLDER\n"
        "End_TagDatabase\n";
    struct Step {
        char const* what;
        std::function<std::string(std::string const&, int)> send;
    };
    std::vector<Step> const steps = {
        {"delete a text", [](auto const& r, int p) { return Change(r, p, "Del.Txt", kDelete, ""); }},
        {"delete a calculation", [](auto const& r, int p) { return Change(r, p, "Del.Calc", kDelete, ""); }},
        {"delete a table", [](auto const& r, int p) { return Change(r, p, "Del.Tbl", kDelete, ""); }},
        {"delete a folder of tables", [](auto const& r, int p) { return Change(r, p, "Del.Tables", kDelete, ""); }},
        {"move by hand: delete", [](auto const& r, int p) { return Change(r, p, "Hand.Moved", kDelete, ""); }},
        {"move by hand: paste", [](auto const& r, int p) { return Paste(r, p, "Hand.To", Text("Moved", "moved by hand")); }},
        {"rename A.N to N9", [](auto const& r, int p) { return Change(r, p, "A.N", kRename, "N9"); }},
        {"delete A.N9", [](auto const& r, int p) { return Change(r, p, "A.N9", kDelete, ""); }},
        {"paste a new A.N", [](auto const& r, int p) { return Paste(r, p, "A", Text("N", "NEW N")); }},
        {"rename B.N to N9", [](auto const& r, int p) { return Change(r, p, "B.N", kRename, "N9"); }},
        {"paste a new B.N", [](auto const& r, int p) { return Paste(r, p, "B", Text("N", "NEW N")); }},
        {"rename folder C.Sub to Sub2", [](auto const& r, int p) { return Change(r, p, "C.Sub", kRename, "Sub2"); }},
        {"paste a new folder C.Sub",
         [](auto const& r, int p) { return Paste(r, p, "C", "FOLDER \"Sub\";\n" + Text("SN", "NEW SN") + "END_FOLDER\n"); }},
        {"add folder E.Sub", [](auto const& r, int p) { return Change(r, p, "E", kAddFolder, "Sub"); }},
        {"move E.H1 into it", [](auto const& r, int p) { return Change(r, p, "E.H1", kMove, "E.Sub"); }},
        {"paste W.P", [](auto const& r, int p) { return Paste(r, p, "W", Text("P", "as pasted")); }},
        {"write W.P's text",
         [](auto const& r, int p) {
             ZVTestTagFileWrite write("W.P", "Text", "written after the paste");
             return GuestRefusal(r, p, write);
         }},
        {"rename W.P to P2", [](auto const& r, int p) { return Change(r, p, "W.P", kRename, "P2"); }},
        // Rows flushed after the paste are in the table's file: the paste
        // made again keeps them, not the rows its text holds.
        {"paste table T.PT",
         [](auto const& r, int p) { return Paste(r, p, "T", host_tables::NameQtyTableTag("PT", Rows("row ", 2))); }},
        {"paste folder T.Box with table PB",
         [](auto const& r, int p) {
             return Paste(r, p, "T", "FOLDER \"Box\";\n" + host_tables::NameQtyTableTag("PB", Rows("row ", 1)) +
                                         "END_FOLDER\n");
         }},
        {"insert into PT",
         [](auto const& r, int p) { return Sql(r, p, "INSERT INTO DatabaseTable.PT (Name, Qty) VALUES ('later', 9)"); }},
        {"delete from PB", [](auto const& r, int p) { return Sql(r, p, "DELETE FROM DatabaseTable.PB"); }},
        {"insert into PB",
         [](auto const& r, int p) { return Sql(r, p, "INSERT INTO DatabaseTable.PB (Name, Qty) VALUES ('later', 7)"); }},
        {"flush PT", [](auto const& r, int p) { return FlushNow(r, p, "T.PT"); }},
        {"flush PB", [](auto const& r, int p) { return FlushNow(r, p, "T.Box.PB"); }},
        // Linked, Loc's own X (a calculation) is replaced by a copy of the
        // template's text.
        {"link Loc to Tpl",
         [](auto const& r, int p) {
             ServerReqTagTemplate link("Loc", 3, "Tpl");
             return GuestRefusal(r, p, link);
         }},
        // A folder added to the template replaces Loc's own Q.
        {"add folder Tpl.Q", [](auto const& r, int p) { return Change(r, p, "Tpl", kAddFolder, "Q"); }},
        // A text moved into the template replaces Loc's own Y.
        {"move Src.Y into Tpl", [](auto const& r, int p) { return Change(r, p, "Src.Y", kMove, "Tpl"); }},
        // A text pasted into the template replaces Loc's own Z.
        {"paste Tpl.Z", [](auto const& r, int p) { return Paste(r, p, "Tpl", Text("Z", "pasted Z")); }},
        // A folder pasted into it replaces Loc's own F.
        {"paste folder Tpl.F",
         [](auto const& r, int p) { return Paste(r, p, "Tpl", "FOLDER \"F\";\n" + Text("FT", "in F") + "END_FOLDER\n"); }},
        // Out of the template, its copy in Loc goes with its file.
        {"move Tpl.O out", [](auto const& r, int p) { return Change(r, p, "Tpl.O", kMove, "Out"); }},
    };
    // What each tag serves (its text or calculation; "(none)" for a tag
    // that is not there), as answered.
    struct Served {
        char const* tag;
        char const* file;
        char const* content;
    };
    std::vector<Served> const served = {
        {"Del.Txt", "Text", "(none)"},        {"Del.Calc", "Calculation", "(none)"},
        {"Del.Stay", "Text", "stays"},        {"Hand.Moved", "Text", "(none)"},
        {"Hand.To.Moved", "Text", "moved by hand"},
        {"A.N9", "Text", "(none)"},           {"A.N", "Text", "NEW N"},
        {"B.N9", "Text", "old B"},            {"B.N", "Text", "NEW N"},
        {"C.Sub2.SN", "Text", "old SN"},      {"C.Sub2.SC", "Calculation", "3.0 * 2.0"},
        {"C.Sub.SN", "Text", "NEW SN"},       {"E.Sub.H1", "Text", "text of H1"},
        {"W.P2", "Text", "written after the paste"},
        {"Loc.X", "Text", "template X"},
        {"Tpl.Y", "Text", "moved Y"},         {"Loc.Y", "Text", "moved Y"},
        {"Tpl.Z", "Text", "pasted Z"},        {"Loc.Z", "Text", "pasted Z"},
        {"Loc.F.FT", "Text", "in F"},
        {"Out.O", "Text", "template O"},
    };
    std::set<std::string> const files = {
        "Del/Stay~.Text",   "Hand/To/Moved~.Text", "A/N~.Text",      "B/N9~.Text",
        "B/N~.Text",        "C/Sub2/SN~.Text",     "C/Sub2/SC~.Calculation", "C/Sub/SN~.Text",
        "E/Sub/H1~.Text",   "W/P2~.Text",          "T/PT~.zvdata",   "T/Box/PB~.zvdata",
        "Tpl/X~.Text",      "Loc/X~.Text",         "Tpl/Y~.Text",    "Loc/Y~.Text",
        "Tpl/Z~.Text",      "Loc/Z~.Text",         "Out/O~.Text",    "Tpl/F/FT~.Text",
        "Loc/F/FT~.Text",
    };
    // The rows each table serves (SQL name, rows as the query gives them).
    std::vector<std::pair<char const*, std::vector<std::string>>> const tables = {
        {"PT", {"'later'|9", "'row 1'|1", "'row 2'|2"}},
        {"PB", {"'later'|7"}},
    };
    std::vector<char const*> const gone = {"Del.Txt", "Del.Calc", "Del.Tbl", "Del.Tables", "Del.Tables.T1",
                                           "Hand.Moved", "A.N9", "E.H1", "C.Sub.SC", "W.P",
                                           "Src.Y", "Tpl.O", "Loc.O"};
    auto const check = [&](int port, char const* when) {
        SCOPED_TRACE(when);
        for (Served const& s : served) {
            std::string const read =
                Exists(root, port, s.tag) ? ReadTagFile(root, port, s.tag, s.file) : std::string("(none)");
            EXPECT_EQ(read, s.content) << s.tag;
        }
        for (char const* tag : gone)
            EXPECT_FALSE(Exists(root, port, tag)) << tag << " is back";
        for (char const* folder : {"C.Sub2", "Loc.Q"})
            EXPECT_TRUE(Exists(root, port, folder)) << folder << " is gone";
        for (auto const& [table, rows] : tables) {
            host_tables::SqlOutcome const read =
                GuestRunsSql(root, port, std::string("SELECT Name, Qty FROM DatabaseTable.") + table);
            EXPECT_TRUE(read.ok) << table << ": " << read.messages;
            EXPECT_EQ(read.rows, rows) << table;
        }
        EXPECT_EQ(TagFilesOf(root), files);
    };
    {
        RunningHost host;
        // Started and stopped once, so that the kill falls after a save
        // that holds none of the changes.
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ASSERT_EQ(host.Stop(), 0) << host.process.Diagnosis();
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
        for (Step const& step : steps)
            ASSERT_EQ(step.send(root, host.port), "") << step.what;
        check(host.port, "answered");
        host.process.Signal(SIGKILL);
        host.process.Wait(kWaitMs);
    }
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    check(host.port, "started after the kill");
    std::string const log = ZVTestServerLog(root);
    EXPECT_EQ(log.find("could not be"), std::string::npos) << log;
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
    // Saved: nothing is left to make again, and the next start serves the same.
    EXPECT_FALSE(fs::exists(root + "/Configuration/Server.zvdbc.renames"));
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    check(host.port, "started again after a stop");
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
}

// A disk fault of the host's configuration folder, begun and ended while it
// runs (begin says why not where it cannot be made here).
struct Fault {
    char const* name;
    std::function<std::string(std::string const& root)> begin;
    std::function<void(std::string const& root)> end;
};

// A delete whose file cannot be removed (immutable, or on a read-only file
// system) is refused whole: the answer says why, the tag and its file stay,
// the stop is clean once the fault ended, and the next start serves it.
TEST(HostTreeJournal, ADeleteWhoseFilesCannotBeRemovedIsRefusedWhole)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    std::string const file = root + "/Configuration/TagFiles/Plant/Keep~.Text";
    std::vector<Fault> const faults = {
        {"an immutable file",
         [&](std::string const&) {
             return SetImmutable(file, true) ? std::string() : std::string("no immutable flag: ") + std::strerror(errno);
         },
         [&](std::string const&) { SetImmutable(file, false); }},
        {"a read-only file system",
         [](std::string const& r) {
             std::string const folder = r + "/Configuration";
             if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return std::string("no bind mount: ") + std::strerror(errno);
             if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                 return std::string();
             std::string const why = std::string("no read-only remount: ") + std::strerror(errno);
             umount2(folder.c_str(), MNT_DETACH);
             return why;
         },
         [](std::string const& r) { umount2((r + "/Configuration").c_str(), MNT_DETACH); }},
    };
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" + Text("Keep", "kept text") +
                              "END_FOLDER\nEnd_TagDatabase\n";
    RunningHost host;
    ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
    for (Fault const& fault : faults) {
        SCOPED_TRACE(fault.name);
        std::string const why = fault.begin(root);
        if (!why.empty()) {
            std::cout << fault.name << " cannot be made here (" << why << "): left out\n";
            continue;
        }
        std::string const refusal = Change(root, host.port, "Plant.Keep", kDelete, "");
        bool const kept = Exists(root, host.port, "Plant.Keep");
        std::string const read = ReadTagFile(root, host.port, "Plant.Keep", "Text");
        fault.end(root);
        EXPECT_NE(refusal.find("refused: "), std::string::npos) << refusal;
        EXPECT_TRUE(kept);
        EXPECT_EQ(read, "kept text");
    }
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    EXPECT_EQ(ReadTagFile(root, host.port, "Plant.Keep", "Text"), "kept text");
    EXPECT_EQ(TagFilesOf(root), std::set<std::string> {"Plant/Keep~.Text"});
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
}

// Values saved under the names a rename and a move gave, and a
// configuration that could not be saved after them (its file immutable):
// the next start gives each tag its value, and a tag pasted under the old
// name does not take the renamed one's.
TEST(HostTreeJournal, ARenamedTagKeepsItsValueWhenOnlyTheValuesWereSaved)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n"
                             "    InternalAnalog \"Level\";\n    InternalAnalog \"Flow\";\n"
                             "    FOLDER \"Box\";\n    END_FOLDER\nEND_FOLDER\nEnd_TagDatabase\n";
    std::string const config = root + "/Configuration/Server.zvdbc";
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (auto const& [tag, value] : {std::pair<char const*, double> {"Plant.Level", 42}, {"Plant.Flow", 17}}) {
            CValue const argument(value);
            ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
            ASSERT_TRUE(write.RequestSucceeded()) << write.GetErrorText();
        }
        ASSERT_EQ(Change(root, host.port, "Plant.Level", kRename, "Level2"), "");
        ASSERT_EQ(Change(root, host.port, "Plant.Flow", kMove, "Plant.Box"), "");
        ASSERT_EQ(Paste(root, host.port, "Plant", "    InternalAnalog \"Level\";\n"), "");
        if (!SetImmutable(config, true)) {
            host.process.Signal(SIGKILL);
            host.process.Wait(kWaitMs);
            GTEST_SKIP() << "no immutable flag here";
        }
        // The values are saved, the configuration is not: the stop says so.
        int const stopped = host.Stop();
        SetImmutable(config, false);
        EXPECT_EQ(stopped, 3) << host.process.Diagnosis();
    }
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    EXPECT_EQ(ReadLrealValue(root, host.port, "Plant.Level2"), 42.0);
    EXPECT_EQ(ReadLrealValue(root, host.port, "Plant.Box.Flow"), 17.0);
    EXPECT_NE(ReadLrealValue(root, host.port, "Plant.Level"), 42.0);
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
}

} // namespace ZV_TEST_FILE_ID
