// The tag tables of the SQL catalog over a database with the Core driver and
// the fake plug-in: the source list, the tables and their columns, rows,
// key look-ups, UPDATE as tag commands, and the configuration lock.
#include "ConfigFileTestSupport.h"

#include "ConfigurationLock.h"
#include "DriverKitModule.h"
#include "DriverType.h"
#include "DatabaseTagVisitors.h"
#include "ErrorLog.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SqlCommandOnServer.h"
#include "SqlExecuteContext.h"
#include "SqlInformationSchema.h"
#include "SqlStatementTestSupport.h"
#include "TagCommandList.h"
#include "TagTableDataSource.h"
#include "TextOutputString.h"
#include "ZVLocale.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Sets up the source list before each test with the drivers known by then; a test that registers
// another driver has to set it up again. The configuration lock is not held here, unlike a
// fixture-wide lock, because the statements take it themselves.
struct TagTables : ConfigFixture {
    CErrorLogToString errors;
    CTagCommandList commands;
    COutputLogToString sqlLog;

    TagTables() { db.SetupSqlDataSourceList(); }

    // GetDataSourceAtIndex adds a reference for its caller, which is given back at once. The
    // result is good as long as the list holds this source: a new set-up replaces it, so tests
    // call this again instead of keeping it.
    CSqlDataSourceTagDatabase& Source()
    {
        CSqlDataSource* source = db.GetSqlDataSourceList().GetDataSourceAtIndex(1);
        source->Release();   // the list keeps its reference
        return *dynamic_cast<CSqlDataSourceTagDatabase*>(source);
    }

    // Tags with their blocks built, as after loading a configuration.
    CDatabaseTag* Built(CDatabaseTagFolder& parent, char const* type, std::string const& name,
                        std::vector<std::pair<char const*, CValue>> const& properties = {})
    {
        // The properties are set before the block is built, so the block is made from the finished
        // configuration.
        CDatabaseTag* tag = Tag(parent, Type(type), name);
        for (auto const& [property, value] : properties)
            Set(*tag, property, value);
        // Held just until the return, so that the statements a test runs next can get the lock.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
        build.DoOperation(tag, false);
        return tag;
    }

    // Puts a run-time value straight into the data block, without a driver. The layout gives the
    // place of the "Value" field by name, and the bytes of the double are copied to that offset.
    static void SetValue(CDatabaseTag& tag, double value)
    {
        CTagConfigurationAndData& block = tag.GetTagConfigurationAndData();
        ASSERT_NE(block.GetDataLayout(), nullptr);
        for (auto const& field : block.GetDataLayout()->GetFields())
            if (field.m_Name == "Value") {
                // The copy below is of raw bytes, so the field must really be a double; another
                // type would be filled with nonsense.
                ASSERT_EQ(field.m_ElemType, ET_LREAL);
                block.GetData().UpdateData(field.m_Offset, reinterpret_cast<uint8_t const*>(&value), sizeof value);
                return;
            }
        FAIL() << "no Value field";
    }

    // 0 refused by Prepare, 1 refused by Execute, 2 done; rows as display
    // texts ("NULL" for NULL), columns joined by "|".
    int Run(std::string const& sql, std::vector<std::string>* rows = nullptr, CTagCommandList* list = nullptr,
            CSqlDataSourceList* sources = nullptr)
    {
        // Emptied per statement, so a failure message shows the output of the last one alone.
        sqlLog.Clear();
        // The command is counted by references: the AddRef below takes one for this method, and
        // Release gives it up at the end.
        auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
        command->AddRef();
        int result = 0;
        if (command->Prepare(sources != nullptr ? *sources : db.GetSqlDataSourceList(), sql, false, &sqlLog))
            result = command->Execute(nullptr, &sqlLog, list != nullptr ? list : &commands, 0, nullptr) ? 2 : 1;
        // The rows must be read before the command is released. They are added to what the vector
        // already holds, so a caller that uses it twice clears it in between.
        if (rows != nullptr && result == 2)
            for (std::string const& line : ResultRowTexts(*command))
                rows->push_back(line);
        command->Release();
        return result;
    }
};

