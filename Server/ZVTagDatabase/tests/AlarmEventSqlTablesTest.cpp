// The alarm and event tables of the SQL catalog: "Alarms" over alarm
// records written by hand into tags' data blocks, "EventCategories" and
// "EventLog" over an event log store with records written to disk.
#include "AlarmRecord.h"
#include "DataFormatSettings.h"
#include "EventLogStore.h"
#include "EventRecord.h"
#include "HistoricTable.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SqlDataSourceAlarmEvent.h"
#include "SqlExecuteContext.h"
#include "SqlStatementTestSupport.h"
#include "TagConfiguration.h"
#include "TagDatabaseModule.h"
#include "TextOutputString.h"
#include "TreeTestSupport.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVObjPropertyType.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A level alarm type: "Level" and "BadQuality" records in its data block.
MetadataTagType g_LevelData(g_TagDatabaseModule, "DbSqlAlmLevelData", 100, MetadataTagBaseData(), nullptr, 0,
                            nullptr, 0);
CZVObjPropertyType g_LevelValue(g_LevelData, "SourceValue", 100, nullptr, 6400, 0x10C, CValue(0.0));
// The second argument is the alarm's event category: the queries below show 1 for Level and 7 for
// BadQuality. The order of definition gives the layout order, so WriteAlarm reaches Level as index
// 0 and BadQuality as index 1. Globals of one file are built from top to bottom, so these have to
// follow g_LevelData.
CMetadataTagAlarm g_LevelAlarm(g_LevelData, 1, "Level", 1, {{"Hi", 351, "Value > Hi", "500"}});
CMetadataTagAlarm g_QualityAlarm(g_LevelData, 7, "BadQuality", 1, {});
MetadataTagType g_Level(g_TagDatabaseModule, "DbSqlAlmLevel", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
// Links the tag type to the data type that holds the alarms; a built g_Level tag gets its alarm
// records through this.
CMetadataTagRuntimeDataType g_LevelRuntime(g_Level, g_LevelData);

// A tag type without alarms, used to show that its tags add no rows.
MetadataTagType g_Plain(g_TagDatabaseModule, "DbSqlAlmPlain", 100, MetadataTagWord(), nullptr, 0, nullptr, 0);

// 2024-03-15 12:00:00 UTC in milliseconds.
constexpr int64_t NoonMs = 13354977600000LL;

// Widens byte by byte, so it is right for ASCII text only.
std::vector<uint16_t> Utf16(char const* text) { return std::vector<uint16_t>(text, text + std::strlen(text)); }

// The parts of an alarm record that differ between tests; WriteAlarm fills in the rest with fixed
// values.
struct AlarmRow {
    uint8_t state;
    uint16_t severity;
    char const* message;
    char const* actor;
    uint32_t colour;
};

struct AlarmTables : TreeFixture {
    // Sets up the catalog before a test creates its tags. That works because the tables read the
    // tags when a query runs.
    AlarmTables() { db.SetupSqlDataSourceList(); }

    // With build false the tag keeps its alarm type but has no data block, and WriteAlarm must not
    // be used on it.
    CDatabaseTagDriver* AlarmTag(CDatabaseTagFolder& parent, std::string const& name, bool build = true)
    {
        CDatabaseTagDriver* tag = Tag(parent, g_Level, name);
        if (build)
            tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }

    // The record of alarm `index` (layout order) of the tag.
    static void WriteAlarm(CDatabaseTag& tag, unsigned index, AlarmRow const& row)
    {
        ZVAlarmData alarm;
        alarm.SetMessageText(row.message);
        alarm.m_NewState = row.state;
        alarm.m_Severity = row.severity;
        // Quality, acknowledge flag and cookie are fixed at non-zero values, which sets a written
        // record apart from the zeros of an untouched one.
        alarm.m_Quality = 192;
        alarm.m_AckRequired = true;
        alarm.m_Color = row.colour;
        alarm.m_UpdateTime = NoonMs + 5;
        alarm.m_ActiveTime = NoonMs;
        alarm.m_Cookie = 77;
        std::vector<uint16_t> const actor = Utf16(row.actor);
        // The length counts UTF-16 units, not bytes, and an empty actor gives 0. The text has to
        // fit m_ActorID.
        alarm.m_ActorIDLength = static_cast<uint16_t>(actor.size());
        std::copy(actor.begin(), actor.end(), alarm.m_ActorID);
        uint8_t bytes[ZVAlarmData::BlockSize] = {};
        alarm.Write(bytes);
        CTagConfigurationAndData& data = tag.GetTagConfigurationAndData();
        // The tag's data block must be built, since the layout is used without a check. An index
        // past the type's alarms makes at() throw rather than write elsewhere in the block.
        unsigned const offset = data.GetDataLayout()->GetAlarmsInOrder().at(index).m_Offset;
        data.GetData().UpdateData(offset, bytes, sizeof bytes);
    }

    SqlRun Run(std::string const& sql) { return RunSql(db.GetSqlDataSourceList(), sql); }
};

// Rows follow the tags in creation order, and within a tag the alarm layout. Four alarms on two
// built tags give four rows; Unbuilt and Word give none.
TEST_F(AlarmTables, OneRowPerAlarmOfEveryTagWithAlarmsInLayoutOrder)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagDriver* tank = AlarmTag(*area, "Tank");
    AlarmTag(*area, "Unbuilt", false);   // an alarm type without a data block: no rows
    Tag(*area, g_Plain, "Word");
    CDatabaseTagDriver* well = AlarmTag(*area, "Well");
    WriteAlarm(*tank, 0, {3, 700, "Tank high", "", 0x0000FF});
    WriteAlarm(*tank, 1, {7, 300, "Tank sensor", "anna", 0x123456});
    WriteAlarm(*well, 0, {1, 500, "Well high", "", 0});

    SqlRun const run = Run("SELECT SourceName, ConditionName, EventCategory, Message, Severity, State, "
                           "AckRequired, Quality, Cookie, AckUser, Color FROM Alarms");
    ASSERT_EQ(run.m_Result, SqlRun::Done) << run.m_Log;
    // Well's BadQuality was never written and still has a row: the record fields are zero or
    // empty, while the condition name and category 7 come from the type. Colours print in base 16
    // without leading zeros, so 0x0000FF becomes 16#FF.
    EXPECT_EQ(run.m_Rows, (std::vector<std::string>{
                              "Area.Tank|Level|1|Tank high|700|3|TRUE|192|77||16#FF",
                              "Area.Tank|BadQuality|7|Tank sensor|300|7|TRUE|192|77|anna|16#123456",
                              "Area.Well|Level|1|Well high|500|1|TRUE|192|77||16#0",
                              "Area.Well|BadQuality|7||0|0|FALSE|0|0||16#0"}));

    // Both rows of Well carry the tag's host object id, because the id belongs to the tag and not
    // to the alarm.
    SqlRun const ids = Run("SELECT TagId FROM Alarms WHERE SourceName = 'Area.Well'");
    ASSERT_EQ(ids.m_Rows.size(), 2u) << ids.m_Log;
    EXPECT_EQ(ids.m_Rows[0], std::to_string(well->GetHostObjectId()));
}

