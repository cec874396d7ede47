/*
 * Keeps a table tag's rows flushed to file and publishes whether SQL can see the table.
 * ChangeConfiguration asks the SQL source for the table's state and builds the data block image in
 * m_Data; SyncTagDatabaseFromLocalCache later copies that image out, with m_bDataChanged linking
 * the two steps. The published state is therefore the one found at the last configuration change.
 * Flushing runs separately, from the timer, a command or the task's end, and works on m_pTable,
 * which may be null.
 */
#include "DatabaseTableTag.h"

#include "CoreModule.h"
#include "PointerValue.h"
#include "TagDataMemoryBlock.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagConfiguration.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "UserDefinedDataTable.h"
#include "ZVLocale.h"
#include "ZVTimestamp.h"
#include "detail/DriverCoreTagDetail.h"

#include <cstring>

namespace {

enum : unsigned {
    MsgEmbedSqlList = 1007,
};

// The graphic object that shows the rows of an SQL command.
constexpr BindingType BindingTypeEmbeddedSqlList = static_cast<BindingType>(5);

// Levels of the tag's log lines.
constexpr int LogLevelError = 1;
constexpr int LogLevelInformation = 5;

using DriverCoreTagDetail::GoodQuality;
using DriverCoreTagDetail::ErrorQuality;

// Writes the low byte first, whatever the host's byte order: state 15 becomes 0F 00. Widening to
// 64 bits first keeps each shift valid for narrow types too. The caller must leave sizeof(T) bytes
// free at offset.
template <typename T> void TablePut(uint8_t* block, unsigned offset, T value)
{
    for (unsigned i = 0; i < sizeof(T); ++i)
        block[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Finds the field by name in the layout of the configuration's own version, so no offset is fixed
// here. If the field is absent or not a pointer, it returns false and leaves text as it was.
bool ReadConfigurationText(TagConfiguration const& configuration, char const* name, std::string& text)
{
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), g_DatabaseTable);
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    if (field == nullptr || field->m_ElemType != ET_POINTER)
        return false;
    return configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
}

} // namespace

DatabaseTableTag::DatabaseTableTag(TagCreationContext& context)
    : CBaseTag(context), m_FlushTimer(this), m_pSource(context.m_pDataTableSource), m_pTable(context.m_pDataTable),
      m_pDataBlock(context.m_pData)
{
    // The tag holds its own reference to the table until the destructor releases it; m_pSource and
    // m_pDataBlock are kept as plain pointers.
    if (m_pTable != nullptr)
        m_pTable->AddRef();
    AddTagTimer(m_FlushTimer);
}

DatabaseTableTag::~DatabaseTableTag()
{
    if (m_pTable != nullptr)
        m_pTable->Release();
}

MetadataTagType const& DatabaseTableTag::GetMetadataTagType() const
{
    return g_DatabaseTable;
}

CBaseTag* DatabaseTableTag::Create(TagCreationContext& context)
{
    return new DatabaseTableTag(context);
}

void DatabaseTableTag::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = ConfigurationSize;
    dataSize = DataSize;
}

void DatabaseTableTag::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    // Cleared first because a failed read can leave the string untouched, and the previous
    // configuration's name would then stay in the status report.
    m_SqlTableName.clear();
    ReadConfigurationText(configuration, "SQLTableName", m_SqlTableName);
    m_FlushTimer.ChangeTimerConfiguration(FlushIntervalMs, 0);

    std::string text;
    // This default stands when there is no source to ask, so the block then reports "not found"
    // with the fixed text below.
    uint16_t state = SqlDataSourceCoreDatabaseTable::StateNotFound;
    if (m_pSource != nullptr)
        state = m_pSource->LookupTableState(GetIdentification().m_TagId, text);
    else
        text = "Table not found in SQL Data Sources!";
    // Zeroing the whole image also removes an earlier error text. An exposed table writes no text,
    // so its length stays 0, which the status report reads as "no error".
    m_Data.fill(0);
    TablePut<int64_t>(m_Data.data(), 0, CZVTimestamp::UTCNow().GetVMTimeMS());
    bool const exposed = state == SqlDataSourceCoreDatabaseTable::StateExposed;
    TablePut<uint16_t>(m_Data.data(), 8, exposed ? GoodQuality : ErrorQuality);
    TablePut<uint16_t>(m_Data.data(), TableStateOffset, state);
    if (!exposed) {
        // Text beyond 256 bytes is cut: 300 bytes are stored with length 256. The copy starts at
        // 12 + 2 = 14 and so ends at 270 at most, exactly the size of the image.
        size_t const length = text.size() < ErrorMessageBytes ? text.size() : ErrorMessageBytes;
        TablePut<uint16_t>(m_Data.data(), ErrorMessageOffset, static_cast<uint16_t>(length));
        std::memcpy(m_Data.data() + ErrorMessageOffset + 2, text.data(), length);
    }
    m_bDataChanged = true;
}

