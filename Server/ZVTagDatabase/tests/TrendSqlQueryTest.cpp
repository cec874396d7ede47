// Trend requests whose data source is an SQL statement, over an in-memory
// table added to the database's SQL sources: the column checks and their
// messages, the samples, the bounds in both read modes, and that nothing
// but a SELECT is ever executed.
#include "ClientAccessContext.h"
#include "PlotDataRequestTrend.h"
#include "TreeTestSupport.h"
#include "ZVTestSqlTables.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr long long NoonTicks = 133549776000000000LL;
constexpr long long Second = 10000000;
constexpr int64_t NoonMs = NoonTicks / 10000;

struct SqlTrends : TreeFixture {
    FakeSqlTables::Source* source = new FakeSqlTables::Source;
    FakeSqlTables::Table& pumps = source->Rows("Plant", "Pumps");
    CClientAccessContext client{"op", 0};

    SqlTrends()
    {
        db.SetupSqlDataSourceList();
        for (char const* name : {"Pumps", "Gone"}) {
            CSqlDataSource::TableInformation& table = source->AddSqlTable("Plant", name, SqlTableTypeTable);
            table.m_Metadata.m_bUpdateAllowed = true;
            table.m_Metadata.m_bInsertAndDeleteAllowed = true;
            table.m_Columns.AddColumn(&table.m_Metadata, "Stamp", CSqlValueType(ET_DATE_AND_TIME), 1);
            table.m_Columns.AddColumn(&table.m_Metadata, "Value", CSqlValueType(ET_REAL), 5);
            table.m_Columns.AddColumn(&table.m_Metadata, "Label", CSqlValueType(ET_STRING, 20), 1);
            table.m_Columns.AddColumn(&table.m_Metadata, "Running", CSqlValueType(ET_BOOL), 1);
        }
        source->AddRef();
        db.GetSqlDataSourceList().AddDataSource(source);
        source->Release();
        // Two rows before the window of Trend(), two inside, two after.
        for (auto const& [seconds, value] : std::vector<std::pair<int, float>>{
                 {-5, 1.0f}, {-2, 2.0f}, {1, 10.0f}, {5, 20.0f}, {12, 30.0f}, {20, 40.0f}})
            pumps.m_Rows.push_back({CSqlValue(NoonMs + seconds * 1000, ET_DATE_AND_TIME), CSqlValue(value),
                                    CSqlValue("x", ET_STRING), CSqlValue(value > 5)});
    }

    // Noon to noon + 10 s in ten samples, answered by the statement.
    PlotDataRequestTrend Trend(std::string const& sql)
    {
        PlotDataRequestTrend trend(1);
        trend.SetNewRequest(sql, CZVTimestamp(NoonTicks), CZVTimestamp(NoonTicks + 10 * Second), 10);
        db.TryTrendDataRequestAsSQLQuery(client, trend);
        return trend;
    }

    static std::vector<int> Counts(PlotDataRequestTrend const& trend)
    {
        std::vector<int> counts;
        for (int i = 0; i < trend.GetPointCount(); ++i)
            counts.push_back(trend.GetPoint(i).m_Count);
        return counts;
    }
};