TEST_F(TagTables, ListHoldsTheFiveSourcesInOrderAndIsStamped)
{
    CSqlDataSourceList& list = db.GetSqlDataSourceList();
    // The stamp of the set-up made by the fixture, kept to compare with the one after the second
    // set-up.
    CZVTimestamp const first = list.GetLastChangeTime();
    ASSERT_EQ(list.GetDataSourceCount(), 5u);
    std::vector<CSqlDataSource*> sources;
    for (unsigned i = 0; i < 5; ++i) {
        sources.push_back(list.GetDataSourceAtIndex(i));
        // The bare pointers stay usable through the list's own references, and they are not
        // touched after the second set-up below.
        sources.back()->Release();
    }
    EXPECT_NE(dynamic_cast<CSqlDataSourceTagDatabase*>(sources[1]), nullptr);
    EXPECT_NE(dynamic_cast<CSqlInformationSchemaSource*>(sources[3]), nullptr);
    // The remaining places hold other kinds of source, so a tag-table or schema source in two
    // places would be noticed.
    for (unsigned i : {0u, 2u, 4u}) {
        EXPECT_EQ(dynamic_cast<CSqlDataSourceTagDatabase*>(sources[i]), nullptr) << i;
        EXPECT_EQ(dynamic_cast<CSqlInformationSchemaSource*>(sources[i]), nullptr) << i;
    }

    // Set up again: a fresh tag-table source and a later stamp.
    db.SetupSqlDataSourceList();
    EXPECT_EQ(list.GetDataSourceCount(), 5u);
    // Asks for "not earlier" instead of "later", as two set-ups may fall into the same tick of the
    // clock.
    EXPECT_FALSE(list.GetLastChangeTime() < first);

    std::vector<CSqlDataSource::TableInformation> tables;
    Source().QueryTables(tables);
    ASSERT_FALSE(tables.empty());
    for (auto const& table : tables)
        EXPECT_EQ(table.m_Metadata.m_Catalog, "TagDB") << table.m_Metadata.m_TableName;

    TableMetadata metadata;
    // With false after a name its case does not matter; the metadata then gives the table name in
    // the spelling of the type.
    EXPECT_EQ(Source().FindTable("CORE", false, "internalanalog", false, metadata, nullptr, nullptr), 3);
    EXPECT_EQ(metadata.m_TableName, "InternalAnalog");
    unsigned index = 0;
    EXPECT_EQ(list.FindTable("core", false, "INTERNALANALOG", false, index, metadata, nullptr, nullptr), 3);
    // The same place in the list that Source() reads from.
    EXPECT_EQ(index, 1u);
}

TEST_F(TagTables, OneTablePerCreatableAndDataBearingBaseType)
{
    CZVLocale const& locale = db.GetTagManager().GetServerLocale();
    // Both groups get a table: types that can be created, and base types that carry data for the
    // types derived from them.
    std::vector<MetadataTagType const*> types = drivers.GetCreatableTagTypes();
    for (MetadataTagType const* base : drivers.GetBaseTagTypesWithData())
        types.push_back(base);
    // Without this the loop could pass without having looked at a single base type.
    ASSERT_FALSE(drivers.GetBaseTagTypesWithData().empty());
    for (MetadataTagType const* type : types) {
        std::string const& name = type->GetTypeName();
        // The schema is the name of the driver; types that belong to no driver are found under
        // "CommonBase".
        std::string const schema =
            type->GetDriverType() != nullptr ? type->GetDriverType()->GetDriverName() : std::string("CommonBase");
        TableMetadata metadata;
        ASSERT_EQ(Source().FindTable(schema, true, name, true, metadata, nullptr, nullptr), 3) << name;
        EXPECT_EQ(metadata.m_Description, type->GetDisplayName(locale)) << name;
        // A table takes UPDATE exactly when its type has a command for writing the tag, because an
        // update is carried out as such a command.
        EXPECT_EQ(metadata.m_bUpdateAllowed, type->GetWriteTagCommand(CDatabaseTag::kDatabaseVersion) != nullptr)
            << name;
        EXPECT_FALSE(metadata.m_bInsertAndDeleteAllowed) << name;
        EXPECT_FALSE(metadata.m_bHidden) << name;
    }
    TableMetadata metadata;
    // The loop compares with what the types themselves say. These two fixed cases make sure that
    // both answers really occur.
    ASSERT_EQ(Source().FindTable("Core", true, "InternalAnalog", true, metadata, nullptr, nullptr), 3);
    EXPECT_TRUE(metadata.m_bUpdateAllowed);
    ASSERT_EQ(Source().FindTable("Core", true, "TagFolder", true, metadata, nullptr, nullptr), 3);
    EXPECT_FALSE(metadata.m_bUpdateAllowed);
}

