/*
 * Exercises a tag database's alarm index with GoogleTest: which tags it holds, what clients may
 * read, how subscriptions cache alarms and receive events, and how the index validates itself. The
 * metadata objects define tag types with known alarm layouts, and WriteRecord stands in for a
 * running alarm tag by writing raw bytes into its data block. A tag must be built before it has a
 * layout to write through, and a query sees the records as they are at that moment. Subscriptions
 * are keyed by client link and id and outlive a caller's reference, so table rows reusing a key
 * share cache and filter.
 */
#include "AlarmCache.h"
#include "AlarmFilter.h"
#include "AlarmListSummary.h"
#include "AlarmManager.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmSelectedAttributes.h"
#include "ClientAccessContext.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDatabaseModule.h"
#include "TagDatabaseSummary.h"
#include "TreeTestSupport.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVObjPropertyType.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A level alarm's run-time data: a value, a one-byte threshold (so that the
// alarm records start at the odd offset 19), then the records of "Level"
// (category 1, two sub-conditions) and "BadQuality" (category 7).
MetadataTagType g_LevelData(g_TagDatabaseModule, "DbAlmLevelData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
CZVObjPropertyType g_LevelValue(g_LevelData, "SourceValue", 100, nullptr, 6400, 0x10C, CValue(0.0));
// Being one byte wide at offset 18, this field pushes the first record to offset 19. Its id 6401
// is what a client selects to receive the run-time value as an alarm attribute.
CZVObjPropertyType g_LevelThreshold(g_LevelData, "Threshold", 100, nullptr, 6401, 0xC, CValue(uint8_t(0)));
// The second argument is the event category that filters and attribute selections refer to. A
// record names a sub-condition by its place in this list, counted from 1: 1 is HiHi, 2 is Hi, and
// 0 gives an empty name.
CMetadataTagAlarm g_LevelAlarm(g_LevelData, 1, "Level", 1,
                               {{"HiHi", 350, "Value > HiHi", "700"}, {"Hi", 351, "Value > Hi", "500"}});
// Comes second in layout order, so WriteRecord reaches it with index 1. Its separate category lets
// a test pick one of the two alarms of the same tag.
CMetadataTagAlarm g_QualityAlarm(g_LevelData, 7, "BadQuality", 1, {});

MetadataTagType g_Level(g_TagDatabaseModule, "DbAlmLevel", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
// A value that begins with a dot is relative to the tag's folder: ".Overview" on Area.Tank is
// reported as Area.Overview.
CZVObjPropertyType g_LevelGraphic(g_Level, "AlarmGraphic", 100, nullptr, 6402, 0x11, CValue("", ET_WSTRING));
// Lives in the configuration, not in the run-time data, so together with Threshold it covers both
// places an attribute value can come from. The default 5 is what the attribute test reads back as
// an ET_DINT.
CZVObjPropertyType g_LevelArea(g_Level, "Area", 100, nullptr, 6403, 0x1, CValue(5));
// The alarms are declared on the data type, and this link is what connects them to tags of type
// g_Level.
CMetadataTagRuntimeDataType g_LevelRuntime(g_Level, g_LevelData);

// Another alarm type, with a layout of its own: one "ChangeFromNormal" alarm.
MetadataTagType g_DigitalData(g_TagDatabaseModule, "DbAlmDigitalData", 100, MetadataTagBaseData(), nullptr, 0,
                              nullptr, 0);
CMetadataTagAlarm g_DigitalAlarm(g_DigitalData, 2, "ChangeFromNormal", 1, {});
MetadataTagType g_Digital(g_TagDatabaseModule, "DbAlmDigital", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
CMetadataTagRuntimeDataType g_DigitalRuntime(g_Digital, g_DigitalData);

// Declares no alarms. A tag of this type must stay out of the index, and an indexed tag retyped to
// it must leave.
MetadataTagType g_Plain(g_TagDatabaseModule, "DbAlmPlain", 100, MetadataTagWord(), nullptr, 0, nullptr, 0);

// One alarm record as a run-time alarm tag writes it.
struct Record {
    // Bit 1 is enabled, bit 2 active and bit 4 acknowledged. So 3 is an active alarm awaiting
    // acknowledgement, 7 the same alarm acknowledged, and 1 enabled and unacknowledged but no
    // longer active.
    uint8_t state = 0;
    uint16_t severity = 0;
    // Compared with the last number a client has seen. The default 0 is never above a client's
    // number, so a record must set it to count as newly active.
    uint32_t sequence = 0;
    // Counted from 1 in the order of the alarm's sub-conditions; 0 means none.
    uint8_t subCondition = 0;
    char const* message = "";
    // Milliseconds as GetVMTimeMS returns them. WriteRecord derives the update time from this
    // value.
    int64_t activeTime = 0;
    char const* actor = "";
    uint16_t quality = 192;
    uint32_t colour = 0;
};

// The type of the argument decides how many bytes are written, so callers must pass exactly the
// width of the field: a uint16_t fills 2 bytes, an int64_t 8. Copying avoids an unaligned store,
// since a byte pointer promises no alignment for T.
template <typename T> void Put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// Stores a 16-bit count followed by one 16-bit unit per character, without a terminator: "High"
// takes 2 + 4 * 2 = 10 bytes. Nothing checks the room of the field, so a message must stay within
// 80 characters and an actor within 32, or the text runs into the fields behind it. Widening char
// by char is right for ASCII only.
void PutText(uint8_t* at, char const* text)
{
    uint16_t const count = static_cast<uint16_t>(std::strlen(text));
    Put(at, count);
    for (uint16_t i = 0; i < count; ++i)
        Put(at + 2 + 2 * i, static_cast<uint16_t>(text[i]));
}

// Writes the record of alarm `index` (layout order) into the tag's data
// block at the offsets a record has.
void WriteRecord(CDatabaseTag& tag, unsigned index, Record const& r)
{
    CTagConfigurationAndData& data = tag.GetTagConfigurationAndData();
    // The offset comes from the tag's current layout, so the tag must have been built for its
    // present type. An index beyond the type's alarms makes at() throw.
    unsigned const offset = data.GetDataLayout()->GetAlarmsInOrder().at(index).m_Offset;
    // The whole record is built here and written in one go. Bytes not set below become zero, so
    // nothing of a record written earlier by another table row survives.
    uint8_t bytes[420] = {};
    PutText(bytes, r.message);
    // The message takes a 2-byte count and 80 units of 2 bytes, 162 in all, which puts the
    // sub-condition at 162 and the state directly after it.
    bytes[162] = r.subCondition;
    bytes[163] = r.state;
    Put(bytes + 164, r.severity);
    Put(bytes + 166, r.quality);
    // Read back as m_AcknowledgeRequired.
    bytes[168] = 1;
    Put(bytes + 172, r.colour);
    // The update time is 5 ms after the active time so that a reader mixing up the two fields is
    // noticed: an active time of 4000 gives 4005.
    Put(bytes + 176, r.activeTime + 5);
    Put(bytes + 184, r.activeTime);
    // A fixed cookie that the cache test expects back. The explicit type makes Put write 4 bytes.
    Put(bytes + 216, uint32_t(77));
    PutText(bytes + 220, r.actor);
    // The last field: 416 plus 4 bytes ends the record at 420, the size of the buffer.
    Put(bytes + 416, r.sequence);
    data.GetData().UpdateData(offset, bytes, sizeof bytes);
}

// A value as its type and the raw bytes of a number of at most 4 bytes.
std::pair<int, int32_t> Raw(CValue const& value)
{
    // Starts at zero because a one-byte value fills only the first byte. On a little-endian
    // machine the result is then the number itself, such as 42 for the threshold.
    int32_t raw = 0;
    EXPECT_TRUE(value.GetRawData(reinterpret_cast<unsigned char*>(&raw), value.GetType() == ET_USINT ? 1 : 4));
    return {value.GetType(), raw};
}

// Common ground of the tests: the tree fixture's database with its alarm index, plus helpers that
// build tags and reduce query results to values that are easy to compare.
struct Alarms : TreeFixture {
    AlarmManager& index = db.GetAlarmManager();
    // Holds the acknowledge right for every zone. Alarms are shown only to clients with that
    // right, so tests not concerned with access use this context to see everything.
    CClientAccessContext acknowledger{"op", CSecuritySettingsAccessRights::Acknowledge};

    // Creates the tag and builds its configuration and data, which gives it the layout that
    // WriteRecord needs. The tag is not yet indexed; the caller does that with AddNewTag or
    // AddTagsOfTree.
    CDatabaseTagDriver* AlarmTag(CDatabaseTagFolder& parent, std::string const& name,
                                 MetadataTagType const& type = g_Level)
    {
        CDatabaseTagDriver* tag = Tag(parent, type, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }

    // Rebuilds after the type change so that the tag's layout belongs to the new type. The index
    // is not told, which leaves its entry describing the old type until the test calls it.
    void Retype(CDatabaseTagDriver& tag, MetadataTagType const& type)
    {
        tag.SetObjectType(&type);
        tag.BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    }

    // The tag's user-rights zone: the first byte of its base configuration.
    static void SetZone(CDatabaseTag& tag, uint8_t zone)
    {
        CTagConfigurationAndData& data = tag.GetTagConfigurationAndData();
        data.ReplaceConfiguration(BuildTagConfiguration(*data.GetConfigurationLayout(), zone, {}));
    }

    // The index gives its size only as text in the database summary, so the count is parsed from
    // the single "Alarm Tags" sample.
    unsigned AlarmTagCount() const
    {
        TagDatabaseSummary summary;
        index.GetTagDatabaseSummary(summary);
        EXPECT_EQ(summary.GetSamples().size(), 1u);
        EXPECT_EQ(summary.GetSamples().at(0).m_Name, "Alarm Tags");
        return static_cast<unsigned>(std::stoul(summary.GetSamples().at(0).m_Value));
    }

    // Returns the newly active alarms as "source/condition", for example "Area.Tank/Level", in the
    // order of the report. `last` is the highest sequence number the client already knows; 0 asks
    // for every alarm with a number.
    std::vector<std::string> Newly(CClientAccessContext const& context, uint32_t last,
                                   CAlarmFilter const& filter = CAlarmFilter())
    {
        AlarmNewlyActiveReport report;
        index.GetNewlyActiveAlarms(context, last, filter, report);
        std::vector<std::string> names;
        for (auto const& alarm : report.GetAlarms())
            names.push_back(alarm.m_Source + "/" + alarm.m_ConditionName);
        return names;
    }
};

// A fresh tree and index for each row of a table.
struct FreshTree final : Alarms {
    // GoogleTest leaves TestBody pure virtual, so an empty one is needed to create the fixture as
    // a plain local object. The framework does not run SetUp or TearDown for such an object.
    void TestBody() override {}
};

// Holds the reference FindOrCreate gives and releases it at the end.
struct SubscriptionRef {
    // Finds the subscription with this key or creates it. The index keeps a reference of its own,
    // so releasing this one does not remove the subscription; only a delete call does.
    SubscriptionRef(AlarmManager& manager, uint32_t link, uint32_t id)
        : m_p(manager.FindOrCreateAlarmEventSubscription(link, id))
    {
    }
    ~SubscriptionRef() { m_p->Release(); }
    // A copy would release the same reference a second time.
    SubscriptionRef(SubscriptionRef const&) = delete;
    SubscriptionRef& operator=(SubscriptionRef const&) = delete;
    CAlarmEventSubscription* operator->() const { return m_p; }
    CAlarmEventSubscription& operator*() const { return *m_p; }
    CAlarmEventSubscription* m_p;
};

// Covers the walk over a whole tree. Folders, the tag without alarms and the tag below a template
// folder must be passed over, while both alarm types are taken in.
TEST_F(Alarms, OnlyAlarmTagsOutsideTemplatesAreIndexed)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    CDatabaseTagDriver* level = AlarmTag(*area, "Tank");
    CDatabaseTagDriver* digital = AlarmTag(*area, "Valve", g_Digital);
    CDatabaseTagDriver* plain = AlarmTag(*area, "Word", g_Plain);
    CDatabaseTagDriver* inTemplate = AlarmTag(*templates, "Tank");

    index.AddTagsOfTree(&db);
    EXPECT_EQ(AlarmTagCount(), 2u);
    EXPECT_NE(index.FindTag(level), nullptr);
    EXPECT_NE(index.FindTag(digital), nullptr);
    for (CDatabaseTag const* tag : std::vector<CDatabaseTag const*>{&db, area, templates, plain, inTemplate})
        EXPECT_EQ(index.FindTag(tag), nullptr) << tag->GetFullName();
    // The full name leaves out the database root, and the entry refers to the tag's own layout
    // object, not to an equal one.
    EXPECT_EQ(index.FindTag(level)->m_FullName, "Area.Tank");
    EXPECT_EQ(index.FindTag(level)->m_pLayout, level->GetTagConfigurationAndData().GetDataLayout());

    // Both indexed tags lie below Area, so removing that one subtree must empty the index.
    index.RemoveTagsOfTree(area);
    EXPECT_EQ(AlarmTagCount(), 0u);
}

// Each change is applied to an indexed tag whose alarms two subscriptions
// hold in their caches: one passes every condition, the other only sources
// below "Other". The tag manager then calls AddNewTag (or the index
// operation named).
TEST_F(Alarms, ChangesOfAnIndexedTagTellOnlyPassingSubscriptionsOfTheOldEntry)
{
    enum class Call { AddNewTag, RemoveTag, ClearTags };
    struct Case {
        char const* change;
        // A plain function pointer, so the lambdas cannot capture; the fixture and the tag are
        // passed in instead.
        void (*apply)(FreshTree& fixture, CDatabaseTagDriver& tag);
        Call call;
        // Whether the unfiltered subscription must see the old alarms marked as deleted. Clearing
        // the index for a replaced configuration drops the entries without telling anyone, unlike
        // RemoveTag.
        bool deletedForwarded;
        char const* indexedAs; // null: no longer indexed
    } const cases[] = {
        {"nothing changed", [](FreshTree&, CDatabaseTagDriver&) {}, Call::AddNewTag, false, "Area.Tank"},
        {"renamed", [](FreshTree&, CDatabaseTagDriver& t) { t.SetName("Tank2"); }, Call::AddNewTag, true,
         "Area.Tank2"},
        {"retyped to another alarm type", [](FreshTree& f, CDatabaseTagDriver& t) { f.Retype(t, g_Digital); },
         Call::AddNewTag, true, "Area.Tank"},
        {"retyped to a type without alarms", [](FreshTree& f, CDatabaseTagDriver& t) { f.Retype(t, g_Plain); },
         Call::AddNewTag, true, nullptr},
        {"its folder became a template",
         [](FreshTree&, CDatabaseTagDriver& t) { t.GetParentFolder()->SetTemplateStatus(true); }, Call::AddNewTag,
         true, nullptr},
        {"removed", [](FreshTree&, CDatabaseTagDriver&) {}, Call::RemoveTag, true, nullptr},
        {"configuration replaced", [](FreshTree&, CDatabaseTagDriver&) {}, Call::ClearTags, false, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.change);
        // Each row changes the tree in its own way, so it gets a new database and index.
        FreshTree fixture;
        CDatabaseTagDriver* tag = fixture.AlarmTag(*fixture.Folder(fixture.db, "Area"), "Tank");
        fixture.index.AddNewTag(tag);
        WriteRecord(*tag, 0, {.state = 3, .severity = 500, .sequence = 1});
        WriteRecord(*tag, 1, {.state = 1, .severity = 200, .sequence = 2});
        SubscriptionRef all(fixture.index, 1, 1);
        SubscriptionRef other(fixture.index, 1, 2);
        // Both caches are still empty, so this call fills them from the records even without
        // asking for a refresh.
        fixture.index.GetAlarms(fixture.acknowledger, nullptr, nullptr, false, *all);
        // Fill the second cache first, then narrow its filter without a
        // refresh of the cache.
        fixture.index.GetAlarms(fixture.acknowledger, nullptr, nullptr, false, *other);
        char const* otherSource = "Other*";
        other->GetFilter().SetSourceNames(1, &otherSource);
        ASSERT_EQ(all->GetAlarmCache().GetAlarms().size(), 2u);
        ASSERT_EQ(other->GetAlarmCache().GetAlarms().size(), 2u);

        // The tag changes first and the index hears of it afterwards. It must therefore compare
        // the tag with the entry it stored to notice the change and to know the old name and
        // alarms.
        c.apply(fixture, *tag);
        switch (c.call) {
        case Call::AddNewTag:
            fixture.index.AddNewTag(tag);
            break;
        case Call::RemoveTag:
            fixture.index.RemoveTag(tag);
            break;
        case Call::ClearTags:
            fixture.index.ClearTags();
            break;
        }

        // Looked up under the old name even in the renamed row, because the deletion concerns the
        // alarms as the clients know them.
        for (char const* condition : {"Level", "BadQuality"}) {
            CAlarmCache::AlarmData const* seen = all->GetAlarmCache().FindAlarm("Area.Tank", condition);
            ASSERT_NE(seen, nullptr) << condition;
            EXPECT_EQ(seen->m_Deleted, c.deletedForwarded) << condition;
            // A deleted alarm is neither enabled nor active and counts as acknowledged, which
            // leaves only bit 4.
            if (c.deletedForwarded)
                EXPECT_EQ(seen->m_State, 4) << condition;
            // The filter no longer passes this source, so the cached copy must stay untouched. It
            // is still there only because the filter was changed without a refresh.
            CAlarmCache::AlarmData const* filtered = other->GetAlarmCache().FindAlarm("Area.Tank", condition);
            ASSERT_NE(filtered, nullptr) << condition;
            EXPECT_FALSE(filtered->m_Deleted) << condition;
        }
        AlarmInfo const* info = fixture.index.FindTag(tag);
        if (c.indexedAs == nullptr) {
            EXPECT_EQ(info, nullptr);
        } else {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->m_FullName, c.indexedAs);
            // Matters most for the row with another alarm type: the name is unchanged there, and
            // only the layout shows that the entry was renewed.
            EXPECT_EQ(info->m_pLayout, tag->GetTagConfigurationAndData().GetDataLayout());
        }
    }
}

// Reported are records with the enabled bit set and the acknowledged bit clear whose number is
// above the client's. State 1 shows that the alarm need not still be active. The rows with
// 0x80000000 require an unsigned comparison: read as signed, that number would be below 1 and both
// results would be reversed.
TEST_F(Alarms, NewlyActiveAlarmsAreEnabledUnacknowledgedAndAboveTheClientsNumber)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    index.AddNewTag(tag);
    struct Case {
        uint8_t state;
        uint32_t sequence;
        uint32_t last;
        bool reported;
    } const cases[] = {
        {3, 10, 9, true},   {3, 10, 10, false}, {1, 10, 9, true},          {7, 10, 9, false},
        {2, 10, 9, false},  {5, 10, 9, false},  {0, 10, 9, false},         {3, 0x80000000u, 1, true},
        {3, 1, 0x80000000u, false},
    };
    for (Case const& c : cases) {
        // Only Level is written in each row, so BadQuality never becomes enabled and cannot appear
        // in the expected list.
        WriteRecord(*tag, 0, {.state = c.state, .severity = 500, .sequence = c.sequence});
        std::vector<std::string> const expected =
            c.reported ? std::vector<std::string>{"Area.Tank/Level"} : std::vector<std::string>{};
        EXPECT_EQ(Newly(acknowledger, c.last), expected)
            << "state " << int(c.state) << ", number " << c.sequence << " after " << c.last;
    }
}

// Both records are enabled, unacknowledged and numbered above 0, so without a filter both are
// reported. The table then narrows the same pair, which shows that any missing alarm is the work
// of the filter.
TEST_F(Alarms, NewlyActiveReportCarriesTheMessageAndTheAbsoluteGraphicOfPassingAlarms)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    ASSERT_EQ(tag->SetConfigurationProperty("AlarmGraphic", CValue(".Overview", ET_WSTRING)), CZVObject::SetChanged);
    // AlarmTag built the tag before the property was set, so it is built again to bring the new
    // graphic into its configuration.
    tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    index.AddNewTag(tag);
    WriteRecord(*tag, 0, {.state = 3, .severity = 800, .sequence = 4, .message = "Tank level high"});
    WriteRecord(*tag, 1, {.state = 1, .severity = 100, .sequence = 5, .message = "Bad input"});

    AlarmNewlyActiveReport report;
    index.GetNewlyActiveAlarms(acknowledger, 0, CAlarmFilter(), report);
    ASSERT_EQ(report.GetAlarms().size(), 2u);
    AlarmNewlyActiveReport::ActiveAlarm const& first = report.GetAlarms()[0];
    EXPECT_EQ(first.m_Source, "Area.Tank");
    EXPECT_EQ(first.m_ConditionName, "Level");
    EXPECT_EQ(first.m_Message, "Tank level high");
    EXPECT_EQ(first.m_AlarmGraphic, "Area.Overview");
    EXPECT_EQ(report.GetAlarms()[1].m_ConditionName, "BadQuality");

    struct Case {
        char const* filter;
        void (*set)(CAlarmFilter&);
        std::vector<std::string> expected;
    } const cases[] = {
        {"severity 500 and up", [](CAlarmFilter& f) { f.SetSeverityRange(500, 1000); }, {"Area.Tank/Level"}},
        {"category 7", [](CAlarmFilter& f) { unsigned c = 7; f.SetEventCategories(1, &c); },
         {"Area.Tank/BadQuality"}},
        {"simple and tracking events only", [](CAlarmFilter& f) { f.SetEventTypeMask(3); }, {}},
        {"another source", [](CAlarmFilter& f) { char const* s = "Other*"; f.SetSourceNames(1, &s); }, {}},
    };
    for (Case const& c : cases) {
        CAlarmFilter filter;
        c.set(filter);
        EXPECT_EQ(Newly(acknowledger, 0, filter), c.expected) << c.filter;
    }
}

