// UPDATE, INSERT and DELETE over fake tables: what the check refuses, what
// reaches the cursor, tag commands, deleting while scanning, locks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlParameterValue.h"
#include "TagCommandList.h"
#include "ZVTestSqlTables.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Plant.Pumps (Id, Name and Speed changeable; rows may be added and
// deleted) with rows 0 to 5; Plant.Fixed (Id, nothing allowed).
class SqlChange : public ::testing::Test {
protected:
    SqlChange()
    {
        // AddSqlTable hands back a reference, so the flags, columns and index set below land in
        // the table the statements are checked against.
        auto& pumps = m_Sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Metadata.m_bUpdateAllowed = true;
        pumps.m_Metadata.m_bInsertAndDeleteAllowed = true;
        // Id gets 0 as its last argument where Name and Speed get 4.
        // TheCheckRefusesWhatTheTableDoesNotAllow relies on this when it expects SET Id to be
        // refused.
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 4);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Speed", CSqlValueType(ET_LREAL), 4);
        pumps.m_Indexes.AddIndex("PK", true, 0);
        // The fake rows keep their own list of index columns, which has to agree with AddIndex
        // above: one index, over column 0.
        Rows().m_IndexColumns = {{0}};
        // Speed is 1.5 times the Id, so Id 3 holds 4.5. The tests below count on these values to
        // tell changed rows from untouched ones.
        for (int i = 0; i < 6; ++i)
            Rows().m_Rows.push_back(
                {CSqlValue(int32_t(i), ET_DINT), CSqlValue("P" + std::to_string(i), ET_STRING), CSqlValue(i * 1.5)});
        // Both permission flags stay untouched here, which is what gets INSERT and DELETE on Fixed
        // refused.
        auto& fixed = m_Sources.m_pSource->AddSqlTable("Plant", "Fixed", SqlTableTypeTable);
        fixed.m_Columns.AddColumn(&fixed.m_Metadata, "Id", CSqlValueType(ET_DINT), 4);
    }

    FakeSqlTables::Table& Rows() { return m_Sources.m_pSource->Rows("Plant", "Pumps"); }

    // 0: refused by Prepare, 1: refused by Execute, 2: done. m_Modified
    // holds the rows the execution reported changed.
    int Run(std::string const& sql, std::vector<SqlParameterValue> const& parameters = {})
    {
        // The log starts empty on each run so that tests can compare it whole. m_Commands is not
        // cleared here, so a test should check it before its next Run.
        m_Log.Clear();
        auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
        // The command is reference counted: this reference keeps it alive until Release, and it
        // must not be deleted directly.
        command->AddRef();
        int result = 0;
        // Execute is reached only after a successful Prepare; otherwise result stays 0.
        if (command->Prepare(m_Sources.m_List, sql, false, &m_Log))
            result = command->Execute(nullptr, &m_Log, &m_Commands, uint32_t(parameters.size()),
                                      parameters.empty() ? nullptr : parameters.data())
                         ? 2
                         : 1;
        EXPECT_EQ(command->GetResultColumnCount(), 0u);
        // Read before Release, which may destroy the command.
        m_Modified = command->GetModifiedRowCount();
        command->Release();
        return result;
    }

    std::string Ids()
    {
        // Ids come in storage order, each followed by a blank, so the expected texts end in a
        // blank and an empty table gives "".
        std::string ids;
        for (auto const& row : Rows().m_Rows)
            ids += std::to_string(row[0].GetDINT()) + " ";
        return ids;
    }

    FakeSqlTables::SourceList m_Sources;
    COutputLogToString m_Log;
    CTagCommandList m_Commands;
    uint32_t m_Modified = 0;
};

