// Renames and moves of tags as the disk and the host fail under them: a
// full disk, a tag file that cannot be moved (immutable) and a host killed
// at any moment while a client renames and moves tags. Whatever the answer,
// the next start finds the configuration and the tags' files agreeing: every
// data table holds all its rows, every text its file, under the name the
// configuration gives, and no file lies under a name no tag has.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using host_tables::RunSql;

constexpr int32_t kRename = 4;
constexpr int32_t kMove = 5;

struct Answer {
    bool answered = false;
    bool success = false;
    std::string said;
};

Answer Change(ZVTestNativeClient& client, std::string const& tag, int32_t code, std::string const& parameter)
{
    ZVTestTagConfigChange change(tag, code, parameter);
    Answer answer;
    if (!client.Link().ProcessRequestUntilComplete(&change)) {
        answer.said = client.Log();
        return answer;
    }
    answer.answered = true;
    answer.success = change.GetSuccess();
    change.GetErrorText(answer.said);
    return answer;
}

// The configuration text of Plant as a client copies it, without blanks and
// line breaks (empty when the copy fails).
std::string BarePlantText(ZVTestNativeClient& client)
{
    ServerReqTagCopyConfig copy("Plant", false, 378);
    if (!client.Link().ProcessRequestUntilComplete(&copy) || !copy.GetSuccess())
        return "";
    std::string text = copy.GetText();
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               text.end());
    return text;
}

host_tables::NameQtyRows Rows(char const* prefix, int count)
{
    host_tables::NameQtyRows rows;
    for (int i = 1; i <= count; ++i)
        rows.emplace_back(prefix + std::to_string(i), i);
    return rows;
}

// A data table renamed on a full disk, a folder of tables renamed before it
// filled and a text tag moved on it; the stop cannot save the configuration
// (it says so) and the host starts again once space is back. Each answer
// either refused the change or made it, never both, and every table holds
// all its rows (also those written long before) under the name its answer
// gave it, in the file that name gives.
TEST(HostRenameFaults, RenamesAndMovesOnAFullDiskKeepEveryRowAndFileUnderTheConfiguredName)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    fs::create_directories(root);
    SmallDisk const disk(root, "8m");
    if (!disk.mounted)
        GTEST_SKIP() << "no small disk to fill (a tmpfs needs root)";
    std::string const notes = "Shift notes: the pumps were checked.";
    host_tables::NameQtyRows const recipes = Rows("recipe ", 273);
    host_tables::NameQtyRows const small = Rows("small ", 20);
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" +
                             host_tables::NameQtyTableTag("Recipes1", recipes) + "    FOLDER \"Area\";\n" +
                             host_tables::NameQtyTableTag("Small", small) + "    GUITextFile \"Notes\" Text:=" +
                             TagFileText(notes) + ";\n    END_FOLDER\nEND_FOLDER\nEnd_TagDatabase\n";
    std::string const filler = root + "/filler";
    Answer table;
    Answer moved;
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        Answer const folder = Change(client, "Plant.Area", kRename, "Area2");
        ASSERT_TRUE(folder.success) << folder.said;
        ASSERT_TRUE(SmallDisk::Fill(filler));
        table = Change(client, "Plant.Recipes1", kRename, "Recipes1b");
        moved = Change(client, "Plant.Area2.Notes", kMove, "Plant");
        for (Answer const* answer : {&table, &moved}) {
            ASSERT_TRUE(answer->answered) << answer->said;
            EXPECT_FALSE(answer->said.find("is made") != std::string::npos &&
                         answer->said.find("not") != std::string::npos)
                << answer->said;
            if (answer->success)
                EXPECT_EQ(answer->said, "");
        }
        // Nothing can be saved: the stop says so.
        EXPECT_EQ(host.Stop(), 3) << host.process.Diagnosis();
        EXPECT_NE(host.process.Diagnosis().find("Server.zvdbc"), std::string::npos) << host.process.Diagnosis();
    }
    fs::remove(filler);
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Recipes1").rows.size(), recipes.size());
    EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Small").rows.size(), small.size());
    std::string const tableName = table.success ? "Recipes1b" : "Recipes1";
    std::string const notesTag = moved.success ? "Plant.Notes" : "Plant.Area2.Notes";
    std::string const configured = BarePlantText(client);
    EXPECT_NE(configured.find("DatabaseTable\"" + tableName + "\""), std::string::npos) << configured;
    EXPECT_NE(configured.find("FOLDER\"Area2\""), std::string::npos) << configured;
    EXPECT_EQ(ReadTagFile(root, host.port, notesTag, "Text"), notes);
    EXPECT_EQ(TagFilesOf(root),
              (std::set<std::string> {"Plant/" + tableName + "~.zvdata", "Plant/Area2/Small~.zvdata",
                                      (moved.success ? "Plant/Notes~.Text" : "Plant/Area2/Notes~.Text")}));
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
}