TEST_F(AlarmTables, LookupsBySourceAndCondition)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagDriver* tank = AlarmTag(*area, "Tank");
    WriteAlarm(*tank, 0, {3, 700, "Tank high", "", 0});
    WriteAlarm(*tank, 1, {1, 300, "Tank sensor", "", 0});
    Tag(*area, g_Plain, "Word");
    // Condition names compare with case, so 'badquality' finds nothing. A source that is a folder,
    // has no alarms or is empty gives an empty result, not an error.
    struct Case {
        char const* where;
        std::vector<std::string> rows;
    } const cases[] = {
        {"SourceName = 'Area.Tank' AND ConditionName = 'BadQuality'", {"BadQuality"}},
        {"SourceName = 'Area.Tank' AND ConditionName = 'Level'", {"Level"}},
        {"SourceName = 'Area.Tank' AND ConditionName = 'badquality'", {}},
        {"SourceName = 'Area.Tank' AND ConditionName = 'Other'", {}},
        {"SourceName = 'Area.Tank'", {"Level", "BadQuality"}},
        {"SourceName = 'Area.Word'", {}},
        {"SourceName = 'Area'", {}},
        {"SourceName = ''", {}},
    };
    for (Case const& c : cases) {
        SqlRun const run = Run(std::string("SELECT ConditionName FROM Alarms WHERE ") + c.where);
        ASSERT_EQ(run.m_Result, SqlRun::Done) << c.where << "\n" << run.m_Log;
        EXPECT_EQ(run.m_Rows, c.rows) << c.where;
    }

    // One cursor: an exact look-up, then one by source alone.
    CSqlDataSource* source = db.GetSqlDataSourceList().GetDataSourceAtIndex(0);
    CSqlExecuteContextEx context(nullptr, "UTC", &log, nullptr, 0, true);
    // The lower-case name is deliberate: unlike the condition names, this source's table names
    // match without regard to case. The 3 is the instance number that GetValue must be given
    // later.
    std::unique_ptr<DataTable> cursor(source->CreateDataTable(context, 3, "AlarmEvent", "alarms"));
    source->Release();
    ASSERT_NE(cursor, nullptr);
    // The cursor is driven directly, without the executor that would otherwise bracket its use
    // with the lock.
    cursor->LockDataTable();
    // Index 0 takes both keys and finds one alarm; index 1 takes the source alone and ignores the
    // second key.
    CSqlValue keys[2] = {CSqlValue("Area.Tank", ET_WSTRING), CSqlValue("BadQuality", ET_WSTRING)};
    EXPECT_TRUE(cursor->LookupFirstRecord(0, 2, keys));
    EXPECT_FALSE(cursor->LookupNextRecord(0));
    // The exact look-up before must not limit this one: the cursor has to go on to the tag's
    // second alarm and end after it.
    EXPECT_TRUE(cursor->LookupFirstRecord(1, 1, keys));
    EXPECT_TRUE(cursor->LookupNextRecord(1));
    CSqlValue condition;
    EXPECT_FALSE(cursor->GetValue(nullptr, 0, 1, condition));   // another table's instance
    EXPECT_TRUE(condition.IsNull());
    ASSERT_TRUE(cursor->GetValue(nullptr, 3, 1, condition));
    std::string name;
    condition.GetStringValue(name);
    EXPECT_EQ(name, "BadQuality");
    EXPECT_FALSE(cursor->LookupNextRecord(1));
    cursor->UnlockDataTable();
}