TEST_F(TagTables, AliasTableCarriesTheFlagAndReadsTheSameRows)
{
    // Two table names lead to the same type. The hidden flag marks the second one, and a query by
    // that name still works.
    TableMetadata metadata;
    ASSERT_EQ(Source().FindTable("Core", true, "Program", true, metadata, nullptr, nullptr), 3);
    EXPECT_FALSE(metadata.m_bHidden);
    ASSERT_EQ(Source().FindTable("Core", true, "ProgramTimer", true, metadata, nullptr, nullptr), 3);
    EXPECT_TRUE(metadata.m_bHidden);

    Built(db, "Program", "P1");
    // A tag of another type between the two programs, which must appear in neither result.
    Built(db, "InternalAnalog", "A1");
    Built(db, "Program", "P2");
    std::vector<std::string> byName, byAlias;
    ASSERT_EQ(Run("SELECT FullName FROM Core.Program", &byName), 2) << sqlLog.GetOutputLog();
    ASSERT_EQ(Run("SELECT FullName FROM Core.ProgramTimer", &byAlias), 2) << sqlLog.GetOutputLog();
    EXPECT_EQ(byName, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(byAlias, byName);
}

// Columns: configuration fields, then tag functions, then run-time fields,
// with the types and flags their fields call for.
TEST_F(TagTables, ColumnsFollowTheFieldsFunctionsAndRunTimeData)
{
    // A row gives a column and what is expected of it. A declaration of nullptr is not compared,
    // and an absent column is done once its absence is confirmed.
    struct Expected {
        char const* table;
        char const* column;
        int position;       // -1: anywhere; -2: absent
        char const* declaration;
        int flags;
    };
    Expected const cases[] = {
        {"InternalAnalog", "FullName", 0, "WVarChar(254)", 9},
        {"InternalAnalog", "Name", 1, "WVarChar(254)", 17},
        {"InternalAnalog", "HistoricEnable", 2, "Boolean", 1},
        {"InternalAnalog", "Value", -1, "Double", 5},
        {"InternalAnalog", "Units", -1, "WVarChar(254)", 1},
        {"InternalAnalog", "UnforcedTimestamp", -1, "Timestamp", 1},
        {"TagFolder", "Value", -2, nullptr, 0},
        {"CalculatedAnalog", "Value", -1, "Double", 1},   // no write command
        {"TimeSeriesTagRuntime", "HistoricDataTable", -1, "VarChar(32)", 1},
        {"TimeSeriesTagRuntime", "DisplayUnits", -1, "WVarChar(80)", 1},
    };
    for (Expected const& e : cases) {
        // Adds the table and column to the message of a failure inside the loop.
        SCOPED_TRACE(std::string(e.table) + "." + e.column);
        TableMetadata metadata;
        CSqlColumnList columns;
        CSqlIndexList indexes;
        ASSERT_EQ(Source().FindTable("Core", true, e.table, true, metadata, &columns, &indexes), 3);
        // Starts with the mark for "absent", so a column that is not met keeps exactly the value
        // that such a row expects.
        int found = -2;
        for (unsigned i = 0; i < columns.GetColumnCount(); ++i)
            if (columns.GetColumn(i)->m_Name == e.column)
                found = static_cast<int>(i);
        if (e.position == -2) {
            EXPECT_EQ(found, -2);
            continue;
        }
        ASSERT_GE(found, 0);
        if (e.position >= 0)
            EXPECT_EQ(found, e.position);
        SqlColumn const* column = columns.GetColumn(static_cast<unsigned>(found));
        EXPECT_EQ(column->m_Flags, e.flags);
        if (e.declaration != nullptr) {
            CTextOutputString text;
            column->GetDeclaration(text);
            EXPECT_EQ(text.GetString(), e.declaration);
        }
        // The one index is unique and covers column 0, which is FullName. It is the key that
        // look-ups by full name go through, for example "PK_InternalAnalog_FullName".
        ASSERT_EQ(indexes.GetIndexCount(), 1u);
        EXPECT_EQ(indexes.GetIndex(0)->m_Name, std::string("PK_") + e.table + "_FullName");
        EXPECT_TRUE(indexes.GetIndex(0)->m_bUnique);
        EXPECT_EQ(indexes.GetIndex(0)->m_ColumnCount, 1u);
        EXPECT_EQ(indexes.GetIndex(0)->m_Columns[0], 0u);
    }
}

TEST_F(TagTables, TagFunctionsSitBetweenConfigurationAndRunTimeColumns)
{
    TableMetadata metadata;
    CSqlColumnList columns;
    ASSERT_EQ(Source().FindTable("Core", true, "TimeSeriesTagRuntime", true, metadata, &columns, nullptr), 3);
    std::vector<std::string> names;
    for (unsigned i = 0; i < columns.GetColumnCount(); ++i)
        names.push_back(columns.GetColumn(i)->m_Name);
    std::vector<std::string> const expected{"HistoricSampleCount",
                                            "HistoricDataTable",
                                            "LatestCompleteSampleDisplayValue",
                                            "CurrentSampleDisplayValue",
                                            "DisplayUnits",
                                            "TypeName",
                                            "TypeLabel",
                                            "Description",
                                            "ParentFolder",
                                            "Timestamp",
                                            "TimeSeriesState"};
    // The search leaves out the first name and wants the other ten in one unbroken run. That fixes
    // the order of the function columns and that the run-time columns follow them directly.
    auto at = std::search(names.begin(), names.end(), expected.begin() + 1, expected.end());
    ASSERT_NE(at, names.end()) << ::testing::PrintToString(names);
    // The first name may stand anywhere before that run, so further configuration columns may lie
    // between.
    EXPECT_LT(std::find(names.begin(), names.end(), expected.front()), at);   // a configuration field before

    // Function columns are computed from the tag.
    Built(db, "TimeSeriesTagCounter", "Count", {{"Units", CValue(std::string("kWh"))}});
    // "DisplayUnits" takes its text from the "Units" set above. "HistoricDataTable" comes out as
    // an empty text and not as NULL, hence the bare "|" at the end of the row.
    std::vector<std::string> rows;
    ASSERT_EQ(Run("SELECT FullName, DisplayUnits, HistoricDataTable FROM TimeSeriesTagCounter", &rows), 2)
        << sqlLog.GetOutputLog();
    EXPECT_EQ(rows, (std::vector<std::string>{"Count|kWh|"}));
}

// A creatable station of a driver of its own, with a user name and a
// password held as texts of the configuration.
class PasswordStationDriver : public CDriverType {
public:
    PasswordStationDriver() : CDriverType(g_DriverKitModule, "SqlPwDriver", "SqlPwDriver", 0) {}
};
// The objects from here on are built from top to bottom, as they refer to one another: the type
// needs its driver, and the fields and the creatable entry need the type.
PasswordStationDriver g_PasswordStationDriver;
MetadataTagType g_PasswordStation(g_DriverKitModule, "SqlPwStation", 100, MetadataTagBase(), &g_PasswordStationDriver,
                                  0, nullptr, 0);
CZVObjPropertyType g_PasswordStationUser(g_PasswordStation, "UserName", 100, nullptr, 0, 0x11, CValue("", ET_WSTRING));
// The password kind of field, where the user name above uses the plain one. This difference is
// what makes the column read as a mask.
CZVObjPropertyTypePassword g_PasswordStationPassword(g_PasswordStation, "Password", 100, nullptr, 0, 0x1);
// Makes the type one that can be created, and such types get a table. Its tags have no run-time
// data.
MetadataTagTypeCreatable g_PasswordStationCreatable(
    g_PasswordStation, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // The size follows from the fields declared for the type in the version asked for, so it
        // needs no care when a field is added.
        configuration = MetadataTagMemoryLayout(version, g_PasswordStation).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });

