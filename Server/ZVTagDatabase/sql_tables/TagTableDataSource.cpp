/*
 * Publishes the database's tags to SQL. The data source turns tag types into table descriptions in
 * its constructor and hands out cursors by type name or alias. A cursor walks the live tags, keeps
 * those of its type and reads column values from the tag it stands on. Descriptions and cursors
 * build their column lists separately from the same layouts and tag functions, and the two must
 * agree position by position, since a column number is all that links them. A scan or a look-up
 * sets the current tag; without one, GetValue and UpdateValues refuse.
 */
#include "TagTableDataSource.h"

#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "SqlExecuteContext.h"
#include "SqlValue.h"
#include "TagCommandList.h"
#include "TextOutput.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"


namespace {

using Field = MetadataTagMemoryLayout::Field;
// Layouts and the write command are looked up at this one version, so the columns described in the
// catalog and the fields a cursor reads come from the same layouts.
constexpr unsigned int kTableVersion = CDatabaseTag::kDatabaseVersion;

// The type's configuration layout and, when it has run-time data, its data
// layout; a layout that cannot be built leaves its fields out.
MetadataTagMemoryLayout const* ConfigurationLayoutOf(CDatabase& database, MetadataTagType const& type)
{
    try {
        // The pointer refers into the database's layout cache and is not owned here. Cursors keep
        // pointers to single fields of it, so the cached layout has to outlive them.
        return &database.GetMemoryLayoutCache().GetMemoryLayoutForMetadataTagType(kTableVersion, type);
    } catch (std::exception const&) {
        return nullptr;
    }
}

MetadataTagDataLayout const* DataLayoutOf(CDatabase& database, MetadataTagType const& type)
{
    // Null here means the type has no run-time data; its table then ends with the tag functions.
    MetadataTagType const* dataType = type.GetRuntimeDataType(true);
    if (dataType == nullptr)
        return nullptr;
    try {
        return &database.GetMemoryLayoutCache().GetDataLayoutForMetadataTagType(kTableVersion, *dataType);
    } catch (std::exception const&) {
        return nullptr;
    }
}

std::string FieldDescription(Field const& field, CZVLocale const& locale)
{
    std::string text;
    if (field.m_pModule != nullptr && field.m_pProperty != nullptr)
        field.m_pModule->LoadResourceString(locale, field.m_pProperty->GetDescResourceId(), text);
    if (text.size() > CSqlDataSourceTagDatabase::MaxDescriptionBytes) {
        // text[cut] is the first byte to be dropped. When it is a continuation byte (10xxxxxx),
        // its character began earlier, so the cut moves back to the lead byte. With a three-byte
        // character at 255 to 257, text[256] is a continuation byte, the cut moves to 255 and the
        // whole character goes.
        size_t cut = CSqlDataSourceTagDatabase::MaxDescriptionBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;   // keep whole UTF-8 sequences
        text.resize(cut);
    }
    return text;
}

int FieldFlags(Field const& field, bool updatable)
{
    // The flags add up: FullName gets 1 + 8 = 9, Name 1 + 16 = 17, and Value 1 + 4 = 5 when the
    // type has a write command. Field names are compared exactly.
    int flags = CSqlDataSourceTagDatabase::ColumnNotNull;
    if (field.m_Name == "FullName")
        flags |= CSqlDataSourceTagDatabase::ColumnPrimaryKey;
    if (field.m_Name == "Name")
        flags |= CSqlDataSourceTagDatabase::ColumnName;
    if (updatable && field.m_Name == "Value")
        flags |= CSqlDataSourceTagDatabase::ColumnUpdatable;
    return flags;
}

} // namespace

// ---------------------------------------------------------------------------

CSqlDataSourceTagDatabase::CSqlDataSourceTagDatabase(CDriverManager& manager, CDatabase& database)
    : CSqlDataSource(true), m_DriverManager(manager), m_Database(database)
{
    // Both lists are gathered before a table is added, because the alias check below needs all the
    // real type names. emplace keeps the first entry, so a type found in both lists gets one
    // table, and the map's order adds the tables by name.
    std::map<std::string, MetadataTagType const*> types;
    for (MetadataTagType const* type : m_DriverManager.GetCreatableTagTypes())
        types.emplace(type->GetTypeName(), type);
    for (MetadataTagType const* type : m_DriverManager.GetBaseTagTypesWithData())
        types.emplace(type->GetTypeName(), type);

    CZVLocale const& locale = m_Database.GetTagManager().GetServerLocale();
    for (auto const& [name, type] : types) {
        AddTagTypeTable(*type, name, false, locale);
        // When two types share an alias, the type whose name sorts first keeps it.
        for (std::string const& alias : type->GetAliases()) {
            if (types.count(alias) != 0 || m_Aliases.count(alias) != 0)
                continue;   // a real type's name, or an alias met already
            AddTagTypeTable(*type, alias, true, locale);
            m_Aliases.emplace(alias, type);
        }
    }
}

