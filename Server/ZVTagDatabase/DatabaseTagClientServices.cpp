// The services a database tag gives its clients: its show-menu entries, the
// commands a client may run on it, OPC item properties and configuration
// tracking events.
#include "DatabaseTag.h"

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTagVisitors.h"
#include "DriverManager.h"
#include "HistoricDataIndex.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "StringFromValue.h"
#include "TagCommandSet.h"
#include "TagDatabaseModule.h"
#include "TagFieldType.h"
#include "TagName.h"
#include "TagShowMenuList.h"
#include "TextOutputString.h"
#include "TrendPenSQLQuery.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVScopedLock.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A tag type offers its client at most this many commands.
constexpr size_t kMaximumTagCommands = 16;
// Tracking events of configuration changes.
constexpr uint8_t kConfigurationEventCategory = 18;
constexpr uint16_t kDefaultConfigurationEventSeverity = 750;
constexpr unsigned kTrackingEventTextBytes = 256;
// OPC item properties every tag has.
constexpr unsigned kOpcCanonicalDataType = 1;
constexpr unsigned kOpcAccessRights = 5;
constexpr unsigned kOpcScanRate = 6;

// The severity of configuration events: the tag's own setting, else the
// database's, else 750.
uint16_t ConfigurationEventSeverity(CDatabaseTag const& tag)
{
    // The database is itself a tag object, so one loop asks both holders the same question,
    // nearest first. A tag outside a database yields a null second holder, which is skipped.
    for (CDatabaseTag const* holder : {&tag, static_cast<CDatabaseTag const*>(tag.GetDatabase())}) {
        // Having the property decides, not its value: a tag that has it ends the search even when
        // its setting is also 750, and the database is then not asked.
        if (holder == nullptr ||
            holder->FindProperty(CDatabaseTag::kDatabaseVersion, "EventSeverityConfiguration") == nullptr)
            continue;
        unsigned int severity = kDefaultConfigurationEventSeverity;
        holder->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "EventSeverityConfiguration", severity);
        return static_cast<uint16_t>(severity);
    }
    return kDefaultConfigurationEventSeverity;
}

} // namespace

// --- commands -------------------------------------------------------------------

void CDatabaseTag::GetTagCommands(CClientAccessContext const& context, bool forClient, CTagCommandSet& set)
{
    CTagConfigurationAndData const& block = m_TagConfigurationAndData;
    MetadataTagDataLayout const* const layout = block.GetDataLayout();
    // A local copy of the tag's data. The raw pointer taken from it next is handed to every
    // command below, so this vector has to outlive both loops.
    std::vector<uint8_t> const bytes = block.GetData().GetData();
    // A tag without data passes null rather than a pointer to zero bytes.
    unsigned char const* const data = bytes.empty() ? nullptr : bytes.data();

    std::vector<CMetadataTagCommand const*> commands = GetMetadataTagType()->GetTagCommands(kDatabaseVersion);
    // The limit cuts the registered commands before any filtering. With 20 registered, the last 4
    // are not considered even if some of the first 16 are then withheld from this client.
    if (commands.size() > kMaximumTagCommands)
        commands.resize(kMaximumTagCommands);
    std::vector<CMetadataTagCommand const*> offered;
    for (CMetadataTagCommand const* command : commands) {
        // Two separate filters: the command first decides from the tag's state whether it is to be
        // presented, and only then is the client's right to run it checked.
        if (!command->ShouldBePresentedToClient(forClient, kDatabaseVersion, this, layout, data))
            continue;
        if (HoldsTagCommandRight(context, command->GetAccessRight()))
            offered.push_back(command);
    }

    // The set is told its size once, so the filtering has to be finished by now; entry i of the
    // set then belongs to offered[i].
    set.Initialise(block.GetFullName(), static_cast<unsigned>(offered.size()));
    for (unsigned i = 0; i < offered.size(); ++i) {
        CTagCommand& entry = set.GetTagCommand(i);
        offered[i]->GetTagCommand(context, kDatabaseVersion, this, layout, data, entry);
        // An argument the command suggests no value for starts from the
        // tag's property of the same name.
        for (unsigned a = 0; a < entry.GetArgumentCount(); ++a) {
            CTagCommand::TagCommandArgInformation& argument = entry.GetArgument(a);
            // Only undefined arguments are filled, so a value the command suggested is kept. The
            // result of the read is ignored: having no property of that name is not treated as an
            // error.
            if (!argument.m_Value.IsDefined())
                GetPropertyValue(kDatabaseVersion, argument.m_Name.c_str(), argument.m_Value);
        }
    }
}

