/*
 * Exercises what a database tag offers its clients: commands, OPC item properties, tracking
 * events, history registration and show menus. Namespace-level metadata objects define tag types
 * with properties, commands, functions and menu entries; objects built on one type must come after
 * it, since statics in a file are constructed in order. The fixture then builds tags of these
 * types in a fresh tree with its own historic store. Most tests follow one path: build a tag, set
 * properties, apply the change, then compare the answers with a table of cases. The last tests
 * also run the generated SQL to show that the text works.
 */
#include "TreeTestSupport.h"

#include "ClientAccessContext.h"
#include "DatabaseTableTag.h"
#include "DatabaseTagVisitors.h"
#include "ErrorLog.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "EventRecordTestSupport.h"
#include "HistoricDataIndex.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "MetadataTagTypeShowMenuList.h"
#include "TagCommandSet.h"
#include "TagConfiguration.h"
#include "TagDatabaseModule.h"
#include "TagFieldType.h"
#include "SqlStatementTestSupport.h"
#include "TagShowMenuList.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVLocale.h"
#include "ZVObjPropertyType.h"
#include "ZVScopedLock.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// --- tag types -------------------------------------------------------------------

// A pump: commands of several rights, a property whose description is in the
// module, a tag function and its own configuration-event severity.
MetadataTagType g_Pump(g_TagDatabaseModule, "DbSvcPump", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The default of 12.5 differs from the 40.0 set in the argument test, so a default returned in
// place of the tag's current value would show up.
CZVObjPropertyType g_PumpSetpoint(g_Pump, "Setpoint", 100, nullptr, 6405, 0x1, CValue(12.5));
// 6120 is also the OPC property id by which the tests look this field up. The default of 9 is what
// the value query must return.
CZVObjPropertyType g_PumpCompleted(g_Pump, "Completed", 100, nullptr, 6120, 0x1, CValue(uint32_t(9)));
// Replaces the severity of configuration tracking events for this type. The tests expect 300 for a
// pump and 750 for a busy tag, which has no such property.
CZVObjPropertyType g_PumpSeverity(g_Pump, "EventSeverityConfiguration", 100, nullptr, 6406, 0x1,
                                  CValue(uint16_t(300)));

// Availability check that refuses each time. It keeps "Hidden" out of a client's list, while the
// full list still shows the command.
bool Never(unsigned int, CZVObject*, MetadataTagDataLayout const*, unsigned char const*)
{
    return false;
}

// Suggests an argument value by zero-based index. Only index 1, "Ramp", gets one; returning false
// for the others leaves them to be filled from the tag's property of the same name.
bool SuggestRamp(unsigned int, CZVObject*, MetadataTagDataLayout const*, unsigned char const*, unsigned char index,
                 CValue& value)
{
    if (index != 1)
        return false;
    value = CValue(2.0);
    return true;
}

CMetadataTagCommand g_PumpOpen(g_Pump, "Open", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 703, 0);
// The right is a bit number, not a mask: 3 means 1 << 3 = 0x8, which is Rights::Acknowledge.
CMetadataTagCommand g_PumpAck(g_Pump, "Acknowledge", 3, nullptr, nullptr, 703, 0);
CMetadataTagCommand g_PumpHidden(g_Pump, "Hidden", CMetadataTagCommand::AccessRightNone, Never, nullptr, 703, 0);
// The three arguments cover the three outcomes of filling in a value: "Setpoint" comes from the
// tag's property, "Ramp" from SuggestRamp, and "Unknown" has neither and stays undefined.
CMetadataTagCommand g_PumpSet(g_Pump, "Set", CMetadataTagCommand::AccessRightNone, nullptr, SuggestRamp, 703, 0,
                              CMetadataTagCommand::Argument("Setpoint", ET_LREAL),
                              CMetadataTagCommand::Argument("Ramp", ET_LREAL),
                              CMetadataTagCommand::Argument("Unknown", ET_LREAL));
// Bit 1, mask 0x2, so a client needs Rights::Write to be offered this command.
CMetadataTagCommand g_PumpWrite(g_Pump, "Write", 1, nullptr, nullptr, 703, 0);

// Ignores the configuration and data it is given. The fixed 42.0 therefore proves that the
// function itself was called.
void FortyTwo(TagFunctionConfiguration const&, unsigned char const*, CValue& value)
{
    value = CValue(42.0);
}
// Shares the id space of the properties: 6121 finds this function through the same OPC calls that
// find the field 6120.
CMetadataTagFunction g_PumpTwice(g_Pump, "Twice", ET_LREAL, 1, 6121, FortyTwo);

// A type with more commands than a client is offered.
MetadataTagType g_Busy(g_TagDatabaseModule, "DbSvcBusy", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// A std::list constructs each command in place and never moves it, so the address of a command
// stays the same while more are added. A growing vector would relocate its elements.
struct BusyCommands {
    std::list<CMetadataTagCommand> m_Commands;
    BusyCommands()
    {
        // Eighteen names, two more than the sixteen a client is offered, numbered so that the test
        // can tell which ones were dropped.
        static char const* const names[] = {"C01", "C02", "C03", "C04", "C05", "C06", "C07", "C08", "C09",
                                            "C10", "C11", "C12", "C13", "C14", "C15", "C16", "C17", "C18"};
        for (char const* name : names)
            m_Commands.emplace_back(g_Busy, name, CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 703, 0);
    }
} g_BusyCommands;

// History kept: a level formatted by "DisplayFormat", a flow rounded to
// "DisplayDigits" with its own list limit.
MetadataTagType g_Level(g_TagDatabaseModule, "DbSvcLevel", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// History starts switched off, so the registration test can first show that nothing is registered
// and then enable it.
CZVObjPropertyType g_LevelEnable(g_Level, "HistoricEnable", 100, nullptr, 6410, 0x1, CValue(false));
CZVObjPropertyType g_LevelSamples(g_Level, "SampleCount", 100, nullptr, 6411, 0x1, CValue(uint32_t(0)));
CZVObjPropertyType g_LevelFormat(g_Level, "DisplayFormat", 100, nullptr, 6412, 0x1, CValue("", ET_WSTRING));
CZVObjPropertyType g_LevelDigits(g_Level, "DisplayDigits", 100, nullptr, 6413, 0x1, CValue(uint8_t(0)));
// Passes the names of the properties that switch history on and give the sample count. The format
// flag makes the value column use "DisplayFormat".
MetadataTagTypeHistoric g_LevelHistoric(g_Level, ET_LREAL, CDatabaseTag::kHistoricFormatValue, "HistoricEnable",
                                        "SampleCount");

MetadataTagType g_Flow(g_TagDatabaseModule, "DbSvcFlow", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// On by default, so a flow tag registers its history without any property being set. In the
// template test this leaves the template as the one reason for having no history.
CZVObjPropertyType g_FlowEnable(g_Flow, "HistoricEnable", 100, nullptr, 6410, 0x1, CValue(true));
CZVObjPropertyType g_FlowDigits(g_Flow, "DisplayDigits", 100, nullptr, 6413, 0x1, CValue(uint8_t(3)));
// Overrides the row limit of the history query: a flow lists 40 rows, a level without this
// property 250.
CZVObjPropertyType g_FlowLimit(g_Flow, "HistoricListRecordLimit", 100, nullptr, 6414, 0x1, CValue(uint32_t(40)));
MetadataTagTypeHistoric g_FlowHistoric(g_Flow, ET_LREAL, CDatabaseTag::kHistoricRoundValue, "HistoricEnable",
                                       "SampleCount");
// The flow adds an entry of its own to its menu.
MetadataTagTypeShowMenuList g_FlowMenu(g_Flow, [](CDataFormatSettings const*, unsigned short,
                                                  std::string const& fullName, CZVObject const*,
                                                  CTagShowMenuList& list) {
    // The file name call takes no entry argument and fills in the entry just added, so the two
    // calls must stay in this order.
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntryTagFile);
    list.SetTagFileName(fullName, "Own");
});

// Based on the alarm metadata, which is what earns a tag, and the folders above it, the "Show
// Alarms" entry.
MetadataTagType g_Alarm(g_TagDatabaseModule, "DbSvcAlarm", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);

// --- fixture -----------------------------------------------------------------------

struct Services : TreeFixture {
    // Holds the historic data and event log files, so each test starts with empty stores of its
    // own.
    ZVTestTempDir folder;
    // Created by the member initialiser, after the base class has made the database and before the
    // constructor body runs.
    CDatabaseTagFolder* plant = Folder(db, "Plant");

    Services()
    {
        db.SetTestWorkingFolder(folder.Path(), log);
        // The store must be open before a tag registers its history. EXPECT is used because the
        // ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(db.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(folder.File("HistoricData"))));
    }

    // Adds a tag and lays out its configuration and data for the current version, so that its
    // properties can be set and read without starting the database.
    CDatabaseTagDriver* Built(CDatabaseTagFolder& parent, MetadataTagType const& type, std::string const& name)
    {
        CDatabaseTagDriver* tag = Tag(parent, type, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }

    // Any result other than SetChanged fails the test, so a caller should pass a value that
    // differs from the current one.
    static void Set(CDatabaseTag& tag, char const* name, CValue const& value)
    {
        EXPECT_EQ(tag.SetConfigurationProperty(name, value), CZVObject::SetChanged) << name;
    }

    // Returns the attributes by value. The pointer found in the index is used only while the lock
    // is held, and an unknown id gives default attributes.
    HistoricTagAttributes Attributes(uint32_t id)
    {
        CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
        CZVScopedLock lock(index.GetHistoricCS());
        HistoricTagAttributes const* found = index.FindHistoricTagAttributes(id);
        return found != nullptr ? *found : HistoricTagAttributes();
    }
};

// --- commands ---------------------------------------------------------------------------

// An LREAL's number; NaN for any other value.
double Lreal(CValue const& value)
{
    // NaN compares unequal to every number, so a value of the wrong type fails the caller's
    // EXPECT_EQ and GetLREAL is not called on it.
    return value.GetType() == ET_LREAL ? value.GetLREAL() : std::numeric_limits<double>::quiet_NaN();
}

// Keeps the order of the set, so comparing the result also checks that commands come in the order
// in which they were registered.
std::vector<std::string> CommandNames(CTagCommandSet const& set)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < set.GetCount(); ++i)
        names.push_back(set.GetTagCommand(i).GetCommandName());
    return names;
}

TEST_F(Services, CommandsOfferedFollowTheClientsRightsInTheTagsArea)
{
    CDatabaseTagDriver* pump = Built(*plant, g_Pump, "Pump");
    // The tag's security area: the first byte of its base configuration.
    CTagConfigurationAndData& data = pump->GetTagConfigurationAndData();
    // Puts the pump into area 2 with no property overrides. Rights a client holds in zone 2 then
    // count for this tag, and those held in zone 1 do not.
    data.ReplaceConfiguration(BuildTagConfiguration(*data.GetConfigurationLayout(), 2, {}));
    // The command set reports this name, so it is put into the data by hand here.
    data.SetFullName("Plant.Pump");
    using Rights = CSecuritySettingsAccessRights;
    // World rights apply in every area, zone rights in one. With Acknowledge in zone 2
    // "Acknowledge" is added to the list; the same right in zone 1 changes nothing. The last case
    // turns forClient off: "Hidden" appears because its availability check is skipped, yet
    // "Acknowledge" and "Write" are still missing because rights are checked either way.
    struct Case {
        char const* what;
        bool forClient;
        uint32_t world;
        unsigned zone;
        uint32_t zoneRights;
        std::vector<std::string> expected;
    } const cases[] = {
        {"no rights", true, 0, 2, 0, {"Open", "Set"}},
        {"bit 0x8 in the tag's area", true, 0, 2, Rights::Acknowledge, {"Open", "Acknowledge", "Set"}},
        {"bit 0x8 in another area", true, 0, 1, Rights::Acknowledge, {"Open", "Set"}},
        {"bit 0x2 everywhere", true, Rights::Write, 0, 0, {"Open", "Set", "Write"}},
        {"every right", true, Rights::Full, 0, 0, {"Open", "Acknowledge", "Set", "Write"}},
        {"the full list", false, 0, 2, 0, {"Open", "Hidden", "Set"}},
    };
    for (Case const& c : cases) {
        // A new client for each case, so that zone rights from an earlier row cannot carry over.
        CClientAccessContext client("op", c.world);
        client.m_Rights.SetZoneRights(c.zone, c.zoneRights);
        CTagCommandSet set;
        pump->GetTagCommands(client, c.forClient, set);
        EXPECT_EQ(set.GetTagName(), "Plant.Pump") << c.what;
        EXPECT_EQ(CommandNames(set), c.expected) << c.what;
    }
}

TEST_F(Services, UndefinedArgumentsTakeTheTagsPropertyOfTheirName)
{
    CDatabaseTagDriver* pump = Built(*plant, g_Pump, "Pump");
    // Must come before the command set is built, as the argument values are taken at that moment.
    Set(*pump, "Setpoint", CValue(40.0));
    CTagCommandSet set;
    pump->GetTagCommands(CClientAccessContext("op", 0), true, set);
    CTagCommand const* command = set.FindTagCommand("Set");
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->GetArgumentCount(), 3u);
    // 40.0 is the value set above, not the property's default of 12.5.
    EXPECT_EQ(Lreal(command->GetArgument(0).m_Value), 40.0);
    EXPECT_EQ(Lreal(command->GetArgument(1).m_Value), 2.0); // suggested by the command
    EXPECT_FALSE(command->GetArgument(2).m_Value.IsDefined()); // no such property
}

TEST_F(Services, AClientIsOfferedAtMostSixteenCommands)
{
    CDatabaseTagDriver* busy = Built(*plant, g_Busy, "Busy");
    CTagCommandSet set;
    // None of these commands needs a right, so the limit alone decides how many are returned.
    busy->GetTagCommands(CClientAccessContext("op", 0), true, set);
    ASSERT_EQ(set.GetCount(), 16u);
    // Index 15 is the sixteenth command. Finding "C16" there shows that the first sixteen are kept
    // and that "C17" and "C18" are dropped.
    EXPECT_EQ(set.GetTagCommand(15).GetCommandName(), "C16");
}

// --- tag functions and OPC item properties -----------------------------------------------

TEST_F(Services, OpcItemPropertiesByIdFromFieldsAndFunctions)
{
    CDatabaseTagDriver* pump = Built(*plant, g_Pump, "Pump");
    CZVLocale locale;
    ASSERT_TRUE(locale.SetFromLocaleName("en-US"));
    // A null itemName means that the lookup must return false. Ids 1, 5 and 6 have a type and a
    // description but no item of their own, while 6120 and 6121 also name an item below the tag.
    // 4242 is unknown to all of the calls.
    struct Case {
        unsigned id;
        bool found;
        ElementaryType type;
        char const* name; // "-": left unchanged
        char const* description;
        char const* itemName;
    } const cases[] = {
        {1, true, ET_INT, "-", "Item Canonical DataType", nullptr},
        {5, true, ET_DINT, "-", "Item Access Rights", nullptr},
        {6, true, ET_REAL, "-", "Server Scan Rate", nullptr},
        {6120, true, ET_UDINT, "Completed", "The number of timer events completed.", "Plant.Pump.Completed"},
        {6121, true, ET_LREAL, "Twice", "The number of timer events missed due to overruns.", "Plant.Pump.Twice"},
        {4242, false, ET_UNDEFINED, "-", "", nullptr},
    };
    for (Case const& c : cases) {
        CTagFieldType type;
        // Preset to a marker, so a row expecting "-" proves that the call left the name alone and
        // did not clear it.
        std::string name = "-";
        std::string description;
        EXPECT_EQ(pump->OPCGetPropertyMetadata(locale, c.id, type, name, description), c.found) << c.id;
        if (c.found)
            EXPECT_EQ(type.GetFieldType(), c.type) << c.id;
        EXPECT_EQ(name, c.name) << c.id;
        EXPECT_EQ(description, c.description) << c.id;
        std::string item;
        // Success of the lookup is separate from success of the metadata call: id 1 is found above
        // but gives no item name here.
        EXPECT_EQ(pump->OPCLookupPropertyName(c.id, item), c.itemName != nullptr) << c.id;
        if (c.itemName != nullptr)
            EXPECT_EQ(item, c.itemName) << c.id;
    }

    CValue value;
    // Nothing has set the field, so the value read is its default of 9.
    EXPECT_TRUE(pump->OPCGetPropertyValue(6120, value));
    ASSERT_EQ(value.GetType(), ET_UDINT);
    EXPECT_EQ(value.GetUDINT(), 9u);
    EXPECT_TRUE(pump->OPCGetPropertyValue(6121, value));
    EXPECT_EQ(Lreal(value), 42.0);
    EXPECT_FALSE(pump->OPCGetPropertyValue(4242, value));
}

TEST_F(Services, TagFunctionsAreUndefinedInATemplate)
{
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    // Marked as a template before the tag is added below it.
    templates->SetTemplateStatus(true);
    CDatabaseTagDriver* inTemplate = Built(*templates, g_Pump, "Pump");
    CDatabaseTagDriver* outside = Built(*plant, g_Pump, "Pump");
    // Starts out defined, so the checks below show that the call cleared the value and did not
    // merely leave it untouched.
    CValue value(1.0);
    inTemplate->GetTagFunctionValue(&g_PumpTwice, value);
    EXPECT_FALSE(value.IsDefined());
    // The property exists in a template as well, so the call succeeds; it is the value that is
    // undefined. A caller has to check both.
    EXPECT_TRUE(inTemplate->OPCGetPropertyValue(6121, value));
    EXPECT_FALSE(value.IsDefined());
    // The same function on the same type gives its number outside the template, so the difference
    // comes from the folder.
    outside->GetTagFunctionValue(&g_PumpTwice, value);
    EXPECT_EQ(Lreal(value), 42.0);
}

// --- tracking events ----------------------------------------------------------------------

TEST_F(Services, TrackingEventsRecordTheClientsUser)
{
    CDatabaseTagDriver* pump = Built(*plant, g_Pump, "Pump");
    CDatabaseTagDriver* busy = Built(*plant, g_Busy, "Busy");
    CClientAccessContext client("carl", 0);
    client.SetClientAddress("10.1.1.1");
    // Three forms of the call: with a detail for the message, without one, and with a source name
    // given by the caller.
    pump->LogConfigurationTrackingEvent(client, 933, "Setpoint");
    busy->LogConfigurationTrackingEvent(client, 930);
    // The event is recorded under the name passed in, not under the name of the tag. The severity
    // still comes from the tag's type, hence 750.
    busy->LogConfigurationTrackingEvent(client, "Plant.Old", 928, "Plant.Older");

    struct Expected {
        uint16_t severity;
        char const* source;
        char const* message;
    } const expected[] = {
        {300, "Plant.Pump", "Properties modified: Setpoint"},
        {750, "Plant.Busy", "Tag deleted"},
        {750, "Plant.Old", "Tag renamed from 'Plant.Older'"},
    };
    CEventQueue taken;
    drivers.GetEventLogQueue().GetAllEvents(taken);
    // This has to be an ASSERT: the loop below steps through the expected rows by index and relies
    // on the two sizes being equal.
    ASSERT_EQ(taken.GetEvents().size(), std::size(expected));
    size_t i = 0;
    // The texts of a record are bytes with a separate length, so the string is built from that
    // length and not from a terminating zero.
    auto text = [](uint8_t const* bytes, uint16_t length) {
        return std::string(reinterpret_cast<char const*>(bytes), length);
    };
    // Events come out in the order they were logged, which is what pairs each one with its row.
    for (auto const& event : taken.GetEvents()) {
        EventRecord const& record = event.m_Record;
        Expected const& want = expected[i++];
        EXPECT_EQ(record.m_EventType, EventRecord::TypeTracking) << want.message;
        EXPECT_EQ(record.m_EventCategoryId, 18) << want.message;
        EXPECT_EQ(record.m_Severity, want.severity) << want.message;
        EXPECT_EQ(text(record.m_Source, record.m_SourceLength), want.source);
        EXPECT_EQ(text(record.m_Message, record.m_MessageLength), want.message);
        EXPECT_EQ(text(record.m_UserName, record.m_UserNameLength), "carl");
        EXPECT_EQ(text(record.m_ClientComputer, record.m_ClientComputerLength), "10.1.1.1");
    }
}

// --- history set-up ------------------------------------------------------------------

TEST(HistoricValueExpression, FollowsTheFlagsAndTheDisplayProperties)
{
    // Bit 0x2 asks for the display format and bit 0x1 for rounding, and the format wins when both
    // apply: flags 0x3 with "0.00" and 3 digits give FORMAT_NUMBER. Rounding needs a digit count
    // above zero; 0x1 with 0 digits leaves the plain column. A quote in the format is doubled, so
    // #'0.0 becomes '#''0.0' in the SQL text.
    struct Case {
        unsigned flags;
        char const* format;
        unsigned digits;
        char const* expected;
    } const cases[] = {
        {0x2, "#'0.0", 0, "FORMAT_NUMBER( Value, '#''0.0' ) AS \"Value\""},
        {0x3, "0.00", 3, "FORMAT_NUMBER( Value, '0.00' ) AS \"Value\""},
        {0x3, "", 3, "ROUNDSD( Value, 3 ) AS \"Value\""},
        {0x1, "0.00", 3, "ROUNDSD( Value, 3 ) AS \"Value\""},
        {0x1, "", 0, "Value"},
        {0x2, "", 3, "Value"},
        {0x0, "0.00", 3, "Value"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CDatabaseTag::GetHistoricValueExpression(c.flags, c.format, c.digits), c.expected)
            << c.flags << " '" << c.format << "' " << c.digits;
}

TEST_F(Services, EnableRegistersReleasesAndRegistersAgain)
{
    CDatabaseTagDriver* level = Built(*plant, g_Level, "Level");
    // With history disabled by default this call registers nothing, and an id of 0 means that the
    // tag has no history.
    level->SetAndConfigureHistoricStorage();
    EXPECT_EQ(level->GetHistoricId(), 0u);
    EXPECT_FALSE(level->HasHistoricDataTable());

    Set(*level, "HistoricEnable", CValue(true));
    Set(*level, "SampleCount", CValue(uint32_t(500)));
    Set(*level, "DisplayFormat", CValue("#'0.0", ET_WSTRING));
    // Setting the properties does not register anything by itself; this call reads them and
    // applies the result.
    level->SetAndConfigureHistoricStorage();
    uint32_t const id = level->GetHistoricId();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(level->HasHistoricDataTable());
    uint32_t indexed = 0;
    // The index must agree with the tag: looking up the full name gives the same id that the tag
    // holds.
    EXPECT_TRUE(db.GetHistoricDataStore().GetIndex().FindHistoricId("Plant.Level", indexed));
    EXPECT_EQ(indexed, id);
    HistoricTagAttributes const attributes = Attributes(id);
    EXPECT_EQ(attributes.m_ValueExpression, "FORMAT_NUMBER( Value, '#''0.0' ) AS \"Value\"");
    EXPECT_EQ(attributes.m_SampleCount, 500u);

    // Disabling releases the tag's table and id, but the index remembers the name. That is why
    // enabling it again below returns the old id and the tag finds its earlier data.
    Set(*level, "HistoricEnable", CValue(false));
    level->SetAndConfigureHistoricStorage();
    EXPECT_EQ(level->GetHistoricId(), 0u);
    EXPECT_FALSE(level->HasHistoricDataTable());

    Set(*level, "HistoricEnable", CValue(true));
    level->SetAndConfigureHistoricStorage();
    // A new id here would cut the tag off from the values recorded before it was disabled.
    EXPECT_EQ(level->GetHistoricId(), id);
    EXPECT_TRUE(level->HasHistoricDataTable());
    SetOfDatabaseTag tags;
    // Checks the state of the tag after the release and second registration; the log is printed if
    // validation fails.
    EXPECT_TRUE(level->ValidateFolderAndChildren(tags, log)) << log.GetOutputLog();

    // A renamed tag keeps its history under the new name.
    level->SetName("Tank");
    // The rename reaches the index through this call. The id stays the same and the entry moves,
    // so the old name must no longer be found.
    level->SetAndConfigureHistoricStorage();
    EXPECT_EQ(level->GetHistoricId(), id);
    EXPECT_TRUE(db.GetHistoricDataStore().GetIndex().FindHistoricId("Plant.Tank", indexed));
    EXPECT_EQ(indexed, id);
    EXPECT_FALSE(db.GetHistoricDataStore().GetIndex().FindHistoricId("Plant.Level", indexed));
}

TEST_F(Services, ATemplateTagKeepsNoHistory)
{
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    CDatabaseTagDriver* flow = Built(*templates, g_Flow, "Flow");
    CErrorLog errors(&log);
    // Goes through the update made for a client's edit and not through
    // SetAndConfigureHistoricStorage directly, so it shows that the edit path refuses templates
    // too.
    db.UpdateTagManagerForTag(flow, TagConfigChangeClientEdit, errors);
    EXPECT_EQ(flow->GetHistoricId(), 0u);
    EXPECT_FALSE(flow->HasHistoricDataTable());
    uint32_t id = 0;
    EXPECT_FALSE(db.GetHistoricDataStore().GetIndex().FindHistoricId("Templates.Flow", id));

    // The same tag outside the template registers on its change.
    CDatabaseTagDriver* outside = Built(*plant, g_Flow, "Flow");
    // Same type and same call as for the template, and this time an id is assigned. The default of
    // 3 digits gives the ROUNDSD expression.
    db.UpdateTagManagerForTag(outside, TagConfigChangeClientEdit, errors);
    EXPECT_NE(outside->GetHistoricId(), 0u);
    EXPECT_EQ(Attributes(outside->GetHistoricId()).m_ValueExpression, "ROUNDSD( Value, 3 ) AS \"Value\"");
}

// --- show menus -----------------------------------------------------------------------

std::string Describe(CTagShowMenuList const& list)
{
    // Writes each entry as type, colon, text and, for two of the types, details in brackets. A tag
    // file entry without text becomes "1:(Plant.Flow:Own);", so one string compares content and
    // order together.
    std::string text;
    for (CTagShowMenuList::MenuEntry const& entry : list.GetEntries()) {
        text += std::to_string(entry.m_Type) + ":" + entry.m_Text;
        if (entry.m_Type == CTagShowMenuList::MenuEntryAlarmList)
            text += "(" + entry.m_AlarmListName + (entry.m_AlarmListIsFolder ? ",folder" : "") + ")";
        if (entry.m_Type == CTagShowMenuList::MenuEntryTagFile)
            text += "(" + entry.m_TagFileFirst + ":" + entry.m_TagFileSecond + ")";
        text += ";";
    }
    return text;
}

TEST_F(Services, HistoryEntryListsTheLastDay)
{
    CDatabaseTagDriver* level = Built(*plant, g_Level, "Level");
    Set(*level, "HistoricEnable", CValue(true));
    Set(*level, "DisplayFormat", CValue("#'0.0", ET_WSTRING));
    // The history entry depends on a registered table, so this must run before the menu is asked
    // for.
    level->SetAndConfigureHistoricStorage();
    CDatabaseTagDriver* flow = Built(*plant, g_Flow, "Flow");
    flow->SetAndConfigureHistoricStorage();

    CTagShowMenuList list;
    // Events are switched off by the false argument, which leaves the history entry as the only
    // one.
    level->GetShowMenuList(nullptr, 60, "Plant.Level", false, list);
    ASSERT_EQ(list.GetEntries().size(), 1u);
    CTagShowMenuList::MenuEntry const& entry = list.GetEntries()[0];
    EXPECT_EQ(entry.m_Type, CTagShowMenuList::MenuEntrySqlView);
    EXPECT_EQ(entry.m_Text, "Show Historic Data");
    EXPECT_EQ(entry.m_Title, "'Plant.Level' Historic Data");
    EXPECT_FALSE(entry.m_AutoUpdate);
    // The table name is derived from the id, which is not known in advance, so the expected text
    // is put together from it.
    std::string const table = CHistoricDataIndex::GetHistoricTableName(level->GetHistoricId());
    // The whole statement is compared, as a client runs it as it stands. The 250 rows are the
    // limit for a type without "HistoricListRecordLimit".
    EXPECT_EQ(entry.m_Sql, "SELECT ValueTime AS \"Time Stamp\", FORMAT_NUMBER( Value, '#''0.0' ) AS \"Value\", "
                           "QUALITY_TO_STRING( Quality, TRUE ) AS \"Quality\", "
                           "LOG_REASON_TO_STRING( LogReason ) AS \"Log Reason\"\r\n"
                           "FROM " + table + "\r\n"
                           "WHERE ValueTime >= Current_Timestamp - Interval '1' Day\r\n"
                           "ORDER BY ValueTime DESC\r\n"
                           "FETCH FIRST 250 ROWS ONLY");

    list.Clear();
    flow->GetShowMenuList(nullptr, 60, "Plant.Flow", false, list);
    ASSERT_FALSE(list.IsEmpty());
    // The flow's menu also holds the entry its type adds. History comes first, so index 0 is the
    // query.
    std::string const& sql = list.GetEntries()[0].m_Sql;
    EXPECT_NE(sql.find(", ROUNDSD( Value, 3 ) AS \"Value\", "), std::string::npos) << sql;
    EXPECT_NE(sql.find("\r\nFETCH FIRST 40 ROWS ONLY"), std::string::npos) << sql;
}

TEST_F(Services, EntriesComeInOrderAndOnlyWhereTheyApply)
{
    // Never initialised with files: the menu needs to know only that the database has a store, and
    // no query is run here.
    CEventLogStore store(ZVFileSystem::GetInstance());
    CDatabaseTagDriver* flow = Built(*plant, g_Flow, "Flow");
    flow->SetAndConfigureHistoricStorage();
    // This one alarm tag is enough to give "Plant" and the root their alarm list entries.
    Built(*plant, g_Alarm, "Tank");
    CDatabaseTagFolder* empty = Folder(db, "Empty");
    Built(*empty, g_Pump, "Pump");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    // An alarm inside a template. "Templates" and its "Tank" must still offer no alarm list.
    Built(*templates, g_Alarm, "Tank");
    Built(*templates, g_Flow, "Flow");

    std::string const history = "0:Show Historic Data;";
    std::string const events = "0:Show Events;";
    // Order is history, the type's own entry or the alarm list, then events. The events entry
    // needs both a store and the withEvents flag, as the three "Plant.Flow" rows show.
    // "Templates.Flow" keeps its events entry but loses history and its own entry. The empty name
    // finds the root, whose alarm list is marked as a folder.
    struct Case {
        char const* tag;
        bool store;
        bool withEvents;
        std::string expected;
    } const cases[] = {
        {"Plant.Flow", true, true, history + "1:(Plant.Flow:Own);" + events},
        {"Plant.Flow", false, true, history + "1:(Plant.Flow:Own);"},
        {"Plant.Flow", true, false, history + "1:(Plant.Flow:Own);"},
        {"Plant.Tank", true, true, "2:Show Alarms(Plant.Tank);" + events},
        {"Plant", false, false, "2:Show Alarms(Plant,folder);"},
        {"", false, false, "2:Show Alarms(,folder);"},
        {"Empty", false, false, ""},
        {"Empty.Pump", false, false, ""},
        {"Templates", false, false, ""},
        {"Templates.Tank", false, false, ""},
        {"Templates.Flow", true, true, events},
    };
    for (Case const& c : cases) {
        db.SetEventLogStore(c.store ? &store : nullptr);
        CDatabaseTag* tag = db.FindTagByFullName(c.tag);
        ASSERT_NE(tag, nullptr) << c.tag;
        CTagShowMenuList list;
        tag->GetShowMenuList(nullptr, 60, c.tag, c.withEvents, list);
        EXPECT_EQ(Describe(list), c.expected) << c.tag << " store " << c.store << " events " << c.withEvents;
    }
    // The store is a local object and the database outlives it, so the pointer is taken back
    // before the test returns.
    db.SetEventLogStore(nullptr);
}

TEST_F(Services, EventsEntryNamesItsSourceAsAnSqlLiteral)
{
    CEventLogStore store(ZVFileSystem::GetInstance());
    db.SetEventLogStore(&store);
    // A pump has no history, alarm or menu entry of its own, so events are all that its menu can
    // hold.
    CDatabaseTagDriver* tank = Built(*plant, g_Pump, "O'Brien");
    CTagShowMenuList list;
    tank->GetShowMenuList(nullptr, 60, "Plant.O'Brien", true, list);
    // Done before the assertions, since a failing ASSERT returns at once and would leave the
    // database pointing at a destroyed store.
    db.SetEventLogStore(nullptr);
    ASSERT_EQ(list.GetEntries().size(), 1u);
    CTagShowMenuList::MenuEntry const& entry = list.GetEntries()[0];
    // The title is plain text and keeps the single apostrophe. In the SQL literal below it is
    // doubled, or the string would end after the O.
    EXPECT_EQ(entry.m_Title, "'Plant.O'Brien' Events");
    EXPECT_FALSE(entry.m_AutoUpdate);
    EXPECT_EQ(entry.m_Sql, "SELECT\r\n"
                           "  Severity,EventTime,Message,EventType,UserName\r\n"
                           "FROM\r\n"
                           "  AlarmEvent.EventLog\r\n"
                           "WHERE\r\n"
                           "\tEventTime >= Current_Timestamp - Interval '1' Day AND Source = 'Plant.O''Brien'\r\n"
                           "ORDER BY\r\n"
                           "\tEventTime Desc, FileOffset Desc\r\n"
                           "FETCH FIRST 100 ROWS ONLY");
}

// The events text runs over the event log table: the last day's events of
// exactly that source, newest first.
TEST_F(Services, EventsEntryRunsOverTheEventLog)
{
    CEventLogStore store(ZVFileSystem::GetInstance());
    ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(folder.File("events")), 1000, &log));
    // The store is attached before the list of SQL sources is set up, so that the query below can
    // reach the event log.
    db.SetEventLogStore(&store);
    db.SetupSqlDataSourceList();
    int64_t const now = CZVTimestamp::UTCNow().GetVMTimeMS();
    auto event = [&](int64_t ms, char const* source, char const* message) {
        WriteTestEvent(store, ms, EventRecord::TypeTracking, 18, source, message);
    };
    // Two days are 172800000 ms, outside the one-day interval of the query, so this event must not
    // be returned even though its source matches.
    event(now - 2 * 86400000LL, "Plant.O'Brien", "two days ago");
    event(now - 7200000, "Plant.O'Brien", "first");
    // Differs from the wanted source by the apostrophe alone. It would appear if the quote were
    // dropped and not escaped.
    event(now - 3600000, "Plant.OBrien", "another tag");
    // Thirty minutes old and written last. The events are written oldest first, so getting this
    // one first proves the descending order.
    event(now - 1800000, "Plant.O'Brien", "second");
    // Puts the written events where the query can read them.
    store.FlushEventRecords();

    SqlRun const run = RunSql(db.GetSqlDataSourceList(), CDatabaseTag::GetEventsShowMenuSql("Plant.O'Brien"));
    db.SetEventLogStore(nullptr);
    ASSERT_EQ(run.m_Result, SqlRun::Done) << run.m_Log;
    ASSERT_EQ(run.m_Rows.size(), 2u);
    // The bars are part of the search, so the message has to fill its whole column and not merely
    // occur in a longer text.
    EXPECT_NE(run.m_Rows[0].find("|second|"), std::string::npos) << run.m_Rows[0];
    EXPECT_NE(run.m_Rows[1].find("|first|"), std::string::npos) << run.m_Rows[1];
}

