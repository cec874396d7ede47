/*
 * Exercises how the tag manager creates, keeps, remakes, renames and removes run-time tags as tags
 * in a database tree change. Test types registered at static initialization each bring one special
 * trait, such as a wrong block size, a throwing factory or a data size that can vary. A test
 * builds tags in the tree, edits a property, then passes the change on under the configuration
 * write lock and looks up the driver tag entry or the full name. Instance numbers, change counts
 * and log text then tell an in-place change from a new run-time tag.
 */
#include "TreeTestSupport.h"

#include "BaseTag.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Block sizes as the type's registered properties lay them out, and a
// factory of one run-time tag class, for the test types below.
template <MetadataTagType& Type>
void RegisteredSizes(unsigned int version, unsigned int& configuration, unsigned int& data)
{
    // The size is asked of the type's own layout at the version passed in, so a factory using this
    // function agrees with its registered properties even after a property is added to the type.
    configuration = MetadataTagMemoryLayout(version, Type).GetTotalSize();
    data = 0;
}
// Passed as the last argument of a creatable type, where g_Misfit and g_Refused give a lambda.
template <class RunTimeTag>
CBaseTag* Make(TagCreationContext& context)
{
    return new RunTimeTag(context);
}

// A run-time tag type whose factory disagrees with its registered
// properties about the configuration block's size.
MetadataTagType g_Misfit(g_TagDatabaseModule, "TdbMgrMisfit", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                         nullptr, 0);
// Objects at namespace scope in one source file are constructed from top to bottom, so a type has
// to stand above the creatable, property or run-time data object that takes it as an argument.
MetadataTagTypeCreatable g_MisfitCreatable(
    g_Misfit, static_cast<TagIcon>(1),
    [](unsigned int, unsigned int& configuration, unsigned int& data) {
        // The single wrong value. FaultyTypesAreReportedAndLeaveNoHalfTag expects it to give one
        // error while the CFakeTag is still made.
        configuration = 1;
        data = 0;
    },
    [](TagCreationContext& context) -> CBaseTag* { return new CFakeTag(context); });

