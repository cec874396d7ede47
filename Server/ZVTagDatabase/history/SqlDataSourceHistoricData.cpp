/*
 * Presents tag history as SQL tables: a catalog built from the history index, and cursors that
 * read rows from that index or from the record tables it points to. BuildMetadata fills the
 * catalog for the constructor and for RegenerateMetadata, while CreateDataTable resolves a name
 * against the index itself. The column order set in the catalog is a contract with the cursors,
 * whose GetValue and lookups go by column and index number. Attributes are read under the index's
 * critical section, and the view cursor leaves it before waiting for a record table's reader lock.
 */
#include "SqlDataSourceHistoricData.h"

#include "HistoricDataIndex.h"
#include "HistoricDataStore.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "SqlColumnRange.h"
#include "SqlDataTableTimestampData.h"
#include "SqlExecuteContext.h"
#include "TextOutput.h"
#include "ValueType.h"
#include "ZVScopedLock.h"

#include <strings.h>

namespace {

using TableInformation = CSqlDataSource::TableInformation;
using HistoricDataFlags = CSqlDataSourceHistoricData::ColumnFlags;

constexpr unsigned NameLength = 32;
constexpr unsigned SourceNameLength = 254;
constexpr char ViewPrefix[] = "HistoricDataView";

std::string TableName(uint32_t historicId) { return CHistoricDataIndex::GetHistoricTableName(historicId); }

// The columns of a per-tag table, led by TableName in a view.
void AddHistoryColumns(TableInformation& table, bool view, ElementaryType type)
{
    CSqlColumnList& columns = table.m_Columns;
    TableMetadata const* metadata = &table.m_Metadata;
    // Leaves exactly the columns added below. Their order must stay: the index definitions and the
    // GetValue methods name columns by position, and a view is the per-tag table shifted by one,
    // so ValueTime is column 2 there and column 3 in a view.
    columns.Clear();
    if (view)
        columns.AddColumn(metadata, "TableName", CSqlValueType(ET_WSTRING, NameLength),
                          HistoricDataFlags::ColumnNotNull | HistoricDataFlags::ColumnPrimaryKey);
    columns.AddColumn(metadata, "FileName", CSqlValueType(ET_WSTRING, NameLength),
                      HistoricDataFlags::ColumnNotNull | HistoricDataFlags::ColumnPrimaryKey);
    columns.AddColumn(metadata, "FileOffset", CSqlValueType(ET_UDINT), HistoricDataFlags::ColumnNotNull | HistoricDataFlags::ColumnPrimaryKey);
    columns.AddColumn(metadata, "ValueTime", CSqlValueType(ET_DATE_AND_TIME), HistoricDataFlags::ColumnNotNull | HistoricDataFlags::ColumnTime);
    columns.AddColumn(metadata, "Quality", CSqlValueType(ET_UINT), HistoricDataFlags::ColumnNotNull);
    columns.AddColumn(metadata, "Value", CSqlDataSourceHistoricData::GetValueColumnType(type), HistoricDataFlags::ColumnNotNull);
    columns.AddColumn(metadata, "LogReason", CSqlValueType(ET_USINT), HistoricDataFlags::ColumnNotNull);
}

// Calls visit(id, attributes) for each historic tag in id order, under the
// index's critical section.
template <typename Visit> void ForEachHistoricTag(CHistoricDataIndex& index, Visit&& visit)
{
    // Held across all visits, because the attributes handed to visit belong to the index. A
    // visitor should therefore stay short.
    CZVScopedLock lock(index.GetHistoricCS());
    // The search goes on from id and moves it to the tag it found, so the same variable is both
    // cursor and result.
    uint32_t id = 0;
    for (HistoricTagAttributes const* tag = index.FindNextHistoricTagAttributes(id); tag != nullptr;
         tag = index.FindNextHistoricTagAttributes(id))
        visit(id, *tag);
}

// A WSTRING value of a text.
CSqlValue Text(std::string const& text, ElementaryType type = ET_WSTRING) { return CSqlValue(text, type); }

} // namespace

