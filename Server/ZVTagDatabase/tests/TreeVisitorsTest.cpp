/*
 * Tests the operations that walk the tag tree, the step-by-step search and the consistency check
 * of the whole database. ForEachDriverTag hands each tag to an operation together with a flag for
 * being inside a template, and the tests look at what the operation collected or changed. Visitors
 * adds the configuration lock and helpers that return a check's verdict with its log text.
 * Integrity builds on it with a linked template and finished configuration blocks, so that a test
 * can break one rule and look for the message that names it.
 */
#include "ConfigFileTestSupport.h"

#include "ConfigurationLock.h"
#include "DatabaseTagSearch.h"
#include "DatabaseTagVisitors.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TagFileList.h"
#include "TextOutputString.h"
#include "ZVLocale.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A stored tag of an older kind: its upgrade turns it into an analog tag
// whose "Units" come from the old "Measure" and, when "Like" names another
// tag, from that tag's units.
MetadataTagType g_OldStyle(g_TagDatabaseModule, "OldStyleTestTag", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_OldMeasure(g_OldStyle, "Measure", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING));
CZVObjPropertyType g_OldLike(g_OldStyle, "Like", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING));
// Filled by UpgradeOldStyle in the order of its calls. It outlives a single test, so a test must
// clear it before it counts entries.
std::vector<std::string> g_UpgradePaths;

// The old properties are read before ChangeTagType, because they belong to the type that the call
// replaces. Measure gives the units first, and a tag found through Like then overrides them.
void UpgradeOldStyle(CTagUpgradeContext& context)
{
    CZVObject* tag = context.GetObject();
    std::string units;
    std::string like;
    tag->GetPropertyValue(context.GetOldVersion(), "Measure", units);
    tag->GetPropertyValue(context.GetOldVersion(), "Like", like);
    // The other tag is read at the new version, so it must already offer Units there. A name that
    // finds no tag leaves the value of Measure in place.
    if (CZVObject* other = like.empty() ? nullptr : context.LookupTag(like))
        other->GetPropertyValue(context.GetNewVersion(), "Units", units);
    g_UpgradePaths.push_back(context.GetFilePath());
    // Units is a property of the new type, so it is written only after the switch has succeeded.
    if (context.ChangeTagType("InternalAnalog"))
        tag->SetConfigurationProperty("Units", CValue(units));
}
// Globals in one source file are constructed in the order of their definitions, so this must stay
// below g_OldStyle, which it refers to.
MetadataTagTypeVersionChange g_OldStyleUpgrade(g_OldStyle, UpgradeOldStyle);

// A type that may not sit in a template folder.
MetadataTagType g_NoTemplate(g_TagDatabaseModule, "NoTemplateTestTag", 100, MetadataTagBase(), nullptr, 0, nullptr,
                             MetadataTagType::FlagNotInTemplate);

// An alarm type of its own: the tree counts alarm objects by the kind.
MetadataTagType g_TestAlarm(g_TagDatabaseModule, "AlarmTestTag", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);

struct Visitors : ConfigFixture {
    // As a member of the derived fixture, the lock is taken after db has been built and released
    // before db is destroyed, so it covers the whole test body.
    CConfigurationWriteLock lock{db.GetTagManager().GetConfigurationLock()};
    CErrorLogToString errors;

    // Every tag's block built and, outside templates, its run-time tag made.
    void Run()
    {
        // Two full walks: the blocks of the whole tree are built before the first run-time tag is
        // made.
        DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
        db.ForEachDriverTag(build, false);
        DatabaseTagOperationCreateDriverInstance create(&db, TagConfigChangeStartup);
        db.ForEachDriverTag(create, false);
    }

    // Returns the verdict together with the log text, so a test can require a silent pass as well
    // as a successful one.
    std::pair<bool, std::string> Validate()
    {
        SetOfDatabaseTag visited;
        COutputLogToString faults;
        bool const ok = db.ValidateFolderAndChildren(visited, faults);
        return {ok, faults.GetOutputLog()};
    }

    std::pair<bool, std::string> CheckRunTimeTags()
    {
        COutputLogToString faults;
        // The operation reports through this reference and has no result of its own, so it must
        // start as true.
        bool ok = true;
        DatabaseTagOperationCheckTagIsInDriverManager check(db.GetTagManager(), faults, ok);
        db.ForEachDriverTag(check, false);
        return {ok, faults.GetOutputLog()};
    }
};