// A type whose factory fails.
MetadataTagType g_Refused(g_TagDatabaseModule, "TdbMgrRefused", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                          nullptr, 0);
// The exception does not escape the manager: the tests expect an entry whose m_pDriverTag is null
// and a log line that ends in the text thrown here.
MetadataTagTypeCreatable g_RefusedCreatable(
    g_Refused, static_cast<TagIcon>(1),
    [](unsigned int, unsigned int& configuration, unsigned int& data) {
        configuration = 0;
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { throw std::runtime_error("no memory for it"); });

// Stands before WatchingTag, which returns it from GetMetadataTagType. Its creatable follows the
// class, because Make<WatchingTag> has to construct a complete type.
MetadataTagType g_Watcher(g_TagDatabaseModule, "TdbMgrWatcher", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                          nullptr, 0);

// A run-time tag type whose data ends in an array of elements without a
// size: its data block cannot be laid out.
unsigned int TwoElements(CZVObject const&)
{
    return 2;
}
MetadataTagType g_TextsData(g_TagDatabaseModule, "TdbMgrTextsData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
MetadataTagType g_Texts(g_TagDatabaseModule, "TdbMgrTexts", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                        nullptr, 0);
// The array length is asked of a function that receives the object, not fixed in the type.
// TwoElements answers 2 each time, so it is the ET_STRING element type that keeps the block from
// being laid out.
CMetadataTagRuntimeDataType g_TextsRunTime(g_Texts, g_TextsData, "TdbMgrTexts%uData", "pTexts", ET_STRING,
                                           TwoElements);
MetadataTagTypeCreatable g_TextsCreatable(g_Texts, static_cast<TagIcon>(1), RegisteredSizes<g_Texts>,
                                          Make<CFakeTag>);

// An alarm type without a run-time tag: one "ChangeFromNormal" alarm.
MetadataTagType g_AlarmData(g_TagDatabaseModule, "TdbMgrAlarmData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
CMetadataTagAlarm g_AlarmCondition(g_AlarmData, 2, "ChangeFromNormal", 1, {});
// No creatable is attached to this type. Its tags therefore have an entry with a null run-time
// tag, which ValidateDriverTags accepts here but reports for g_Refused, whose type is creatable.
MetadataTagType g_Alarm(g_TagDatabaseModule, "TdbMgrAlarm", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
CMetadataTagRuntimeDataType g_AlarmRunTime(g_Alarm, g_AlarmData);

// A run-time tag that keeps the reasons of its parent changes and the
// in-service notices of the tags that take it as their parent.
class WatchingTag : public CFakeTag {
public:
    using CFakeTag::CFakeTag;
    MetadataTagType const& GetMetadataTagType() const override { return g_Watcher; }
    // This hook and the next one only record the call; neither passes it on to CFakeTag.
    void OnParentChange(TagConfigChangeReason reason) override { m_Reasons.push_back(reason); }
    void DependantTagChangedInServiceState(CBaseTag* dependant, bool inService) override
    {
        m_InServiceNotices.push_back({dependant, inService});
    }
    // Grows in call order and is not emptied by the class. A test clears it just before the step
    // it measures, since creating the tags may already have added reasons.
    std::vector<TagConfigChangeReason> m_Reasons;
    std::vector<std::pair<CBaseTag*, bool>> m_InServiceNotices;
};

// A run-time tag whose next configuration puts it in or out of service.
MetadataTagType g_Switch(g_TagDatabaseModule, "TdbMgrSwitch", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                         nullptr, 0);
class SwitchingTag : public CFakeTag {
public:
    using CFakeTag::CFakeTag;
    MetadataTagType const& GetMetadataTagType() const override { return g_Switch; }
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override
    {
        // The state flips inside the configuration change, so IsInService gives the old answer
        // before this call and the new one after it. A test sets m_bNextInService first and then
        // updates the tag.
        CFakeTag::ChangeConfiguration(reason, configuration);
        m_bInService = m_bNextInService;
    }
    bool IsInService() const override { return m_bInService; }
    void OnChangeInServiceState(bool inService) override { m_Reported.push_back(inService); }
    // Both flags start as true, so a configuration change alone does not alter the state until a
    // test clears m_bNextInService.
    bool m_bInService = true;
    bool m_bNextInService = true;
    std::vector<bool> m_Reported;
};
// Set looks a property up by name and fails the test if it is absent, so a type whose tags are to
// be linked to a parent needs this registration. g_WatcherParent does the same for the watching
// type.
CZVObjPropertyType g_SwitchParent(g_Switch, "Parent", 100, nullptr, 0, 0x211, CValue("", ET_WSTRING));
MetadataTagTypeCreatable g_SwitchCreatable(g_Switch, static_cast<TagIcon>(1), RegisteredSizes<g_Switch>,
                                           Make<SwitchingTag>);

// A run-time tag type whose data block holds as many UDINTs as the test
// sets: its data size changes without a change of type.
unsigned int g_Counters = 2;
unsigned int CountersNow(CZVObject const&)
{
    // Read afresh on every call, so raising g_Counters from 2 to 3 makes the next data block built
    // for a g_Sized tag larger while its type stays the same.
    return g_Counters;
}
MetadataTagType g_SizedData(g_TagDatabaseModule, "TdbMgrSizedData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
MetadataTagType g_Sized(g_TagDatabaseModule, "TdbMgrSized", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                        nullptr, 0);
CMetadataTagRuntimeDataType g_SizedRunTime(g_Sized, g_SizedData, "TdbMgrSized%uData", "pCounters", ET_UDINT,
                                           CountersNow);
MetadataTagTypeCreatable g_SizedCreatable(g_Sized, static_cast<TagIcon>(1), RegisteredSizes<g_Sized>,
                                          Make<CFakeTag>);

CZVObjPropertyType g_WatcherParent(g_Watcher, "Parent", 100, nullptr, 0, 0x211, CValue("", ET_WSTRING));
MetadataTagTypeCreatable g_WatcherCreatable(g_Watcher, static_cast<TagIcon>(1), RegisteredSizes<g_Watcher>,
                                            Make<WatchingTag>);

struct TagManagerFixture : TreeFixture {
    // Bound to the manager of the database in TreeFixture; the base class is constructed before
    // this member, so db already exists.
    CTagManager& manager = db.GetTagManager();
    CErrorLogToString errors;

    TagManagerFixture() { FakePluginGetDriverType(); }

    CDatabaseTagDriver* FakeTag(CDatabaseTagFolder& parent, std::string const& name)
    {
        return Tag(parent, FakePluginTagType(), name);
    }

    // Changes the tag in the tree only; a test calls Update afterwards to bring the change to the
    // manager. The first field with exactly this name takes the value. FAIL returns from this
    // helper alone, so the calling test runs on, though marked as failed.
    void Set(CDatabaseTag& tag, std::string const& property, CValue const& value)
    {
        for (auto const& field : tag.GetDynamicFields())
            if (field->GetName() == property) {
                // Messages from setting the value are kept out of the fixture's errors, whose
                // count one of the tests checks.
                CErrorLogToNull ignored;
                field->SetPropertyValue(value, ignored);
                return;
            }
        FAIL() << "no property " << property;
    }

    // Holds the write lock just for this call. Tests that lock for direct manager calls do so in a
    // scope that ends before the next Update, so the lock is not taken twice on one thread.
    void Update(CDatabaseTag& tag, TagConfigChangeReason reason = TagConfigChangeClientEdit)
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.UpdateTagManagerForTag(&tag, reason, errors);
    }

    // Finds the entry by host object id, so a rename does not affect the lookup. A null result
    // means the manager has no entry for the tag; an entry can also exist with a null
    // m_pDriverTag, so tests check the two separately.
    DriverTagEntry const* Entry(CDatabaseTag const& tag)
    {
        return manager.FindDriverTagEntry(static_cast<unsigned int>(tag.GetHostObjectId()));
    }
};

// Follows one tag through creation, an in-place edit and a new parent name. The change count goes
// 1, 2 and back to 1, while the instance number goes 1, 1, 2: a new run-time tag starts its count
// again but takes the next instance number.
TEST_F(TagManagerFixture, ChangesKeepOrRecreateTheRunTimeTag)
{
    CDatabaseTagFolder* a = Folder(db, "A");
    CDatabaseTagDriver* tag = FakeTag(*a, "T");
    unsigned int const id = static_cast<unsigned int>(tag->GetHostObjectId());

    Update(*tag, TagConfigChangeClientCreate);
    DriverTagEntry const* entry = Entry(*tag);
    ASSERT_NE(entry, nullptr);
    CBaseTag* const first = entry->m_pDriverTag;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.FindDriverTag("A.T"), first);
    EXPECT_EQ(first->GetIdentification(), (TagIdentification{id, 1}));
    EXPECT_EQ(entry->m_ChangeCount, 1u);
    EXPECT_EQ(entry->m_pTagType, &FakePluginTagType());

    // A property change is taken in place.
    Set(*tag, "Offset", CValue(250u));
    Update(*tag);
    // The same address together with a raised change count shows that the existing object took the
    // new value.
    EXPECT_EQ(Entry(*tag)->m_pDriverTag, first);
    EXPECT_EQ(Entry(*tag)->m_ChangeCount, 2u);
    EXPECT_EQ(Entry(*tag)->m_Instance, 1u);

    // The folder is renamed: the run-time tag follows the name, then the
    // new parent name makes it again under a new instance number.
    std::string const before = log.GetOutputLog();
    a->SetName("B");
    a->UpdateParentFolder("");
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.RenameTagInTagManager("A.T", "B.T");
    }
    Update(*tag);
    entry = Entry(*tag);
    ASSERT_NE(entry->m_pDriverTag, nullptr);
    // The instance number proves the replacement. Comparing the new pointer with the first would
    // not, because an allocator may hand out a freed address again.
    EXPECT_EQ(entry->m_Instance, 2u);
    EXPECT_EQ(entry->m_ChangeCount, 1u);
    // A completion addressed to the first run-time tag does not match the
    // one that replaced it.
    EXPECT_NE(entry->m_pDriverTag->GetIdentification(), (TagIdentification{id, 1}));
    EXPECT_EQ(entry->m_pDriverTag->GetIdentification(), (TagIdentification{id, 2}));
    EXPECT_EQ(manager.GetDriverTags().size(), 1u);
    // The log was not cleared, so the search starts at its earlier length and only text written
    // since the rename can match.
    EXPECT_NE(log.GetOutputLog().find("Tag 'B.T' parent changed from 'A' to 'B' -> ReCreate tag",
                                      before.size()),
              std::string::npos)
        << log.GetOutputLog();
}

TEST_F(TagManagerFixture, ATagChangedInPlaceTellsItsDependants)
{
    CDatabaseTagDriver* parent = FakeTag(db, "P");
    CDatabaseTagDriver* child = Tag(db, g_Watcher, "C");
    // The value is given as ET_WSTRING, the type of the property's registered default.
    Set(*child, "Parent", CValue("P", ET_WSTRING));
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({parent, child}, TagConfigChangeClientCreate, errors);
    }
    auto* watcher = dynamic_cast<WatchingTag*>(manager.FindDriverTag("C"));
    ASSERT_NE(watcher, nullptr);
    // The link to the parent has to exist before the edit; without it the child would hear nothing
    // for a reason unrelated to the change under test.
    ASSERT_EQ(watcher->m_pParent, manager.FindDriverTag("P"));
    // Drops what creation recorded, so that the edit alone accounts for the single reason expected
    // below.
    watcher->m_Reasons.clear();

    Set(*parent, "Offset", CValue(10u));
    Update(*parent);
    EXPECT_EQ(watcher->m_Reasons, (std::vector<TagConfigChangeReason>{TagConfigChangeClientEdit}));
}

// The three tags form a chain: S has P as its parent, and C has S. Only S is updated; P records
// the in-service notices and C records the reasons of its parent's changes.
TEST_F(TagManagerFixture, InServiceChangesAreReportedToTheTagAndItsParentDependantsHearOfEveryChange)
{
    CDatabaseTagDriver* parent = Tag(db, g_Watcher, "P");
    CDatabaseTagDriver* source = Tag(db, g_Switch, "S");
    CDatabaseTagDriver* child = Tag(db, g_Watcher, "C");
    Set(*source, "Parent", CValue("P", ET_WSTRING));
    Set(*child, "Parent", CValue("S", ET_WSTRING));
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({parent, source, child}, TagConfigChangeClientCreate, errors);
    }
    auto* watchingParent = dynamic_cast<WatchingTag*>(manager.FindDriverTag("P"));
    auto* switching = dynamic_cast<SwitchingTag*>(manager.FindDriverTag("S"));
    auto* watcher = dynamic_cast<WatchingTag*>(manager.FindDriverTag("C"));
    ASSERT_NE(watchingParent, nullptr);
    ASSERT_NE(switching, nullptr);
    ASSERT_NE(watcher, nullptr);
    ASSERT_EQ(watcher->m_pParent, switching);
    ASSERT_EQ(switching->m_pParent, watchingParent);

    // Each step is a change taken in place; only a change of the in-service
    // state is reported, to the tag and its parent, but the dependant hears
    // of every change.
    using Notices = std::vector<std::pair<CBaseTag*, bool>>;
    struct Step {
        bool nextInService;
        std::vector<bool> reported;
        Notices parentNotices;
    } const steps[] = {
        {true, {}, {}},
        {false, {false}, {{switching, false}}},
        {false, {}, {}},
        {true, {true}, {{switching, true}}},
    };
    // Taken from the entry after creation, then raised by one for each step. The steps that leave
    // the state alone must count as changes too.
    unsigned int changeCount = Entry(*source)->m_ChangeCount;
    // Starting in service, the steps ask for true, false, false, true. The first and third repeat
    // the current state and report nothing; the second reports false and the fourth true, once to
    // S and once to P.
    for (Step const& step : steps) {
        SCOPED_TRACE(step.nextInService);
        switching->m_Reported.clear();
        watcher->m_Reasons.clear();
        watchingParent->m_InServiceNotices.clear();
        switching->m_bNextInService = step.nextInService;
        Update(*source);
        // Besides showing that the change was taken in place, this guards the later steps, which
        // go on using the switching pointer.
        EXPECT_EQ(manager.FindDriverTag("S"), switching);
        EXPECT_EQ(Entry(*source)->m_ChangeCount, ++changeCount);
        EXPECT_EQ(switching->m_Reported, step.reported);
        EXPECT_EQ(watchingParent->m_InServiceNotices, step.parentNotices);
        EXPECT_EQ(watcher->m_Reasons, (std::vector<TagConfigChangeReason>{TagConfigChangeClientEdit}));
    }
}

