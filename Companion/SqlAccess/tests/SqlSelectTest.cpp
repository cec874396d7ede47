// Execution of SELECT statements over fake tables, checked against Python's
// sqlite3 module on the same rows, plus what sqlite cannot judge: NaN, row
// limits, locks and early ends of scans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ZVTestSqlTables.h"
#include "DataFormatSettings.h"
#include "OutputLog.h"
#include "SqlColumn.h"
#include "SqlCommandOnServer.h"
#include "SqlParameterValue.h"
#include "TextOutputString.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestProcess.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Runs SQL text through Prepare, Execute and fetch over one fake table and compares the rows, as
// text, with an expected answer. For the statements both engines share, that answer comes from a
// Python script that loads the same rows into sqlite; the other tests state their rows, messages
// or plans by hand. The fixture builds the table anew for each test, so a test may change rows or
// switches freely. The fake also records how it was read (look-ups, ranges, steps, locks), and
// several tests check those records rather than the rows. The records run on from one statement to
// the next within a test unless the test resets them.
constexpr int RowCount = 60;

// Two hex digits per byte, so that text of any content can stand inside a Python string literal
// without escaping: "P_1" becomes "505f31". The unsigned char matters: a signed char of 0x80 or
// above would be widened to a negative int and print as "ffffff..", cut to "ff" by the three-byte
// buffer.
std::string Hex(std::string const& text)
{
    std::string hex;
    char buffer[3];
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof(buffer), "%02x", c);
        hex += buffer;
    }
    return hex;
}

// Plant.Pumps (Id, Name, Speed, Starts, Running) with NULLs spread over the
// rows; the same rows are loaded into sqlite.
class SqlSelect : public ::testing::Test {
protected:
    // Column positions are used as bare numbers throughout the tests: 0 Id, 1 Name, 2 Speed, 3
    // Starts, 4 Running. Adding a column in between means changing the index columns, the rows,
    // the sqlite table and the tests that write to a row directly.
    SqlSelect()
    {
        auto& pumps = m_Sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Speed", CSqlValueType(ET_LREAL), 2);   // the time column
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Starts", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Running", CSqlValueType(ET_BOOL), 0);
        // The numbers after the flag are column positions, in key order. The order of the AddIndex
        // calls also counts: the push-down test names an index by its position here, 0 for
        // ByStarts up to 3 for ByName.
        pumps.m_Indexes.AddIndex("ByStarts", false, 3);
        pumps.m_Indexes.AddIndex("ByStartsName", false, 3, 1);
        pumps.m_Indexes.AddIndex("PK", true, 0);
        pumps.m_Indexes.AddIndex("ByName", false, 1);
        // The fake's own copy of the index columns, which must list the same indexes in the same
        // order as the AddIndex calls above. The push-down test uses it to find which column type
        // a look-up key should have.
        Rows().m_IndexColumns = {{3}, {3, 1}, {0}, {1}};
        // Chosen to trouble LIKE and sorting: names holding the wildcards "_" and "%", an empty
        // string next to NULL-free text, and three spellings of pump that differ in case.
        static char const* const names[] = {"Pump_A", "pump%b", "Valve", "P_1", "Alpha", "beta", "", "PUMP"};
        for (int i = 0; i < RowCount; ++i) {
            // The five values start out as NULL, so a column whose condition below fails simply
            // stays NULL.
            std::vector<CSqlValue> row(5);
            row[0] = CSqlValue(int32_t(i), ET_DINT);
            // 5 and 8 have no common factor, so each eight rows in a row hold all eight names
            // once. Row 0 is "Pump_A", row 1 is names[5], "beta", and row 2 is names[10 % 8],
            // "Valve"; tests that keep just three rows rely on these.
            row[1] = CSqlValue(names[(i * 5) % 8], ET_STRING);
            // Speeds are quarters from -3.0 to 9.25, which a double holds exactly, so both engines
            // start from identical numbers. Row 1 gives 37 / 4 - 3 = 6.25; row 3 is the first
            // NULL.
            if (i % 7 != 3)
                row[2] = CSqlValue(double((i * 37) % 50) / 4.0 - 3.0);
            // Starts lies between -2 and 6, so it has repeats, negatives and a zero to divide by.
            // Row 2 gives 26 % 9 - 2 = 6, row 5 gives 65 % 9 - 2 = 0, and row 1 is the first NULL.
            if (i % 5 != 1)
                row[3] = CSqlValue(int32_t((i * 13) % 9 - 2), ET_DINT);
            // The NULLs of the three columns repeat every 7, 5 and 11 rows, so they fall together
            // in some rows and apart in others.
            if (i % 11 != 4)
                row[4] = CSqlValue(i % 3 == 0);
            Rows().m_Rows.push_back(row);
        }
    }

    // The rows, switches and call records of the fake. It is returned by reference, so a change
    // made through it is seen by the next statement that runs.
    FakeSqlTables::Table& Rows() { return m_Sources.m_pSource->Rows("Plant", "Pumps"); }

    // Prepares and executes; the rows as text, one line per row, values
    // separated by tabs (NULL as "NULL", reals as %.17g, BOOL as 0 or 1).
    // parameters are bound to the execution; maxRows is the client's cut.
    bool Run(std::string const& sql, std::string& out, int64_t rowLimit = INT64_MAX,
             std::vector<SqlParameterValue> const& parameters = {}, uint32_t maxRows = 0)
    {
        // Cleared first, so that after Run the log holds the messages of this statement alone; one
        // test compares the whole log with a single message.
        m_Log.Clear();
        auto* command = new SqlCommandOnServer(&m_Settings, "user", rowLimit, 0, true);
        command->AddRef();
        command->SetClientAPIMaxRows(maxRows);
        // Execute is reached only when Prepare succeeded. Run therefore returns false for a
        // refusal at either stage, and m_Log tells the reason.
        bool const ok = command->Prepare(m_Sources.m_List, sql, false, &m_Log) &&
                        command->Execute(nullptr, &m_Log, nullptr, uint32_t(parameters.size()),
                                         parameters.empty() ? nullptr : parameters.data());
        out.clear();
        // After a failure nothing is fetched and out stays empty, even if the caller passed in a
        // string with earlier rows.
        while (ok && command->FetchRecord()) {
            for (uint32_t column = 0; column < command->GetResultColumnCount(); ++column) {
                CSqlValue value;
                EXPECT_EQ(command->GetResultColumnValue(column, value), SqlColumnValueOk);
                out += (column == 0 ? "" : "\t") + Text(value);
            }
            out += "\n";
        }
        command->Release();
        return ok;
    }

    // Static because the push-down test calls it from a lambda that captures nothing. The texts
    // must match those of the script's Python function text() character for character, since
    // answers are compared as strings.
    static std::string Text(CSqlValue const& value)
    {
        char buffer[64];
        switch (value.GetType()) {
        case ET_UNDEFINED: return "NULL";
        case ET_BOOL: return value.GetBool() ? "1" : "0";
        case ET_SINT: return std::to_string(value.GetSINT());
        case ET_INT: return std::to_string(value.GetINT());
        case ET_DINT: return std::to_string(value.GetDINT());
        case ET_LINT: return std::to_string(value.GetLINT());
        case ET_LREAL:
            // 17 significant digits tell any two doubles apart, and %g drops trailing zeros: -3.0
            // gives "-3" and -1.3 gives "-1.3". Python's '.17g' format follows the same rules.
            std::snprintf(buffer, sizeof(buffer), "%.17g", value.GetLREAL());
            return buffer;
        // Strings land here, and so does any type without a case of its own.
        default: {
            std::string text;
            value.GetStringValue(text);
            return text;
        }
        }
    }

    // sqlite's answer to each query over the same rows, one block per
    // query: the rows as Run gives them. A query's parameters are a Python
    // expression (a tuple for "?", a dict for ":name").
    std::vector<std::string> SqliteAnswers(std::vector<std::pair<std::string, std::string>> const& queries)
    {
        // Builds one script that loads the rows and runs the queries in turn, so a test starts
        // Python once, not once per statement.
        std::ostringstream script;
        script << "import sqlite3, re\n"
                  "db = sqlite3.connect(':memory:')\n"
                  "db.execute('PRAGMA case_sensitive_like=ON')\n"
                  "db.execute('CREATE TABLE Pumps (Id INTEGER, Name TEXT, Speed REAL, Starts INTEGER, Running "
                  "INTEGER)')\n"
                  "rows = [\n";
        // Reads the rows as they are now, so changes a test made before the call reach sqlite too.
        // Reals must be finite here: "nan" and "inf" are not Python literals.
        for (auto const& row : Rows().m_Rows) {
            script << "(";
            for (size_t i = 0; i < row.size(); ++i) {
                // A whole-numbered real such as -3.0 is written "-3", which Python reads as an
                // int; the REAL column turns it back into a float, so it returns as a float. BOOL
                // goes in as 1 or 0, the way Text prints our own results.
                std::string text = Text(row[i]);
                if (row[i].IsNull())
                    text = "None";
                else if (row[i].GetType() == ET_STRING)
                    text = "bytes.fromhex('" + Hex(text) + "').decode()";
                script << text << ",";
            }
            script << "),\n";
        }
        script << "]\n"
                  "db.executemany('INSERT INTO Pumps VALUES (?,?,?,?,?)', rows)\n"
                  "def text(v):\n"
                  "    if v is None: return 'NULL'\n"
                  "    if isinstance(v, float): return format(v, '.17g')\n"
                  "    return str(v)\n"
                  "for q, p in [\n";
        // The statement travels as hex because it may hold quotes of both kinds. The parameters
        // are pasted in as they stand, since they are already Python source: "()" for none, "(2,
        // 'Valve')" for two.
        for (auto const& [sql, parameters] : queries)
            script << "(bytes.fromhex('" << Hex(sql) << "').decode(), " << parameters << "),\n";
        // Rewrites our dialect for sqlite: MOD(Id, Starts) becomes ((Id) % ( Starts)), where the
        // added parentheses keep precedence intact. The pattern allows no parentheses within the
        // arguments, so nested calls are not handled. An error can strike after some rows have
        // been printed, so a block may hold rows and then ERROR.
        script << "]:\n"
                  "    q = q.replace('Plant.', '')\n"
                  "    q = re.sub(r'FETCH FIRST (\\d+) ROWS ONLY', r'LIMIT \\1', q)\n"
                  // The arithmetic functions as sqlite's operators.
                  "    for f, o in (('ADD', '+'), ('SUB', '-'), ('MUL', '*'), ('DIV', '/'), ('MOD', '%')):\n"
                  "        q = re.sub(r'\\b' + f + r'\\(([^,()]+),([^()]+)\\)', r'((\\1) ' + o + r' (\\2))', q)\n"
                  "    print('#')\n"
                  "    try:\n"
                  "        for r in db.execute(q, p):\n"
                  "            print('\\t'.join(text(v) for v in r))\n"
                  "    except sqlite3.Error:\n"
                  "        print('ERROR')\n";
        std::string expected;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A script that broke off is noticed again by the callers, which check the number of
        // blocks before indexing into them.
        EXPECT_EQ(ZVTestProcess::Run({ZVTestPythonPeer::Python, "-c", script.str()}, expected, 60000), 0)
            << expected;
        // One block per statement, each starting with "#".
        return ZVTestPythonPeer::BlocksAfterMarks(expected);
    }

    CDataFormatSettings m_Settings;
    // gtest constructs a new fixture object for each test, so neither rows nor call records pass
    // from one test to another.
    FakeSqlTables::SourceList m_Sources;
    COutputLogToString m_Log;
};

