#include "ConfigFileTestSupport.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "EventQueue.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TagFileList.h"
#include "TextOutputString.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// A creatable type that may not sit in a template folder (its factory makes
// no run-time tag), and a type holding a reference to another tag.
MetadataTagType g_Barred(g_TagDatabaseModule, "EditBarredTag", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                         nullptr, MetadataTagType::FlagNotInTemplate);
MetadataTagTypeCreatable g_BarredCreatable(
    g_Barred, static_cast<TagIcon>(1),
    [](unsigned int, unsigned int& configuration, unsigned int& data) {
        configuration = 0;
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });
MetadataTagType g_Holder(g_TagDatabaseModule, "EditHolderTag", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyTypeRef g_HolderSource(g_Holder, "Source", 100, nullptr, 0, 0, "");

// A running database holding
//   Plant { Pump, Area { Tank } }, Ref (refers to Plant.Area.Tank),
//   T (template) { A, S { B } }, L (linked to T: L.A, L.S, L.S.B, local X)
struct Editing : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    CErrorLogToString errors;
    LinkedTagChanges linked;
    CTagFileList files;
    CDatabaseTagFolder* plant = nullptr;
    CDatabaseTagFolder* templateFolder = nullptr;
    CDatabaseTagFolder* linkedFolder = nullptr;

    Editing()
    {
        plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        Tag(*Folder(*plant, "Area"), Type("InternalAnalog"), "Tank");
        Set(*Tag(db, g_Holder, "Ref"), "Source", CValue(std::string("Plant.Area.Tank")));
        templateFolder = Folder(db, "T");
        templateFolder->SetTemplateStatus(true);
        Tag(*templateFolder, Type("InternalAnalog"), "A");
        Tag(*Folder(*templateFolder, "S"), Type("InternalAnalog"), "B");
        linkedFolder = Folder(db, "L");
        linkedFolder->LinkToTemplateFolder(templateFolder, newTags, changes);
        Tag(*linkedFolder, Type("InternalAnalog"), "X");
        db.LinkFoldersToTemplates(false);
        db.InitialiseBlankDatabase();
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
        db.SetConfigurationModifiedButNotSaved(false);
    }
    ~Editing() override { db.ShutdownDatabaseInstance(); }

    CBaseTag* RunTime(std::string const& fullName) { return db.GetTagManager().FindDriverTag(fullName); }
    CDatabaseTag* Find(std::string const& fullName) { return db.FindTagByFullName(fullName); }
    std::string Text(std::string const& fullName, char const* property)
    {
        std::string text;
        Find(fullName)->GetPropertyValue(378, property, text);
        return text;
    }
    std::vector<std::string> Events()
    {
        CEventQueue taken;
        drivers.GetEventLogQueue().GetAllEvents(taken);
        std::vector<std::string> texts;
        for (auto const& event : taken.GetEvents()) {
            EventRecord const& record = event.m_Record;
            if (record.m_EventType != EventRecord::TypeTracking)
                continue;
            texts.push_back(std::string(reinterpret_cast<char const*>(record.m_Source), record.m_SourceLength) +
                            ": " +
                            std::string(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength));
        }
        return texts;
    }
    static CClientAccessContext ZoneClient(unsigned zone)
    {
        CClientAccessContext client("zoned", Rights::Refresh);
        client.m_Rights.SetZoneRights(zone, Rights::Configure);
        return client;
    }
};

// A refused request changes nothing: the saved configuration is the same
// byte for byte and every run-time tag is still the same object.
struct Snapshot {
    Bytes saved;
    std::vector<CBaseTag*> runTime;
};

Snapshot Take(Editing& fixture)
{
    return {fixture.Saved(fixture.db), fixture.db.GetTagManager().GetDriverTags()};
}

// One refused request of each operation: the message it must give.
struct Refusal {
    char const* what;
    std::function<bool(Editing&, CClientAccessContext const&)> run;
    char const* message;
};