TEST_F(TagManagerFixture, ADataSizeChangeMakesANewRunTimeTag)
{
    // The count is a global shared by the tests in this program, so the test sets its starting
    // value instead of relying on it.
    g_Counters = 2;
    CDatabaseTagDriver* tag = Tag(db, g_Sized, "Sized");
    unsigned int const id = static_cast<unsigned int>(tag->GetHostObjectId());
    Update(*tag, TagConfigChangeClientCreate);
    // A second update lifts the change count to 2, so that its return to 1 after the size change
    // is visible.
    Update(*tag);
    ASSERT_NE(Entry(*tag), nullptr);
    CBaseTag* const first = Entry(*tag)->m_pDriverTag;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Entry(*tag)->m_ChangeCount, 2u);
    unsigned int const before = tag->GetTagConfigurationAndData().GetDataSize();

    g_Counters = 3;
    log.Clear();
    Update(*tag);
    // Put back straight after the update and before the next ASSERT, which could leave the test
    // early and let the value 3 leak into others.
    g_Counters = 2;
    unsigned int const after = tag->GetTagConfigurationAndData().GetDataSize();
    ASSERT_GT(after, before);
    DriverTagEntry const* entry = Entry(*tag);
    ASSERT_NE(entry->m_pDriverTag, nullptr);
    EXPECT_EQ(entry->m_Instance, 2u);
    EXPECT_EQ(entry->m_ChangeCount, 1u);
    EXPECT_EQ(entry->m_DataSize, after);
    EXPECT_EQ(entry->m_pDriverTag->GetIdentification(), (TagIdentification{id, 2}));
    EXPECT_EQ(manager.FindDriverTag("Sized"), entry->m_pDriverTag);
    EXPECT_EQ(manager.GetDriverTags().size(), 1u);
    // The expected text is built from the measured sizes, so the test does not depend on how many
    // bytes the block takes.
    EXPECT_NE(log.GetOutputLog().find("Tag 'Sized' data size changed from " + std::to_string(before) + " to " +
                                      std::to_string(after) + " -> ReCreate tag"),
              std::string::npos)
        << log.GetOutputLog();
}