CSqlDataSourceTagDatabase::~CSqlDataSourceTagDatabase() = default;

void CSqlDataSourceTagDatabase::AddTagTypeTable(MetadataTagType const& type, std::string const& name, bool alias,
                                                CZVLocale const& locale)
{
    std::string const schema =
        type.GetDriverType() != nullptr ? type.GetDriverType()->GetDriverName() : std::string(CommonBaseSchema);
    TableInformation& table = AddSqlTable(schema, name, SqlTableTypeTable);
    // Having a write command at this version is what makes a type's table accept UPDATE and its
    // Value column updatable.
    bool const updatable = type.GetWriteTagCommand(kTableVersion) != nullptr;
    table.m_Metadata.m_Description = type.GetDisplayName(locale);
    table.m_Metadata.m_bUpdateAllowed = updatable;
    table.m_Metadata.m_bInsertAndDeleteAllowed = false;
    table.m_Metadata.m_bHidden = alias;
    table.m_Columns.Clear();
    table.m_Indexes.Clear();
    // Aliases stay out of this map; the constructor enters them in m_Aliases after this call.
    // CreateDataTable relies on the split to try real names first.
    if (!alias)
        m_Tables.emplace(name, &type);

    CSqlValueType columnType;
    MetadataTagMemoryLayout const* layout = ConfigurationLayoutOf(m_Database, type);
    // The column order set from here on is identity columns, configuration fields, tag functions,
    // run-time data. The cursor's constructor repeats it with the same filter; a column added,
    // dropped or moved in one place alone would shift the values of those after it.
    if (NeedsIdentityColumns(layout)) {
        table.m_Columns.AddColumn(&table.m_Metadata, "FullName", "", CSqlValueType(ET_WSTRING, NameLength),
                                  ColumnNotNull | ColumnPrimaryKey);
        table.m_Columns.AddColumn(&table.m_Metadata, "Name", "", CSqlValueType(ET_WSTRING, NameLength),
                                  ColumnNotNull | ColumnName);
    }
    if (layout != nullptr)
        for (Field const& field : layout->GetFields())
            if (GetFieldColumnType(field, columnType))
                table.m_Columns.AddColumn(&table.m_Metadata, field.m_Name, FieldDescription(field, locale), columnType,
                                          FieldFlags(field, updatable));
    for (CMetadataTagFunction const* function : GetTagFunctionsInColumnOrder(type))
        table.m_Columns.AddColumn(&table.m_Metadata, function->GetName(), function->GetDescription(locale),
                                  CSqlValueType(function->GetValueType(), function->GetLength()), ColumnNotNull);
    if (MetadataTagDataLayout const* layout = DataLayoutOf(m_Database, type))
        for (Field const& field : layout->GetFields())
            if (GetFieldColumnType(field, columnType))
                table.m_Columns.AddColumn(&table.m_Metadata, field.m_Name, FieldDescription(field, locale), columnType,
                                          FieldFlags(field, updatable));

    std::string const index = "PK_" + name + "_FullName";
    table.m_Indexes.AddIndex(index.c_str(), true, 0);
}

bool CSqlDataSourceTagDatabase::NeedsIdentityColumns(MetadataTagMemoryLayout const* layout)
{
    // A layout that could not be built counts as one without FullName, so such a table still has
    // its two identity columns.
    return layout == nullptr || layout->FindField("FullName") == nullptr;
}

bool CSqlDataSourceTagDatabase::GetFieldColumnType(Field const& field, CSqlValueType& type)
{
    switch (field.m_ElemType) {
    case ET_COMPOSITE:
        return false;
    case ET_POINTER:
        // m_ElemType says the field is a pointer, m_ElementType what it points to. The test comes
        // before type is assigned, so a field left out does not change the caller's value.
        if (field.m_ElementType != ET_STRING && field.m_ElementType != ET_WSTRING)
            return false;
        type = CSqlValueType(field.m_ElementType, PointerTextLength);
        return true;
    case ET_WSTRING:
        // Two bytes come off the size before the two-byte characters are counted: a size of 510
        // gives (510 - 2) / 2 = 254. A size below 2 gives length 0 instead of a subtraction below
        // zero.
        type = CSqlValueType(ET_WSTRING, field.m_Size >= 2 ? (field.m_Size - 2) / 2 : 0);
        return true;
    case ET_STRING:
        type = CSqlValueType(ET_STRING, field.m_Size >= 2 ? field.m_Size - 2 : 0);
        return true;
    default:
        type = CSqlValueType(field.m_ElemType);
        return true;
    }
}