// Makes a file immutable for as long as it lives (false when the file
// system or the user cannot).
struct ImmutableFile {
    std::string path;
    bool made = false;
    explicit ImmutableFile(std::string file) : path(std::move(file))
    {
        made = ZVTestProcess::ShellSucceeds("chattr +i " + ZVTestProcess::ShellQuoted(path) + " 2>/dev/null");
    }
    ImmutableFile(ImmutableFile const&) = delete;
    ImmutableFile& operator=(ImmutableFile const&) = delete;
    void Release()
    {
        if (made)
            ZVTestProcess::ShellSucceeds("chattr -i " + ZVTestProcess::ShellQuoted(path));
        made = false;
    }
    ~ImmutableFile() { Release(); }
};

// A rename and a move refused because the tag's file cannot be moved (it is
// immutable) change nothing: the answer says why and nothing else, the tag
// keeps its name and its file, and so it starts again. Once the file can be
// moved, the same change is made and the file goes with the tag.
TEST(HostRenameFaults, ARenameOrMoveRefusedForAFileThatCannotMoveChangesNothing)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    struct Case {
        char const* tag;
        int32_t code;
        char const* parameter;
        char const* newTag;
        char const* file; // below TagFiles
    } const cases[] = {
        {"Plant.M0", kRename, "M0x", "Plant.M0x", "Plant/M0~.Text"},
        {"Plant.M1", kMove, "Plant.Box", "Plant.Box.M1", "Plant/M1~.Text"},
    };
    std::string const content = "Checked by the night shift.";
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n    GUITextFile \"M0\" Text:=" +
                             TagFileText(content) + ";\n    GUITextFile \"M1\" Text:=" + TagFileText(content) +
                             ";\n    FOLDER \"Box\";\n    END_FOLDER\nEND_FOLDER\nEnd_TagDatabase\n";
    RunningHost host;
    ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
    std::vector<std::unique_ptr<ImmutableFile>> held;
    for (Case const& c : cases) {
        held.push_back(std::make_unique<ImmutableFile>(root + "/Configuration/TagFiles/" + c.file));
        if (!held.back()->made) {
            held.clear();
            host.Stop();
            GTEST_SKIP() << "the file system here keeps no file immutable (chattr +i)";
        }
    }
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (Case const& c : cases) {
            SCOPED_TRACE(c.tag);
            Answer const answer = Change(client, c.tag, c.code, c.parameter);
            ASSERT_TRUE(answer.answered) << answer.said;
            EXPECT_FALSE(answer.success);
            EXPECT_NE(answer.said.find("Operation not permitted"), std::string::npos) << answer.said;
            EXPECT_EQ(answer.said.find("is made"), std::string::npos) << answer.said;
            EXPECT_EQ(ReadTagFile(root, host.port, c.tag, "Text"), content);
            EXPECT_NE(ReadTagFile(root, host.port, c.newTag, "Text"), content);
        }
    }
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    for (Case const& c : cases)
        EXPECT_EQ(ReadTagFile(root, host.port, c.tag, "Text"), content) << c.tag;
    held.clear();
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (Case const& c : cases) {
            Answer const answer = Change(client, c.tag, c.code, c.parameter);
            EXPECT_TRUE(answer.success) << c.tag << ": " << answer.said;
            EXPECT_EQ(ReadTagFile(root, host.port, c.newTag, "Text"), content) << c.tag;
        }
    }
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    for (Case const& c : cases)
        EXPECT_EQ(ReadTagFile(root, host.port, c.newTag, "Text"), content) << c.newTag;
    EXPECT_EQ(TagFilesOf(root), (std::set<std::string> {"Plant/M0x~.Text", "Plant/Box/M1~.Text"}));
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
    // Every rename saved: no journal is left.
    EXPECT_FALSE(fs::exists(root + "/Configuration/Server.zvdbc.renames"));
}

