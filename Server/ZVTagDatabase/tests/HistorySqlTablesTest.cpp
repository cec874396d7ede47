// The history tables of the SQL catalog over a database whose historian
// holds a few tags with records on disk: the catalog, the per-tag tables
// with their time push-down and look-ups, the views, the index table and
// the catalog's regeneration.
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "SqlColumnRange.h"
#include "SqlDataSourceHistoricData.h"
#include "SqlDataTableTimestampData.h"
#include "SqlExecuteContext.h"
#include "SqlStatementTestSupport.h"
#include "TagScale.h"
#include "TextOutputString.h"
#include "TreeTestSupport.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

constexpr long long Second = 10000000;
constexpr long long Minute = 60 * Second;
constexpr long long Hour = 60 * Minute;
// From Hour upwards the tick counts exceed 32 bits (an hour is 36,000,000,000), hence long long
// throughout.
constexpr long long Day = 24 * Hour;

// SQL has no time literals: times in statements are written as
// Current_Timestamp less an interval. Records lie minutes apart and the
// statements' bounds between them, so the moments a test takes to run do not
// matter.
long long const Anchor = CZVTimestamp::UTCNow().GetValue() / Hour * Hour - 2 * Day;

// Anchor + ticks as an SQL expression, to the second.
std::string At(long long ticks)
{
    // Worked out when the statement text is built. The division drops less than a second and the
    // statement runs slightly later, so the real bound lies a little after the one asked for;
    // bounds half a minute away from the records absorb that. The result stays positive: Anchor is
    // at least two days back, so even Day + Minute is still almost a day ago.
    long long const ago = (CZVTimestamp::UTCNow().GetValue() - (Anchor + ticks)) / Second;
    return "(Current_Timestamp - INTERVAL '" + std::to_string(ago) + "' SECOND)";
}

struct HistorySql : TreeFixture {
    ZVTestTempDir dir;
    // Bound before the constructor's body opens the store, so the index may be used from there on,
    // not earlier.
    CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
    // Holds one reference per table added, in the order of the ids, which is what Table relies on.
    std::vector<CHistoricDataTable*> tables;

    // Base constructors finish before the members of a derived fixture are initialised, so
    // ThreeTags can add tags in its member initialisers. EXPECT is used because a gtest ASSERT
    // does not compile in a constructor.
    HistorySql()
    {
        EXPECT_TRUE(db.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(dir.File("history"))));
    }
    // Gives back the references taken in AddTag, including that of a table whose tag a test has
    // removed from the index.
    ~HistorySql() override
    {
        for (CHistoricDataTable* table : tables)
            table->Release();
    }

    uint32_t AddTag(std::string const& name, ElementaryType type)
    {
        uint32_t id = 0;
        tables.push_back(index.AddHistoricTag(name, type, id));
        EXPECT_NE(tables.back(), nullptr);
        return id;
    }
    // Ids start at 1 and rise by one per tag, so id 1 is element 0. This holds as long as a test
    // adds its tags through AddTag alone; at() throws for an id beyond them.
    CHistoricDataTable* Table(uint32_t id) { return tables.at(id - 1); }

    // A record at Anchor + ticks, written to disk by Flush.
    void Write(uint32_t id, long long ticks, CValue const& value, uint16_t quality = 192, uint8_t reason = 0)
    {
        CHistoricDataTable* table = Table(id);
        std::vector<unsigned char> record;
        // The type comes from the table, so the bytes match the records it stores, and the same
        // time goes into the record and into WriteNewRecord below.
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(table->GetElementaryType(), value, quality,
                                                                  Anchor + ticks, record, reason));
        table->WriteNewRecord(Anchor + ticks, record.data());
    }
    // Flushes all tables of the index. The test on table locks flushes a single table instead,
    // because there it matters which one is touched.
    void Flush() { index.FlushData(); }

    // The mask has one bit per ElementaryType, for types to be named as VarChar. It and the
    // unsigned flag matter to the DataType column of the index table; the other tests keep the
    // defaults.
    SqlRun Run(std::string const& sql, int32_t varCharMask = 0, bool allowUnsigned = true)
    {
        return RunSql(db.GetSqlDataSourceList(), sql, nullptr, varCharMask, allowUnsigned);
    }
    // The historic data source is expected at position 2 of the list. The reference stays valid
    // for as long as the list holds the source.
    CSqlDataSourceHistoricData& Source()
    {
        CSqlDataSource* source = db.GetSqlDataSourceList().GetDataSourceAtIndex(2);
        source->Release();   // the list keeps its reference
        return *dynamic_cast<CSqlDataSourceHistoricData*>(source);
    }
    // The caller owns the cursor, and the pointer is null when the name leads to no table. Going
    // past the executor lets a test look at the cursor's own state.
    std::unique_ptr<DataTable> Cursor(std::string const& table)
    {
        CSqlExecuteContextEx context(nullptr, "UTC", &log, nullptr, 0, true);
        return std::unique_ptr<DataTable>(Source().CreateDataTable(context, 0, "HistoricSchema", table));
    }
};