// ---------------------------------------------------------------------------

CSqlDataSourceHistoricData::CSqlDataSourceHistoricData(CHistoricDataStore& historian)
    : CSqlDataSource(true), m_Historian(historian)
{
    // Reads m_Historian, so it has to run after the initializer list has bound it.
    BuildMetadata(*this);
}

CSqlDataSourceHistoricData::~CSqlDataSourceHistoricData() = default;

CSqlValueType CSqlDataSourceHistoricData::GetValueColumnType(ElementaryType type)
{
    // Text types need a declared length, here ValueTextLength (80); the other types go without
    // one.
    if (type == ET_WSTRING || type == ET_STRING)
        return CSqlValueType(type, ValueTextLength);
    return CSqlValueType(type);
}

// Writes into target rather than into this object, so the constructor can fill itself and
// RegenerateMetadata a separate catalog. Per-tag tables come first, then the index table, then the
// views; only the first step needs the index's critical section.
void CSqlDataSourceHistoricData::BuildMetadata(CSqlDataSource& target) const
{
    ForEachHistoricTag(m_Historian.GetIndex(), [&](uint32_t id, HistoricTagAttributes const& tag) {
        std::string const name = TableName(id);
        TableInformation& table = target.AddSqlTable(SchemaName, name, SqlTableTypeTable);
        table.m_Metadata.m_Description = "Historic data for '" + tag.m_Source + "'";
        AddHistoryColumns(table, false, tag.m_Type);
        table.m_Indexes.Clear();
        // The trailing numbers are column positions in the per-tag table: 0 FileName, 1
        // FileOffset, 2 ValueTime. A table named Historic000012 gets the key
        // PK_Historic000012_FileName_FileOffset.
        table.m_Indexes.AddIndex(("PK_" + name + "_FileName_FileOffset").c_str(), true, 0, 1);
        table.m_Indexes.AddIndex(("IX_" + name + "_ValueTime").c_str(), false, 2);
        table.m_Indexes.AddIndex(("IX_" + name + "_FileName").c_str(), false, 0);
    });

    TableInformation& list = target.AddSqlTable(SchemaName, IndexTableName, SqlTableTypeTable);
    list.m_Metadata.m_Description = "Index of historic data tables";
    TableMetadata const* metadata = &list.m_Metadata;
    list.m_Columns.Clear();
    // The columns from here on must keep the order of SqlDataTableHistoricDataIndex::Column, since
    // GetValue switches on that number.
    list.m_Columns.AddColumn(metadata, "SourceName", CSqlValueType(ET_WSTRING, SourceNameLength),
                             ColumnNotNull | ColumnPrimaryKey);
    list.m_Columns.AddColumn(metadata, "TableName", CSqlValueType(ET_STRING, NameLength), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "Units", CSqlValueType(ET_WSTRING, NameLength), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "MinScale", CSqlValueType(ET_LREAL), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "MaxScale", CSqlValueType(ET_LREAL), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "DataType", CSqlValueType(ET_STRING, NameLength), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "SampleCount", CSqlValueType(ET_UDINT), ColumnNotNull);
    list.m_Columns.AddColumn(metadata, "ValueAsScalarExpr", CSqlValueType(ET_STRING, 64), ColumnNotNull);
    list.m_Indexes.Clear();
    // The order of these two indexes gives the numbers LookupFirstRecord receives: 0 looks up a
    // source name, 1 a table name. Both are unique, which is why a lookup there yields one row at
    // most.
    list.m_Indexes.AddIndex("PK_HistoricDataIndex_SourceName", true, 0);
    list.m_Indexes.AddIndex("IX_HistoricDataIndex_TableName", true, 1);

    for (ElementaryType type : ViewTypes) {
        std::string const name = CHistoricDataIndex::GetHistoricViewName(type);
        TableInformation& view = target.AddSqlTable(SchemaName, name, SqlTableTypeView);
        view.m_Metadata.m_Description = std::string("All ") + CValueType::GetTypeName(type, false) + " historic data";
        AddHistoryColumns(view, true, type);
        view.m_Indexes.Clear();
        // TableName leads the view, so the key covers columns 0, 1 and 2 where the per-tag table
        // uses 0 and 1. The two indexes match the Index enumeration of
        // SqlDataTableHistoricDataView: 0 for the full key, 1 for the table name alone.
        view.m_Indexes.AddIndex(("PK_" + name + "_TableName_FileName_FileOffset").c_str(), true, 0, 1, 2);
        view.m_Indexes.AddIndex(("IX_" + name + "_TableName").c_str(), false, 0);
    }
}