// Records each visit.
struct Recorder : DatabaseTagOperation {
    std::vector<std::pair<std::string, bool>> visits;
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override { visits.emplace_back(tag->GetName(), inTemplate); }
};

// A folder is visited before its children, and children come in name order. The template flag is
// true from T down through S and D, and false again for Z, which comes after the template.
TEST_F(Visitors, WalkIsPreOrderAndMarksTemplates)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, Type("InternalAnalog"), "A");
    CDatabaseTagFolder* templateFolder = Folder(*plant, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*Folder(*templateFolder, "S"), Type("InternalDigital"), "D");
    Tag(*plant, Type("InternalAnalog"), "Z");

    Recorder all;
    plant->ForEachDriverTag(all, false);
    EXPECT_EQ(all.visits, (std::vector<std::pair<std::string, bool>>{
                              {"Plant", false}, {"A", false}, {"T", true}, {"S", true}, {"D", true}, {"Z", false}}));
    Recorder fromTemplate;
    // The walk is started with false, yet T is reported as a template: the folder's own status
    // raises the flag.
    templateFolder->ForEachDriverTag(fromTemplate, false);
    EXPECT_EQ(fromTemplate.visits,
              (std::vector<std::pair<std::string, bool>>{{"T", true}, {"S", true}, {"D", true}}));
}

// The folder the walk starts from is counted too, so F and Sub make two TagFolder entries.
TEST_F(Visitors, DeleteReportCountsByTypeNameWithTheFolderItself)
{
    CDatabaseTagFolder* folder = Folder(db, "F");
    Tag(*folder, Type("InternalAnalog"), "A1");
    Tag(*Folder(*folder, "Sub"), Type("InternalAnalog"), "A2");
    Tag(*folder, Type("InternalDigital"), "D");
    CZVLocale locale;

    DatabaseTagOperationListDriverTagTypes list;
    folder->ForEachDriverTag(list, false);
    CTextOutputString report;
    list.GenerateReport(locale, report);
    // Takes the type's display name from the locale, as the report does, so the expected text does
    // not depend on the wording of a type name.
    auto line = [&](int count, char const* type) {
        return "  " + std::to_string(count) + " " + Type(type).GetDisplayName(locale) + "\r\n";
    };
    EXPECT_EQ(report.GetString(), "This will also delete:\r\n" + line(2, "InternalAnalog") +
                                      line(1, "InternalDigital") + line(2, "TagFolder"));

    // An operation that has visited nothing writes no heading either.
    DatabaseTagOperationListDriverTagTypes none;
    CTextOutputString empty;
    none.GenerateReport(locale, empty);
    EXPECT_EQ(empty.GetString(), "");
}

TEST_F(Visitors, AlarmObjectsOutsideTemplatesAreCounted)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, g_TestAlarm, "High");
    Tag(*Folder(*plant, "Sub"), g_TestAlarm, "Low");
    Tag(*plant, Type("InternalAnalog"), "Level");
    CDatabaseTagFolder* templateFolder = Folder(*plant, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*templateFolder, g_TestAlarm, "Template");

    // High and Low make two. Level is no alarm, and the alarm below T is left out because it sits
    // in a template.
    CountAlarmObjectsOp count;
    db.ForEachDriverTag(count, false);
    EXPECT_EQ(count.GetCount(), 2u);
}

TEST_F(Visitors, SearchWalksThePausedTreeInPreOrder)
{
    DatabaseTagSearch emptySearch(&db);
    // The search yields its start folder first, here the database itself. Asking again after the
    // end keeps giving null.
    EXPECT_EQ(emptySearch.FirstTag(), &db);
    EXPECT_EQ(emptySearch.NextTag(), nullptr);
    EXPECT_EQ(emptySearch.NextTag(), nullptr);

    CDatabaseTagFolder* a = Folder(db, "A");
    CDatabaseTagFolder* b = Folder(*a, "B");
    // A folder without children makes the search move on to the next sibling, X, instead of going
    // down.
    Folder(*b, "Empty");
    Tag(*b, Type("InternalAnalog"), "X");
    Tag(*a, Type("InternalAnalog"), "Y");
    Folder(db, "C");
    Tag(db, Type("InternalAnalog"), "Tag2");
    // Digits in names are ordered by their number: compared as plain text, Tag10 would come before
    // Tag2.
    Tag(db, Type("InternalAnalog"), "Tag10");

    DatabaseTagSearch search(&db);
    std::vector<std::string> names{search.FirstTag()->GetFullName()};
    while (CDatabaseTag* tag = search.NextTag())
        names.push_back(tag->GetFullName());
    EXPECT_EQ(names, (std::vector<std::string>{"", "A", "A.B", "A.B.Empty", "A.B.X", "A.Y", "C", "Tag2", "Tag10"}));
    EXPECT_EQ(search.NextTag(), nullptr);
}