// A client renames and moves tags as fast as it is answered (a data table,
// a text, a folder holding both kinds, a text moved between two folders)
// while the host is killed (SIGKILL) at a random moment, round after round.
// Each start finds every table with all its rows, every text under exactly
// one of its names, that name the last one its client was answered with
// (or the one of the change under way when the host died), and no file
// under a name no tag has.
TEST(HostRenameFaults, AHostKilledWhileTagsAreRenamedAndMovedStartsWithConfigurationAndFilesAgreeing)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    std::string const notes = "The text of N.";
    std::string const inner = "The text of FN.";
    std::string const mover = "The text of Mv.";
    host_tables::NameQtyRows const tRows = Rows("t ", 40);
    host_tables::NameQtyRows const ftRows = Rows("ft ", 5);
    std::string const text =
        "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" + host_tables::NameQtyTableTag("T", tRows) +
        "    GUITextFile \"N\" Text:=" + TagFileText(notes) + ";\n    FOLDER \"F\";\n" +
        host_tables::NameQtyTableTag("FT", ftRows) + "    GUITextFile \"FN\" Text:=" + TagFileText(inner) +
        ";\n    END_FOLDER\n    FOLDER \"Box1\";\n    GUITextFile \"Mv\" Text:=" + TagFileText(mover) +
        ";\n    END_FOLDER\n    FOLDER \"Box2\";\n    END_FOLDER\nEND_FOLDER\nEnd_TagDatabase\n";

    // Each thing changed, in its two places; where[i] is the one it was
    // last answered at.
    struct Thing {
        std::string place[2];
        int32_t code;
        std::string parameter[2]; // the change to the other place
    };
    std::vector<Thing> const things = {
        {{"Plant.T", "Plant.T2"}, kRename, {"T2", "T"}},
        {{"Plant.N", "Plant.N2"}, kRename, {"N2", "N"}},
        {{"Plant.F", "Plant.F2"}, kRename, {"F2", "F"}},
        {{"Plant.Box1.Mv", "Plant.Box2.Mv"}, kMove, {"Plant.Box2", "Plant.Box1"}},
    };
    int where[4] = {0, 0, 0, 0};
    unsigned const seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kRounds = 6;
    int underWayAtKill = -1;
    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningHost host;
        ASSERT_TRUE(host.Start(round == 0 ? NewInstallLine(program, dir, root, text)
                                          : HostLine(program, dir, root, {"-guest"})))
            << host.error;
        if (round > 0) {
            ZVTestNativeClient client;
            ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
            EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.T").rows.size(), tRows.size());
            EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.FT").rows.size(), ftRows.size());
            std::string const configured = BarePlantText(client);
            int found[4] = {-1, -1, -1, -1};
            found[0] = configured.find("DatabaseTable\"T2\"") != std::string::npos ? 1
                       : configured.find("DatabaseTable\"T\"") != std::string::npos ? 0
                                                                                     : -1;
            std::string const texts[] = {notes, "", mover};
            for (int i : {1, 3})
                for (int p = 0; p < 2; ++p)
                    if (ReadTagFile(root, host.port, things[i].place[p], "Text") == texts[i == 1 ? 0 : 2]) {
                        EXPECT_EQ(found[i], -1) << things[i].place[p] << " and its other place both hold it";
                        found[i] = p;
                    }
            for (int p = 0; p < 2; ++p)
                if (ReadTagFile(root, host.port, things[2].place[p] + ".FN", "Text") == inner)
                    found[2] = p;
            for (int i = 0; i < 4; ++i) {
                // A change answered is kept; the one under way may be.
                if (i == underWayAtKill)
                    EXPECT_GE(found[i], 0) << things[i].place[0] << "\n" << configured;
                else
                    EXPECT_EQ(found[i], where[i]) << things[i].place[0] << "\n" << configured;
                if (found[i] >= 0)
                    where[i] = found[i];
            }
            std::string const t = where[0] == 0 ? "T" : "T2";
            std::string const n = where[1] == 0 ? "N" : "N2";
            std::string const f = where[2] == 0 ? "F" : "F2";
            std::string const box = where[3] == 0 ? "Box1" : "Box2";
            EXPECT_EQ(TagFilesOf(root), (std::set<std::string> {"Plant/" + t + "~.zvdata", "Plant/" + n + "~.Text",
                                                                 "Plant/" + f + "/FT~.zvdata",
                                                                 "Plant/" + f + "/FN~.Text",
                                                                 "Plant/" + box + "/Mv~.Text"}));
        }
        if (round == kRounds) {
            EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
            break;
        }
        // The writer changes things until the host dies under it.
        std::atomic<int> answered {0};
        std::atomic<int> underWay {-1};
        int acknowledged[4];
        std::copy(std::begin(where), std::end(where), std::begin(acknowledged));
        unsigned const writerSeed = random();
        std::thread writer([&] {
            ZVTestNativeClient client;
            if (!client.ConnectAsGuest(root, host.port))
                return;
            std::mt19937 pick(writerSeed);
            for (;;) {
                int const i = static_cast<int>(pick() % things.size());
                Thing const& thing = things[i];
                underWay = i;
                Answer const answer =
                    Change(client, thing.place[acknowledged[i]], thing.code, thing.parameter[acknowledged[i]]);
                if (!answer.answered)
                    return;
                if (answer.success)
                    acknowledged[i] = 1 - acknowledged[i];
                underWay = -1;
                ++answered;
            }
        });
        int const changes = 1 + static_cast<int>(random() % 8);
        bool const reached = WaitUntil([&] { return answered.load() >= changes; });
        // A few milliseconds more: the kill falls into a change as often as
        // between two.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        host.process.Signal(SIGKILL);
        host.process.Wait(kWaitMs);
        writer.join();
        ASSERT_TRUE(reached) << "no changes answered";
        // The one under way may have been made; the next start says.
        std::copy(std::begin(acknowledged), std::end(acknowledged), std::begin(where));
        underWayAtKill = underWay.load();
    }
}

