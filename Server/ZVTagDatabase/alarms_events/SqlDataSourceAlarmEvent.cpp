/*
 * Offers the live alarms, the event categories and, when there is an event log, its historic
 * events as SQL tables. The constructor declares columns and indexes, and CreateDataTable then
 * makes a cursor object for the table a query names. A cursor is placed by FirstRecord or
 * LookupFirstRecord, moved by the matching Next call and read column by column through GetValue,
 * which refuses when there is no current row. The alarm cursor walks the tags and, within each,
 * the alarms of its layout, reading from a copy of the tag's data block.
 */
#include "SqlDataSourceAlarmEvent.h"

#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "EventLogStore.h"
#include "EventRecord.h"
#include "MetadataTagType.h"
#include "StringFromAlarmState.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "ZVLocale.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// Keep the rows in ascending order of id, because FindEventCategory does a binary search on them.
// The kinds are bit flags, so one category can be both simple and tracking, as 5 and 19 are.
EventCategory const g_EventCategories[] = {
    {1, EventCategory::KindCondition, "Analog", true},
    {2, EventCategory::KindCondition, "Digital", true},
    {3, EventCategory::KindCondition, "Channel", true},
    {4, EventCategory::KindCondition, "Device", true},
    {5, EventCategory::KindSimple | EventCategory::KindTracking, "Report", false},
    {16, EventCategory::KindSimple, "Velmarck SCADA Server", false},
    {17, EventCategory::KindTracking, "Tag Command", false},
    {18, EventCategory::KindTracking, "Configuration", false},
    {19, EventCategory::KindSimple | EventCategory::KindTracking, "Security", false},
    {20, EventCategory::KindSimple, "LogMessage", false},
};
unsigned const g_EventCategoryCount = sizeof g_EventCategories / sizeof g_EventCategories[0];

// The search yields the first row whose id is not below the one asked for, so the id must be
// compared again. Asking for 6 lands on row 16 and gives null; asking for 21 runs to the end and
// also gives null.
EventCategory const* FindEventCategory(unsigned id)
{
    EventCategory const* end = g_EventCategories + g_EventCategoryCount;
    EventCategory const* found = std::lower_bound(
        g_EventCategories, end, id, [](EventCategory const& category, unsigned key) { return category.m_Id < key; });
    return found != end && found->m_Id == id ? found : nullptr;
}

namespace {

using TableInformation = CSqlDataSource::TableInformation;
using AlarmEventFlags = CSqlDataSourceAlarmEvent::ColumnFlags;

// One column of a table declaration, kept as plain data so that the constructor can list a table's
// columns as a braced list.
struct ColumnSpec {
    char const* m_pName;
    ElementaryType m_Type;
    uint32_t m_Length;
    int m_Flags;
};

// Replaces whatever columns and indexes the table entry had. Indexes must therefore be added after
// this call, as the constructor does.
void AddTable(CSqlDataSource& source, char const* name, char const* remarks, std::vector<ColumnSpec> const& columns)
{
    TableInformation& table = source.AddSqlTable(CSqlDataSourceAlarmEvent::SchemaName, name, SqlTableTypeTable);
    table.m_Metadata.m_Description = remarks;
    table.m_Columns.Clear();
    table.m_Indexes.Clear();
    for (ColumnSpec const& column : columns)
        table.m_Columns.AddColumn(&table.m_Metadata, column.m_pName, CSqlValueType(column.m_Type, column.m_Length),
                                  column.m_Flags);
}

constexpr int NotNull = AlarmEventFlags::ColumnNotNull;
// A primary key column is also marked not null.
constexpr int Key = AlarmEventFlags::ColumnNotNull | AlarmEventFlags::ColumnPrimaryKey;

// A WSTRING of UTF-16 units, the count cut to the room.
CSqlValue Units(uint16_t const* units, unsigned count, unsigned room)
{
    CSqlValue value;
    // The count comes from the record, so it is limited to the size of the array: a count of 70
    // with room for 64 reads 64 units and never runs past the field.
    value.SetFromVMWString(units, std::min(count, room));
    return value;
}

// A text area of an event record: its count, cut to the area, then UTF-8.
CSqlValue RecordText(unsigned char const* record, size_t countOffset, unsigned size)
{
    // The count is two bytes, low byte first, directly before the text. Bytes 2C 01 give 44 + 256
    // = 300, which an area of 128 bytes cuts to 128.
    unsigned const count = std::min<unsigned>(record[countOffset] | record[countOffset + 1] << 8, size);
    return CSqlValue(std::string(reinterpret_cast<char const*>(record + countOffset + 2), count), ET_STRING);
}

// Keeps the value in milliseconds and only labels it as a date and time.
CSqlValue Time(int64_t ms) { return CSqlValue(ms, ET_DATE_AND_TIME); }

} // namespace

