// Results that must not depend on how the executor reaches the rows, and
// result types that must match the values returned: one table with a
// column of each numeric width, read through an index, through a range
// column the table filters itself, and by a plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "DataFormatSettings.h"
#include "OutputLog.h"
#include "SqlColumn.h"
#include "SqlCommandOnServer.h"
#include "SqlParameterValue.h"
#include "TextOutputString.h"
#include "ZVTestSqlTables.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

struct ColumnSpec {
    char const* m_Name;
    ElementaryType m_Type;
};

// Id first; every column may be changed.
ColumnSpec const g_Columns[] = {
    {"Id", ET_DINT},  {"I8", ET_SINT},  {"U8", ET_USINT}, {"I16", ET_INT},   {"U16", ET_UINT},
    {"I32", ET_DINT}, {"U32", ET_UDINT}, {"I64", ET_LINT}, {"U64", ET_ULINT}, {"F32", ET_REAL},
    {"F64", ET_LREAL}, {"S", ET_STRING},  {"W", ET_WSTRING}, {"T", ET_DATE_AND_TIME},
};
constexpr size_t ColumnCount = std::size(g_Columns);
constexpr size_t FirstNumber = 1;   // I8 .. F64
constexpr size_t LastNumber = 10;

CSqlValue Int(int64_t value, ElementaryType type) { return CSqlValue(value, type); }
CSqlValue Unsigned(uint64_t value, ElementaryType type) { return CSqlValue(value, type); }
CSqlValue Real(float value) { return CSqlValue(value); }
CSqlValue Double(double value) { return CSqlValue(value); }

// The value as "TYPE text", reals with every digit.
std::string Describe(CSqlValue const& value)
{
    if (value.IsNull())
        return "NULL";
    std::string text;
    char buffer[64];
    if (value.GetType() == ET_REAL) {
        std::snprintf(buffer, sizeof(buffer), "%.9g", double(value.GetREAL()));
        text = buffer;
    } else if (value.GetType() == ET_LREAL) {
        std::snprintf(buffer, sizeof(buffer), "%.17g", value.GetLREAL());
        text = buffer;
    } else if (value.GetType() == ET_STRING || value.GetType() == ET_WSTRING) {
        value.GetStringValue(text);
    } else {
        CTextOutputString out;
        value.GetAsText(nullptr, out);
        text = out.GetString();
    }
    return std::string(CValueType::GetTypeName(value.GetType(), false)) + " " + text;
}

class SqlConsistency : public ::testing::Test {
public:
    struct Outcome {
        bool m_bPrepared = false;
        bool m_bExecuted = false;
        std::string m_Rows;      // "TYPE value, TYPE value; ..." per row
        std::string m_Types;     // the declared result column types, "DINT, LREAL"
        uint32_t m_Modified = 0;
        std::string m_Log;
    };

protected:
    SqlConsistency()
    {
        m_Base = {
            Row(1, {Int(100, ET_SINT), Unsigned(200, ET_USINT), Int(-300, ET_INT), Unsigned(60000, ET_UINT),
                    Int(5, ET_DINT), Unsigned(4000000000u, ET_UDINT), Int(9007199254740993LL, ET_LINT),
                    Unsigned(18446744073709551615ULL, ET_ULINT), Real(0.5f), Double(0.5)}),
            Row(2, {Int(-1, ET_SINT), Unsigned(0, ET_USINT), Int(16385, ET_INT), Unsigned(1, ET_UINT),
                    Int(16777217, ET_DINT), Unsigned(16777217u, ET_UDINT), Int(-9007199254740993LL, ET_LINT),
                    Unsigned(9007199254740993ULL, ET_ULINT), Real(16777216.0f), Double(9007199254740992.0)}),
            Row(3, {Int(-128, ET_SINT), Unsigned(255, ET_USINT), Int(32767, ET_INT), Unsigned(65535, ET_UINT),
                    Int(-2147483647 - 1, ET_DINT), Unsigned(0, ET_UDINT), Int(4611686018427387905LL, ET_LINT),
                    Unsigned(0, ET_ULINT), Real(std::nanf("")), Double(HUGE_VAL)}),
            Row(4, {Int(7, ET_SINT), Unsigned(7, ET_USINT), Int(7, ET_INT), Unsigned(7, ET_UINT), Int(7, ET_DINT),
                    Unsigned(7, ET_UDINT), Int(7, ET_LINT), Unsigned(7, ET_ULINT), Real(7.0f), Double(7.0)}),
            Row(5, {}),
            Row(6, {Int(127, ET_SINT), Unsigned(1, ET_USINT), Int(-32768, ET_INT), Unsigned(0, ET_UINT),
                    Int(16777216, ET_DINT), Unsigned(16777216u, ET_UDINT), Int(9007199254740992LL, ET_LINT),
                    Unsigned(9007199254740992ULL, ET_ULINT), Real(0.1f), Double(0.1)}),
            Row(7, {Int(0, ET_SINT), Unsigned(128, ET_USINT), Int(-1, ET_INT), Unsigned(32768, ET_UINT),
                    Int(-16777217, ET_DINT), Unsigned(2147483648u, ET_UDINT), Int(-1, ET_LINT),
                    Unsigned(9223372036854775808ULL, ET_ULINT), Real(-16777218.0f), Double(-0.0)}),
        };
        m_Base[0][11] = CSqlValue("a", ET_STRING);
        m_Base[0][12] = CSqlValue("x", ET_WSTRING);
        m_Base[1][11] = CSqlValue("", ET_STRING);
        m_Base[0][13] = CSqlValue(int64_t(13354819320000LL), ET_DATE_AND_TIME);

        AddTable("Data", true, -1);
        AddTable("Plain", false, -1);
        for (size_t c = FirstNumber; c <= LastNumber; ++c)
            AddTable(std::string("R") + g_Columns[c].m_Name, false, int(c));
    }

    static std::vector<CSqlValue> Row(int32_t id, std::vector<CSqlValue> numbers)
    {
        std::vector<CSqlValue> row(ColumnCount);
        row[0] = CSqlValue(id, ET_DINT);
        for (size_t i = 0; i < numbers.size(); ++i)
            row[FirstNumber + i] = numbers[i];
        return row;
    }

