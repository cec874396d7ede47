/*
 * Holds a fixed set of SQL queries and offers them as a menu. The queries sit in constant tables,
 * one for the top level and one for each submenu, with the SQL pieced together from shared macros.
 * Building the menu numbers the entries and records which command id stands for which query;
 * GetSQL later uses that record to turn a chosen id into SQL and title. The menu must therefore be
 * built on the same object before a lookup can succeed.
 */
#include "SqlQueryInformation.h"

#include <iterator>

#include "ClientApiModule.h"
#include "MenuLayoutBuilderInterface.h"
#include "ZVModule.h"

namespace {

using QueryEntry = CSqlQueryInformation::QueryEntry;
using QueryGroup = CSqlQueryInformation::QueryGroup;

constexpr uint32_t Separator = CSqlQueryInformation::SeparatorMessageId;

// The macros are string literals that the compiler joins with their neighbours, so spaces at the
// joints matter.
#define SQL_TAG_COLUMNS "FullName, TypeName, TypeLabel, Description, ParentFolder"
// The table name must be a literal too. For a tag A.B the "#RowMenu" column yields "Tag:A.B".
#define SQL_NUMBER_POINT(table)                                                                                \
    "SELECT FullName, DisplayValue AS \"Value\", Units, \"Timestamp\", DataSource, TypeLabel, "                  \
    "Color AS \"#RowColor\", 'Tag:'||FullName AS \"#RowMenu\" FROM " table
// The condition comes last and without parentheses. Should anything be added after it with AND, it
// would bind only to the last OR term.
#define SQL_ALARMS(where)                                                                                      \
    "SELECT SourceName, ConditionName, UpdateTime, Message, Severity, StateAsText AS \"State\", "              \
    "Color AS \"#RowColor\", AckRequired AS \"#RowBlink\", "                                                   \
    "'Alarm:'||SourceName||','||ConditionName||','||Cast(ActiveTime as VARCHAR)||','||Cast(Cookie AS VARCHAR) " \
    "AS \"#RowMenu\" FROM Alarms WHERE " where
#define SQL_EVENT_COLUMNS "Severity, EventTime, Source, Message, EventType, UserName"
// The time filter and the sort order are separate macros so that a query can put a further
// condition between them, as the Security one does.
#define SQL_LAST_DAY "EventTime >= Current_Timestamp - Interval '1' Day"
// Sorts before it cuts, so the rows kept are the latest ones. The leading space lets it follow a
// condition directly.
#define SQL_NEWEST_250 " ORDER BY EventTime Desc FETCH FIRST 250 ROWS ONLY"
// Used in both halves of a UNION ALL, which needs the same columns in the same order.
#define SQL_REGISTER_BLOCK_COLUMNS "FullName, StateDescription, DataSource, TypeLabel, \"Timestamp\", Color AS \"#RowColor\""

// Each entry has the message id of its menu text, a flag that GetSQL hands back, and the SQL.
constexpr QueryEntry g_TopLevel[] = {
    {373, 0, "SELECT " SQL_TAG_COLUMNS " FROM TagCore"},
    {374, 0, "SELECT " SQL_TAG_COLUMNS ", 'TagFolder:'||FullName AS \"#RowMenu\" FROM TagFolder"},
};

// The separator entry has empty SQL that is never handed out, since it gets no command id.
constexpr QueryEntry g_DataPoints[] = {
    {354, 1,
     "SELECT FullName, DisplayValue AS \"Value\", DisplayUnits AS \"Units\", \"Timestamp\", DataSource, "
     "DisplayColor AS \"#RowColor\", TypeLabel, 'Tag:'||FullName AS \"#RowMenu\" FROM TagDataPoint"},
    {Separator, 1, ""},
    {352, 1, SQL_NUMBER_POINT("TagDataPointAnalog")},
    {353, 1,
     "SELECT FullName, StateDesc, \"Timestamp\", DataSource, TypeLabel, Color AS \"#RowColor\", "
     "'Tag:'||FullName AS \"#RowMenu\" FROM TagDataPointDigital"},
    {356, 1, SQL_NUMBER_POINT("TagDataPointWord")},
    {358, 1, SQL_NUMBER_POINT("TagDataPointDword")},
    {367, 1, SQL_NUMBER_POINT("TagDataPointLword")},
    {357, 1,
     "SELECT FullName, Value, \"Timestamp\", DataSource, TypeLabel, Color AS \"#RowColor\", "
     "'Tag:'||FullName AS \"#RowMenu\" FROM TagDataPointString"},
};

// The third query joins word and byte register blocks into one list; UNION ALL keeps every row of
// both.
constexpr QueryEntry g_Devices[] = {
    {350, 1, "SELECT FullName, StateDescription, TypeLabel, TxBytes, RxBytes, \"Timestamp\" FROM TagChannel"},
    {351, 1, "SELECT FullName, StateDescription, ModelName, TypeLabel, \"Timestamp\" FROM TagPLCDevice"},
    {360, 1,
     "SELECT " SQL_REGISTER_BLOCK_COLUMNS " FROM TagRegisterBlockWord UNION ALL SELECT " SQL_REGISTER_BLOCK_COLUMNS
     " FROM TagRegisterBlockByte"},
};

// Alarm states: 0 disabled, inactive, not acknowledged; 1 enabled,
// inactive, not acknowledged; 2 disabled, active, not acknowledged; 3
// enabled, active, not acknowledged; 4 disabled, inactive, acknowledged; 6
// disabled, active, acknowledged; 7 enabled, active and acknowledged.
constexpr QueryEntry g_Alarms[] = {
    {359, 1, SQL_ALARMS("State = 1 OR State = 3 OR State = 7")},
    {362, 1, SQL_ALARMS("State = 3 OR State = 7")},
    {363, 1, SQL_ALARMS("State = 1")},
    {364, 1, SQL_ALARMS("State = 0 OR State = 2 OR State = 4 OR State = 6")},
};

// Both event log queries take the last day and at most 250 rows: with 400 events in that day, the
// oldest 150 are left out.
constexpr QueryEntry g_Historian[] = {
    {366, 0,
     "SELECT Description, IsSimpleEvent AS \"Simple\", IsTrackingEvent AS \"Tracking\", IsConditionEvent AS "
     "\"Condition\", 'EventCategory:'||Description AS \"#RowMenu\" FROM AlarmEvent.EventCategories"},
    {361, 0, "SELECT " SQL_EVENT_COLUMNS " FROM AlarmEvent.EventLog WHERE " SQL_LAST_DAY SQL_NEWEST_250},
    {365, 0,
     "SELECT " SQL_EVENT_COLUMNS ", ClientComputer FROM AlarmEvent.EventLog WHERE " SQL_LAST_DAY
     " AND EventCategory = 'Security'" SQL_NEWEST_250},
    {355, 0,
     "SELECT SourceName, TableName, Units, MinScale, MaxScale, DataType, "
     "'HistoricIndex:'||TableName||';'||ValueAsScalarExpr AS \"#RowMenu\" FROM HistoricDataIndex"},
};

constexpr QueryEntry g_Schema[] = {
    {370, 0,
     "SELECT TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS, 'Table:'||TABLE_SCHEM||'.'||TABLE_NAME AS \"#RowMenu\" "
     "FROM OdbcInfo.TABLES"},
    {371, 0,
     "SELECT TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, REMARKS FROM "
     "OdbcInfo.COLUMNS"},
    {372, 0, "SELECT SCHEMA_NAME, 'Schema:'||SCHEMA_NAME AS \"#RowMenu\" FROM OdbcInfo.Schemas"},
};

// The title id is 0 because these entries go straight into the menu, with no submenu to name.
constexpr QueryGroup g_TopLevelGroup = {0, uint32_t(std::size(g_TopLevel)), g_TopLevel};

// The order here is the order of the submenus and also of the command ids. An entry added in the
// middle moves the ids of all those after it.
constexpr QueryGroup g_Groups[] = {
    {216, uint32_t(std::size(g_DataPoints)), g_DataPoints}, {217, uint32_t(std::size(g_Devices)), g_Devices},
    {219, uint32_t(std::size(g_Alarms)), g_Alarms},         {218, uint32_t(std::size(g_Historian)), g_Historian},
    {210, uint32_t(std::size(g_Schema)), g_Schema},
};

// Serves menu items, submenu titles and the title from GetSQL, so the last matches the menu text
// when the locale is the same.
std::string QueryMenuText(CZVLocale const& locale, uint32_t id)
{
    std::string text;
    g_ClientApiModule.LoadResourceString(locale, id, text);
    return text;
}

#undef SQL_TAG_COLUMNS
#undef SQL_NUMBER_POINT
#undef SQL_ALARMS
#undef SQL_EVENT_COLUMNS
#undef SQL_LAST_DAY
#undef SQL_NEWEST_250
#undef SQL_REGISTER_BLOCK_COLUMNS

} // namespace

