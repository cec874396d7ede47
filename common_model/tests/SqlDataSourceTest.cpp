/*
 * Exercises reference-counted table catalogs and the list that searches several of them: adding
 * and finding tables by schema and name, copying, validating, and saving to and loading from
 * versioned binary records. Lookups by schema answer with a number: 3 for found, 2 for a schema
 * without the table, 1 for an unknown schema. The flag after a name asks for an exact-case match.
 * Columns keep a pointer to the metadata of their table, so copying and loading have to aim them
 * at the new owner, which several tests check.
 */
#include "SqlDataSource.h"
#include "SqlDataSourceList.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A provider that counts its destructions, so reference counting shows.
class CountingSource : public CSqlDataSource {
public:
    // The counter is held by reference, so the variable behind it has to outlive the source, even
    // when the last Release comes late.
    explicit CountingSource(int& destroyed, bool visible = true) : CSqlDataSource(visible), m_Destroyed(destroyed) {}

protected:
    // Being protected, the destructor cannot be reached by a delete in a test; a source ends
    // through its last Release.
    ~CountingSource() override { ++m_Destroyed; }

private:
    int& m_Destroyed;
};

// Owns one reference for the test's scope.
struct SourceRef {
    // A new source starts with a count of zero, so this AddRef makes the wrapper its first owner.
    // The matching Release destroys the source unless someone else still holds a reference.
    explicit SourceRef(CSqlDataSource* source) : m_pSource(source) { m_pSource->AddRef(); }
    ~SourceRef() { m_pSource->Release(); }
    CSqlDataSource* operator->() const { return m_pSource; }
    CSqlDataSource* m_pSource;
};

// Gives the table two columns and one index on column 0. Calling it twice for the same schema and
// table would append the columns again.
void AddTable(CSqlDataSource& source, std::string const& schema, std::string const& table, char const* description,
              bool hidden = false)
{
    // This must stay a reference: the columns below store the address of info.m_Metadata, and with
    // a local copy that address would dangle after the return.
    CSqlDataSource::TableInformation& info = source.AddSqlTable(schema, table, SqlTableTypeTable);
    info.m_Metadata.m_Description = description;
    info.m_Metadata.m_bHidden = hidden;
    info.m_Metadata.m_bUpdateAllowed = true;
    info.m_Columns.AddColumn(&info.m_Metadata, "Id", CSqlValueType(ET_DINT), 9);
    info.m_Columns.AddColumn(&info.m_Metadata, "Name", CSqlValueType(ET_STRING, 20), 1);
    info.m_Indexes.AddIndex("PK", true, 0);
}

// Returns the record as written for one format version, so tests can compare lengths between
// versions as well as load the bytes again.
std::vector<unsigned char> Saved(CSqlDataSource const& source, unsigned short version)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    source.Save(out, version);
    // The array belongs to the caller; the unique_ptr frees it with delete[] once the bytes are
    // copied into the vector.
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    return std::vector<unsigned char>(bytes.get(), bytes.get() + out.GetTotalDataSize());
}

} // namespace

// Copies of the visible tables in schema and name order, each with its
// columns pointing at its own metadata.
TEST(SqlDataSource, QueryTablesLeavesOutHiddenTables)
{
    SourceRef source(new CSqlDataSource(true));
    AddTable(*source.m_pSource, "B", "T2", "two");
    AddTable(*source.m_pSource, "B", "T1", "one");
    AddTable(*source.m_pSource, "A", "T3", "three");
    AddTable(*source.m_pSource, "A", "Secret", "hidden", true);
    std::vector<CSqlDataSource::TableInformation> tables;
    source->QueryTables(tables);
    ASSERT_EQ(tables.size(), 3u);
    // The tables went in as B.T2, B.T1, A.T3 and come out as A.T3, B.T1, B.T2.
    EXPECT_EQ(tables[0].m_Metadata.m_TableName, "T3");
    EXPECT_EQ(tables[1].m_Metadata.m_TableName, "T1");
    EXPECT_EQ(tables[2].m_Metadata.m_TableName, "T2");
    // A vector may move its entries while it grows, so a column pointer left at the source or at
    // an earlier position would fail here.
    for (auto const& table : tables)
        EXPECT_EQ(table.m_Columns.GetColumn(1)->m_pTable, &table.m_Metadata);
}