void CSqlDataSourceHistoricData::RegenerateMetadata()
{
    // Built aside and swapped in, so that a statement being prepared sees
    // either the old catalog or the new one.
    CSqlDataSource* fresh = new CSqlDataSource(true);
    // The source is reference counted and its destructor is protected, so the temporary is held by
    // a reference and given up through Release once its content has been assigned.
    fresh->AddRef();
    BuildMetadata(*fresh);
    CSqlDataSource::operator=(*fresh);
    fresh->Release();
}

// Decides by the table name alone, the schema being ignored. The fixed index name and the view
// prefix are tested before the name is parsed as that of a per-tag table.
DataTable* CSqlDataSourceHistoricData::CreateDataTable(CSqlExecuteContextEx& context, int id,
                                                       std::string const& /*schema*/, std::string const& table) const
{
    CHistoricDataIndex& index = m_Historian.GetIndex();
    if (strcasecmp(table.c_str(), IndexTableName) == 0)
        return new SqlDataTableHistoricDataIndex(id, index, context.GetTypesMappedToVarChar(),
                                                 context.GetAllowUnsigned());
    // sizeof counts the terminating zero, so this is 16, the number of characters in the prefix.
    constexpr size_t prefix = sizeof ViewPrefix - 1;
    // The name must be longer than the prefix; the rest is then compared with the type names of
    // ViewTypes. A rest that matches none of them ends in null and is not tried as a per-tag
    // table.
    if (table.size() > prefix && strncasecmp(table.c_str(), ViewPrefix, prefix) == 0) {
        for (ElementaryType type : ViewTypes)
            if (strcasecmp(table.c_str() + prefix, CValueType::GetTypeName(type, false)) == 0)
                return new SqlDataTableHistoricDataView(id, index, type);
        return nullptr;
    }
    uint32_t historicId = 0;
    if (!CHistoricDataIndex::GetHistoricIdFromTableName(table, historicId))
        return nullptr;
    // Held until the cursor has been constructed, so that the attributes and the record table they
    // point to stay put between the lookup and their use.
    CZVScopedLock lock(index.GetHistoricCS());
    HistoricTagAttributes const* tag = index.FindHistoricTagAttributes(historicId);
    if (tag == nullptr || tag->m_pTable == nullptr)
        return nullptr;
    return new SqlDataTableHistoricData(id, tag->m_pTable, historicId, tag->m_Type);
}

// Compares the catalog with the index as it is now, so a tag that gained history after the last
// generation is reported until RegenerateMetadata has run.
bool CSqlDataSourceHistoricData::ValidateSqlDataSource(COutputLog& log) const
{
    if (!ContainsSchema(SchemaName, false)) {
        log.PrintError("HistoricSchema missing from the CSqlDataSourceHistoricData");
        return false;
    }
    bool valid = true;
    ForEachHistoricTag(m_Historian.GetIndex(), [&](uint32_t id, HistoricTagAttributes const& tag) {
        std::string const name = TableName(id);
        TableMetadata metadata;
        // Any result other than 3 counts as missing. The loop carries on after a failure, so one
        // run logs all the tags concerned.
        if (FindTable(SchemaName, false, name, false, metadata, nullptr, nullptr) != 3) {
            log.PrintError("CSqlDataSourceHistoricData Table '%s' for '%s' is missing from the HistoricSchema",
                           name.c_str(), tag.m_Source.c_str());
            valid = false;
        }
    });
    return valid;
}