// The same right must govern the summary, the newly active report and the subscription cache, so
// each client is sent through all three. Record 0 is active and unacknowledged, record 1 active
// and acknowledged, which gives one alarm for each count.
TEST_F(Alarms, ClientsSeeOnlyAlarmsOfZonesWhereTheyMayAcknowledge)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    SetZone(*tag, 1); // zone B
    index.AddNewTag(tag);
    WriteRecord(*tag, 0, {.state = 3, .severity = 500, .sequence = 3, .activeTime = 1000});
    WriteRecord(*tag, 1, {.state = 7, .severity = 500, .sequence = 2});

    // Starts from a context without rights and grants them in one zone only.
    auto zoneRights = [](uint32_t zone, uint32_t rights) {
        CClientAccessContext context("op", 0);
        context.m_Rights.SetZoneRights(zone, rights);
        return context;
    };
    struct Case {
        char const* client;
        CClientAccessContext context;
        bool sees;
    } const cases[] = {
        {"acknowledge everywhere", CClientAccessContext("op", CSecuritySettingsAccessRights::Acknowledge), true},
        {"acknowledge in zone B", zoneRights(1, CSecuritySettingsAccessRights::Acknowledge), true},
        {"acknowledge in zone A only", zoneRights(0, CSecuritySettingsAccessRights::Acknowledge), false},
        {"every right but acknowledge",
         CClientAccessContext("op", CSecuritySettingsAccessRights::Full & ~CSecuritySettingsAccessRights::Acknowledge),
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.client);
        CAlarmListSummary summary;
        // A leftover value that the call must overwrite, even for a client that sees nothing.
        summary.m_Disabled = 9;
        index.GetAlarmListSummary(c.context, summary);
        EXPECT_EQ(summary.m_EnabledActiveUnacknowledged, c.sees ? 1u : 0u);
        EXPECT_EQ(summary.m_EnabledActiveAcknowledged, c.sees ? 1u : 0u);
        EXPECT_EQ(summary.m_Disabled, 0u);
        // Stays at its default for a client without access. Otherwise it is the active time of
        // record 0, the only unacknowledged alarm.
        CZVTimestamp expectedTime;
        if (c.sees)
            expectedTime.SetVMTimeMS(1000);
        EXPECT_EQ(summary.m_LatestUnacknowledgedTime, expectedTime);

        EXPECT_EQ(Newly(c.context, 0).size(), c.sees ? 1u : 0u);

        SubscriptionRef subscription(index, 9, 1);
        // All rows share subscription 1 of link 9, so the refresh is needed: without it a client
        // without access would still find the alarms an earlier row put in the cache.
        index.GetAlarms(c.context, nullptr, nullptr, true, *subscription);
        EXPECT_EQ(subscription->GetAlarmCache().GetAlarms().size(), c.sees ? 2u : 0u);
    }
}

