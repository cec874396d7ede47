/*
 * Runs client requests that change a tag tree (add, rename, move, delete, mark as template, link)
 * against a started database, and checks both what they change and what they refuse. Each test
 * begins with a fresh Editing fixture and its small tree. Refusals go mostly through
 * ExpectRefusals, which compares a Snapshot from before and after the request and the exact error
 * text. Successes are read back in three places: the tree through Find, the run-time tags through
 * RunTime, and the changes reported for linked folders through Texts. The last test repeats a
 * cycle of edits while other threads read.
 */
#include "ConfigFileTestSupport.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "EventRecordTestSupport.h"
#include "EventQueue.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "SqlStatementTestSupport.h"
#include "TagDatabaseModule.h"
#include "TagDatabaseSummary.h"
#include "TagFileList.h"
#include "TextOutputString.h"
#include "TimeSeriesTags.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// A creatable type that may not sit in a template folder (its factory makes
// no run-time tag), and a type holding a reference to another tag.
MetadataTagType g_Barred(g_TagDatabaseModule, "EditBarredTag", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                         nullptr, MetadataTagType::FlagNotInTemplate);
// Built from g_Barred, so it must stay below it: namespace-scope objects of one file are
// constructed in the order of their definition.
MetadataTagTypeCreatable g_BarredCreatable(
    g_Barred, static_cast<TagIcon>(1),
    [](unsigned int, unsigned int& configuration, unsigned int& data) {
        configuration = 0;
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });
MetadataTagType g_Holder(g_TagDatabaseModule, "EditHolderTag", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// Hangs the reference property on g_Holder and therefore follows it. The fixture sets it by the
// name "Source" on the tag Ref, and the rename and move tests read it back to see whether the
// reference followed its target.
CZVObjPropertyTypeRef g_HolderSource(g_Holder, "Source", 100, nullptr, 0, 0, "");

// A running database holding
//   Plant { Pump, Area { Tank } }, Ref (refers to Plant.Area.Tank),
//   T (template) { A, S { B } }, L (linked to T: L.A, L.S, L.S.B, local X)
struct Editing : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    CErrorLogToString errors;
    // Requests append here and do not clear what is already in the list. A test that wants to see
    // the changes of one request alone has to assign an empty LinkedTagChanges first, as
    // ExpectRefusals does for each case.
    LinkedTagChanges linked;
    CTagFileList files;
    // These three point into the tree held by db. A test that deletes one of the folders must not
    // use its pointer afterwards.
    CDatabaseTagFolder* plant = nullptr;
    CDatabaseTagFolder* templateFolder = nullptr;
    CDatabaseTagFolder* linkedFolder = nullptr;

    // Builds the whole tree first and starts the database last, so the run-time tags of the
    // initial tree come from the start and not from an edit. X is added to L after the link and
    // has no counterpart in T, which makes it the local tag that later clashes with a rename
    // inside the template.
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
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and
        // googletest does not allow that in a constructor.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
        // Building the tree is not one of the edits under test. With the flag cleared here, a test
        // that finds it set knows that a request did it.
        db.SetConfigurationModifiedButNotSaved(false);
    }
    // Also runs after the test that shuts the database down itself, so shutting down a second time
    // has to be harmless.
    ~Editing() override { db.ShutdownDatabaseInstance(); }

    // Asks the tag manager and not the tree. A tag inside a template is in the tree but has no
    // run-time tag: Find("T.A") gives a tag where RunTime("T.A") gives null.
    CBaseTag* RunTime(std::string const& fullName) { return db.GetTagManager().FindDriverTag(fullName); }
    CDatabaseTag* Find(std::string const& fullName) { return db.FindTagByFullName(fullName); }
    // Reads the configured property from the tree, not a run-time value. The tag must exist,
    // because the result of Find is used directly.
    std::string Text(std::string const& fullName, char const* property)
    {
        std::string text;
        Find(fullName)->GetPropertyValue(378, property, text);
        return text;
    }
    // Takes the events out of the record, so a second call returns those logged since the first.
    // The test of the tracking events depends on this to see exactly one event per step.
    std::vector<std::string> Events() { return TakeTrackingEvents(drivers, true); }
    // A client that may configure in the given zone and has just Refresh rights elsewhere. The
    // fixture's tags answer to zone 0: ZoneClient(0) may edit Plant, while ZoneClient(1) and
    // ZoneClient(2) are turned away.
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
    // Compared by address and in order, so a run-time tag that was destroyed and made again counts
    // as a change even if it has the same name and type.
    std::vector<CBaseTag*> runTime;
};

// Two calls with no edit between them must give equal snapshots; ExpectRefusals and the test of an
// unchanged template mark both rest on that.
Snapshot Take(Editing& fixture)
{
    return {fixture.Saved(fixture.db), fixture.db.GetTagManager().GetDriverTags()};
}

// One refused request of each operation: the message it must give.
struct Refusal {
    char const* what;
    std::function<bool(Editing&, CClientAccessContext const&)> run;
    // Not owned: text built at run time must stay alive in a local string until ExpectRefusals
    // returns. The final line break is left out because ExpectRefusals adds it; a message of two
    // lines carries just the break between them.
    char const* message;
};

