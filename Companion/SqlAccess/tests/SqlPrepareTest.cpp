// Prepare of SELECT statements: what is a statement at all, how table and
// column names resolve, the types of result columns, located messages and
// the bound on nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZVTestSqlTables.h"
#include "OutputLog.h"
#include "SqlColumn.h"
#include "SqlCommandOnServer.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Schema Plant: table Pumps (Name, Speed, Running, Starts, Stamp) and table
// "Mixed Case" (Id); schema Other: table Valves (Id).
class SqlPrepare : public ::testing::Test {
protected:
    // The tests depend on these names, types and their order. SELECT * is expected to return the
    // Pumps columns in the order they are added here, and the error texts quote the type names.
    // Googletest builds a new fixture for each test, so a test cannot see the command or tables of
    // another.
    SqlPrepare()
    {
        auto& pumps = m_Sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Speed", CSqlValueType(ET_LREAL), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Running", CSqlValueType(ET_BOOL), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Starts", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Stamp", CSqlValueType(ET_DATE_AND_TIME), 2);
        // The space and capitals make this name reachable only as a delimited identifier with the
        // exact spelling.
        auto& mixed = m_Sources.m_pSource->AddSqlTable("Plant", "Mixed Case", SqlTableTypeTable);
        mixed.m_Columns.AddColumn(&mixed.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        // Valves exists only under Other: Plant.Valves must fail, while a bare valves must be
        // found here.
        auto& valves = m_Sources.m_pSource->AddSqlTable("Other", "Valves", SqlTableTypeTable);
        valves.m_Columns.AddColumn(&valves.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        // The command is reference counted. The fixture takes one reference on the next line and
        // returns it in the destructor, so a test must not release the command itself.
        m_pCommand = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
        m_pCommand->AddRef();
    }
    // The destructor body runs before the members are destroyed, so the fixture's reference is
    // given back while the sources and the log still exist.
    ~SqlPrepare() override { m_pCommand->Release(); }

    // Clearing the log first means the log checks see only the messages of the latest call. The
    // command itself is not recreated, so what an earlier statement left in it could show up after
    // a later one; several tests rely on that to check that a new Prepare replaces old state.
    bool Prepare(std::string const& sql)
    {
        m_Log.Clear();
        return m_pCommand->Prepare(m_Sources.m_List, sql, false, &m_Log);
    }

    FakeSqlTables::SourceList m_Sources;
    SqlCommandOnServer* m_pCommand;
    COutputLogToString m_Log;
};

// Three parse results are told apart in these tests: 0 for text that is no statement at all, 1 for
// a statement that parsed, even if its names or types then fail, and 2 for a statement with a
// syntax error. Only 0 comes with an empty log although Prepare returns false.
TEST_F(SqlPrepare, TextThatIsNoStatementIsParseResultZeroWithoutMessage)
{
    for (char const* text : {"", "MyTag", "Plant.Pumps", "  -- only a comment", "42"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Prepare(text));
        EXPECT_EQ(m_pCommand->GetParseResult(), 0);
        EXPECT_EQ(m_Log.GetOutputLog(), "");
    }
}

TEST_F(SqlPrepare, ResultColumnsHaveNamesAndTypes)
{
    struct Column {
        char const* m_Heading;
        ElementaryType m_Type;
    };
    struct Case {
        char const* m_Sql;
        std::vector<Column> m_Columns;
    };
    // A heading is the alias if there is one, otherwise the column's name as the table spells it
    // and without its qualifier: Pumps.Name gives Name. A NULL literal has no type of its own and
    // reports ET_UNDEFINED. In the last case the columns used by WHERE and ORDER BY add nothing to
    // the result, which stays at the single column Name.
    Case const cases[] = {
        {"SELECT * FROM Plant.Pumps",
         {{"Name", ET_STRING}, {"Speed", ET_LREAL}, {"Running", ET_BOOL}, {"Starts", ET_DINT},
          {"Stamp", ET_DATE_AND_TIME}}},
        {"select speed AS \"Pump speed\", Pumps.Name from plant.pumps", {{"Pump speed", ET_LREAL}, {"Name", ET_STRING}}},
        {"SELECT 1 AS \"One\", 2.5 AS R, 'text' AS T, NULL AS N, TRUE AS B FROM Plant.Pumps",
         {{"One", ET_DINT}, {"R", ET_LREAL}, {"T", ET_STRING}, {"N", ET_UNDEFINED}, {"B", ET_BOOL}}},
        {"SELECT 'Pump ' || Name AS Label FROM Plant.Pumps", {{"Label", ET_STRING}}},
        {"SELECT FORMAT_NUMBER(Speed, '0.00') AS \"Value\", ROUNDSD(Speed, 3) AS R, "
         "QUALITY_TO_STRING(Starts, TRUE) AS Q, LOG_REASON_TO_STRING(Starts) AS L, UPPER(Name) AS U "
         "FROM Plant.Pumps",
         {{"Value", ET_STRING}, {"R", ET_LREAL}, {"Q", ET_STRING}, {"L", ET_STRING}, {"U", ET_STRING}}},
        {"SELECT Name FROM Plant.Pumps WHERE Speed > 1.5 AND NOT Running AND Name LIKE 'P%' ESCAPE '!' "
         "AND Starts BETWEEN 1 AND 5 AND Starts IN (1, 2, -3) AND Stamp IS NOT NULL "
         "ORDER BY Speed DESC, Name FETCH FIRST 10 ROWS ONLY;",
         {{"Name", ET_STRING}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        ASSERT_TRUE(Prepare(c.m_Sql)) << m_Log.GetOutputLog();
        EXPECT_EQ(m_pCommand->GetParseResult(), 1);
        EXPECT_EQ(m_pCommand->GetSemanticResult(), 1);
        // This must be an ASSERT: the loop below dereferences the column pointers, and an index
        // past the end gives null.
        ASSERT_EQ(m_pCommand->GetResultColumnCount(), c.m_Columns.size());
        for (uint32_t i = 0; i < c.m_Columns.size(); ++i) {
            SqlColumn const* column = m_pCommand->GetResultColumn(i);
            EXPECT_EQ(column->GetHeading(), c.m_Columns[i].m_Heading);
            EXPECT_EQ(column->GetType(), c.m_Columns[i].m_Type) << i;
        }
        // The index one past the last column gives null, so a caller can detect the end without
        // the count.
        EXPECT_EQ(m_pCommand->GetResultColumn(uint32_t(c.m_Columns.size())), nullptr);
    }
    // A bare column keeps its table; a computed one has none.
    ASSERT_TRUE(Prepare("SELECT Name, 'x' || Name FROM Plant.Pumps"));
    // The pointer is checked with ASSERT because the next line reads through it.
    ASSERT_NE(m_pCommand->GetResultColumn(0)->m_pTable, nullptr);
    EXPECT_EQ(m_pCommand->GetResultColumn(0)->m_pTable->m_TableName, "Pumps");
    EXPECT_EQ(m_pCommand->GetResultColumn(1)->m_pTable, nullptr);
}

TEST_F(SqlPrepare, TableNamesResolveOnlyUnderTheirSchema)
{
    struct Case {
        char const* m_Sql;
        bool m_bFound;
    };
    // Undelimited parts match in any case, the catalog TagDB included. Each qualifier must fit:
    // Plant.Valves fails although Other has a Valves, and Elsewhere.Plant.Pumps fails although
    // Plant.Pumps exists.
    Case const cases[] = {
        {"SELECT * FROM Plant.Pumps", true},
        {"SELECT * FROM PLANT.pumps", true},
        {"SELECT * FROM TagDB.Plant.Pumps", true},
        {"SELECT * FROM tagdb.PLANT.PUMPS", true},
        {"SELECT * FROM \"Plant\".\"Pumps\"", true},
        {"SELECT * FROM Plant.\"Mixed Case\"", true},
        {"SELECT * FROM Pumps", true},                 // unqualified: searched in every visible source
        {"SELECT * FROM \"plant\".Pumps", false},      // delimited names are exact
        {"SELECT * FROM Plant.\"pumps\"", false},
        {"SELECT * FROM Plant.\"mixed case\"", false},
        {"SELECT * FROM Other.Pumps", false},          // never found under another schema
        {"SELECT * FROM Plant.Valves", false},
        {"SELECT * FROM Elsewhere.Plant.Pumps", false},
        {"SELECT * FROM Nowhere.Pumps", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        EXPECT_EQ(Prepare(c.m_Sql), c.m_bFound) << m_Log.GetOutputLog();
        // An unknown table is still good syntax, so the parse result is 1 in the failing cases
        // too; only the semantic result tells them apart.
        EXPECT_EQ(m_pCommand->GetParseResult(), 1);
        EXPECT_EQ(m_pCommand->GetSemanticResult() == 1, c.m_bFound);
        // Success leaves the log empty and failure leaves a message, so the log can be compared
        // with the same flag.
        EXPECT_EQ(m_Log.GetOutputLog().empty(), c.m_bFound);
    }
}

// The statement's table reports the name as the data source spells it,
// whatever the text wrote; a statement that failed to prepare has none.
TEST_F(SqlPrepare, TopLevelTableReportsItsName)
{
    struct Case {
        char const* m_Sql;
        char const* m_Schema;   // null: no table
        char const* m_Name;
    };
    Case const cases[] = {
        {"SELECT * FROM plant.PUMPS", "Plant", "Pumps"},
        {"SELECT Id FROM TagDB.Plant.\"Mixed Case\" WHERE Id = 1", "Plant", "Mixed Case"},
        {"select id from valves", "Other", "Valves"},
        {"SELECT * FROM Nowhere.Pumps", nullptr, nullptr},
        {"SELECT Missing FROM Plant.Pumps", nullptr, nullptr},
        {"SELECT * FROM", nullptr, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        ASSERT_TRUE(Prepare("SELECT * FROM Other.Valves"));   // a table left from before must not survive
        // A null schema in the case also means that Prepare must fail, be it for an unknown
        // schema, an unknown column or a syntax error.
        EXPECT_EQ(Prepare(c.m_Sql), c.m_Schema != nullptr) << m_Log.GetOutputLog();
        SqlTable const* table = m_pCommand->GetTopLevelSqlTable();
        if (c.m_Schema == nullptr) {
            EXPECT_EQ(table, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetSchemaName(), c.m_Schema);
        EXPECT_EQ(table->GetName(), c.m_Name);
    }
}

// Each failure is one message, located by line and column in the text.
TEST_F(SqlPrepare, ErrorsAreLocated)
{
    struct Case {
        char const* m_Sql;
        // 1 when the text parsed and the failure lies in names or types, 2 when the parser itself
        // stopped. Constructs that are not supported, such as DISTINCT or a join, count as 2.
        int m_ParseResult;
        char const* m_Message;
    };
    // Columns count from 1 and the end is exclusive: Nope fills columns 8 to 11 and is reported as
    // 8-12. A missing end of text is an empty range, 35-35. For a qualified name the range covers
    // its first part, so Plant.Nope is marked at Plant, 6-11. A mismatch in a comparison or in
    // arithmetic is marked at the right operand, and an unterminated string from its opening quote
    // to the end of the text.
    Case const cases[] = {
        {"SELECT Nope FROM Plant.Pumps", 1, "SQL(1,8-12): error 10: Column 'Nope' not found in table 'Pumps'.\n"},
        {"SELECT Name\nFROM Plant.Nope", 1, "SQL(2,6-11): error 9: Table 'Nope' not found.\n"},
        {"SELECT Name FROM Nowhere.Pumps", 1, "SQL(1,18-25): error 8: Schema 'Nowhere' not found.\n"},
        {"SELECT Name FROM X.Plant.Pumps", 1, "SQL(1,18-19): error 17: Catalog 'X' not found.\n"},
        {"SELECT Valves.Id FROM Plant.Pumps", 1, "SQL(1,8-14): error 10: Column 'Id' not found in table 'Pumps'.\n"},
        {"SELECT Name FROM Plant.Pumps WHERE Speed = 'fast'", 1,
         "SQL(1,44-50): error 14: Values of types LREAL and STRING cannot be compared.\n"},
        {"SELECT Name FROM Plant.Pumps WHERE Starts", 1,
         "SQL(1,36-42): error 15: A condition must be of type BOOL, not DINT.\n"},
        {"SELECT Speed || 'x' FROM Plant.Pumps", 1, "SQL(1,8-13): error 16: '||' and LIKE need strings, not LREAL.\n"},
        {"SELECT NOSUCH(Name) FROM Plant.Pumps", 1, "SQL(1,8-14): error 11: Function 'NOSUCH' not found.\n"},
        {"SELECT ROUNDSD(Speed) FROM Plant.Pumps", 1,
         "SQL(1,8-15): error 12: Function 'ROUNDSD' takes 2 arguments, not 1.\n"},
        {"SELECT UPPER(Speed) FROM Plant.Pumps", 1,
         "SQL(1,14-19): error 13: Argument 1 of function 'UPPER' cannot be of type LREAL.\n"},
        {"SELECT Name Plant.Pumps", 2, "SQL(1,13-18): error 5: Found 'Plant' when expecting FROM.\n"},
        {"SELECT Name FROM Plant.Pumps WHERE", 2, "SQL(1,35-35): error 5: Found 'end of text' when expecting a value.\n"},
        {"SELECT 'open FROM Plant.Pumps", 2, "SQL(1,8-30): error 18: The text ends inside a string or delimited identifier.\n"},
        {"SELECT Name FROM Plant.Pumps FETCH FIRST x ROWS ONLY", 2,
         "SQL(1,42-43): error 19: FETCH FIRST needs a whole number of rows, not 'x'.\n"},
        {"SELECT -Name FROM Plant.Pumps", 1, "SQL(1,8-9): error 31: A value of type STRING cannot be negated.\n"},
        {"SELECT Starts * Name FROM Plant.Pumps", 1,
         "SQL(1,17-21): error 29: Values of types DINT and STRING cannot be combined with '*'.\n"},
        {"SELECT Stamp / 2 FROM Plant.Pumps", 1,
         "SQL(1,16-17): error 29: Values of types DATE_AND_TIME and DINT cannot be combined with '/'.\n"},
        {"SELECT +Name FROM Plant.Pumps", 1, "SQL(1,8-9): error 42: A value of type STRING cannot take a sign.\n"},
        {"SELECT DISTINCT Name FROM Plant.Pumps", 2, "SQL(1,8-16): error 6: DISTINCT is not supported.\n"},
        {"SELECT Name FROM Plant.Pumps, Other.Valves", 2, "SQL(1,29-30): error 6: A join is not supported.\n"},
        {"SELECT Name FROM Plant.Pumps GROUP BY Name", 2, "SQL(1,30-35): error 6: GROUP BY is not supported.\n"},
        {"SELECT Name FROM Plant.Pumps WHERE Starts IN (SELECT Id FROM Other.Valves)", 2,
         "SQL(1,46-47): error 6: A subquery is not supported.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        EXPECT_FALSE(Prepare(c.m_Sql));
        EXPECT_EQ(m_pCommand->GetParseResult(), c.m_ParseResult);
        EXPECT_NE(m_pCommand->GetSemanticResult(), 1);
        // Comparing the whole log also proves that one failure does not cause follow-up messages.
        EXPECT_EQ(m_Log.GetOutputLog(), c.m_Message);
        EXPECT_EQ(m_pCommand->GetResultColumnCount(), 0u);
    }
}

TEST_F(SqlPrepare, NestingIsBoundedButLongFlatListsAreNot)
{
    // Wraps the column Running in depth copies of open and close: "(", ")" and 2 give WHERE
    // ((Running)). An empty close suits prefix operators, or leaves parentheses unclosed on
    // purpose.
    auto const nested = [](std::string const& open, std::string const& close, int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "Running";
        for (int i = 0; i < depth; ++i)
            text += close;
        return "SELECT Name FROM Plant.Pumps WHERE " + text;
    };
    EXPECT_TRUE(Prepare(nested("(", ")", 20))) << m_Log.GetOutputLog();
    EXPECT_TRUE(Prepare(nested("NOT ", "", 20))) << m_Log.GetOutputLog();
    // Each form recurses by a different route: parentheses, NOT, function arguments, signs, and
    // sign and parenthesis in turn. With unclosed parentheses the depth must be reported before
    // the missing ")" is noticed. The minus has a space after it because "--" would start a
    // comment.
    for (std::string const& sql : {nested("(", ")", 5000), nested("NOT ", "", 5000),
                                   nested("UPPER(", ")", 5000), nested("(", "", 5000),
                                   nested("- ", "", 5000), nested("-(", ")", 5000)}) {
        EXPECT_FALSE(Prepare(sql));
        EXPECT_EQ(m_pCommand->GetParseResult(), 2);
        // The columns differ between the forms, so only the message text is searched for; the
        // output is cut to 200 characters to keep a failure readable.
        EXPECT_NE(m_Log.GetOutputLog().find("error 7: The expression is nested more than 64 levels deep."),
                  std::string::npos)
            << m_Log.GetOutputLog().substr(0, 200);
        EXPECT_EQ(m_Log.GetOutputLog().rfind("SQL(1,", 0), 0u);
    }
    // Long AND chains and concatenations stay flat.
    std::string conditions = "SELECT Name FROM Plant.Pumps WHERE Running";
    std::string concatenation = "SELECT Name";
    // 3000 operators are far beyond the limit of 64, so this fails if a chain of equal operators
    // is counted as nesting.
    for (int i = 0; i < 3000; ++i) {
        conditions += " AND Starts = 1";
        concatenation += " || 'x'";
    }
    EXPECT_TRUE(Prepare(conditions)) << m_Log.GetOutputLog().substr(0, 200);
    // FROM is appended only now because the loop was still extending the select list.
    EXPECT_TRUE(Prepare(concatenation + " FROM Plant.Pumps")) << m_Log.GetOutputLog().substr(0, 200);
}

TEST_F(SqlPrepare, PrepareReadsNoRows)
{
    FakeSqlTables::Table& rows = m_Sources.m_pSource->Rows("Plant", "Pumps");
    ASSERT_TRUE(Prepare("SELECT Name FROM Plant.Pumps WHERE Starts = 1 ORDER BY Name"));
    // WHERE and ORDER BY both need rows when the statement runs, yet the counter must still be 0
    // after Prepare.
    EXPECT_EQ(rows.m_Calls.m_Created, 0u);
    // A failed Prepare forgets the statement before it.
    EXPECT_FALSE(Prepare("SELECT Nope FROM Plant.Pumps"));
    // The statement prepared above had one result column, so a count of 0 shows that it was
    // dropped and not kept.
    EXPECT_EQ(m_pCommand->GetResultColumnCount(), 0u);
}

}  // namespace ZV_TEST_FILE_ID