// ---------------------------------------------------------------------------

CSqlDataSourceAlarmEvent::CSqlDataSourceAlarmEvent(CDatabase& database, CEventLogStore* eventLog)
    : CSqlDataSource(true), m_Database(database), m_pEventLog(eventLog)
{
    // Column positions matter: the indexes below name columns by their place in this list, and the
    // cases of the alarm table's GetValue follow the same order. Insert or move a column only
    // together with them.
    AddTable(*this, AlarmsTableName, "All Alarms",
             {{"SourceName", ET_WSTRING, 254, Key},
              {"ConditionName", ET_WSTRING, 32, Key},
              {"UpdateTime", ET_DATE_AND_TIME, 1, NotNull | AlarmEventFlags::ColumnUpdateTime},
              {"EventCategory", ET_INT, 1, NotNull},
              {"Message", ET_WSTRING, 80, NotNull},
              {"Severity", ET_INT, 1, NotNull},
              {"State", ET_INT, 1, NotNull},
              {"StateAsText", ET_WSTRING, 48, 0},
              {"AckRequired", ET_BOOL, 1, NotNull},
              {"TagId", ET_UDINT, 1, NotNull},
              {"Quality", ET_INT, 1, NotNull},
              {"ActiveTime", ET_DATE_AND_TIME, 1, NotNull},
              {"AckTime", ET_DATE_AND_TIME, 1, NotNull},
              {"InactiveTime", ET_DATE_AND_TIME, 1, NotNull},
              {"Cookie", ET_UDINT, 1, NotNull},
              {"AckUser", ET_WSTRING, 32, NotNull},
              {"AckComment", ET_WSTRING, 64, NotNull},
              {"Color", ET_DWORD, 1, NotNull}});
    TableInformation& alarms = AddSqlTable(SchemaName, AlarmsTableName, SqlTableTypeTable);
    // Columns 0 and 1 are SourceName and ConditionName, which together identify one alarm. The
    // second index covers SourceName alone and is not unique, since one tag can have several
    // alarms.
    alarms.m_Indexes.AddIndex("PK_Alarms_SourceName_ConditionName", true, 0, 1);
    alarms.m_Indexes.AddIndex("IX_Alarms_SourceName", false, 0);

    // Positions 0 to 4 are the literal case numbers in SqlDataTableEventCategories::GetValue.
    AddTable(*this, CategoriesTableName, "Event categories",
             {{"Id", ET_UINT, 1, Key},
              {"Description", ET_WSTRING, 48, NotNull},
              {"IsSimpleEvent", ET_BOOL, 1, NotNull},
              {"IsTrackingEvent", ET_BOOL, 1, NotNull},
              {"IsConditionEvent", ET_BOOL, 1, NotNull}});
    AddSqlTable(SchemaName, CategoriesTableName, SqlTableTypeTable)
        .m_Indexes.AddIndex("PK_EventCategories_Id", true, 0);

    // Without an event log the source has just the two tables above.
    if (m_pEventLog == nullptr)
        return;
    AddTable(*this, EventLogTableName, "Historic events",
             {{"FileName", ET_WSTRING, 32, Key},
              {"FileOffset", ET_UDINT, 1, Key},
              {"EventTime", ET_DATE_AND_TIME, 1, NotNull | AlarmEventFlags::ColumnTime},
              {"Severity", ET_UINT, 1, NotNull},
              {"EventType", ET_WSTRING, 16, NotNull},
              {"EventCategory", ET_WSTRING, 16, NotNull},
              {"Source", ET_STRING, EventRecord::SourceSize, NotNull},
              {"Message", ET_STRING, EventRecord::MessageSize, NotNull},
              {"UserName", ET_STRING, EventRecord::UserNameSize, NotNull},
              {"ClientComputer", ET_STRING, EventRecord::ClientComputerSize, NotNull},
              {"ConditionName", ET_STRING, EventRecord::ConditionNameSize, NotNull},
              {"EventCategoryId", ET_UINT, 1, NotNull}});
    TableInformation& events = AddSqlTable(SchemaName, EventLogTableName, SqlTableTypeTable);
    // The numbers are column positions: 0 is FileName, 1 FileOffset and 2 EventTime. File and
    // offset together form the unique key of an event.
    events.m_Indexes.AddIndex("PK_EventLog_FileName_FileOffset", true, 0, 1);
    events.m_Indexes.AddIndex("IX_EventLog_EventTime", false, 2);
    events.m_Indexes.AddIndex("IX_EventLog_FileName", false, 0);
}