// Runs the cases one after the other on the same fixture, which works because a refused request
// must leave no trace. A case that did change something would also disturb those after it, so the
// first failure reported is the one to look at.
void ExpectRefusals(Editing& fixture, std::vector<Refusal> const& cases,
                    CClientAccessContext const& client = CClientAccessContext("admin", Rights::Full))
{
    for (Refusal const& c : cases) {
        // The log is compared as a whole, so text left by an earlier case or by the test's setup
        // has to go first. The comparison also fails if a request logs a second reason.
        fixture.errors.ClearErrorLog();
        fixture.linked = LinkedTagChanges();
        Snapshot const before = Take(fixture);
        EXPECT_FALSE(c.run(fixture, client)) << c.what;
        EXPECT_EQ(fixture.errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
        Snapshot const after = Take(fixture);
        EXPECT_EQ(after.saved, before.saved) << c.what;
        EXPECT_EQ(after.runTime, before.runTime) << c.what;
        EXPECT_TRUE(fixture.linked.GetChanges().empty()) << c.what;
        // Relies on the flag being clear when the case starts, which the fixture's constructor
        // arranged.
        EXPECT_FALSE(fixture.db.IsConfigurationModifiedAndNotSaved()) << c.what;
    }
    // Checked once for the whole table, so a failure here says that some case logged a tracking
    // event but not which one.
    EXPECT_TRUE(fixture.Events().empty());
}

// name is a full name, but newName is the last part alone: a rename cannot change the folder, and
// a dot in newName is refused.
bool Rename(Editing& f, CClientAccessContext const& client, std::string const& name, std::string const& newName)
{
    return f.db.RenameTag(client, name, newName, f.files, f.linked, f.errors);
}

// to is the full name of the destination folder. An empty string means the root, as in the move of
// Plant.Area to the top level.
bool Move(Editing& f, CClientAccessContext const& client, std::string const& name, std::string const& to)
{
    return f.db.MoveTag(client, name, to, f.files, f.linked, f.errors);
}

// --- look-ups -----------------------------------------------------------------------

TEST_F(Editing, FindTagByFullNameNeedsEveryPartAndIgnoresCase)
{
    // An empty name is the root itself, but an empty part within a longer name matches nothing, so
    // a leading, trailing or doubled dot makes the look-up fail. Plant.Pump.X fails because Pump
    // is not a folder that could hold an X.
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
    // Without this the second row could pass by comparing null with null, since its expected value
    // comes from Find as well.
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
    // A failed look-up returns null and logs exactly one line, which is what the caller of a
    // request finally sees. Many of the refusals tested further down are these same messages.
    for (auto const& c : cases) {
        errors.ClearErrorLog();
        EXPECT_EQ(c.find(), nullptr) << c.what;
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
    }
    errors.ClearErrorLog();
    // The lower-case "t" finds T, so the template look-up ignores case like FindTagByFullName.
    EXPECT_EQ(db.FindTemplateFolder("t", errors), templateFolder);
    EXPECT_EQ(db.FindFolderAndCheckForWriteAccess(ZoneClient(0), "Plant", errors), plant);
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

// --- what every changing operation checks -----------------------------------------

std::vector<Refusal> EveryOperation()
{
    // The messages are empty because they depend on why the caller expects a refusal; both tests
    // that use the table fill them in. The requests themselves would be valid for an administrator
    // on a running database. Keep the order of the rows when editing: the rights test pairs them
    // by position with its list of names, so a new row needs a new entry there.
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

// The move names Plant.Area although the client lacks the right on Plant.Pump too, which shows
// that the destination is checked first. The two requests that involve template T as a source name
// the folder to be changed, not the template.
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
    // The pointers are taken in a second loop, once the vector has its final size. A push_back may
    // relocate the strings and leave pointers from earlier c_str() calls invalid.
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].message = messages[i].c_str();
    ExpectRefusals(*this, cases, ZoneClient(2));
}

TEST_F(Editing, NoOperationRunsWhileTheDatabaseIsStopped)
{
    // The client is the administrator with full rights, so the stopped state is the one reason
    // left for a refusal. Saving the configuration and listing the run-time tags still work after
    // the shutdown, which ExpectRefusals needs for its snapshots.
    db.ShutdownDatabaseInstance();
    std::vector<Refusal> cases = EveryOperation();
    for (Refusal& c : cases)
        c.message = "The database is not in the Run state.";
    ExpectRefusals(*this, cases);
}

// Each success marks the configuration for saving and the hierarchy for the
// standby and logs its tracking event under the client's user; none saves
// the configuration file. Each records itself in the journal of tree
// changes before it answers.
TEST_F(Editing, SuccessesMarkTheTreeModifiedAndLogTheirTrackingEvent)
{
    std::string name, full;
    // A new tag is named after its type's display name in the client's language, so the expected
    // name is looked up and not written out.
    std::string const analog = Type("InternalAnalog").GetDisplayName(admin.GetClientLocale());
    struct Step {
        char const* what;
        std::function<bool()> run;
        // The steps form a chain: Box is created, renamed to Crate, moved into Plant.Area and
        // deleted there. They cannot be reordered or run alone, and the assertion in the loop ends
        // the test at the first step that fails. The event names the tag by its full name after
        // the change, and a rename or move adds where it came from.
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
    // Gives the configuration a file on disk whose write time can be compared after each step; an
    // equal time shows that the step did not save.
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    std::string const file = db.GetConfigurationFilePath();
    auto const written = std::filesystem::last_write_time(file);
    for (Step const& step : steps) {
        db.SetConfigurationModifiedButNotSaved(false);
        // Clean, as after a transfer to the standby.
        ModifiedState& hierarchy = db.GetDatabaseHierarchyState();
        hierarchy.SetModified();
        hierarchy.SetTransferStarted();
        hierarchy.SetTransferComplete(true);
        // The sequence number must rise by exactly one. A request that recorded nothing, or
        // recorded itself twice, fails here.
        uint64_t const recorded = db.GetRenameJournal().GetLastSeq();
        ASSERT_TRUE(step.run()) << step.what << ": " << errors.GetErrorLog();
        EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved()) << step.what;
        EXPECT_EQ(std::filesystem::last_write_time(file), written) << step.what;
        EXPECT_EQ(db.GetRenameJournal().GetLastSeq(), recorded + 1) << step.what;
        EXPECT_TRUE(db.GetDatabaseHierarchyState().IsModified()) << step.what;
        EXPECT_EQ(Events(), std::vector<std::string>{step.event}) << step.what;
    }
}

// A change of the tree that cannot be recorded in the journal is refused
// with the journal's path and leaves the tree as it was.
TEST_F(Editing, AChangeThatCannotBeRecordedChangesNothing)
{
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    // Taken before the file is removed, because the expected messages quote this path.
    std::string const journal = db.GetRenameJournal().GetPath();
    ASSERT_FALSE(journal.empty());
    std::filesystem::remove(journal);
    // A folder that is not empty in the journal's place: nothing can be
    // appended to it.
    std::filesystem::create_directories(journal + "/held");
    std::string name, full;
    struct Case {
        char const* what;
        std::function<bool()> run;
        // Looked for as a part of the log, not compared with all of it, so the log may hold
        // further text about the failure. Renames and moves share one wording; deletes and
        // additions share another, in which an addition names the parent folder.
        std::string said;
    } const cases[] = {
        {"rename", [&] { return Rename(*this, admin, "Plant.Pump", "Pump2"); },
         "Tag 'Plant.Pump' is not renamed or moved: the change could not be recorded in '" + journal + "'"},
        {"move", [&] { return Move(*this, admin, "Plant.Pump", "Plant.Area"); },
         "Tag 'Plant.Pump' is not renamed or moved: the change could not be recorded in '" + journal + "'"},
        {"delete", [&] { return db.DeleteTag(admin, "Plant.Pump", linked, errors); },
         "The change of 'Plant.Pump' is not made: it could not be recorded in '" + journal + "'"},
        {"add folder", [&] { return db.AddNewFolder(admin, "Plant", false, "Box", name, full, linked, errors); },
         "The change of 'Plant' is not made: it could not be recorded in '" + journal + "'"},
    };
    for (Case const& c : cases) {
        errors.ClearErrorLog();
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_NE(errors.GetErrorLog().find(c.said), std::string::npos) << c.what << ": " << errors.GetErrorLog();
        // The same four look-ups serve all the cases: Pump is still in its place, and none of the
        // names that the rename, the move or the new folder would have produced exists.
        EXPECT_NE(Find("Plant.Pump"), nullptr) << c.what;
        EXPECT_EQ(Find("Plant.Pump2"), nullptr) << c.what;
        EXPECT_EQ(Find("Plant.Area.Pump"), nullptr) << c.what;
        EXPECT_EQ(Find("Plant.Box"), nullptr) << c.what;
    }
    // remove would fail on this folder because it is not empty.
    std::filesystem::remove_all(journal);
}

// --- adding -----------------------------------------------------------------------

// Nested folders: `top` (100 times), "b…" (100), then, when length is above
// 201, one named to bring the last folder's full name to exactly `length`
// code points.
CDatabaseTagFolder* FolderOfLength(Editing& f, unsigned length, char top = 'a')
{
    // The top letter can be chosen because a test that calls this twice needs two different
    // folders at the root. Both upper names have 100 letters, so the second folder's full name has
    // 100 + 1 + 100 = 201.
    CDatabaseTagFolder* a = f.Folder(f.db, std::string(100, top));
    CDatabaseTagFolder* b = f.Folder(*a, std::string(100, 'b'));
    // For a length of 254 the last name gets 52 letters: 201 + 1 + 52 = 254. Ask for 201 or for at
    // least 203, since 202 would leave an empty name.
    return length > 201 ? f.Folder(*b, std::string(length - 202, 'c')) : b;
}

// The changes as "<kind> <first> <second>" lines (create 1, delete 2, rename 3).
std::vector<std::string> Texts(LinkedTagChanges const& changes)
{
    // A create gives the parent folder and the new name, as in "1 L.S A"; a rename gives the old
    // full name and the new last part, as in "3 L.S S2"; a delete gives just the full name, as in
    // "2 L.S", with no trailing space.
    std::vector<std::string> texts;
    for (auto const& change : changes.GetChanges())
        texts.push_back(std::to_string(change.m_Kind) + " " + change.m_FirstName +
                        (change.m_SecondName.empty() ? "" : " " + change.m_SecondName));
    return texts;
}
using Lines = std::vector<std::string>;

// Adds as the administrator and returns the full name the database chose, or an empty string when
// the request is refused.
std::string AddTag(Editing& f, std::string const& folder, std::string const& type)
{
    std::string name, full;
    return f.db.AddNewTag(f.admin, folder, type, name, full, f.linked, f.errors) ? full : "";
}

TEST_F(Editing, AddTagRefusals)
{
    FolderOfLength(*this, 254);
    Tag(*plant, g_Barred, "Bar");
    std::string const barred = g_Barred.GetDisplayName(admin.GetClientLocale());
    // The lambdas copy the pointers, not the text, so strings passed through c_str() must outlive
    // the call to ExpectRefusals. Each lambda also checks that a refused request leaves both
    // output names empty.
    auto add = [](char const* folder, char const* type) {
        return [=](Editing& f, CClientAccessContext const& c) {
            std::string name, full;
            bool const ok = f.db.AddNewTag(c, folder, type, name, full, f.linked, f.errors);
            EXPECT_EQ(name + full, "") << type;
            return ok;
        };
    };
    std::string const forbidden = "Cannot add a tag of type '" + barred + "' to a template folder.";
    // Spells out the full name of the folder made by FolderOfLength above: 100 + 1 + 100 + 1 + 52
    // = 254 characters. The folder itself is at the limit, so a dot and one more letter are
    // already too much.
    std::string const deep = std::string(100, 'a') + "." + std::string(100, 'b') + "." + std::string(52, 'c');
    // Two rows give a missing folder together with a bad type and expect the message about the
    // type, which fixes the order: the type is checked before the folder is looked up. T.S is not
    // marked as a template itself; lying below T is enough to bar the type.
    ExpectRefusals(*this, {
        {"unknown type", add("Plant", "NoSuchType"), "Tag type 'NoSuchType', unsupported."},
        {"unknown type before the folder", add("Nope", "NoSuchType"), "Tag type 'NoSuchType', unsupported."},
        {"folder type", add("Nope", "TagFolder"), "Cannot add a folder as a tag."},
        {"missing folder", add("Nope", "InternalAnalog"), "Tag 'Nope', not found."},
        {"not a folder", add("Plant.Pump", "InternalAnalog"), "Tag 'Plant.Pump', is not a folder tag."},
        {"forbidden in a template", add("T", "EditBarredTag"), forbidden.c_str()},
        {"forbidden below a template", add("T.S", "EditBarredTag"), forbidden.c_str()},
        {"too long", add(deep.c_str(), "InternalAnalog"),
         "Cannot create a tag here.  The full name of the new tag would be longer than 254 characters."},
    });
}

TEST_F(Editing, AddedTagRunsAndIsCopiedIntoLinkedFolders)
{
    std::string const analog = Type("InternalAnalog").GetDisplayName(admin.GetClientLocale());
    std::string const plain = AddTag(*this, "Plant", "InternalAnalog");
    EXPECT_EQ(plain, "Plant." + analog);
    EXPECT_NE(RunTime(plain), nullptr);
    // Plant is neither a template nor linked, so there is nothing to report for linked folders.
    EXPECT_TRUE(linked.GetChanges().empty());

    std::string const inTemplate = AddTag(*this, "T.S", "InternalAnalog");
    ASSERT_EQ(inTemplate, "T.S." + analog) << errors.GetErrorLog();
    // The tag in the template stays configuration only; the copy in L is the one that runs.
    EXPECT_EQ(RunTime(inTemplate), nullptr);
    std::string const copy = "L.S." + analog;
    ASSERT_NE(Find(copy), nullptr);
    EXPECT_TRUE(Find(copy)->IsLinkedToTemplate());
    EXPECT_NE(RunTime(copy), nullptr);
    EXPECT_EQ(Texts(linked), Lines{"1 L.S " + analog});
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

// The caller's list may still hold changes of earlier requests; only the
// request's own deletes remove run-time tags.
TEST_F(Editing, EarlierChangesInTheCallersListRemoveNothing)
{
    CBaseTag* const pump = RunTime("Plant.Pump");
    // Stands for a delete from an earlier request. If a request went through the whole list when
    // removing run-time tags, Pump would be removed although nobody asked for it now.
    linked.AddLinkedTagDelete("Plant.Pump");
    std::string name, full;
    ASSERT_TRUE(db.AddNewTag(admin, "T", "InternalAnalog", name, full, linked, errors)) << errors.GetErrorLog();
    ASSERT_TRUE(db.AddNewLinkedFolder(admin, "Plant", "T", name, full, linked, errors)) << errors.GetErrorLog();
    // Moving a folder into a template does remove run-time tags, those of Plant.Area, so this
    // request is the sharpest test that Pump is left alone.
    ASSERT_TRUE(Move(*this, admin, "Plant.Area", "T.S"));
    EXPECT_EQ(RunTime("Plant.Pump"), pump);
    Lines const texts = Texts(linked);
    EXPECT_EQ(texts.front(), "2 Plant.Pump");
    EXPECT_GT(texts.size(), 1u);
}

TEST_F(Editing, AddFolderRefusals)
{
    // A folder inside the template that follows another template.
    CDatabaseTagFolder* other = Folder(db, "U");
    other->SetTemplateStatus(true);
    // Linked directly on the tree, because the request for it is refused, as a row below shows.
    // The result is a folder that is both inside a template and linked to one, which the row
    // "both" needs to draw two messages from a single request.
    Folder(*templateFolder, "Inner")->LinkToTemplateFolder(other, newTags, changes);
    // One helper makes requests for plain or template folders and the other for linked folders,
    // since these are separate operations of the database with separate checks.
    auto folder = [](char const* parent, bool isTemplate) {
        return [=](Editing& f, CClientAccessContext const& c) {
            std::string name, full;
            return f.db.AddNewFolder(c, parent, isTemplate, "N", name, full, f.linked, f.errors);
        };
    };
    auto linkedFolder = [](char const* parent, char const* templateName) {
        return [=](Editing& f, CClientAccessContext const& c) {
            std::string name, full;
            return f.db.AddNewLinkedFolder(c, parent, templateName, name, full, f.linked, f.errors);
        };
    };
    ExpectRefusals(*this, {
        {"template in a template", folder("T.S", true),
         "Template folder 'T.S', you cannot add a template folder to a template folder."},
        {"template in a linked folder", folder("L.S", true),
         "Linked Folder 'L.S', you cannot add a template folder to a linked folder."},
        {"both", folder("T.Inner", true),
         "Template folder 'T.Inner', you cannot add a template folder to a template folder.\n"
         "Linked Folder 'T.Inner', you cannot add a template folder to a linked folder."},
        {"parent missing", folder("Nope", false), "Tag 'Nope', not found."},
        {"linked folder in a template", linkedFolder("T.S", "U"),
         "Template folder 'T.S', you cannot add a linked folder to a template folder."},
        {"template missing", linkedFolder("Plant", "Nope"), "Tag 'Nope', not found."},
        {"not a template", linkedFolder("Plant", "Plant.Area"), "Folder 'Plant.Area' is not a template folder."},
    });
}

TEST_F(Editing, NewLinkedFolderReceivesRunningCopies)
{
    std::string name, full;
    ASSERT_TRUE(db.AddNewLinkedFolder(admin, "Plant", "T", name, full, linked, errors)) << errors.GetErrorLog();
    // The request gives no name, so the folder gets the default one. full is the name to use for
    // later look-ups.
    EXPECT_EQ(name, "Folder");
    EXPECT_EQ(full, "Plant.Folder");
    // Covers a tag directly in the template and one in its subfolder, so copying has to go through
    // the whole depth of T.
    for (char const* copy : {"Plant.Folder.A", "Plant.Folder.S.B"}) {
        ASSERT_NE(Find(copy), nullptr) << copy;
        EXPECT_TRUE(Find(copy)->IsLinkedToTemplate()) << copy;
        EXPECT_NE(RunTime(copy), nullptr) << copy;
    }
    EXPECT_EQ(static_cast<CDatabaseTagFolder*>(Find(full))->GetLinkedTemplateFolder(), templateFolder);

    // Allowed here because Plant is neither inside a template nor linked; the same request for T.S
    // or L.S is refused.
    ASSERT_TRUE(db.AddNewFolder(admin, "Plant", true, "Tmpl", name, full, linked, errors));
    EXPECT_EQ(full, "Plant.Tmpl");
    EXPECT_TRUE(static_cast<CDatabaseTagFolder*>(Find(full))->GetTemplateStatus());
}

// --- rename -----------------------------------------------------------------------

TEST_F(Editing, RenameChecksInOrder)
{
    CDatabaseTagFolder* deep = FolderOfLength(*this, 201);  // a.b: 201
    Tag(*deep, Type("InternalAnalog"), "t");                  // 203
    // A second folder linked to T whose name is long enough that a harmless rename inside the
    // template overflows in the copy: T.A renamed to 14 letters gives 240 + 1 + 14 = 255 there.
    Folder(db, std::string(240, 'l'))->LinkToTemplateFolder(templateFolder, newTags, changes);
    std::string const deepName = deep->GetFullName();
    // Takes the names as std::string by value, so the temporaries built in the table live on
    // inside the stored function.
    auto rename = [](std::string name, std::string to) {
        return [=](Editing& f, CClientAccessContext const& c) { return Rename(f, c, name, to); };
    };
    // The length rows each break one limit and keep the others. Renaming t to 53 letters gives 201
    // + 1 + 53 = 255. Renaming its folder to 152 letters gives 100 + 1 + 152 = 253 for the folder,
    // which is allowed, but 255 for the child t. The last row clashes with X, which exists just in
    // the linked folder L.
    ExpectRefusals(*this, {
        {"missing", rename("Nope", "X"), "Tag 'Nope', not found."},
        {"root", rename("", "X"), "The database root tag cannot be renamed."},
        {"blank", rename("Plant.Pump", ""), "Tag name '' is invalid (tag names cannot be blank)."},
        {"tab", rename("Plant.Pump", "a\tb"), "Tag names cannot contain any control character in the range 0 - 31."},
        {"dot", rename("Plant.Pump", "a.b"),
         "Tag name 'a.b' cannot contain any of these characters '. \" * < > ? \\ |'."},
        {"bar", rename("Plant.Pump", "a|b"),
         "Tag name 'a|b' cannot contain any of these characters '. \" * < > ? \\ |'."},
        {"own full name", rename(deepName + ".t", std::string(53, 't')),
         "Cannot rename tag.  The new name would cause the full name of this tag to be longer than 254 characters."},
        {"a child's full name", rename(deepName, std::string(152, 'c')),
         "Cannot rename tag.  The new name would cause the full name of a child tag to be longer than 254 characters."},
        {"a linked copy's full name", rename("T.A", std::string(14, 'A')),
         "Cannot rename tag.  The new name would cause the full name of a linked tag to be longer than 254 "
         "characters."},
        {"sibling", rename("Plant.Pump", "area"),
         "Tag 'Plant.Pump' could not be renamed to 'area' because the new name conflicts with an existing tag name."},
        {"name used in a linked folder", rename("T.A", "X"),
         "Tag 'T.A', cannot rename to 'X' because a tag in a folder linked to the template has the same name."},
    });
    // At the limit itself, and a change of case only, are accepted.
    errors.ClearErrorLog();
    EXPECT_TRUE(Rename(*this, admin, deepName + ".t", std::string(51, 't'))) << errors.GetErrorLog();
    // The new name equals the old one when case is ignored, as "area" equals the sibling Area
    // above. A tag must not count as a conflict with itself.
    EXPECT_TRUE(Rename(*this, admin, "Plant.Pump", "PUMP")) << errors.GetErrorLog();
    EXPECT_EQ(Find("Plant.Pump")->GetName(), "PUMP");
}

TEST_F(Editing, RenameCarriesRunTimeTagsReferencesAndLinkedCopies)
{
    // Kept to compare addresses: the rename has to carry the existing run-time tag to its new name
    // and not replace it by another.
    CBaseTag* const tank = RunTime("Plant.Area.Tank");
    ASSERT_NE(tank, nullptr);
    ASSERT_TRUE(Rename(*this, admin, "Plant.Area", "Zone")) << errors.GetErrorLog();
    EXPECT_EQ(RunTime("Plant.Zone.Tank"), tank);
    EXPECT_EQ(RunTime("Plant.Area.Tank"), nullptr);
    // The reference was set as text to Plant.Area.Tank. It follows even though the renamed tag is
    // the folder above its target.
    EXPECT_EQ(Text("Ref", "Source"), "Plant.Zone.Tank");

    CBaseTag* const copy = RunTime("L.S.B");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(Rename(*this, admin, "T.S", "S2")) << errors.GetErrorLog();
    EXPECT_EQ(Find("L.S"), nullptr);
    EXPECT_EQ(RunTime("L.S2.B"), copy);
    // One entry for the folder stands for its contents too; B is not listed. The earlier rename in
    // Plant added nothing, as no linked folder was concerned.
    EXPECT_EQ(Texts(linked), Lines{"3 L.S S2"});
}

// A renamed folder's tags keep their history under the new names; moved into
// a template a tag keeps none, and its copy in the linked folder starts its
// own.
TEST_F(Editing, HistoryFollowsRenamesAndLeavesTemplates)
{
    CDatabaseTagDriver* energy = Tag(*plant, MetadataTagTimeSeriesCounterTag(), "Energy");
    Set(*energy, "HistoricEnable", CValue(true));
    {
        // The tag was put into the tree directly, so it has to be handed to the tag manager by
        // hand to get its run-time tag and history. That is done under the configuration's write
        // lock, and the braces release it before the rename request starts.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({energy}, TagConfigChangeClientCreate, errors);
    }
    CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
    uint32_t id = 0;
    ASSERT_TRUE(index.FindHistoricId("Plant.Energy", id));
    // Zero is the id of a tag without history, so the comparisons below would prove nothing with
    // it.
    ASSERT_NE(id, 0u);

    ASSERT_TRUE(Rename(*this, admin, "Plant", "Works")) << errors.GetErrorLog();
    uint32_t renamed = 0;
    EXPECT_TRUE(index.FindHistoricId("Works.Energy", renamed));
    EXPECT_EQ(renamed, id);
    // The history was renamed and not copied: the old name no longer leads to it.
    EXPECT_FALSE(index.FindHistoricId("Plant.Energy", renamed));
    EXPECT_EQ(energy->GetHistoricId(), id);

    ASSERT_TRUE(Move(*this, admin, "Works.Energy", "T")) << errors.GetErrorLog();
    // The tag itself lives on inside the template, but it has given up its history. The copy made
    // in L runs and so gets an id.
    EXPECT_EQ(energy->GetHistoricId(), 0u);
    ASSERT_NE(Find("L.Energy"), nullptr);
    EXPECT_NE(Find("L.Energy")->GetHistoricId(), 0u);
    EXPECT_TRUE(index.FindHistoricId("L.Energy", renamed));
}

// A tag renamed onto a name that an earlier tag's history still holds (a
// deleted tag's) takes the name with its own history, in the tree and in
// the index; the earlier history is kept aside under a name of its own.
TEST_F(Editing, ARenameOntoAnEarlierHistorysNameKeepsTheTagsOwnHistory)
{
    CDatabaseTagDriver* energy = Tag(*plant, MetadataTagTimeSeriesCounterTag(), "Energy");
    Set(*energy, "HistoricEnable", CValue(true));
    {
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({energy}, TagConfigChangeClientCreate, errors);
    }
    CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
    uint32_t id = 0, earlier = 0;
    ASSERT_TRUE(index.FindHistoricId("Plant.Energy", id));
    // Makes an entry in the index with no tag behind it, as a deleted tag would leave. earlier
    // receives its id, and the returned object is released at once because just the entry is
    // needed.
    index.AddHistoricTag("Plant.Gone", ET_LREAL, earlier)->Release();

    ASSERT_TRUE(Rename(*this, admin, "Plant.Energy", "Gone")) << errors.GetErrorLog();
    uint32_t found = 0;
    EXPECT_TRUE(index.FindHistoricId("Plant.Gone", found));
    EXPECT_EQ(found, id);
    EXPECT_EQ(energy->GetHistoricId(), id);
    // The set-aside name is built from the contested name and the earlier history's id, so it can
    // be worked out again here to find that history.
    EXPECT_TRUE(index.FindHistoricId(CHistoricDataIndex::KeptAsideName("Plant.Gone", earlier), found));
    EXPECT_EQ(found, earlier);
}

// --- move -------------------------------------------------------------------------

TEST_F(Editing, MoveChecksInOrder)
{
    // Pump adds a dot and four letters to the 250: 250 + 1 + 4 = 255. With the other folder, Area
    // itself fits at 250, and its child Tank is the one that reaches 255.
    std::string const d250 = FolderOfLength(*this, 250, 'a')->GetFullName();  // Pump gives 255
    std::string const d245 = FolderOfLength(*this, 245, 'e')->GetFullName();  // Area: 250, Area.Tank 255
    Folder(db, std::string(240, 'l'))->LinkToTemplateFolder(templateFolder, newTags, changes);
    // Moved into T.S, this tag is copied to the S below the 240-letter folder: 240 + 1 + 1 + 1 +
    // 13 = 256. Its own new name, T.S and 13 letters, is short, so the linked copy is what stops
    // the move.
    Tag(*Folder(db, "N"), Type("InternalAnalog"), std::string(13, 'n'));
    Tag(*plant, g_Barred, "Bar");
    // Holds the barred type one level down, so the check has to search the moved folder and not
    // just look at the folder itself.
    Tag(*Folder(db, "W"), g_Barred, "Bar");
    CDatabaseTagFolder* other = Folder(db, "U");
    other->SetTemplateStatus(true);
    // Q is an ordinary folder with a template inside. U, by contrast, is a template itself, and
    // the two cases get different messages.
    Folder(*Folder(db, "Q"), "R")->SetTemplateStatus(true);
    std::string const barred = g_Barred.GetDisplayName(admin.GetClientLocale());
    auto move = [](std::string name, std::string to) {
        return [=](Editing& f, CClientAccessContext const& c) { return Move(f, c, name, to); };
    };
    std::string const forbidden = "Tag 'Plant.Bar', cannot move into template folder 'T'.  The tag is or contains a '" +
                                  barred + "' tag, which is not allowed in a template folder.";
    // The destination of this row is T.S, yet the message names T: it reports the template that
    // the destination belongs to.
    std::string const forbiddenBelow = "Tag 'W', cannot move into template folder 'T'.  The tag is or contains "
                                       "a '" + barred + "' tag, which is not allowed in a template folder.";
    ExpectRefusals(*this, {
        {"missing", move("Nope", "Plant"), "Tag 'Nope', not found."},
        {"root", move("", "Plant"), "The database root tag cannot be moved."},
        {"destination missing", move("Plant.Pump", "Nope"), "Tag 'Nope', not found."},
        {"destination not a folder", move("Plant.Pump", "Ref"), "Tag 'Ref', is not a folder tag."},
        {"into itself", move("Plant", "Plant"), "Folder 'Plant', cannot be moved to itself."},
        {"into a child", move("Plant", "Plant.Area"), "Folder 'Plant', cannot be moved to a child of itself."},
        {"name taken", move("T.A", "L"),
         "Tag 'T.A', cannot move to folder 'L' because a tag with the same name already exists in the folder."},
        {"full name", move("Plant.Pump", d250),
         "Cannot move tag.  Moving this tag would cause the full name to be longer than 254 characters."},
        {"a child's full name", move("Plant.Area", d245),
         "Cannot move tag.  Moving this tag would cause the full name of a child tag to be longer than 254 "
         "characters."},
        {"a linked copy's full name", move("N." + std::string(13, 'n'), "T.S"),
         "Cannot move tag.  Moving this tag would cause the full name of a linked tag to be longer than 254 "
         "characters."},
        {"linked copy", move("L.A", "Plant"), "Tag 'L.A', cannot move.  The tag is linked to template 'T'."},
        {"forbidden type", move("Plant.Bar", "T"), forbidden.c_str()},
        {"forbidden type below", move("W", "T.S"), forbiddenBelow.c_str()},
        {"template into a template", move("U", "T"),
         "Template Folder Tag 'U', cannot move into another template folder tag."},
        {"holding a template", move("Q", "T.S"),
         "Folder 'Q', cannot move into template folder 'T' because it already contains a template folder."},
    });
}

TEST_F(Editing, MoveOutsideTemplatesRenamesTheRunTimeTags)
{
    CBaseTag* const tank = RunTime("Plant.Area.Tank");
    // The empty destination is the root, so the folder's full name loses its first part and those
    // of its contents change with it.
    ASSERT_TRUE(Move(*this, admin, "Plant.Area", "")) << errors.GetErrorLog();
    EXPECT_EQ(RunTime("Area.Tank"), tank);
    EXPECT_EQ(Text("Ref", "Source"), "Area.Tank");
    EXPECT_EQ(Find("Area.Tank")->GetParentFolderName(), "Area");
}

TEST_F(Editing, MoveWithinATemplateMovesEveryLinkedCopy)
{
    CBaseTag* const copy = RunTime("L.A");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(Move(*this, admin, "T.A", "T.S")) << errors.GetErrorLog();
    EXPECT_EQ(Find("L.A"), nullptr);
    ASSERT_NE(Find("L.S.A"), nullptr);
    // The copy is the same run-time object as before, although the list of changes describes the
    // move as a delete followed by a create.
    EXPECT_EQ(RunTime("L.S.A"), copy);
    EXPECT_EQ(RunTime("T.S.A"), nullptr);
    // The parentheses around Lines keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(Texts(linked), (Lines{"2 L.A", "1 L.S A"}));
}

TEST_F(Editing, MovingIntoOrOutOfATemplateRemovesOrMakesRunTimeTags)
{
    // Entering the template ends the run-time tag of Tank. The tag that runs afterwards belongs to
    // the new copy in L.
    ASSERT_TRUE(Move(*this, admin, "Plant.Area", "T")) << errors.GetErrorLog();
    EXPECT_EQ(RunTime("Plant.Area.Tank"), nullptr);
    EXPECT_EQ(RunTime("T.Area.Tank"), nullptr);
    // The template's new tags reach its linked folder.
    ASSERT_NE(Find("L.Area.Tank"), nullptr);
    EXPECT_NE(RunTime("L.Area.Tank"), nullptr);

    // Drops what the first move reported, so the check at the end sees the second move alone.
    linked = LinkedTagChanges();
    ASSERT_TRUE(Move(*this, admin, "T.S", "Plant")) << errors.GetErrorLog();
    EXPECT_NE(RunTime("Plant.S.B"), nullptr);
    EXPECT_EQ(Find("L.S"), nullptr);
    EXPECT_EQ(RunTime("L.S.B"), nullptr);
    // Leaving the template is a delete for the linked folder. One entry for L.S covers B below it.
    EXPECT_EQ(Texts(linked), Lines{"2 L.S"});
}

// --- delete -----------------------------------------------------------------------

TEST_F(Editing, DeleteAndItsReportRefusals)
{
    auto remove = [](char const* name) {
        return [=](Editing& f, CClientAccessContext const& c) { return f.db.DeleteTag(c, name, f.linked, f.errors); };
    };
    // A report changes nothing even when it succeeds, but its refusals pass through the same
    // table. The lambda also checks that no half-written report is left in the output.
    auto report = [](char const* name) {
        return [=](Editing& f, CClientAccessContext const& c) {
            CTextOutputString out;
            bool const ok = f.db.GetDeleteTagReport(c, name, out, f.errors);
            EXPECT_EQ(out.GetString(), "") << name;
            return ok;
        };
    };
    ExpectRefusals(*this, {
        {"missing", remove("Nope"), "Tag 'Nope', not found."},
        {"root", remove(""), "Cannot delete the database root tag."},
        {"linked copy", remove("L.S.B"), "Tag 'L.S.B', cannot delete.  The tag is linked to a template."},
        {"report: missing", report("Nope"), "Tag 'Nope', not found."},
        {"report: root", report(""), "Cannot delete the database root tag."},
    });
}

TEST_F(Editing, DeletingATemplatesTagDeletesItsCopies)
{
    CZVLocale const& locale = admin.GetClientLocale();
    CTextOutputString report;
    ASSERT_TRUE(db.GetDeleteTagReport(admin, "T.S", report, errors));
    // The counts include the linked copies. Deleting T.S takes B and its copy L.S.B, which makes
    // two analog tags, and the folder L.S. T.S is named in the first line and not counted again.
    EXPECT_EQ(report.GetString(), "You are about to delete 'T.S'.\r\nThis will also delete:\r\n  2 " +
                                      Type("InternalAnalog").GetDisplayName(locale) + "\r\n  1 " +
                                      g_Folder.GetDisplayName(locale) + "\r\n");

    ASSERT_TRUE(db.DeleteTag(admin, "T.S", linked, errors)) << errors.GetErrorLog();
    EXPECT_EQ(Find("T.S"), nullptr);
    EXPECT_EQ(Find("L.S"), nullptr);
    EXPECT_EQ(RunTime("L.S.B"), nullptr);
    EXPECT_EQ(Texts(linked), Lines{"2 L.S"});

    // The same request outside a template: no copies are involved, and the run-time tag of the
    // folder's contents goes with it.
    ASSERT_TRUE(db.DeleteTag(admin, "Plant.Area", linked, errors));
    EXPECT_EQ(RunTime("Plant.Area.Tank"), nullptr);
    EXPECT_EQ(Find("Plant.Area"), nullptr);
}

// --- templates and links ----------------------------------------------------------

TEST_F(Editing, TemplateMarkRefusals)
{
    // Lies two levels below Plant, so marking Plant has to search its whole subtree. The message
    // names Plant and the barred type, not the tag that was found.
    Tag(*Folder(*plant, "Barred"), g_Barred, "Bar");
    std::string const barred = g_Barred.GetDisplayName(admin.GetClientLocale());
    auto mark = [](char const* name, bool isTemplate) {
        return [=](Editing& f, CClientAccessContext const& c) {
            return f.db.SetFolderTemplate(c, name, isTemplate, f.errors);
        };
    };
    std::string const forbidden = "Folder Tag 'Plant', cannot mark as a template folder.  The folder contains a '" +
                                  barred + "' tag which is not allowed in a template folder.";
    // The root is refused for both values of the flag, so even unmarking it is an error and not a
    // request without effect.
    ExpectRefusals(*this, {
        {"missing", mark("Nope", true), "Tag 'Nope', not found."},
        {"root", mark("", true), "The database root folder cannot be marked as a template."},
        {"root unmarked", mark("", false), "The database root folder cannot be marked as a template."},
        {"in a template", mark("T.S", true),
         "Folder 'T.S' cannot be marked as a template folder because it is in a template folder."},
        {"linked", mark("L", true),
         "Folder 'L' cannot mark as a template folder.  Unlink this folder from the template folder before "
         "marking this "
         "folder as a template folder."},
        {"forbidden type", mark("Plant", true), forbidden.c_str()},
    });
}

TEST_F(Editing, MarkingAsTheStatusItHasChangesNothing)
{
    // Both requests succeed. The snapshot shows that they do not rebuild run-time tags on the way,
    // and the flag below that they do not ask for a save.
    Snapshot const before = Take(*this);
    EXPECT_TRUE(db.SetFolderTemplate(admin, "T", true, errors));
    EXPECT_TRUE(db.SetFolderTemplate(admin, "Plant", false, errors));
    EXPECT_EQ(Take(*this).saved, before.saved);
    EXPECT_EQ(Take(*this).runTime, before.runTime);
    EXPECT_FALSE(db.IsConfigurationModifiedAndNotSaved());
}

TEST_F(Editing, MarkingRemovesAndUnmarkingMakesRunTimeTags)
{
    // Plant runs at this point, so marking it has to take away the run-time tags at all depths,
    // and unmarking it has to bring them back.
    ASSERT_TRUE(db.SetFolderTemplate(admin, "Plant", true, errors)) << errors.GetErrorLog();
    for (char const* name : {"Plant.Pump", "Plant.Area", "Plant.Area.Tank"})
        EXPECT_EQ(RunTime(name), nullptr) << name;
    EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved());

    ASSERT_TRUE(db.SetFolderTemplate(admin, "Plant", false, errors)) << errors.GetErrorLog();
    for (char const* name : {"Plant.Pump", "Plant.Area.Tank"})
        EXPECT_NE(RunTime(name), nullptr) << name;

    // Unmarking a template unlinks its folders; their tags stay and run.
    ASSERT_TRUE(db.SetFolderTemplate(admin, "T", false, errors)) << errors.GetErrorLog();
    // T was a template from the start, so its tags run here for the first time. L keeps its former
    // copies as ordinary tags and just loses its link.
    EXPECT_NE(RunTime("T.S.B"), nullptr);
    EXPECT_NE(RunTime("L.S.B"), nullptr);
    EXPECT_EQ(linkedFolder->GetLinkedTemplateFolder(), nullptr);
}

TEST_F(Editing, LinkChecksInOrder)
{
    // The template is inside R, one level down, so the link request has to look through the
    // folder's contents.
    Folder(*Folder(db, "Q"), "R")->SetTemplateStatus(true);
    // T's deepest copy adds ".S.B": 4 code points.
    Folder(db, std::string(251, 'l'));
    auto link = [](std::string name, char const* templateName) {
        return [=](Editing& f, CClientAccessContext const& c) {
            return f.db.LinkFolderToTemplate(c, name, templateName, f.errors);
        };
    };
    // Linking the 251-letter folder gives a deepest copy of 251 + 4 = 255 characters, although the
    // folder and the template are both within the limit. L.S is refused because its parent L
    // already follows T, which decides what L.S contains.
    ExpectRefusals(*this, {
        {"missing", link("Nope", "T"), "Tag 'Nope', not found."},
        {"not a folder", link("Plant.Pump", "T"), "Tag 'Plant.Pump', is not a folder tag."},
        {"root", link("", "T"), "The database root folder cannot be linked to a template folder."},
        {"a template", link("T", "T"),
         "Folder 'T' is a template folder.  Change it to a normal folder before linking to a template folder."},
        {"in a template", link("T.S", "T"),
         "Folder 'T.S' is part of a template folder.  You cannot link a folder that is part of a template folder."},
        {"holding a template", link("Q", "T"),
         "Folder 'Q' contains a template folder.  You cannot link a folder that contains a template folder."},
        {"controlled", link("L.S", "T"),
         "Folder 'L.S' is controlled by template folder 'T'.  You cannot link a folder that is controlled by a "
         "template folder."},
        {"template missing", link("Plant", "Nope"), "Tag 'Nope', not found."},
        {"template not a folder", link("Plant", "Plant.Pump"), "Tag 'Plant.Pump', is not a folder tag."},
        {"not a template", link("Plant", "Plant.Area"), "Folder 'Plant.Area' is not a template folder."},
        {"too long", link(std::string(251, 'l'), "T"),
         "Cannot link this folder.  Linking this folder would cause the full name of a child tag to be longer than "
         "254 characters."},
    });
    // A deepest copy of exactly 254 code points is allowed.
    ASSERT_NE(Folder(db, std::string(250, 'l')), nullptr);
    errors.ClearErrorLog();
    EXPECT_TRUE(db.LinkFolderToTemplate(admin, std::string(250, 'l'), "T", errors)) << errors.GetErrorLog();
    // Looks for the deepest copy itself, so the link must have made the tag and not just returned
    // success.
    EXPECT_NE(Find(std::string(250, 'l') + ".S.B"), nullptr);
}

TEST_F(Editing, LinkingReplacesClashingTagsAndUnlinkingKeepsTheCopies)
{
    // Has the name of T's tag A but another type, so linking Plant to T cannot leave both in
    // place.
    CDatabaseTagDriver* clash = Tag(*plant, Type("InternalDigital"), "A");
    {
        // Gives the new tag its run-time counterpart, so that the link has a running tag to
        // replace and not just a configured one.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({clash}, TagConfigChangeClientCreate, errors);
    }
    ASSERT_NE(RunTime("Plant.A"), nullptr);
    ASSERT_TRUE(db.LinkFolderToTemplate(admin, "Plant", "T", errors)) << errors.GetErrorLog();
    // The type tells the copy from the tag it replaced: the clashing tag was an InternalDigital.
    // clash must not be used from here on.
    CDatabaseTag* const replaced = Find("Plant.A");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->GetMetadataTagType(), &Type("InternalAnalog"));
    CBaseTag* const copy = RunTime("Plant.A");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->GetMetadataTagType(), &Type("InternalAnalog"));
    EXPECT_NE(RunTime("Plant.S.B"), nullptr);
    // Pump has no counterpart in the template, so linking leaves it alone, as X is left alone in
    // L.
    EXPECT_NE(RunTime("Plant.Pump"), nullptr);

    ASSERT_TRUE(db.UnLinkFolderFromTemplate(admin, "Plant", errors));
    EXPECT_EQ(plant->GetLinkedTemplateFolder(), nullptr);
    // Unlinking changes the status of the copies, not the objects: both the tag in the tree and
    // its run-time tag are the ones from before.
    EXPECT_EQ(Find("Plant.A"), replaced);
    EXPECT_FALSE(replaced->IsLinkedToTemplate());
    EXPECT_EQ(RunTime("Plant.A"), copy);
}


