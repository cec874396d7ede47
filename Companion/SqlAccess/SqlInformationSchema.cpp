/*
 * Serves catalogue queries from rows built in memory. The constructor only declares the tables and
 * their columns; CreateDataTable walks the source list when a table is opened, collects rows in a
 * vector and moves them into a cursor that owns them. Later changes to the sources therefore do
 * not reach an open cursor. Values are found by position alone, so the order in which the
 * constructor adds columns must match the order in which CreateDataTable fills each row.
 */
#include "SqlInformationSchema.h"

#include <set>
#include <strings.h>
#include <vector>

#include "DataTable.h"
#include "SqlDataSourceList.h"
#include "SqlExecuteContext.h"

namespace {

using Row = std::vector<CSqlValue>;

// A cursor over rows read in advance.
class RowsTable : public DataTable {
public:
    explicit RowsTable(std::vector<Row>&& rows) : m_Rows(std::move(rows)) {}

    void GetOneLineSummary(CTextOutput&) override {}
    bool FirstRecord() override
    {
        // Rewinds, so the same cursor can be read again from the start; false means there are no
        // rows.
        m_Row = 0;
        return !m_Rows.empty();
    }
    bool NextRecord() override
    {
        // The position stops at the row count, so further calls after the end keep answering
        // false. With 2 rows it goes from 0 to 1 (true), then to 2 (false), and stays at 2.
        if (m_Row < m_Rows.size())
            ++m_Row;
        return m_Row < m_Rows.size();
    }
    bool GetValue(CDataFormatSettings const*, int, uint32_t column, CSqlValue& value) override
    {
        // Past the last row, or for a column the row lacks, value is left as it was.
        if (m_Row >= m_Rows.size() || column >= m_Rows[m_Row].size())
            return false;
        value = m_Rows[m_Row][column];
        return true;
    }

private:
    std::vector<Row> m_Rows;
    size_t m_Row = 0;
};

CSqlValue Text(std::string const& text) { return CSqlValue(text, ET_STRING); }
CSqlValue Number(int value) { return CSqlValue(int32_t(value), ET_DINT); }

char const* const g_ColumnsColumns[] = {
    "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
    "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
    "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE",
};
// Which of those are numbers (the others are text).
bool IsNumberColumn(unsigned i)
{
    // Positions count from 0 in g_ColumnsColumns: 4 is DATA_TYPE, 6 to 10 run from COLUMN_SIZE to
    // NULLABLE, 13 to 16 from SQL_DATA_TYPE to ORDINAL_POSITION. Inserting a name there shifts
    // these ranges.
    return i == 4 || (i >= 6 && i <= 10) || (i >= 13 && i <= 16);
}

} // namespace

CSqlInformationSchemaSource::CSqlInformationSchemaSource(CSqlDataSourceList const& sources)
    : CSqlDataSource(true), m_Sources(sources)
{
    CSqlValueType const name(ET_STRING, 128);
    TableInformation& tables = AddSqlTable(SchemaName, "TABLES", SqlTableTypeTable);
    for (char const* column : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"})
        tables.m_Columns.AddColumn(&tables.m_Metadata, column, name, 0);
    tables.m_Columns.AddColumn(&tables.m_Metadata, "REMARKS", CSqlValueType(ET_STRING, 254), 0);

    // The previous table's reference is no longer used once the next table is added.
    TableInformation& columns = AddSqlTable(SchemaName, "COLUMNS", SqlTableTypeTable);
    for (unsigned i = 0; i < std::size(g_ColumnsColumns); ++i)
        columns.m_Columns.AddColumn(&columns.m_Metadata, g_ColumnsColumns[i],
                                    IsNumberColumn(i) ? CSqlValueType(ET_DINT) : name, 0);

    TableInformation& schemas = AddSqlTable(SchemaName, "Schemas", SqlTableTypeTable);
    schemas.m_Columns.AddColumn(&schemas.m_Metadata, "SCHEMA_NAME", name, 0);
}

CSqlInformationSchemaSource::~CSqlInformationSchemaSource() = default;

DataTable* CSqlInformationSchemaSource::CreateDataTable(CSqlExecuteContextEx& context, int, std::string const& schema,
                                                        std::string const& table) const
{
    // Schema and table names match whatever their case. Null tells the caller that this source has
    // no such table, while a known table without rows still gets a cursor.
    if (strcasecmp(schema.c_str(), SchemaName) != 0)
        return nullptr;
    int const mask = context.GetTypesMappedToVarChar();
    std::vector<Row> rows;
    if (strcasecmp(table.c_str(), "Schemas") == 0) {
        // The set drops duplicates, so a schema shared by several sources gives one row, and the
        // names come out sorted.
        std::set<std::string> names;
        m_Sources.QuerySchemaNames(names);
        for (std::string const& name : names)
            rows.push_back({Text(name)});
        return new RowsTable(std::move(rows));
    }
    bool const listTables = strcasecmp(table.c_str(), "TABLES") == 0;
    if (!listTables && strcasecmp(table.c_str(), "COLUMNS") != 0)
        return nullptr;
    for (unsigned s = 0; s < m_Sources.GetDataSourceCount(); ++s) {
        CSqlDataSource* source = m_Sources.GetDataSourceAtIndex(s);
        std::vector<TableInformation> tables;
        source->QueryTables(tables);
        // Each source fetched from the list is released once its tables are in the local vector;
        // the loop below reads only that vector.
        source->Release();
        for (TableInformation const& info : tables) {
            TableMetadata const& meta = info.m_Metadata;
            if (listTables) {
                rows.push_back({Text(meta.m_Catalog), Text(meta.m_Schema), Text(meta.m_TableName), Text("TABLE"),
                                Text(meta.m_Description)});
                continue;
            }
            for (unsigned c = 0; c < info.m_Columns.GetColumnCount(); ++c) {
                SqlColumn const& column = *info.m_Columns.GetColumn(c);
                short scale = 0;
                bool const hasScale = column.GetODBCScale(mask, scale);
                // A column presented as VarChar under the mask counts as text too, so
                // CHAR_OCTET_LENGTH agrees with the type reported in the same row.
                bool const isText = column.GetType() == ET_STRING || column.GetType() == ET_WSTRING ||
                                    column.IsMaskedAsVarChar(mask);
                // The 18 values follow g_ColumnsColumns. Null stands for what does not apply:
                // DECIMAL_DIGITS without a scale, COLUMN_DEF, and CHAR_OCTET_LENGTH for other than
                // text. NULLABLE 1 is ODBC's SQL_NULLABLE and must agree with the closing "YES".
                // ORDINAL_POSITION counts from 1, so c = 0 gives 1.
                rows.push_back({Text(meta.m_Catalog), Text(meta.m_Schema), Text(meta.m_TableName),
                                Text(column.m_Name), Number(column.GetODBCConciseType(mask)),
                                Text(column.GetSqlTypeName(mask, context.GetAllowUnsigned())),
                                Number(column.GetODBCColumnSize(mask)), Number(column.GetODBCBufferLength(mask)),
                                hasScale ? Number(scale) : CSqlValue(), Number(column.GetODBCColumnSizeRadix(mask)),
                                Number(1), Text(column.m_Description), CSqlValue(),
                                Number(column.GetODBCType(mask)), Number(column.GetODBCDatetimeIntervalCode(mask)),
                                isText ? Number(column.GetODBCBufferLength(mask)) : CSqlValue(), Number(int(c + 1)),
                                Text("YES")});
            }
        }
    }
    return new RowsTable(std::move(rows));
}
