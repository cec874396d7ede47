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
#include "LinkedTagChanges.h"
#include "TagConfigurationAndData.h"
#include "TagFileList.h"
#include "TagManager.h"
#include "TextInputZVString.h"
#include "ZVAlarmData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

constexpr auto WaitLimit = std::chrono::seconds(20);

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

// The tree: A (internal, 42) at the root, Plant { Pump (internal, 7) }.
// Each edit runs on a fresh database; afterwards every tag shows the bytes
// it showed before, under its new name where the edit renamed it.
TEST(LiveDataAcrossEdits, StructuralEditsKeepTheDataOfEveryTag)
{
    struct Row {
        char const* what;
        std::function<bool(LiveData&)> edit;
        std::map<std::string, std::string> renamed;   // old full name -> new
    };
    Row const rows[] = {
        {"paste into the root", [](LiveData& t) { return t.Paste("", "InternalAnalog B;"); }, {}},
        {"paste into a subfolder", [](LiveData& t) { return t.Paste("Plant", "InternalAnalog B;"); }, {}},
        {"rename a tag",
         [](LiveData& t) {
             CTagFileList files;
             return t.db.RenameTag(t.admin, "A", "A2", files, t.linked, t.errors);
         },
         {{"A", "A2"}}},
        {"rename a folder",
         [](LiveData& t) {
             CTagFileList files;
             return t.db.RenameTag(t.admin, "Plant", "Works", files, t.linked, t.errors);
         },
         {{"Plant.Pump", "Works.Pump"}}},
        {"move a tag",
         [](LiveData& t) {
             CTagFileList files;
             return t.db.MoveTag(t.admin, "A", "Plant", files, t.linked, t.errors);
         },
         {{"A", "Plant.A"}}},
        {"add a tag",
         [](LiveData& t) {
             std::string name, fullName;
             return t.db.AddNewTag(t.admin, "", "InternalAnalog", name, fullName, t.linked, t.errors);
         },
         {}},
        {"add and delete a folder",
         [](LiveData& t) {
             std::string name, fullName;
             return t.db.AddNewFolder(t.admin, "", false, "Extra", name, fullName, t.linked, t.errors) &&
                    t.db.DeleteTag(t.admin, fullName, t.linked, t.errors);
         },
         {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh t;
        ASSERT_TRUE(t.Paste("", "InternalAnalog A ApplyInitialValue:=1 InitialValue:=42;\n"
                                "FOLDER Plant;\n  InternalAnalog Pump ApplyInitialValue:=1 InitialValue:=7;\n"
                                "END_FOLDER\n"))
            << t.errors.GetErrorLog();
        std::map<std::string, Shown> before;
        for (char const* name : {"A", "Plant.Pump"}) {
            before[name] = t.WaitFor(name, [](Shown const& s) { return s.quality == 192; });
            ASSERT_EQ(before[name].quality, 192) << name;
        }
        EXPECT_EQ(before["A"].value, 42);
        EXPECT_EQ(before["Plant.Pump"].value, 7);

        ASSERT_TRUE(row.edit(t)) << t.errors.GetErrorLog();

        for (auto const& [name, was] : before) {
            auto const renamed = row.renamed.find(name);
            std::string const now = renamed != row.renamed.end() ? renamed->second : name;
            Shown const shown = t.Show(now);
            ASSERT_TRUE(shown.exists) << now;
            EXPECT_EQ(shown.value, was.value) << now;
            EXPECT_EQ(shown.quality, was.quality) << now;
            EXPECT_EQ(shown.time, was.time) << now;
            EXPECT_EQ(shown.bytes, was.bytes) << now;
        }
    }
}

// A program and an I/O data tag reading one of its globals, pasted together:
// every run of the program reaches the database's copy of the I/O tag, with
// good quality, not only the program's own data.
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

} // namespace ZV_TEST_FILE_ID