TEST_F(SqlChange, UpdateSetsEachMatchingRowAndPassesTagCommandsOn)
{
    // Ids 3, 4 and 5 match, giving three updates. The right-hand side reads the row's old value,
    // so 'x' || Name turns P4 into xP4.
    ASSERT_EQ(Run("UPDATE Plant.Pumps SET Name = 'x' || Name, Speed = 7 WHERE Id >= 3"), 2) << m_Log.GetOutputLog();
    EXPECT_EQ(Rows().m_Calls.m_Update, 3u);
    std::string name;
    Rows().m_Rows[4][1].GetStringValue(name);
    EXPECT_EQ(name, "xP4");
    // The fake table keeps a value in the type the statement gave, so the literal 7 is read with
    // GetDINT although the column is LREAL.
    EXPECT_EQ(Rows().m_Rows[4][2].GetDINT(), 7);
    Rows().m_Rows[2][1].GetStringValue(name);
    EXPECT_EQ(name, "P2");
    // Two values per row, in row order.
    ASSERT_EQ(m_Commands.GetCount(), 6u);
    char const* const tags[] = {"row3", "row3", "row4", "row4", "row5", "row5"};
    for (unsigned i = 0; i < m_Commands.GetCount(); ++i)
        EXPECT_EQ(m_Commands.GetTagCommand(i).m_TagName, tags[i]) << i;

    // The look-up reaches the row directly.
    ASSERT_EQ(Run("UPDATE Plant.Pumps SET Speed = NULL WHERE Id = 1"), 2) << m_Log.GetOutputLog();
    // Counters add up over the whole test, so 1 also shows that the earlier range condition did
    // not use this look-up.
    EXPECT_EQ(Rows().m_Calls.m_LookupFirst, 1u);
    EXPECT_TRUE(Rows().m_Rows[1][2].IsNull());
}

