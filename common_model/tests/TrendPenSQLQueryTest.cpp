/*
 * Checks the query behind a trend pen, which reads either from a trend data table or from an SQL
 * table chosen by the user. The two setters fill in the table and the column expressions, and the
 * generated SQL is compared as text. Saving and loading at several versions shows which parts
 * travel and what a reader falls back to.
 */
#include "EventAlarmTestSupport.h"
#include "TrendPenSQLQuery.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

TrendPenSQLQuery SqlTable()
{
    TrendPenSQLQuery q;
    q.SetFromSQLTable("Readings", "Stamp AS \"When\"", "Level");
    return q;
}

TrendPenSQLQuery Reloaded(TrendPenSQLQuery const& q, unsigned short version)
{
    Bytes const bytes = Written([&](auto& out) { q.SaveQuery(version, out); });
    // The target starts out filled, so anything that a version does not carry shows up as either
    // reset or left behind.
    TrendPenSQLQuery back = SqlTable();
    back.LoadQuery(version, *ReaderOf(bytes));
    return back;
}

} // namespace

TEST(TrendPenSQLQuery, Forms)
{
    TrendPenSQLQuery q;
    q.SetFromTrendData("TrendData_7", 11, "Value AS \"Level\"");
    EXPECT_EQ(q.GetTimestampColumn(), "ValueTime");
    EXPECT_EQ(Printed([&](auto& out) {
                  q.GenerateSelectColumns(out);
                  out.PrintLine();
                  q.GenerateFrom(out);
              }),
              "ValueTime AS \"Time Stamp\", Value AS \"Level\", QUALITY_TO_STRING( Quality, TRUE ) AS \"Quality\", "
              "LOG_REASON_TO_STRING( LogReason ) AS \"Log Reason\"\nFROM TrendData_7\n");
    TrendPenSQLQuery const t = SqlTable();
    // The column name is the expression without its alias: "Stamp AS \"When\"" gives "Stamp".
    EXPECT_EQ(t.GetTimestampColumn(), "Stamp");
    // An SQL table need not have quality or log reason columns, so the expressions use the
    // constants 192 and 5 in place of column names.
    EXPECT_EQ(t.GetQualityExpression(), "QUALITY_TO_STRING( 192, TRUE ) AS \"Quality\"");
    EXPECT_EQ(t.GetLogReasonExpression(), "LOG_REASON_TO_STRING( 5 ) AS \"Log Reason\"");
}

TEST(TrendPenSQLQuery, VersionedForms)
{
    TrendPenSQLQuery const v60 = Reloaded(SqlTable(), 60);
    EXPECT_EQ(v60.GetTimestampExpression(), "Stamp AS \"When\"");
    EXPECT_EQ(v60.GetTimestampColumn(), "Stamp");

    // Version 45 carries the table and the value expression only. The other expressions come back
    // in the trend data form, not with the user's "Stamp" column.
    TrendPenSQLQuery const v45 = Reloaded(SqlTable(), 45);
    EXPECT_TRUE(v45.HasTable());
    EXPECT_EQ(v45.GetTable(), "Readings");
    EXPECT_EQ(v45.GetValueExpression(), "Level");
    EXPECT_EQ(v45.GetTimestampExpression(), "ValueTime AS \"Time Stamp\"");
    EXPECT_EQ(v45.GetQualityExpression(), "QUALITY_TO_STRING( Quality, TRUE ) AS \"Quality\"");
    EXPECT_EQ(v45.GetLogReasonExpression(), "LOG_REASON_TO_STRING( LogReason ) AS \"Log Reason\"");
    EXPECT_EQ(v45.GetTimestampColumn(), "ValueTime");

    EXPECT_TRUE(Written([](auto& out) { SqlTable().SaveQuery(39, out); }).empty());
    // Nothing is written at version 39, and loading from that empty record still clears the table
    // that the target held.
    EXPECT_FALSE(Reloaded(SqlTable(), 39).HasTable());

    TrendPenSQLQuery none;
    EXPECT_EQ(Written([&](auto& out) { none.SaveQuery(60, out); }), Bytes{0});
}

TEST(TrendPenSQLQuery, LongTextIsRefused)
{
    TrendPenSQLQuery q;
    // Saving does not check the length. The limit is enforced by the load, where a table name of
    // 257 characters throws.
    q.SetFromSQLTable(std::string(257, 'T'), "A", "B");
    Bytes const bytes = Written([&](auto& out) { q.SaveQuery(60, out); });
    TrendPenSQLQuery back;
    EXPECT_THROW(back.LoadQuery(60, *ReaderOf(bytes)), std::length_error);
}

}  // namespace ZV_TEST_FILE_ID