unsigned CSqlQueryInformation::GetQueryGroupCount()
{
    return uint32_t(std::size(g_Groups));
}

// Covers the submenu groups only; the top-level queries have their own getter. An index past the
// end gives null.
CSqlQueryInformation::QueryGroup const* CSqlQueryInformation::GetQueryGroup(unsigned index)
{
    return index < uint32_t(std::size(g_Groups)) ? &g_Groups[index] : nullptr;
}

CSqlQueryInformation::QueryGroup const& CSqlQueryInformation::GetTopLevelQueries()
{
    return g_TopLevelGroup;
}

// Ids run on without gaps through all groups. From 1000, the two top-level queries get 1000 and
// 1001, the seven data point queries 1002 to 1008, and the last schema query 1022. The caller must
// keep these 23 ids free for this menu.
void CSqlQueryInformation::CreateStandardQueryViewMenu(CZVLocale const& locale, unsigned firstCommandId,
                                                       MenuLayoutBuilderInterface& builder)
{
    unsigned commandId = firstCommandId;
    CreateQueryMenu(locale, &g_TopLevelGroup, commandId, builder);
    for (QueryGroup const& group : g_Groups) {
        std::string const title = QueryMenuText(locale, group.m_TitleMessageId);
        builder.BeginSubMenu(title);
        CreateQueryMenu(locale, &group, commandId, builder);
        builder.EndSubMenu(title);
    }
}