// Three LREAL records a minute apart and one more a day later, in one tag;
// a WSTRING tag; a BOOL tag without records.
struct ThreeTags : HistorySql {
    // Members are initialised in the order of their declaration, so these tags get the ids 1, 2
    // and 3 and the tables Historic000001 to Historic000003. Moving a line would rename the tables
    // that the tests spell out.
    uint32_t flow = AddTag("Plant.Flow", ET_LREAL);
    uint32_t text = AddTag("Plant.Text", ET_WSTRING);
    uint32_t pump = AddTag("Plant.Pump", ET_BOOL);

    ThreeTags()
    {
        // Quality and reason differ between the first records, so a mix-up of columns or rows
        // shows. The third and fourth rely on the defaults 192 and 0.
        Write(flow, 0, CValue(1.5), 192, 1);
        Write(flow, Minute, CValue(2.5), 24, 2);
        Write(flow, 2 * Minute, CValue(3.5));
        // Still in the past, because Anchor lies at least two days back; the statements count
        // their times back from now.
        Write(flow, Day, CValue(9.0));
        Write(text, 0, CValue("hello", ET_WSTRING));
        Flush();
        // Comes after the tags have been added, so that the catalog is built with all three tables
        // in it.
        db.SetupSqlDataSourceList();
    }
};