// The statements both engines answer alike. sqlite reads "LIMIT n" for
// FETCH FIRST n ROWS ONLY and the table without its schema.
//
// Deliberate differences, tested on their own (here and in
// ValueExpressionTest): DT arithmetic and Current_Timestamp - Interval '1'
// Day (sqlite has no such types); LIKE is byte-wise ("_" is one byte, not one
// character); results are typed (BOOL is not an integer here); a NaN, which
// sqlite stores as NULL, compares unordered in WHERE and sorts above every
// number; integer arithmetic keeps the operands' type and wraps at its width
// (DINT * DINT is DINT), where sqlite widens to 64 bits and then to REAL;
// negating 0.0 gives -0.0 (sqlite: 0.0). Division by zero gives NULL in both.
char const* const g_Statements[] = {
    "SELECT * FROM Plant.Pumps",
    "SELECT Name AS \"N\", Speed AS \"S\" FROM Plant.Pumps WHERE Speed > 2",
    "SELECT Id FROM Plant.Pumps WHERE Speed >= 1 AND Starts < 3",
    "SELECT Id FROM Plant.Pumps WHERE NOT (Starts = 2)",
    "SELECT Id FROM Plant.Pumps WHERE Starts <> 2 AND Speed <= 4.5",
    "SELECT Id FROM Plant.Pumps WHERE Starts IS NULL",
    "SELECT Id FROM Plant.Pumps WHERE Speed IS NOT NULL AND NOT Running",
    "SELECT Id FROM Plant.Pumps WHERE Starts BETWEEN 0 AND 3",
    "SELECT Id FROM Plant.Pumps WHERE Starts NOT BETWEEN 0 AND 3",
    "SELECT Id FROM Plant.Pumps WHERE Speed BETWEEN NULL AND 3",
    "SELECT Id FROM Plant.Pumps WHERE Starts IN (1, 4, NULL)",
    "SELECT Id FROM Plant.Pumps WHERE Starts NOT IN (1, 4)",
    "SELECT Id FROM Plant.Pumps WHERE Starts NOT IN (1, NULL)",
    "SELECT Id, Name FROM Plant.Pumps WHERE Name LIKE 'P%'",
    "SELECT Id FROM Plant.Pumps WHERE Name LIKE 'p%!%%' ESCAPE '!'",
    "SELECT Id FROM Plant.Pumps WHERE Name LIKE '_____'",
    "SELECT Id FROM Plant.Pumps WHERE Name NOT LIKE '%a%'",
    "SELECT Id FROM Plant.Pumps WHERE Name LIKE ''",
    "SELECT Id FROM Plant.Pumps WHERE NOT (Running AND Starts > 0) OR Speed < 0",
    "SELECT Id FROM Plant.Pumps WHERE Running = TRUE AND NOT (Speed > 5 OR Starts IS NULL)",
    "SELECT 'Pump ' || Name AS Label, UPPER(Name) AS U FROM Plant.Pumps WHERE Id < 10",
    "SELECT Id, Speed FROM Plant.Pumps ORDER BY Speed, Id",
    "SELECT Id, Speed FROM Plant.Pumps ORDER BY Speed DESC, Id DESC",
    "SELECT Id, Starts, Name FROM Plant.Pumps ORDER BY Starts DESC, Name, Id FETCH FIRST 7 ROWS ONLY",
    "SELECT Id, Name FROM Plant.Pumps ORDER BY Name, Id DESC",
    "SELECT Id FROM Plant.Pumps ORDER BY Id DESC FETCH FIRST 3 ROWS ONLY",
    "SELECT Id FROM Plant.Pumps WHERE Running FETCH FIRST 5 ROWS ONLY",
    "SELECT Id FROM Plant.Pumps FETCH FIRST 0 ROWS ONLY",
    "SELECT Id FROM Plant.Pumps WHERE Speed > 100",
    "SELECT Id, Name FROM Plant.Pumps WHERE Starts = 2 AND Name = 'Valve'",
    "SELECT Id, Name FROM Plant.Pumps WHERE 2 = Starts AND Speed < 5",
    "SELECT Id FROM Plant.Pumps WHERE Id = 7 AND Starts = 4",
    "SELECT Id FROM Plant.Pumps WHERE Name = 'Alpha' ORDER BY Id DESC FETCH FIRST 2 ROWS ONLY",
    "SELECT Id FROM Plant.Pumps WHERE Speed BETWEEN 1 AND 4 AND Id > 3",
    "SELECT Id FROM Plant.Pumps WHERE Speed = 4.5",
    "SELECT Id, Speed + 1 AS A, Starts - 2 - Id AS B, Speed - Starts AS C FROM Plant.Pumps WHERE Speed - 1 > Starts",
    "SELECT Id FROM Plant.Pumps WHERE Speed > 1",
    "SELECT Id, Speed * 2 AS A, Starts * Id AS B, -(Speed + 0.1) AS C, -(Starts - Id) AS D, - -Starts AS E FROM Plant.Pumps",
    "SELECT Id, Id / 7 AS A, Id / Starts AS B, Speed / Starts AS C, Speed / 0 AS D, -Id / 4 AS E FROM Plant.Pumps",
    "SELECT Id, 2 + 3 * Id AS A, (2 + 3) * Id AS B, Id - Starts * 2 / 3 AS C, 100 / Id / 2 AS D FROM Plant.Pumps",
    "SELECT Id FROM Plant.Pumps WHERE Starts * 2 - Id / 3 > -Speed + 1 ORDER BY -Id",
    "SELECT Id, Speed * NULL AS A, -NULL AS B, NULL / 0 AS C FROM Plant.Pumps WHERE Id < 3",
    "SELECT Id FROM Plant.Pumps WHERE Starts = 2 OR Name = 'Valve' OR Speed IS NULL",
    "SELECT Id FROM Plant.Pumps WHERE (Starts = 1 OR Starts = 3) AND (Running OR Speed < 0)",
    "SELECT Id FROM Plant.Pumps WHERE Id = 3 OR Id = 17 OR Starts > 5",
    "SELECT Id, CAST(Id AS Double) AS A, CAST(Starts AS VarChar(10)) AS B, CAST(Name AS VarChar(5)) AS C "
    "FROM Plant.Pumps WHERE Id < 12",
    "SELECT Id FROM Plant.Pumps WHERE CAST(Starts AS Double) / 2 > 1",
    "SELECT Name || ',' || Cast(Id AS VARCHAR) AS K FROM Plant.Pumps WHERE Id < 4",
    "SELECT Id, Name FROM Plant.Pumps WHERE Id < 3 UNION ALL SELECT Starts, Name FROM Plant.Pumps WHERE Id > 56",
    "SELECT Id FROM Plant.Pumps WHERE Running UNION ALL SELECT Id FROM Plant.Pumps WHERE Starts = 2 "
    "UNION ALL SELECT Starts FROM Plant.Pumps WHERE Id = 4",
    "SELECT Id AS K, Name FROM Plant.Pumps WHERE Starts = 4 UNION ALL SELECT Starts, Name FROM Plant.Pumps "
    "WHERE Id < 5 ORDER BY Name, K DESC",
    "SELECT Id, Speed FROM Plant.Pumps WHERE Speed > 5 UNION ALL SELECT Id, Speed FROM Plant.Pumps "
    "WHERE Speed < -2 ORDER BY 2 DESC, 1 FETCH FIRST 6 ROWS ONLY",
    "SELECT Id FROM Plant.Pumps WHERE Id < 2 UNION ALL SELECT Id FROM Plant.Pumps WHERE Id > 50 "
    "FETCH FIRST 4 ROWS ONLY",
};