// Each row also breaks the rules checked after its own, so the logged line shows which check
// answers first. Row one differs in type, size and parent, row two in size and parent, row three
// in parent only and row four in version only; the last differs in nothing and must log nothing.
TEST_F(TagManagerFixture, ReCreationChecksInOrder)
{
    CDatabaseTagDriver* tag = FakeTag(db, "T");
    Update(*tag, TagConfigChangeClientCreate);
    // The reference is used for all rows. That works because the test only asks
    // CheckForReCreateTag for its verdict and does not update the tag again.
    DriverTagEntry const& entry = *Entry(*tag);
    CTagConfigurationAndData const& current = tag->GetTagConfigurationAndData();
    TagConfiguration sameParent = current;
    TagConfiguration otherParent = current;
    otherParent.SetParentFullName("Elsewhere");
    TagConfiguration olderVersion(current.GetVersion() - 1, {1, 2, 3}, {});
    // Given the same parent name as the current configuration; otherwise the parent check would
    // answer before the version check is reached.
    olderVersion.SetParentFullName(current.GetParentFullName());
    unsigned int const size = entry.m_DataSize;

    struct Case {
        MetadataTagType const* type;
        unsigned int dataSize;
        TagConfiguration const* previous;
        bool recreate;
        std::string line;
    } const cases[] = {
        {&g_Misfit, size + 1, &otherParent, true, "Tag 'T' changed from FakeTimerTag to TdbMgrMisfit -> ReCreate tag"},
        {entry.m_pTagType, size + 1, &otherParent, true, "Tag 'T' data size changed from " + std::to_string(size) +
                                                              " to " + std::to_string(size + 1) + " -> ReCreate tag"},
        {entry.m_pTagType, size, &otherParent, true, "Tag 'T' parent changed from 'Elsewhere' to '' -> ReCreate tag"},
        {entry.m_pTagType, size, &olderVersion, true, "Tag 'T' configuration change to 'version " +
                                                          std::to_string(current.GetVersion() - 1) + " to " +
                                                          std::to_string(current.GetVersion()) +
                                                          "' -> ReCreate tag"},
        {entry.m_pTagType, size, &sameParent, false, ""},
    };
    for (Case const& c : cases) {
        log.Clear();
        EXPECT_EQ(manager.CheckForReCreateTag("T", entry, c.type, c.dataSize, *c.previous, current), c.recreate)
            << c.line;
        if (c.recreate) {
            EXPECT_NE(log.GetOutputLog().find(c.line), std::string::npos) << log.GetOutputLog();
        } else {
            EXPECT_EQ(log.GetOutputLog(), "");
        }
    }

    // The same name and configuration in another tag's blocks: the run-time
    // tag writes into the blocks it was made on, so it is made again.
    CTagConfigurationAndData replaced(manager);
    replaced.ReplaceConfiguration(current);
    log.Clear();
    EXPECT_TRUE(manager.CheckForReCreateTag("T", entry, entry.m_pTagType, size, sameParent, replaced));
    EXPECT_NE(log.GetOutputLog().find("Tag 'T' data block replaced -> ReCreate tag"), std::string::npos)
        << log.GetOutputLog();
}