// The access right is a bit number, not a mask: right 5 is tested as privilege 1 << 5 = 32 in the
// tag's user rights zone. AccessRightNone is tested first and needs no privilege at all. Any other
// number from 32 up is refused, because shifting a 32-bit value that far is undefined. The command
// list above and the check before a command is run both rely on this answer.
bool CDatabaseTag::HoldsTagCommandRight(CClientAccessContext const& context, unsigned int accessRight) const
{
    return accessRight == CMetadataTagCommand::AccessRightNone ||
           (accessRight < 32 &&
            context.m_Rights.HasPrivilege(m_TagConfigurationAndData.GetUserRightsZone(), 1u << accessRight));
}

// --- OPC item properties ----------------------------------------------------------

bool CDatabaseTag::OPCGetPropertyValue(unsigned int id, CValue& value) const
{
    // Stored properties take precedence over the tag type's functions, the same order the name and
    // metadata lookups use, so one id means the same thing in all three.
    if (m_TagConfigurationAndData.GetPropertyValue(id, value))
        return true;
    CMetadataTagFunction const* const function = GetMetadataTagType()->FindTagFunction(id);
    if (function == nullptr)
        return false;
    // A function's value is worked out on request. Once the function is found the id counts as
    // known, and the call reports success without looking at how the evaluation went.
    GetTagFunctionValue(function, value);
    return true;
}

// Gives the item name under which a client can address the property: the tag's full name, a dot
// and the field or function name, so field "B" of tag "A" becomes "A.B". For an unknown id it
// returns false and leaves name untouched.
bool CDatabaseTag::OPCLookupPropertyName(unsigned int id, std::string& name) const
{
    std::string const& fullName = m_TagConfigurationAndData.GetFullName();
    if (CTagConfigurationAndData::Field const* field = m_TagConfigurationAndData.FindFieldByPropertyId(id)) {
        name = fullName + "." + field->m_Name;
        return true;
    }
    if (CMetadataTagFunction const* function = GetMetadataTagType()->FindTagFunction(id)) {
        name = fullName + "." + function->GetName();
        return true;
    }
    return false;
}

// Describes a property without reading its value. An id is tried as one of the fixed OPC ids, then
// as a field, then as a function of the tag type; false means none of them knows it.
bool CDatabaseTag::OPCGetPropertyMetadata(CZVLocale const& locale, unsigned int id, CTagFieldType& type,
                                          std::string& name, std::string& description) const
{
    // The fixed ids come first and so win over a field with the same id. They set only type and
    // description; name stays as the caller passed it.
    switch (id) {
    case kOpcCanonicalDataType:
        type = CTagFieldType(ET_INT);
        description = "Item Canonical DataType";
        return true;
    case kOpcAccessRights:
        type = CTagFieldType(ET_DINT);
        description = "Item Access Rights";
        return true;
    case kOpcScanRate:
        type = CTagFieldType(ET_REAL);
        description = "Server Scan Rate";
        return true;
    default:
        break;
    }
    if (CTagConfigurationAndData::Field const* field = m_TagConfigurationAndData.FindFieldByPropertyId(id)) {
        name = field->m_Name;
        type = CTagFieldType(field->m_ElemType, field->m_ElementType);
        // Cleared first, so that a field without a module yields an empty description and not
        // whatever the caller's string held before.
        description.clear();
        // A property's description is the message of its id in its module.
        if (field->m_pModule != nullptr)
            field->m_pModule->LoadResourceString(locale, id, description);
        return true;
    }
    if (CMetadataTagFunction const* function = GetMetadataTagType()->FindTagFunction(id)) {
        name = function->GetName();
        type = CTagFieldType(function->GetValueType());
        description = function->GetDescription(locale);
        return true;
    }
    return false;
}

// --- tracking events ------------------------------------------------------------------

namespace {

// Shared end of both logging overloads. It takes a started va_list and leaves va_end to the
// caller. A tag without a database has no driver manager to log through, so its event is dropped
// silently.
void LogTrackingEventVA(CDatabaseTag const& tag, CClientAccessContext const& context, std::string const& source,
                        unsigned int messageId, va_list args)
{
    CDatabase* const database = tag.GetDatabase();
    if (database == nullptr)
        return;
    char text[kTrackingEventTextBytes] = {};
    // The text is formatted in the locale of the client that made the change, not in one of the
    // server's.
    g_TagDatabaseModule.FormatResourceStringVA(context.GetClientLocale(), text, sizeof text, messageId, args);
    // strnlen keeps the length passed on within the 256-byte buffer.
    database->GetDriverManager().LogTrackingEvent(ConfigurationEventSeverity(tag), kConfigurationEventCategory,
                                                  context, source.c_str(), text,
                                                  static_cast<unsigned>(strnlen(text, sizeof text)));
}

} // namespace