TEST_F(Visitors, VersionChangeSwitchesTheTypeThroughTheContext)
{
    CDatabaseTagDriver* reference = Tag(db, Type("InternalAnalog"), "Reference");
    Set(*reference, "Units", CValue(std::string("bar")));
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* plain = Tag(*plant, g_OldStyle, "Plain");
    Set(*plain, "Measure", CValue("rpm", ET_WSTRING));
    CDatabaseTagDriver* like = Tag(*plant, g_OldStyle, "Like");
    // This tag has no Measure of its own. It must get its units from Reference, which lies outside
    // the Plant folder that is upgraded.
    Set(*like, "Like", CValue("Reference", ET_WSTRING));
    g_UpgradePaths.clear();

    DatabaseTagOperationChangeTagVersion upgrade(&db, "", 300, 377);
    plant->ForEachDriverTag(upgrade, false);

    for (auto const& [tag, units] : {std::pair{plain, "rpm"}, std::pair{like, "bar"}}) {
        EXPECT_EQ(tag->GetMetadataTagType(), &Type("InternalAnalog"));
        std::string text;
        tag->GetPropertyValue(378, "Units", text);
        EXPECT_EQ(text, units);
        // The upgrade must leave the configuration block in step with the tag: it carries the new
        // type, the target version 377 and the tag's unchanged full name.
        EXPECT_EQ(tag->GetTagConfigurationAndData().GetTagType(), &Type("InternalAnalog"));
        EXPECT_EQ(tag->GetTagConfigurationAndData().GetVersion(), 377u);
        EXPECT_EQ(tag->GetTagConfigurationAndData().GetFullName(), tag->GetFullName());
    }
    ASSERT_EQ(g_UpgradePaths.size(), 2u);
    // Child order: "Like" before "Plain".
    EXPECT_NE(g_UpgradePaths[0].find("/TagFiles/Plant/Like~."), std::string::npos) << g_UpgradePaths[0];
    // The path handed to the upgrade follows the tag's full name, with the folder Plant as a
    // directory.
    EXPECT_NE(g_UpgradePaths[1].find("/TagFiles/Plant/Plain~."), std::string::npos) << g_UpgradePaths[1];
}

TEST_F(Visitors, LocalPropertiesAndStandbyMarksFollowTheSubTree)
{
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*templateFolder, Type("InternalAnalog"), "A");
    CDatabaseTagFolder* linked = Folder(db, "L");
    linked->LinkToTemplateFolder(templateFolder, newTags, changes);
    db.LinkFoldersToTemplates(true);
    CDatabaseTag* counterpart = linked->FindTag("A");
    // The expected result is false because marking Units as local does not change its value. The
    // override itself is confirmed by the next line.
    ASSERT_TRUE(counterpart->SetLocalProperty(378, counterpart->FindProperty(378, "Units"), true) == false);
    ASSERT_FALSE(counterpart->GetLocalProperties().empty());

    ClearLocalPropertiesOp clear;
    // Clearing removes the link flag along with the overrides, so the tag no longer counts as
    // following the template.
    linked->ForEachDriverTag(clear, false);
    EXPECT_TRUE(counterpart->GetLocalProperties().empty());
    EXPECT_FALSE(counterpart->IsLinkedToTemplate());

    DatabaseTagOperationStandyMarkForTransfer mark;
    linked->ForEachDriverTag(mark, false);
    EXPECT_TRUE(counterpart->IsDataFlaggedForTransfer());
    // The mark reaches only the tags that were walked; the template's own A lies outside L and
    // stays unmarked.
    EXPECT_FALSE(templateFolder->FindTag("A")->IsDataFlaggedForTransfer());
}