// Follows every field from raw bytes to cache entry. The two records differ in sub-condition,
// actor, state and category, so that values taken from the wrong record show up.
TEST_F(Alarms, GetAlarmsFillsTheCacheFromTheRecords)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    index.AddNewTag(tag);
    WriteRecord(*tag, 0,
                {.state = 3, .severity = 700, .sequence = 1, .subCondition = 2, .message = "High", .activeTime = 4000,
                 .actor = "", .quality = 24, .colour = 0x0000FF});
    WriteRecord(*tag, 1, {.state = 7, .severity = 300, .sequence = 2, .subCondition = 0, .actor = "anna"});
    uint8_t const threshold = 42; // the run-time field before the records
    tag->GetTagConfigurationAndData().GetData().UpdateData(18, &threshold, 1);
    // Attributes of category 1: the configured area, the run-time threshold
    // and an id the tag lacks.
    CAlarmSelectedAttributes attributes;
    unsigned const ids[] = {6403, 6401, 9999};
    // The selection is made for category 1 only, so Level gets three values and BadQuality, in
    // category 7, gets none.
    attributes.SelectAttributes(1, 3, ids);

    SubscriptionRef subscription(index, 1, 1);
    index.GetAlarms(acknowledger, nullptr, &attributes, false, *subscription);
    CAlarmCache const& cache = subscription->GetAlarmCache();
    ASSERT_EQ(cache.GetAlarms().size(), 2u);

    CAlarmCache::AlarmData const* level = cache.FindAlarm("Area.Tank", "Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_EventCategory, 1u);
    EXPECT_EQ(level->m_State, 3);
    EXPECT_EQ(level->m_Severity, 700);
    EXPECT_EQ(level->m_SubConditionIndex, 2);
    EXPECT_EQ(level->m_SubConditionName, "Hi");
    EXPECT_EQ(level->m_Message, "High");
    EXPECT_EQ(level->m_Quality, 24);
    EXPECT_EQ(level->m_Colour.GetRGB(), 0x0000FFu);
    EXPECT_TRUE(level->m_AcknowledgeRequired);
    EXPECT_EQ(level->m_ActiveTime.GetVMTimeMS(), 4000);
    EXPECT_EQ(level->m_UpdateTime.GetVMTimeMS(), 4005);
    EXPECT_EQ(level->m_Cookie, 77u);
    ASSERT_EQ(level->m_AttributeValues.size(), 3u);
    EXPECT_EQ(Raw(level->m_AttributeValues[0]), (std::pair<int, int32_t>{ET_DINT, 5}));
    EXPECT_EQ(Raw(level->m_AttributeValues[1]), (std::pair<int, int32_t>{ET_USINT, 42}));
    // An unknown id still takes its place as an undefined value. This keeps the values in step
    // with the ids the client selected.
    EXPECT_EQ(level->m_AttributeValues[2].GetType(), ET_UNDEFINED);

    CAlarmCache::AlarmData const* quality = cache.FindAlarm("Area.Tank", "BadQuality");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->m_EventCategory, 7u);
    EXPECT_EQ(quality->m_SubConditionName, "");
    EXPECT_EQ(quality->m_Actor, "anna");
    EXPECT_TRUE(quality->m_AttributeValues.empty());
}