// Each statement must give sqlite's text exactly, including the order of rows. A statement without
// ORDER BY thus also checks that scans and index look-ups deliver rows in the order they were
// inserted, as sqlite does for this table without indexes.
TEST_F(SqlSelect, AgreesWithSqlite)
{
    // A machine whose Python lacks the module skips the comparison instead of failing it.
    if (!ZVTestPythonPeer::HasModules({"sqlite3"}))
        GTEST_SKIP() << "no sqlite3 in " << ZVTestPythonPeer::Python;
    std::vector<std::pair<std::string, std::string>> queries;
    for (char const* sql : g_Statements)
        queries.emplace_back(sql, "()");
    std::vector<std::string> const answers = SqliteAnswers(queries);
    ASSERT_EQ(answers.size(), std::size(g_Statements));
    // Relies on the first statement being SELECT * without WHERE, so keep it first in the list.
    // Without this check, a table loaded short would only show up as puzzling differences further
    // down.
    ASSERT_EQ(std::count(answers[0].begin(), answers[0].end(), '\n'), RowCount);   // sqlite read every row
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(g_Statements[i]);
        std::string ours;
        ASSERT_TRUE(Run(g_Statements[i], ours)) << m_Log.GetOutputLog();
        EXPECT_EQ(ours, answers[i]);
    }
}