TEST_F(Visitors, RunTimeTagsExistExactlyOutsideTemplates)
{
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*templateFolder, Type("InternalAnalog"), "A");
    CDatabaseTagDriver* plain = Tag(db, Type("InternalAnalog"), "Plain");
    Run();
    EXPECT_EQ(CheckRunTimeTags(), std::make_pair(true, std::string()));
    EXPECT_EQ(db.GetTagManager().FindDriverTag("T.A"), nullptr);

    // The rows run in order on one tree, and each fault first undoes the one before: the second
    // removes T.A from the manager, the third gives Plain its type back. The whole output is
    // compared, so reordering the rows would leave an extra message or miss one.
    struct Row {
        char const* name;
        std::function<void()> fault;
        std::string text;
    } const rows[] = {
        {"in a template",
         [&] {
             CDatabaseTag* tag = templateFolder->FindTag("A");
             // Puts the tag into the manager directly, because the walk in Run makes no run-time
             // tag for a template.
             db.GetTagManager().CreateOrUpdateTag(nullptr, tag->GetPreviousConfiguration(), *tag,
                                                  TagConfigChangeStartup);
         },
         "TagManager Error: Template Database tag 'T.A' is in the driver manager\n"},
        {"of an obsolete type",
         [&] {
             db.GetTagManager().RemoveTag("T.A");
             // Only the type in the tree changes here. The run-time tag made by Run stays, which
             // is what the check objects to.
             plain->SetObjectType(&g_OldStyle);
         },
         "TagManager Error: Obsolete Database tag 'Plain' is in the driver manager\n"},
        {"missing",
         [&] {
             plain->SetObjectType(&Type("InternalAnalog"));
             DatabaseTagOperationDeleteDriverInstance remove(&db);
             plain->ForEachDriverTag(remove, false);
         },
         "TagManager Error: Database tag 'Plain' is not in the driver manager\n"},
    };
    for (Row const& row : rows) {
        row.fault();
        auto const [ok, text] = CheckRunTimeTags();
        EXPECT_FALSE(ok) << row.name;
        EXPECT_EQ(text, row.text) << row.name;
    }
}

// A template "T" with "S.A", the folder "L" linked to it, and "Plant" with
// two analog tags and a program (which has tag files); every block built.
struct Integrity : Visitors {
    CDatabaseTagFolder* templateFolder = nullptr;
    CDatabaseTagFolder* linked = nullptr;
    CDatabaseTagFolder* plant = nullptr;

    Integrity()
    {
        // The template gets its status and children before L is linked, so that linking has
        // something to copy into L.
        templateFolder = Folder(db, "T");
        templateFolder->SetTemplateStatus(true);
        Tag(*Folder(*templateFolder, "S"), Type("InternalAnalog"), "A");
        linked = Folder(db, "L");
        linked->LinkToTemplateFolder(templateFolder, newTags, changes);
        db.LinkFoldersToTemplates(true);
        plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Level");
        Tag(*plant, Type("InternalAnalog"), "Other");
        Tag(*plant, Type("Program"), "Logic");
        Tag(*plant, Type("TimeSeriesTagCounter"), "Energy");
        // Built last, so the tags that linking copied into L get their blocks as well.
        DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
        db.ForEachDriverTag(build, false);
    }

    // The fault rows use the result without a null check, so a name passed here must exist in the
    // tree built above.
    CDatabaseTag* At(char const* fullName) { return db.FindTagByFullName(fullName); }
    // Each row of the fault table builds a tree of its own.
    void TestBody() override {}
};

TEST_F(Integrity, AConsistentTreePassesSilently)
{
    EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
    // A rename that changes only the case re-keys the folder's index.
    std::list<CDatabaseTag*> changed;
    CTagFileList files;
    LinkedTagChanges renames;
    // The new name equals the old one when case is ignored, so a lookup finds the tag either way.
    // The validation below is what shows that the folder index, which compares names exactly, was
    // updated too.
    plant->RenameTag(At("Plant.Level"), "LEVEL", changed, files, renames, errors);
    EXPECT_EQ(plant->FindTag("Level")->GetName(), "LEVEL");
    EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
}