TEST_F(ThreeTags, CatalogHasATablePerTagTheIndexAndSevenViewsInOrder)
{
    std::vector<CSqlDataSource::TableInformation> tables;
    Source().QueryTables(tables);
    std::vector<std::string> names;
    for (auto const& table : tables) {
        EXPECT_EQ(table.m_Metadata.m_Catalog, "TagDB");
        EXPECT_EQ(table.m_Metadata.m_Schema, "HistoricSchema");
        EXPECT_FALSE(table.m_Metadata.m_bUpdateAllowed || table.m_Metadata.m_bInsertAndDeleteAllowed ||
                     table.m_Metadata.m_bHidden);
        // The suffix puts the table type into the compared text, so one list checks names, types
        // and order together.
        names.push_back(table.m_Metadata.m_TableName + (table.m_Type == SqlTableTypeView ? " view" : ""));
    }
    // QueryTables orders by name; the ids and view types make that order.
    EXPECT_EQ(names, (std::vector<std::string>{"Historic000001", "Historic000002", "Historic000003",
                                               "HistoricDataIndex", "HistoricDataViewBOOL view",
                                               "HistoricDataViewLREAL view", "HistoricDataViewTIME view",
                                               "HistoricDataViewUDINT view", "HistoricDataViewUINT view",
                                               "HistoricDataViewULINT view", "HistoricDataViewWSTRING view"}));

    TableMetadata metadata;
    CSqlColumnList columns;
    CSqlIndexList indexes;
    // The name is given in lower case and still has to be found. FindTable answers 3 for a table
    // that exists; a later test gets 2 once the table has left the catalog.
    ASSERT_EQ(Source().FindTable("HistoricSchema", false, "historic000002", false, metadata, &columns, &indexes), 3);
    EXPECT_EQ(metadata.m_Description, "Historic data for 'Plant.Text'");
    // Asserted, not just expected, because the loop below dereferences columns 0 to 5.
    ASSERT_EQ(columns.GetColumnCount(), 6u);
    struct Expected {
        char const* name;
        ElementaryType type;
        uint32_t length;
        int flags;
    };
    Expected const perTag[] = {{"FileName", ET_WSTRING, 32, 9}, {"FileOffset", ET_UDINT, 1, 9},
                               {"ValueTime", ET_DATE_AND_TIME, 1, 3}, {"Quality", ET_UINT, 1, 1},
                               {"Value", ET_WSTRING, 80, 1}, {"LogReason", ET_USINT, 1, 1}};
    for (unsigned i = 0; i < 6; ++i) {
        SqlColumn const& column = *columns.GetColumn(i);
        EXPECT_EQ(column.m_Name, perTag[i].name);
        EXPECT_EQ(column.GetType(), perTag[i].type) << perTag[i].name;
        EXPECT_EQ(column.GetLength(), perTag[i].length) << perTag[i].name;
        EXPECT_EQ(column.m_Flags, perTag[i].flags) << perTag[i].name;
    }
    ASSERT_EQ(indexes.GetIndexCount(), 3u);
    EXPECT_EQ(indexes.GetIndex(0)->m_Name, "PK_Historic000002_FileName_FileOffset");
    EXPECT_TRUE(indexes.GetIndex(0)->m_bUnique);
    EXPECT_EQ(indexes.GetIndex(1)->m_Name, "IX_Historic000002_ValueTime");
    // Columns count from 0, so 2 is ValueTime in the list above.
    EXPECT_EQ(indexes.GetIndex(1)->m_Columns[0], 2);
    EXPECT_EQ(indexes.GetIndex(2)->m_Name, "IX_Historic000002_FileName");

    // The same column and index lists are passed again. Column 0 has to change from FileName to
    // TableName, so the call must replace their contents and not append to them.
    ASSERT_EQ(Source().FindTable("HistoricSchema", false, "HistoricDataViewLREAL", false, metadata, &columns,
                                 &indexes),
              3);
    EXPECT_EQ(metadata.m_Description, "All LREAL historic data");
    EXPECT_EQ(columns.GetColumn(0)->m_Name, "TableName");
    EXPECT_EQ(columns.GetColumn(0)->m_Flags, 9);
    // TableName in front moves the columns along by one: Value is column 4 in a per-tag table and
    // 5 in a view. The primary key likewise grows to three columns.
    EXPECT_EQ(columns.GetColumn(5)->GetType(), ET_LREAL);
    EXPECT_EQ(indexes.GetIndex(0)->m_Name, "PK_HistoricDataViewLREAL_TableName_FileName_FileOffset");
    EXPECT_EQ(indexes.GetIndex(0)->m_ColumnCount, 3);
    EXPECT_EQ(indexes.GetIndex(1)->m_Name, "IX_HistoricDataViewLREAL_TableName");

    ASSERT_EQ(Source().FindTable("HistoricSchema", false, "HistoricDataIndex", false, metadata, &columns, &indexes),
              3);
    EXPECT_EQ(metadata.m_Description, "Index of historic data tables");
    EXPECT_EQ(columns.GetColumnCount(), 8u);
    EXPECT_EQ(indexes.GetIndex(1)->m_Name, "IX_HistoricDataIndex_TableName");
    // Here a table name occurs once, so its index is unique.
    EXPECT_TRUE(indexes.GetIndex(1)->m_bUnique);

    COutputLogToString validation;
    EXPECT_TRUE(Source().ValidateSqlDataSource(validation)) << validation.GetOutputLog();
}