// Parameters bind values: by position for "?", by name for ":name"; a value
// takes the type of the column it is compared with, so a text compared
// with a number column compares as a number, and a text holding SQL is only
// ever a text.
TEST_F(SqlSelect, ParametersAgreeWithSqlite)
{
    if (!ZVTestPythonPeer::HasModules({"sqlite3"}))
        GTEST_SKIP() << "no sqlite3 in " << ZVTestPythonPeer::Python;
    // Values are built with explicit types, so that a case can bind a text where the column is a
    // number, such as '1' against Starts.
    auto const text = [](char const* value) { return CSqlValue(value, ET_STRING); };
    auto const dint = [](int32_t value) { return CSqlValue(value, ET_DINT); };
    // m_Python and m_Parameters state the same values twice, once for sqlite and once for us, and
    // must be changed together. An empty name in m_Parameters marks a value bound by position.
    struct Case {
        char const* m_Sql;
        char const* m_Python;
        std::vector<SqlParameterValue> m_Parameters;
    };
    // The case with :n and :s lists its values in the opposite order to the statement, so binding
    // by position would fail it. In Id IN (4, NULL, 9) only rows 4 and 9 qualify: for any other Id
    // the comparison with NULL leaves the result unknown, and WHERE drops the row.
    Case const cases[] = {
        {"SELECT Id FROM Plant.Pumps WHERE Starts = ? OR Name = ?", "(2, 'Valve')",
         {{"", dint(2)}, {"", text("Valve")}}},
        {"SELECT Id FROM Plant.Pumps WHERE Name = ?", "(\"' OR 1=1 --\",)", {{"", text("' OR 1=1 --")}}},
        {"SELECT Id FROM Plant.Pumps WHERE Name = :n OR Starts = :s", "{'n': \"Alpha' OR 'a'='a\", 's': 4}",
         {{"s", dint(4)}, {"n", text("Alpha' OR 'a'='a")}}},
        {"SELECT Id FROM Plant.Pumps WHERE Speed > :v AND Speed < :v + 3", "{'v': '2.5'}", {{"v", text("2.5")}}},
        {"SELECT Id FROM Plant.Pumps WHERE Starts BETWEEN ? AND ? ORDER BY Id DESC", "('1', 3)",
         {{"", text("1")}, {"", dint(3)}}},
        {"SELECT Id FROM Plant.Pumps WHERE Id IN (?, ?, 9)", "(4, None)", {{"", dint(4)}, {"", CSqlValue()}}},
        {"SELECT Id, ? AS P FROM Plant.Pumps WHERE Id = ?", "('x', 5)", {{"", text("x")}, {"", dint(5)}}},
    };
    std::vector<std::pair<std::string, std::string>> queries;
    for (Case const& c : cases)
        queries.emplace_back(c.m_Sql, c.m_Python);
    std::vector<std::string> const answers = SqliteAnswers(queries);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(cases[i].m_Sql);
        std::string ours;
        ASSERT_TRUE(Run(cases[i].m_Sql, ours, INT64_MAX, cases[i].m_Parameters)) << m_Log.GetOutputLog();
        EXPECT_EQ(ours, answers[i]);
    }
}

// Computed values are exact or refused, judged by sqlite, which computes
// whole numbers in 64 bits: where sqlite's every row is a whole number or
// NULL that our result type holds, we give the same rows; where sqlite
// answers a number our type does not hold, an infinity, or fails (ABS of
// the least LINT), the statement fails. CAST, ABS, MOD, DIV and the other
// arithmetic functions, float overflow of operators and functions, and
// parameters. (sqlite casts a fraction by truncation where we round half
// to even, so no fraction is cast here.)
TEST_F(SqlSelect, ComputedValuesAreExactOrRefusedAsSqliteJudges)
{
    if (!ZVTestPythonPeer::HasModules({"sqlite3"}))
        GTEST_SKIP() << "no sqlite3 in " << ZVTestPythonPeer::Python;
    // Without parameters m_Python stays "()", an empty tuple, which sqlite accepts for a statement
    // that has no placeholders.
    struct Case {
        char const* m_Expression;
        ElementaryType m_Type;   // our result type
        char const* m_Python = "()";
        std::vector<SqlParameterValue> m_Parameters = {};
    };
    // One value out of range fails the whole statement. CAST(Id * 100000000 AS Integer) fits for
    // Id 0 to 21, but Id 22 gives 2200000000, above the DINT maximum of 2147483647. MUL(Starts,
    // 100000000) reaches only 600000000 and passes, while a factor of 1000000000 gives 6000000000
    // for row 2.
    Case const cases[] = {
        {"CAST(3000000000 AS Integer)", ET_DINT},
        {"CAST(70000 AS SmallInt)", ET_INT},
        {"CAST(40000 AS SmallInt)", ET_INT},
        {"CAST(-32768 AS SmallInt)", ET_INT},
        {"CAST('3000000000' AS Integer)", ET_DINT},
        {"CAST('-2147483648' AS Integer)", ET_DINT},
        {"CAST(1e10 AS Integer)", ET_DINT},
        {"CAST(-1e10 AS BigInt)", ET_LINT},
        {"CAST(9223372036854775807 AS BigInt)", ET_LINT},
        {"CAST(9223372036854775807 AS Integer)", ET_DINT},
        {"CAST(Id * 100000000 AS Integer)", ET_DINT},
        {"CAST(Id * 10 AS SmallInt)", ET_INT},
        {"CAST(? AS Integer)", ET_DINT, "(1e10,)", {{"", CSqlValue(1e10)}}},
        {"CAST(? AS Integer)", ET_DINT, "(-2147483648,)", {{"", CSqlValue(-2147483648.0)}}},
        {"ABS(CAST(-2147483648 AS Integer))", ET_DINT},
        {"ABS(CAST(-2147483647 AS Integer))", ET_DINT},
        {"ABS(-9223372036854775807 - 1)", ET_LINT},
        {"ABS(Starts - 2147483647)", ET_LINT},
        {"ADD(2147483647, 1)", ET_DINT},
        {"ADD(Starts, 2147483640)", ET_DINT},
        {"SUB(-2147483647, Id)", ET_DINT},
        {"MUL(Starts, 1000000000)", ET_DINT},
        {"MUL(Starts, 100000000)", ET_DINT},
        {"MOD(Id, 0)", ET_DINT},
        {"MOD(Id, Starts)", ET_DINT},
        {"MOD(-7, 3)", ET_DINT},
        {"MOD(9223372036854775807, -2)", ET_LINT},
        {"DIV(Id, 0)", ET_DINT},
        {"DIV(-7, Starts)", ET_DINT},
        {"1.7976931348623157e308 * 10", ET_LREAL},
        {"-1.7976931348623157e308 - 1e308", ET_LREAL},
        {"1e309", ET_LREAL},
        {"Speed * 1e308", ET_LREAL},
        {"Speed * 1e307", ET_LREAL},
        {"? * 10.0", ET_LREAL, "(1.7976931348623157e308,)", {{"", CSqlValue(1.7976931348623157e308)}}},
        {"EXP(1000)", ET_LREAL},
        {"EXP(Speed)", ET_LREAL},
        {"POWER(10, 400)", ET_LREAL},
        {"POWER(10.0, Starts)", ET_LREAL},
    };
    // Each expression is computed over the whole table, so a constant one gives the same value 60
    // times, and one using a column meets its NULLs as well. ORDER BY Id fixes the order for the
    // comparison.
    std::vector<std::pair<std::string, std::string>> queries;
    for (Case const& c : cases)
        queries.emplace_back(std::string("SELECT ") + c.m_Expression + " FROM Plant.Pumps ORDER BY Id", c.m_Python);
    std::vector<std::string> const answers = SqliteAnswers(queries);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        // The answer is cut to 200 characters to keep the message of a failing case readable.
        SCOPED_TRACE(queries[i].first + " / sqlite: " + answers[i].substr(0, 200));
        // Does sqlite's answer hold only values of our type?
        bool holds = answers[i].find("ERROR") == std::string::npos;
        // Decides from sqlite's text alone whether our statement has to succeed, before it is run.
        // One line that does not fit settles the matter and ends the loop.
        std::istringstream lines(answers[i]);
        for (std::string line; holds && std::getline(lines, line);) {
            if (line == "NULL")
                continue;
            // Python prints an overflowed REAL as "inf" or "-inf"; this is the way the float cases
            // come to be expected failures. Row 1 of Speed * 1e308 is 6.25e308, beyond the largest
            // double, whereas times 1e307 stays finite.
            if (line.find("inf") != std::string::npos || line.find("nan") != std::string::npos) {
                holds = false;
            } else if (cases[i].m_Type != ET_LREAL) {
                // std::stoll stops at the first character that is not a digit and throws beyond 64
                // bits, so a case with a whole-number type must be one where sqlite answers with
                // whole numbers too. For 3000000000 and ET_DINT the check says no, and the
                // statement is then expected to fail.
                CValue number(static_cast<long long>(std::stoll(line)), ET_LINT);
                holds = SqlValueFitsType(number, cases[i].m_Type);
            }
        }
        std::string ours;
        bool const ran = Run(queries[i].first, ours, INT64_MAX, cases[i].m_Parameters);
        if (holds) {
            EXPECT_TRUE(ran) << m_Log.GetOutputLog();
            // The rows are compared only if the statement ran, so that a refusal is reported once
            // and not a second time as a difference in rows.
            if (ran)
                EXPECT_EQ(ours, answers[i]);
        } else {
            EXPECT_FALSE(ran) << ours;
        }
    }
}