// The id is passed by reference, so the next group carries on where this one stopped.
void CSqlQueryInformation::CreateQueryMenu(CZVLocale const& locale, QueryGroup const* group, unsigned& commandId,
                                           MenuLayoutBuilderInterface& builder)
{
    for (uint32_t i = 0; i < group->m_EntryCount; ++i) {
        QueryEntry const& entry = group->m_pEntries[i];
        // Skips the id as well as the item, which keeps separators out of the lookup.
        if (entry.m_MessageId == SeparatorMessageId) {
            builder.AddMenuSeparator();
            continue;
        }
        builder.AddMenuItem(QueryMenuText(locale, entry.m_MessageId), commandId, MenuLayoutStringEntryPlain);
        // Stores a pointer into the constant tables, so nothing has to be freed and it stays
        // valid. Building again from the same first id just writes the same pairs.
        m_Queries[commandId] = &entry;
        ++commandId;
    }
}

// For an unknown id the result is false and the three outputs keep their old values. The title is
// loaded anew, so the locale may differ from the one the menu was built with.
bool CSqlQueryInformation::GetSQL(CZVLocale const& locale, unsigned commandId, std::string& sql, std::string& title,
                                  bool& flag) const
{
    QueryEntry const* entry = LookupQueryFromMenuId(commandId);
    if (entry == nullptr)
        return false;
    sql = entry->m_pSql;
    title = QueryMenuText(locale, entry->m_MessageId);
    flag = entry->m_Flag != 0;
    return true;
}

CSqlQueryInformation::QueryEntry const* CSqlQueryInformation::LookupQueryFromMenuId(unsigned commandId) const
{
    // Uses find, as indexing the map would add an empty entry for an unknown id and isn't possible
    // in a const method.
    auto const found = m_Queries.find(commandId);
    return found != m_Queries.end() ? found->second : nullptr;
}