TEST(SqlDataSource, SchemasIgnoreCase)
{
    SourceRef source(new CSqlDataSource(true));
    AddTable(*source.m_pSource, "Tags", "TagCore", "core");
    AddTable(*source.m_pSource, "tags", "TagFolder", "folders");
    std::set<std::string> names;
    source->QuerySchemaNames(names);
    // The second spelling joins the existing schema, which keeps the name it was first added with.
    EXPECT_EQ(names, std::set<std::string>{"Tags"});
    EXPECT_TRUE(source->ContainsSchema("tags", false));
    EXPECT_FALSE(source->ContainsSchema("tags", true));
    EXPECT_TRUE(source->ContainsSchema("Tags", true));
    EXPECT_EQ(source->GetCountOfTablesInSchema("TAGS"), 2u);
    EXPECT_EQ(source->GetCountOfTablesInSchema("Other"), 0u);

    TableMetadata metadata;
    // Null list pointers are accepted when only the metadata is wanted. With exact case, "TAGS"
    // already fails at the schema (1), while "Tags" with "tagcore" gets as far as the table (2).
    EXPECT_EQ(source->FindTable("TAGS", false, "tagcore", false, metadata, nullptr, nullptr), 3);
    // AddTable sets no catalog name, so this value comes from the source itself.
    EXPECT_EQ(metadata.m_Catalog, "TagDB");
    EXPECT_EQ(source->FindTable("TAGS", true, "TagCore", false, metadata, nullptr, nullptr), 1);
    EXPECT_EQ(source->FindTable("Tags", true, "tagcore", true, metadata, nullptr, nullptr), 2);
    EXPECT_EQ(source->FindTable("Tags", true, "Missing", false, metadata, nullptr, nullptr), 2);
}

TEST(SqlDataSource, HiddenTablesAndLastSchemaWins)
{
    SourceRef source(new CSqlDataSource(true));
    AddTable(*source.m_pSource, "A", "Log", "first");
    AddTable(*source.m_pSource, "B", "Log", "second");
    AddTable(*source.m_pSource, "B", "Secret", "hidden", true);
    // Hidden tables are left out of the count, yet a lookup by name still finds Secret further
    // down.
    EXPECT_EQ(source->GetTableCount(), 2u);

    TableMetadata metadata;
    CSqlColumnList columns;
    CSqlIndexList indexes;
    // Both schemas own a Log. Without a schema name the later one, B, answers, hence the
    // description "second".
    EXPECT_EQ(source->FindTable("Log", false, metadata, &columns, &indexes), 3);
    EXPECT_EQ(metadata.m_Description, "second");
    EXPECT_EQ(columns.GetColumnCount(), 2u);
    EXPECT_EQ(indexes.GetIndexCount(), 1u);
    EXPECT_EQ(source->FindTable("Secret", false, metadata, nullptr, nullptr), 3);
    // A failed lookup without schema can answer 2 or 0, so only a comparison with 3 tells that the
    // table was found.
    EXPECT_EQ(source->FindTable("LOG", true, metadata, nullptr, nullptr), 2);
    EXPECT_EQ(source->FindTable("Nothing", false, metadata, nullptr, nullptr), 0);
}