// The tag tables give a set password as the mask, whatever the tag holds;
// one never set reads NULL as every unset text does.
TEST_F(TagTables, PasswordColumnsReadMasked)
{
    // The fixture has already set up the list, without this driver. Registering it and setting up
    // again is what brings in the table.
    drivers.RegisterDriverType(&g_PasswordStationDriver);
    db.SetupSqlDataSourceList();
    Built(db, "SqlPwStation", "Set", {{"UserName", CValue("plant", ET_WSTRING)}, {"Password", CValue("hunter2", ET_WSTRING)}});
    Built(db, "SqlPwStation", "Unset", {{"UserName", CValue("spare", ET_WSTRING)}});
    std::vector<std::string> rows;
    ASSERT_EQ(Run("SELECT FullName, UserName, Password FROM SqlPwStation ORDER BY FullName", &rows), 2)
        << sqlLog.GetOutputLog();
    // The mask has eight characters while the password set has seven, so it does not give away the
    // length. The user name beside it is readable.
    EXPECT_EQ(rows, (std::vector<std::string>{"Set|plant|********", "Unset|spare|NULL"}));
}

TEST_F(TagTables, StringFieldsBecomeCharacterColumnsOfTheirLength)
{
    // The rule per field kind, on a small set of made-up fields.
    struct Case {
        // The first four members describe a field of the layout. The last three tell whether it
        // becomes a column, and with which type and length.
        ElementaryType type;
        ElementaryType pointee;
        unsigned size;
        bool kept;
        ElementaryType columnType;
        unsigned length;
    };
    // The length follows from the size in bytes: (66 - 2) / 2 = 32 characters of two bytes, and 34
    // - 2 = 32 of one byte. A pointer to a text says nothing about its length and gets 254.
    // Pointers to numbers and composite fields give no column.
    Case const cases[] = {
        {ET_WSTRING, ET_UNDEFINED, 66, true, ET_WSTRING, 32},
        {ET_STRING, ET_UNDEFINED, 34, true, ET_STRING, 32},
        {ET_POINTER, ET_WSTRING, 4, true, ET_WSTRING, 254},
        {ET_POINTER, ET_STRING, 4, true, ET_STRING, 254},
        {ET_POINTER, ET_DINT, 4, false, ET_UNDEFINED, 0},
        {ET_COMPOSITE, ET_UINT, 0, false, ET_UNDEFINED, 0},
        {ET_LREAL, ET_UNDEFINED, 8, true, ET_LREAL, 1},
    };
    for (Case const& c : cases) {
        MetadataTagMemoryLayout::Field field{0, "F", c.type, c.pointee, c.size, 0, nullptr, nullptr};
        CSqlValueType type;
        ASSERT_EQ(CSqlDataSourceTagDatabase::GetFieldColumnType(field, type), c.kept) << int(c.type);
        // The type is compared for kept fields alone, as a refused field has no column type to
        // speak of.
        if (c.kept)
            EXPECT_EQ(type, CSqlValueType(c.columnType, c.length)) << int(c.type);
    }
}