void DatabaseTableTag::SyncTagDatabaseFromLocalCache()
{
    // The flag is cleared only after a copy; without a data block the change stays pending. The
    // base class step runs in either case.
    if (m_bDataChanged && m_pDataBlock != nullptr) {
        m_pDataBlock->UpdateData(m_Data.data(), DataSize);
        m_bDataChanged = false;
    }
    CBaseTag::SyncTagDatabaseFromLocalCache();
}

void DatabaseTableTag::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    report.AddZVString("SQL Table Name", m_SqlTableName);
    if (m_pTable == nullptr)
        return;
    report.AddStatus("Record Count", "%d", static_cast<int>(m_pTable->GetRecordCount()));
    FileSystemErrorSummary& errors = m_pTable->GetFileSystemErrorSummary();
    if (errors.HasFileSystemErrors()) {
        CTextOutputString summary;
        errors.GetFileSystemErrorSummary(summary);
        report.AddZVString("File Errors", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_Normal,
                           summary.GetString());
    }
    std::string const damage = m_pTable->GetDamageNote();
    if (!damage.empty())
        report.AddZVString("Error", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_Normal,
                           damage);
    // Reassembles the length from the low byte first, matching TablePut: bytes 04 01 give 260 in
    // this encoding, though ChangeConfiguration stores 256 at most.
    uint16_t const length = static_cast<uint16_t>(m_Data[ErrorMessageOffset] | (m_Data[ErrorMessageOffset + 1] << 8));
    if (length > 0)
        report.AddVMString("Error", CTagStatusReport::StatusColour_Error, false, length,
                           m_Data.data() + ErrorMessageOffset + 2);
}

bool DatabaseTableTag::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    bool const flush = request->IsFunction("FlushNow");
    if (!flush && !request->IsFunction("Validate"))
        return CBaseTag::ExecuteTagCommand(request);
    // Without a table both commands count as handled and do nothing.
    if (m_pTable == nullptr)
        return true;
    // Errors go back to the requester through the request, while a flush's information lines go to
    // the tag's log. Validation messages are passed on only when the check fails.
    COutputLogToRawList messages;
    if (flush) {
        COutputLogToRawList information;
        m_pTable->FlushDataTable(&messages, &information);
        for (COutputLogToRawList::LogEntry const& line : information.GetLogEntries())
            PrintLog(LogLevelInformation, "%s", line.m_Text.c_str());
        request->LogErrors(messages);
    } else if (!m_pTable->VerifyDataTable(&messages)) {
        request->LogErrors(messages);
    }
    return true;
}

void DatabaseTableTag::FlushTable()
{
    if (m_pTable == nullptr)
        return;
    // No requester waits here, so errors and information both go to the log. The text is passed as
    // an argument to "%s", so a percent sign in it is not taken as a format.
    COutputLogToRawList errors;
    COutputLogToRawList information;
    m_pTable->FlushDataTable(&errors, &information);
    for (COutputLogToRawList::LogEntry const& line : errors.GetLogEntries())
        PrintLog(LogLevelError, "%s", line.m_Text.c_str());
    for (COutputLogToRawList::LogEntry const& line : information.GetLogEntries())
        PrintLog(LogLevelInformation, "%s", line.m_Text.c_str());
}

void DatabaseTableTag::OnTimeout(CTimerEntry*, CZVTimestamp const&, int)
{
    FlushTable();
}

void DatabaseTableTag::OnTagTaskExit()
{
    // The last flush covers what changed since the previous timer flush, up to about 10 s of rows.
    CBaseTag::OnTagTaskExit();
    FlushTable();
}

void DatabaseTableTag::BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const&,
                                      std::string const&, CBaseTag const* tag, CTagGraphicBindingOptions& options)
{
    // A null tag or one of another type gives null here and so no option. The version test
    // excludes 66 itself; 67 is the first to get the binding.
    auto const* table = dynamic_cast<DatabaseTableTag const*>(tag);
    if (linkVersion <= EmbedSqlListLinkVersion || table == nullptr || table->m_pSource == nullptr)
        return;
    CSqlIdentifier identifier;
    if (!table->m_pSource->GetExposedIdentifier(table->GetIdentification().m_TagId, identifier))
        return;
    CTextOutputString name;
    identifier.PrintSqlIdentifier(name);
    options.AddNewBindingOption(locale, g_CoreModule, MsgEmbedSqlList, BindingTypeEmbeddedSqlList)
        .AddPropertyBinding("SqlCommand", "SELECT * FROM DatabaseTable.%s", name.GetString().c_str());
}