// Checks that reading a record never trusts the counts stored in it, nor assumes that the data
// block is long enough for the whole layout.
TEST_F(Alarms, DamagedRecordsAreReadWithinTheirBounds)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    index.AddNewTag(tag);
    WriteRecord(*tag, 0, {.state = 3, .severity = 500, .message = "High"});
    WriteRecord(*tag, 1, {.state = 3, .severity = 500});
    // Text counts beyond their room: the message has room for 80 units and
    // is followed by the state; the actor has room for 32.
    CTagConfigurationAndData& data = tag->GetTagConfigurationAndData();
    unsigned const record = data.GetDataLayout()->GetAlarmsInOrder().at(0).m_Offset;
    uint16_t const tooLong = 0xFFFF;
    data.GetData().UpdateData(record, reinterpret_cast<uint8_t const*>(&tooLong), 2);
    data.GetData().UpdateData(record + 220, reinterpret_cast<uint8_t const*>(&tooLong), 2);

    SubscriptionRef subscription(index, 1, 1);
    index.GetAlarms(acknowledger, nullptr, nullptr, true, *subscription);
    CAlarmCache::AlarmData const* level = subscription->GetAlarmCache().FindAlarm("Area.Tank", "Level");
    ASSERT_NE(level, nullptr);
    // Only the first four characters are compared, because the other 76 come from whatever follows
    // the text in its field. The count 0xFFFF is cut to the room of 80 units, so the state behind
    // it is still read as 3.
    EXPECT_EQ(level->m_Message.substr(0, 4), "High");
    EXPECT_EQ(level->m_Message.size(), 80u);
    EXPECT_EQ(level->m_Actor.size(), 32u);
    EXPECT_EQ(level->m_State, 3);

    // A block too short for the last record: that alarm is not read.
    data.AllocateData(data.GetDataLayout(), data.GetDataLayout()->GetTotalSize() - 1);
    // Written again because the data block was allocated anew. The number 8 is needed for the
    // newly active query below; the records written earlier had number 0 and would not be
    // reported.
    WriteRecord(*tag, 0, {.state = 3, .severity = 500, .sequence = 8});
    index.GetAlarms(acknowledger, nullptr, nullptr, true, *subscription);
    EXPECT_EQ(subscription->GetAlarmCache().GetAlarms().size(), 1u);
    EXPECT_EQ(Newly(acknowledger, 0), std::vector<std::string>{"Area.Tank/Level"});
}