TEST_F(Integrity, EachInjectedFaultIsNamed)
{
    // Each row breaks one rule and gives a fragment of the message expected for it. The injection
    // takes the tree as a parameter because the loop creates a new one for each row. Only a
    // fragment is searched for, so further messages caused by the same fault do not matter.
    struct Row {
        char const* fault;
        std::function<void(Integrity&)> inject;
        char const* text;
    } const rows[] = {
        {"block full name", [](Integrity& t) { t.At("Plant.Level")->GetTagConfigurationAndData().SetFullName("X"); },
         "tag configuration and data full name is 'X', but tag's full name is 'Plant.Level'"},
        {"parent folder property", [](Integrity& t) { t.At("Plant.Level")->CDatabaseTag::UpdateParentFolder("X"); },
         "ParentFolder 'X' does not match actual parent folder 'Plant'"},
        {"block parent", [](Integrity& t) { t.At("Plant.Level")->GetTagConfigurationAndData().SetParentFullName("X"); },
         "TagConfigAndData 'Plant.Level', expected parent is (nil)"},
        {"linked flag cleared", [](Integrity& t) { t.At("L.S.A")->SetLinkedToTemplate(false); },
         "m_bLinkedToTemplate is false, but GetMatchingTemplateTag() returns a tag"},
        {"linked flag set", [](Integrity& t) { t.At("Plant.Level")->SetLinkedToTemplate(true); },
         "m_bLinkedToTemplate is true, but GetMatchingTemplateTag() returns nullptr"},
        {"local properties",
         [](Integrity& t) {
             CDatabaseTag* tag = t.At("L.S.A");
             // The override is added while the tag is still linked, and the flag is cleared
             // afterwards. That leaves exactly one local property on an unlinked tag.
             tag->SetLocalProperty(378, tag->FindProperty(378, "Units"), true);
             tag->SetLinkedToTemplate(false);
         },
         "is not linked to a template, but has 1 local properties"},
        {"historic enable", [](Integrity& t) { Set(*t.At("Plant.Energy"), "HistoricEnable", CValue(true)); },
         "has zero historic id, but historic enable property 'HistoricEnable' is TRUE"},
        {"tag files name", [](Integrity& t) { t.At("Plant.Logic")->GetTagFiles()->SetNewFullName("X"); },
         "tag files host tag name is 'X', but tag full name is 'Plant.Logic'"},
        {"no linked folder property",
         [](Integrity& t) {
             // Built by hand because the Folder helper would fill the dynamic field list, and with
             // it the LinkedFolder property that must be absent here.
             auto* bare = new CDatabaseTagFolder(&t.db, nullptr);
             bare->SetName("Bare");
             t.db.InsertTag(bare);
         },
         "name 'Bare' pLinkedFolderProperty is nullptr"},
        {"stray linked folder name", [](Integrity& t) { Set(*t.plant, "LinkedFolder", CValue("T", ET_WSTRING)); },
         "name 'Plant' is not linked to a template, but LinkedFolder = 'T'"},
        {"linked without name", [](Integrity& t) { Set(*t.linked, "LinkedFolder", CValue("", ET_WSTRING)); },
         "but LinkedFolder = ''"},
        {"linked template", [](Integrity& t) { t.linked->SetTemplateStatus(true); },
         "name 'L' is both marked as a template and linked to template folder"},
        {"template in template", [](Integrity& t) { t.Folder(*t.templateFolder, "Inner")->SetTemplateStatus(true); },
         "name 'Inner' is a child of template folder"},
        {"type refused in templates",
         [](Integrity& t) {
             // InsertTag takes the tag despite its type, so it is the validation that has to
             // report it.
             auto* refused = new CDatabaseTagDriver(&g_NoTemplate, &t.db, nullptr);
             refused->SetName("Refused");
             t.templateFolder->InsertTag(refused);
         },
         "(T.Refused) not allowed in a template folder"},
        {"index name", [](Integrity& t) { t.At("Plant.Other")->SetName("OTHER"); },
         "name 'OTHER' does not match folder index name 'Other'"},
        {"parent pointer", [](Integrity& t) { t.At("Plant.Other")->SetParentFolder(t.linked); },
         "(Other) parent"},
        {"database", [](Integrity& t) { t.At("Plant.Other")->CDatabaseTag::SetDatabase(nullptr); },
         "(Other) database (nil) does not parent's database"},
        {"not indexed", [](Integrity& t) { t.db.RemoveTagId(t.At("Plant.Other")->GetHostObjectId()); },
         "(Other) is not in database"},
        {"indexed as another",
         [](Integrity& t) {
             int const id = t.At("Plant.Other")->GetHostObjectId();
             // The id is freed and then given to Level, so looking up Other's id finds a different
             // tag rather than none.
             t.db.RemoveTagId(id);
             t.db.SetObjectId(id, t.At("Plant.Level"));
         },
         "(Other) does not match child tag"},
        {"counterpart missing",
         [](Integrity& t) {
             // The copy is deleted on the linked side while T.S.A remains, so the fault shows when
             // the template's children are compared with those of L.
             CDatabaseTagFolder* s = t.linked->FindFolderTag("S");
             s->DeleteTag(s->FindTag("A"));
         },
         "name 'A' no matching tag in linked folder"},
        {"counterpart of another type",
         [](Integrity& t) {
             CDatabaseTagFolder* s = t.linked->FindFolderTag("S");
             s->DeleteTag(s->FindTag("A"));
             // Same name, other type: the counterpart is found by name but must still be refused.
             t.Tag(*s, t.Type("InternalDigital"), "A");
         },
         "name 'A' matching linked tag"},
    };
    for (Row const& row : rows) {
        // A new tree for each row keeps the faults from piling up.
        Integrity tree;
        row.inject(tree);
        auto const [ok, text] = tree.Validate();
        EXPECT_FALSE(ok) << row.fault;
        EXPECT_NE(text.find(row.text), std::string::npos) << row.fault << ":\n" << text;
    }
}