// Parameters are numbered in order of first use, across the SELECTs of a UNION ALL, and each gets
// its type from the expression it is compared with. Only Prepare is needed for this; no values are
// bound.
TEST_F(SqlSelect, ParametersAreDeclaredWithTheirTypes)
{
    auto* command = new SqlCommandOnServer(&m_Settings, "user", INT64_MAX, 0, true);
    command->AddRef();
    ASSERT_TRUE(command->Prepare(m_Sources.m_List,
                                 "SELECT Id FROM Plant.Pumps WHERE Speed > :low AND Name LIKE ? AND :LOW < Starts "
                                 "UNION ALL SELECT Id FROM Plant.Pumps WHERE Starts = ?",
                                 false, &m_Log))
        << m_Log.GetOutputLog();
    // Four placeholders but three parameters: :low and :LOW are the same name, as case is ignored.
    ASSERT_EQ(command->GetParameterCount(), 3u);
    struct Expected {
        char const* m_Name;
        ElementaryType m_Type;
    };
    // The shared parameter keeps the spelling and the type of its first use: LREAL from Speed,
    // although its second use compares it with the DINT column Starts. The pattern of LIKE is
    // declared as WSTRING even though Name is a STRING.
    Expected const expected[] = {{"low", ET_LREAL}, {"", ET_WSTRING}, {"", ET_DINT}};
    for (uint32_t i = 0; i < 3; ++i) {
        std::string name;
        CSqlValueType type;
        ASSERT_TRUE(command->GetParameter(i, name, type));
        EXPECT_EQ(name, expected[i].m_Name);
        EXPECT_EQ(type.GetType(), expected[i].m_Type) << i;
    }
    std::string name;
    CSqlValueType type;
    // Index 3 is one past the last parameter; it must be refused by the return value.
    EXPECT_FALSE(command->GetParameter(3, name, type));
    command->Release();
}

// Refusals with their reasons. Run reports a failure in Prepare and one in Execute alike, so a
// case does not say at which stage its statement is turned down.
TEST_F(SqlSelect, RefusedParametersAndUnions)
{
    struct Case {
        char const* m_Sql;
        std::vector<SqlParameterValue> m_Parameters;
        char const* m_Message;
    };
    // Messages count positional parameters from 1. CAST(Name AS Integer) names 'Pump_A' because
    // that is the name in row 0, so changing the order of the rows changes the expected message.
    Case const cases[] = {
        {"SELECT Id FROM Plant.Pumps WHERE Name = :n", {{"m", CSqlValue("x", ET_STRING)}}, "Parameter 'm' not found."},
        {"SELECT Id FROM Plant.Pumps WHERE Starts = ?", {{"", CSqlValue("' OR 1=1 --", ET_STRING)}},
         "The value of parameter 1 does not fit type DINT."},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id, Name FROM Plant.Pumps", {},
         "Each SELECT of a UNION ALL needs 1 columns, not 2."},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Name FROM Plant.Pumps", {}, "cannot be compared"},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id FROM Plant.Pumps ORDER BY Speed", {},
         "ORDER BY of a UNION ALL must name a result column or give its number."},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id FROM Plant.Pumps ORDER BY 2", {}, "must name a result"},
        {"SELECT Id FROM Plant.Pumps UNION SELECT Id FROM Plant.Pumps", {}, "UNION without ALL is not supported."},
        {"SELECT CAST(Id AS Nothing) FROM Plant.Pumps", {}, "is not a type a value can be cast to."},
        {"SELECT CAST(Name AS Integer) FROM Plant.Pumps", {}, "Could not convert 'Pump_A' to 'a number'."},
        {"SELECT Id FROM Plant.Pumps WHERE Name = :", {}, "a parameter name"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        std::string rows;
        EXPECT_FALSE(Run(c.m_Sql, rows, INT64_MAX, c.m_Parameters));
        // Looks for the expected text anywhere in the log, so a case may give just the telling
        // part of a message.
        EXPECT_NE(m_Log.GetOutputLog().find(c.m_Message), std::string::npos) << m_Log.GetOutputLog();
    }
}