// ---------------------------------------------------------------------------

SqlDataTableHistoricDataIndex::SqlDataTableHistoricDataIndex(int id, CHistoricDataIndex& index,
                                                             int32_t typesMappedToVarChar, bool allowUnsigned)
    : m_Id(id), m_Index(index), m_TypesMappedToVarChar(typesMappedToVarChar), m_bAllowUnsigned(allowUnsigned)
{
}

SqlDataTableHistoricDataIndex::~SqlDataTableHistoricDataIndex()
{
    // Gives back each Enter that has no matching unlock yet, since a cursor destroyed while locked
    // would otherwise leave the critical section occupied.
    while (m_LockDepth > 0)
        UnlockDataTable();
}

void SqlDataTableHistoricDataIndex::GetOneLineSummary(CTextOutput& out) { out.Print("Historic data index"); }

void SqlDataTableHistoricDataIndex::LockDataTable()
{
    m_Index.GetHistoricCS().Enter();
    // Changed only after Enter, and lowered again before Leave, so the count moves while the
    // section is held.
    ++m_LockDepth;
}

void SqlDataTableHistoricDataIndex::UnlockDataTable()
{
    if (m_LockDepth == 0)
        return;
    // An inner unlock of a nested pair drops the current row too. NextRecord and GetValue then
    // return false until FirstRecord or a lookup finds a row again.
    --m_LockDepth;
    m_pCurrent = nullptr;   // the attributes may change once the section is left
    m_Index.GetHistoricCS().Leave();
}

// Call it with the table locked: the row is a bare pointer into the index, kept for the following
// NextRecord and GetValue calls.
bool SqlDataTableHistoricDataIndex::FirstRecord()
{
    m_HistoricId = 0;
    m_pCurrent = m_Index.FindNextHistoricTagAttributes(m_HistoricId);
    return m_pCurrent != nullptr;
}

bool SqlDataTableHistoricDataIndex::NextRecord()
{
    if (m_pCurrent == nullptr)
        return false;
    // Searches by the id of the current row, so the position does not depend on the old attributes
    // pointer.
    m_pCurrent = m_Index.FindNextHistoricTagAttributes(m_HistoricId);
    return m_pCurrent != nullptr;
}

// Uses only the first key and finds the row in two steps: name to id, then id to attributes. A
// missing key, an unknown index number or a key that does not convert to text gives no row.
bool SqlDataTableHistoricDataIndex::LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys)
{
    m_pCurrent = nullptr;
    if (keyCount < 1 || keys == nullptr || index > 1)
        return false;
    CSqlValue key;
    if (!ConvertSqlKey(keys[0], ET_WSTRING, key))
        return false;
    std::string name;
    key.GetStringValue(name);
    uint32_t id = 0;
    bool const found = index == 0 ? m_Index.FindHistoricId(name, id)
                                  : CHistoricDataIndex::GetHistoricIdFromTableName(name, id);
    if (!found)
        return false;
    m_HistoricId = id;
    // A well-formed table name can carry an id the index does not hold, so this second lookup
    // decides whether there is a row.
    m_pCurrent = m_Index.FindHistoricTagAttributes(id);
    return m_pCurrent != nullptr;
}

bool SqlDataTableHistoricDataIndex::LookupNextRecord(uint32_t)
{
    m_pCurrent = nullptr;
    return false;
}

