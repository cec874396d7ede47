#pragma once

// Alarms and events in the SQL catalog, schema "AlarmEvent": the current
// alarms of every tag ("Alarms", one row per alarm record of a tag's data
// block), the fixed list of event categories ("EventCategories") and, when
// the server keeps an event log, the stored events ("EventLog").
//
// The event-category list is the system's one table of categories; the
// server's alarm-metadata reply sends the same rows.
//
// Locking: "Alarms" holds the configuration read lock while the executor
// uses it, "EventLog" the event table's reader lock, "EventCategories"
// nothing.
#include "ZVTagDatabaseExport.h"

#include "AlarmRecord.h"
#include "DataTable.h"
#include "DatabaseTagSearch.h"
#include "ErrorLocation.h"
#include "SqlDataSource.h"
#include "SqlDataTableTimestampData.h"
#include "TableConfigurationLock.h"

#include <cstdint>
#include <string>
#include <vector>

class CDatabase;
class CDatabaseTag;
class CEventLogStore;
class MetadataTagDataLayout;

// One event category: its id, the kinds of event it is used for and its
// description.
struct EventCategory {
    enum Kind : uint8_t { KindSimple = 1, KindTracking = 2, KindCondition = 4 };

    uint16_t m_Id;
    uint8_t m_Kinds;
    char const* m_pDescription;
    bool m_bHasConditionAttributes;
};

// The categories in ascending id order.
extern TAG_DATABASE_API EventCategory const g_EventCategories[];
extern TAG_DATABASE_API unsigned const g_EventCategoryCount;
// The category of an id, or null.
TAG_DATABASE_API EventCategory const* FindEventCategory(unsigned id);

class TAG_DATABASE_API CSqlDataSourceAlarmEvent : public CSqlDataSource {
public:
    static constexpr char const* SchemaName = "AlarmEvent";
    static constexpr char const* AlarmsTableName = "Alarms";
    static constexpr char const* CategoriesTableName = "EventCategories";
    static constexpr char const* EventLogTableName = "EventLog";

    // Column flags.
    enum ColumnFlags : int { ColumnNotNull = 1, ColumnTime = 2, ColumnPrimaryKey = 8, ColumnUpdateTime = 16 };

    // The store may be null: then there is no "EventLog". Neither is owned.
    CSqlDataSourceAlarmEvent(CDatabase& database, CEventLogStore* eventLog);

    // "Alarms", "EventCategories" (letter case ignored), else "EventLog"
    // when the store has a table; null otherwise.
    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override;

protected:
    ~CSqlDataSourceAlarmEvent() override;

private:
    CDatabase& m_Database;
    CEventLogStore* m_pEventLog;
};

// "EventCategories": the ten categories.
class TAG_DATABASE_API SqlDataTableEventCategories : public DataTable {
public:
    explicit SqlDataTableEventCategories(int id) : m_Id(id) {}

    // "Event Categories".
    void GetOneLineSummary(CTextOutput& out) override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // By id; one row at most.
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;

private:
    int m_Id;
    EventCategory const* m_pCurrent = nullptr;
};

// "EventLog": the stored events by time.
class TAG_DATABASE_API SqlDataTableEventLog : public SqlDataTableTimestampData {
public:
    enum Column : uint32_t {
        ColumnSeverity = 3,
        ColumnEventType,
        ColumnEventCategory,
        ColumnSource,
        ColumnMessage,
        ColumnUserName,
        ColumnClientComputer,
        ColumnConditionName,
        ColumnEventCategoryId,
    };

    SqlDataTableEventLog(int id, CHistoricTable* table) : SqlDataTableTimestampData(id, table) {}

    // "AlarmEvent.EventLog".
    void GetOneLineSummary(CTextOutput& out) override;

protected:
    bool GetRecordValue(uint32_t column, unsigned char const* record, CSqlValue& value) override;
};

// "Alarms": one row per alarm of every tag with alarms, in tree order and
// within a tag in layout order.
class TAG_DATABASE_API SqlDataTableTagAlarms : public DataTable, public ErrorLocation {
public:
    enum Column : uint32_t {
        ColumnSourceName = 0,
        ColumnConditionName,
        ColumnUpdateTime,
        ColumnEventCategory,
        ColumnMessage,
        ColumnSeverity,
        ColumnState,
        ColumnStateAsText,
        ColumnAckRequired,
        ColumnTagId,
        ColumnQuality,
        ColumnActiveTime,
        ColumnAckTime,
        ColumnInactiveTime,
        ColumnCookie,
        ColumnAckUser,
        ColumnAckComment,
        ColumnColor,
    };

    SqlDataTableTagAlarms(int id, CDatabase& database);

    // "Tag DB Alarms".
    void GetOneLineSummary(CTextOutput& out) override;
    // The configuration read lock.
    bool RequiresLock() override { return true; }
    void LockDataTable() override;
    void UnlockDataTable() override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // Any index: key 0 the tag's full name (every alarm of the tag), key 1
    // the condition name, exactly as the layout spells it (that alarm only).
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;

    unsigned int PrintLocation(char* buffer, unsigned int size) const override;

private:
    // The tag when it has alarms in its data block: it becomes the current
    // tag, on its first alarm.
    bool EnterTag(CDatabaseTag* tag);
    // From the tag on, the first tag with alarms.
    bool SkipToTagWithAlarms(CDatabaseTag* tag);
    // Decodes the current alarm's record.
    bool ReadCurrentAlarm();

    int m_Id;
    CDatabase& m_Database;
    DatabaseTagSearch m_Search;
    CDatabaseTag* m_pTag = nullptr;
    MetadataTagDataLayout const* m_pLayout = nullptr;
    std::vector<uint8_t> m_Block;   // the tag's data block, copied when the tag is entered
    size_t m_Alarm = 0;             // position in the layout's alarms
    ZVAlarmData m_Record;
    bool m_bExact = false;          // the last lookup named one alarm
    TableConfigurationLock m_Lock;
};