    // T.<name>: indexed, one index per column (the first unique); or with
    // a range column the table filters itself; or neither.
    void AddTable(std::string const& name, bool indexed, int rangeColumn)
    {
        auto& table = m_Sources.m_pSource->AddSqlTable("T", name, SqlTableTypeTable);
        table.m_Metadata.m_bUpdateAllowed = true;
        table.m_Metadata.m_bInsertAndDeleteAllowed = true;
        for (size_t c = 0; c < ColumnCount; ++c) {
            bool const text = g_Columns[c].m_Type == ET_STRING || g_Columns[c].m_Type == ET_WSTRING;
            table.m_Columns.AddColumn(&table.m_Metadata, g_Columns[c].m_Name,
                                      CSqlValueType(g_Columns[c].m_Type, text ? 32 : 1),
                                      4 | (int(c) == rangeColumn ? 2 : 0));
        }
        FakeSqlTables::Table& rows = Rows(name);
        if (indexed) {
            for (size_t c = 0; c < ColumnCount; ++c) {
                m_IndexNames.push_back(std::string("By") + g_Columns[c].m_Name);
                table.m_Indexes.AddIndex(m_IndexNames.back().c_str(), c == 0, static_cast<unsigned short>(c));
                rows.m_IndexColumns.push_back({uint32_t(c)});
            }
        }
        rows.m_FilterColumn = rangeColumn;
        rows.m_Rows = m_Base;
    }

    FakeSqlTables::Table& Rows(std::string const& name) { return m_Sources.m_pSource->Rows("T", name); }

    // Prepares and executes; every non-NULL value returned must be of its
    // column's declared type.
    Outcome Run(std::string const& sql, std::vector<SqlParameterValue> const& parameters = {})
    {
        COutputLogToString log;
        Outcome outcome;
        auto* command = new SqlCommandOnServer(&m_Settings, "user", INT64_MAX, 0, true);
        command->AddRef();
        outcome.m_bPrepared = command->Prepare(m_Sources.m_List, sql, false, &log);
        if (outcome.m_bPrepared) {
            for (uint32_t c = 0; c < command->GetResultColumnCount(); ++c)
                outcome.m_Types += std::string(c == 0 ? "" : ", ") +
                                   CValueType::GetTypeName(command->GetResultColumn(c)->GetType(), false);
            outcome.m_bExecuted = command->Execute(nullptr, &log, nullptr, uint32_t(parameters.size()),
                                                   parameters.empty() ? nullptr : parameters.data());
        }
        while (outcome.m_bExecuted && command->FetchRecord()) {
            outcome.m_Rows += outcome.m_Rows.empty() ? "" : "; ";
            for (uint32_t c = 0; c < command->GetResultColumnCount(); ++c) {
                CSqlValue value;
                EXPECT_EQ(command->GetResultColumnValue(c, value), SqlColumnValueOk);
                outcome.m_Rows += (c == 0 ? "" : ", ") + Describe(value);
                if (!value.IsNull())
                    EXPECT_EQ(value.GetType(), command->GetResultColumn(c)->GetType())
                        << sql << ": column " << c << " declared "
                        << CValueType::GetTypeName(command->GetResultColumn(c)->GetType(), false) << ", value "
                        << Describe(value);
            }
        }
        outcome.m_Modified = command->GetModifiedRowCount();
        outcome.m_Log = log.GetOutputLog();
        command->Release();
        return outcome;
    }

    // The Ids left in a table, in order.
    std::string Ids(std::string const& name)
    {
        std::string ids;
        for (auto const& row : Rows(name).m_Rows)
            ids += std::to_string(row[0].GetDINT()) + " ";
        return ids;
    }

    CDataFormatSettings m_Settings;
    FakeSqlTables::SourceList m_Sources;
    std::vector<std::vector<CSqlValue>> m_Base;
    std::deque<std::string> m_IndexNames;
};

std::string Replace(std::string text, std::string const& table)
{
    size_t const at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, table);
}