TEST_F(ThreeTags, PerTagTableReadsItsRecordsAndTheWStringValue)
{
    SqlRun const all = Run("SELECT FileOffset, Quality, Value, LogReason FROM HistoricSchema.Historic000001");
    ASSERT_EQ(all.m_Result, SqlRun::Done) << all.m_Log;
    // FileOffset is the running number of the record, not a byte position: four records give 0 to
    // 3.
    EXPECT_EQ(all.m_Rows, (std::vector<std::string>{"0|192|1.5|1", "1|24|2.5|2", "2|192|3.5|0", "3|192|9|0"}));
    SqlRun const text = Run("SELECT Value FROM Historic000002");
    ASSERT_EQ(text.m_Result, SqlRun::Done) << text.m_Log;
    EXPECT_EQ(text.m_Rows, (std::vector<std::string>{"hello"}));
}

TEST_F(ThreeTags, TimeBoundsReachTheRecordTableAsARange)
{
    // Each bound as the table itself narrows its read (the rows that WHERE
    // keeps are the same either way, so the cursor is asked directly).
    struct Case {
        char const* name;
        bool lowExclusive;
        bool highExclusive;
        // Both ends are inclusive ticks, so an exclusive bound moves inwards by one tick: > t
        // starts at t + 1 and < t ends at t - 1. Both cases use the same t for the two ends, so
        // the exclusive one describes an empty range, which does no harm because only the bounds
        // are looked at.
        long long start;
        long long end;
    };
    long long const tTicks = Anchor + Minute;
    // SQL times count milliseconds and the table counts ticks. Anchor is a whole hour, so the
    // division loses nothing and the expected bounds can be exact.
    CSqlValue const t(int64_t(tTicks / SqlTicksPerMillisecond), ET_DATE_AND_TIME);
    for (Case const& c : {Case{"> and <", true, true, tTicks + 1, tTicks - 1},
                          Case{">= and <=", false, false, tTicks, tTicks}}) {
        SCOPED_TRACE(c.name);
        CSqlColumnRange range;
        range.SetMinimum(t, c.lowExclusive);
        range.SetMaximum(t, c.highExclusive);
        auto cursor = Cursor("Historic000001");
        ASSERT_NE(cursor, nullptr);
        CSqlExecuteContext context(nullptr, "UTC", &log);
        ASSERT_TRUE(cursor->SetDirectColumnRangeFilter(context, &range));
        auto const& table = static_cast<SqlDataTableTimestampData&>(*cursor);
        EXPECT_EQ(table.GetRangeStart(), c.start);
        EXPECT_EQ(table.GetRangeEnd(), c.end);
    }
    CSqlColumnRange text;
    text.SetMinimum(CSqlValue("soon", ET_STRING), false);
    CSqlExecuteContext context(nullptr, "UTC", &log);
    // Text that is no time cannot become a bound, so the cursor has to refuse the filter instead
    // of narrowing its read.
    EXPECT_FALSE(Cursor("Historic000001")->SetDirectColumnRangeFilter(context, &text));

    // Through the executor: only the records inside the bounds.
    struct Statement {
        std::string where;
        // The offsets stand for records at 0, 1 and 2 minutes and at one day. A bound below 90 s
        // keeps 0 and 1, and one above a day and a minute keeps none.
        std::vector<std::string> offsets;
    } const statements[] = {
        {"ValueTime > " + At(30 * Second), {"1", "2", "3"}},
        {"ValueTime >= " + At(-30 * Second), {"0", "1", "2", "3"}},
        {"ValueTime < " + At(90 * Second), {"0", "1"}},
        {"ValueTime <= " + At(150 * Second), {"0", "1", "2"}},
        {"ValueTime BETWEEN " + At(30 * Second) + " AND " + At(Day + Minute), {"1", "2", "3"}},
        {"ValueTime > " + At(Day + Minute), {}},
    };
    for (Statement const& s : statements) {
        SqlRun const run = Run("SELECT FileOffset FROM Historic000001 WHERE " + s.where);
        ASSERT_EQ(run.m_Result, SqlRun::Done) << s.where << "\n" << run.m_Log;
        EXPECT_EQ(run.m_Rows, s.offsets) << s.where;
    }
}