TEST(SqlDataSource, RecordByVersion)
{
    SourceRef source(new CSqlDataSource(false));
    AddTable(*source.m_pSource, "S", "T", "table", true);
    // Adding the same schema and table again hands back the stored entry, so this changes the
    // table from the line above and creates no second one.
    source->AddSqlTable("S", "T", SqlTableTypeTable).m_Metadata.m_bUpdateAllowed = false;

    // Each threshold adds its field: the table type from 11, the hidden flag
    // from 34, the index list from 39, two permission flags instead of one
    // from 43.
    EXPECT_EQ(Saved(*source.m_pSource, 11).size(), Saved(*source.m_pSource, 10).size() + 1);
    EXPECT_EQ(Saved(*source.m_pSource, 34).size(), Saved(*source.m_pSource, 33).size() + 1);
    // One index costs nine bytes. The name PK accounts for three of them, a length byte and two
    // letters.
    EXPECT_EQ(Saved(*source.m_pSource, 39).size(), Saved(*source.m_pSource, 38).size() + 2 + 3 + 1 + 1 + 2);
    EXPECT_EQ(Saved(*source.m_pSource, 43).size(), Saved(*source.m_pSource, 42).size() + 1);

    struct Case {
        unsigned short m_Version;
        bool m_bUpdate;
        bool m_bInsertDelete;
        bool m_bHidden;
        unsigned m_Indexes;
    };
    // The saved table allows both kinds of change and is hidden. Before version 43 a single flag
    // carries the permissions, so insert and delete read back as false; at 33 the hidden state is
    // lost as well.
    Case const cases[] = {
        {33, true, false, false, 0},   // read-only flag only, no hidden flag, no indexes
        {38, true, false, true, 0},
        {42, true, false, true, 1},
        {43, true, true, true, 1},
    };
    CSqlDataSource::TableInformation& info = source->AddSqlTable("S", "T", SqlTableTypeTable);
    info.m_Metadata.m_bUpdateAllowed = true;
    info.m_Metadata.m_bInsertAndDeleteAllowed = true;
    info.m_Metadata.m_bHidden = true;
    for (Case const& c : cases) {
        std::vector<unsigned char> const bytes = Saved(*source.m_pSource, c.m_Version);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
        SourceRef loaded(new CSqlDataSource(true));
        loaded->Load(in, c.m_Version);
        // Load has to consume exactly what Save wrote for that version. A field tied to different
        // thresholds on the two sides would leave bytes over or shift those after it.
        EXPECT_TRUE(in.IsEOF()) << c.m_Version;
        TableMetadata metadata;
        CSqlColumnList columns;
        CSqlIndexList indexes;
        ASSERT_EQ(loaded->FindTable("S", true, "T", true, metadata, &columns, &indexes), 3) << c.m_Version;
        EXPECT_EQ(metadata.m_Catalog, "TagDB");
        EXPECT_EQ(metadata.m_Description, "table");
        EXPECT_EQ(metadata.m_bUpdateAllowed, c.m_bUpdate) << c.m_Version;
        EXPECT_EQ(metadata.m_bInsertAndDeleteAllowed, c.m_bInsertDelete) << c.m_Version;
        EXPECT_EQ(metadata.m_bHidden, c.m_bHidden) << c.m_Version;
        EXPECT_EQ(indexes.GetIndexCount(), c.m_Indexes) << c.m_Version;
        ASSERT_EQ(columns.GetColumnCount(), 2u);
        EXPECT_EQ(columns.GetColumn(0)->m_Flags, 9);
        // The columns belong to the loaded source's table.
        EXPECT_EQ(columns.GetColumn(0)->m_pTable->m_TableName, "T");
    }
}