// A key that several column values promote to alike finds every one of
// them, through an index, a range column or a scan.
TEST_F(SqlConsistency, IndexAndRangeFindWhatTheScanFinds)
{
    struct Case {
        char const* m_Sql;       // "{}" is the table
        char const* m_Table;     // the table with the index or the range column
        char const* m_Expected;  // the Ids, or for DELETE the count and the Ids left
    };
    Case const cases[] = {
        {"SELECT Id FROM T.{} WHERE I64 = 9007199254740992.0 ORDER BY Id", "Data", "DINT 1; DINT 6"},
        {"SELECT Id FROM T.{} WHERE I32 = CAST(16777217 AS Real) ORDER BY Id", "Data", "DINT 2; DINT 6"},
        {"SELECT Id FROM T.{} WHERE U32 = CAST(16777217 AS Real) ORDER BY Id", "Data", "DINT 2; DINT 6"},
        {"SELECT Id FROM T.{} WHERE U64 = 9007199254740992.0 ORDER BY Id", "Data", "DINT 2; DINT 6"},
        {"SELECT Id FROM T.{} WHERE I32 <= CAST(16777217 AS Real) AND I32 > 16000000 ORDER BY Id", "RI32",
         "DINT 2; DINT 6"},
        {"SELECT Id FROM T.{} WHERE I64 >= 9007199254740992.0 AND I64 < 1e18 ORDER BY Id", "RI64",
         "DINT 1; DINT 6"},
        {"SELECT Id FROM T.{} WHERE I64 BETWEEN -9007199254740992.0 AND 0 ORDER BY Id", "RI64", "DINT 2; DINT 7"},
        {"SELECT Id FROM T.{} WHERE I64 = ? ORDER BY Id", "Data", "DINT 1"},
        // Exact promotions still go to the index and find the same rows.
        {"SELECT Id FROM T.{} WHERE I16 = 16385.0", "Data", "DINT 2"},
        {"SELECT Id FROM T.{} WHERE U32 = 4000000000.0", "Data", "DINT 1"},
        {"SELECT Id FROM T.{} WHERE F32 = 0.5", "Data", "DINT 1"},
    };
    std::vector<SqlParameterValue> const parameters = {{"", Int(9007199254740993LL, ET_LINT)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        Outcome const indexed = Run(Replace(c.m_Sql, c.m_Table), parameters);
        Outcome const scanned = Run(Replace(c.m_Sql, "Plain"), parameters);
        ASSERT_TRUE(scanned.m_bExecuted) << scanned.m_Log;
        EXPECT_EQ(scanned.m_Rows, c.m_Expected);
        ASSERT_TRUE(indexed.m_bExecuted) << indexed.m_Log;
        EXPECT_EQ(indexed.m_Rows, c.m_Expected);
    }
    // A DELETE through the index deletes what the scan deletes.
    for (char const* table : {"Data", "Plain", "RI64"}) {
        SCOPED_TRACE(table);
        Outcome const deleted = Run(Replace("DELETE FROM T.{} WHERE I64 = 9007199254740992.0", table));
        ASSERT_TRUE(deleted.m_bExecuted) << deleted.m_Log;
        EXPECT_EQ(deleted.m_Modified, 2u);
        EXPECT_EQ(Ids(table), "2 3 4 5 7 ");
    }
}

// Generated statements over every numeric column, with keys written as
// integers, reals and casts near the stored values: each gives the same
// outcome with an index, with a range column and by a scan.
TEST_F(SqlConsistency, GeneratedStatementsAgreeWithAndWithoutIndexes)
{
    std::vector<std::string> values = {"NULL", "0", "-0.0", "0.5", "1e300", "-1e300", "?"};
    for (auto const& row : m_Base)
        for (size_t c = FirstNumber; c <= LastNumber; ++c) {
            CSqlValue const& value = row[c];
            if (value.IsNull())
                continue;
            char buffer[64];
            if (value.GetType() == ET_REAL || value.GetType() == ET_LREAL) {
                double const d = value.GetType() == ET_REAL ? double(value.GetREAL()) : value.GetLREAL();
                if (!std::isfinite(d))
                    continue;
                std::snprintf(buffer, sizeof(buffer), "%.17e", d);
                values.push_back(buffer);
                std::snprintf(buffer, sizeof(buffer), "CAST(%.9e AS Real)", d);
                values.push_back(buffer);
                continue;
            }
            CTextOutputString out;
            value.GetAsText(nullptr, out);
            std::string const text = out.GetString();
            values.push_back(text);
            values.push_back(text + ".0");
            values.push_back("CAST(" + text + " AS Real)");
            values.push_back("CAST(" + text + " AS Double)");
            values.push_back(text + " + 1");
            values.push_back(text + " - 1");
            values.push_back(text + ".5");
        }
    char const* const operators[] = {"=", "<", "<=", ">", ">=", "<>"};
    std::mt19937 random(20240301);
    auto const pick = [&](size_t count) { return size_t(random() % count); };
    auto const column = [&] { return FirstNumber + pick(LastNumber - FirstNumber + 1); };
    struct Term {
        size_t m_Column;
        std::string m_Text;
    };
    auto const term = [&] {
        size_t const c = column();
        std::string const name = g_Columns[c].m_Name;
        std::string const value = values[pick(values.size())];
        switch (pick(4)) {
        case 0: return Term{c, value + " " + operators[pick(6)] + " " + name};
        case 1: return Term{c, name + " BETWEEN " + value + " AND " + values[pick(values.size())]};
        default: return Term{c, name + " " + operators[pick(6)] + " " + value};
        }
    };
    ElementaryType const parameterTypes[] = {ET_LREAL, ET_REAL, ET_LINT, ET_DINT, ET_STRING};
    unsigned compared = 0;
    for (int i = 0; i < 500; ++i) {
        Term const first = term();
        std::string where = first.m_Text;
        if (pick(2) == 0)
            where += " AND " + term().m_Text;
        // A random numeric value for every "?".
        std::vector<SqlParameterValue> parameters;
        for (size_t at = where.find('?'); at != std::string::npos; at = where.find('?', at + 1)) {
            CSqlValue const& source = m_Base[pick(m_Base.size())][column()];
            CSqlValue value = source;
            CErrorLogToNull quiet;
            if (!value.IsNull() && !value.ChangeType(quiet, ErrorLocationNull(), parameterTypes[pick(5)]))
                value = source;
            parameters.push_back({"", value});
        }
        std::string const range = std::string("R") + g_Columns[first.m_Column].m_Name;
        std::string sql;
        switch (pick(3)) {
        case 0: sql = "DELETE FROM T.{} WHERE " + where; break;
        case 1: sql = "UPDATE T.{} SET S = 'u' WHERE " + where; break;
        default: sql = "SELECT Id FROM T.{} WHERE " + where + " ORDER BY Id"; break;
        }
        SCOPED_TRACE(sql);
        std::vector<Outcome> outcomes;
        for (std::string const& table : {std::string("Plain"), std::string("Data"), range}) {
            Rows(table).m_Rows = m_Base;
            outcomes.push_back(Run(Replace(sql, table), parameters));
            outcomes.back().m_Rows += " | " + std::to_string(outcomes.back().m_Modified) + " | " + Ids(table);
        }
        for (size_t k = 1; k < outcomes.size(); ++k) {
            EXPECT_EQ(outcomes[k].m_bPrepared, outcomes[0].m_bPrepared) << outcomes[k].m_Log;
            EXPECT_EQ(outcomes[k].m_bExecuted, outcomes[0].m_bExecuted) << outcomes[k].m_Log << outcomes[0].m_Log;
            EXPECT_EQ(outcomes[k].m_Rows, outcomes[0].m_Rows) << k;
        }
        if (outcomes[0].m_bExecuted)
            ++compared;
        if (HasFailure())
            break;
    }
    // Most statements run (the rest fail alike, e.g. a cast out of range).
    EXPECT_GT(compared, 300u);
}

// Regression rows: a statement, its parameters, and the rows with their
// types and the declared result types; or, for a statement Prepare
// refuses, a part of its message.
struct FaultCase {
    char const* m_Sql;
    std::vector<SqlParameterValue> m_Parameters;
    bool m_bRuns;
    char const* m_Expected;
    char const* m_Types;
};

void ExpectOutcome(FaultCase const& c, SqlConsistency::Outcome const& outcome)
{
    SCOPED_TRACE(c.m_Sql);
    if (c.m_bRuns) {
        ASSERT_TRUE(outcome.m_bExecuted) << outcome.m_Log;
        EXPECT_EQ(outcome.m_Rows, c.m_Expected);
        EXPECT_EQ(outcome.m_Types, c.m_Types);
    } else {
        EXPECT_FALSE(outcome.m_bPrepared) << outcome.m_Rows;
        EXPECT_NE(outcome.m_Log.find(c.m_Expected), std::string::npos) << outcome.m_Log;
    }
}

// An untyped parameter takes the type of the operand it meets (a TIME next
// to a date and time, a function's declared argument type); where nothing
// tells its type Prepare refuses the statement.
TEST_F(SqlConsistency, ParametersTakeTheTypeOfWhatTheyMeet)
{
    CSqlValue const one = Int(1, ET_DINT);
    FaultCase const cases[] = {
        {"SELECT Id FROM T.Data WHERE I32 + ? > 5 ORDER BY Id", {{"", one}}, true,
         "DINT 1; DINT 2; DINT 4; DINT 6", "DINT"},
        {"SELECT Id FROM T.Data WHERE ? * 2 = I32 - 3 ORDER BY Id", {{"", one}}, true, "DINT 1", "DINT"},
        {"SELECT I32 + ? AS A, ? - F64 AS B FROM T.Data WHERE Id = 1", {{"", CSqlValue("2", ET_STRING)}, {"", one}},
         true, "LINT 7, LREAL 0.5", "LINT, LREAL"},
        {"SELECT Id FROM T.Data WHERE T - ? < T AND T + ? > T", {{"", Int(1000, ET_DINT)}, {"", one}}, true,
         "DINT 1", "DINT"},
        {"SELECT ABS(?) FROM T.Data WHERE Id = 1", {{"", Int(-3, ET_DINT)}}, true, "LREAL 3", "LREAL"},
        // Whole numbers combine in 64 bits: SINT -3 + SINT 100 is LINT 97.
        {"SELECT ABS(? + I8) FROM T.Data WHERE Id = 1", {{"", Int(-3, ET_DINT)}}, true, "LINT 97", "LINT"},
        {"SELECT ? + ? FROM T.Data", {}, false, "(1,8-9): error 38: The type of parameter 1 cannot be told", ""},
        {"SELECT -:p FROM T.Data", {}, false, "(1,9-10): error 38: The type of parameter 1 cannot be told", ""},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));

    Outcome const update = Run("UPDATE T.Data SET I32 = I32 + ?, F64 = F64 * ? WHERE Id = 1", {{"", one}, {"", one}});
    ASSERT_TRUE(update.m_bExecuted) << update.m_Log;
    EXPECT_EQ(update.m_Modified, 1u);
    // This fake table keeps the LINT the sum gave (a real one converts it
    // to its column's type).
    EXPECT_EQ(Run("SELECT CAST(I32 AS Integer), F64 FROM T.Data WHERE Id = 1").m_Rows, "DINT 6, LREAL 0.5");
}