bool SqlDataTableHistoricDataIndex::GetValue(CDataFormatSettings const*, int instance, uint32_t column,
                                             CSqlValue& value)
{
    // A column asked of another table instance, or asked while there is no current row, is refused
    // and value stays untouched.
    if (instance != m_Id || m_pCurrent == nullptr)
        return false;
    HistoricTagAttributes const& tag = *m_pCurrent;
    bool const analog = tag.m_Scale.GetType() == CTagScale::TagScaleAnalog;
    switch (column) {
    case ColumnSourceName:
        value = Text(tag.m_Source);
        return true;
    case ColumnTableName:
        value = Text(TableName(m_HistoricId), ET_STRING);
        return true;
    case ColumnUnits:
        value = analog ? Text(tag.m_Scale.GetUnits()) : CSqlValue();
        return true;
    case ColumnMinScale:
        value = analog ? CSqlValue(tag.m_Scale.GetMinimum()) : CSqlValue();
        return true;
    case ColumnMaxScale:
        value = analog ? CSqlValue(tag.m_Scale.GetMaximum()) : CSqlValue();
        return true;
    case ColumnDataType:
        value = Text(CSqlValueType(tag.m_Type).GetSqlTypeName(m_TypesMappedToVarChar, m_bAllowUnsigned), ET_STRING);
        return true;
    case ColumnSampleCount:
        value = CSqlValue(tag.m_SampleCount, ET_UDINT);
        return true;
    case ColumnValueAsScalarExpr:
        value = Text(tag.m_ValueExpression, ET_STRING);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

SqlDataTableHistoricDataView::SqlDataTableHistoricDataView(int id, CHistoricDataIndex& index, ElementaryType type)
    : m_Id(id), m_Index(index), m_Type(type), m_ViewName(CHistoricDataIndex::GetHistoricViewName(type))
{
}

SqlDataTableHistoricDataView::~SqlDataTableHistoricDataView() { ReleaseTable(); }

void SqlDataTableHistoricDataView::GetOneLineSummary(CTextOutput& out)
{
    out.Print("HistoricData.%s", m_ViewName.c_str());
}

bool SqlDataTableHistoricDataView::SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange* range)
{
    // The ticks are kept in m_Start and m_End and used by the reads begun afterwards; a read
    // already running keeps the range it was started with.
    return range != nullptr && SqlDataTableTimestampData::GetTickRange(*range, m_Start, m_End);
}

// Takes a reference but not the reader lock, which both callers take after leaving the index's
// section. The reference keeps the record table alive in between. No table may be held on entry,
// or its reference would be lost.
bool SqlDataTableHistoricDataView::AcquireTable(uint32_t historicId, HistoricTagAttributes const* attributes)
{
    // The caller holds the index's critical section.
    if (attributes == nullptr || attributes->m_pTable == nullptr || attributes->m_Type != m_Type)
        return false;
    m_pTable = attributes->m_pTable;
    m_pTable->AddRef();
    m_HistoricId = historicId;
    m_TableName = Text(TableName(historicId));
    return true;
}

bool SqlDataTableHistoricDataView::AcquireTableById(uint32_t historicId)
{
    ReleaseTable();
    {
        CZVScopedLock lock(m_Index.GetHistoricCS());
        if (!AcquireTable(historicId, m_Index.FindHistoricTagAttributes(historicId)))
            return false;
    }
    // The record table's lock is taken with the index's section left: the
    // two are never held together.
    m_pTable->GetLock().LockRead();
    return true;
}

// Undoes the steps in reverse: end the read while the lock is held, unlock, then drop the
// reference, which may be the last one. It returns false in every case so that callers can write
// "Begin... || ReleaseTable()". Calling it with nothing held does nothing.
bool SqlDataTableHistoricDataView::ReleaseTable()
{
    if (m_pTable == nullptr)
        return false;
    if (m_bReading) {
        m_pTable->EndRead(m_Context);
        m_bReading = false;
    }
    m_pTable->GetLock().UnLockRead();
    m_pTable->Release();
    m_pTable = nullptr;
    return false;
}

// Callers release the previous table first. The section is entered anew for each step and the
// search resumes by id, so tags may come or go between two tables of a scan.
bool SqlDataTableHistoricDataView::StartNextTable()
{
    // An empty range ends the scan before any table is locked. Equal bounds still count as a range
    // of one tick.
    if (m_Start > m_End)
        return false;
    for (;;) {
        uint32_t id = m_HistoricId;
        {
            CZVScopedLock lock(m_Index.GetHistoricCS());
            HistoricTagAttributes const* next = m_Index.FindNextHistoricTagAttributes(id, m_Type);
            if (next == nullptr)
                return false;
            // Stored before the table is tried, so that a tag without a record table is passed
            // over and not found again on the next round.
            m_HistoricId = id;
            if (!AcquireTable(id, next))
                continue;
        }
        m_pTable->GetLock().LockRead();
        // Set before BeginRead so that ReleaseTable also calls EndRead when the table has no
        // record in the range.
        m_bReading = true;
        if (m_pTable->BeginRead(m_Start, m_End, m_Context))
            return true;
        ReleaseTable();
    }
}

bool SqlDataTableHistoricDataView::FirstRecord()
{
    ReleaseTable();
    m_HistoricId = 0;
    m_bSingleRecord = false;
    m_bWholeView = true;
    return StartNextTable();
}

bool SqlDataTableHistoricDataView::NextRecord()
{
    if (!m_bReading)
        return false;
    if (m_pTable->NextRecord(m_Context))
        return true;
    // The finished table is let go before the next one is looked for, which keeps the view to one
    // reader lock. After a lookup by table name the rows end here, because m_bWholeView is false.
    ReleaseTable();
    return m_bWholeView && StartNextTable();
}

bool SqlDataTableHistoricDataView::LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys)
{
    ReleaseTable();
    m_bSingleRecord = false;
    m_bWholeView = false;
    // IndexTableName is this class's enumerator with the value 1, not the table name string of the
    // data source.
    if (keyCount < 1 || keys == nullptr || index > IndexTableName)
        return false;
    CSqlValue key;
    std::string name;
    uint32_t id = 0;
    if (!ConvertSqlKey(keys[0], ET_STRING, key))
        return false;
    key.GetStringValue(name);
    // A table whose type differs from the view's is refused in AcquireTable, so naming an LREAL
    // table in the BOOL view finds no rows.
    if (!CHistoricDataIndex::GetHistoricIdFromTableName(name, id) || !AcquireTableById(id))
        return false;
    m_bReading = true;
    // The table name is the only key used here, so the read covers the whole table within the time
    // range. Further keys passed with index 1 are ignored.
    if (index == IndexTableName || keyCount == 1)
        return m_pTable->BeginRead(m_Start, m_End, m_Context) || ReleaseTable();
    CSqlValue file;
    if (!ConvertSqlKey(keys[1], ET_WSTRING, file))
        return ReleaseTable();
    std::string fileName;
    file.GetStringValue(fileName);
    // With table and file given, the read is bounded by the file and not by m_Start and m_End.
    if (keyCount == 2)
        return m_pTable->BeginReadFile(fileName.c_str(), static_cast<unsigned>(fileName.size()), m_Context) ||
               ReleaseTable();
    CSqlValue offset;
    if (!ConvertSqlKey(keys[2], ET_UDINT, offset))
        return ReleaseTable();
    // Tells LookupNextRecord to stop after this row; without it the cursor would run on into the
    // records that follow.
    m_bSingleRecord = true;
    return m_pTable->BeginReadRecord(fileName.c_str(), static_cast<unsigned>(fileName.size()), offset.GetUDINT(),
                                     m_Context) ||
           ReleaseTable();
}

bool SqlDataTableHistoricDataView::LookupNextRecord(uint32_t)
{
    if (m_bSingleRecord)
        return ReleaseTable();
    return NextRecord();
}

bool SqlDataTableHistoricDataView::GetValue(CDataFormatSettings const*, int instance, uint32_t column,
                                            CSqlValue& value)
{
    if (instance != m_Id || !m_bReading || m_Context.m_pRecord == nullptr)
        return false;
    if (column == 0) {
        // Column 0 exists only in the view. The others are passed on as column - 1 to match the
        // per-tag table: first to the position values, then, if those do not answer, to the record
        // itself.
        value = m_TableName;
        return true;
    }
    if (SqlDataTableTimestampData::GetPositionValue(m_Context, column - 1, value))
        return true;
    return SqlDataTableHistoricData::GetHistoricRecordValue(m_Type, m_pTable->GetRecordSize(), column - 1,
                                                            m_Context.m_pRecord, value);
}