TEST_F(AlarmTables, StateTextIsInTheStatementsLocale)
{
    CDatabaseTagDriver* tank = AlarmTag(db, "Tank");
    WriteAlarm(*tank, 0, {7, 700, "x", "", 0});
    CDataFormatSettings settings;
    // Built by hand instead of through Run, so that the statement gets its own format settings.
    // The command is reference counted: AddRef takes the reference that Release gives back at the
    // end.
    auto* command = new SqlCommandOnServer(&settings, "user", INT64_MAX, 0, true);
    command->AddRef();
    ASSERT_TRUE(command->Prepare(db.GetSqlDataSourceList(),
                                 "SELECT StateAsText FROM Alarms WHERE ConditionName = 'Level'", false, &log));
    ASSERT_TRUE(command->Execute(nullptr, &log, nullptr, 0, nullptr));
    // The condition leaves a single row, and it is row 1: result rows count from 1, while the
    // column index below counts from 0.
    ASSERT_TRUE(command->MoveToResultRow(1));
    CSqlValue text;
    command->GetResultColumnValue(0, text);
    std::string state;
    text.GetStringValue(state);
    // The text stands for state 7, the value written into the record above.
    EXPECT_EQ(state, "Acknowledged");
    command->Release();
}

TEST_F(AlarmTables, EventCategoriesHoldTheTenRows)
{
    SqlRun const all = Run("SELECT * FROM AlarmEvent.EventCategories");
    ASSERT_EQ(all.m_Result, SqlRun::Done) << all.m_Log;
    EXPECT_EQ(all.m_Rows, (std::vector<std::string>{
                              "1|Analog|FALSE|FALSE|TRUE", "2|Digital|FALSE|FALSE|TRUE",
                              "3|Channel|FALSE|FALSE|TRUE", "4|Device|FALSE|FALSE|TRUE", "5|Report|TRUE|TRUE|FALSE",
                              "16|Velmarck SCADA Server|TRUE|FALSE|FALSE", "17|Tag Command|FALSE|TRUE|FALSE",
                              "18|Configuration|FALSE|TRUE|FALSE", "19|Security|TRUE|TRUE|FALSE",
                              "20|LogMessage|TRUE|FALSE|FALSE"}));
    // Comparing addresses, not contents, also shows that no two entries share an id: the later one
    // would find the earlier.
    for (unsigned i = 0; i < g_EventCategoryCount; ++i)
        EXPECT_EQ(FindEventCategory(g_EventCategories[i].m_Id), &g_EventCategories[i]);
    // Ids just outside the used ranges 1 to 5 and 16 to 20: 0 below, 6 and 15 at the edges of the
    // gap, 21 above, and 255 as the largest value of a byte.
    for (unsigned id : {0u, 6u, 15u, 21u, 255u})
        EXPECT_EQ(FindEventCategory(id), nullptr) << id;
    EXPECT_EQ(Run("SELECT Description FROM EventCategories WHERE Id = 18").m_Rows,
              (std::vector<std::string>{"Configuration"}));
    EXPECT_EQ(Run("SELECT Description FROM EventCategories WHERE Id = 6").m_Rows, std::vector<std::string>{});
}

