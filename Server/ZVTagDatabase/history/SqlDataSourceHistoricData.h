#pragma once

// The history of the tags in the SQL catalog, schema "HistoricSchema": one
// table per historic tag named by the history index ("Historic000012"), the
// table "HistoricDataIndex" listing the historic tags, and one view per
// elementary type (BOOL, UINT, UDINT, ULINT, LREAL, TIME, WSTRING) that reads
// every historic table of its type in id order, each row naming its table.
//
// The catalog reflects the historic tags of the last (re)generation; a
// cursor is made for any id the index holds now, so a tag that gained
// history since is readable before the catalog lists it.
//
// Locking: a per-tag table holds its record table's reader lock while the
// executor uses it; the index table holds the index's critical section; a
// view holds at most one record table's reader lock at a time, from the
// start of that table's read to its end, so a flush of any other table
// proceeds meanwhile.
#include "ZVTagDatabaseExport.h"

#include "DataTable.h"
#include "ElementaryType.h"
#include "HistoricTable.h"
#include "SqlDataSource.h"

#include <array>
#include <cstdint>
#include <string>

class CHistoricDataIndex;
class CHistoricDataStore;
class CHistoricDataTable;
struct HistoricTagAttributes;

class TAG_DATABASE_API CSqlDataSourceHistoricData : public CSqlDataSource {
public:
    static constexpr char const* SchemaName = "HistoricSchema";
    static constexpr char const* IndexTableName = "HistoricDataIndex";
    // The view types, in catalog order.
    static constexpr std::array<ElementaryType, 7> ViewTypes = {ET_BOOL,  ET_UINT, ET_UDINT,  ET_ULINT,
                                                                ET_LREAL, ET_TIME, ET_WSTRING};
    // Characters of a string value column.
    static constexpr unsigned ValueTextLength = 80;

    // Column flags of the history tables.
    enum ColumnFlags : int { ColumnNotNull = 1, ColumnTime = 2, ColumnPrimaryKey = 8 };

    // Builds the metadata of the historic tags the index holds now.
    explicit CSqlDataSourceHistoricData(CHistoricDataStore& historian);

    // Builds the metadata again from the index (historic tags added,
    // renamed or removed) and puts it in place of the old in one step.
    void RegenerateMetadata();

    // "HistoricDataIndex", "HistoricDataView<type>" (letter case ignored) or
    // "Historic<id>" of an id the index holds; null for anything else.
    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override;
    // Logs a missing schema and every historic tag whose table is missing
    // from it; false when anything was logged.
    bool ValidateSqlDataSource(COutputLog& log) const override;

    // The SQL type of a history value column of the elementary type.
    static CSqlValueType GetValueColumnType(ElementaryType type);

protected:
    ~CSqlDataSourceHistoricData() override;

private:
    // The whole catalog of the source into target.
    void BuildMetadata(CSqlDataSource& target) const;

    CHistoricDataStore& m_Historian;
};

// "HistoricDataIndex": one row per historic tag in id order.
class TAG_DATABASE_API SqlDataTableHistoricDataIndex : public DataTable {
public:
    enum Column : uint32_t {
        ColumnSourceName = 0,
        ColumnTableName,
        ColumnUnits,
        ColumnMinScale,
        ColumnMaxScale,
        ColumnDataType,
        ColumnSampleCount,
        ColumnValueAsScalarExpr,
    };

    SqlDataTableHistoricDataIndex(int id, CHistoricDataIndex& index, int32_t typesMappedToVarChar,
                                  bool allowUnsigned);
    ~SqlDataTableHistoricDataIndex() override;

    // "Historic data index".
    void GetOneLineSummary(CTextOutput& out) override;
    // The index's critical section.
    bool RequiresLock() override { return true; }
    void LockDataTable() override;
    void UnlockDataTable() override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // Index 0 by source name, index 1 by table name; one row at most.
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;

private:
    int m_Id;
    CHistoricDataIndex& m_Index;
    int32_t m_TypesMappedToVarChar;
    bool m_bAllowUnsigned;
    uint32_t m_HistoricId = 0;   // the current row's id
    HistoricTagAttributes const* m_pCurrent = nullptr;
    int m_LockDepth = 0;
};

// "HistoricDataView<type>": the records of every historic table of one
// type, table by table in id order, each row led by its table's name.
class TAG_DATABASE_API SqlDataTableHistoricDataView : public DataTable {
public:
    enum Index : uint32_t { IndexTableNameFileNameFileOffset = 0, IndexTableName = 1 };

    SqlDataTableHistoricDataView(int id, CHistoricDataIndex& index, ElementaryType type);
    // Releases a table still held.
    ~SqlDataTableHistoricDataView() override;

    // "HistoricData.HistoricDataView<type>".
    void GetOneLineSummary(CTextOutput& out) override;
    // The view locks each record table itself while it reads it.
    bool RequiresLock() override { return false; }
    // The range of ValueTime for every table read.
    bool SetDirectColumnRangeFilter(CSqlExecuteContext& context, CSqlColumnRange* range) override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // Index 1: the records of the named table in the range; index 0 with
    // (table, file, offset) that one record, with fewer keys the records of
    // the table (and file).
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;

    // Whether a record table is held (for tests of the lock discipline).
    bool IsHoldingTable() const { return m_pTable != nullptr; }

private:
    // The table of the id when it is of the view's type, with a reference
    // and its reader lock; false when there is none.
    bool AcquireTable(uint32_t historicId, HistoricTagAttributes const* attributes);
    bool AcquireTableById(uint32_t historicId);
    // Ends the read and gives back the lock and the reference; false.
    bool ReleaseTable();
    // From the current id on: the first table of the view's type with a
    // record in the range.
    bool StartNextTable();

    int m_Id;
    CHistoricDataIndex& m_Index;
    ElementaryType m_Type;
    std::string m_ViewName;
    CSqlValue m_TableName;   // of the table being read, made once per table
    uint32_t m_HistoricId = 0;
    CHistoricDataTable* m_pTable = nullptr;
    int64_t m_Start = 0;
    int64_t m_End = INT64_MAX;
    CHistoricTable::ReadContext m_Context;
    bool m_bReading = false;
    bool m_bSingleRecord = false;
    bool m_bWholeView = false;   // a scan goes on with the next table
};