TEST_F(TagManagerFixture, TemplateFoldersRunNothing)
{
    CDatabaseTagFolder* folder = Folder(db, "F");
    CDatabaseTagDriver* tag = FakeTag(*folder, "T");
    Update(*tag, TagConfigChangeClientCreate);
    ASSERT_NE(manager.FindDriverTag("F.T"), nullptr);

    // This type has no run-time tag to look for, so its presence is checked in the alarm manager.
    CDatabaseTagDriver* alarm = Tag(*folder, g_Alarm, "Alarm");
    Update(*alarm, TagConfigChangeClientCreate);
    ASSERT_NE(db.GetAlarmManager().FindTag(alarm), nullptr);

    // Changes the tree alone. The updates that follow find both tags inside a template folder and
    // must take them out of the manager instead of reconfiguring them.
    folder->SetTemplateStatus(true);
    Update(*tag);
    Update(*alarm);
    EXPECT_EQ(manager.FindDriverTag("F.T"), nullptr);
    EXPECT_EQ(Entry(*tag), nullptr);
    EXPECT_EQ(db.GetAlarmManager().FindTag(alarm), nullptr);
}

TEST_F(TagManagerFixture, RemovingAnUnknownNameDoesNothing)
{
    CDatabaseTagDriver* tag = FakeTag(db, "T");
    Update(*tag, TagConfigChangeClientCreate);
    CConfigurationWriteLock lock(manager.GetConfigurationLock());
    manager.RemoveTag("Unknown");
    // A trailing dot makes this a different name: it must not be cut down to "T", nor read as
    // everything below "T".
    manager.RemoveTag("T.");
    EXPECT_NE(manager.FindDriverTag("T"), nullptr);
    EXPECT_NE(Entry(*tag), nullptr);
    // The overload taking the database tag clears both the name and the entry found by id.
    manager.RemoveTag(*tag);
    EXPECT_EQ(manager.FindDriverTag("T"), nullptr);
    EXPECT_EQ(Entry(*tag), nullptr);
}