TEST_F(SqlTrends, ASelectOfATimeAndAValueDrawsATrend)
{
    PlotDataRequestTrend const trend = Trend("SELECT Stamp, Value FROM Plant.Pumps");
    ASSERT_TRUE(trend.IsDataSourceValid()) << trend.GetErrorText();
    EXPECT_EQ(trend.GetTagScale().GetType(), CTagScale::TagScaleOpenEnded);
    EXPECT_EQ(trend.GetTagScale().GetValueType(), ET_LREAL);
    EXPECT_TRUE(trend.GetSQLQuery().HasTable());
    EXPECT_EQ(trend.GetSQLQuery().GetTable(), "Pumps");
    EXPECT_EQ(trend.GetSQLQuery().GetTimestampColumn(), "Stamp");
    EXPECT_EQ(trend.GetSQLQuery().GetValueExpression(), "Value");

    EXPECT_EQ(Counts(trend), (std::vector<int>{0, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
    PlotDataRequestTrend::TrendDataPoint const& point = trend.GetPoint(5);
    EXPECT_EQ(point.m_First, 20.0);
    EXPECT_EQ(point.m_Quality, 192);
    EXPECT_EQ(point.m_FirstReason, 5);
    // The latest row before the window and the earliest after it.
    ASSERT_TRUE(trend.GetLowerBound().IsDefined());
    EXPECT_EQ(trend.GetLowerBound().m_First, 2.0);
    EXPECT_EQ(trend.GetLowerBound().m_FirstReason, 5);
    ASSERT_TRUE(trend.GetUpperBound().IsDefined());
    EXPECT_EQ(trend.GetUpperBound().m_First, 30.0);
}

TEST_F(SqlTrends, ABooleanValueGetsADigitalScale)
{
    PlotDataRequestTrend const trend = Trend("SELECT Stamp AS T, Running FROM Plant.Pumps");
    ASSERT_TRUE(trend.IsDataSourceValid()) << trend.GetErrorText();
    EXPECT_EQ(trend.GetTagScale().GetType(), CTagScale::TagScaleDigital);
    EXPECT_EQ(trend.GetTagScale().GetOffText(), "False");
    EXPECT_EQ(trend.GetTagScale().GetOnText(), "True");
    EXPECT_EQ(trend.GetPoint(5).m_First, 1.0);
}

TEST_F(SqlTrends, StatementsThatCannotDrawATrendAreReported)
{
    struct Case {
        char const* sql;
        std::string error;
    } const cases[] = {
        {"SELECT Stamp, Label FROM Plant.Pumps", "Column 2 (VarChar) is not compatible with a trend Y axis"},
        {"SELECT Stamp, Value, Running FROM Plant.Pumps", "SQL Command does not return 2 columns"},
        {"SELECT * FROM Plant.Pumps", "SQL Command does not return 2 columns"},
        {"SELECT Label, Value FROM Plant.Pumps", "Column 1 (VarChar) is not compatible with a trend X axis"},
        {"SELECT Stamp, Value FROM Plant.Gone", "There was an error executing the SQL Command."},
    };
    for (Case const& c : cases) {
        PlotDataRequestTrend const trend = Trend(c.sql);
        EXPECT_FALSE(trend.IsDataSourceValid()) << c.sql;
        EXPECT_EQ(trend.GetErrorText(), c.error) << c.sql;
        EXPECT_EQ(Counts(trend), std::vector<int>(trend.GetPointCount(), 0)) << c.sql;
        EXPECT_FALSE(trend.GetLowerBound().IsDefined() || trend.GetUpperBound().IsDefined()) << c.sql;
    }

    // The statement's own message when it names nothing that exists.
    PlotDataRequestTrend const unknown = Trend("SELECT Stamp, Value FROM Plant.Nowhere");
    EXPECT_FALSE(unknown.IsDataSourceValid());
    EXPECT_NE(unknown.GetErrorText().find("Nowhere"), std::string::npos) << unknown.GetErrorText();

    // A plain name is neither history nor SQL: no data and no error.
    PlotDataRequestTrend const plain = Trend("Plant.Flow");
    EXPECT_FALSE(plain.IsDataSourceValid());
    EXPECT_EQ(plain.GetErrorText(), "");
    EXPECT_FALSE(plain.GetSQLQuery().HasTable());
}

TEST_F(SqlTrends, StatementsThatChangeDataAreNeverExecuted)
{
    for (char const* sql : {"UPDATE Plant.Pumps SET Value = 1", "DELETE FROM Plant.Pumps",
                            "INSERT INTO Plant.Pumps (Value) VALUES (1)"}) {
        PlotDataRequestTrend const trend = Trend(sql);
        EXPECT_EQ(trend.GetErrorText(), "SQL Command does not return 2 columns") << sql;
    }
    EXPECT_EQ(pumps.m_Calls.m_Created, 0u);
    EXPECT_EQ(pumps.m_Calls.m_Update + pumps.m_Calls.m_Insert + pumps.m_Calls.m_Delete, 0u);
    EXPECT_EQ(pumps.m_Rows.size(), 6u);
}

TEST_F(SqlTrends, TheLowerBoundIsReadOnlyWithTheWholeWindow)
{
    // Noon - 10 s to noon + 10 s in 2 s samples: no rows before it.
    PlotDataRequestTrend trend(1);
    trend.SetNewRequest("SELECT Stamp, Value FROM Plant.Pumps", CZVTimestamp(NoonTicks - 10 * Second),
                        CZVTimestamp(NoonTicks + 10 * Second), 10);
    db.TryTrendDataRequestAsSQLQuery(client, trend);
    trend.CalculateDataSummary();
    EXPECT_FALSE(trend.GetLowerBound().IsDefined());
    EXPECT_EQ(trend.GetUpperBound().m_First, 30.0);

    // Moved on by one sample: only the front is read, and the rows now
    // before what is read set no lower bound; the row after the window
    // sets the upper one.
    trend.UpdateRequest(trend.GetTagName(), CZVTimestamp(NoonTicks - 8 * Second),
                        CZVTimestamp(NoonTicks + 12 * Second), 10, false);
    ASSERT_EQ(trend.GetReadMode(), PlotDataRequestTrend::ReadFront)
        << TrendDiagnosticStateText(trend.GetDiagnosticState());
    db.TryTrendDataRequestAsSQLQuery(client, trend);
    EXPECT_TRUE(trend.IsDataSourceValid());
    EXPECT_FALSE(trend.GetLowerBound().IsDefined());
    ASSERT_TRUE(trend.GetUpperBound().IsDefined());
    EXPECT_EQ(trend.GetUpperBound().m_First, 40.0);
}

} // namespace ZV_TEST_FILE_ID
