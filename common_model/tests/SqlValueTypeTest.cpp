/*
 * Checks how an SQL column type is parsed, named, described to ODBC, compared and stored. A type
 * is an elementary type plus a length, and the length is 1 wherever it has no meaning. Most tests
 * walk a table and print the row's type or text on failure, so one bad row doesn't hide the
 * others. Several getters take a bit mask that makes selected types present themselves as VarChar.
 */
#include "SqlValueType.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(SqlValueType, Parse)
{
    struct Case {
        char const* m_pText;
        bool m_bOk;
        ElementaryType m_Type;
        uint32_t m_Length;
        int m_Code;              // message logged on failure
        char const* m_pExpected; // text the message names
    };
    // Names match in any letter case, and VarChar accepts lengths from 1 to 65535. The values 0,
    // 65536 and a number too big for 64 bits all log 302 and leave the length at 1. Syntax errors
    // log 101 and name the item that was expected. "VarChar(5" already holds type and length when
    // the missing ')' is noticed, so a failed parse can leave the object changed.
    Case const cases[] = {
        {"varchar(10)", true, ET_STRING, 10, 0, ""},
        {"VarChar(65535)", true, ET_STRING, 65535, 0, ""},
        {"WVarChar(254)", true, ET_WSTRING, 254, 0, ""},
        {"TIMESTAMP", true, ET_DATE_AND_TIME, 1, 0, ""},
        {"Timestamp", true, ET_DATE_AND_TIME, 1, 0, ""},
        {"date", true, ET_DATE, 1, 0, ""},
        {"Time", true, ET_TIME_OF_DAY, 1, 0, ""},
        {"INTERVAL", true, ET_TIME, 1, 0, ""},
        {"integer", true, ET_DINT, 1, 0, ""},
        {"UInteger", true, ET_UDINT, 1, 0, ""},
        {"BigUInt", true, ET_ULINT, 1, 0, ""},
        {"TinyInt", true, ET_SINT, 1, 0, ""},
        {"Boolean", true, ET_BOOL, 1, 0, ""},
        {"VARCHAR(0)", false, ET_STRING, 1, 302, ""},
        {"VarChar(65536)", false, ET_STRING, 1, 302, ""},
        {"VarChar(99999999999999999999)", false, ET_STRING, 1, 302, ""},
        {"VarChar", false, ET_STRING, 1, 101, "'('"},
        {"VarChar(x)", false, ET_STRING, 1, 101, "'String Length'"},
        {"VarChar(5", false, ET_STRING, 5, 101, "')'"},
        {"Bogus", false, ET_UNDEFINED, 1, 301, "'Bogus'"},
        {"5", false, ET_UNDEFINED, 1, 101, "'Type Name'"},
    };
    for (Case const& c : cases) {
        TextInputZVString input(c.m_pText, "Test");
        COutputLogToRawList log;
        CSqlParseContext context(&input, &log);
        // Each row gets its own object, since a failed parse may leave a type or length behind.
        CSqlValueType type;
        EXPECT_EQ(type.ParseSqlValueType(context), c.m_bOk) << c.m_pText;
        EXPECT_EQ(type.GetType(), c.m_Type) << c.m_pText;
        EXPECT_EQ(type.GetLength(), c.m_Length) << c.m_pText;
        if (!c.m_bOk) {
            // Stops the test before the null entry would be dereferenced.
            ASSERT_NE(log.GetFirstEntry(), nullptr) << c.m_pText;
            EXPECT_EQ(log.GetFirstEntry()->m_Code, c.m_Code) << c.m_pText;
            // An empty expected text is found in any string, so the 302 rows check the code alone.
            EXPECT_NE(log.GetFirstEntry()->m_Text.find(c.m_pExpected), std::string::npos)
                << c.m_pText << ": " << log.GetFirstEntry()->m_Text;
        }
    }
}