// The list also holds a create and a rename for "Kept". This call must pass over them, so "Kept"
// is still found under its old name, and a delete of a name the manager does not know has no
// effect.
TEST_F(TagManagerFixture, LinkedDeletesRemoveOnlyDeletedTags)
{
    CDatabaseTagDriver* kept = FakeTag(db, "Kept");
    CDatabaseTagDriver* gone = FakeTag(db, "Gone");
    CConfigurationWriteLock lock(manager.GetConfigurationLock());
    db.PropagateNewTagsToTheTagManager({kept, gone}, TagConfigChangeClientCreate, errors);
    LinkedTagChanges linked;
    linked.AddLinkedTagCreate("", "Kept", "FakeTimerTag", static_cast<TagIcon>(1));
    linked.AddLinkedTagRename("Kept", "Other");
    linked.AddLinkedTagDelete("Gone");
    linked.AddLinkedTagDelete("NeverThere");
    db.PropagateDeleteTagActionsToTheTagManager(linked);
    EXPECT_NE(manager.FindDriverTag("Kept"), nullptr);
    EXPECT_EQ(manager.FindDriverTag("Gone"), nullptr);
    EXPECT_EQ(Entry(*gone), nullptr);
}

TEST_F(TagManagerFixture, RenameMovesTheNameAndWhatIsBelowIt)
{
    CDatabaseTagDriver* tag = FakeTag(db, "T");
    Update(*tag, TagConfigChangeClientCreate);
    CConfigurationWriteLock lock(manager.GetConfigurationLock());
    // Leaves the manager without run-time tags, so the list read after the rename holds just those
    // made below. The tag itself stays in the tree and lends its configuration to them.
    manager.RemoveTag(*tag);
    // Run-time tags under names the tree would give a folder and its
    // contents, all over the one configuration.
    // "A-b" and "A/" sort next to "A." and stay.
    std::vector<std::string> const names = {"A", "A.x", "a.X.y", "AB", "B.A", "A-b", "A/"};
    // Sized once and not grown afterwards, so the entries handed to ProcessCreateNewTag keep their
    // addresses. That call fills in m_pDriverTag, which the check on entries[2] relies on.
    std::vector<DriverTagEntry> entries(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        entries[i].m_pConfiguration = &tag->GetTagConfigurationAndData();
        entries[i].m_pTagType = &FakePluginTagType();
        manager.ProcessCreateNewTag(names[i], {static_cast<uint32_t>(100 + i), 1}, TagConfigChangeClientCreate,
                                    nullptr, nullptr, nullptr, entries[i]);
    }
    manager.RenameTag("A", "Bee");

    std::vector<std::string> after;
    for (CBaseTag* runTime : manager.GetDriverTags())
        after.push_back(runTime->GetFullName());
    // "A" becomes "Bee" and "A.x" becomes "Bee.x". "a.X.y" matches without regard to case, and
    // only its first component is replaced, giving "Bee.X.y". "AB" has no dot after the "A", and
    // in "B.A" the "A" is not the first component, so both stay. The list comes back in name
    // order, so the renamed tags must also have moved to their new places.
    EXPECT_EQ(after, (std::vector<std::string>{"A-b", "A/", "AB", "B.A", "Bee", "Bee.x", "Bee.X.y"}));
    // Asked for with a small "x" although the tag is named "Bee.X.y": finding by name ignores
    // case, even after a rename.
    EXPECT_EQ(manager.FindDriverTag("Bee.x.y"), entries[2].m_pDriverTag);
    EXPECT_EQ(manager.FindDriverTag("A.x"), nullptr);
}