TEST_F(Integrity, AStandbyTreeMergedFromTheMainPasses)
{
    StreamBuilder stream;
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    db.GetChildren(count, children);
    // The caller owns the array that GetChildren allocates, but not the tags it points to; this
    // frees the array alone.
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    // The number of top-level tags goes first and their subtrees follow, which is the form
    // MergeTagHierarchy is given to read below.
    stream.U32(count);
    for (unsigned int i = 0; i < count; ++i)
        children[i]->SaveTagHierarchy(CDatabaseTag::kPropertyLinkVersion, stream.out);
    Bytes const records = stream.Get();

    COutputLogToString standbyLog;
    CDatabase standby{drivers, nullptr, formats, parameters, &standbyLog};
    CConfigurationWriteLock standbyLock(standby.GetTagManager().GetConfigurationLock());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, records.data(), static_cast<unsigned>(records.size()));
    standby.MergeTagHierarchy(CDatabaseTag::kPropertyLinkVersion, in);
    // Merging is followed by the steps a tree needs before it can be validated: parent folder
    // names from the top down, then the links by name, and the blocks last, since the check
    // compares a block's full name with that of its tag.
    standby.ForEachChild([](CDatabaseTag& top) { top.UpdateParentFolder(""); });
    standby.LinkFoldersToTemplates(false);
    CErrorLogToString standbyErrors;
    DatabaseTagOperationCreateTagConfigurationAndData build(&standby, standbyErrors);
    standby.ForEachDriverTag(build, false);

    SetOfDatabaseTag visited;
    COutputLogToString faults;
    EXPECT_TRUE(standby.ValidateFolderAndChildren(visited, faults)) << faults.GetOutputLog();
    // Shows that the check went down into the linked folder, so the pass does not come from a tree
    // left empty by the merge.
    EXPECT_TRUE(visited.IsTagInSet(standby.FindTagByFullName("L.S.A")));
}

TEST_F(Integrity, DumpShowsTheTree)
{
    CTextOutputString out;
    templateFolder->DumpHierarchy(out);
    linked->DumpHierarchy(out);
    // Ids are handed out by the database, so the expected text looks them up instead of fixing
    // them.
    auto id = [&](char const* name) { return std::to_string(At(name)->GetHostObjectId()); };
    // One tab marks each level below the dumped folder. The arrow with the template's name stands
    // on L alone, not on the children copied into it.
    EXPECT_EQ(out.GetString(), "TagFolder (Template) 'T' Id " + id("T") + "\r\n" +
                                   "\tTagFolder 'S' Id " + id("T.S") + "\r\n" +
                                   "\t\tInternalAnalog 'A' Id " + id("T.S.A") + "\r\n" +
                                   "TagFolder 'L' Id " + id("L") + " -> 'T'\r\n" +
                                   "\tTagFolder 'S' Id " + id("L.S") + "\r\n" +
                                   "\t\tInternalAnalog 'A' Id " + id("L.S.A") + "\r\n");
}

} // namespace ZV_TEST_FILE_ID
