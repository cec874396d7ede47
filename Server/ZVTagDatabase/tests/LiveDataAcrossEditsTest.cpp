// A tag's run-time data (value, quality, time, alarm state) belongs to its
// running tag, not to its configuration: edits of the tree that leave a tag
// as it is (pastes beside it, renames and moves of it or of its folder,
// folders added and deleted) keep the data the database shows for it.
#include "ConfigFileTestSupport.h"

#include "AlarmTags.h"
#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "FakeChannel.h"
#include "LinkedTagChanges.h"
#include "OutputLog.h"
#include "TagConfigurationAndData.h"
#include "TagConfigSummary.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagManager.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVAlarmData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

constexpr auto WaitLimit = std::chrono::seconds(60);

// What a client reads of a tag: its whole data block and the value,
// quality and time decoded from it.
struct Shown {
    bool exists = false;
    std::vector<uint8_t> bytes;
    double value = 0;
    uint16_t quality = 0;
    int64_t time = 0;
};

struct LiveData : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    CErrorLogToString errors;
    LinkedTagChanges linked;

    LiveData()
    {
        db.InitialiseBlankDatabase();
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    ~LiveData() override { db.ShutdownDatabaseInstance(); }

    bool Paste(std::string const& folder, std::string const& text)
    {
        TextInputZVString input(text, "clipboard");
        std::string first;
        return db.PasteNewContent(admin, folder, 378, input, first, linked, errors);
    }

    Shown Show(std::string const& fullName)
    {
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        Shown shown;
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        if (tag == nullptr)
            return shown;
        shown.exists = true;
        CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
        shown.bytes = block.GetData().GetData();
        block.GetQualityAndTimestamp(shown.quality, &shown.time);
        CValue value;
        if (block.GetPropertyValue("Value", value) && value.GetType() == ET_LREAL)
            shown.value = value.GetLREAL();
        return shown;
    }

    // Writes a program's source; the messages of the compile it started.
    std::string WriteSource(std::string const& fullName, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        COutputLogToRawList messages;
        EXPECT_TRUE(db.WriteTagFile(admin, fullName, "SourceCode", std::move(content), nullptr, messages, errors))
            << errors.GetErrorLog();
        std::string result;
        messages.GetConsolidatedOutputLogText(result);
        return result;
    }
    std::string SourceText(std::string const& fullName)
    {
        bool exists = false;
        bool linked = false;
        TagFileContent content;
        COutputLogToRawList messages;
        std::string text;
        if (db.ReadTagFile(fullName, "SourceCode", exists, linked, content, messages, errors) && exists)
            content.GetFileContentAsTextString(text);
        return text;
    }
    std::string Text(std::string const& fullName, char const* field)
    {
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        CValue value;
        std::string text;
        if (CDatabaseTag* tag = db.FindTagByFullName(fullName))
            if (tag->GetTagConfigurationAndData().GetPropertyValue(field, value))
                value.GetStringValue(text);
        return text;
    }

    // Waits until the tag shows what done accepts; the last view.
    Shown WaitFor(std::string const& fullName, std::function<bool(Shown const&)> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + WaitLimit;
        Shown shown = Show(fullName);
        while (!done(shown) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            shown = Show(fullName);
        }
        return shown;
    }
};

// A database of its own for each row of a table.
struct Fresh : LiveData {
    void TestBody() override {}
};

// A program and an I/O data tag reading one of its globals, pasted together:
// every run of the program reaches the database's copy of the I/O tag, with
// good quality, not only the program's own data.
// An edit of a fresh database, as the rows of the edit tables give it.
using Edit = std::function<bool(Fresh&)>;

Edit Rename(char const* from, char const* to)
{
    return [=](Fresh& t) {
        CTagFileList files;
        return t.db.RenameTag(t.admin, from, to, files, t.linked, t.errors);
    };
}

Edit Move(char const* from, char const* to)
{
    return [=](Fresh& t) {
        CTagFileList files;
        return t.db.MoveTag(t.admin, from, to, files, t.linked, t.errors);
    };
}