TEST_F(TagTables, BaseTableListsDerivedTagsAndEmptyBlocksReadNull)
{
    // The base type is found by what it covers and not by name: one that both analog types derive
    // from. If several do, the last one is taken.
    MetadataTagType const* base = nullptr;
    for (MetadataTagType const* type : drivers.GetBaseTagTypesWithData())
        if (Type("InternalAnalog").IsTypeOf(*type) && Type("CalculatedAnalog").IsTypeOf(*type))
            base = type;
    ASSERT_NE(base, nullptr);
    CDatabaseTag* a = Built(db, "InternalAnalog", "A");
    CDatabaseTagFolder* f = Folder(db, "F");
    CDatabaseTag* c = Built(*f, "CalculatedAnalog", "C");
    // A digital tag, which must stay out of the table of the analog base type.
    Built(db, "InternalDigital", "D");
    SetValue(*a, 1.5);
    SetValue(*c, 2.5);
    std::vector<std::string> rows;
    ASSERT_EQ(Run("SELECT FullName, Value FROM " + base->GetTypeName(), &rows), 2) << sqlLog.GetOutputLog();
    EXPECT_EQ(rows, (std::vector<std::string>{"A|1.5", "F.C|2.5"}));

    // A type with run-time data but a tag without a block.
    c->GetTagConfigurationAndData().AllocateData(nullptr, 0);
    rows.clear();
    ASSERT_EQ(Run("SELECT FullName, Value FROM CalculatedAnalog", &rows), 2) << sqlLog.GetOutputLog();
    EXPECT_EQ(rows, (std::vector<std::string>{"F.C|NULL"}));
}

