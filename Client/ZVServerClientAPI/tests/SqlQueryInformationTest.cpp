// The standard query views' menu: ids from the first command id, the
// builder's calls in order, and the look-ups by command id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuLayoutBuilderInterface.h"
#include "SqlQueryInformation.h"
#include "ZVLocale.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Each call as one line: "item <text> <id>", "-", "begin <title>", "end <title>".
struct RecordingBuilder : MenuLayoutBuilderInterface {
    // Calls from all four methods go into one list, so comparing it with an expected list checks
    // order and nesting as well as texts and ids.
    std::vector<std::string> calls;

    void AddMenuItem(std::string const& text, unsigned int commandId, MenuLayoutStringEntryType type) override
    {
        // A type other than 0 leaves " !" at the end of the entry. No expected entry carries that
        // mark, so an item added with another type makes the comparison fail.
        calls.push_back("item " + text + " " + std::to_string(commandId) + (type == 0 ? "" : " !"));
    }
    void AddMenuSeparator() override { calls.push_back("-"); }
    void BeginSubMenu(std::string const& text) override { calls.push_back("begin " + text); }
    void EndSubMenu(std::string const& text) override { calls.push_back("end " + text); }
};

TEST(SqlQueryInformation, BuildsTheMenuInOrderWithIdsFromTheFirst)
{
    CSqlQueryInformation queries;
    RecordingBuilder builder;
    // Ids are handed out one per item, starting at the given 1000. Separators and sub-menu calls
    // use none up: "Data point tags" gets 1002 and the item after the separator gets 1003. The 23
    // items therefore end at 1022.
    queries.CreateStandardQueryViewMenu(CZVLocale(), 1000, builder);
    std::vector<std::string> const expected = {
        "item All tags 1000", "item All folders 1001",
        "begin Data Point Tags", "item Data point tags 1002", "-", "item Analog data point tags 1003",
        "item Digital data point tags 1004", "item Word data point tags 1005",
        "item Double Word data point tags 1006", "item Long Word data point tags 1007",
        "item String data point tags 1008", "end Data Point Tags",
        "begin Device Tags", "item Channels 1009", "item PLC Devices 1010", "item Register blocks 1011",
        "end Device Tags",
        "begin Alarms", "item All Alarms 1012", "item Active Alarms 1013", "item Cleared Alarms 1014",
        "item Disabled Alarms 1015", "end Alarms",
        "begin Historian", "item Event categories 1016", "item All events 1017", "item Security Events 1018",
        "item Historic Data Index 1019", "end Historian",
        "begin Schema", "item All tables 1020", "item All columns 1021", "item All schemas 1022", "end Schema",
    };
    EXPECT_EQ(builder.calls, expected);
    // The five groups are the five sub-menus above; the two "All ..." items at the top lie outside
    // them. Index 5 is one past the last group and must give null.
    EXPECT_EQ(CSqlQueryInformation::GetQueryGroupCount(), 5u);
    EXPECT_EQ(CSqlQueryInformation::GetQueryGroup(5), nullptr);
}

TEST(SqlQueryInformation, LooksQueriesUpByCommandId)
{
    CSqlQueryInformation queries;
    RecordingBuilder builder;
    std::string sql, title;
    bool flag = true;
    // No menu has been built yet, so even the id that later means "All tags" must be refused.
    EXPECT_FALSE(queries.GetSQL(CZVLocale(), 1000, sql, title, flag));
    queries.CreateStandardQueryViewMenu(CZVLocale(), 1000, builder);
    // A second menu from the same object must not invalidate the first: 1000 to 1022 and 2000 to
    // 2022 both have to resolve afterwards.
    queries.CreateStandardQueryViewMenu(CZVLocale(), 2000, builder);
    struct Case {
        unsigned id;
        char const* title;
        bool flag;
        char const* sqlStart;
    } const cases[] = {
        {1000, "All tags", false, "SELECT FullName, TypeName"},
        {2000, "All tags", false, "SELECT FullName, TypeName"},
        {1003, "Analog data point tags", true, "SELECT FullName, DisplayValue"},
        {2010, "PLC Devices", true, "SELECT FullName, StateDescription, ModelName"},
        {1013, "Active Alarms", true, "SELECT SourceName, ConditionName"},
        {2017, "All events", false, "SELECT Severity, EventTime"},
        {1022, "All schemas", false, "SELECT SCHEMA_NAME"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        // A failed look-up ends the test here, since the checks below would otherwise compare
        // texts left over from the previous case.
        ASSERT_TRUE(queries.GetSQL(CZVLocale(), c.id, sql, title, flag));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(flag, c.flag);
        // With a start position of 0, rfind can match at the very beginning or not at all, so this
        // is a prefix test.
        EXPECT_EQ(sql.rfind(c.sqlStart, 0), 0u) << sql;
        // The same entry of both menus must lead to the same query object, for example 1003 and
        // 2003.
        EXPECT_EQ(queries.LookupQueryFromMenuId(c.id), queries.LookupQueryFromMenuId(c.id < 2000 ? c.id + 1000 : c.id - 1000));
    }
    // These ids lie just outside each range: one below its first id and one above its last.
    for (unsigned unknown : {999u, 1023u, 1999u, 2023u})
        EXPECT_FALSE(queries.GetSQL(CZVLocale(), unknown, sql, title, flag)) << unknown;
    EXPECT_EQ(queries.LookupQueryFromMenuId(1023), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