// ORDER BY gives a result column by its number from 1 or by its label,
// in a single SELECT as after UNION ALL; a label comes before a table
// column of the same name.
TEST_F(SqlConsistency, OrderByPositionAndLabel)
{
    FaultCase const cases[] = {
        {"SELECT Id, I32 FROM T.Data WHERE Id < 5 ORDER BY 2 DESC", {}, true,
         "DINT 2, DINT 16777217; DINT 4, DINT 7; DINT 1, DINT 5; DINT 3, DINT -2147483648", "DINT, DINT"},
        {"SELECT Id AS K, I8 FROM T.Data WHERE Id < 5 ORDER BY K DESC", {}, true,
         "DINT 4, SINT 7; DINT 3, SINT -128; DINT 2, SINT -1; DINT 1, SINT 100", "DINT, SINT"},
        {"SELECT I16 AS I8, Id FROM T.Data WHERE Id < 5 ORDER BY I8, 2", {}, true,
         "INT -300, DINT 1; INT 7, DINT 4; INT 16385, DINT 2; INT 32767, DINT 3", "INT, DINT"},
        {"SELECT Id FROM T.Data ORDER BY 1 DESC FETCH FIRST 2 ROWS ONLY", {}, true, "DINT 7; DINT 6", "DINT"},
        {"SELECT * FROM T.Data WHERE Id < 3 ORDER BY 6 DESC", {}, true, "", ""},
        {"SELECT Id FROM T.Data WHERE Id < 4 ORDER BY I8 + 0", {}, true, "DINT 3; DINT 2; DINT 1", "DINT"},
        {"SELECT Id FROM T.Data ORDER BY 2", {}, false, "(1,32-33): error 39: ORDER BY 2 names no result column", ""},
        {"SELECT Id FROM T.Data ORDER BY 0", {}, false, "error 39: ORDER BY 0 names no result column", ""},
    };
    for (FaultCase const& c : cases) {
        Outcome const outcome = Run(c.m_Sql, c.m_Parameters);
        if (std::string(c.m_Sql).find('*') != std::string::npos) {
            // Every column; row 2 (I32 16777217) before row 1 (5).
            ASSERT_TRUE(outcome.m_bExecuted) << outcome.m_Log;
            EXPECT_EQ(outcome.m_Rows.substr(0, 7), "DINT 2,") << outcome.m_Rows;
            continue;
        }
        ExpectOutcome(c, outcome);
    }
}