TEST_F(TagTables, CursorAnswersOnlyForItsOwnInstance)
{
    Built(db, "InternalAnalog", "A");
    // The cursor is driven by hand here, without a statement, so the test has to do what the
    // executor does: lock, step through the records and unlock.
    CSqlExecuteContextEx context(nullptr, "", nullptr, &commands, 0, true);
    // The 7 is the number the cursor answers to. GetValue is asked with it further down, and once
    // with 8 to be refused.
    std::unique_ptr<DataTable> table(Source().CreateDataTable(context, 7, "Core", "InternalAnalog"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Source().CreateDataTable(context, 7, "Core", "NoSuchType"), nullptr);
    EXPECT_EQ(Source().CreateDataTable(context, 7, "Core", "internalanalog"), nullptr);   // names are exact

    CTextOutputString summary;
    table->GetOneLineSummary(summary);
    EXPECT_EQ(summary.GetString(), "Tag DB table InternalAnalog");

    table->LockDataTable();
    ASSERT_TRUE(table->FirstRecord());
    // Filled with a known value first, so that a write by the refused call below would show.
    CSqlValue value(int32_t(42), ET_DINT);
    EXPECT_FALSE(table->GetValue(nullptr, 8, 0, value));
    EXPECT_EQ(value.GetDINT(), 42);
    // A column far past the last one is refused and must not be read.
    EXPECT_FALSE(table->GetValue(nullptr, 7, 100000, value));
    ASSERT_TRUE(table->GetValue(nullptr, 7, 0, value));
    std::string name;
    value.GetStringValue(name);
    EXPECT_EQ(name, "A");
    EXPECT_FALSE(table->NextRecord());
    table->UnlockDataTable();
}

// Counts what the executor asks of each tag table.
struct CountingCursor : SqlDataTableTagDatabase {
    using SqlDataTableTagDatabase::SqlDataTableTagDatabase;
    // Static, because the executor creates the cursors itself and the test gets no hold of them.
    // The counts therefore run on from one statement to the next until they are set back.
    static inline unsigned scans = 0, lookups = 0;
    // The comma counts first and then gives back what the base class answers, so the behaviour
    // stays the same.
    bool FirstRecord() override { return ++scans, SqlDataTableTagDatabase::FirstRecord(); }
    bool LookupFirstRecord(uint32_t index, uint32_t count, CSqlValue* keys) override
    {
        ++lookups;
        return SqlDataTableTagDatabase::LookupFirstRecord(index, count, keys);
    }
};

struct CountingSource : CSqlDataSourceTagDatabase {
    CountingSource(CDriverManager& manager, CDatabase& database)
        : CSqlDataSourceTagDatabase(manager, database), m_Drivers(manager), m_Database(database)
    {
    }
    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override
    {
        // The base class decides whether the table exists. Its cursor is then dropped and a
        // counting one with the same number and type takes its place; an unknown table stays
        // nullptr.
        std::unique_ptr<DataTable> made(CSqlDataSourceTagDatabase::CreateDataTable(context, id, schema, table));
        if (made == nullptr)
            return nullptr;
        return new CountingCursor(id, m_Database, *m_Drivers.FindTagType(table), context.GetTagCommandList());
    }
    CDriverManager& m_Drivers;
    CDatabase& m_Database;
};

TEST_F(TagTables, FullNameEqualityUsesThePrimaryKey)
{
    Built(db, "InternalAnalog", "A");
    CDatabaseTagFolder* f = Folder(db, "F");
    Built(*f, "InternalAnalog", "B");
    Built(db, "InternalDigital", "D");

    struct Case {
        char const* where;
        std::vector<std::string> rows;
    } const cases[] = {
        {"FullName = 'F.B'", {"F.B"}},
        {"FullName = 'f.b'", {}},        // found in any case, but the WHERE still compares exactly
        {"FullName = 'D'", {}},          // a tag of another type
        {"FullName = 'Nope'", {}},
    };
    // A list with the counting source alone, handed to Run in place of the database's own list.
    CSqlDataSourceList list;
    auto* source = new CountingSource(drivers, db);
    source->AddRef();
    list.AddDataSource(source);
    // Gives up the test's reference; the list holds one of its own and keeps the source alive from
    // here.
    source->Release();
    for (Case const& c : cases) {
        // Set back per statement, so that the counts below belong to this condition.
        CountingCursor::scans = CountingCursor::lookups = 0;
        std::vector<std::string> rows;
        ASSERT_EQ(Run(std::string("SELECT FullName FROM InternalAnalog WHERE ") + c.where, &rows, nullptr, &list), 2)
            << c.where << sqlLog.GetOutputLog();
        EXPECT_EQ(rows, c.rows) << c.where;
        EXPECT_EQ(sqlLog.GetOutputLog(), "") << c.where;
        // One look-up and no scan show that the condition was answered through the key. The right
        // rows alone would not, as a full scan gives them too.
        EXPECT_EQ(CountingCursor::lookups, 1u) << c.where;
        EXPECT_EQ(CountingCursor::scans, 0u) << c.where;
    }

    // Through the cursor: a NULL key or another index finds nothing.
    CSqlExecuteContextEx context(nullptr, "", nullptr, &commands, 0, true);
    std::unique_ptr<DataTable> table(Source().CreateDataTable(context, 1, "Core", "InternalAnalog"));
    table->LockDataTable();
    CSqlValue keys[] = {CSqlValue()};
    EXPECT_FALSE(table->LookupFirstRecord(0, 1, keys));
    // A key that does exist, so the refusal for index 1 is due to the index and not to the key.
    CSqlValue good[] = {CSqlValue("A", ET_WSTRING)};
    EXPECT_FALSE(table->LookupFirstRecord(1, 1, good));
    EXPECT_TRUE(table->LookupFirstRecord(0, 1, good));
    // The key is unique, so no second record can follow the first.
    EXPECT_FALSE(table->LookupNextRecord(0));
    table->UnlockDataTable();
}

TEST_F(TagTables, UpdateOfValueQueuesOneWriteValuePerRow)
{
    Built(db, "InternalAnalog", "A");
    CDatabaseTagFolder* f = Folder(db, "F");
    Built(*f, "InternalAnalog", "B");
    Built(db, "InternalAnalog", "C");
    Built(db, "InternalDigital", "D");

    // The update leaves the tags as they are and queues a "WriteValue" command per row in the
    // fixture's list.
    ASSERT_EQ(Run("UPDATE InternalAnalog SET Value = 5"), 2) << sqlLog.GetOutputLog();
    std::vector<std::string> order;
    // The commands must come in the order in which a SELECT lists the rows, so that order is
    // fetched for comparison.
    ASSERT_EQ(Run("SELECT FullName FROM InternalAnalog", &order), 2);
    ASSERT_EQ(order.size(), 3u);
    ASSERT_EQ(commands.GetCount(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        CTagCommandList::TagCommand const& command = commands.GetTagCommand(i);
        EXPECT_EQ(command.m_TagName, order[i]);
        EXPECT_EQ(command.m_CommandName, "WriteValue");
        ASSERT_EQ(command.m_ArgumentCount, 1u);
        // The argument is still the integer from the statement, although the column is a double.
        EXPECT_EQ(command.m_Arguments[0].GetDINT(), 5);
    }

    // Refused: a column without the update flag, rows added or deleted.
    for (char const* sql : {"UPDATE InternalAnalog SET Name = 'x'", "DELETE FROM InternalAnalog",
                            "INSERT INTO InternalAnalog (FullName) VALUES ('N')", "UPDATE TagFolder SET Name = 'x'"}) {
        // A fresh list per statement, so that a command queued by a refused one would be seen. It
        // does not matter here whether Prepare or Execute refuses.
        CTagCommandList none;
        EXPECT_NE(Run(sql, nullptr, &none), 2) << sql;
        EXPECT_EQ(none.GetCount(), 0u) << sql;
    }

    // Two pairs at once.
    CSqlExecuteContextEx context(nullptr, "", nullptr, &commands, 0, true);
    std::unique_ptr<DataTable> table(Source().CreateDataTable(context, 1, "Core", "InternalAnalog"));
    table->LockDataTable();
    ASSERT_TRUE(table->FirstRecord());
    CErrorLogToNull log;
    // A pair is a column index with its new value. Two pairs in one call are refused, and so is an
    // empty list below; the count of three is still that of the first UPDATE.
    std::vector<SqlColumnValue> two{{1, CSqlValue(1.0)}, {2, CSqlValue(2.0)}};
    EXPECT_FALSE(table->UpdateValues(nullptr, two, log));
    EXPECT_FALSE(table->UpdateValues(nullptr, {}, log));
    EXPECT_EQ(commands.GetCount(), 3u);
    table->UnlockDataTable();
}

// Statements hold the read lock from lock to unlock, a writer that waits
// meanwhile gets it afterwards, and no path leaves the lock held.
TEST_F(TagTables, StatementsShareTheConfigurationLockWithWriters)
{
    for (int i = 0; i < 20; ++i)
        Built(db, "InternalAnalog", "T" + std::to_string(i));
    // Shared by all the waits below, so a lock that is not given back shows as a failed check
    // after a minute.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    std::atomic<bool> writerDone{false};
    std::atomic<int> passes{0};
    auto reader = [&] {
        // Readers go on until the writer is through, so it has to get the lock while statements
        // keep coming.
        while (!writerDone.load() && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> rows;
            // Command, command list and log are local to the pass. Run would share the fixture's
            // log and list between the threads, so it is not used here.
            CTagCommandList list;
            auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
            command->AddRef();
            COutputLogNull quiet;
            if (command->Prepare(db.GetSqlDataSourceList(), "SELECT FullName, Value FROM InternalAnalog", false,
                                 &quiet))
                command->Execute(nullptr, &quiet, &list, 0, nullptr);
            command->Release();
            ++passes;
            std::this_thread::yield();   // a pause between passes lets a writer in
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back(reader);
    // Waits for three finished statements, so that the writer starts while the readers are truly
    // at work.
    while (passes.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    auto writer = std::async(std::launch::async, [&] {
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        // The tag is put together by hand because Built would ask for the write lock that this
        // thread already holds.
        auto tag = std::make_unique<CDatabaseTagDriver>(&Type("InternalAnalog"), &db, nullptr);
        tag->SetName("Added");
        tag->SetObjectType(&Type("InternalAnalog"));
        Insert(db, std::move(tag));
        writerDone = true;
    });
    bool const finished = writer.wait_until(deadline) == std::future_status::ready;
    // Set again for the case that the writer ran out of time. The readers must leave their loop
    // and be joined before the assertion below can end the test, as destroying a running
    // std::thread ends the whole program.
    writerDone = true;
    for (std::thread& t : readers)
        t.join();
    ASSERT_TRUE(finished) << "the writer never got the lock";
    // Passes on an exception thrown in the writer, which would otherwise go unnoticed.
    writer.get();

    // Failed statements (no tag-command list for an UPDATE) release it too.
    auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
    command->AddRef();
    // Prepare accepts the statement, since the missing list matters just when it runs. The failure
    // thus comes from Execute, the step that has to release the lock on its way out.
    ASSERT_TRUE(command->Prepare(db.GetSqlDataSourceList(), "UPDATE InternalAnalog SET Value = 1", false, &sqlLog));
    EXPECT_FALSE(command->Execute(nullptr, &sqlLog, nullptr, 0, nullptr));
    command->Release();
    // Takes the write lock on another thread, so that the wait for it can be limited. A read lock
    // left behind by the failed statement would keep it from finishing.
    auto after = std::async(std::launch::async, [&] {
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
    });
    EXPECT_EQ(after.wait_until(deadline), std::future_status::ready);
}

} // namespace ZV_TEST_FILE_ID