TEST(SqlDataSource, CopyAndValidate)
{
    // Held by a raw pointer instead of SourceRef, so that it can be released before the copy is
    // examined.
    auto* original = new CSqlDataSource(true);
    original->AddRef();
    AddTable(*original, "S", "T", "table");
    SourceRef copy(new CSqlDataSource(true));
    *copy.m_pSource = *original;
    original->Release();
    // The copied columns point at the copy's own metadata, not the freed one.
    TableMetadata metadata;
    CSqlColumnList columns;
    ASSERT_EQ(copy->FindTable("S", false, "T", false, metadata, &columns, nullptr), 3);
    EXPECT_EQ(columns.GetColumn(1)->m_pTable->m_Description, "table");

    COutputLogToRawList log;
    EXPECT_TRUE(copy->ValidateSchemaInformation(log));
    // The copy's stored table now gets two faults: a second column named Id, and an index on
    // column 7 where only columns 0 to 2 exist. Validation reports both instead of stopping at the
    // first, and the earlier passing run added nothing to the same log.
    CSqlDataSource::TableInformation& info = copy->AddSqlTable("S", "T", SqlTableTypeTable);
    info.m_Columns.AddColumn(&info.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
    info.m_Indexes.AddIndex("IX", false, 7);
    EXPECT_FALSE(copy->ValidateSchemaInformation(log));
    EXPECT_EQ(log.GetLogEntries().size(), 2u);
}

TEST(SqlDataSourceList, LookupsAndReferences)
{
    int destroyed = 0;
    {
        CSqlDataSourceList list;
        auto* hiddenSchema = new CountingSource(destroyed, false);
        auto* visible = new CountingSource(destroyed, true);
        AddTable(*hiddenSchema, "Alarm", "Log", "alarm log");
        AddTable(*visible, "History", "Log", "history log");
        AddTable(*visible, "History", "Values", "values");
        // The list takes its own reference, so the raw pointers stay usable for as long as it
        // holds the sources.
        EXPECT_TRUE(list.AddDataSource(hiddenSchema));
        EXPECT_TRUE(list.AddDataSource(visible));
        EXPECT_EQ(list.GetTotalTableCount(), 3u);

        // 99 is neither a valid position nor the value used for a miss, so a lookup that forgot to
        // set the index would show.
        unsigned index = 99;
        TableMetadata metadata;
        EXPECT_EQ(list.FindTable("Nowhere", false, "Log", false, index, metadata, nullptr, nullptr), 1);
        // A miss sets the index to the number of sources, one past the last. If the schema exists
        // but the table does not, it names the source with that schema, here 1.
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(list.FindTable("history", false, "Missing", false, index, metadata, nullptr, nullptr), 2);
        EXPECT_EQ(index, 1u);
        // The first flag decides whether sources built with visible set to false take part. With
        // false, source 0 is passed over and 1 answers; with true, source 0 wins because it comes
        // first. Between sources the first match counts, unlike between the schemas of one source.
        EXPECT_EQ(list.FindTable(false, "Log", false, index, metadata, nullptr, nullptr), 3);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(metadata.m_Description, "history log");
        EXPECT_EQ(list.FindTable(true, "Log", false, index, metadata, nullptr, nullptr), 3);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(list.FindTable(true, "Missing", false, index, metadata, nullptr, nullptr), 2);

        // The returned pointer carries a reference that the caller must release; the same holds
        // for GetDataSourceAtIndex. A miss returns null and leaves nothing to release.
        CSqlDataSource* found = list.FindDataSourceForSchema("HISTORY", false, index);
        ASSERT_EQ(found, visible);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(list.FindDataSourceForSchema("HISTORY", true, index), nullptr);
        EXPECT_EQ(index, 2u);
        CSqlDataSource* first = list.GetDataSourceAtIndex(0);
        EXPECT_EQ(first, hiddenSchema);
        EXPECT_EQ(list.GetDataSourceAtIndex(2), nullptr);

        list.Clear();
        EXPECT_EQ(destroyed, 0);   // the two references handed out keep both alive
        found->Release();
        first->Release();
        EXPECT_EQ(destroyed, 2);
    }

    CSqlDataSourceList full;
    for (unsigned i = 0; i < CSqlDataSourceList::MaxDataSources; ++i)
        EXPECT_TRUE(full.AddDataSource(new CountingSource(destroyed)));
    // A full list refuses the source and does not take it over, so the test needs its own
    // reference to dispose of it.
    auto* seventh = new CountingSource(destroyed);
    seventh->AddRef();
    EXPECT_FALSE(full.AddDataSource(seventh));
    seventh->Release();
    full.Clear();
    // Two sources from the block above, six from the full list and the refused seventh.
    EXPECT_EQ(destroyed, 2 + 7);
}

TEST(SqlDataSourceList, Record)
{
    CSqlDataSourceList list;
    // Built as not visible without schema; the record does not preserve this, as the lookup of A
    // after loading shows.
    auto* first = new CSqlDataSource(false);
    AddTable(*first, "S1", "A", "a");
    auto* second = new CSqlDataSource(true);
    AddTable(*second, "S2", "B", "b");
    AddTable(*second, "S2", "C", "c");
    list.AddDataSource(first);
    list.AddDataSource(second);

    BinaryOutputBuffer out(BinaryStringLength7Bit);
    list.Save(out, 43);
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), out.GetTotalDataSize());
    CSqlDataSourceList loaded;
    // The version is an argument on both sides, so Load must be given the number that Save used.
    loaded.Load(in, 43);
    EXPECT_EQ(loaded.GetDataSourceCount(), 2u);
    EXPECT_EQ(loaded.GetTotalTableCount(), 3u);
    std::set<std::string> names;
    loaded.QuerySchemaNames(names);
    EXPECT_EQ(names, (std::set<std::string>{"S1", "S2"}));
    // Rebuilt sources are visible without schema.
    unsigned index = 0;
    TableMetadata metadata;
    EXPECT_EQ(loaded.FindTable(false, "A", false, index, metadata, nullptr, nullptr), 3);

    // Seven sources are refused; a truncated record throws and leaks nothing.
    unsigned char const seven[] = {7, 0, 0, 0};
    BinaryInputFromReadOnlyData tooMany(BinaryStringLength7Bit, seven, sizeof seven);
    EXPECT_THROW(loaded.Load(tooMany, 43), std::length_error);
    // Only the last three bytes are gone, so the counts at the front are still valid and the
    // failure comes after part of the content has been built.
    BinaryInputFromReadOnlyData cut(BinaryStringLength7Bit, bytes.get(), out.GetTotalDataSize() - 3);
    EXPECT_ANY_THROW(loaded.Load(cut, 43));
    // One source that claims 2147483647 tables with no data behind it: the count has to be
    // rejected before any table is read.
    unsigned char const hugeTables[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    BinaryInputFromReadOnlyData huge(BinaryStringLength7Bit, hugeTables, sizeof hugeTables);
    EXPECT_THROW(loaded.Load(huge, 43), std::length_error);
}

}  // namespace ZV_TEST_FILE_ID