// INSERT ... VALUES has no row to read a column from: Prepare refuses
// column references there, wherever they stand in the value.
TEST_F(SqlConsistency, InsertValuesReadNoColumn)
{
    FaultCase const cases[] = {
        {"INSERT INTO T.Data (Id, I32) VALUES (3, I32 + 1)", {}, false,
         "(1,41-44): error 40: VALUES cannot read column 'I32'.", ""},
        {"INSERT INTO T.Data (Id, S) VALUES (9, UPPER(Data.S))", {}, false,
         "(1,45-49): error 40: VALUES cannot read column 'S'.", ""},
        {"INSERT INTO T.Data (Id, I8) VALUES (4 + 5, ?)", {{"", Int(5, ET_DINT)}}, true, "", ""},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
    EXPECT_EQ(Run("SELECT I8 FROM T.Data WHERE Id = 9").m_Rows, "SINT 5");
    EXPECT_EQ(Ids("Data"), "1 2 3 4 5 6 7 9 ");
}

// A UNION ALL column has the type its branches' types promote to; every
// branch's values come in that type, and ORDER BY sorts them by value.
TEST_F(SqlConsistency, UnionValuesTakeTheColumnType)
{
    FaultCase const cases[] = {
        {"SELECT I32 FROM T.Data WHERE Id = 1 UNION ALL SELECT I8 FROM T.Data WHERE Id = 1 ORDER BY 1", {}, true,
         "DINT 5; DINT 100", "DINT"},
        {"SELECT F64 FROM T.Data WHERE Id = 1 UNION ALL SELECT I32 FROM T.Data WHERE Id = 4 ORDER BY 1 DESC", {},
         true, "LREAL 7; LREAL 0.5", "LREAL"},
        {"SELECT I32 FROM T.Data WHERE Id = 4 UNION ALL SELECT F64 FROM T.Data WHERE Id = 1 ORDER BY 1 DESC", {},
         true, "LREAL 7; LREAL 0.5", "LREAL"},
        {"SELECT I8 AS K FROM T.Data WHERE Id = 1 UNION ALL SELECT I32 FROM T.Data WHERE Id = 2 ORDER BY K DESC", {},
         true, "DINT 16777217; DINT 100", "DINT"},
        {"SELECT I8 FROM T.Data WHERE Id = 1 UNION ALL SELECT U64 FROM T.Data WHERE Id = 4", {}, true,
         "ULINT 100; ULINT 7", "ULINT"},
        {"SELECT S FROM T.Data WHERE Id = 1 UNION ALL SELECT W FROM T.Data WHERE Id = 1 ORDER BY 1 DESC", {}, true,
         "WSTRING x; WSTRING a", "WSTRING"},
        {"SELECT NULL FROM T.Data WHERE Id = 1 UNION ALL SELECT I8 FROM T.Data WHERE Id < 3 ORDER BY 1", {}, true,
         "NULL; SINT -1; SINT 100", "SINT"},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

// A column given more than once is reported once, however often it
// repeats (the check reads the list once: its cost is in the benchmark).
TEST_F(SqlConsistency, RepeatedColumnsAreReportedOnce)
{
    auto const repeated = [](char const* first, char const* each, char const* last, int count) {
        std::string sql = first;
        for (int i = 0; i < count; ++i)
            sql += std::string(i == 0 ? "" : ", ") + each;
        return sql + last;
    };
    struct Case {
        std::string m_Sql;
        char const* m_Message;
    };
    Case const cases[] = {
        {"UPDATE T.Data SET I8 = 1, I16 = 2, I8 = 3, I8 = 4, I16 = 5", "(1,36-38): error 27: Column 'I8' is given more than once.\n"
                                                                      "SQL(1,52-55): error 27: Column 'I16' is given more than once.\n"},
        {repeated("UPDATE T.Data SET ", "I8 = 1", "", 300), "(1,27-29): error 27: Column 'I8' is given more than once.\n"},
        {repeated("INSERT INTO T.Data (", "I8", (") VALUES (" + repeated("", "1", ")", 300)).c_str(), 300),
         "(1,25-27): error 27: Column 'I8' is given more than once.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql.substr(0, 60));
        Outcome const outcome = Run(c.m_Sql);
        EXPECT_FALSE(outcome.m_bPrepared);
        // The message (or messages) and nothing else.
        std::string const log = outcome.m_Log;
        EXPECT_NE(log.find(c.m_Message), std::string::npos) << log.substr(0, 400);
        EXPECT_LE(log.size(), std::string(c.m_Message).size() + 40) << log.substr(0, 400);
    }
}

// Prepare declares each result column in the type of the values Execute
// gives (Run checks every value against its declaration).
TEST_F(SqlConsistency, DeclaredTypesMatchTheValues)
{
    CSqlValue const text("ab", ET_STRING);
    FaultCase const cases[] = {
        {"SELECT MOD(I8, 1000), MOD(I32, I8), MOD(I8, U64) FROM T.Data WHERE Id = 1", {}, true,
         "DINT 100, DINT 5, ULINT 100", "DINT, DINT, ULINT"},
        {"SELECT ABS(I8), ABS(-2), ROUND(F32, 1) FROM T.Data WHERE Id = 1", {}, true, "SINT 100, DINT 2, REAL 0.5",
         "SINT, DINT, REAL"},
        {"SELECT ? FROM T.Data WHERE Id = 1", {{"", text}}, true, "WSTRING ab", "WSTRING"},
        {"SELECT UPPER(?), LOWER(S) FROM T.Data WHERE Id = 1", {{"", text}}, true, "WSTRING AB, STRING a",
         "WSTRING, STRING"},
        {"SELECT S || ?, ? || W FROM T.Data WHERE Id = 1", {{"", text}, {"", text}}, true, "WSTRING aab, WSTRING abx",
         "WSTRING, WSTRING"},
        {"SELECT TO_SQL_LITERAL(I8), TO_SQL_LITERAL(?) FROM T.Data WHERE Id = 1", {{"", text}}, true,
         "STRING 100, STRING 'ab'", "STRING, STRING"},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

// What the values write as an SQL literal (and TO_SQL_LITERAL gives) reads
// back as the same value, for each date and time type.
TEST_F(SqlConsistency, DateAndTimeLiteralsReadBack)
{
    CSqlValue const values[] = {
        Int(13354819320000LL, ET_DATE_AND_TIME),   // 2024-03-01 00:02:00
        Int(13354819321234LL, ET_DATE_AND_TIME),
        Int(0, ET_DATE_AND_TIME),
        CSqlValue(uint32_t(154567), ET_DATE),
        CSqlValue(uint32_t(0), ET_DATE),
        CSqlValue(uint32_t(37805250), ET_TIME_OF_DAY),
        CSqlValue(uint32_t(86399999), ET_TIME_OF_DAY),
        CSqlValue(uint32_t(0), ET_TIME_OF_DAY),
        Int(5400500, ET_TIME),
        Int(0, ET_TIME),
        Int(1, ET_TIME),
        Int(-60000, ET_TIME),
        Int(61500, ET_TIME),
        Int(90000000, ET_TIME),
        Int(-86460000, ET_TIME),
        Int(86401000, ET_TIME),
        Int(INT64_MAX, ET_TIME),
        Int(INT64_MIN, ET_TIME),
    };
    for (CSqlValue const& value : values) {
        CTextOutputString written;
        value.GetAsSqlLiteral(written);
        SCOPED_TRACE(written.GetString());
        Outcome const read = Run("SELECT " + written.GetString() + " FROM T.Data WHERE Id = 1");
        ASSERT_TRUE(read.m_bExecuted) << read.m_Log;
        EXPECT_EQ(read.m_Rows, Describe(value));
        EXPECT_EQ(read.m_Types, CValueType::GetTypeName(value.GetType(), false));

        Outcome const function =
            Run("SELECT TO_SQL_LITERAL(" + written.GetString() + ") FROM T.Data WHERE Id = 1");
        ASSERT_TRUE(function.m_bExecuted) << function.m_Log;
        std::string const literal = function.m_Rows.substr(function.m_Rows.find(' ') + 1);
        Outcome const again = Run("SELECT " + literal + " FROM T.Data WHERE Id = 1");
        ASSERT_TRUE(again.m_bExecuted) << literal << ": " << again.m_Log;
        EXPECT_EQ(again.m_Rows, Describe(value)) << literal;
    }
    FaultCase const refused[] = {
        {"SELECT TIMESTAMP '2024-02-30 00:00:00' FROM T.Data", {}, false,
         "(1,18-39): error 41: '2024-02-30 00:00:00' is not a DATE_AND_TIME; expected 'yyyy-mm-dd hh:mm:ss.fff'.", ""},
        {"SELECT DATE '2024-3-1x' FROM T.Data", {}, false, "error 41: '2024-3-1x' is not a DATE", ""},
        {"SELECT TIME '24:00:00' FROM T.Data", {}, false, "error 41: '24:00:00' is not a TIME_OF_DAY", ""},
        {"SELECT INTERVAL '1:60' HOUR TO MINUTE FROM T.Data", {}, false,
         "(1,17-23): error 30: '1:60' is not an interval HOUR TO MINUTE.", ""},
        {"SELECT INTERVAL '1.5' HOUR FROM T.Data", {}, false, "error 30: '1.5' is not an interval HOUR.", ""},
        {"SELECT INTERVAL '9223372036854776' SECOND FROM T.Data", {}, false, "error 30:", ""},
        {"SELECT INTERVAL '1' SECOND TO MINUTE FROM T.Data", {}, false, "when expecting nothing after TO", ""},
    };
    for (FaultCase const& c : refused)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

// A bound value outside its parameter's type, or a REAL with a fraction
// for a type that holds whole numbers, is refused as the same number in a
// text is: nothing is read, changed or deleted, through an index (Data) or
// a scan (Plain) alike. Values within the type bind and find their rows.
TEST_F(SqlConsistency, ParameterValuesOutsideTheirTypeAreRefused)
{
    struct Case {
        char const* m_Sql;   // "{}" is the table
        CSqlValue m_Value;
        char const* m_Expected;   // the rows; for a refusal the message
    };
    Case const cases[] = {
        {"SELECT Id, I8 FROM T.{} WHERE I8 = ?", Int(356, ET_DINT), "The value of parameter 1 does not fit type SINT."},
        {"SELECT Id, I8 FROM T.{} WHERE I8 = ?", CSqlValue("356", ET_STRING),
         "The value of parameter 1 does not fit type SINT."},
        {"DELETE FROM T.{} WHERE Id = ?", Int(4294967297LL, ET_LINT),
         "The value of parameter 1 does not fit type DINT."},
        {"UPDATE T.{} SET S = 'u' WHERE U16 = ?", Int(-5536, ET_DINT),
         "The value of parameter 1 does not fit type UINT."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", Double(7.4), "The value of parameter 1 does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", Double(std::nan("")), "does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE I64 = ?", Unsigned(9223372036854775808ULL, ET_ULINT), "does not fit type LINT."},
        {"SELECT Id FROM T.{} WHERE U64 = ?", Int(-1, ET_LINT), "does not fit type ULINT."},
        {"SELECT Id FROM T.{} WHERE U64 = ?", Double(18446744073709551616.0), "does not fit type ULINT."},
        {"SELECT Id FROM T.{} WHERE F32 = ?", Double(1e300), "does not fit type REAL."},
        // A whole number reaches a floating-point type only when held exactly.
        {"SELECT Id FROM T.{} WHERE F32 = ?", Int(16777217, ET_DINT), "does not fit type REAL."},
        {"SELECT Id FROM T.{} WHERE F32 = ?", CSqlValue("-16777217", ET_STRING), "does not fit type REAL."},
        {"UPDATE T.{} SET F64 = ? WHERE Id = 1", Int(9007199254740993LL, ET_LINT), "does not fit type LREAL."},
        {"UPDATE T.{} SET F64 = ? WHERE Id = 1", Unsigned(18446744073709551615ULL, ET_ULINT),
         "does not fit type LREAL."},
        {"UPDATE T.{} SET F64 = ? WHERE Id = 1", CSqlValue("9007199254740993", ET_WSTRING), "does not fit type LREAL."},
        {"SELECT Id FROM T.{} WHERE F64 = ?", Unsigned(9223372036854775808ULL, ET_ULINT), ""},
        {"SELECT Id FROM T.{} WHERE F32 = ?", Int(16777216, ET_DINT), "DINT 2"},
        {"SELECT Id FROM T.{} WHERE T = ?", Int(-1, ET_LINT), "does not fit type DATE_AND_TIME."},
        {"SELECT Id FROM T.{} WHERE CAST(T AS Time) = ?", CSqlValue(uint32_t(86400000), ET_TIME_OF_DAY),
         "does not fit type TIME_OF_DAY."},
        {"SELECT Id FROM T.{} WHERE CAST(T AS Time) = ?", Int(86400000, ET_DINT), "does not fit type TIME_OF_DAY."},
        {"SELECT Id FROM T.{} WHERE CAST(T AS Time) = ?", Int(57720000, ET_DINT), "DINT 1"},
        // A timestamp 2^32 days after the first date is no DATE; the last
        // moment of the last DATE is one, and row 1's timestamp finds it.
        {"SELECT Id FROM T.{} WHERE CAST(T AS Date) = ?", Unsigned(4294967296ULL * 86400000, ET_DATE_AND_TIME),
         "does not fit type DATE."},
        {"SELECT Id FROM T.{} WHERE CAST(T AS Date) = ?",
         Unsigned(4294967296ULL * 86400000 - 1, ET_DATE_AND_TIME), ""},
        {"SELECT Id FROM T.{} WHERE CAST(T AS Date) = ?", Unsigned(13354819320000ULL + 1, ET_DATE_AND_TIME),
         "DINT 1"},
        {"UPDATE T.{} SET I8 = ? WHERE Id = 1", Int(128, ET_DINT), "does not fit type SINT."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", Double(7.0), "DINT 4"},
        {"SELECT Id FROM T.{} WHERE I8 = ?", Int(-128, ET_LINT), "DINT 3"},
        {"SELECT Id FROM T.{} WHERE U64 = ?", Double(9223372036854775808.0), "DINT 7"},
        {"SELECT Id FROM T.{} WHERE F32 = ?", Double(0.1), "DINT 6"},
        {"SELECT Id FROM T.{} WHERE U16 = ?", Int(60000, ET_DINT), "DINT 1"},
        {"SELECT Id FROM T.{} WHERE Id = ?", Unsigned(2, ET_ULINT), "DINT 2"},
        // A text is read whole, as the number it holds, never cut to its
        // leading digits; the number then fits or is refused as above.
        {"SELECT Id FROM T.{} WHERE Id = ?", CSqlValue("2abc", ET_STRING), "does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE Id = ?", CSqlValue("2abc", ET_WSTRING), "does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", CSqlValue("7.5", ET_STRING), "does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE U64 = ?", CSqlValue("0x10", ET_STRING), "does not fit type ULINT."},
        {"UPDATE T.{} SET I8 = ? WHERE Id = 1", CSqlValue("1e3", ET_STRING), "does not fit type SINT."},
        {"SELECT Id FROM T.{} WHERE F32 = ?", CSqlValue("1e39", ET_STRING), "does not fit type REAL."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", CSqlValue("", ET_STRING), "does not fit type DINT."},
        {"SELECT Id FROM T.{} WHERE I32 = ?", CSqlValue("0.7e1", ET_STRING), "DINT 4"},
        {"SELECT Id FROM T.{} WHERE I32 = ?", CSqlValue(" 7 ", ET_WSTRING), "DINT 4"},
        {"SELECT Id FROM T.{} WHERE U16 = ?", CSqlValue("6e4", ET_STRING), "DINT 1"},
        {"SELECT Id FROM T.{} WHERE Id = ?", CSqlValue("16#2", ET_STRING), "DINT 2"},
    };
    for (char const* table : {"Data", "Plain"}) {
        std::string const before = Run(Replace("SELECT * FROM T.{} ORDER BY Id", table)).m_Rows;
        for (Case const& c : cases) {
            std::string const sql = Replace(c.m_Sql, table);
            SCOPED_TRACE(sql);
            Outcome const outcome = Run(sql, {{"", c.m_Value}});
            ASSERT_TRUE(outcome.m_bPrepared) << outcome.m_Log;
            if (std::string(c.m_Expected).find("does not fit") != std::string::npos) {
                EXPECT_FALSE(outcome.m_bExecuted) << outcome.m_Rows;
                EXPECT_NE(outcome.m_Log.find(c.m_Expected), std::string::npos) << outcome.m_Log;
                EXPECT_EQ(outcome.m_Modified, 0u);
            } else {
                ASSERT_TRUE(outcome.m_bExecuted) << outcome.m_Log;
                EXPECT_EQ(outcome.m_Rows, c.m_Expected);
            }
        }
        EXPECT_EQ(Run(Replace("SELECT * FROM T.{} ORDER BY Id", table)).m_Rows, before) << table;
    }
}

// A text cast to a number is read whole and then cast as that number is;
// a text that is no number fails the execution, never cut to its leading
// digits.
TEST_F(SqlConsistency, TextCastToANumberIsReadWhole)
{
    struct Case {
        char const* m_Cast;
        char const* m_Expected;   // the row, or for a refusal the message
    } const cases[] = {
        {"CAST('1e1' AS Integer)", "DINT 10"},
        {"CAST(' 7 ' AS SmallUInt)", "UINT 7"},
        {"CAST('16#FF' AS BigUInt)", "ULINT 255"},
        {"CAST('2.5' AS Double)", "LREAL 2.5"},
        {"CAST('2abc' AS Integer)", "Could not convert '2abc' to 'a number'."},
        {"CAST('0x10' AS BigInt)", "Could not convert '0x10' to 'a number'."},
        {"CAST('1.5x' AS Real)", "Could not convert '1.5x' to 'a number'."},
    };
    for (Case const& c : cases) {
        std::string const sql = std::string("SELECT ") + c.m_Cast + " FROM T.Data WHERE Id = 1";
        SCOPED_TRACE(sql);
        Outcome const outcome = Run(sql);
        ASSERT_TRUE(outcome.m_bPrepared) << outcome.m_Log;
        if (std::string(c.m_Expected).find("Could not") != std::string::npos) {
            EXPECT_FALSE(outcome.m_bExecuted) << outcome.m_Rows;
            EXPECT_NE(outcome.m_Log.find(c.m_Expected), std::string::npos) << outcome.m_Log;
        } else {
            ASSERT_TRUE(outcome.m_bExecuted) << outcome.m_Log;
            EXPECT_EQ(outcome.m_Rows, c.m_Expected);
        }
    }
    // A text literal is never read as a number for a number column: the
    // statement is refused when it is prepared.
    FaultCase const literals[] = {
        {"SELECT Id FROM T.Data WHERE Id = '2abc'", {}, false, "cannot be compared", ""},
        {"SELECT Id FROM T.Data WHERE I32 IN (1, '1e1')", {}, false, "cannot be compared", ""},
        {"UPDATE T.Data SET I32 = '1e3' WHERE Id = 1", {}, false, "does not fit type DINT", ""},
    };
    for (FaultCase const& c : literals)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

// TO_SQL_LITERAL writes what reads back as the same value, a ULINT above
// LINT's range included, and refuses a value no literal holds: a date or a
// timestamp after the year 9999.
TEST_F(SqlConsistency, WrittenLiteralsReadBackOrAreRefused)
{
    struct Case {
        char const* m_Value;   // an expression over the row with Id 7
        bool m_bWritten;
    };
    Case const cases[] = {
        {"U64", true},   // 2^63
        {"U64 + 9223372036854775807", true},
        {"-9223372036854775808", true},
        {"TIMESTAMP '9999-12-31 23:59:59.999'", true},
        {"TIMESTAMP '9999-12-31 23:59:59.999' + INTERVAL '1' SECOND", false},
        {"DATE '9999-12-31'", true},
        {"DATE '9999-12-31' + INTERVAL '1' DAY", false},
        {"TIME '23:59:59.999'", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Value);
        std::string const from = " FROM T.Data WHERE Id = 7";
        Outcome const value = Run(std::string("SELECT ") + c.m_Value + from);
        ASSERT_TRUE(value.m_bExecuted) << value.m_Log;
        Outcome const written = Run(std::string("SELECT TO_SQL_LITERAL(") + c.m_Value + ")" + from);
        if (!c.m_bWritten) {
            EXPECT_FALSE(written.m_bExecuted) << written.m_Rows;
            EXPECT_NE(written.m_Log.find("cannot convert to an SQL Literal"), std::string::npos) << written.m_Log;
            continue;
        }
        ASSERT_TRUE(written.m_bExecuted) << written.m_Log;
        std::string const literal = written.m_Rows.substr(written.m_Rows.find(' ') + 1);
        Outcome const read = Run("SELECT " + literal + from);
        ASSERT_TRUE(read.m_bExecuted) << literal << ": " << read.m_Log;
        EXPECT_EQ(read.m_Rows, value.m_Rows) << literal;
    }
}

// A length belongs to VarChar and WVarChar only: after any other type
// name it is refused where it stands.
TEST_F(SqlConsistency, OnlyTextTypesTakeALength)
{
    FaultCase const cases[] = {
        {"SELECT CAST(Id AS Integer(5)) FROM T.Data", {}, false, "(1,26-27): error 5: Found '(' when expecting ).",
         ""},
        {"SELECT CAST(Id AS Double(3)) FROM T.Data", {}, false, "(1,25-26): error 5: Found '(' when expecting ).",
         ""},
        {"SELECT CAST(Id AS Double Precision(3)) FROM T.Data", {}, false, "Found '(' when expecting ).", ""},
        {"SELECT CAST(Id AS Boolean(1)) FROM T.Data", {}, false, "(1,26-27): error 5: Found '(' when expecting ).",
         ""},
        {"SELECT CAST(Id AS Timestamp(3)) FROM T.Data", {}, false, "Found '(' when expecting ).", ""},
        {"SELECT CAST(Id AS Integer) FROM T.Data WHERE Id = 2", {}, true, "DINT 2", "DINT"},
        {"SELECT CAST(Id AS WVarChar(3)) FROM T.Data WHERE Id = 2", {}, true, "WSTRING 2", "WSTRING"},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

// '||' cuts a result longer than a string holds at the last whole
// character: no lone UTF-8 lead byte in a STRING, no lone high surrogate
// in a WSTRING.
TEST_F(SqlConsistency, ConcatenationCutsAtAWholeCharacter)
{
    auto const repeated = [](std::string const& text, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i)
            all += text;
        return all;
    };
    auto const chain = [](std::string const& first, std::string const& each, size_t count,
                          std::string const& last = "") {
        std::string sql = "SELECT " + first;
        for (size_t i = 0; i < count; ++i)
            sql += " || " + each;
        return sql + last + " FROM T.Data WHERE Id = 1";
    };
    // 2,000 bytes of two-byte characters, joined 40 times: 80,000 bytes.
    std::string const umlauts = "'" + repeated("\xc3\xa4", 1000) + "'";
    Outcome const narrow = Run(chain(umlauts, umlauts, 39));
    ASSERT_TRUE(narrow.m_bExecuted) << narrow.m_Log.substr(0, 400);
    EXPECT_TRUE(narrow.m_Rows == "STRING " + repeated("\xc3\xa4", 32767)) << narrow.m_Rows.size();
    // 1,000 UTF-16 units of surrogate pairs, joined 70 times: 70,000 units.
    std::string const faces = "'" + repeated("\xf0\x9f\x98\x80", 500) + "'";
    Outcome const wide = Run(chain("CAST(" + faces + " AS WVarChar(1000))", faces, 69));
    ASSERT_TRUE(wide.m_bExecuted) << wide.m_Log.substr(0, 400);
    EXPECT_EQ(wide.m_Types, "WSTRING");
    EXPECT_TRUE(wide.m_Rows == "WSTRING " + repeated("\xf0\x9f\x98\x80", 32767)) << wide.m_Rows.size();

    // The text is cut once: a shorter character after the cut is not kept
    // in the room the dropped one leaves.
    std::string const few = "'" + repeated("\xc3\xa4", 20) + "'";
    for (auto const& [open, close] : {std::pair{"", ""}, std::pair{"(", ")"}}) {
        Outcome const tail = Run(chain(open + few, few, 1699, close + std::string(" || 'XYZ'")));
        ASSERT_TRUE(tail.m_bExecuted) << tail.m_Log.substr(0, 400);
        EXPECT_TRUE(tail.m_Rows == "STRING " + repeated("\xc3\xa4", 32767)) << open << tail.m_Rows.substr(65530);
    }
    std::string const someFaces = "'" + repeated("\xf0\x9f\x98\x80", 20) + "'";
    Outcome const wideTail =
        Run(chain("CAST(" + someFaces + " AS WVarChar(40))", someFaces, 1699, " || 'XYZ'"));
    ASSERT_TRUE(wideTail.m_bExecuted) << wideTail.m_Log.substr(0, 400);
    EXPECT_TRUE(wideTail.m_Rows == "WSTRING " + repeated("\xf0\x9f\x98\x80", 32767))
        << wideTail.m_Rows.substr(131070);
}

// A missing value is reported as such, not as an unsupported keyword; a
// unary plus is accepted on numbers; a CAST's type is followed by ")".
TEST_F(SqlConsistency, MessagesSayWhatIsExpected)
{
    FaultCase const cases[] = {
        {"SELECT FROM T.Data", {}, false, "(1,8-12): error 5: Found 'FROM' when expecting a value.", ""},
        {"UPDATE T.Data SET I32 = WHERE Id = 1", {}, false,
         "(1,25-30): error 5: Found 'WHERE' when expecting a value.", ""},
        {"SELECT Id FROM T.Data WHERE Id = 1 AND", {}, false, "Found 'end of text' when expecting a value.", ""},
        {"SELECT Id FROM T.Data WHERE Id IN (1, ORDER)", {}, false, "Found 'ORDER' when expecting a value.", ""},
        {"SELECT CASE WHEN Id = 1 THEN 2 END FROM T.Data", {}, false, "error 6: CASE is not supported.", ""},
        {"SELECT +Id, +F64, -+I8 FROM T.Data WHERE Id = 1", {}, true, "DINT 1, LREAL 0.5, LINT -100",
         "DINT, LREAL, LINT"},
        {"SELECT +S FROM T.Data", {}, false, "(1,8-9): error 42: A value of type STRING cannot take a sign.", ""},
        {"SELECT CAST(Id AS Double whatever 123) FROM T.Data", {}, false,
         "(1,26-34): error 5: Found 'whatever' when expecting ).", ""},
        {"SELECT CAST(Id AS VarChar(5) DROP TABLE) FROM T.Data", {}, false, "Found 'DROP' when expecting ).", ""},
        {"SELECT CAST(Id AS VarChar(5)) FROM T.Data WHERE Id = 2", {}, true, "STRING 2", "STRING"},
        {"SELECT CAST(Id AS VarChar) FROM T.Data WHERE Id = 2", {}, true, "STRING 2", "STRING"},
        {"SELECT CAST(Id AS Double Precision) FROM T.Data WHERE Id = 2", {}, true, "LREAL 2", "LREAL"},
        {"SELECT CAST(Id AS Timestamp) FROM T.Data WHERE Id = 2", {}, true, "DATE_AND_TIME 1601-01-01-00:00:00.002",
         "DATE_AND_TIME"},
    };
    for (FaultCase const& c : cases)
        ExpectOutcome(c, Run(c.m_Sql, c.m_Parameters));
}

}  // namespace ZV_TEST_FILE_ID