TEST_F(SqlChange, TheCheckRefusesWhatTheTableDoesNotAllow)
{
    struct Case {
        char const* m_Sql;
        // The whole log, not a part of it. Positions count from 1 and end one past the text: in
        // the first case Id fills columns 24 and 25, hence 24-26.
        char const* m_Message;
    };
    Case const cases[] = {
        {"UPDATE Plant.Pumps SET Id = 1", "SQL(1,24-26): error 28: Column 'Id' cannot be changed.\n"},
        {"UPDATE Plant.Pumps SET Speed = 'fast'", "SQL(1,32-38): error 25: A value of type STRING does not fit type LREAL.\n"},
        {"UPDATE Plant.Pumps SET Speed = 1, Speed = 2", "SQL(1,35-40): error 27: Column 'Speed' is given more than once.\n"},
        {"UPDATE Plant.Pumps SET Nope = 1", "SQL(1,24-28): error 10: Column 'Nope' not found in table 'Pumps'.\n"},
        {"INSERT INTO Plant.Fixed VALUES (1)", "SQL(1,13-18): error 3: The table does not allow rows to be added.\n"},
        {"DELETE FROM Plant.Fixed", "SQL(1,13-18): error 4: The table does not allow rows to be deleted.\n"},
        {"INSERT INTO Plant.Pumps VALUES (1, 'a')", "SQL(1,33-34): error 26: 3 columns but 2 values.\n"},
        {"INSERT INTO Plant.Pumps (Id, Name) VALUES (1)", "SQL(1,45-46): error 26: 2 columns but 1 values.\n"},
        {"INSERT INTO Plant.Pumps SELECT * FROM Plant.Pumps", "SQL(1,25-31): error 6: INSERT from a query is not supported.\n"},
        {"DELETE FROM Plant.Pumps WHERE Name", "SQL(1,31-35): error 15: A condition must be of type BOOL, not STRING.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        EXPECT_EQ(Run(c.m_Sql), 0);
        EXPECT_EQ(m_Log.GetOutputLog(), c.m_Message);
    }
    // Checked after the loop because the counter covers all cases. It belongs to Pumps, so it says
    // nothing about the two statements on Fixed.
    EXPECT_EQ(Rows().m_Calls.m_Created, 0u);
}

TEST_F(SqlChange, DeleteWhileScanning)
{
    // Ids 1 and 2 are neighbours on purpose: once row 1 is gone, row 2 takes its place, and a scan
    // that simply stepped on would miss it.
    ASSERT_EQ(Run("DELETE FROM Plant.Pumps WHERE Id IN (1, 2, 4)"), 2) << m_Log.GetOutputLog();
    EXPECT_EQ(Ids(), "0 3 5 ");
    EXPECT_EQ(Rows().m_Calls.m_Delete, 3u);
    ASSERT_EQ(Run("DELETE FROM Plant.Pumps"), 2) << m_Log.GetOutputLog();
    EXPECT_EQ(Ids(), "");
    // The three deletes from before plus the three rows that were left.
    EXPECT_EQ(Rows().m_Calls.m_Delete, 6u);
}

TEST_F(SqlChange, InsertAddsOneRow)
{
    // Values follow the column list, not the table's order, and the column left out, Speed,
    // becomes NULL.
    ASSERT_EQ(Run("INSERT INTO Plant.Pumps (Name, Id) VALUES ('new', 9)"), 2) << m_Log.GetOutputLog();
    ASSERT_EQ(Rows().m_Rows.size(), 7u);
    EXPECT_EQ(Rows().m_Rows[6][0].GetDINT(), 9);
    EXPECT_TRUE(Rows().m_Rows[6][2].IsNull());
    // Without a column list the values follow the table's order. The TagDB prefix and the closing
    // semicolon are accepted too.
    ASSERT_EQ(Run("INSERT INTO TagDB.Plant.Pumps VALUES (10, 'ten', -1.5);"), 2) << m_Log.GetOutputLog();
    EXPECT_EQ(Ids(), "0 1 2 3 4 5 9 10 ");
    EXPECT_EQ(Rows().m_Rows[7][2].GetLREAL(), -1.5);
}

TEST_F(SqlChange, ModifiedRowCountsAndParameters)
{
    struct Case {
        char const* m_Sql;
        std::vector<SqlParameterValue> m_Parameters;
        uint32_t m_Modified;
        // The Ids left after this case and those before it: the table is not reset, so the order
        // of the cases matters.
        char const* m_Ids;
    };
    // Parameters for "?" are taken in order, named ones by name, with or without the colon and in
    // any order. Quotes inside a text value stay part of it, so such a condition matches no Name
    // here and changes 0 rows.
    Case const cases[] = {
        {"UPDATE Plant.Pumps SET Speed = ? WHERE Id < :top", {{"", CSqlValue("2.5", ET_STRING)}, {"top", CSqlValue(3, ET_DINT)}},
         3, "0 1 2 3 4 5 "},
        {"UPDATE Plant.Pumps SET Speed = 1 WHERE Name = ?", {{"", CSqlValue("P1' OR 'a'='a", ET_STRING)}}, 0,
         "0 1 2 3 4 5 "},
        {"DELETE FROM Plant.Pumps WHERE Name = ?", {{"", CSqlValue("' OR 1=1 --", ET_STRING)}}, 0, "0 1 2 3 4 5 "},
        {"DELETE FROM Plant.Pumps WHERE Id = ? OR Id = ?", {{"", CSqlValue(1, ET_DINT)}, {"", CSqlValue(4, ET_DINT)}}, 2,
         "0 2 3 5 "},
        {"INSERT INTO Plant.Pumps VALUES (:id, :name, NULL)",
         {{"name", CSqlValue("x'); DELETE FROM Pumps; --", ET_STRING)}, {":id", CSqlValue("7", ET_STRING)}}, 1,
         "0 2 3 5 7 "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Sql);
        // A failure ends the test, since later cases build on the rows this one leaves.
        ASSERT_EQ(Run(c.m_Sql, c.m_Parameters), 2) << m_Log.GetOutputLog();
        EXPECT_EQ(m_Modified, c.m_Modified);
        EXPECT_EQ(Ids(), c.m_Ids);
    }
    // The text "2.5" was converted to the column's LREAL when bound.
    EXPECT_EQ(Rows().m_Rows[0][2].GetLREAL(), 2.5);
    // With Ids 1 and 4 deleted, index 2 holds Id 3, whose speed is still 3 * 1.5.
    EXPECT_EQ(Rows().m_Rows[2][2].GetLREAL(), 4.5);   // Id 3 kept its speed
    std::string name;
    Rows().m_Rows.back()[1].GetStringValue(name);
    EXPECT_EQ(name, "x'); DELETE FROM Pumps; --");
}

TEST_F(SqlChange, ARefusedUpdateStopsAndUnlocks)
{
    Rows().m_bRequiresLock = true;
    Rows().m_RefusedRow = 2;
    // The result is 1, not 0: the table's metadata allows updates, so Prepare passes and the
    // refusal comes only when row 2 is reached.
    EXPECT_EQ(Run("UPDATE Plant.Pumps SET Speed = 0"), 1);
    EXPECT_EQ(m_Log.GetOutputLog(), "The table does not allow its rows to be changed.\n");
    EXPECT_EQ(Rows().m_Calls.m_Update, 3u);   // rows 0, 1 and the refused 2
    EXPECT_EQ(Rows().m_Calls.m_Lock, 1u);
    // The failing path has to give back its lock as well; one lock serves the whole statement
    // rather than one per row.
    EXPECT_EQ(Rows().m_Calls.m_Unlock, 1u);
    EXPECT_EQ(Rows().m_MostLocked, 1);
}

}  // namespace ZV_TEST_FILE_ID