// Logs under the tag's own full name. The variable arguments have to fit the placeholders of the
// message in number and type, as the compiler cannot check them.
void CDatabaseTag::LogConfigurationTrackingEvent(CClientAccessContext const& context, unsigned int messageId,
                                                 ...) const
{
    va_list args;
    va_start(args, messageId);
    LogTrackingEventVA(*this, context, m_TagConfigurationAndData.GetFullName(), messageId, args);
    va_end(args);
}

// As above, but the caller names the source, which may differ from the tag's present full name.
// Severity and database still come from this tag. A string as second argument selects this
// overload, a message id the other.
void CDatabaseTag::LogConfigurationTrackingEvent(CClientAccessContext const& context, std::string const& tagName,
                                                 unsigned int messageId, ...) const
{
    va_list args;
    va_start(args, messageId);
    LogTrackingEventVA(*this, context, tagName, messageId, args);
    va_end(args);
}

// --- show menu ----------------------------------------------------------------

namespace {

// The tag database's message ids of the menu entries.
constexpr unsigned kMsgEventsTitle = 170;
constexpr unsigned kMsgShowEvents = 171;
constexpr unsigned kMsgShowAlarms = 173;
constexpr unsigned kMsgHistoricTitle = 174;
constexpr unsigned kMsgShowHistoric = 175;
constexpr unsigned kMsgShowDataTable = 369;
constexpr unsigned kMsgDataTableTitle = 370;
// Rows the history entry lists when the tag sets no limit, and the events
// entry always.
constexpr unsigned kDefaultHistoricListRecordLimit = 250;
constexpr unsigned kEventsListRecordLimit = 100;

// The state in which the data-table SQL source serves a table.
constexpr uint16_t kDataTableExposed = 15;

// Whether the tag's user-defined data table is listed in its menu: only a
// table the data-table SQL source serves can be shown.
bool IsDataTableExposed(CDatabaseTag const& tag)
{
    // Without a database or a data-table source nothing can serve the table, so it counts as not
    // exposed.
    CDatabase const* const database = tag.GetDatabase();
    SqlDataSourceCoreDatabaseTable const* const source =
        database != nullptr ? database->GetDataTableSource() : nullptr;
    std::string text;
    // The source knows its tables by the tag's host object id, not by SQL name. The text it fills
    // in is not used here; only the state counts.
    return source != nullptr &&
           source->LookupTableState(static_cast<uint32_t>(tag.GetHostObjectId()), text) == kDataTableExposed;
}

// An entry listing what the SQL text selects, titled with the full name.
void AddSqlViewEntry(CTagShowMenuList& list, CZVLocale const& locale, unsigned textId, unsigned titleId,
                     std::string const& fullName, std::string&& sql)
{
    // The entry has to be added first: the setters that follow name no entry and work on the one
    // just added.
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntrySqlView);
    list.SetMenuEntryText(locale, g_TagDatabaseModule, textId);
    list.SetTitle(locale, g_TagDatabaseModule, titleId, fullName.c_str());
    list.SetAutoUpdate(false);
    list.SetSql(std::move(sql));
}

} // namespace

// Selects the last day's events of one source, newest first and at most 100. FileOffset orders
// events that share the same EventTime. It uses nothing but the name it is given.
std::string CDatabaseTag::GetEventsShowMenuSql(std::string const& fullName)
{
    CTextOutputString sql;
    sql.PrintLine("SELECT");
    sql.PrintLine("  Severity,EventTime,Message,EventType,UserName");
    sql.PrintLine("FROM");
    sql.PrintLine("  AlarmEvent.EventLog");
    sql.PrintLine("WHERE");
    sql.Print("\tEventTime >= Current_Timestamp - Interval '1' Day AND Source = ");
    CValue const source(fullName.c_str(), static_cast<unsigned int>(fullName.size()), ET_WSTRING);
    // The name is written by the SQL literal writer instead of being put between quotes by hand,
    // so a quote character within a name is the writer's concern.
    StringFromValue::SqlLiteralFromValue(&source, sql);
    sql.PrintLine();
    sql.PrintLine("ORDER BY");
    sql.PrintLine("\tEventTime Desc, FileOffset Desc");
    sql.Print("FETCH FIRST %u ROWS ONLY", kEventsListRecordLimit);
    return sql.MoveString();
}