TEST_F(ThreeTags, LookupsByRecordTimeAndFile)
{
    // The file name is not known beforehand, so it is read from the first record and used in the
    // look-ups below. A row joins its columns with '|', so the name ends at the first one.
    SqlRun const first = Run("SELECT FileName, Value FROM Historic000001 WHERE FileOffset = 0");
    ASSERT_EQ(first.m_Rows.size(), 1u) << first.m_Log;
    std::string const file = first.m_Rows[0].substr(0, first.m_Rows[0].find('|'));
    EXPECT_EQ(file.size(), 31u);

    struct Case {
        std::string where;
        // The file name alone yields all four values, so the record a day later lies in the same
        // file. Offset 9 is past the last one, 3, and must give no row and no error.
        std::vector<std::string> values;
    } const cases[] = {
        {"FileName = '" + file + "' AND FileOffset = 1", {"2.5"}},
        {"FileName = '" + file + "' AND FileOffset = 9", {}},
        {"FileName = '" + file + "'", {"1.5", "2.5", "3.5", "9"}},
        {"FileName = 'nofile'", {}},
    };
    for (Case const& c : cases) {
        SqlRun const run = Run("SELECT Value FROM Historic000001 WHERE " + c.where);
        ASSERT_EQ(run.m_Result, SqlRun::Done) << c.where << "\n" << run.m_Log;
        EXPECT_EQ(run.m_Rows, c.values) << c.where;
    }

    // By time: the records at exactly that millisecond.
    auto cursor = Cursor("Historic000001");
    // The cursor is driven by hand here, so the test takes the lock itself and gives it back after
    // the last look-up.
    cursor->LockDataTable();
    // 10000 ticks are one millisecond. A key that close to the record must still miss it, since
    // this look-up wants an exact match and not the nearest record.
    for (auto const& [ticks, found] : std::vector<std::pair<long long, bool>>{{Minute, true}, {Minute + 10000, false}}) {
        CSqlValue key(int64_t((Anchor + ticks) / SqlTicksPerMillisecond), ET_DATE_AND_TIME);
        EXPECT_EQ(cursor->LookupFirstRecord(SqlDataTableTimestampData::IndexTime, 1, &key), found) << ticks;
        CSqlValue value;
        if (found && cursor->GetValue(nullptr, 0, SqlDataTableHistoricData::ColumnValue, value))
            EXPECT_EQ(value.GetLREAL(), 2.5);
        // False in both rounds: no second record shares the millisecond, and after a miss there is
        // nothing to go on from.
        EXPECT_FALSE(cursor->LookupNextRecord(SqlDataTableTimestampData::IndexTime));
    }
    // A key that does not convert finds nothing.
    CSqlValue textKeys[] = {CSqlValue(file, ET_WSTRING), CSqlValue("x", ET_STRING)};
    // The file name is a valid one, so it is the offset "x", which is no number, that makes the
    // look-up fail.
    EXPECT_FALSE(cursor->LookupFirstRecord(SqlDataTableTimestampData::IndexFileNameFileOffset, 2, textKeys));
    cursor->UnlockDataTable();
}