TEST(SqlValueType, NamesAndDeclarations)
{
    auto declaration = [](CSqlValueType const& type) {
        CTextOutputString out;
        type.GetDeclaration(out);
        return out.GetString();
    };
    EXPECT_EQ(declaration(CSqlValueType(ET_WSTRING, 254)), "WVarChar(254)");
    EXPECT_EQ(declaration(CSqlValueType(ET_STRING, 32)), "VarChar(32)");
    EXPECT_EQ(declaration(CSqlValueType(ET_UDINT)), "UInteger");
    EXPECT_EQ(declaration(CSqlValueType(ET_DATE_AND_TIME)), "Timestamp");

    struct Case {
        ElementaryType m_Type;
        int m_Mask;
        bool m_bUnsigned;
        char const* m_pName;
    };
    // Bit n of the mask turns the type with enum value n into "VarChar", ahead of its own name:
    // ET_UDINT with 1 << 9 is no longer "UInteger". The unsigned flag chooses between names such
    // as "Integer" and "UInteger". The last row shifts an unsigned 1, because 1 << 31 doesn't fit
    // a positive int.
    Case const cases[] = {
        {ET_UDINT, 0, false, "Integer"},  {ET_UDINT, 0, true, "UInteger"}, {ET_UDINT, 1 << 9, true, "VarChar"},
        {ET_BYTE, 0, true, "TinyUInt"},   {ET_WORD, 0, false, "SmallInt"}, {ET_LWORD, 0, true, "BigUInt"},
        {ET_STRING, 0, false, "VarChar"}, {ET_WSTRING, 0, false, "WVarChar"}, {ET_UNDEFINED, 0, false, "Null"},
        {ET_ANY_INT, 0, false, "Integer"}, {ET_ANY_MAGNITUDE, 0, false, "Integer/Real/Interval"},
        {ET_ANY_NUM, 0, false, "Integer/Real"}, {ET_ANY_BIT, 0, false, "Unknown"}, {ET_POINTER, 0, false, "Unknown"},
        {ET_ANY_NUM, static_cast<int>(1u << 31), false, "VarChar"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(CSqlValueType(c.m_Type).GetSqlTypeName(c.m_Mask, c.m_bUnsigned), c.m_pName) << c.m_Type;

    // Assigning a bare elementary type also resets the length: 254 for a string, 1 for a number,
    // so no length survives from the earlier type.
    CSqlValueType assigned;
    assigned = ET_STRING;
    EXPECT_EQ(assigned.GetLength(), 254u);
    assigned = ET_DINT;
    EXPECT_EQ(assigned.GetLength(), 1u);
    // Strings need two bytes beyond their characters: 32 + 2 = 34 for STRING, and 10 * 2 + 2 = 22
    // for WSTRING with two bytes per character.
    EXPECT_EQ(CSqlValueType(ET_STRING, 32).GetRawDataSize(), 34u);
    EXPECT_EQ(CSqlValueType(ET_WSTRING, 10).GetRawDataSize(), 22u);
    EXPECT_EQ(CSqlValueType(ET_DINT).GetRawDataSize(), 4u);
    EXPECT_STREQ(CSqlValueType(ET_WSTRING, 5).GetLiteralPrefix(), "'");
    EXPECT_STREQ(CSqlValueType(ET_DINT).GetLiteralSuffix(), "");
}

TEST(SqlValueType, OdbcAnswers)
{
    // Concise, buffer length, column size, display size, radix, scale (-1
    // none), unsigned: the catalogue constants of each type.
    struct Row {
        ElementaryType m_Type;
        uint32_t m_Length;
        int m_Concise, m_Buffer, m_Column, m_Display, m_Radix, m_Scale, m_Unsigned, m_OdbcType, m_Interval;
    };
    // For dates, times and intervals the concise type is the general type times ten plus the
    // interval code: 9 * 10 + 2 = 92 and 10 * 10 + 10 = 110. Wide strings need two buffer bytes
    // per character, 40 giving 80. At length 65535 the column and display sizes become -1, while
    // the buffer length is still the real 131070.
    Row const rows[] = {
        {ET_BOOL, 1, -7, 1, 1, 5, 10, 0, -1, -7, 0},
        {ET_SINT, 1, -6, 1, 3, 4, 10, 0, 0, -6, 0},
        {ET_USINT, 1, -6, 1, 3, 3, 10, 0, 1, -6, 0},
        {ET_BYTE, 1, -6, 1, 3, 5, 10, 0, 1, -6, 0},
        {ET_INT, 1, 5, 2, 5, 6, 10, 0, 0, 5, 0},
        {ET_UINT, 1, 5, 2, 5, 5, 10, 0, 1, 5, 0},
        {ET_WORD, 1, 5, 2, 5, 7, 10, 0, 1, 5, 0},
        {ET_DINT, 1, 4, 4, 10, 11, 10, 0, 0, 4, 0},
        {ET_UDINT, 1, 4, 4, 10, 10, 10, 0, 1, 4, 0},
        {ET_DWORD, 1, 4, 4, 10, 11, 10, 0, 1, 4, 0},
        {ET_LINT, 1, -5, 8, 19, 20, 10, 0, 0, -5, 0},
        {ET_ULINT, 1, -5, 8, 20, 20, 10, 0, 1, -5, 0},
        {ET_LWORD, 1, -5, 8, 20, 19, 10, 0, 1, -5, 0},
        {ET_REAL, 1, 7, 4, 24, 13, 2, -1, 0, 7, 0},
        {ET_LREAL, 1, 8, 8, 53, 22, 2, -1, 0, 8, 0},
        {ET_TIME, 1, 110, 34, 16, 24, 0, 3, -1, 10, 10},
        {ET_TIME_OF_DAY, 1, 92, 6, 12, 12, 0, 3, -1, 9, 2},
        {ET_DATE, 1, 91, 6, 10, 10, 0, 0, -1, 9, 1},
        {ET_DATE_AND_TIME, 1, 93, 16, 23, 23, 0, 3, -1, 9, 3},
        {ET_STRING, 40, 12, 40, 40, 40, 0, -1, -1, 12, 0},
        {ET_WSTRING, 40, -9, 80, 40, 40, 0, -1, -1, -9, 0},
        {ET_WSTRING, 65535, -9, 131070, -1, -1, 0, -1, -1, -9, 0},
        {ET_UNDEFINED, 1, 0, 0, 0, 0, 0, -1, -1, 0, 0},
        {ET_POINTER, 1, 0, 0, 0, 0, 0, -1, -1, 0, 0},
    };
    for (Row const& r : rows) {
        CSqlValueType const type(r.m_Type, r.m_Length);
        EXPECT_EQ(type.GetODBCConciseType(0), r.m_Concise) << r.m_Type;
        EXPECT_EQ(type.GetODBCBufferLength(0), r.m_Buffer) << r.m_Type;
        EXPECT_EQ(type.GetODBCColumnSize(0), r.m_Column) << r.m_Type;
        EXPECT_EQ(type.GetODBCDisplaySize(0), r.m_Display) << r.m_Type;
        EXPECT_EQ(type.GetODBCColumnSizeRadix(0), r.m_Radix) << r.m_Type;
        // The odd starting value proves that the getter writes the scale even when it returns
        // false, in which case it stores 0.
        short scale = 99;
        EXPECT_EQ(type.GetODBCScale(0, scale), r.m_Scale >= 0) << r.m_Type;
        EXPECT_EQ(scale, r.m_Scale >= 0 ? r.m_Scale : 0) << r.m_Type;
        // Three answers are possible: 1 for unsigned, 0 for signed and -1 where the question
        // doesn't apply, as for BOOL and strings.
        EXPECT_EQ(type.GetODBCUnsigned(0), r.m_Unsigned) << r.m_Type;
        EXPECT_EQ(type.GetODBCType(0), r.m_OdbcType) << r.m_Type;
        EXPECT_EQ(type.GetODBCDatetimeIntervalCode(0), r.m_Interval) << r.m_Type;
    }

    // A type masked as VarChar answers as text of its display width.
    CSqlValueType const masked(ET_DATE_AND_TIME);
    // The enum value is the bit position, so this mask selects just the one type. Unmasked, the
    // table above gives 93, a buffer of 16 and interval code 3; masked, the answers are 12, 23 and
    // 0.
    int const mask = 1 << ET_DATE_AND_TIME;
    EXPECT_EQ(masked.GetODBCConciseType(mask), 12);
    EXPECT_EQ(masked.GetODBCType(mask), 12);
    EXPECT_EQ(masked.GetODBCBufferLength(mask), 23);
    EXPECT_EQ(masked.GetODBCColumnSize(mask), 23);
    EXPECT_EQ(masked.GetODBCDatetimeIntervalCode(mask), 0);
    EXPECT_EQ(masked.GetODBCColumnSizeRadix(mask), 0);
    short scale = 5;
    EXPECT_FALSE(masked.GetODBCScale(mask, scale));
    EXPECT_EQ(scale, 0);
}

TEST(SqlValueType, CanCompareWith)
{
    struct Case {
        ElementaryType m_A, m_B;
        bool m_bComparable;
    };
    // Numbers compare with each other, BOOL and WORD included, and so do narrow and wide strings.
    // ET_UNDEFINED compares with a string and with a date. The time types are stricter: a date
    // doesn't compare with a timestamp, nor an interval with an integer.
    Case const cases[] = {
        {ET_BOOL, ET_DINT, true},     {ET_DINT, ET_STRING, false},    {ET_UNDEFINED, ET_STRING, true},
        {ET_DATE, ET_UNDEFINED, true}, {ET_STRING, ET_WSTRING, true}, {ET_LREAL, ET_WORD, true},
        {ET_DATE, ET_DATE, true},     {ET_DATE, ET_DATE_AND_TIME, false}, {ET_TIME, ET_DINT, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(CSqlValueType(c.m_A).CanCompareWith(CSqlValueType(c.m_B)), c.m_bComparable) << c.m_A << "," << c.m_B;
        // The swapped call requires the relation to be symmetric.
        EXPECT_EQ(CSqlValueType(c.m_B).CanCompareWith(CSqlValueType(c.m_A)), c.m_bComparable) << c.m_B << "," << c.m_A;
    }
}

TEST(SqlValueType, Record)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    // A length above 255 shows the byte order: 300 is 0x012C and is stored low byte first as 2C 01
    // 00 00.
    CSqlValueType(ET_WSTRING, 300).Save(out);
    ASSERT_EQ(out.GetTotalDataSize(), 8u);
    // The returned array is owned here. It is declared before the reader and so outlives it.
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    unsigned char const expected[] = {1, 0, 21, 0, 0x2C, 0x01, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.get(), expected, sizeof expected));
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), 8);
    CSqlValueType loaded;
    loaded.Load(in);
    EXPECT_EQ(loaded, CSqlValueType(ET_WSTRING, 300));
}

}  // namespace ZV_TEST_FILE_ID