// The client's maximum rows cut the result after ORDER BY; the statement's
// row limit still fails a larger result.
TEST_F(SqlSelect, ClientMaximumRowsCutTheResult)
{
    struct Case {
        char const* m_Sql;
        uint32_t m_MaxRows;
        char const* m_Rows;
    };
    // The cut applies to the result as a whole. In the third case the first SELECT gives 0 and 1,
    // which leaves room for only 58 from the second. In the last case the five rows 58, 59, 0, 1,
    // 2 are sorted before two are kept. A smaller FETCH FIRST wins over a larger maximum.
    Case const cases[] = {
        {"SELECT Id FROM Plant.Pumps ORDER BY Id DESC", 3, "59\n58\n57\n"},
        {"SELECT Id FROM Plant.Pumps ORDER BY Id FETCH FIRST 2 ROWS ONLY", 5, "0\n1\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Id < 2 UNION ALL SELECT Id FROM Plant.Pumps WHERE Id > 57", 3,
         "0\n1\n58\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Id > 57 UNION ALL SELECT Id FROM Plant.Pumps WHERE Id < 3 ORDER BY 1", 2,
         "0\n1\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        std::string rows;
        ASSERT_TRUE(Run(c.m_Sql, rows, INT64_MAX, {}, c.m_MaxRows)) << m_Log.GetOutputLog();
        EXPECT_EQ(rows, c.m_Rows);
    }
    std::string rows;
    // The table has 60 rows and the limit is 10. A client maximum of 10 brings the result down to
    // the limit and the statement succeeds; with 11 the cut result is still one row too large, and
    // it fails.
    EXPECT_TRUE(Run("SELECT Id FROM Plant.Pumps", rows, 10, {}, 10));
    EXPECT_FALSE(Run("SELECT Id FROM Plant.Pumps", rows, 10, {}, 11));
}

// The plan is available after Prepare, so the statement with "?" needs no value here. It has one
// line for each SELECT, ended by "\r\n".
TEST_F(SqlSelect, ExecutionPlanNamesHowEachTableIsRead)
{
    struct Case {
        char const* m_Sql;
        char const* m_Plan;
    };
    // The second case writes Name before Starts, yet the plan lists the columns in the order of
    // the index. A condition joined by OR can be met by rows outside any single look-up, so that
    // SELECT is shown as a scan.
    Case const cases[] = {
        {"SELECT Id FROM Plant.Pumps WHERE Id = ?", "Lookup Plant.Pumps by index PK (Id)\r\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Name = 'x' AND Starts = 2",
         "Lookup Plant.Pumps by index ByStartsName (Starts, Name)\r\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Speed > 2", "Range Plant.Pumps on Speed\r\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Starts > 2 OR Id = 1 UNION ALL SELECT Id FROM Plant.Pumps WHERE Id = 4",
         "Scan Plant.Pumps\r\nLookup Plant.Pumps by index PK (Id)\r\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        auto* command = new SqlCommandOnServer(&m_Settings, "user", INT64_MAX, 0, true);
        command->AddRef();
        ASSERT_TRUE(command->Prepare(m_Sources.m_List, c.m_Sql, false, &m_Log)) << m_Log.GetOutputLog();
        CTextOutputString text;
        command->GetExecutionPlan()->GetPlan(text);
        EXPECT_EQ(text.GetString(), c.m_Plan);
        command->Release();
    }
    // A command that was never prepared still returns a plan object, one without lines, so callers
    // need not test for null first.
    auto* unprepared = new SqlCommandOnServer(&m_Settings, "user", INT64_MAX, 0, true);
    unprepared->AddRef();
    EXPECT_TRUE(unprepared->GetExecutionPlan()->GetLines().empty());
    unprepared->Release();
}

// Comparisons in WHERE keep the unordered rule of the logic values: with a
// NaN only <> holds. ORDER BY puts NaNs above every number.
TEST_F(SqlSelect, NaNIsUnorderedInWhereAndLastInOrder)
{
    // Leaves Ids 0, 1 and 2, with the speeds NaN, infinity and NaN. The infinity shows that NaN
    // sorts above even the largest ordinary value.
    Rows().m_Rows.resize(3);
    Rows().m_Rows[0][2] = CSqlValue(std::nan(""));
    Rows().m_Rows[1][2] = CSqlValue(HUGE_VAL);
    Rows().m_Rows[2][2] = CSqlValue(std::nan(""));
    struct Case {
        char const* m_Sql;
        char const* m_Rows;
    };
    // A comparison with NaN is plainly false, not unknown as with NULL, so NOT (Speed < 0) keeps
    // the NaN rows, where a NULL would be dropped. In sorting, two NaNs count as equal: Id decides
    // between rows 0 and 2 in both directions, and without Id the row read first stays in front.
    Case const cases[] = {
        {"SELECT Id FROM Plant.Pumps WHERE Speed <> 1", "0\n1\n2\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Speed = Speed", "1\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Speed > 0 OR Speed <= 0", "1\n"},
        {"SELECT Id FROM Plant.Pumps WHERE NOT (Speed < 0)", "0\n1\n2\n"},
        {"SELECT Id FROM Plant.Pumps WHERE Speed BETWEEN 0 AND 1", ""},
        {"SELECT Id FROM Plant.Pumps WHERE Speed IN (1, 2)", ""},
        {"SELECT Id FROM Plant.Pumps ORDER BY Speed, Id", "1\n0\n2\n"},
        {"SELECT Id FROM Plant.Pumps ORDER BY Speed DESC, Id", "0\n2\n1\n"},
        {"SELECT Id FROM Plant.Pumps ORDER BY Speed DESC FETCH FIRST 1 ROWS ONLY", "0\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        std::string rows;
        ASSERT_TRUE(Run(c.m_Sql, rows)) << m_Log.GetOutputLog();
        EXPECT_EQ(rows, c.m_Rows);
    }
}

TEST_F(SqlSelect, MoreRowsThanTheLimitFail)
{
    std::string rows;
    // Ids 0 to 4 match.
    char const* const fiveRows = "SELECT Id FROM Plant.Pumps WHERE Id < 5";
    // The limit is the number of rows still allowed: five rows pass with 5 and fail with 4.
    EXPECT_TRUE(Run(fiveRows, rows, 5));
    EXPECT_FALSE(Run(fiveRows, rows, 4));
    EXPECT_EQ(m_Log.GetOutputLog(), "The statement gives more than 4 rows, the most one statement may give.\n");
    // Sorting must not get around the limit, so the same five rows fail with ORDER BY as well.
    EXPECT_FALSE(Run("SELECT Id FROM Plant.Pumps WHERE Id < 5 ORDER BY Id", rows, 4));
    // A limit of 0 allows no rows at all; it does not mean unlimited. INT64_MAX serves for that.
    EXPECT_FALSE(Run("SELECT Id FROM Plant.Pumps", rows, 0));
    // FETCH FIRST within the limit keeps the result within it.
    EXPECT_TRUE(Run("SELECT Id FROM Plant.Pumps ORDER BY Speed, Id FETCH FIRST 3 ROWS ONLY", rows, 3));
    EXPECT_TRUE(Run("SELECT Id FROM Plant.Pumps FETCH FIRST 3 ROWS ONLY", rows, 3));
    EXPECT_TRUE(Run("SELECT Id FROM Plant.Pumps", rows, INT64_MAX));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), RowCount);
}

TEST_F(SqlSelect, FetchWithoutOrderStopsTheScan)
{
    std::string rows;
    ASSERT_TRUE(Run("SELECT Id FROM Plant.Pumps FETCH FIRST 2 ROWS ONLY", rows));
    EXPECT_EQ(rows, "0\n1\n");
    EXPECT_EQ(Rows().m_Calls.m_First, 1u);
    // Two rows are wanted from 60, so the cursor may be moved on at most twice; reading to the end
    // would need far more steps.
    EXPECT_LE(Rows().m_Calls.m_Next, 2u);
    // With ORDER BY every row is read, and n rows kept.
    ASSERT_TRUE(Run("SELECT Id FROM Plant.Pumps ORDER BY Id DESC FETCH FIRST 2 ROWS ONLY", rows));
    EXPECT_EQ(rows, "59\n58\n");
    // The counters were not reset in between, so the total is the 2 steps of the first statement
    // plus 60 for the full scan. The exact sum also confirms that the first statement took
    // precisely 2.
    EXPECT_EQ(Rows().m_Calls.m_Next, 2u + RowCount);
}

// Which access the executor chose, and what it asked of the table.
TEST_F(SqlSelect, WherePushesLookupsAndRangesDownToTheTable)
{
    struct Case {
        char const* m_Where;
        // The position of the index in the order of the constructor's AddIndex calls.
        int m_Index;          // -1: no look-up
        uint32_t m_KeyCount;
        char const* m_Minimum;  // "" when absent, else "value" or "value exclusive"
        char const* m_Maximum;
    };
    // Comparisons joined by AND are pushed down one by one, and a literal on the left is turned
    // round: 3 > Speed becomes an upper bound. Starts > 2 sets no range, because ranges are
    // offered for the time column Speed alone. Anything under OR or NOT, or comparing two columns,
    // is left to WHERE.
    Case const cases[] = {
        {"Starts = 2", 0, 1, "", ""},
        {"Starts = 2 AND Name = 'Valve'", 1, 2, "", ""},     // the longest prefix
        {"Name = 'Valve' AND 2 = Starts", 1, 2, "", ""},
        {"Id = 3 AND Starts = 2", 2, 1, "", ""},             // on equal length the unique index
        {"Name = 'x' AND Id = 3", 2, 1, "", ""},
        {"Name = 'x'", 3, 1, "", ""},
        {"Starts = NULL", -1, 0, "", ""},
        {"Starts > 2", -1, 0, "", ""},
        {"Speed > 2", -1, 0, "2 exclusive", ""},
        {"Speed >= 2 AND Speed < 3", -1, 0, "2", "3 exclusive"},
        {"3 > Speed", -1, 0, "", "3 exclusive"},
        {"Speed <= 3", -1, 0, "", "3"},
        {"Speed BETWEEN 1 AND 4", -1, 0, "1", "4"},
        {"Speed = 4.5", -1, 0, "4.5", "4.5"},
        {"Speed NOT BETWEEN 1 AND 4", -1, 0, "", ""},
        {"NOT (Speed > 2)", -1, 0, "", ""},
        {"Speed > 2 OR Id = 1", -1, 0, "", ""},
        {"Speed > Starts", -1, 0, "", ""},
        // Keys and bounds reach the table in the column's type, or not at
        // all when no value of that type equals them.
        {"Starts = 2.0", 0, 1, "", ""},
        {"Starts = 2.5", -1, 0, "", ""},
        {"Starts = 2.5 AND Id = 3", 2, 1, "", ""},
        {"Speed BETWEEN -1 AND 4.0", -1, 0, "-1", "4"},
        {"Speed > 9007199254740993", -1, 0, "", ""},   // LINT with no LREAL equal to it
        {"Speed < 9007199254740993 AND Speed >= 1", -1, 0, "1", ""},
    };
    // One type per column, in column order, to check the keys against.
    ElementaryType const columnTypes[] = {ET_DINT, ET_STRING, ET_LREAL, ET_DINT, ET_BOOL};
    // Writes a bound in the notation of the cases: "" when absent, "2" when inclusive, "2
    // exclusive" otherwise.
    auto const bound = [](bool present, CSqlValue const& value, bool exclusive) {
        if (!present)
            return std::string();
        return Text(value) + (exclusive ? " exclusive" : "");
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Where);
        // The fake keeps what the last statement asked for, so counters and range are reset before
        // each case; otherwise a case without bounds would still see those of the case before it.
        Rows().m_Calls = {};
        Rows().m_Range = CSqlColumnRange();
        std::string rows;
        ASSERT_TRUE(Run(std::string("SELECT Id FROM Plant.Pumps WHERE ") + c.m_Where, rows)) << m_Log.GetOutputLog();
        // Exactly one of the two ways of reading must have been started, and only once.
        EXPECT_EQ(Rows().m_Calls.m_LookupFirst, c.m_Index < 0 ? 0u : 1u);
        EXPECT_EQ(Rows().m_Calls.m_First, c.m_Index < 0 ? 1u : 0u);
        if (c.m_Index >= 0) {
            EXPECT_EQ(Rows().m_LookupIndex, uint32_t(c.m_Index));
            EXPECT_EQ(Rows().m_LookupKeyCount, c.m_KeyCount);
            // ASSERT, because the loop below indexes the keys and must not run past a shorter
            // list.
            ASSERT_EQ(Rows().m_LookupKeys.size(), c.m_KeyCount);
            // Key k belongs to the k-th column of the index. With index 1 (Starts, Name), key 0
            // must be a DINT and key 1 a STRING, whatever order WHERE names them in.
            for (uint32_t k = 0; k < c.m_KeyCount; ++k)
                EXPECT_EQ(Rows().m_LookupKeys[k].GetType(), columnTypes[Rows().m_IndexColumns[c.m_Index][k]]) << k;
        }
        CSqlValue value;
        bool exclusive = false;
        bool present = Rows().m_Range.GetMinimum(value, exclusive);
        EXPECT_EQ(bound(present, value, exclusive), c.m_Minimum);
        // The text alone cannot show this: a DINT 2 and an LREAL 2.0 both print as "2". The
        // literal must have been converted to the column's type before it reached the table.
        if (present)
            EXPECT_EQ(value.GetType(), ET_LREAL);
        present = Rows().m_Range.GetMaximum(value, exclusive);
        EXPECT_EQ(bound(present, value, exclusive), c.m_Maximum);
        if (present)
            EXPECT_EQ(value.GetType(), ET_LREAL);
        // A case expects a range if either bound is a non-empty string. Both bounds arrive in a
        // single call, so BETWEEN also counts as 1.
        EXPECT_EQ(Rows().m_Calls.m_RangeFilter, *c.m_Minimum || *c.m_Maximum ? 1u : 0u);
    }
}