// --- edits while clients read -----------------------------------------------------

unsigned CountTags(CDatabaseTagFolder const& folder)
{
    // Counts the tags below the folder at all depths, without the folder itself. The caller must
    // hold the configuration lock for reading if another thread may edit the tree during the walk.
    unsigned count = 0;
    folder.ForEachChild([&count](CDatabaseTag& child) {
        ++count;
        if (child.IsFolder())
            count += CountTags(static_cast<CDatabaseTagFolder const&>(child));
    });
    return count;
}

// One thread edits while others list the tree, read the summary and run SQL
// over the tag tables, all under the read lock. The configuration lock lets
// readers in while other readers hold it, so back-to-back passes could keep
// the editor waiting for ever: each reader waits, between passes, until no
// writer is waiting. The whole run has a deadline all the same.
TEST_F(Editing, EditsCompleteWhileOthersRead)
{
    // Done before the threads start, because the readers run their queries against this list.
    db.SetupSqlDataSourceList();
    CConfigurationLock& configuration = db.GetTagManager().GetConfigurationLock();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> passes{0};
    // Counts failed tree look-ups as well as failed queries. The threads report through counters,
    // and the main thread checks them after the join.
    std::atomic<unsigned> failedQueries{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                {
                    // Covers the walk through the tree. The brace releases it before the summary
                    // and the query are asked for.
                    CConfigurationReadLock lock(configuration);
                    // The editor works around Tank but does not touch it, so a reader that misses
                    // it has seen the tree in a half-changed state.
                    if (CountTags(db) == 0 || db.FindTagByFullName("Plant.Area.Tank") == nullptr)
                        ++failedQueries;
                }
                TagDatabaseSummary summary;
                db.GetTagDatabaseSummary(summary);
                if (RunSql(db.GetSqlDataSourceList(), "SELECT FullName FROM InternalAnalog").m_Result != SqlRun::Done)
                    ++failedQueries;
                ++passes;
                configuration.WaitForState([](CConfigurationLock::State const& state) {
                    return state.m_WaitingWriters == 0;
                });
            }
        });

    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    unsigned completed = 0;
    unsigned const rounds = 20;
    // The deadline is looked at between rounds, not within one. The body counts successes and
    // makes no fatal assertion: returning from the test with threads still joinable would end the
    // program.
    for (unsigned round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
        std::string name, full;
        bool ok = db.AddNewTag(admin, "Plant", "InternalAnalog", name, full, linked, errors);
        // full is the name that the addition above just returned. Because of the &&, a failed step
        // skips the rest of its round, which then does not count as completed.
        ok = ok && Rename(*this, admin, full, "Edited");
        ok = ok && Move(*this, admin, "Plant.Edited", "Plant.Area");
        ok = ok && db.AddNewFolder(admin, "Plant", false, "Box", name, full, linked, errors);
        // full now holds Plant.Box, written by the folder request. The tag goes into the box, so
        // the delete that follows removes both.
        ok = ok && Move(*this, admin, "Plant.Area.Edited", full);
        ok = ok && db.DeleteTag(admin, full, linked, errors);
        // Has to fail, since the tag has left this place. The round ends with the tree as it
        // began, and the names Edited and Box are free for the next one.
        ok = ok && db.DeleteTag(admin, "Plant.Area.Edited", linked, errors) == false;
        // Removes the error that the last delete logged on purpose.
        errors.ClearErrorLog();
        if (ok)
            ++completed;
    }
    // Must come before the joins, because the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // Also fails when the deadline cut the loop short, which is how an editor kept waiting too
    // long shows up. The check on passes makes sure that the readers really ran beside it.
    EXPECT_EQ(completed, rounds);
    EXPECT_GT(passes.load(), 0u);
    EXPECT_EQ(failedQueries.load(), 0u);
    EXPECT_EQ(Find("Plant.Box"), nullptr);
}

} // namespace ZV_TEST_FILE_ID
