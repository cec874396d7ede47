/*
 * Checks the column and index lists of a table schema: lookup, validation with its log messages,
 * and the binary records. Lists are built in memory, saved to a buffer and loaded from its bytes
 * with the same version, and loaded columns point to the table passed to the load. Counts that the
 * data or the model cannot hold end in a length_error. Expected sizes are sums of the fields, with
 * a length byte ahead of a string.
 */
#include "SqlColumnList.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "SqlIdentifier.h"
#include "SqlIndexList.h"
#include "TableMetadata.h"
#include "ZVTestLogText.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::Texts;

namespace {

// The unique_ptr takes ownership of the array from GetAsByteArray and frees it once the bytes are
// copied into the vector.
std::vector<unsigned char> Bytes(BinaryOutputBuffer const& out)
{
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    return std::vector<unsigned char>(bytes.get(), bytes.get() + out.GetTotalDataSize());
}

// Gives each column the same type and flags 1. A table, if passed, supplies the catalog, table and
// schema names that are saved at version 9.
CSqlColumnList Columns(std::initializer_list<char const*> names, TableMetadata const* table = nullptr)
{
    CSqlColumnList list;
    for (char const* name : names)
        list.AddColumn(table, name, CSqlValueType(ET_DINT), 1);
    return list;
}

// Quotes in the text matter to the lookup tests: a plain identifier matches without regard to
// case, a quoted one exactly.
CSqlIdentifier Identifier(std::string const& text)
{
    CSqlIdentifier id;
    COutputLogNull log;
    EXPECT_TRUE(id.ParseIdentifierFromString(text, log));
    return id;
}

} // namespace

TEST(SqlColumnList, ValidateDuplicates)
{
    COutputLogToRawList log;
    // Names are compared with case here, so "a" and "A" may stand together.
    EXPECT_TRUE(Columns({"a", "b", "A"}).ValidateSchemaInformation("T", log));
    EXPECT_EQ(log.GetFirstEntry(), nullptr);
    EXPECT_FALSE(Columns({"a", "b", "a"}).ValidateSchemaInformation("T", log));
    ASSERT_EQ(log.GetLogEntries().size(), 1u);
    // The message gives the position of the first column and that of its repeat.
    EXPECT_EQ(log.GetFirstEntry()->m_Text, "Table 'T', Column #0 'a' duplicated at index #2");
}

TEST(SqlColumnList, FindColumn)
{
    CSqlColumnList list;
    // This column is labelled "Id" but named "x", and it comes ahead of a column whose own name is
    // "Id".
    SqlColumn labelled(nullptr, CSqlValueType(ET_DINT), 0, "Id", "x", "");
    list.AddColumn(&labelled);
    list.AddColumn(nullptr, "Id", CSqlValueType(ET_STRING, 10), 0);
    list.AddColumn(nullptr, std::string("Name"), "the name", 8, CSqlValueType(ET_STRING, 10), 0);

    struct Case {
        char const* m_pName;
        bool m_bFound;
        unsigned m_Index;
        bool m_bByLabel;
    };
    // ID stops at column 0 because of its label and does not get as far as column 1. Quoted "ID"
    // equals neither the label nor the name "Id", so it finds nothing, while X reaches column 0 by
    // its name.
    Case const cases[] = {
        {"ID", true, 0, true},     // the earlier column's label wins over the later name
        {"\"ID\"", false, 0, false},
        {"X", true, 0, false},
        {"name", true, 2, false},
        {"\"Name\"", true, 2, false},
        {"nope", false, 0, false},
    };
    for (Case const& c : cases) {
        unsigned index = 99;
        bool byLabel = false;
        EXPECT_EQ(list.FindColumn(Identifier(c.m_pName), index, byLabel), c.m_bFound) << c.m_pName;
        if (c.m_bFound) {
            EXPECT_EQ(index, c.m_Index) << c.m_pName;
            EXPECT_EQ(byLabel, c.m_bByLabel) << c.m_pName;
        }
    }
    EXPECT_EQ(list.GetColumn(2)->m_Description, "the name");
    // An index one past the end gives null.
    EXPECT_EQ(list.GetColumn(3), nullptr);

    // Without a label-less column 1 the regular ID finds column Id by name.
    CSqlColumnList plain = Columns({"Id"});
    unsigned index = 9;
    bool byLabel = true;
    EXPECT_TRUE(plain.FindColumn(Identifier("ID"), index, byLabel));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(byLabel);
}

TEST(SqlColumnList, RecordByVersion)
{
    TableMetadata table;
    table.m_Catalog = "TagDB";
    table.m_TableName = "T";
    table.m_Schema = "S";
    CSqlColumnList list = Columns({"a"}, &table);
    list.AddColumn(CSqlValueType(ET_LREAL), true, "computed");

    BinaryOutputBuffer v9(BinaryStringLength7Bit);
    list.SaveColumnList(v9, 9);
    BinaryOutputBuffer v10(BinaryStringLength7Bit);
    list.SaveColumnList(v10, 10);
    // "TagDB", "T", "S" (one length byte each) for the first column, three
    // empty strings for the computed one.
    EXPECT_EQ(v9.GetTotalDataSize(), v10.GetTotalDataSize() + (6 + 2 + 2) + 3);
    std::vector<unsigned char> const old = Bytes(v9);
    // After the count, the type record, the flags and the label "" comes the catalog.
    ASSERT_GT(old.size(), 4u + 8 + 4 + 1 + 6);
    // The catalog comes after 17 bytes and its own length byte, so its 5 characters sit at offsets
    // 18 to 22.
    EXPECT_EQ(std::string(old.begin() + 4 + 8 + 4 + 1 + 1, old.begin() + 4 + 8 + 4 + 1 + 6), "TagDB");

    for (unsigned short version : {9, 10}) {
        std::vector<unsigned char> const bytes = Bytes(version == 9 ? v9 : v10);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
        TableMetadata owner;
        CSqlColumnList loaded;
        loaded.LoadColumnList(in, &owner, version);
        // Reaching the end at both versions shows that the loader reads past the three names at 9
        // and expects none at 10.
        EXPECT_TRUE(in.IsEOF());
        ASSERT_EQ(loaded.GetColumnCount(), 2u);
        EXPECT_EQ(loaded.GetColumn(0)->m_Name, "a");
        EXPECT_EQ(loaded.GetColumn(0)->m_Flags, 1);
        EXPECT_EQ(loaded.GetColumn(1)->m_Label, "computed");
        // The cast limits the comparison to the value type part of the column, leaving out its
        // names and flags.
        EXPECT_EQ(*static_cast<CSqlValueType const*>(loaded.GetColumn(1)), CSqlValueType(ET_LREAL));
        // The computed column was saved without a table and still gets the one passed to the load.
        EXPECT_EQ(loaded.GetColumn(1)->m_pTable, &owner);
    }
}