// The history index as "source:table" rows, as a client reads it over SQL.
std::vector<std::string> HistoryIndex(ZVTestNativeClient& client)
{
    std::vector<std::string> rows;
    host_tables::SqlOutcome const index =
        RunSql(client, "SELECT SourceName, TableName FROM HistoricSchema.HistoricDataIndex");
    EXPECT_TRUE(index.ok) << index.messages;
    for (auto const& row : index.cells) {
        std::string line;
        for (CValue const& cell : row) {
            CTextOutputString text;
            cell.GetAsText(nullptr, text);
            std::string plain = text.GetString();
            plain.erase(std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '\'' || c == '"'; }),
                        plain.end());
            line += (line.empty() ? "" : ":") + plain;
        }
        rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool WriteValue(ZVTestNativeClient& client, std::string const& tag, double value)
{
    CValue const argument(value);
    ServerReqTagCommand write(tag.c_str(), "WriteValue", 1, &argument);
    return client.Link().ProcessRequestUntilComplete(&write) && write.RequestSucceeded();
}

// A tag that keeps history renamed and moved, and the host killed before
// any save holds either: started again, the tag is under the name it was
// answered with and keeps the history table it had (no second table, none
// kept aside), and its new records go there.
TEST(HostRenameFaults, ATagRenamedAndMovedJustBeforeAKillKeepsItsHistoryTable)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n"
                             "    InternalAnalog \"Level\" HistoricEnable:=TRUE;\nEND_FOLDER\n"
                             "FOLDER \"Area\";\nEND_FOLDER\nEnd_TagDatabase\n";
    std::vector<std::string> const expected {"Area.Level2:Historic000001"};
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        ASSERT_TRUE(WriteValue(client, "Plant.Level", 1));
        EXPECT_TRUE(WaitUntil([&] { return HistoryIndex(client) == std::vector<std::string> {"Plant.Level:Historic000001"}; }));
        Answer const renamed = Change(client, "Plant.Level", kRename, "Level2");
        ASSERT_TRUE(renamed.success) << renamed.said;
        Answer const moved = Change(client, "Plant.Level2", kMove, "Area");
        ASSERT_TRUE(moved.success) << moved.said;
        EXPECT_EQ(HistoryIndex(client), expected);
        host.process.Signal(SIGKILL);
        host.process.Wait(kWaitMs);
    }
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    EXPECT_EQ(HistoryIndex(client), expected);
    ASSERT_TRUE(WriteValue(client, "Area.Level2", 3));
    EXPECT_TRUE(WaitUntil([&] {
        host_tables::SqlOutcome const records =
            RunSql(client, "SELECT TableName, Value FROM HistoricSchema.HistoricDataViewLREAL WHERE Value = 3");
        return records.ok && records.rows.size() == 1 && records.rows[0].find("Historic000001") != std::string::npos;
    }));
    EXPECT_EQ(HistoryIndex(client), expected);
    EXPECT_EQ(host.Stop(), 0) << host.process.Diagnosis();
}

} // namespace ZV_TEST_FILE_ID