// A data table's entry is offered once the data-table source serves the
// table, and its text runs there.
TEST_F(Services, DataTableEntryForATableServedBySql)
{
    CDatabaseTagDriver* line = Tag(*plant, g_DatabaseTable, "Line");
    // Has a table object like "Line" but is never set up, so the missing menu entry at the end
    // cannot be put down to a missing table.
    CDatabaseTagDriver* other = Tag(*plant, g_DatabaseTable, "Spare");
    ASSERT_NE(line->GetUserDefinedDataTable(), nullptr);
    ASSERT_NE(other->GetUserDefinedDataTable(), nullptr);
    Set(*line, "SQLTableName", CValue("Line1", ET_WSTRING));
    // Hands the table to the data-table source. It comes after the SQL name is set, because that
    // name is the one it is served under.
    line->SetupAndConfigureUserDefinedTable();
    db.SetupSqlDataSourceList();

    CTagShowMenuList list;
    line->GetShowMenuList(nullptr, 60, "Plant.Line", false, list);
    ASSERT_EQ(list.GetEntries().size(), 1u);
    CTagShowMenuList::MenuEntry const& entry = list.GetEntries()[0];
    EXPECT_EQ(entry.m_Type, CTagShowMenuList::MenuEntrySqlView);
    EXPECT_EQ(entry.m_Text, "Display Data Table");
    EXPECT_EQ(entry.m_Title, "Data Table: Plant.Line");
    EXPECT_FALSE(entry.m_AutoUpdate);
    // The table is addressed by its "SQLTableName", "Line1", while the title uses the full name of
    // the tag.
    EXPECT_EQ(entry.m_Sql, "SELECT *\r\nFROM DatabaseTable.Line1");
    // Running the statement shows that the source does serve the table under this name; the number
    // of rows does not matter here.
    SqlRun const run = RunSql(db.GetSqlDataSourceList(), entry.m_Sql);
    EXPECT_EQ(run.m_Result, SqlRun::Done) << run.m_Log;

    // Never given to the source: not served, not offered.
    list.Clear();
    other->GetShowMenuList(nullptr, 60, "Plant.Spare", false, list);
    EXPECT_TRUE(list.IsEmpty()) << Describe(list);
}

} // namespace ZV_TEST_FILE_ID