TEST_F(AlarmTables, WithoutAnEventLogStoreThereIsNoEventLogTable)
{
    TableMetadata metadata;
    unsigned index = 0;
    // The result tells the cases apart: 2 for a table that is missing from a known schema, 3 for a
    // table found, with index and metadata filled in.
    EXPECT_EQ(db.GetSqlDataSourceList().FindTable("AlarmEvent", false, "EventLog", false, index, metadata, nullptr,
                                                  nullptr),
              2);
    EXPECT_EQ(db.GetSqlDataSourceList().FindTable("AlarmEvent", false, "Alarms", false, index, metadata, nullptr,
                                                  nullptr),
              3);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(metadata.m_Description, "All Alarms");
}

// Adds an event log store in a temporary directory. The member order matters: store is destroyed
// before dir, so the directory outlives the store that uses it.
struct EventLogTable : AlarmTables {
    ZVTestTempDir dir;
    CEventLogStore store{ZVFileSystem::GetInstance()};

    EventLogTable()
    {
        // A constructor cannot use ASSERT_TRUE, which returns from the function on failure;
        // EXPECT_TRUE records the failure and goes on.
        EXPECT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 1000, &log));
        db.SetEventLogStore(&store);
        // The base fixture has already set up the list without a store, and so without EventLog.
        // It is set up again once the store is known.
        db.SetupSqlDataSourceList();
    }
    // Runs before the members are destroyed, so the database, which belongs to the base fixture
    // and lives longer, is not left with a pointer to a dead store.
    ~EventLogTable() override { db.SetEventLogStore(nullptr); }

    void Event(int64_t ms, uint8_t type, uint8_t category, char const* source, char const* message)
    {
        EventRecord record{};
        // Milliseconds to 100-ns ticks: 60000 ms become 600000000 ticks.
        record.m_EventTime = ms * 10000;
        record.m_WordB = 1;
        record.m_Severity = 500;
        record.m_EventType = type;
        record.m_EventCategoryId = category;
        // Lengths are in bytes and the terminating zero is not copied. Both texts have to fit
        // their arrays in the record.
        record.m_SourceLength = static_cast<uint16_t>(std::strlen(source));
        std::memcpy(record.m_Source, source, record.m_SourceLength);
        record.m_MessageLength = static_cast<uint16_t>(std::strlen(message));
        std::memcpy(record.m_Message, message, record.m_MessageLength);
        store.GetTable()->WriteNewRecord(record.m_EventTime, &record);
    }
};

TEST_F(EventLogTable, EventsWithTypeAndCategoryTexts)
{
    // A minute apart, from an hour ago on (SQL writes times relative to now).
    int64_t const start = CZVTimestamp::UTCNow().GetVMTimeMS() - 3600000;
    Event(start, EventRecord::TypeSimple, 16, "Velmarck SCADA", "started");
    Event(start + 60000, EventRecord::TypeTracking, 18, "Area.Tank", "Properties modified");
    Event(start + 120000, EventRecord::TypeCondition, 1, "Area.Tank", "Tank high");
    // Type 3 and category 6 have no text. The row must still appear, with NULL for both texts and
    // the raw 6 in EventCategoryId.
    Event(start + 180000, 3, 6, "Odd", "unknown type and category");
    // Writes the four records out before the queries below read the table.
    store.FlushEventRecords();

    SqlRun const all = Run("SELECT FileOffset, Severity, EventType, EventCategory, Source, Message, "
                           "EventCategoryId FROM AlarmEvent.EventLog");
    ASSERT_EQ(all.m_Result, SqlRun::Done) << all.m_Log;
    EXPECT_EQ(all.m_Rows,
              (std::vector<std::string>{"0|500|Simple|Velmarck SCADA Server|Velmarck SCADA|started|16",
                                        "1|500|Tracking|Configuration|Area.Tank|Properties modified|18",
                                        "2|500|Condition|Analog|Area.Tank|Tank high|1",
                                        "3|500|NULL|NULL|Odd|unknown type and category|6"}));

    SqlRun const recent =
        Run("SELECT Message FROM EventLog WHERE EventTime > Current_Timestamp - INTERVAL '3510' SECOND");
    EXPECT_EQ(recent.m_Rows, (std::vector<std::string>{"Tank high", "unknown type and category"})) << recent.m_Log;

    CSqlExecuteContextEx context(nullptr, "UTC", &log, nullptr, 0, true);
    CSqlDataSource* source = db.GetSqlDataSourceList().GetDataSourceAtIndex(0);
    std::unique_ptr<DataTable> cursor(source->CreateDataTable(context, 0, "AlarmEvent", "EventLog"));
    source->Release();
    ASSERT_NE(cursor, nullptr);
    CTextOutputString summary;
    cursor->GetOneLineSummary(summary);
    EXPECT_EQ(summary.GetString(), "AlarmEvent.EventLog");
}

} // namespace ZV_TEST_FILE_ID