void ExpectRefusals(Editing& fixture, std::vector<Refusal> const& cases,
                    CClientAccessContext const& client = CClientAccessContext("admin", Rights::Full))
{
    for (Refusal const& c : cases) {
        fixture.errors.ClearErrorLog();
        fixture.linked = LinkedTagChanges();
        Snapshot const before = Take(fixture);
        EXPECT_FALSE(c.run(fixture, client)) << c.what;
        EXPECT_EQ(fixture.errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
        Snapshot const after = Take(fixture);
        EXPECT_EQ(after.saved, before.saved) << c.what;
        EXPECT_EQ(after.runTime, before.runTime) << c.what;
        EXPECT_TRUE(fixture.linked.GetChanges().empty()) << c.what;
        EXPECT_FALSE(fixture.db.IsConfigurationModifiedAndNotSaved()) << c.what;
    }
    EXPECT_TRUE(fixture.Events().empty());
}

bool Rename(Editing& f, CClientAccessContext const& client, std::string const& name, std::string const& newName)
{
    return f.db.RenameTag(client, name, newName, f.files, f.linked, f.errors);
}

bool Move(Editing& f, CClientAccessContext const& client, std::string const& name, std::string const& to)
{
    return f.db.MoveTag(client, name, to, f.files, f.linked, f.errors);
}

// --- look-ups -----------------------------------------------------------------------

TEST_F(Editing, FindTagByFullNameNeedsEveryPartAndIgnoresCase)
{
    struct Case {
        char const* name;
        CDatabaseTag* expected;
    } const cases[] = {
        {"", &db},
        {"plant.AREA.tank", Find("Plant.Area.Tank")},
        {"Plant..Area", nullptr},
        {"Plant.", nullptr},
        {".Plant", nullptr},
        {"Plant.Pump.X", nullptr},
        {"Plant.Nope", nullptr},
    };
    ASSERT_NE(Find("Plant.Area.Tank"), nullptr);
    for (Case const& c : cases)
        EXPECT_EQ(Find(c.name), c.expected) << c.name;
}

TEST_F(Editing, FolderLookUpsLogWhyTheyFail)
{
    struct Case {
        char const* what;
        std::function<CDatabaseTagFolder*()> find;
        char const* message;
    } const cases[] = {
        {"missing", [&] { return db.FindFolder("Nope", errors); }, "Tag 'Nope', not found."},
        {"not a folder", [&] { return db.FindFolder("Plant.Pump", errors); }, "Tag 'Plant.Pump', is not a folder tag."},
        {"not a template", [&] { return db.FindTemplateFolder("Plant", errors); },
         "Folder 'Plant' is not a template folder."},
        {"template missing", [&] { return db.FindTemplateFolder("Nope", errors); }, "Tag 'Nope', not found."},
        {"no right in the folder's zone",
         [&] { return db.FindFolderAndCheckForWriteAccess(ZoneClient(1), "Plant", errors); },
         "Tag 'Plant', you do not have the access rights to make configuration changes."},
    };
    for (auto const& c : cases) {
        errors.ClearErrorLog();
        EXPECT_EQ(c.find(), nullptr) << c.what;
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
    }
    errors.ClearErrorLog();
    EXPECT_EQ(db.FindTemplateFolder("t", errors), templateFolder);
    EXPECT_EQ(db.FindFolderAndCheckForWriteAccess(ZoneClient(0), "Plant", errors), plant);
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

// --- what every changing operation checks -----------------------------------------

std::vector<Refusal> EveryOperation()
{
    return {
        {"add tag",
         [](Editing& f, CClientAccessContext const& c) {
             std::string name, full;
             return f.db.AddNewTag(c, "Plant", "InternalAnalog", name, full, f.linked, f.errors);
         },
         ""},
        {"add folder",
         [](Editing& f, CClientAccessContext const& c) {
             std::string name, full;
             return f.db.AddNewFolder(c, "Plant", false, "New", name, full, f.linked, f.errors);
         },
         ""},
        {"add linked folder",
         [](Editing& f, CClientAccessContext const& c) {
             std::string name, full;
             return f.db.AddNewLinkedFolder(c, "Plant", "T", name, full, f.linked, f.errors);
         },
         ""},
        {"rename", [](Editing& f, CClientAccessContext const& c) { return Rename(f, c, "Plant.Pump", "P2"); }, ""},
        {"move", [](Editing& f, CClientAccessContext const& c) { return Move(f, c, "Plant.Pump", "Plant.Area"); },
         ""},
        {"delete",
         [](Editing& f, CClientAccessContext const& c) { return f.db.DeleteTag(c, "Plant.Pump", f.linked, f.errors); },
         ""},
        {"mark template",
         [](Editing& f, CClientAccessContext const& c) { return f.db.SetFolderTemplate(c, "Plant", true, f.errors); },
         ""},
        {"unmark template",
         [](Editing& f, CClientAccessContext const& c) { return f.db.SetFolderTemplate(c, "T", false, f.errors); },
         ""},
        {"link",
         [](Editing& f, CClientAccessContext const& c) { return f.db.LinkFolderToTemplate(c, "Plant", "T", f.errors); },
         ""},
        {"unlink",
         [](Editing& f, CClientAccessContext const& c) { return f.db.UnLinkFolderFromTemplate(c, "L", f.errors); },
         ""},
    };
}

TEST_F(Editing, NoOperationRunsWithoutTheConfigurationRightInTheTagsZone)
{
    std::vector<Refusal> cases = EveryOperation();
    for (Refusal& c : cases)
        c.message = "";
    // The message names the tag or folder the right was missing on.
    char const* const names[] = {"Plant", "Plant", "Plant", "Plant.Pump", "Plant.Area", "Plant.Pump",
                                 "Plant", "T",     "Plant", "L"};
    std::vector<std::string> messages;
    for (size_t i = 0; i < cases.size(); ++i)
        messages.push_back(std::string("Tag '") + names[i] +
                           "', you do not have the access rights to make configuration changes.");
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].message = messages[i].c_str();
    ExpectRefusals(*this, cases, ZoneClient(2));
}

TEST_F(Editing, NoOperationRunsWhileTheDatabaseIsStopped)
{
    db.ShutdownDatabaseInstance();
    std::vector<Refusal> cases = EveryOperation();
    for (Refusal& c : cases)
        c.message = "The database is not in the Run state.";
    ExpectRefusals(*this, cases);
}

// Each success marks the configuration for saving and the hierarchy for the
// standby and logs its tracking event under the client's user.
TEST_F(Editing, SuccessesMarkTheTreeModifiedAndLogTheirTrackingEvent)
{
    std::string name, full;
    std::string const analog = Type("InternalAnalog").GetDisplayName(admin.GetClientLocale());
    struct Step {
        char const* what;
        std::function<bool()> run;
        std::string event;
    } const steps[] = {
        {"add tag", [&] { return db.AddNewTag(admin, "Plant", "InternalAnalog", name, full, linked, errors); },
         "Plant." + analog + ": New '" + analog + "' tag created"},
        {"add folder", [&] { return db.AddNewFolder(admin, "Plant", false, "Box", name, full, linked, errors); },
         "Plant.Box: New folder created"},
        {"rename", [&] { return Rename(*this, admin, "Plant.Box", "Crate"); }, "Plant.Crate: Tag renamed from 'Box'"},
        {"move", [&] { return Move(*this, admin, "Plant.Crate", "Plant.Area"); },
         "Plant.Area.Crate: Tag moved from 'Plant'"},
        {"delete", [&] { return db.DeleteTag(admin, "Plant.Area.Crate", linked, errors); },
         "Plant.Area.Crate: Tag deleted"},
    };
    for (Step const& step : steps) {
        db.SetConfigurationModifiedButNotSaved(false);
        // Clean, as after a transfer to the standby.
        ModifiedState& hierarchy = db.GetDatabaseHierarchyState();
        hierarchy.SetModified();
        hierarchy.SetTransferStarted();
        hierarchy.SetTransferComplete(true);
        ASSERT_TRUE(step.run()) << step.what << ": " << errors.GetErrorLog();
        EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved()) << step.what;
        EXPECT_TRUE(db.GetDatabaseHierarchyState().IsModified()) << step.what;
        EXPECT_EQ(Events(), std::vector<std::string>{step.event}) << step.what;
    }
}

} // namespace ZV_TEST_FILE_ID