// Tells apart a cache that is merely added to from one that is emptied first. The cache is filled
// with both alarms, the filter is then tightened to severity 500 and up, and only a cleared cache
// loses BadQuality with its 300.
TEST_F(Alarms, AFilterOrARefreshClearsTheCache)
{
    CDatabaseTagDriver* tag = AlarmTag(*Folder(db, "Area"), "Tank");
    index.AddNewTag(tag);
    WriteRecord(*tag, 0, {.state = 3, .severity = 700});
    WriteRecord(*tag, 1, {.state = 3, .severity = 300});
    CAlarmFilter high;
    high.SetSeverityRange(500, 1000);

    struct Case {
        char const* call;
        CAlarmFilter const* filter;
        bool refresh;
        std::vector<std::string> expected;
    } const cases[] = {
        // The subscription keeps its filter: without a refresh the cache
        // keeps what an earlier call put in it.
        {"same filter, no refresh", nullptr, false, {"BadQuality", "Level"}},
        {"same filter, refresh", nullptr, true, {"Level"}},
        {"new filter", &high, false, {"Level"}},
    };
    for (Case const& c : cases) {
        SubscriptionRef subscription(index, 1, 1);
        index.GetAlarms(acknowledger, nullptr, nullptr, true, *subscription);
        subscription->GetFilter() = high;
        index.GetAlarms(acknowledger, c.filter, nullptr, c.refresh, *subscription);
        std::vector<std::string> conditions;
        for (auto const& [key, alarm] : subscription->GetAlarmCache().GetAlarms())
            conditions.push_back(key.m_ConditionName);
        EXPECT_EQ(conditions, c.expected) << c.call;
        // The next row gets the same subscription back. With the tight filter still set, its first
        // call would no longer put both alarms in the cache.
        subscription->GetFilter() = CAlarmFilter();
    }
}