CSqlDataSourceAlarmEvent::~CSqlDataSourceAlarmEvent() = default;

// Table names are compared without regard to case and the schema is ignored. A name that is
// neither of the first two is answered with the event log.
DataTable* CSqlDataSourceAlarmEvent::CreateDataTable(CSqlExecuteContextEx&, int id, std::string const& /*schema*/,
                                                     std::string const& table) const
{
    if (strcasecmp(table.c_str(), AlarmsTableName) == 0)
        return new SqlDataTableTagAlarms(id, m_Database);
    if (strcasecmp(table.c_str(), CategoriesTableName) == 0)
        return new SqlDataTableEventCategories(id);
    // The store can exist without a table, for instance when its folder could not be made, so this
    // is tested each time a cursor is wanted.
    if (m_pEventLog == nullptr || m_pEventLog->GetTable() == nullptr)
        return nullptr;
    return new SqlDataTableEventLog(id, m_pEventLog->GetTable());
}

// ---------------------------------------------------------------------------

void SqlDataTableEventCategories::GetOneLineSummary(CTextOutput& out) { out.Print("Event Categories"); }

// The category array is fixed and has rows, so there is always a first record.
bool SqlDataTableEventCategories::FirstRecord()
{
    m_pCurrent = g_EventCategories;
    return true;
}

bool SqlDataTableEventCategories::NextRecord()
{
    // Stepping past the last row sets the cursor to null instead of leaving it at the end of the
    // array. A further call then stays false, and GetValue has no row to read.
    if (m_pCurrent == nullptr || ++m_pCurrent == g_EventCategories + g_EventCategoryCount)
        m_pCurrent = nullptr;
    return m_pCurrent != nullptr;
}

// The index number is ignored because the table has just one index, on Id. The cursor is cleared
// first, so a missing or unconvertible key leaves no row current.
bool SqlDataTableEventCategories::LookupFirstRecord(uint32_t, uint32_t keyCount, CSqlValue* keys)
{
    m_pCurrent = nullptr;
    CSqlValue id;
    if (keyCount < 1 || keys == nullptr || !ConvertSqlKey(keys[0], ET_UINT, id))
        return false;
    m_pCurrent = FindEventCategory(id.GetUINT());
    return m_pCurrent != nullptr;
}

// Ids are unique, so a lookup matches at most one row and there is never a second.
bool SqlDataTableEventCategories::LookupNextRecord(uint32_t)
{
    m_pCurrent = nullptr;
    return false;
}