std::vector<CMetadataTagFunction const*> CSqlDataSourceTagDatabase::GetTagFunctionsInColumnOrder(
    MetadataTagType const& type)
{
    std::vector<CMetadataTagFunction const*> functions;
    // The chain can hold base classes that are not tag types; the cast skips them and the walk
    // goes on to their base.
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            functions.insert(functions.end(), tagType->GetTagFunctions().begin(), tagType->GetTagFunctions().end());
    return functions;
}

DataTable* CSqlDataSourceTagDatabase::CreateDataTable(CSqlExecuteContextEx& context, int id,
                                                      std::string const& /*schema*/, std::string const& table) const
{
    // The schema plays no part, as type names are unique across schemas in m_Tables. An alias
    // leads to the same type, so its cursor returns the same rows as the real name's. The new
    // cursor belongs to the caller.
    auto found = m_Tables.find(table);
    if (found == m_Tables.end()) {
        found = m_Aliases.find(table);
        if (found == m_Aliases.end())
            return nullptr;
    }
    return new SqlDataTableTagDatabase(id, m_Database, *found->second, context.GetTagCommandList());
}

// ---------------------------------------------------------------------------

SqlDataTableTagDatabase::SqlDataTableTagDatabase(int id, CDatabase& database, MetadataTagType const& type,
                                                 CTagCommandList* tagCommands)
    : m_Id(id), m_Database(database), m_Type(type), m_pTagCommands(tagCommands), m_Search(&database),
      m_Lock(database.GetTagManager().GetConfigurationLock())
{
    // The same fields, in the same order, as the table's columns.
    MetadataTagMemoryLayout const* configuration = ConfigurationLayoutOf(database, type);
    // GetValue uses the column number as an index into m_Lookup, so each entry pushed here stands
    // for the column AddTagTypeTable added at the same position.
    if (CSqlDataSourceTagDatabase::NeedsIdentityColumns(configuration)) {
        m_Lookup.push_back({FieldFullName, nullptr, nullptr});
        m_Lookup.push_back({FieldName, nullptr, nullptr});
    }
    if (configuration != nullptr)
        for (Field const& field : configuration->GetFields()) {
            CSqlValueType columnType;
            if (CSqlDataSourceTagDatabase::GetFieldColumnType(field, columnType))
                m_Lookup.push_back({FieldConfiguration, &field, nullptr});
        }
    for (CMetadataTagFunction const* function : CSqlDataSourceTagDatabase::GetTagFunctionsInColumnOrder(type))
        m_Lookup.push_back({FieldTagFunction, nullptr, function});
    if (MetadataTagDataLayout const* layout = DataLayoutOf(database, type))
        for (Field const& field : layout->GetFields()) {
            CSqlValueType columnType;
            if (CSqlDataSourceTagDatabase::GetFieldColumnType(field, columnType))
                m_Lookup.push_back({FieldRunTimeData, &field, nullptr});
        }
}

void SqlDataTableTagDatabase::GetOneLineSummary(CTextOutput& out)
{
    out.Print("Tag DB table %s", m_Type.GetTypeName().c_str());
}

void SqlDataTableTagDatabase::LockDataTable() { m_Lock.Lock(); }

void SqlDataTableTagDatabase::UnlockDataTable() { m_Lock.Unlock(); }

bool SqlDataTableTagDatabase::SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange*)
{
    // No column can narrow the scan: FirstRecord and NextRecord go through the database's tags and
    // test the type alone.
    return false;
}

bool SqlDataTableTagDatabase::SkipToTagOfType(CDatabaseTag* tag)
{
    // The tag passed in is tested first, so a match is not stepped over. At the end of the search
    // m_pCurrent becomes null, and a later GetValue then returns false.
    while (tag != nullptr && !tag->IsTypeOfTag(&m_Type))
        tag = m_Search.NextTag();
    m_pCurrent = tag;
    return tag != nullptr;
}

bool SqlDataTableTagDatabase::FirstRecord()
{
    return SkipToTagOfType(m_Search.FirstTag());
}

bool SqlDataTableTagDatabase::NextRecord()
{
    return SkipToTagOfType(m_Search.NextTag());
}