// Identity is the pair of client link and id: equal pairs give the same object, and a difference
// in either gives another. Deleting takes a subscription out of the index and reports whether
// there was one, while references already handed out stay valid.
TEST_F(Alarms, SubscriptionsLiveWhileReferencedAndLeaveByKey)
{
    SubscriptionRef first(index, 1, 5);
    {
        SubscriptionRef again(index, 1, 5);
        EXPECT_EQ(again.m_p, first.m_p);
    }
    SubscriptionRef second(index, 1, 6);
    SubscriptionRef otherLink(index, 2, 5);
    EXPECT_NE(second.m_p, first.m_p);
    EXPECT_NE(otherLink.m_p, first.m_p);

    EXPECT_FALSE(index.DeleteAlarmSubscription(3, 5));
    EXPECT_TRUE(index.DeleteAlarmSubscription(1, 5));
    EXPECT_FALSE(index.DeleteAlarmSubscription(1, 5));
    // The exact text also shows that the two failed deletions logged nothing.
    EXPECT_EQ(log.GetOutputLog(), "[AlarmMgr]: Deleted alarm/event subscription 5 for client link 1\n");
    // The caller's reference keeps the deleted subscription usable.
    first->SetActive(true);
    EXPECT_TRUE(first->IsActive());
    {
        SubscriptionRef made(index, 1, 5);
        EXPECT_FALSE(made->IsActive()) << "a new subscription after the deletion";
    }

    log.Clear();
    index.DeleteAllAlarmSubscriptionsForClientLink(1);
    // Subscription 5 is listed although its last caller released it, so the index itself kept it
    // alive. It was made after 6 but is deleted first, which shows that the order is by id.
    EXPECT_EQ(log.GetOutputLog(), "[AlarmMgr]: Deleted alarm/event subscription 5 for client link 1\n"
                                  "[AlarmMgr]: Deleted alarm/event subscription 6 for client link 1\n");
    // Succeeds only because deleting everything of link 1 left link 2 alone.
    EXPECT_TRUE(index.DeleteAlarmSubscription(2, 5));
}