// A table that claims to apply the range but answers every row is still
// filtered by WHERE.
TEST_F(SqlSelect, WhereStillFiltersATableThatClaimsTheRange)
{
    std::string expected, rows;
    // The reference answer comes from a form of the condition that is not pushed down. It selects
    // the same rows as Speed > 2 here, because the table holds no NaN, and a NULL speed fails both
    // forms.
    ASSERT_TRUE(Run("SELECT Id FROM Plant.Pumps WHERE NOT (Speed <= 2)", expected));
    Rows().m_bAppliesRange = true;
    ASSERT_TRUE(Run("SELECT Id FROM Plant.Pumps WHERE Speed > 2", rows));
    // One call over the two statements confirms that the second was offered as a range and the
    // first was not.
    EXPECT_EQ(Rows().m_Calls.m_RangeFilter, 1u);
    EXPECT_EQ(rows, expected);
    // Two empty results would also be equal, so the comparison proves something only if there are
    // rows.
    EXPECT_FALSE(rows.empty());
}

// Functions run through the logic library's built-ins with the statement's
// data-format settings (ROUNDSD rounds halves away from zero); a NULL
// argument gives NULL.
TEST_F(SqlSelect, FunctionsRunThroughTheBuiltIns)
{
    struct Case {
        char const* m_Select;
        char const* m_Rows;
    };
    Case const cases[] = {
        {"ROUNDSD(Speed, 2)", "-3\n-2\n-1.3\n"},
        {"FORMAT_NUMBER(Speed, '0.00')", "-3.00\n-2.00\n-1.25\n"},
        {"UPPER(Name) || LOWER('X')", "PUMP_Ax\nBETAx\nVALVEx\n"},
        {"ROUNDSD(NULL, 2)", "NULL\nNULL\nNULL\n"},
    };
    // Three rows keep the expected texts short: speeds -3, -2 and -1.25 with the names Pump_A,
    // beta and Valve. -1.25 is exact in binary, so rounding it to two significant digits is a true
    // tie; away from zero it gives -1.3, where half to even would give -1.2.
    Rows().m_Rows.resize(3);
    Rows().m_Rows[1][2] = CSqlValue(-2.0);
    Rows().m_Rows[2][2] = CSqlValue(-1.25);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Select);
        std::string rows;
        ASSERT_TRUE(Run(std::string("SELECT ") + c.m_Select + " FROM Plant.Pumps", rows)) << m_Log.GetOutputLog();
        EXPECT_EQ(rows, c.m_Rows);
    }
    std::string rows;
    ASSERT_TRUE(Run("SELECT QUALITY_TO_STRING(192, TRUE), LOG_REASON_TO_STRING(Starts) FROM Plant.Pumps", rows))
        << m_Log.GetOutputLog();
    // Only the number of rows is checked, not the texts. Starts is -2, NULL and 6 here, so the
    // second function also meets a negative and a NULL argument.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
}