bool SqlDataTableTagDatabase::LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys)
{
    // Cleared first, so a look-up that fails does not leave the cursor on the row of an earlier
    // read.
    m_pCurrent = nullptr;
    if (index != 0 || keyCount < 1 || keys == nullptr || keys[0].IsNull())
        return false;
    // Converts a copy, which leaves the caller's key as it was. Keys after the first are ignored.
    CSqlValue key = keys[0];
    CErrorLogToNull quiet;   // a key that does not convert finds no row, quietly
    if (!key.ChangeType(quiet, *this, ET_WSTRING))
        return false;
    std::string fullName;
    key.GetStringValue(fullName);
    CDatabaseTag* tag = m_Database.FindTagByFullName(fullName);
    // The name may belong to the database itself or to a tag of another type; neither is a row of
    // this table.
    if (tag == nullptr || tag == &m_Database || !tag->IsTypeOfTag(&m_Type))
        return false;
    m_pCurrent = tag;
    return true;
}

bool SqlDataTableTagDatabase::LookupNextRecord(uint32_t)
{
    m_pCurrent = nullptr;
    return false;
}

bool SqlDataTableTagDatabase::GetValue(CDataFormatSettings const*, int instance, uint32_t column, CSqlValue& value)
{
    // False means there is no such value to read: another table's instance, a column past the end
    // or no current tag. A field that exists but cannot be read gives true with NULL instead.
    if (instance != m_Id || column >= m_Lookup.size() || m_pCurrent == nullptr)
        return false;
    FieldLookup const& entry = m_Lookup[column];
    CTagConfigurationAndData const& block = m_pCurrent->GetTagConfigurationAndData();
    CValue read;
    bool ok = false;
    switch (entry.m_Kind) {
    case FieldConfiguration:
        if (entry.m_pField->m_ElemType == ET_POINTER) {
            std::string text;
            PointerValue const pointer = block.GetPointerAt(entry.m_pField->m_Offset);
            ok = entry.m_pField->m_ElementType == ET_WSTRING ? block.LookupWString(pointer, text)
                                                              : block.LookupString(pointer, text);
            // Password text is masked before it is copied into the result, so the query sees the
            // mask in place of the stored text.
            if (CTagConfigurationAndData::IsPasswordField(*entry.m_pField))
                CTagConfigurationAndData::MaskPasswordText(text);
            if (ok)
                read.SetString(text, entry.m_pField->m_ElementType);
        } else {
            ok = block.GetConfigurationField(*entry.m_pField, read);
        }
        break;
    case FieldRunTimeData:
        // A tag whose block has no data layout, or no data yet, gives NULL; the checks run before
        // the block's data is touched.
        ok = block.GetDataLayout() != nullptr && block.GetDataSize() != 0 && block.GetDataField(*entry.m_pField, read);
        break;
    case FieldFullName:
        read.SetString(m_pCurrent->GetFullName(), ET_WSTRING);
        ok = true;
        break;
    case FieldName:
        read.SetString(m_pCurrent->GetName(), ET_WSTRING);
        ok = true;
        break;
    case FieldTagFunction:
        m_pCurrent->GetTagFunctionValue(entry.m_pFunction, read);
        // A function that leaves the value undefined shows as NULL.
        ok = read.GetType() != ET_UNDEFINED;
        break;
    }
    if (ok)
        static_cast<CValue&>(value) = read;
    else
        value.SetNull();
    return true;
}

bool SqlDataTableTagDatabase::UpdateValues(CDataFormatSettings const* settings,
                                           std::vector<SqlColumnValue> const& values, CErrorLog& /*log*/)
{
    // The pair's column is not examined here: FieldFlags marks no column but Value as updatable.
    // True means that the command was queued, not that the value was written.
    if (values.size() != 1 || m_pCurrent == nullptr || m_pTagCommands == nullptr)
        return false;
    CSqlValue fullName;
    // The command addresses the tag by full name, taken from column 0. This needs FullName to be
    // the table's first column, also when it comes from the type's own layout.
    if (!GetValue(settings, m_Id, 0, fullName) || fullName.IsNull())
        return false;
    std::string name;
    fullName.GetStringValue(name);
    m_pTagCommands->AddTagCommand(name, CSqlDataSourceTagDatabase::WriteValueCommand, &values.front().m_Value);
    return true;
}

unsigned int SqlDataTableTagDatabase::PrintLocation(char* buffer, unsigned int size) const
{
    if (size > 0)
        buffer[0] = '\0';
    return 0;
}