// The instance must be the id this cursor was created with; a column of another table instance in
// the query is refused.
bool SqlDataTableEventCategories::GetValue(CDataFormatSettings const*, int instance, uint32_t column,
                                           CSqlValue& value)
{
    if (instance != m_Id || m_pCurrent == nullptr)
        return false;
    switch (column) {
    case 0: value = CSqlValue(uint32_t(m_pCurrent->m_Id), ET_UINT); return true;
    case 1: value = CSqlValue(m_pCurrent->m_pDescription, ET_WSTRING); return true;
    case 2: value = CSqlValue((m_pCurrent->m_Kinds & EventCategory::KindSimple) != 0); return true;
    case 3: value = CSqlValue((m_pCurrent->m_Kinds & EventCategory::KindTracking) != 0); return true;
    case 4: value = CSqlValue((m_pCurrent->m_Kinds & EventCategory::KindCondition) != 0); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------

void SqlDataTableEventLog::GetOneLineSummary(CTextOutput& out) { out.Print("AlarmEvent.EventLog"); }

// Decodes one column from the raw bytes of a record. A column without a case here, such as
// FileName, gives false and leaves the value untouched.
bool SqlDataTableEventLog::GetRecordValue(uint32_t column, unsigned char const* record, CSqlValue& value)
{
    static char const* const TypeNames[] = {"Simple", "Tracking", "Condition"};
    // Fields are fetched as bytes at their offsets, so the record buffer needs no particular
    // alignment.
    uint8_t const type = record[offsetof(EventRecord, m_EventType)];
    uint8_t const categoryId = record[offsetof(EventRecord, m_EventCategoryId)];
    switch (column) {
    case ColumnSeverity: {
        size_t const at = offsetof(EventRecord, m_Severity);
        // The low byte comes first: bytes F4 01 give 244 + 256 = 500.
        value = CSqlValue(uint32_t(record[at] | record[at + 1] << 8), ET_UINT);
        return true;
    }
    case ColumnEventType:
        // The type indexes a list of three names, so the test keeps 3 and above from reading past
        // it; such a record gets an empty value.
        value = type < 3 ? CSqlValue(TypeNames[type], ET_WSTRING) : CSqlValue();
        return true;
    case ColumnEventCategory: {
        EventCategory const* category = FindEventCategory(categoryId);
        // An id that is not in the category table gives an empty value here, while
        // ColumnEventCategoryId still shows the number.
        value = category != nullptr ? CSqlValue(category->m_pDescription, ET_WSTRING) : CSqlValue();
        return true;
    }
    case ColumnSource:
        value = RecordText(record, offsetof(EventRecord, m_SourceLength), EventRecord::SourceSize);
        return true;
    case ColumnMessage:
        value = RecordText(record, offsetof(EventRecord, m_MessageLength), EventRecord::MessageSize);
        return true;
    case ColumnUserName:
        value = RecordText(record, offsetof(EventRecord, m_UserNameLength), EventRecord::UserNameSize);
        return true;
    case ColumnClientComputer:
        value = RecordText(record, offsetof(EventRecord, m_ClientComputerLength), EventRecord::ClientComputerSize);
        return true;
    case ColumnConditionName:
        value = RecordText(record, offsetof(EventRecord, m_ConditionNameLength), EventRecord::ConditionNameSize);
        return true;
    case ColumnEventCategoryId:
        value = CSqlValue(uint32_t(categoryId), ET_UINT);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

SqlDataTableTagAlarms::SqlDataTableTagAlarms(int id, CDatabase& database)
    : m_Id(id), m_Database(database), m_Search(&database),
      m_Lock(database.GetTagManager().GetConfigurationLock())
{
}

void SqlDataTableTagAlarms::GetOneLineSummary(CTextOutput& out) { out.Print("Tag DB Alarms"); }

// Takes the tag manager's configuration lock. The cursor keeps bare pointers to a tag and its
// layout between calls, and the moving and reading methods do not lock by themselves, so the
// caller must hold this lock across them.
void SqlDataTableTagAlarms::LockDataTable() { m_Lock.Lock(); }

void SqlDataTableTagAlarms::UnlockDataTable() { m_Lock.Unlock(); }

// Makes a tag current and places the cursor on its first alarm without reading the record; callers
// follow with ReadCurrentAlarm. It is false, with no current tag, for a null tag, a missing
// layout, a layout without alarms or an empty data block.
bool SqlDataTableTagAlarms::EnterTag(CDatabaseTag* tag)
{
    m_pTag = nullptr;
    if (tag == nullptr)
        return false;
    CTagConfigurationAndData const& data = tag->GetTagConfigurationAndData();
    MetadataTagDataLayout const* layout = data.GetDataLayout();
    if (layout == nullptr || layout->GetAlarmsInOrder().empty() || data.GetDataSize() == 0)
        return false;
    m_pTag = tag;
    m_pLayout = layout;
    // One copy per tag: its records are read whole even while the run-time
    // tag writes the block.
    m_Block = data.GetData().GetData();
    m_Alarm = 0;
    return true;
}

// Starts with the tag it is given, not the one after it, and goes on until a tag's first alarm can
// be read. When the search runs out, the cursor is left with no current tag.
bool SqlDataTableTagAlarms::SkipToTagWithAlarms(CDatabaseTag* tag)
{
    for (; tag != nullptr; tag = m_Search.NextTag())
        if (EnterTag(tag) && ReadCurrentAlarm())
            return true;
    m_pTag = nullptr;
    return false;
}

bool SqlDataTableTagAlarms::ReadCurrentAlarm()
{
    // Reads from the block copied in EnterTag, so all alarms of a tag come from the same moment.
    // The alarm index must be within the layout's list, which callers check beforehand.
    return m_Record.Read(m_Block, m_pLayout->GetAlarmsInOrder()[m_Alarm].m_Offset);
}

bool SqlDataTableTagAlarms::FirstRecord()
{
    // A full scan must drop the exact-match mark that an earlier lookup may have left.
    m_bExact = false;
    return SkipToTagWithAlarms(m_Search.FirstTag());
}

bool SqlDataTableTagAlarms::NextRecord()
{
    if (m_pTag == nullptr)
        return false;
    // The index is advanced and checked before it is used. With three alarms it goes through 0, 1
    // and 2; at 3 the read is skipped and the search moves to the next tag. A failed read moves on
    // in the same way.
    if (++m_Alarm < m_pLayout->GetAlarmsInOrder().size() && ReadCurrentAlarm())
        return true;
    return SkipToTagWithAlarms(m_Search.NextTag());
}

// The first key is the source name, and an optional second one is the condition name. Both indexes
// begin with the source name, so the index number is not needed. With one key the cursor stands on
// the tag's first alarm, and LookupNextRecord gives the others.
bool SqlDataTableTagAlarms::LookupFirstRecord(uint32_t, uint32_t keyCount, CSqlValue* keys)
{
    m_pTag = nullptr;
    m_bExact = false;
    CSqlValue key;
    if (keyCount < 1 || keys == nullptr || !ConvertSqlKey(keys[0], ET_WSTRING, key))
        return false;
    std::string fullName;
    key.GetStringValue(fullName);
    CDatabaseTag* tag = m_Database.FindTagByFullName(fullName);
    // A result that is the database object itself counts as no match. A name that finds no tag is
    // handled by EnterTag, which refuses null.
    if (tag == &m_Database || !EnterTag(tag))
        return false;
    if (keyCount >= 2) {
        CSqlValue condition;
        std::string conditionName;
        bool const named = ConvertSqlKey(keys[1], ET_WSTRING, condition);
        if (named)
            condition.GetStringValue(conditionName);
        auto const& alarms = m_pLayout->GetAlarmsInOrder();
        m_Alarm = 0;
        // Condition names are compared exactly, including case. If none matches, the index ends
        // equal to the list size, which the next test recognises.
        while (m_Alarm < alarms.size() && alarms[m_Alarm].m_pCondition->GetName() != conditionName)
            ++m_Alarm;
        // A second key that cannot be converted means no match; it does not widen the lookup to
        // all alarms of the tag.
        if (!named || m_Alarm == alarms.size()) {
            m_pTag = nullptr;
            return false;
        }
        // Both keys were given, so this row is the only match and LookupNextRecord must end at
        // once.
        m_bExact = true;
    }
    if (ReadCurrentAlarm())
        return true;
    m_pTag = nullptr;
    return false;
}

// Unlike NextRecord, this stays within the tag that was looked up. The tests run from left to
// right, so the index only advances when there is a tag and the match was not exact, and the
// record is only read when the index is in range. Any failure clears the tag, so later calls also
// give false.
bool SqlDataTableTagAlarms::LookupNextRecord(uint32_t)
{
    if (m_pTag == nullptr || m_bExact || ++m_Alarm >= m_pLayout->GetAlarmsInOrder().size() || !ReadCurrentAlarm()) {
        m_pTag = nullptr;
        return false;
    }
    return true;
}

bool SqlDataTableTagAlarms::GetValue(CDataFormatSettings const* settings, int instance, uint32_t column,
                                     CSqlValue& value)
{
    if (instance != m_Id || m_pTag == nullptr)
        return false;
    ZVAlarmData const& alarm = m_Record;
    // The cursor's index ties this layout entry to the record last read: the name and category
    // come from the configuration, the state, times and texts from the record.
    MetadataTagDataLayout::Alarm const& entry = m_pLayout->GetAlarmsInOrder()[m_Alarm];
    switch (column) {
    case ColumnSourceName: value = CSqlValue(m_pTag->GetFullName(), ET_WSTRING); return true;
    case ColumnConditionName: value = CSqlValue(entry.m_pCondition->GetName(), ET_WSTRING); return true;
    case ColumnUpdateTime: value = Time(alarm.m_UpdateTime); return true;
    case ColumnEventCategory: value = CSqlValue(int32_t(entry.m_pCondition->GetId()), ET_INT); return true;
    case ColumnMessage:
        value = Units(alarm.m_Message, alarm.m_MessageLength, ZVAlarmData::MessageUnits);
        return true;
    case ColumnSeverity: value = CSqlValue(int32_t(alarm.m_Severity), ET_INT); return true;
    case ColumnState: value = CSqlValue(int32_t(alarm.m_NewState), ET_INT); return true;
    case ColumnStateAsText: {
        // Used when the query carries no format settings, so the state still gets a text.
        CZVLocale const fallback;
        char text[128];
        unsigned const length = CStringFromAlarmState(alarm.m_NewState)
                                    .GetDisplayText(settings != nullptr ? settings->GetLocale() : fallback, text,
                                                    sizeof text);
        // The returned length bounds the string, so the text does not depend on a terminating zero
        // in the buffer.
        value = CSqlValue(std::string(text, length), ET_WSTRING);
        return true;
    }
    case ColumnAckRequired: value = CSqlValue(alarm.m_AckRequired); return true;
    case ColumnTagId: value = CSqlValue(uint32_t(m_pTag->GetHostObjectId()), ET_UDINT); return true;
    // Passing through 16 signed bits keeps the sign of the INT column: a quality of hex 8000 is
    // shown as -32768, not 32768.
    case ColumnQuality: value = CSqlValue(int32_t(int16_t(alarm.m_Quality)), ET_INT); return true;
    case ColumnActiveTime: value = Time(alarm.m_ActiveTime); return true;
    case ColumnAckTime: value = Time(alarm.m_AckTime); return true;
    case ColumnInactiveTime: value = Time(alarm.m_InactiveTime); return true;
    case ColumnCookie: value = CSqlValue(alarm.m_Cookie, ET_UDINT); return true;
    case ColumnAckUser: value = Units(alarm.m_ActorID, alarm.m_ActorIDLength, ZVAlarmData::ActorIDUnits); return true;
    case ColumnAckComment:
        value = Units(alarm.m_Comment, alarm.m_CommentLength, ZVAlarmData::CommentUnits);
        return true;
    case ColumnColor: value = CSqlValue(alarm.m_Color, ET_DWORD); return true;
    default: return false;
    }
}

// There is no location to print for this table. The buffer becomes an empty string when it has
// room, and with size 0 it is not touched.
unsigned int SqlDataTableTagAlarms::PrintLocation(char* buffer, unsigned int size) const
{
    if (size > 0)
        buffer[0] = '\0';
    return 0;
}