// OnNewEventsStored only hands the events to the index; they reach the subscriptions when the
// forward call runs. Both the active flag and the filter of each subscription decide what it
// receives.
TEST_F(Alarms, EventsReachActiveSubscriptionsThatPassThem)
{
    SubscriptionRef all(index, 1, 1);
    SubscriptionRef trackingOnly(index, 1, 2);
    SubscriptionRef inactive(index, 2, 1);
    index.SetAlarmSubscriptionActive(1, 1, true);
    index.SetAlarmSubscriptionActive(1, 2, true);
    trackingOnly->GetFilter().SetEventTypeMask(CAlarmFilter::TrackingEvents | CAlarmFilter::ConditionEvents);

    CEventQueue stored;
    CZVTimestamp const now(133540272000000000LL);
    stored.AddSimpleEvent(now, 500, 16, "Area.Pump", "started", 7);
    // Takes sequence number 2 and is not forwarded to anyone, not even to the subscription whose
    // mask includes condition events. That is why the expected numbers jump from 1 to 3.
    stored.AddConditionEvent(now, 700, 1, "Area.Tank", "Level", "high");
    stored.AddTrackingEvent(750, 18, "anna", "10.0.0.1", "Area.Tank", "Properties modified", 19);
    index.OnNewEventsStored(stored);
    index.ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();

    auto describe = [](CAlarmEventSubscription& subscription) {
        std::vector<std::string> events;
        for (auto const& event : subscription.GetSimpleAndTrackingEvents().GetEvents())
            events.push_back(std::string(CEventQueue::GetEventTypeName(event.m_Record.m_EventType)) + " " +
                             std::to_string(event.m_SequenceNumber));
        return events;
    };
    EXPECT_EQ(describe(*all), (std::vector<std::string>{"Simple 1", "Tracking 3"}));
    EXPECT_EQ(describe(*trackingOnly), (std::vector<std::string>{"Tracking 3"}));
    EXPECT_TRUE(describe(*inactive).empty());

    // Forwarded events are not forwarded again.
    index.ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    EXPECT_EQ(describe(*all).size(), 2u);

    all->SetActive(false);
    // Deactivating also discards the events already collected.
    EXPECT_TRUE(describe(*all).empty());
    index.OnNewEventsStored(stored);
    index.ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    EXPECT_TRUE(describe(*all).empty());
    // One tracking event from each of the two stored batches, so the other subscription's
    // deactivation did not disturb this one.
    EXPECT_EQ(describe(*trackingOnly).size(), 2u);
}

// Runs the real path from the event log: the index is registered as the store's hook, so
// WriteEvents alone must bring the event to it. The temporary folder is declared before the store
// and therefore outlives it.
TEST_F(Alarms, EventsTheEventLogStoresAreForwarded)
{
    ZVTestTempDir folder;
    CEventLogStore store(ZVFileSystem::GetInstance());
    ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(folder.File("events")), 1000, nullptr));
    store.SetNewEventsHook(&index);
    SubscriptionRef subscription(index, 1, 1);
    subscription->SetActive(true);

    CEventQueue queue;
    queue.AddSimpleEvent(CZVTimestamp(133540272000000000LL), 500, 16, "Area.Pump", "started", 7);
    store.WriteEvents(queue);
    index.ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    // Must stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(subscription->GetSimpleAndTrackingEvents().GetCount(), 1u);
    EventRecord const& event = subscription->GetSimpleAndTrackingEvents().GetEvents().front().m_Record;
    // The source is a byte field with a separate length, so the string is built from both.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(event.m_Source), event.m_SourceLength), "Area.Pump");
    // Detaches the index from the store while both still exist.
    store.SetNewEventsHook(nullptr);
}