TEST_F(LiveData, AnIODataTagOnAProgramShowsEveryValueTheProgramSets)
{
    ASSERT_TRUE(Paste("", "Program P Interval:=10 SourceCode:='VAR_GLOBAL g : LREAL := 0.5; END_VAR$N'\n"
                          "  'PROGRAM MAIN$N g := g + 1.0;$NEND_PROGRAM$N';\n"
                          "IODataTagAnalog G IODataSource:=\"P\" IOItemName:=\"g\" IOItemType:=7;\n"))
        << errors.GetErrorLog();
    Shown const shown = WaitFor("G", [](Shown const& s) { return s.value >= 3.5 && s.quality == 192; });
    EXPECT_GE(shown.value, 3.5);
    EXPECT_EQ(shown.quality, 192);
}

// A program whose source no longer builds runs nothing: the I/O tag on it
// does not keep showing the last value as good. Built again, it is good.
TEST_F(LiveData, AnIODataTagOnAProgramThatDoesNotBuildIsNotGood)
{
    ASSERT_TRUE(Paste("", "Program P Interval:=10;\n"
                          "IODataTagAnalog G IODataSource:=\"P\" IOItemName:=\"g\" IOItemType:=7;\n"))
        << errors.GetErrorLog();
    std::string const good = "VAR_GLOBAL g : LREAL := 0.5; END_VAR\nPROGRAM MAIN\n  g := g + 1.0;\nEND_PROGRAM\n";
    EXPECT_EQ(WriteSource("P", good), "");
    EXPECT_EQ(WaitFor("G", [](Shown const& s) { return s.value >= 3.5 && s.quality == 192; }).quality, 192);

    EXPECT_NE(WriteSource("P", "VAR_GLOBAL Plant.g : LREAL; END_VAR\nPROGRAM MAIN\n  g := 1.0;\nEND_PROGRAM\n"),
              "");
    EXPECT_NE(WaitFor("G", [](Shown const& s) { return s.quality != 192; }).quality, 192);

    EXPECT_EQ(WriteSource("P", good), "");
    EXPECT_EQ(WaitFor("G", [](Shown const& s) { return s.quality == 192; }).quality, 192);
}