TEST(SqlColumnList, HostileCountsThrowBeforeAllocating)
{
    // A count of four billion columns with nothing after it.
    unsigned char const columns[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0};
    // Two bytes remain after the 4-byte count. The expected length_error means the count itself is
    // refused, not that reading ran out of data.
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, columns, sizeof columns);
    CSqlColumnList list;
    EXPECT_THROW(list.LoadColumnList(in, nullptr, 10), std::length_error);

    // The index count is 2 bytes wide, so this claims 65535 indexes with 3 bytes left.
    unsigned char const indexes[] = {0xFF, 0xFF, 0, 0, 0};
    BinaryInputFromReadOnlyData indexInput(BinaryStringLength7Bit, indexes, sizeof indexes);
    CSqlIndexList indexList;
    EXPECT_THROW(indexList.LoadIndexList(indexInput, nullptr, 40), std::length_error);
}

TEST(SqlIndexList, FindAndValidate)
{
    CSqlIndexList list;
    list.AddIndex("PK", true, 0, 1);
    list.AddIndex("IX_A", false, 0);
    list.AddIndex("IX_C", false, 2);
    unsigned position = 0;
    // PK covers columns 0 and 1, IX_A column 0 alone. The narrower IX_A at position 1 is chosen,
    // although PK is unique and comes first.
    EXPECT_TRUE(list.FindBestIndexForColumn(0, position));
    EXPECT_EQ(position, 1u);
    // Column 1 is only the second column of PK, which does not count as a match, and the position
    // is then set to 0xFFFFFFFF.
    EXPECT_FALSE(list.FindBestIndexForColumn(1, position));
    EXPECT_EQ(position, 0xFFFFFFFFu);

    COutputLogToRawList log;
    EXPECT_TRUE(list.ValidateSchemaInformation("T", 4, log));
    EXPECT_EQ(log.GetFirstEntry(), nullptr);

    CSqlIndexList bad;
    bad.AddIndex("IX", false, 5);
    bad.AddIndex("IX", false, 0);
    bad.AddIndex("IY", false, 1, 2, 7);
    // With 4 columns the valid numbers are 0 to 3, so 5 and 7 are reported. Checking goes on after
    // the first message: the columns of an index, then its duplicates, then the next index. The
    // log is still empty after the good list above, so it can be used again here.
    EXPECT_FALSE(bad.ValidateSchemaInformation("T", 4, log));
    std::vector<std::string> const lines = Texts(log);
    std::vector<std::string> const expected = {
        "Table 'T', Index #0 'IX', Column #0 index 5 is not valid",
        "Table 'T', Index #0 'IX' duplicated at index #1",
        "Table 'T', Index #2 'IY', Column #2 index 7 is not valid",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SqlIndexList, Record)
{
    CSqlIndexList list;
    list.AddIndex("PK", true, 3, 1, 2);
    list.AddIndex("IX", false, 4);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    list.SaveIndexList(out, 40);
    std::vector<unsigned char> bytes = Bytes(out);
    // A 2-byte count, then per index the name with its length byte, the unique flag, the column
    // count and 2 bytes for each column: 2 + 11 + 7 = 20.
    EXPECT_EQ(bytes.size(), 2u + (3 + 1 + 1 + 6) + (3 + 1 + 1 + 2));
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    CSqlIndexList loaded;
    loaded.LoadIndexList(in, nullptr, 40);
    ASSERT_EQ(loaded.GetIndexCount(), 2u);
    EXPECT_EQ(loaded.GetIndex(0)->m_Name, "PK");
    EXPECT_TRUE(loaded.GetIndex(0)->m_bUnique);
    EXPECT_EQ(loaded.GetIndex(0)->m_ColumnCount, 3);
    EXPECT_EQ(loaded.GetIndex(0)->m_Columns[2], 2);
    EXPECT_EQ(loaded.GetIndex(1)->m_Columns[0], 4);

    // An index of five columns: the model holds four.
    bytes[2 + 3 + 1] = 5;
    // Offset 6 now gives PK five columns. Four zero bytes go in at offset 13, right after its
    // three column numbers, as two more of them. The record is therefore complete, and it is the
    // limit of four that refuses it, not a lack of data.
    bytes.insert(bytes.begin() + 2 + 3 + 1 + 1 + 6, {0, 0, 0, 0});
    BinaryInputFromReadOnlyData wide(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_THROW(loaded.LoadIndexList(wide, nullptr, 40), std::length_error);
}

}  // namespace ZV_TEST_FILE_ID