TEST_F(ThreeTags, CursorsAreMadeByNameAndIdNotByTheCatalog)
{
    struct Case {
        char const* name;
        // Names match without regard to case, and the digits are read as a number, so Historic3
        // means the same table as Historic000003. No cursor is made for an id without a table, a
        // suffix that is no number, or a view type outside the seven.
        bool made;
    } const cases[] = {
        {"HistoricDataViewlreal", true}, {"HISTORICDATAVIEWWSTRING", true}, {"HistoricDataViewSTRING", false},
        {"HistoricDataView", false},     {"historicdataindex", true},      {"Historic000003", true},
        {"Historic3", true},             {"Historic000099", false},        {"Historic", false},
        {"Historic00000x", false},       {"Other", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Cursor(c.name) != nullptr, c.made) << c.name;

    std::vector<std::pair<std::string, std::string>> const summaries = {
        {"Historic000002", "HistoricData.Historic000002"},
        {"HistoricDataIndex", "Historic data index"},
        {"HistoricDataViewUDINT", "HistoricData.HistoricDataViewUDINT"}};
    for (auto const& [table, text] : summaries) {
        CTextOutputString out;
        Cursor(table)->GetOneLineSummary(out);
        EXPECT_EQ(out.GetString(), text);
    }
}

// A table the index makes while the server runs (a tag's first record, on
// its driver task, with no edit to regenerate the catalog after it) is in
// the catalog at once, and one the index drops leaves it at once: the
// index tells the database of each change.
TEST_F(ThreeTags, ATagAddedOrRemovedLaterIsInTheCatalogAtOnce)
{
    // Cleared so that the regeneration message found below can only come from adding this tag; the
    // fixture has already set up the catalog once.
    log.Clear();
    uint32_t const level = AddTag("Plant.Level", ET_LREAL);
    Write(level, 0, CValue(4.0));
    Flush();
    std::string const name = CHistoricDataIndex::GetHistoricTableName(level);
    EXPECT_NE(log.GetOutputLog().find("Regenerate historic data SQL metadata..."), std::string::npos);
    TableMetadata metadata;
    EXPECT_EQ(Source().FindTable("HistoricSchema", false, name, false, metadata, nullptr, nullptr), 3);
    EXPECT_EQ(metadata.m_Description, "Historic data for 'Plant.Level'");
    COutputLogToString validation;
    EXPECT_TRUE(Source().ValidateSqlDataSource(validation)) << validation.GetOutputLog();
    SqlRun const run = Run("SELECT Value FROM " + name);
    EXPECT_EQ(run.m_Rows, (std::vector<std::string>{"4"})) << run.m_Log;

    // Nothing changed since: nothing is regenerated.
    log.Clear();
    // Called by hand with the index unchanged. The empty log shows that the handler compares
    // before it rebuilds.
    db.HandleChangeInHistoricDataIndex();
    EXPECT_EQ(log.GetOutputLog(), "");

    // A tag that lost its history leaves the catalog, and no cursor is made
    // for it.
    ASSERT_TRUE(index.RemoveHistoricTag("Plant.Level"));
    // 2 instead of the earlier 3: the table is gone although the fixture still holds a reference
    // to its object, so the catalog follows the index and not the object's lifetime.
    EXPECT_EQ(Source().FindTable("HistoricSchema", false, name, false, metadata, nullptr, nullptr), 2);
    EXPECT_EQ(Cursor(name), nullptr);
}

TEST_F(ThreeTags, ValidationReportsAMissingSchema)
{
    auto* bare = new CSqlDataSource(true);
    bare->AddRef();
    // The cast selects the assignment of the base class, so just the catalog part is overwritten
    // and the object stays a CSqlDataSourceHistoricData with its own validation.
    static_cast<CSqlDataSource&>(Source()) = *bare;   // the catalog emptied
    bare->Release();
    COutputLogToString validation;
    EXPECT_FALSE(Source().ValidateSqlDataSource(validation));
    EXPECT_NE(validation.GetOutputLog().find("HistoricSchema missing from the CSqlDataSourceHistoricData"),
              std::string::npos)
        << validation.GetOutputLog();
}

TEST_F(ThreeTags, ViewsReadEveryTableOfTheirTypeTableByTable)
{
    uint32_t const empty = AddTag("Plant.Empty", ET_LREAL);   // no records: skipped
    // Gets id 5, because the tag without records before it takes id 4. That is why the rows below
    // go from Historic000001 straight to Historic000005.
    uint32_t const level = AddTag("Plant.Level", ET_LREAL);
    (void)empty;
    Write(level, 0, CValue(4.0));
    Write(level, 3 * Minute, CValue(5.0));
    Flush();
    struct Case {
        std::string sql;
        // Rows come table by table in the order of the ids, then by offset. From 90 s up to an
        // hour, that leaves the 2 minute record of the first table and the 3 minute record of the
        // fifth. BOOL has a table without records and TIME has no table at all; both give an empty
        // result, not an error.
        std::vector<std::string> rows;
    } const cases[] = {
        {"SELECT TableName, FileOffset, Value FROM HistoricDataViewLREAL",
         {"Historic000001|0|1.5", "Historic000001|1|2.5", "Historic000001|2|3.5", "Historic000001|3|9",
          "Historic000005|0|4", "Historic000005|1|5"}},
        {"SELECT TableName, Value FROM HistoricDataViewLREAL WHERE ValueTime >= " + At(90 * Second) +
             " AND ValueTime < " + At(Hour),
         {"Historic000001|3.5", "Historic000005|5"}},
        {"SELECT TableName, Value FROM HistoricDataViewLREAL WHERE TableName = 'Historic000005'",
         {"Historic000005|4", "Historic000005|5"}},
        {"SELECT TableName FROM HistoricDataViewLREAL WHERE TableName = 'Historic000002'", {}},
        {"SELECT Value FROM HistoricDataViewWSTRING", {"hello"}},
        {"SELECT Value FROM HistoricDataViewBOOL", {}},
        {"SELECT Value FROM HistoricDataViewTIME", {}},
    };
    for (Case const& c : cases) {
        SqlRun const run = Run(c.sql);
        ASSERT_EQ(run.m_Result, SqlRun::Done) << c.sql << "\n" << run.m_Log;
        EXPECT_EQ(run.m_Rows, c.rows) << c.sql;
    }

    SqlRun const located = Run("SELECT FileName FROM HistoricDataViewLREAL WHERE TableName = 'Historic000005'");
    ASSERT_EQ(located.m_Rows.size(), 2u);
    std::string const file = located.m_Rows[1];
    // Looks a record up by the full primary key of the view. Offset 1 in the fifth table is its
    // second record, with value 5.
    SqlRun const one = Run("SELECT Value FROM HistoricDataViewLREAL WHERE TableName = 'Historic000005' AND "
                           "FileName = '" +
                           file + "' AND FileOffset = 1");
    EXPECT_EQ(one.m_Rows, (std::vector<std::string>{"5"})) << one.m_Log;
}

TEST_F(ThreeTags, AViewHoldsOneTableAtATime)
{
    uint32_t const level = AddTag("Plant.Level", ET_LREAL);
    Write(level, 0, CValue(4.0));
    Flush();
    auto view = Cursor("HistoricDataViewLREAL");
    ASSERT_TRUE(view->FirstRecord());
    auto const& held = static_cast<SqlDataTableHistoricDataView&>(*view);
    EXPECT_TRUE(held.IsHoldingTable());

    // Reading the first table: a flush of the second proceeds.
    Write(level, Minute, CValue(6.0));
    // Done on another thread and joined at once: if the view held this table as well, the flush
    // would wait for it and the join would not return.
    std::thread([&] { Table(level)->FlushRecords(nullptr); }).join();

    // The first table has four records and FirstRecord stood on the first of them. Three steps
    // reach its last record and the fourth crosses into the next table.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(view->NextRecord());
    CSqlValue table;
    ASSERT_TRUE(view->GetValue(nullptr, 0, 0, table));
    std::string name;
    table.GetStringValue(name);
    EXPECT_EQ(name, "Historic000004");
    // Now on the second: the first one's flush proceeds.
    Write(flow, 5 * Minute, CValue(7.0));
    std::thread([&] { Table(flow)->FlushRecords(nullptr); }).join();

    // This is the record flushed into the second table while the view was still reading the first.
    // The one just written to the first table no longer turns up, since the view has moved past
    // it.
    EXPECT_TRUE(view->NextRecord());
    EXPECT_FALSE(view->NextRecord());
    EXPECT_FALSE(held.IsHoldingTable());
    // A cursor deleted in the middle of a table gives it back.
    ASSERT_TRUE(view->FirstRecord());
    view.reset();
    // The write lock can be had from another thread only if the deleted cursor has given up its
    // hold, so a lock left behind would hang the test here.
    std::thread([&] {
        Table(flow)->LockWrite();
        Table(flow)->UnLockWrite();
    }).join();
}

// Starts from HistorySql and not ThreeTags, because it needs its own set of tag types, and scales
// set before the catalog is built.
TEST_F(HistorySql, IndexTableListsTheTagsWithScaleAndType)
{
    uint32_t const flow = AddTag("Plant.Flow", ET_LREAL);
    uint32_t const pump = AddTag("Plant.Pump", ET_BOOL);
    uint32_t const count = AddTag("Plant.Count", ET_UDINT);
    CTagScale analog, digital, open;
    analog.SetAnalogScale("m3/h", 0, 250, 2);
    digital.SetDigitalScale("Off", "On");
    open.SetOpenEnded(ET_UDINT);
    // Of the analog scale, the unit and the range 0 to 250 reach the index table. The digital and
    // the open-ended scale have neither, so those three columns are NULL, while an empty
    // expression stays an empty text.
    ASSERT_TRUE(index.SetHistoricTagParameters(flow, 500, analog, "ROUNDSD( Value, 3 )"));
    ASSERT_TRUE(index.SetHistoricTagParameters(pump, 0, digital, ""));
    ASSERT_TRUE(index.SetHistoricTagParameters(count, 0, open, ""));
    db.SetupSqlDataSourceList();

    SqlRun const all = Run("SELECT * FROM HistoricDataIndex");
    ASSERT_EQ(all.m_Result, SqlRun::Done) << all.m_Log;
    EXPECT_EQ(all.m_Rows, (std::vector<std::string>{
                              "Plant.Flow|Historic000001|m3/h|0|250|Double|500|ROUNDSD( Value, 3 )",
                              "Plant.Pump|Historic000002|NULL|NULL|NULL|Boolean|0|",
                              "Plant.Count|Historic000003|NULL|NULL|NULL|UInteger|0|"}));

    // The statement's VarChar mapping and unsigned flag name the type.
    int32_t const udintAsVarChar = 1 << ET_UDINT;
    struct Case {
        int32_t mask;
        bool allowUnsigned;
    };
    std::vector<std::string> types;
    // The same UDINT tag three times: with unsigned types allowed, without them, and with its type
    // mapped to VarChar. The mapping wins even though unsigned types are allowed.
    for (Case const& c : {Case{0, true}, Case{0, false}, Case{udintAsVarChar, true}}) {
        SqlRun const run = Run("SELECT DataType FROM HistoricDataIndex WHERE SourceName = 'Plant.Count'", c.mask,
                               c.allowUnsigned);
        // Asserted because the row is read next, and because a round without a row would leave
        // types too short for the comparisons after the loop.
        ASSERT_EQ(run.m_Rows.size(), 1u) << run.m_Log;
        types.push_back(run.m_Rows[0]);
    }
    EXPECT_NE(types[0], types[1]);
    EXPECT_EQ(types[2], "VarChar");

    struct Lookup {
        // Covers both indexed columns, the tag name and the table name, each with one key that
        // exists and one that does not.
        char const* where;
        std::vector<std::string> rows;
    } const lookups[] = {
        {"SourceName = 'Plant.Pump'", {"Historic000002"}},
        {"SourceName = 'Plant.None'", {}},
        {"TableName = 'Historic000003'", {"Historic000003"}},
        {"TableName = 'Historic000009'", {}},
    };
    for (Lookup const& l : lookups) {
        SqlRun const run = Run(std::string("SELECT TableName FROM HistoricDataIndex WHERE ") + l.where);
        EXPECT_EQ(run.m_Rows, l.rows) << l.where << "\n" << run.m_Log;
    }
}

} // namespace ZV_TEST_FILE_ID