// Appends the entries that apply to this tag, in a fixed order: history, data table, those of the
// tag type, alarms, events. Each block tests its own condition, so a tag may get none of them.
void CDatabaseTag::GetShowMenuList(CDataFormatSettings const* settings, unsigned short linkVersion,
                                   std::string const& fullName, bool withEvents, CTagShowMenuList& list)
{
    // Must stay a named local: locale below is a reference that may point into it when the caller
    // gives no settings.
    CDataFormatSettings const defaults;
    CZVLocale const& locale = (settings != nullptr ? *settings : defaults).GetLocale();

    if (m_pHistoricDataTable != nullptr && m_pDatabase != nullptr) {
        CHistoricDataIndex& index = m_pDatabase->GetHistoricDataStore().GetIndex();
        std::string valueExpression = "Value";
        {
            // The lock covers just the lookup and the copying of the expression. The attributes
            // pointer must not be used after this block; without attributes the plain "Value"
            // column stays.
            CZVScopedLock lock(index.GetHistoricCS());
            if (HistoricTagAttributes const* attributes = index.FindHistoricTagAttributes(m_nHistoricId))
                valueExpression = attributes->m_ValueExpression;
        }
        char table[32];
        unsigned const length = CHistoricDataIndex::GetHistoricTableName(m_nHistoricId, table);
        TrendPenSQLQuery query;
        // The query has to know its table before it can generate columns, the FROM clause or the
        // timestamp column name used below.
        query.SetFromTrendData(table, length, valueExpression);
        // Set before the read, so that a tag without the property keeps 250.
        unsigned int limit = kDefaultHistoricListRecordLimit;
        GetPropertyValue(kDatabaseVersion, "HistoricListRecordLimit", limit);

        CTextOutputString sql;
        sql.Print("SELECT ");
        query.GenerateSelectColumns(sql);
        sql.PrintLine();
        query.GenerateFrom(sql);
        // The timestamp column is asked of the query, so that the filter and the sort name the
        // same column as the generated SELECT and FROM.
        sql.PrintLine("WHERE %s >= Current_Timestamp - Interval '1' Day", query.GetTimestampColumn().c_str());
        sql.PrintLine("ORDER BY %s DESC", query.GetTimestampColumn().c_str());
        sql.Print("FETCH FIRST %u ROWS ONLY", limit);

        AddSqlViewEntry(list, locale, kMsgShowHistoric, kMsgHistoricTitle, fullName, sql.MoveString());
    }

    // Having a table object is not enough: a table that SQL does not serve would give an entry
    // whose query cannot run.
    if (m_pUserDefinedDataTable != nullptr && IsDataTableExposed(*this)) {
        std::string table;
        GetPropertyValue(kDatabaseVersion, "SQLTableName", table);
        CTextOutputString sql;
        // Unlike the history and events queries, this one has no time window and no row limit.
        sql.PrintLine("SELECT *");
        sql.Print("FROM DatabaseTable.%s", table.c_str());
        AddSqlViewEntry(list, locale, kMsgShowDataTable, kMsgDataTableTitle, fullName, sql.MoveString());
    }

    // A template gets neither its type's entries nor an alarm list; the tests of the other blocks
    // do not ask whether the tag is one.
    if (!IsTemplateTag()) {
        MetadataTagTypeShowMenuList::GetShowMenuList(*GetMetadataTagType(), settings, linkVersion, fullName, this,
                                                     list);
        CountAlarmObjectsOp alarms;
        // The visitor counts alarm objects over the driver tags it is taken to, so the alarm entry
        // appears only when at least one was found.
        ForEachDriverTag(alarms, false);
        if (alarms.GetCount() > 0) {
            list.AddShowMenuEntry(CTagShowMenuList::MenuEntryAlarmList);
            list.SetMenuEntryText(locale, g_TagDatabaseModule, kMsgShowAlarms);
            list.SetAlarmList(fullName, IsFolder());
        }
    }

    // The query reads the event log, so the entry needs an event log store as well as the caller's
    // wish for it.
    if (withEvents && m_pDatabase != nullptr && m_pDatabase->GetEventLogStore() != nullptr) {
        AddSqlViewEntry(list, locale, kMsgShowEvents, kMsgEventsTitle, fullName, GetEventsShowMenuSql(fullName));
    }
}