// A rename or a move rewrites the tag names of the references in programs
// (%'Runs'), nothing else: not a program's own variables of the same name,
// nor keywords, comments or strings; a program the edit does not concern
// stays byte for byte. The I/O tag on a program keeps following it.
TEST(LiveDataAcrossEdits, RenamesAndMovesRewriteOnlyTheTagReferencesOfPrograms)
{
    // P feeds the I/O tag G through its global g; Q has a global and a
    // variable named as the tags Runs and G, names them in a comment and a
    // string, and refers to the tags Runs and Cnt.
    std::string const p = "VAR_GLOBAL g : LREAL := 0.5; END_VAR\nPROGRAM MAIN\n  g := g + 1.0;\nEND_PROGRAM\n";
    // runs is a name, cnt a whole reference.
    auto q = [](char const* runs, char const* cnt) {
        return std::string("VAR_GLOBAL Runs : LREAL; END_VAR\n"
                           "PROGRAM MAIN\n"
                           "  VAR G : STRING; W : WSTRING; END_VAR\n"
                           "  (* Runs: the runs, G: %'Runs' and %'Cnt' *)\n"
                           "  Runs := Runs + 1.0; // G, Runs, %'G'\n"
                           "  G := 'Runs $'G$' %\"Cnt\"';\n"
                           "  W := \"%'Runs' and %'Cnt'\";\n"
                           "  ") +
               cnt + " := Runs + %\"" + runs + "\";\nEND_PROGRAM\n";
    };
    struct Row {
        char const* what;
        Edit edit;
        char const* program;   // P's name afterwards
        char const* io;        // the I/O tag's name afterwards
        std::string q;         // Q's source afterwards
    } const rows[] = {
        {"move the I/O tag into a folder", Move("G", "Plant"), "P", "Plant.G", q("Runs", "%'Cnt'")},
        {"rename the I/O tag", Rename("G", "Gx"), "P", "Gx", q("Runs", "%'Cnt'")},
        {"move a tag Q refers to", Move("Runs", "Plant"), "P", "G", q("Plant.Runs", "%'Cnt'")},
        {"rename a tag Q refers to", Rename("Cnt", "Count"), "P", "G", q("Runs", "%'Count'")},
        {"rename a tag Q refers to, to a name with a quote", Rename("Cnt", "C'nt"), "P", "G",
         q("Runs", "%\"C'nt\"")},
        {"move the program the I/O tag reads", Move("P", "Plant"), "Plant.P", "G", q("Runs", "%'Cnt'")},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh t;
        ASSERT_TRUE(t.Paste("", "Program P Interval:=10;\nProgram Q Interval:=10;\n"
                                "IODataTagAnalog G IODataSource:=\"P\" IOItemName:=\"g\" IOItemType:=7;\n"
                                "InternalAnalog Runs;\nInternalAnalog Cnt;\nFOLDER Plant;\nEND_FOLDER\n"))
            << t.errors.GetErrorLog();
        EXPECT_EQ(t.WriteSource("P", p), "");
        EXPECT_EQ(t.WriteSource("Q", q("Runs", "%'Cnt'")), "");
        Shown const before = t.WaitFor("G", [](Shown const& s) { return s.value >= 2.5 && s.quality == 192; });
        ASSERT_EQ(before.quality, 192);

        ASSERT_TRUE(row.edit(t)) << t.errors.GetErrorLog();

        EXPECT_EQ(t.SourceText(row.program), p);
        EXPECT_EQ(t.SourceText("Q"), row.q);
        EXPECT_EQ(t.Text(row.program, "ErrorMessage"), "");
        EXPECT_EQ(t.Text("Q", "ErrorMessage"), "");
        Shown const after =
            t.WaitFor(row.io, [&](Shown const& s) { return s.value > before.value && s.quality == 192; });
        EXPECT_GT(after.value, before.value);
        EXPECT_EQ(after.quality, 192);
    }
}

// A tag whose reference names no tag settles its configuration error while
// the references of the paste resolve; the database shows it.
TEST_F(LiveData, AConfigurationErrorFoundWhileReferencesResolveReachesTheDatabase)
{
    ASSERT_TRUE(Paste("", "AlarmTagAnalogLevel Alm SourceTag:=\"Missing\";\n")) << errors.GetErrorLog();
    Shown const shown = WaitFor("Alm", [](Shown const& s) { return s.quality == 4; });
    EXPECT_EQ(shown.quality, 4);
    // The configuration-error sub-condition is active, with a message.
    ZVAlarmData record;
    ASSERT_TRUE(record.Read(shown.bytes, CAlarmTagAnalogLevel::AlarmDataOffset));
    EXPECT_EQ(record.m_SubConditionIndex, CAlarmTagAnalogLevel::SubConditionConfigError + 1);
    EXPECT_NE(record.m_MessageLength, 0);
}

