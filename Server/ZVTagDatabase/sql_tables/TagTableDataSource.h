#pragma once

// The tag tables of the SQL catalog: one table per tag type the driver
// manager can create and per data-bearing base type it lists, named by the
// type (and again by each alias), in the schema of the type's driver or
// "CommonBase". A row is a tag of the type or of a type derived from it; the
// columns are the type's configuration fields, its tag functions (its own,
// then up the base chain) and its run-time data fields. An UPDATE of Value
// writes nothing itself: it queues a "WriteValue" tag command per row for
// the statement's caller to run.
#include "ZVTagDatabaseExport.h"

#include "DataTable.h"
#include "DatabaseTagSearch.h"
#include "ErrorLocation.h"
#include "SqlDataSource.h"
#include "SqlValueType.h"
#include "TableConfigurationLock.h"
#include "TagConfiguration.h"

#include <map>
#include <string>
#include <vector>

class CDatabase;
class CDatabaseTag;
class CDriverManager;
class CMetadataTagFunction;
class CTagCommandList;
class CZVLocale;
class MetadataTagType;

class TAG_DATABASE_API CSqlDataSourceTagDatabase : public CSqlDataSource {
public:
    static constexpr char const* CommonBaseSchema = "CommonBase";
    static constexpr char const* WriteValueCommand = "WriteValue";
    // Length of a text column that a pointer field refers to, and of the
    // full-name and name columns a type's layout does not carry itself.
    static constexpr unsigned int NameLength = 254;
    static constexpr unsigned int PointerTextLength = NameLength;
    // Longest column description in bytes.
    static constexpr unsigned int MaxDescriptionBytes = 256;

    // Column flags of the tag tables.
    enum ColumnFlags : int {
        ColumnNotNull = 1,
        ColumnUpdatable = 4,
        ColumnPrimaryKey = 8,
        ColumnName = 16,
    };

    // Builds every table's metadata now, with the server's locale; a type
    // registered later needs a new source.
    CSqlDataSourceTagDatabase(CDriverManager& manager, CDatabase& database);

    // A cursor over the table of that name (type name first, then alias);
    // null for a name that is neither. Names compare exactly.
    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override;

    // The column type a field becomes; false when the field is left out
    // (COMPOSITE, a pointer to anything but a text).
    static bool GetFieldColumnType(MetadataTagMemoryLayout::Field const& field, CSqlValueType& type);
    // Whether the tables lead with the tag's full name and name from the
    // tag itself: when the configuration layout has no "FullName" field.
    static bool NeedsIdentityColumns(MetadataTagMemoryLayout const* layout);
    // The tag functions of a type in column order: its own, then each base
    // type's up the chain.
    static std::vector<CMetadataTagFunction const*> GetTagFunctionsInColumnOrder(MetadataTagType const& type);

protected:
    ~CSqlDataSourceTagDatabase() override;

private:
    void AddTagTypeTable(MetadataTagType const& type, std::string const& name, bool alias, CZVLocale const& locale);

    CDriverManager& m_DriverManager;
    CDatabase& m_Database;
    std::map<std::string, MetadataTagType const*> m_Tables;
    std::map<std::string, MetadataTagType const*> m_Aliases;
};

class TAG_DATABASE_API SqlDataTableTagDatabase : public DataTable, public ErrorLocation {
public:
    enum FieldKind : uint8_t {
        FieldConfiguration = 0,
        FieldRunTimeData = 1,
        FieldTagFunction = 2,
        // The tag's full name and name, for configuration layouts that do
        // not carry them as fields.
        FieldFullName = 3,
        FieldName = 4,
    };
    struct FieldLookup {
        FieldKind m_Kind;
        MetadataTagMemoryLayout::Field const* m_pField;
        CMetadataTagFunction const* m_pFunction;
    };

    // tagCommands may be null: an UPDATE is then refused.
    SqlDataTableTagDatabase(int id, CDatabase& database, MetadataTagType const& type, CTagCommandList* tagCommands);

    void GetOneLineSummary(CTextOutput& out) override;
    // The configuration read lock of the database.
    bool RequiresLock() override { return true; }
    void LockDataTable() override;
    void UnlockDataTable() override;
    bool SetDirectColumnRangeFilter(CSqlExecuteContext& context, CSqlColumnRange* range) override;
    bool FirstRecord() override;
    bool NextRecord() override;
    // Index 0 (FullName) only; at most one row.
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override;
    bool LookupNextRecord(uint32_t index) override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;
    // Exactly one (column, value) pair: a "WriteValue" command for the
    // current tag with the value.
    bool UpdateValues(CDataFormatSettings const* settings, std::vector<SqlColumnValue> const& values,
                      CErrorLog& log) override;

    // Conversion errors carry no location text.
    unsigned int PrintLocation(char* buffer, unsigned int size) const override;

    std::vector<FieldLookup> const& GetFieldLookup() const { return m_Lookup; }

private:
    // From the search's current tag on: the first tag of the table's type.
    bool SkipToTagOfType(CDatabaseTag* tag);

    int m_Id;
    CDatabase& m_Database;
    MetadataTagType const& m_Type;
    CTagCommandList* m_pTagCommands;
    DatabaseTagSearch m_Search;
    CDatabaseTag* m_pCurrent = nullptr;
    std::vector<FieldLookup> m_Lookup;
    TableConfigurationLock m_Lock;
};