// Forwarding runs on the history thread while request handlers create,
// activate and delete subscriptions and the event thread stores events; a
// subscription must stay alive while any of them uses it.
TEST_F(Alarms, ForwardingRacesSubscriptionsComingAndGoing)
{
    constexpr int Rounds = 200;
    constexpr unsigned EventsPerRound = 20;
    constexpr uint32_t SubscriptionsPerRound = 8;
    CEventQueue stored;
    for (unsigned i = 0; i < EventsPerRound; ++i)
        stored.AddSimpleEvent(CZVTimestamp(133540272000000000LL), 500, 16, "Area.Pump", "started", 7);
    // No thread deletes link 9, and the subscription is active before the threads start, so it
    // must receive every event: 200 rounds of 20 make 4000.
    SubscriptionRef kept(index, 9, 9);
    kept->SetActive(true);

    std::thread history([&] {
        for (int i = 0; i < Rounds; ++i) {
            index.OnNewEventsStored(stored);
            index.ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
        }
    });
    std::thread handlers([&] {
        for (int i = 0; i < Rounds; ++i) {
            for (uint32_t id = 0; id < SubscriptionsPerRound; ++id)
                index.SetAlarmSubscriptionActive(1, id, true);
            SubscriptionRef held(index, 2, 1);
            held->SetActive(true);
            // Deleted while still held: from here on `held` keeps the object alive, together with
            // the history thread if that is forwarding to it at this moment.
            index.DeleteAlarmSubscription(2, 1);
            {
                // The history thread may be adding events to the same list, so it must be locked
                // before it is cleared.
                CAlarmSubscriptionLock lock(*held);
                held->GetSimpleAndTrackingEvents().Clear();
            }
            index.DeleteAllAlarmSubscriptionsForClientLink(1);
        }
    });
    history.join();
    handlers.join();
    CAlarmSubscriptionLock lock(*kept);
    EXPECT_EQ(kept->GetSimpleAndTrackingEvents().GetCount(), Rounds * EventsPerRound);
}

// Each row leaves the tree and the index disagreeing in one way, without letting the index catch
// up, and expects exactly one line of output. The set returned by the injection is passed as the
// tree's tags, so an empty set makes the indexed tag look like a stale one.
TEST_F(Alarms, ValidationNamesEachFault)
{
    struct Case {
        char const* fault;
        // Breaks the index against the tree and returns the tree's tags.
        std::set<CDatabaseTag const*> (*inject)(FreshTree& fixture, CDatabaseTagDriver& tag);
        char const* expected; // null: valid; "%p" is the tag's address
    } const cases[] = {
        {"none", [](FreshTree&, CDatabaseTagDriver& t) { return std::set<CDatabaseTag const*>{&t}; }, nullptr},
        {"indexed tag not in the tree", [](FreshTree&, CDatabaseTagDriver&) { return std::set<CDatabaseTag const*>{}; },
         "AlarmManager tag %p (Area.Tank) is not a valid tag"},
        {"indexed template tag",
         [](FreshTree&, CDatabaseTagDriver& t) {
             t.GetParentFolder()->SetTemplateStatus(true);
             return std::set<CDatabaseTag const*>{&t};
         },
         "AlarmManager tag %p (Area.Tank) is a template tag"},
        {"indexed tag of another type",
         [](FreshTree& f, CDatabaseTagDriver& t) {
             f.Retype(t, g_Plain);
             return std::set<CDatabaseTag const*>{&t};
         },
         "AlarmManager tag %p (Area.Tank) is not an alarm tag"},
        {"alarm tag missing",
         [](FreshTree& f, CDatabaseTagDriver& t) {
             f.index.ClearTags();
             return std::set<CDatabaseTag const*>{&t};
         },
         "Tag 'Area.Tank' is is not in the AlarmManager"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fault);
        FreshTree fixture;
        CDatabaseTagDriver* tag = fixture.AlarmTag(*fixture.Folder(fixture.db, "Area"), "Tank");
        fixture.index.AddNewTag(tag);
        std::set<CDatabaseTag const*> const tags = c.inject(fixture, *tag);
        COutputLogToString validation;
        bool const valid = fixture.index.ValidateAlarmManager(tags, validation);
        if (c.expected == nullptr) {
            EXPECT_TRUE(valid);
            EXPECT_EQ(validation.GetOutputLog(), "");
        } else {
            EXPECT_FALSE(valid);
            char address[32];
            // The text of a pointer printed with %p depends on the C library, so the expected
            // address is made with the same format instead of being written out.
            std::snprintf(address, sizeof address, "%p", static_cast<void const*>(tag));
            std::string expected = c.expected;
            if (auto at = expected.find("%p"); at != std::string::npos)
                expected.replace(at, 2, address);
            EXPECT_EQ(validation.GetOutputLog(), expected + "\n");
        }
    }
}

} // namespace ZV_TEST_FILE_ID