// The table over edit operations and tag kinds. The tree holds one tag of
// each kind: A (internal analog, 42), Alm (analog level alarm on A, raised),
// P (program setting its global g to 5.5) with G (I/O data tag reading g),
// Ch (channel, connecting only on demand), Plant { Pump (internal, 7) },
// Spare (internal) and the template folder T { an internal tag }. Each
// operation runs on a fresh database; every tag the operation does not
// itself reset shows the same data afterwards: the same bytes for the internal tags and the
// channel, the same alarm instance and state for the alarm, and the
// program's value with good quality for the I/O data tag (its time moves
// with every run of the program).
TEST(LiveDataAcrossEdits, EditOperationsKeepTheDataOfEveryKindOfTagTheyDoNotReset)
{
    FakeChannelTagType();
    enum Kind { Bytes, Alarm, Program };
    struct Watched {
        char const* name;
        Kind kind;
    } const watched[] = {
        {"A", Bytes}, {"Plant.Pump", Bytes}, {"Ch", Bytes}, {"Alm", Alarm}, {"G", Program},
    };
    struct Row {
        char const* what;
        Edit edit;
        std::map<std::string, std::string> renamed = {};   // old full name -> new
        std::set<std::string> reset = {};                  // what the operation itself resets
        bool sameBytes = true;                        // false: value and quality only
    } const rows[] = {
        {"paste into the root", [](Fresh& t) { return t.Paste("", "InternalAnalog B;\nFOLDER F;\nEND_FOLDER\n"); }},
        {"paste into a subfolder", [](Fresh& t) { return t.Paste("Plant", "InternalAnalog B;\n"); }},
        {"paste a database block", [](Fresh& t) { return t.Paste("Plant", "TagDatabase Version:=378;\n"
                                                                        "InternalAnalog B;\nEnd_TagDatabase\n"); }},
        {"rename a tag an alarm watches", Rename("A", "A2"), {{"A", "A2"}}},
        {"rename a program an I/O tag reads", Rename("P", "P2")},
        {"rename a channel", Rename("Ch", "Ch2"), {{"Ch", "Ch2"}}},
        {"rename a folder", Rename("Plant", "Works"), {{"Plant.Pump", "Works.Pump"}}},
        {"move a tag an alarm watches", Move("A", "Plant"), {{"A", "Plant.A"}}},
        {"move a channel", Move("Ch", "Plant"), {{"Ch", "Plant.Ch"}}},
        {"move a tag out of a folder", Move("Plant.Pump", ""), {{"Plant.Pump", "Pump"}}},
        {"add a tag",
         [](Fresh& t) {
             std::string name, fullName;
             return t.db.AddNewTag(t.admin, "Plant", "InternalAnalog", name, fullName, t.linked, t.errors);
         }},
        {"add a folder",
         [](Fresh& t) {
             std::string name, fullName;
             return t.db.AddNewFolder(t.admin, "", false, "Area", name, fullName, t.linked, t.errors);
         }},
        {"delete a tag", [](Fresh& t) { return t.db.DeleteTag(t.admin, "Spare", t.linked, t.errors); }},
        {"delete a folder",
         [](Fresh& t) {
             std::string name, fullName;
             return t.db.AddNewFolder(t.admin, "Plant", false, "Spare", name, fullName, t.linked, t.errors) &&
                    t.db.DeleteTag(t.admin, fullName, t.linked, t.errors);
         }},
        {"link a folder to a template",
         [](Fresh& t) {
             std::string name, fullName;
             return t.db.AddNewLinkedFolder(t.admin, "", "T", name, fullName, t.linked, t.errors);
         }},
        {"add a tag to a template",
         [](Fresh& t) {
             std::string name, fullName;
             return t.db.AddNewTag(t.admin, "T", "InternalAnalog", name, fullName, t.linked, t.errors);
         }},
        // A folder that becomes a template holds template tags, which run
        // nothing: its tags' data goes with their run-time tags.
        {"mark a folder as a template",
         [](Fresh& t) { return t.db.SetFolderTemplate(t.admin, "Plant", true, t.errors); }, {}, {"Plant.Pump"}},
        // A restore replaces the tree: each tag is made again and takes the
        // value it had by name, with the time of the restore.
        {"restore",
         [](Fresh& t) {
             CTextOutputString whole;
             CTagConfigSummary summary;
             if (!t.db.CopyContent("", 378, false, whole, summary, t.errors))
                 return false;
             TextInputZVString input(whole.GetString(), "backup");
             return t.db.RestoreConfiguration(t.admin, input, t.errors);
         },
         {}, {}, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh t;
        ASSERT_TRUE(t.Paste("", "InternalAnalog A ApplyInitialValue:=1 InitialValue:=42;\n"
                                "AlarmTagAnalogLevel Alm SourceTag:=\"A\" HighLimit:=10;\n"
                                "Program P Interval:=10 SourceCode:='VAR_GLOBAL g : LREAL; END_VAR$N'\n"
                                "  'PROGRAM MAIN$N g := 5.5;$NEND_PROGRAM$N';\n"
                                "IODataTagAnalog G IODataSource:=\"P\" IOItemName:=\"g\" IOItemType:=7;\n"
                                "FakeChannel Ch OnDemand:=1 Host:=\"127.0.0.1\" Port:=\"9\";\n"
                                "FOLDER Plant;\n  InternalAnalog Pump ApplyInitialValue:=1 InitialValue:=7;\n"
                                "END_FOLDER\n"
                                "InternalAnalog Spare;\n"))
            << t.errors.GetErrorLog();
        std::string name, fullName;
        ASSERT_TRUE(t.db.AddNewFolder(t.admin, "", true, "T", name, fullName, t.linked, t.errors))
            << t.errors.GetErrorLog();
        ASSERT_TRUE(t.db.AddNewTag(t.admin, "T", "InternalAnalog", name, fullName, t.linked, t.errors))
            << t.errors.GetErrorLog();

        std::map<std::string, Shown> before;
        before["A"] = t.WaitFor("A", [](Shown const& s) { return s.quality == 192 && s.value == 42; });
        before["Plant.Pump"] = t.WaitFor("Plant.Pump", [](Shown const& s) { return s.quality == 192; });
        // The channel settles its state on its own task.
        before["Ch"] = t.WaitFor("Ch", [](Shown const& s) {
            auto const set = [](uint8_t b) { return b != 0; };
            return s.bytes.size() >= 8 && std::any_of(s.bytes.begin(), s.bytes.begin() + 8, set);
        });
        before["G"] = t.WaitFor("G", [](Shown const& s) { return s.quality == 192 && s.value == 5.5; });
        before["Alm"] = t.WaitFor("Alm", [](Shown const& s) {
            ZVAlarmData record;
            return record.Read(s.bytes, CAlarmTagAnalogLevel::AlarmDataOffset) && record.IsActive();
        });
        ZVAlarmData raised;
        ASSERT_TRUE(raised.Read(before["Alm"].bytes, CAlarmTagAnalogLevel::AlarmDataOffset));
        ASSERT_TRUE(raised.IsActive());
        ASSERT_EQ(before["G"].value, 5.5);
        ASSERT_TRUE(before["Ch"].exists);

        ASSERT_TRUE(row.edit(t)) << t.errors.GetErrorLog();

        for (Watched const& w : watched) {
            if (row.reset.count(w.name) != 0)
                continue;
            auto const renamed = row.renamed.find(w.name);
            std::string const now = renamed != row.renamed.end() ? renamed->second : w.name;
            Shown const& was = before[w.name];
            SCOPED_TRACE(now);
            switch (w.kind) {
            case Bytes: {
                Shown const shown = t.Show(now);
                ASSERT_TRUE(shown.exists);
                EXPECT_EQ(shown.value, was.value);
                EXPECT_EQ(shown.quality, was.quality);
                if (row.sameBytes)
                    EXPECT_EQ(shown.bytes, was.bytes);
                break;
            }
            case Alarm: {
                Shown const shown = t.Show(now);
                ZVAlarmData record;
                ASSERT_TRUE(record.Read(shown.bytes, CAlarmTagAnalogLevel::AlarmDataOffset));
                EXPECT_EQ(record.m_NewState, raised.m_NewState);
                if (row.sameBytes) {
                    EXPECT_EQ(record.m_Cookie, raised.m_Cookie);
                    EXPECT_EQ(record.m_ActiveTime, raised.m_ActiveTime);
                }
                break;
            }
            case Program: {
                // Right after the edit: the program's value, good. A restore
                // makes the tags again, and the value comes with the
                // program's first run.
                Shown const shown = row.sameBytes ? t.Show(now) : t.WaitFor(now, [&](Shown const& s) {
                    return s.value == was.value && s.quality == was.quality;
                });
                EXPECT_EQ(shown.value, was.value);
                EXPECT_EQ(shown.quality, was.quality);
                break;
            }
            }
        }
    }
}

} // namespace ZV_TEST_FILE_ID