TEST_F(TagManagerFixture, NewTagsLoadTheirFilesGroupByGroup)
{
    CDatabaseTagDriver* first = FakeTag(db, "One");
    CDatabaseTagDriver* second = FakeTag(db, "Two");
    // With no tags to create, not even the group lines may be logged.
    db.PropagateNewTagsToTheTagManager({}, TagConfigChangeClientCreate, errors);
    EXPECT_EQ(log.GetOutputLog(), "");

    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({first, second}, TagConfigChangeClientCreate, errors);
    }
    EXPECT_NE(manager.FindDriverTag("One"), nullptr);
    EXPECT_NE(manager.FindDriverTag("Two"), nullptr);
    std::string const& text = log.GetOutputLog();
    size_t at = 0;
    for (char const* line : {"Load tag file group 3...", "Load tag file group 2...", "Load tag file group 1...",
                             "Load tag file group 0..."}) {
        // Each search starts where the previous line was found, so the groups have to appear in
        // the order 3, 2, 1, 0 and not merely be present.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

TEST_F(TagManagerFixture, FaultyTypesAreReportedAndLeaveNoHalfTag)
{
    CDatabaseTagDriver* misfit = Tag(db, g_Misfit, "Misfit");
    Update(*misfit, TagConfigChangeClientCreate);
    // Checked before the refused tag is created, so the count belongs to the size mismatch alone.
    EXPECT_EQ(errors.GetErrorCount(), 1u);
    EXPECT_NE(errors.GetErrorLog().find("Tag type 'TdbMgrMisfit', metadata defines the Configuration size is"),
              std::string::npos)
        << errors.GetErrorLog();
    EXPECT_NE(manager.FindDriverTag("Misfit"), nullptr);

    CDatabaseTagDriver* refused = Tag(db, g_Refused, "Refused");
    Update(*refused, TagConfigChangeClientCreate);
    EXPECT_EQ(manager.FindDriverTag("Refused"), nullptr);
    // The failed creation leaves the entry in place but without a run-time tag, and the name finds
    // nothing.
    ASSERT_NE(Entry(*refused), nullptr);
    EXPECT_EQ(Entry(*refused)->m_pDriverTag, nullptr);
    EXPECT_NE(log.GetOutputLog().find("*** Tag 'Refused' of type TdbMgrRefused not created: no memory for it"),
              std::string::npos)
        << log.GetOutputLog();
}

TEST_F(TagManagerFixture, ValidationFindsEntriesWithoutTheirRunTimeTag)
{
    CDatabaseTagDriver* kept = FakeTag(db, "Kept");
    CDatabaseTagDriver* lost = FakeTag(db, "Lost");
    CDatabaseTagDriver* alarm = Tag(db, g_Alarm, "Alarm");
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        db.PropagateNewTagsToTheTagManager({kept, lost, alarm}, TagConfigChangeClientCreate, errors);
    }
    // A type that makes no run-time tag keeps an entry without one.
    ASSERT_NE(Entry(*alarm), nullptr);
    CBaseTag* const lostRunTime = manager.FindDriverTag("Lost");
    ASSERT_NE(lostRunTime, nullptr);

    COutputLogToString check;
    std::set<CBaseTag const*> runtimeTags;
    EXPECT_TRUE(manager.ValidateDriverTags(runtimeTags, check));
    EXPECT_EQ(check.GetOutputLog(), "");
    // Three tags were created but two are collected, as the alarm has no run-time tag.
    EXPECT_EQ(runtimeTags, (std::set<CBaseTag const*>{manager.FindDriverTag("Kept"), lostRunTime}));

    // The run-time tag leaves the collection behind its entry's back; a
    // creatable type whose factory failed has an entry without one.
    CDatabaseTagDriver* refused = Tag(db, g_Refused, "Refused");
    Update(*refused, TagConfigChangeClientCreate);
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        // Removes the run-time tag from the manager's collection but leaves the entry for "Lost"
        // pointing to it. From here on lostRunTime is not dereferenced.
        manager.DeleteDriverTag(lostRunTime);
    }
    // ValidateDriverTags fills this set, so it is emptied before the second run. The check log
    // needs no clearing, having just been found empty.
    runtimeTags.clear();
    EXPECT_FALSE(manager.ValidateDriverTags(runtimeTags, check));
    std::string const& text = check.GetOutputLog();
    // Each piece is searched from the start of the text, so their order does not matter. The
    // address after "Tag 0x" differs from run to run and is left out.
    for (std::string const& line :
         {"DriverTag entry " + std::to_string(lost->GetHostObjectId()) + ": Tag 0x",
          std::string(" not found in m_AllTagsIndexFullName"),
          "DriverTag entry " + std::to_string(refused->GetHostObjectId()) +
              ": pTag is nullptr, tag type is 'TdbMgrRefused'"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The colon ends the number: without it, an entry with id 1 would also be found in a line
    // about entry 12.
    EXPECT_EQ(text.find("DriverTag entry " + std::to_string(kept->GetHostObjectId()) + ":"), std::string::npos);
    EXPECT_EQ(text.find("DriverTag entry " + std::to_string(alarm->GetHostObjectId()) + ":"), std::string::npos);
}

TEST_F(TagManagerFixture, ATestCommentReachesEveryDriverTask)
{
    CDatabaseTagDriver* tag = FakeTag(db, "T");
    Update(*tag, TagConfigChangeClientCreate);
    // The one fake tag is enough to give the manager a driver instance; without one there would be
    // nothing to receive the comment.
    ASSERT_EQ(manager.GetDriverInstances().size(), 1u);
    log.Clear();
    manager.SendTestCommentToLogFiles("-- marker line --");
    EXPECT_NE(log.GetOutputLog().find("-- marker line --"), std::string::npos) << log.GetOutputLog();
}

TEST_F(TagManagerFixture, ABlockThatCannotBeBuiltRunsNothing)
{
    CDatabaseTagDriver* tag = Tag(db, g_Texts, "Texts");
    // A run-time tag left from before the type's data could not be laid out.
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        // The creation step is called directly with an entry filled in by hand, because Update
        // builds the data block first and would not get as far as making a run-time tag for this
        // type.
        DriverTagEntry entry;
        entry.m_pConfiguration = &tag->GetTagConfigurationAndData();
        entry.m_pTagType = &g_Texts;
        manager.ProcessCreateNewTag("Texts", {static_cast<uint32_t>(tag->GetHostObjectId()), 1},
                                    TagConfigChangeClientCreate, nullptr, nullptr, nullptr, entry);
    }
    // Makes sure there is something to remove, so that the null result after the update means
    // removal and not a tag that was never made.
    ASSERT_NE(manager.FindDriverTag("Texts"), nullptr);

    Update(*tag);
    EXPECT_EQ(manager.FindDriverTag("Texts"), nullptr);
    EXPECT_EQ(Entry(*tag), nullptr);
    // The failed build leaves no partial data block behind: the size is 0 and there is no layout,
    // to match the missing entry.
    EXPECT_EQ(tag->GetTagConfigurationAndData().GetDataSize(), 0u);
    EXPECT_EQ(tag->GetTagConfigurationAndData().GetDataLayout(), nullptr);
    EXPECT_NE(log.GetOutputLog().find("*** Tag 'Texts' configuration not built: "), std::string::npos)
        << log.GetOutputLog();
}

} // namespace ZV_TEST_FILE_ID