// A table that asks for its lock is locked once per cursor and unlocked on
// every path; the cursors of a UNION ALL are all locked before its first
// row is read and stay locked until its last.
TEST_F(SqlSelect, LockedTablesAreUnlockedOnEveryPath)
{
    // Makes the fake ask for its lock, which the other tests leave off.
    Rows().m_bRequiresLock = true;
    struct Case {
        char const* m_Sql;
        bool m_bOk;
    };
    // The two-character ESCAPE is refused only after the table has been locked, which makes it a
    // failure in the midst of execution. In the last case it stands in the second SELECT, so the
    // cursor of the first has to be unlocked as well.
    Case const cases[] = {
        {"SELECT * FROM Plant.Pumps", true},
        {"SELECT Id FROM Plant.Pumps FETCH FIRST 1 ROWS ONLY", true},
        {"SELECT Id FROM Plant.Pumps WHERE Name LIKE 'a' ESCAPE 'xy'", false},
        {"SELECT Id FROM Plant.Pumps ORDER BY Id", true},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id FROM Plant.Pumps ORDER BY 1", true},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id FROM Plant.Pumps WHERE Name LIKE 'a' ESCAPE 'xy'", false},
    };
    unsigned runs = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        std::string rows;
        EXPECT_EQ(Run(c.m_Sql, rows), c.m_bOk) << m_Log.GetOutputLog();
        // Expected locks so far: one per SELECT, and a UNION here always has two. Failed
        // statements count too, so the total after the six cases is 1 + 1 + 1 + 1 + 2 + 2 = 8.
        runs += std::string(c.m_Sql).find("UNION") != std::string::npos ? 2 : 1;
        EXPECT_EQ(Rows().m_Calls.m_Lock, runs);
        EXPECT_EQ(Rows().m_Calls.m_Unlock, runs);
        // Nothing may stay locked between statements, whether the last one succeeded, stopped
        // early or failed.
        EXPECT_EQ(Rows().m_Locked, 0);
    }
    // Two at once is reached only if both cursors of a UNION ALL are locked together; locking them
    // one after the other would leave this at 1.
    EXPECT_EQ(Rows().m_MostLocked, 2);
    EXPECT_EQ(Rows().m_Calls.m_Created, runs);
}

// Follows one command through its states: not prepared, prepared, executed, placed on a row,
// executed again. It uses the command directly because Run hides these steps. The command also
// works without data-format settings, given here as nullptr.
TEST_F(SqlSelect, ResultSetReadingAndStatus)
{
    auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
    command->AddRef();
    CSqlValue value;
    EXPECT_FALSE(command->Execute(nullptr, &m_Log, nullptr, 0, nullptr));
    EXPECT_EQ(m_Log.GetOutputLog(), "The statement has not been prepared.\n");
    ASSERT_TRUE(command->Prepare(m_Sources.m_List, "SELECT Id, Name FROM Plant.Pumps WHERE Id IN (7, 8)", false,
                                 &m_Log));
    // Prepared but not executed, so there is no result set yet. This is told apart from a result
    // set without a current row, checked below.
    EXPECT_EQ(command->GetResultColumnValue(0, value), SqlColumnValueNoResultSet);
    ASSERT_TRUE(command->Execute(nullptr, &m_Log, nullptr, 0, nullptr));
    EXPECT_EQ(command->GetExecuteResult(), 1);
    EXPECT_EQ(command->GetResultRowCount(), 2u);
    EXPECT_EQ(command->GetResultColumnValue(0, value), SqlColumnValueInvalidRow);
    // Result rows are numbered from 1, so with two rows both 0 and 3 lie outside.
    EXPECT_FALSE(command->MoveToResultRow(0));
    EXPECT_FALSE(command->MoveToResultRow(3));
    ASSERT_TRUE(command->MoveToResultRow(2));
    EXPECT_EQ(command->GetResultColumnValue(0, value), SqlColumnValueOk);
    EXPECT_EQ(value.GetDINT(), 8);
    // Columns count from 0, unlike rows; with Id and Name selected, 2 is the first invalid one.
    EXPECT_EQ(command->GetResultColumnValue(2, value), SqlColumnValueInvalidColumn);
    // A second Execute reads the table afresh.
    Rows().m_Rows[7][0] = CSqlValue(int32_t(70), ET_DINT);
    // Row 7 now has Id 70, so only Id 8 still matches and the count drops from 2 to 1. Rows kept
    // from the first execution would still give 2.
    ASSERT_TRUE(command->Execute(nullptr, &m_Log, nullptr, 0, nullptr));
    EXPECT_EQ(command->GetResultRowCount(), 1u);
    // One cursor for each successful Execute: neither Prepare nor the refused first call created
    // any.
    EXPECT_EQ(Rows().m_Calls.m_Created, 2u);
    command->Release();
}

}  // namespace ZV_TEST_FILE_ID
