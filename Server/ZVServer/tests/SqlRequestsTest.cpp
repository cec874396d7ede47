// SQL Prepare, Execute, Drop, Get Execute Plan and Get Metadata over live
// links to a running tag database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DatabaseTableMetadata.h"
#include "DatabaseTableTag.h"
#include "DriverKitModule.h"
#include "DriverType.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "FakeChannel.h"
#include "HostProcessSupport.h"
#include "EventLogStore.h"
#include "HistoricDataIndex.h"
#include "HistoricDataStore.h"
#include "HistoricDataTable.h"
#include "IODataSource.h"
#include "MenuLayoutBuilderInterface.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "NativeLogonSupport.h"
#include "OutputLog.h"
#include "RunningTagDatabase.h"
#include "SecuritySettingsAccessRights.h"
#include "SecuritySettingsUser.h"
#include "ServerOnFolder.h"
#include "ServerStateManager.h"
#include "SqlDataSourceList.h"
#include "SqlLogText.h"
#include "SqlQueryInformation.h"
#include "SqlValue.h"
#include "SqlValueType.h"
#include "TableMetadata.h"
#include "TagConfiguration.h"
#include "TagRequestTestSupport.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVLocale.h"
#include "ZVProperty.h"
#include "ZVTestServerLog.h"
#include "ZVTestTagTree.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// Request bodies are built and replies decoded under this one number, so writer and reader agree
// on the layout of values. Get Metadata also expects the server to send the same number back, and
// Version - 1 is how a test makes a cached copy count as stale.
constexpr uint16_t Version = 69;

// The running database: starting it set up its SQL data sources, the tag
// tables, alarms and events, history, the information schema and data
// tables.
struct SqlRequests : ::testing::Test, RunningTagDatabase {
    // An ASSERT that fails in SetUp keeps the test body from running, so the tests can use db and
    // the harness port without checking them again. The database's log is printed because it holds
    // the reason for a failed start.
    void SetUp() override { ASSERT_TRUE(harness.started && running) << databaseLog.All(); }

    // Gives the tag a history table, as a tag that starts keeping history
    // does, and brings the SQL catalog up to date; the table's name.
    std::string AddHistoricTable(std::string const& tag)
    {
        // Filled in by AddHistoricTag. The SQL name of the table is derived from this id and not
        // from the tag's name, which is why callers must keep the returned name.
        uint32_t id = 0;
        CHistoricDataTable* table = db->GetHistoricDataStore().GetIndex().AddHistoricTag(tag, ET_LREAL, id);
        EXPECT_NE(table, nullptr);
        // Just the id is needed from here on, so the reference that came with the pointer is given
        // back at once. The null test lets the helper carry on after the expectation above has
        // already recorded the failure.
        if (table != nullptr)
            table->Release();
        // The index must hold the new table before the database is told of the change, because
        // this call brings the SQL catalog in line with the index as it then stands.
        db->HandleChangeInHistoricDataIndex();
        return CHistoricDataIndex::GetHistoricTableName(id);
    }
    void RemoveHistoricTable(std::string const& tag)
    {
        // The tag leaves the index first and the catalog follows, the same order as when adding.
        // Statements prepared earlier against the table are not touched here, and their next
        // Execute reports the missing table.
        EXPECT_TRUE(db->GetHistoricDataStore().GetIndex().RemoveHistoricTag(tag));
        db->HandleChangeInHistoricDataIndex();
    }
};

// Builds the body of request 15: the common start from BodyFor, the statement text, a 32-bit 0 and
// a true. The stream writes by C++ type, so the explicit int32_t fixes the width on the wire.
BinaryOutputBuffer PrepareBody(std::string const& sql)
{
    BinaryOutputBuffer out = BodyFor(Version);
    out << sql << int32_t(0) << true;
    return out;
}

// Makes a parameter value of type ET_STRING, the way a client sends text. WText further down makes
// ET_WSTRING, which the tag properties are set with.
CValue Str(char const* text)
{
    return CSqlValue(text, ET_STRING);
}

// One value for an Execute. The name is empty for a "?" marker and is given without the colon for
// a named one, so ":other" is sent as "other".
struct Parameter {
    std::string name;
    CValue value;
};

// Builds the body of request 16: statement id, row limit, number of parameters, then a name and a
// value for each. The count is written from the real size of the vector, so a test can go past the
// server's limit simply by passing a longer one.
BinaryOutputBuffer ExecuteBody(uint32_t id, uint32_t maxRows, std::vector<Parameter> const& parameters = {})
{
    BinaryOutputBuffer out = BodyFor(Version);
    // size_t differs in width between platforms, so the count is narrowed to the 32 bits that the
    // request carries.
    out << id << maxRows << static_cast<uint32_t>(parameters.size());
    for (Parameter const& parameter : parameters) {
        out << parameter.name;
        parameter.value.SaveValue(Version, out);
    }
    return out;
}

// Drop (17) and Get Execute Plan (18) both take nothing but a statement id, so they share this
// body.
BinaryOutputBuffer IdBody(uint32_t id)
{
    BinaryOutputBuffer out = BodyFor(Version);
    out << id;
    return out;
}

// The decoded answer to a Prepare. The constructor reads the fields in the order they arrive, so a
// field added or moved in the reply has to be added or moved at the same place here.
struct PrepareReply {
    struct Column {
        CSqlValueType type;
        int32_t flags = 0;
        std::string heading, catalog, schema, table, name;
    };
    bool success = false;
    std::string messages;
    // Starts at a value no test expects, so an id that was never read cannot pass for the 0 of a
    // refusal or for a real id such as 1.
    uint32_t id = 99;
    std::vector<Column> columns;
    std::vector<std::pair<std::string, CSqlValueType>> parameters;
    // True when the reply ended exactly where the reading stopped. It catches surplus bytes that
    // the other fields would not show.
    bool exact = false;

    explicit PrepareReply(Bytes const& bytes)
    {
        ReplyReader in(bytes, Version);
        // Reads the success flag and takes any messages that come with it. It has to come first,
        // because the flag decides which of the later fields are present.
        success = in.Success(messages);
        in >> id;
        // The id is read in both cases, but column and parameter lists follow only a success.
        // Reading them after a refusal would run past the end of the reply.
        if (success) {
            uint32_t count = 0;
            in >> count;
            // The vector gets its full size first and each element is then filled in place, in the
            // order of the select list.
            columns.resize(count);
            for (Column& column : columns) {
                column.type.Load(in);
                in >> column.flags >> column.heading >> column.catalog >> column.schema >> column.table >>
                    column.name;
            }
            in >> count;
            // The same counter is read a second time, now for the parameters, which follow
            // directly after the last column.
            parameters.resize(count);
            for (auto& [name, type] : parameters) {
                in >> name;
                type.Load(in);
            }
        }
        exact = in.AtEnd();
    }
};

// The decoded answer to an Execute. After a failure nothing follows the messages, so modified
// stays 0 and rows stays empty.
struct ExecuteReply {
    bool success = false;
    std::string messages;
    uint32_t modified = 0;
    std::vector<std::vector<CValue>> rows;
    bool exact = false;

    explicit ExecuteReply(Bytes const& bytes)
    {
        ReplyReader in(bytes, Version);
        success = in.Success(messages);
        if (success) {
            uint32_t rowCount = 0, columnCount = 0;
            in >> modified >> rowCount >> columnCount;
            // The column count is sent once for the whole result, so the rows all have the same
            // width. The cells then follow row by row and not column by column, which is the order
            // of the two loops below.
            rows.assign(rowCount, std::vector<CValue>(columnCount));
            for (auto& row : rows)
                for (CValue& cell : row)
                    cell.LoadValue(Version, in);
        }
        // Holds for failures as well: a failed reply must end right after its messages.
        exact = in.AtEnd();
    }
};

// A client with helpers for the five requests.
struct SqlClient : TestClient {
    using TestClient::TestClient;

    // Uses EXPECT because ASSERT needs a function that returns void. When the request itself
    // fails, the failure is recorded and the reply is decoded from whatever bytes there are.
    PrepareReply Prepare(std::string const& sql)
    {
        Bytes reply;
        EXPECT_EQ(Request(15, PrepareBody(sql), reply), ReadStatus::Ok);
        return PrepareReply(reply);
    }
    // The default of 0 sets no new row limit. On a statement that an earlier Execute has cut, 0
    // leaves that cut in place, so a test that needs the full result must ask for it first.
    ExecuteReply Execute(uint32_t id, uint32_t maxRows = 0, std::vector<Parameter> const& parameters = {})
    {
        Bytes reply;
        EXPECT_EQ(Request(16, ExecuteBody(id, maxRows, parameters), reply), ReadStatus::Ok);
        return ExecuteReply(reply);
    }
    // The reply is a single flag telling whether the link held a statement with that id. The end
    // check makes sure nothing follows it.
    bool Drop(uint32_t id)
    {
        Bytes reply;
        EXPECT_EQ(Request(17, IdBody(id), reply), ReadStatus::Ok);
        ReplyInput in(reply, Version);
        bool dropped = false;
        in >> dropped;
        EXPECT_TRUE(in.IsEOF());
        return dropped;
    }
    // SQL Get Metadata with or without a cached copy; whether the list came,
    // loaded into list with its time in stamp.
    bool Metadata(bool cached, uint16_t version, CZVTimestamp const& cachedStamp, CSqlDataSourceList& list,
                  CZVTimestamp& stamp)
    {
        // The version and time go into the body only when cached is true, so their values do not
        // matter for a first request. Callers pass one variable as both cachedStamp and stamp,
        // which works because the body is complete before the reply is read into stamp.
        BinaryOutputBuffer body = BodyFor(Version);
        body << cached;
        if (cached)
            body << version << cachedStamp;
        Bytes reply;
        EXPECT_EQ(Request(49, body, reply), ReadStatus::Ok);
        ReplyInput in(reply, Version);
        bool changed = false;
        in >> changed;
        // When the cached copy is still current, the reply is just the false flag. The caller's
        // list and stamp are then left as they were, so the same pair can be used for the next
        // question.
        if (changed) {
            uint16_t sent = 0;
            in >> sent >> stamp;
            EXPECT_EQ(sent, Version);
            list.Load(in, Version);
        }
        // Checked in both cases, so it also shows that an unchanged answer carries no list and
        // that a list is read to its last byte.
        EXPECT_TRUE(in.IsEOF());
        return changed;
    }
    // The rows of one statement, prepared and executed.
    ExecuteReply Run(std::string const& sql, std::vector<Parameter> const& parameters = {})
    {
        // Prepares anew on each call and does not drop, so each successful Run takes one more id
        // and leaves one more statement on the link. If the Prepare is refused, the id is 0 and
        // the Execute below is still sent.
        PrepareReply const prepared = Prepare(sql);
        EXPECT_TRUE(prepared.success) << prepared.messages;
        return Execute(prepared.id, 0, parameters);
    }
};

// Returns the value's text by itself, without the digits or state texts that
// StandardViews::DisplayText applies.
std::string Text(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

TEST_F(SqlRequests, PrepareDescribesColumnsAndParameters)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // The three columns cover a renamed column, a plain one and an expression. The two markers
    // cover a named and an unnamed parameter, each compared with a column of another type.
    PrepareReply const reply =
        client.Prepare("SELECT FullName AS \"Tag\", Value, 'x' || FullName AS Label FROM InternalAnalog "
                       "WHERE FullName = :name OR Value > ?");
    ASSERT_TRUE(reply.success) << reply.messages;
    EXPECT_TRUE(reply.exact);
    // Ids are counted for each link from 1, and this is the first statement on a new link.
    EXPECT_EQ(reply.id, 1u);
    ASSERT_EQ(reply.columns.size(), 3u);
    // The heading is the alias, while name, catalog and table still lead back to the column behind
    // it.
    EXPECT_EQ(reply.columns[0].heading, "Tag");
    EXPECT_EQ(reply.columns[0].name, "FullName");
    EXPECT_EQ(reply.columns[0].catalog, "TagDB");
    EXPECT_EQ(reply.columns[0].table, "InternalAnalog");
    EXPECT_EQ(reply.columns[1].type.GetType(), ET_LREAL);
    EXPECT_EQ(reply.columns[2].heading, "Label");
    EXPECT_EQ(reply.columns[2].catalog, "");   // an expression has no owning table
    EXPECT_EQ(reply.columns[2].table, "");
    // Parameters are listed in the order their markers stand in the statement, so ":name" is
    // number 0 and "?" is number 1.
    ASSERT_EQ(reply.parameters.size(), 2u);
    EXPECT_EQ(reply.parameters[0].first, "name");
    // A marker has no type of its own and takes that of the column it is compared with: FullName
    // gives a wide string here, and Value gives an LREAL below.
    EXPECT_EQ(reply.parameters[0].second.GetType(), ET_WSTRING);
    EXPECT_EQ(reply.parameters[1].first, "");
    EXPECT_EQ(reply.parameters[1].second.GetType(), ET_LREAL);
    EXPECT_TRUE(harness.log.Has("SQL CommandId = 1")) << harness.log.All();
    EXPECT_TRUE(harness.log.Has("SQL ")) << harness.log.All();
}

TEST_F(SqlRequests, AnInvalidStatementGetsNoIdAndItsMessagesAreLogged)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    PrepareReply const reply = client.Prepare("SELECT Nothing FROM InternalAnalog");
    EXPECT_FALSE(reply.success);
    EXPECT_TRUE(reply.exact);   // no column list after the id
    // Id 0 stands for no statement, as real ids start at 1.
    EXPECT_EQ(reply.id, 0u);
    // The client gets the parser's own words, and the log checks below look for the same text, so
    // the cause can be read on both sides.
    EXPECT_NE(reply.messages.find("Column 'Nothing' not found"), std::string::npos) << reply.messages;
    EXPECT_TRUE(harness.log.Has("Invalid SQL command")) << harness.log.All();
    EXPECT_TRUE(harness.log.Has("Column 'Nothing' not found")) << harness.log.All();
}

TEST_F(SqlRequests, IdsAreNeverReusedAndDropAnswersOnce)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // Preparing the same text again makes a new statement with a new id. Nothing is shared between
    // the three.
    for (uint32_t id = 1; id <= 3; ++id)
        EXPECT_EQ(client.Prepare("SELECT FullName FROM InternalAnalog").id, id);
    // The highest id is the telling one to drop: a counter worked out from the statements still
    // held would hand out 3 again, while the expected next id is 4.
    EXPECT_TRUE(client.Drop(3));
    EXPECT_FALSE(client.Drop(3));
    EXPECT_EQ(client.Prepare("SELECT FullName FROM InternalAnalog").id, 4u);
    // Another link counts on its own.
    SqlClient other(harness.Port());
    ASSERT_TRUE(other.connected);
    // Two links can hold the same id at the same time, as 1 exists on both here.
    EXPECT_EQ(other.Prepare("SELECT FullName FROM InternalAnalog").id, 1u);
    // The first link does hold a statement 4 at this point. The false shows that an id is looked
    // up among the asking link's own statements.
    EXPECT_FALSE(other.Drop(4));
}

TEST_F(SqlRequests, StatementsLeftOnAClosedLinkAreDroppedAndLogged)
{
    {
        // The inner block ends the client's life, and with it the link, before the log is read.
        SqlClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.Prepare("SELECT FullName FROM InternalAnalog").success);
        // Ids 1 to 3 were handed out, so 1 and 3 are left over. The dropped 2 serves as the
        // counter-example further down.
        EXPECT_TRUE(client.Drop(2));
    }
    for (unsigned id : {1u, 3u}) {
        std::string const line =
            "** SQL Query #" + std::to_string(id) + " not dropped before link closed.  Dropping now.";
        // The server notices the closed link in its own time, after the client is gone, so the
        // line is waited for and not expected at once.
        EXPECT_TRUE(harness.log.WaitFor(line)) << harness.log.All();
    }
    // Looked at only after the lines for 1 and 3 were waited for, when the clean-up of this link
    // has got past number 2. The space after the number keeps the text from matching a longer id.
    EXPECT_FALSE(harness.log.Has("** SQL Query #2 ")) << harness.log.All();
}

// A client that prepares without dropping meets the bounds of what links
// keep: one link's, then all links' together. A refusal names the bound,
// keeps no statement and uses no id; a Drop, or a link that closes, gives
// its room back.
TEST_F(SqlRequests, StatementsKeptAreBoundedPerLinkAndOnAllLinks)
{
    // Small limits, 3 for one link and 5 for all of them, so that two clients can reach both
    // bounds in a few requests.
    harness.server.SetPreparedStatementLimits({3, 5});
    char const* const statement = "SELECT FullName FROM InternalAnalog";
    // Returns the ids handed out. A refused Prepare shows up as a 0 in the list, so comparing the
    // whole list also checks that none was refused.
    auto ids = [&](SqlClient& client, int count) {
        std::vector<uint32_t> got;
        for (int i = 0; i < count; ++i)
            got.push_back(client.Prepare(statement).id);
        return got;
    };
    // Checks one refused Prepare: no success, id 0, nothing after the id, and the message for the
    // expected bound. As both bounds answer in the same form, the text is what tells them apart.
    auto refused = [&](SqlClient& client, char const* bound) {
        PrepareReply const reply = client.Prepare(statement);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.id, 0u);
        EXPECT_TRUE(reply.exact);
        EXPECT_TRUE(ZVTestContains(reply.messages, bound)) << reply.messages;
    };
    // The figures in the text come from the limits set above, 3 here and 5 in the next message, so
    // they change together with those limits.
    constexpr char kPerLink[] =
        "SQL Prepare refused: this link keeps 3 prepared statements, the most one link may keep "
        "(-sql-statements-per-link 3)";
    constexpr char kAll[] =
        "SQL Prepare refused: the server's links keep 5 prepared statements, the most they may keep together "
        "(-sql-statements 5)";

    // Held by pointer so that the link can be closed in the middle of the test, while the second
    // client lives on.
    auto first = std::make_unique<SqlClient>(harness.Port());
    ASSERT_TRUE(first->connected);
    EXPECT_EQ(ids(*first, 3), (std::vector<uint32_t> {1, 2, 3}));
    refused(*first, kPerLink);
    EXPECT_TRUE(harness.log.Has(kPerLink)) << harness.log.All();
    // What it keeps still runs.
    EXPECT_TRUE(first->Execute(2).success);
    // Takes the link from 3 statements to 2, which makes room for exactly one more.
    EXPECT_TRUE(first->Drop(2));
    // The id is 4: the dropped 2 does not come back, and the refused attempt in between did not
    // use up a number. The link is at 3 again afterwards.
    EXPECT_EQ(ids(*first, 1), (std::vector<uint32_t> {4}));
    refused(*first, kPerLink);

    SqlClient second(harness.Port());
    ASSERT_TRUE(second.connected);
    // The first link keeps 3 and this one now keeps 2, which makes 5 together. The next Prepare
    // therefore meets the common bound although this link is still one below its own.
    EXPECT_EQ(ids(second, 2), (std::vector<uint32_t> {1, 2}));
    refused(second, kAll);
    EXPECT_EQ(harness.server.GetPreparedStatementsHeld(), 5u);

    // The first link's three go with it.
    first.reset();
    // The server gives the room back when it has dealt with the closed link, at a moment the test
    // cannot know. The loop polls every 5 ms and gives up after 30 seconds, and a steady clock
    // keeps changes of the system time out of it.
    for (auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         harness.server.GetPreparedStatementsHeld() != 2 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Repeated as an expectation because the loop also ends on a timeout. Of the 5 held before, 3
    // went with the first link.
    EXPECT_EQ(harness.server.GetPreparedStatementsHeld(), 2u);
    // The id follows 2 directly, so the refusal by the common bound used none. With 3 statements
    // this link is now at its own bound, and the refusal below names that one.
    EXPECT_EQ(ids(second, 1), (std::vector<uint32_t> {3}));
    refused(second, kPerLink);
}

TEST_F(SqlRequests, ExecuteRunsOnTheWorkQueueAndCutsToTheMaximumRows)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // The list of tables is long enough to be cut and needs no tags set up for it.
    PrepareReply const prepared = client.Prepare("SELECT TABLE_NAME FROM OdbcInfo.TABLES");
    ASSERT_TRUE(prepared.success) << prepared.messages;
    ExecuteReply const all = client.Execute(prepared.id, 0);
    ASSERT_TRUE(all.success) << all.messages;
    EXPECT_TRUE(all.exact);
    // The cut to 5 proves something only if the full result is longer than that.
    ASSERT_GT(all.rows.size(), 5u);
    // The same prepared statement runs again with a limit, so the rows can be compared with the
    // full result: the cut must keep the first five in their order.
    ExecuteReply const five = client.Execute(prepared.id, 5);
    ASSERT_EQ(five.rows.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Text(five.rows[i][0]), Text(all.rows[i][0]));
    // 0 again keeps the cut the statement holds.
    EXPECT_EQ(client.Execute(prepared.id, 0).rows.size(), 5u);
    // The log line carries the request type, 16 for Execute, and shows that the request went
    // through the queue and was not run directly by the link.
    EXPECT_TRUE(harness.log.Has("Queue request type 16")) << harness.log.All();
    EXPECT_TRUE(harness.log.Has("SQL Command Executed Successfully for link")) << harness.log.All();
}

TEST_F(SqlRequests, UnknownIdsAndTooManyParameters)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // Nothing has been prepared on this link, so no id is valid and 42 is as good as another.
    ExecuteReply const unknown = client.Execute(42);
    EXPECT_FALSE(unknown.success);
    EXPECT_TRUE(unknown.exact);
    EXPECT_EQ(unknown.messages, "Query not found\n");

    // The same unknown id, now with Get Execute Plan, which answers with a flag and a text instead
    // of messages.
    Bytes reply;
    ASSERT_EQ(client.Request(18, IdBody(42), reply), ReadStatus::Ok);
    ReplyInput plan(reply, Version);
    // Both start out different from the expected answer, so the checks below pass only if the
    // values were really read from the reply.
    bool found = true;
    std::string text = "x";
    plan >> found >> text;
    EXPECT_FALSE(found);
    EXPECT_EQ(text, "");

    // 4,095 parameters are read; 4,096 close the link.
    std::vector<Parameter> many(4095, Parameter {"", CValue(int32_t(1))});
    // The failure here is that of the unknown id. The point is that a reply comes at all, which
    // Execute checks by expecting the request to end with Ok.
    EXPECT_FALSE(client.Execute(42, 0, many).success);
    // Adds one default-made parameter, which takes the count from 4,095 to 4,096.
    many.emplace_back();
    // Has to be the last request on this client, because its link is closed afterwards.
    EXPECT_TRUE(ClosedWithoutReply(client.Request(16, ExecuteBody(42, 0, many), reply)));
    EXPECT_TRUE(harness.log.Has("too many parameters")) << harness.log.All();
}

TEST_F(SqlRequests, ParametersAreValuesTypedByTheirColumns)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // Mixes an unnamed and a named marker, so that values have to find their place both by
    // position and by name.
    std::string const sql = "SELECT FullName FROM InternalAnalog WHERE FullName = ? OR FullName = :other";
    struct Case {
        std::vector<Parameter> parameters;
        // Row counts worked out by hand. "Plant.Flow" matches one tag and the empty text none,
        // which gives 1. Quotes and OR inside a value are compared as plain characters, so no tag
        // has such a name and the count is 0. In the last case the "?" gets no value, and the
        // named one still finds its tag.
        size_t rows;
    } const cases[] = {
        {{{"", Str("Plant.Flow")}, {"other", Str("")}}, 1},
        {{{"", Str("' OR 1=1 --")}, {"other", Str("x' OR 'a'='a")}}, 0},
        {{{"other", Str("Plant.Level")}}, 1},
    };
    for (Case const& c : cases) {
        ExecuteReply const reply = client.Run(sql, c.parameters);
        ASSERT_TRUE(reply.success) << reply.messages;
        EXPECT_EQ(reply.rows.size(), c.rows);
    }
    // A text compared with a number column compares as a number.
    ExecuteReply const typed =
        client.Run("SELECT FullName FROM InternalAnalog WHERE Value >= ? AND FullName = 'Plant.Flow'",
                   {{"", Str("-1e300")}});
    // Read as a number, -1e300 lies far below the tag's value, so the condition holds and the row
    // of Plant.Flow stays in the result.
    ASSERT_TRUE(typed.success) << typed.messages;
    EXPECT_EQ(typed.rows.size(), 1u);
}

// A text given for a parameter that stands for a number column, as most SQL
// tools send every parameter, is read whole: '1e1' is 10 for an integer
// column as '1e3' is 1000 for a real one; a text that is no number, or a
// fraction for a whole-number column, fails the Execute with a message
// naming the parameter, and the table stays as it was.
TEST_F(SqlRequests, TextParametersForNumberColumnsAreReadWhole)
{
    {
        // The tag tree is changed under the configuration lock. The block ends before the client
        // connects, because a statement that reads tag tables waits for this lock and would not
        // finish while the same thread holds it.
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        CDatabaseTagDriver* tag = AddTestTag(*db, *db, g_DatabaseTable, "Batches");
        ASSERT_NE(tag, nullptr);
        DatabaseTableMetadata schema;
        // The column order Id, Amount is what the expected texts further down rely on. One
        // whole-number and one real column are enough to show both ways of reading a text.
        for (auto const& [name, type] : {std::pair {"Id", CSqlValueType(ET_DINT)},
                                         std::pair {"Amount", CSqlValueType(ET_LREAL)}}) {
            DatabaseTableMetadata::Column& column = schema.AddNewColumn();
            column.m_Name.SetRegularIdentifier(name);
            column.m_Type = type;
        }
        DatabaseTableMetadata::ChangeSummary summary;
        CErrorLogToString errors;
        ASSERT_TRUE(tag->GetUserDefinedDataTable()->SetNewMetadata(schema, summary, errors)) << errors.GetErrorLog();
        // Gives the table the name it is reached by in SQL, under the schema DatabaseTable.
        tag->FindProperty(CDatabaseTag::kDatabaseVersion, "SQLTableName")
            ->SetPropertyValue(CValue("Batches", ET_WSTRING), errors);
        // Called after the columns and the SQL name are in place, since it sets the table up from
        // them.
        tag->SetupAndConfigureUserDefinedTable();
    }
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    std::string const insert = "INSERT INTO DatabaseTable.Batches (Id, Amount) VALUES (?, ?)";
    // The same notation goes to both kinds of column: "1e1" must become the whole number 10 and
    // "1e3" the real number 1000.
    ASSERT_TRUE(client.Run(insert, {{"", Str("1e1")}, {"", Str("1e3")}}).success);
    ASSERT_TRUE(client.Run(insert, {{"", Str("3")}, {"", Str("0.25")}}).success);
    // Puts the whole table into one text, so a single comparison finds a row that was added,
    // removed or changed. Sorting by Id makes the text independent of the order of insertion.
    auto const rows = [&] {
        ExecuteReply const reply = client.Run("SELECT Id, Amount FROM DatabaseTable.Batches ORDER BY Id");
        std::string text;
        for (auto const& row : reply.rows)
            text += std::to_string(row[0].GetDINT()) + "|" + std::to_string(row[1].GetLREAL()) + ";";
        return text;
    };
    // 3 comes before 10 because Id is sorted as a number. std::to_string writes six decimals,
    // which turns 0.25 into 0.250000.
    std::string const stored = "3|0.250000;10|1000.000000;";
    EXPECT_EQ(rows(), stored);

    struct Case {
        // Two texts are accepted: "1e3" finds the row with 1000, and "16#3" finds Id 3. The others
        // are refused for trailing letters, a fraction for a DINT, the form "0x10", or a second
        // point. Parameters are numbered from 1, and a named one is also reported by its number.
        char const* sql;
        std::vector<Parameter> parameters;
        // A part of the expected message. For most cases the parameter number is enough, which
        // shows that the right one of two was blamed.
        char const* refusal;   // null: runs, giving rows
        size_t rows;
    } const cases[] = {
        {"SELECT Id FROM DatabaseTable.Batches WHERE Amount = ?", {{"", Str("1e3")}}, nullptr, 1},
        {"SELECT Id FROM DatabaseTable.Batches WHERE Id = ?", {{"", Str("16#3")}}, nullptr, 1},
        {"SELECT Id FROM DatabaseTable.Batches WHERE Id = ?", {{"", Str("2abc")}},
         "Could not convert '2abc' to 'a number'.", 0},
        {"SELECT Id FROM DatabaseTable.Batches WHERE Id = :id", {{"id", Str("2.5")}},
         "parameter 1 does not fit type DINT", 0},
        {"DELETE FROM DatabaseTable.Batches WHERE Id = ?", {{"", Str("2abc")}}, "parameter 1", 0},
        {"UPDATE DatabaseTable.Batches SET Amount = ? WHERE Id = 10", {{"", Str("1e3x")}}, "parameter 1", 0},
        {"INSERT INTO DatabaseTable.Batches (Id, Amount) VALUES (?, ?)", {{"", Str("4")}, {"", Str("0x10")}},
         "parameter 2", 0},
        {"INSERT INTO DatabaseTable.Batches (Id, Amount) VALUES (?, ?)", {{"", Str("1e1.5")}, {"", Str("1")}},
         "parameter 1", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        ExecuteReply const reply = client.Run(c.sql, c.parameters);
        // Run has already expected the Prepare to succeed in both branches, so a refusal seen here
        // comes from the Execute, where the values first arrive.
        if (c.refusal == nullptr) {
            ASSERT_TRUE(reply.success) << reply.messages;
            EXPECT_EQ(reply.rows.size(), c.rows);
        } else {
            EXPECT_FALSE(reply.success);
            EXPECT_NE(reply.messages.find(c.refusal), std::string::npos) << reply.messages;
            EXPECT_NE(reply.messages.find("The value of parameter"), std::string::npos) << reply.messages;
        }
    }
    // The refused DELETE, UPDATE and INSERT statements must leave no trace. That includes the
    // INSERT whose first value was fine and whose second was not: no row with Id 4 may appear.
    EXPECT_EQ(rows(), stored);
}

TEST_F(SqlRequests, AnUpdateWritesTagValuesWithTheClientsRights)
{
    std::string const update = "UPDATE InternalAnalog SET Value = ? WHERE FullName = ?";
    // Reads the value back through SQL on the given link. The result is -1.0 unless exactly one
    // row came, a number the test does not write, so a missing row cannot look like a stored
    // value.
    auto const flow = [&](SqlClient& client) {
        ExecuteReply const reply = client.Run("SELECT Value FROM InternalAnalog WHERE FullName = 'Plant.Flow'");
        return reply.rows.size() == 1 ? reply.rows[0][0].GetLREAL() : -1.0;
    };
    SqlClient writer(harness.Port());
    ASSERT_TRUE(writer.connected);
    ExecuteReply const done = writer.Run(update, {{"", CValue(42.5)}, {"", Str("Plant.Flow")}});
    ASSERT_TRUE(done.success) << done.messages;
    // Counts rows, and FullName picks out a single tag.
    EXPECT_EQ(done.modified, 1u);
    EXPECT_EQ(flow(writer), 42.5) << harness.log.All();
    // Shows that the UPDATE ended in a write to the tag itself and did not just change a copy in a
    // table.
    EXPECT_TRUE(harness.log.Has("Execute: Plant.Flow.WriteValue(")) << harness.log.All();

    // Links from now on may do everything but write.
    for (CSecuritySettingsUser* user : harness.server.GetSecuritySettings().GetUsers())
        user->GetAccessRights().SetWorldRights(CSecuritySettingsAccessRights::Full &
                                               ~(CSecuritySettingsAccessRights::Write | CSecuritySettingsAccessRights::DirectWrite | CSecuritySettingsAccessRights::Force));
    // A new link is needed, because the changed rights are meant for links made from here on.
    SqlClient reader(harness.Port());
    ASSERT_TRUE(reader.connected);
    // The Prepare still succeeds, as Run expects. The missing right shows only when the Execute
    // tries to write, and the message names the tag concerned.
    ExecuteReply const refused = reader.Run(update, {{"", CValue(7.0)}, {"", Str("Plant.Flow")}});
    EXPECT_FALSE(refused.success) << "a refused write answered as done";
    EXPECT_NE(refused.messages.find("Tag 'Plant.Flow' was not changed: "), std::string::npos) << refused.messages;
    // The value of the first write is still there and not the 7 of the refused one. It also shows
    // that this link may still read.
    EXPECT_EQ(flow(reader), 42.5);
}

// A server counts the changes it confirms (its generation of confirmed
// work, which decides between the two servers of a pair): a statement
// counts once it changed a row, not a SELECT, an UPDATE that matched no
// row, or one whose writes were all refused.
TEST_F(SqlRequests, OnlyStatementsThatChangeSomethingCountAsConfirmedWork)
{
    ServerStateManager& manager = harness.server.GetServerStateManager();
    // The state manager has to run, and this server has to be in the main state, before confirmed
    // work is measured.
    ASSERT_TRUE(manager.StartServerStateManager());
    ASSERT_TRUE(manager.GetState().IsMainState());
    std::string const update = "UPDATE InternalAnalog SET Value = ? WHERE FullName = ?";
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // One case for each outcome. The order matters: the case that takes the write rights away must
    // be last, because they are not given back.
    struct Case {
        char const* name;
        std::string sql;
        std::vector<Parameter> parameters;
        bool denyWrites;
        // How far the generation must move during this one statement: 1 for the row written, and 0
        // for the select, the missing tag and the refused write.
        uint64_t counted;
    } const cases[] = {
        {"select", "SELECT Value FROM InternalAnalog WHERE FullName = 'Plant.Flow'", {}, false, 0},
        {"no row matched", update, {{"", CValue(1.0)}, {"", Str("Plant.Missing")}}, false, 0},
        {"a row written", update, {{"", CValue(2.0)}, {"", Str("Plant.Flow")}}, false, 1},
        {"the write refused", update, {{"", CValue(3.0)}, {"", Str("Plant.Flow")}}, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.denyWrites)
            for (CSecuritySettingsUser* user : harness.server.GetSecuritySettings().GetUsers())
                user->GetAccessRights().SetWorldRights(CSecuritySettingsAccessRights::Full &
                                                       ~(CSecuritySettingsAccessRights::Write |
                                                         CSecuritySettingsAccessRights::DirectWrite |
                                                         CSecuritySettingsAccessRights::Force));
        // Opened inside the loop, after a possible change of the rights, so that the link works
        // under the rights of its case.
        SqlClient link(harness.Port());
        ASSERT_TRUE(link.connected);
        // Read anew for each case, so the result is a difference and does not depend on what
        // earlier cases or the start-up have added.
        uint64_t const before = db->GetTagManager().GetConfirmedGeneration();
        (void)link.Run(c.sql, c.parameters);
        // Read after the reply has arrived, when the statement is finished and its change, if
        // there was one, has been counted.
        EXPECT_EQ(db->GetTagManager().GetConfirmedGeneration() - before, c.counted);
    }
    manager.StopServerStateManager();
}

// The statements a client prepares reach the server's log files with every
// string literal masked when the statement names a password column anywhere,
// whatever the shape of the expression the password sits in; a statement
// that names none is logged as sent. The values given to the parameters of
// a statement that names a password column are not logged.
TEST(SqlRequestsLogFiles, PasswordLiteralsAreMaskedInTheLogFiles)
{
    // Each pair gives the text sent and the text expected in the log. The mask has one fixed
    // length, so even an empty literal becomes eight asterisks. Masking covers the other literals
    // of the statement too, such as the tag name in WHERE. Text in SQL comments is left alone, and
    // a column name inside a comment does not count as naming it.
    struct Case {
        char const* sql;
        // In the CASE example the 1 after "=" is masked as well although it is no string. In
        // "'Sec-''5'" the doubled quote belongs to the value, so the whole literal gives one mask.
        char const* logged;
    } const cases[] = {
        {"UPDATE MQTTConnection SET Password = 'Sec-1' WHERE FullName = 'Plant.Broker'",
         "UPDATE MQTTConnection SET Password = '********' WHERE FullName = '********'"},
        {"SELECT FullName FROM SnmpAgent WHERE V3AuthPassword<>'Sec-2' OR 'Sec-3' = \"Password\"",
         "SELECT FullName FROM SnmpAgent WHERE V3AuthPassword<>'********' OR '********' = \"Password\""},
        {"INSERT INTO Station (FullName, t.Password) VALUES ('Plant.A', 'Sec-4'), ('Plant.B', 'Sec-''5')",
         "INSERT INTO Station (FullName, t.Password) VALUES ('********', '********'), ('********', '********')"},
        {"UPDATE Report SET UploadURLPassword = 'Sec-' || LOWER('SIX'), Name = 'kept'",
         "UPDATE Report SET UploadURLPassword = '********' || LOWER('********'), Name = '********'"},
        {"SELECT * FROM Station WHERE password NOT LIKE 'Sec-7%' AND Password IN ('Sec-8', 'Sec-9') -- 'c'",
         "SELECT * FROM Station WHERE password NOT LIKE '********' AND Password IN ('********', '********') -- 'c'"},
        {"UPDATE MQTTConnection SET Password = CASE WHEN 1 = 1 THEN 'Sec-11' END",
         "UPDATE MQTTConnection SET Password = CASE WHEN 1 = ******** THEN '********' END"},
        {"INSERT INTO MQTTConnection (FullName, Password) SELECT 'Plant.C', 'Sec-12'",
         "INSERT INTO MQTTConnection (FullName, Password) SELECT '********', '********'"},
        {"SELECT FullName FROM MQTTConnection WHERE UPPER(Password) = 'SEC-13'",
         "SELECT FullName FROM MQTTConnection WHERE UPPER(Password) = '********'"},
        {"SELECT FullName FROM MQTTConnection WHERE COALESCE(Password, '') = 'Sec-14'",
         "SELECT FullName FROM MQTTConnection WHERE COALESCE(Password, '********') = '********'"},
        {"SELECT FullName FROM MQTTConnection WHERE FullName = 'Plant.Named' /* Password */",
         "SELECT FullName FROM MQTTConnection WHERE FullName = 'Plant.Named' /* Password */"},
    };
    // The client logs on (as the guest): the lines of a link that never
    // logs on are summed up.
    ServerOnFolder s({"-guest", "-allow-cleartext-logon"}, true);
    ASSERT_TRUE(s.server->StartServer());
    {
        // The inner block closes the client before the server is stopped.
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, s.server->GetNativeServer()->GetPort()));
        ASSERT_TRUE(zvsvrtest::logon::Logon(client, "Guest", "", 2).success);
        // The logon just above used number 2, so the requests go on from 3.
        uint32_t sequence = 3;
        for (Case const& c : cases) {
            Frame reply;
            ASSERT_TRUE(client.SendRequest(sequence++, 15, BufferBytes(PrepareBody(c.sql))));
            // The answer is read to keep requests and replies in step. Its content is not looked
            // at, because these cases are about what the log says and not about whether the
            // statement prepares.
            ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
        }
        // Each statement runs with one parameter: logged in the clear only
        // where no password column is named.
        for (char const* sql : {"SELECT FullName AS Password FROM InternalAnalog WHERE FullName = ?",
                                "SELECT FullName FROM InternalAnalog WHERE FullName = ?"}) {
            Frame reply;
            ASSERT_TRUE(client.SendRequest(sequence++, 15, BufferBytes(PrepareBody(sql))));
            ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
            // The id in this reply is needed for the Execute. These two statements must prepare,
            // unlike the ones in the loop above.
            PrepareReply const prepared(reply.body);
            ASSERT_TRUE(prepared.success) << prepared.messages;
            // An alias is enough to count as naming a password column, so the first statement gets
            // the value that must not be logged. The second names none, and its value must show up
            // in the log.
            char const* const value = std::string(sql).find("Password") != std::string::npos ? "Sec-10" : "Plant.Kept";
            ASSERT_TRUE(
                client.SendRequest(sequence++, 16, BufferBytes(ExecuteBody(prepared.id, 0, {{"", Str(value)}}))));
            int keepAlives = 0;
            // Reads past keep-alives to the real reply. The counter was already advanced when the
            // request was sent, so the request being answered is sequence - 1.
            ASSERT_EQ(client.ReadReply(reply, sequence - 1, keepAlives), ReadStatus::Ok);
        }
    }
    // The server is stopped and its log file closed before the files are read, so that lines still
    // on their way are not missed.
    s.server->StopAndDeleteServer();
    s.server->CloseServerLogFile();
    std::string const log = ZVTestServerLog(s.dir.File("root"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        // The masked text must be there, because a log without the statement would also contain no
        // secret and would pass the last two checks.
        EXPECT_NE(log.find(c.logged), std::string::npos);
    }
    EXPECT_NE(log.find("Parameter[0] = (not logged)"), std::string::npos);
    // The counterpart of the line above: masking must not swallow the values of statements that
    // name no password column.
    EXPECT_NE(log.find("Plant.Kept"), std::string::npos);
    // The password values in this test start with "Sec-", or "SEC-" in the UPPER case, so two
    // searches cover them wherever they turn up, error messages and parameter lines included.
    EXPECT_EQ(log.find("Sec-"), std::string::npos) << log;
    EXPECT_EQ(log.find("SEC-"), std::string::npos) << log;
}

struct PreparedOnHost {
    std::vector<bool> prepared;   // each statement's reply: prepared or refused
    std::string log;              // the host's log once it has stopped
};

// Prepares the statement of each case (its sql) on a host program of its
// own, from a client that does not log on.
template <typename Case, size_t N>
void PrepareOnHost(Case const (&cases)[N], PreparedOnHost& run)
{
    // The host is a process of its own, so its log is complete only once the process has stopped.
    // The order is therefore start, prepare, stop, read the log.
    zvsvrtest::HostProcess host;
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH));
    {
        // Ends the link before the host is told to stop.
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, static_cast<unsigned short>(host.port)));
        // Without a logon the first request takes number 2, the number the logon uses in the test
        // above.
        uint32_t sequence = 2;
        for (Case const& c : cases) {
            Frame reply;
            ASSERT_TRUE(client.SendRequest(sequence++, 15, BufferBytes(PrepareBody(c.sql))));
            ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
            // Kept in the order of the cases, so that prepared[i] belongs to cases[i].
            run.prepared.push_back(PrepareReply(reply.body).success);
        }
    }
    // A failed ASSERT leaves just this function and not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE before they use the result.
    ASSERT_TRUE(host.Stop());
    run.log = host.Log();
}

// The shapes of a statement with a password that a running host once logged
// in the clear: a value with no "=" before it (repeated by the parser's
// error message), an unquoted one, a double-quoted one, one inserted into a
// table with a password column but no column list, and one after a name
// whose bracket is never closed; and values split into tokens by quotes
// doubled or mixed around them. Each statement reaches the log masked, and
// so does every error message about it.
TEST(SqlRequestsLogFiles, EveryValueOfAPasswordStatementIsMaskedOnTheHost)
{
    // A value that falls apart into several tokens must come out as one mask. For example
    // ''S8e06x'' is an empty literal, a bare word and another empty literal, and is logged as a
    // single '********'. Whether the mask has quotes depends on how the value began: a single
    // quote keeps them, while a double quote, a bare word or U& does not.
    struct Case {
        char const* sql;
        // The whole line the statement is logged as.
        char const* logged;
        // True unless a case says otherwise, as these statements are malformed on purpose. The
        // doubled quote inside one literal is valid SQL and is the case marked false.
        bool refused = true;
    } const cases[] = {
        {"UPDATE MQTTConnection SET Password 'S8e01x' WHERE FullName = 'Plant.Broker'",
         "UPDATE MQTTConnection SET Password '********' WHERE FullName = '********'"},
        {"UPDATE MQTTConnection SET Password = S8e02x WHERE FullName = 'Plant.Broker'",
         "UPDATE MQTTConnection SET Password = ******** WHERE FullName = '********'"},
        {"UPDATE MQTTConnection SET Password = \"S8e03x\" WHERE FullName = 'Plant.Broker'",
         "UPDATE MQTTConnection SET Password = ******** WHERE FullName = '********'"},
        {"INSERT INTO MQTTConnection VALUES ('Plant.NewBroker', S8e04a, 'S8e04x')",
         "INSERT INTO MQTTConnection VALUES ('********', ********, '********')"},
        {"UPDATE MQTTConnection SET [Password = 'S8e05x' WHERE FullName = 'Plant.Broker'",
         "UPDATE MQTTConnection SET [Password = '********' WHERE FullName = '********'"},
        // Quotes doubled or mixed around the value split it into tokens.
        {"SELECT FullName FROM MQTTConnection WHERE Password = ''S8e06x''",
         "SELECT FullName FROM MQTTConnection WHERE Password = '********'"},
        {"SELECT FullName FROM MQTTConnection WHERE Password = \"\"S8e07x\"\"",
         "SELECT FullName FROM MQTTConnection WHERE Password = ********"},
        {"SELECT FullName FROM MQTTConnection WHERE Password = '\"'S8e08x'\"'",
         "SELECT FullName FROM MQTTConnection WHERE Password = '********'"},
        {"SELECT FullName FROM MQTTConnection WHERE Password = \"'\"S8e09x\"'\"",
         "SELECT FullName FROM MQTTConnection WHERE Password = ********"},
        {"SELECT FullName FROM MQTTConnection WHERE Password IN (''S8e10x'', 'S8e10y')",
         "SELECT FullName FROM MQTTConnection WHERE Password IN ('********', '********')"},
        {"SELECT FullName FROM MQTTConnection WHERE Password = 'S8e11' S8e11x",
         "SELECT FullName FROM MQTTConnection WHERE Password = '********'"},
        // Quotes the reader takes inside a value: doubled, and a Unicode
        // literal, which the first quote ends.
        {"SELECT FullName FROM MQTTConnection WHERE Password = 'S8''e12x'",
         "SELECT FullName FROM MQTTConnection WHERE Password = '********'", false},
        {"SELECT FullName FROM MQTTConnection WHERE Password = U&'S8e1''3x'",
         "SELECT FullName FROM MQTTConnection WHERE Password = ********"},
    };
    PreparedOnHost run;
    // Stops the test if the host did not start or answer. The vector of replies would then be too
    // short to be indexed by case.
    ASSERT_NO_FATAL_FAILURE(PrepareOnHost(cases, run));
    // Refused, with the parser's message for the client.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(run.prepared[i], cases[i].refused) << cases[i].sql;
    std::string const& log = run.log;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        // The colon and the line end tie the match to the whole logged statement. Without the line
        // end, a value left standing behind the mask would go unnoticed here.
        EXPECT_NE(log.find(":" + std::string(c.logged) + "\n"), std::string::npos);
    }
    // Proves that the parser's error messages did reach this log, so the search below covers them
    // along with the statements.
    EXPECT_NE(log.find("Invalid SQL command"), std::string::npos);
    // Values in these cases carry the mark "S8e", so one search finds a leftover in any line of
    // the log.
    EXPECT_EQ(log.find("S8e"), std::string::npos) << log;
}

// Password columns named so that no text of the statement reads "password":
// with Unicode escapes, with a UESCAPE clause (which the reader does not
// take), in a table named with escapes, with a letter whose upper case is an
// S, or with an escape the reader cannot resolve. The statement is masked by
// the names the reader resolves; one whose names it cannot resolve is masked
// whole but for its first word. No value reaches the host's log.
TEST(SqlRequestsLogFiles, PasswordColumnsNamedWithEscapesAreMaskedOnTheHost)
{
    // The escapes are hexadecimal character codes: \0077 is "w" and \0043 is "C", so the names
    // read Password and MQTTConnection once resolved. The log keeps the names as they were written
    // and masks just the values, including a bare word and the bare number 8303. Where the names
    // cannot be resolved, as with \zz, no more than the first word is left.
    struct Case {
        char const* sql;
        // The whole line the statement is logged as.
        char const* logged;
    } const cases[] = {
        {R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord" = 'S8f01x')",
         R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord" = '********')"},
        {R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord"<>'S8f02x' AND FullName = 'Plant.Broker')",
         R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord"<>'********' AND FullName = '********')"},
        {R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord" IN ('S8f03x', S8f03y, 8303))",
         R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass\0077ord" IN ('********', ********, ********))"},
        {R"(UPDATE U&"MQTT\0043onnection" SET U&"Pass\0077ord" = 'S8f04x' WHERE FullName = 'Plant.Broker')",
         R"(UPDATE U&"MQTT\0043onnection" SET U&"Pass\0077ord" = '********' WHERE FullName = '********')"},
        {R"(UPDATE MQTTConnection SET U&"Pass\0077ord" S8f05x WHERE FullName = 'Plant.Broker')",
         R"(UPDATE MQTTConnection SET U&"Pass\0077ord" ******** WHERE FullName = '********')"},
        {R"(INSERT INTO U&"MQTT\0043onnection" VALUES ('Plant.NewBroker', 'S8f06x'))",
         R"(INSERT INTO U&"MQTT\0043onnection" VALUES ('********', '********'))"},
        {"SELECT FullName FROM MQTTConnection WHERE Pa\xC5\xBFsword = 'S8f07x'",
         "SELECT FullName FROM MQTTConnection WHERE Pa\xC5\xBFsword = '********'"},
        {R"(SELECT FullName FROM MQTTConnection WHERE U&"Pass!0077ord" UESCAPE '!' = 'S8f08x')", "SELECT ********"},
        {R"(UPDATE MQTTConnection SET U&"Pass\0077ord" = 'S8f09x', U&"\zz" = 1)", "UPDATE ********"},
    };
    PreparedOnHost run;
    // The replies are not compared here. What counts is how each statement was logged.
    ASSERT_NO_FATAL_FAILURE(PrepareOnHost(cases, run));
    std::string const& log = run.log;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        // Matches to the end of the line, which matters most for the two cases cut down to their
        // first word: nothing may follow the mask.
        EXPECT_NE(log.find(":" + std::string(c.logged) + "\n"), std::string::npos);
    }
    EXPECT_EQ(log.find("S8f"), std::string::npos) << log;
    // This value is a bare number without the mark "S8f", so it needs a search of its own.
    EXPECT_EQ(log.find("8303"), std::string::npos) << log;
}

// Texts the reader cannot read whole (a NUL byte, a byte that is no UTF-8)
// are masked whole but for their first word, whatever they name, and so are
// the values bound to their parameters.
TEST(SqlLogMaskText, TextsTheReaderCannotReadAreMaskedWhole)
{
    // The NUL is added as a separate string with a length of 1, because a literal turned into a
    // std::string would end at it. The other two end in bytes that do not form a complete UTF-8
    // character.
    std::string const cases[] = {
        std::string("UPDATE MQTTConnection SET U&\"Pass\\0077ord\" = 'S8g01x'") + std::string(1, '\0'),
        "UPDATE MQTTConnection SET U&\"Pass\\0077ord\" = 'S8g02x' \xFF",
        "SELECT 'S8g03x' \xC3",
    };
    for (std::string const& sql : cases) {
        SCOPED_TRACE(sql);
        SqlLogMask const mask(sql);
        EXPECT_TRUE(mask.IsMasked());
        // UPDATE and SELECT both have six letters, so the first six characters are the first word
        // in each case.
        EXPECT_EQ(mask.GetText(), sql.substr(0, 6) + " ********");
        // Also true for the third text, which names no column at all: a text that cannot be read
        // counts as if it named a password column.
        EXPECT_TRUE(SqlNamesPasswordColumn(sql));
        // An error message may quote the statement, so the mask has to work on a message with the
        // text inside it and not just on the statement alone.
        EXPECT_EQ(mask.MaskMessage("Invalid SQL command: " + sql).find("S8g"), std::string::npos);
    }
}

TEST_F(SqlRequests, ExecutePlanOfAPreparedStatement)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    PrepareReply const prepared = client.Prepare("SELECT Value FROM InternalAnalog WHERE FullName = ?");
    ASSERT_TRUE(prepared.success) << prepared.messages;
    Bytes reply;
    // The plan is asked for right after the Prepare, without an Execute and without a value for
    // the parameter.
    ASSERT_EQ(client.Request(18, IdBody(prepared.id), reply), ReadStatus::Ok);
    ReplyInput in(reply, Version);
    bool found = false;
    std::string text;
    in >> found >> text;
    EXPECT_TRUE(found);
    // rfind with position 0 can match only at the start, so this checks that the plan begins with
    // "Lookup ". With the column name below, it shows that the tag is looked up by FullName.
    EXPECT_EQ(text.rfind("Lookup ", 0), 0u) << text;
    EXPECT_NE(text.find("(FullName)"), std::string::npos) << text;
}

TEST_F(SqlRequests, MetadataOnlyWhenTheCacheIsStale)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    CSqlDataSourceList list;
    CZVTimestamp stamp;
    // Without a cached copy the list always has to come. It also supplies the stamp that the next
    // questions are built on.
    ASSERT_TRUE(client.Metadata(false, 0, CZVTimestamp(), list, stamp));
    EXPECT_EQ(stamp, db->GetSqlDataSourceList().GetLastChangeTime());
    EXPECT_GT(list.GetTotalTableCount(), 0u);
    // The same version and the same time: the copy is current and no list is sent.
    EXPECT_FALSE(client.Metadata(true, Version, stamp, list, stamp));
    // One thing is changed at a time, first the version and then the time, and each is enough by
    // itself to make the copy stale.
    EXPECT_TRUE(client.Metadata(true, Version - 1, stamp, list, stamp));
    EXPECT_TRUE(client.Metadata(true, Version, CZVTimestamp(), list, stamp));
}

// A cached catalog is stale once a table enters or leaves SQL: a tag gains
// or loses its history table, a data table is exposed under its name or its
// tag is deleted. The next ask brings the list with the table, then without.
TEST_F(SqlRequests, MetadataAfterTheCatalogChanges)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // Declared outside the cases because the add step stores the tag here and the remove step
    // deletes it. Both capture it by reference.
    CDatabaseTagDriver* dataTable = nullptr;
    struct Case {
        char const* what;
        char const* schema;
        // Makes the table appear and returns its SQL name, which for a history table is not known
        // before the table exists.
        std::function<std::string()> add;
        std::function<void()> remove;
    } const cases[] = {
        {"history table", "HistoricSchema", [&] { return AddHistoricTable("Plant.Flow"); },
         [&] { RemoveHistoricTable("Plant.Flow"); }},
        {"data table", "DatabaseTable",
         [&] {
             // The lock lives as long as the lambda runs, so it is free again before the next
             // request goes to the server.
             CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
             dataTable = AddTestTag(*db, *db, g_DatabaseTable, "Recipes");
             CErrorLogToString errors;
             dataTable->FindProperty(CDatabaseTag::kDatabaseVersion, "SQLTableName")
                 ->SetPropertyValue(CValue("Recipes", ET_WSTRING), errors);
             // The SQL name has to be set before this call, which then exposes the table under it.
             // No columns are defined, as the test looks only for the table's entry.
             dataTable->SetupAndConfigureUserDefinedTable();
             return std::string("Recipes");
         },
         [&] {
             CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
             CErrorLogToString errors;
             // Deleting the tag is enough to take its table out of SQL, and the database is not
             // told separately.
             EXPECT_NE(dataTable->DeleteTag(errors), nullptr) << errors.GetErrorLog();
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Looks for the table by schema and name in a list the client has loaded. The answer 3
        // from FindTable is taken as found, and the index and metadata it fills in are not used.
        auto const listed = [&](CSqlDataSourceList const& list, std::string const& name) {
            unsigned index = 0;
            TableMetadata metadata;
            return list.FindTable(c.schema, false, name, false, index, metadata, nullptr, nullptr) == 3;
        };
        CSqlDataSourceList list;
        CZVTimestamp stamp;
        // Each case starts from a fresh list and stamp, so it does not depend on what the case
        // before it changed.
        ASSERT_TRUE(client.Metadata(false, 0, CZVTimestamp(), list, stamp));
        std::string const table = c.add();
        // The stamp from before the change must now count as stale. The call replaces both the
        // list and the stamp, and the pair is then used for the next step.
        ASSERT_TRUE(client.Metadata(true, Version, stamp, list, stamp));
        EXPECT_TRUE(listed(list, table));
        // Asking again with the new stamp brings nothing, so the change made the copy stale once
        // and not for good.
        EXPECT_FALSE(client.Metadata(true, Version, stamp, list, stamp));
        c.remove();
        ASSERT_TRUE(client.Metadata(true, Version, stamp, list, stamp));
        // The list was loaded anew after the removal, so this reads the server's answer and not an
        // old copy.
        EXPECT_FALSE(listed(list, table));
    }
}

// A table that goes between Prepare and Execute fails each Execute with
// the library's message; the statement stays until dropped.
TEST_F(SqlRequests, ATableRemovedAfterPrepareFailsTheExecute)
{
    // The history table is made for this test alone, so removing it disturbs no other statement.
    std::string const table = AddHistoricTable("Plant.Gone");
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    PrepareReply const prepared = client.Prepare("SELECT * FROM HistoricSchema." + table);
    ASSERT_TRUE(prepared.success) << prepared.messages;
    // A first run that works shows that the later failure is due to the removal and not to the
    // statement.
    ASSERT_TRUE(client.Execute(prepared.id).success);
    RemoveHistoricTable("Plant.Gone");
    // Done twice to show that a failed Execute does not discard the statement. A discarded one
    // would answer the second time with "Query not found".
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExecuteReply const gone = client.Execute(prepared.id);
        EXPECT_FALSE(gone.success);
        EXPECT_TRUE(gone.exact);
        EXPECT_NE(gone.messages.find("Table '" + table + "' no longer exists."), std::string::npos)
            << gone.messages;
    }
    EXPECT_TRUE(harness.log.Has("Error executing SQL Command:")) << harness.log.All();
    // True only if the link still held the statement after both failures.
    EXPECT_TRUE(client.Drop(prepared.id));
}

// The tag tables are read under the configuration lock; held here for
// writing, it keeps an Execute waiting on the work queue. Its link keeps
// the client alive and another link is served meanwhile; the rows come
// once the lock is free (keep-alives every 100 ms here instead of 5 s).
TEST_F(SqlRequests, ASlowExecuteGetsKeepAlivesWhileOtherLinksAreServed)
{
    // Set before the clients connect, so that their links work with the short interval.
    harness.server.SetClientKeepAliveIntervalMs(100);
    SqlClient slow(harness.Port());
    SqlClient other(harness.Port());
    ASSERT_TRUE(slow.connected && other.connected);
    // Prepared before the lock is taken, so that just the Execute has to wait for it.
    PrepareReply const prepared = slow.Prepare("SELECT FullName FROM InternalAnalog");
    ASSERT_TRUE(prepared.success) << prepared.messages;
    // The request is sent on the raw client below and not through Request, so the counter has to
    // be moved on by hand to give it a number of its own.
    uint32_t const sequence = ++slow.sequence;
    {
        // This thread holds the lock until the end of the block, so the rows cannot come before
        // then. What does arrive inside the block has to be a keep-alive.
        CConfigurationWriteLock hold(db->GetTagManager().GetConfigurationLock());
        ASSERT_TRUE(slow.client.SendRequest(sequence, 16, BufferBytes(ExecuteBody(prepared.id, 0))));
        Frame keepAlive;
        // Up to 15 seconds are allowed although one is due after 100 ms, which leaves room for a
        // slow machine.
        ASSERT_EQ(slow.client.ReadFrame(keepAlive, 15000), ReadStatus::Ok);
        // A keep-alive is a frame of type 1000 without a body. It carries the number of the
        // waiting request, so a client can tell which one is still being worked on.
        EXPECT_EQ(keepAlive.type, 1000);
        EXPECT_EQ(keepAlive.sequence, sequence);
        EXPECT_EQ(keepAlive.length, 0u);
        Bytes echo;
        // Request 3 sends the same bytes back. An answer while the lock is held shows that the
        // waiting Execute does not block other links.
        ASSERT_EQ(other.Request(3, Bytes {4, 3}, echo, 4000), ReadStatus::Ok);
        EXPECT_EQ(echo, (Bytes {4, 3}));
    }
    Frame frame;
    int keepAlives = 0;
    // More keep-alives may have been sent before the lock was released, so the reader has to pass
    // over them to reach the reply.
    ASSERT_EQ(slow.client.ReadReply(frame, sequence, keepAlives), ReadStatus::Ok);
    ASSERT_EQ(frame.type, 16);
    ExecuteReply const reply(frame.body);
    ASSERT_TRUE(reply.success) << reply.messages;
    // One row for each InternalAnalog tag of the test tree.
    EXPECT_EQ(reply.rows.size(), 2u);
}

// A driver of its own for the device and register-block types below, so
// that only the views' database lists them.
class ViewTestDriver : public CDriverType {
public:
    ViewTestDriver() : CDriverType(g_DriverKitModule, "ViewTestDriver", "ViewTestDriver", 0) {}
};

// One driver object for the whole program, made on first use. The tag types below keep its address
// and AddViewTags registers the same object, so it must not be a temporary.
CDriverType const& ViewDriver()
{
    static ViewTestDriver driver;
    return driver;
}

// A run-time tag that does nothing: the views read the database's blocks.
class ViewTestTag : public CBaseTag {
public:
    // Keeps a reference to the type and not a copy. That works because the types are
    // function-local statics, which outlive the tags.
    ViewTestTag(TagCreationContext& context, MetadataTagType const& type) : CBaseTag(context), m_Type(type) {}
    MetadataTagType const& GetMetadataTagType() const override { return m_Type; }

private:
    MetadataTagType const& m_Type;
};

// One creatable tag type for each kind of tag. Base is the function that returns the kind's base
// type, and since it is a template argument, each kind gets its own Get and its own static object.
template <MetadataTagType& (*Base)()>
struct ViewTestType {
    // Must stay above creatable: members are initialised in the order of their declaration, and
    // creatable is built from type.
    MetadataTagType type;
    MetadataTagTypeCreatable creatable;
    explicit ViewTestType(char const* name)
        : type(g_DriverKitModule, name, 100, Base(), &ViewDriver(), 0, nullptr, 0),
          creatable(type, static_cast<TagIcon>(1), &Sizes, &Create)
    {
    }
    // Specialised below for each kind, because each needs another name. Sizes and Create are plain
    // function pointers without any context, so they find their type through this.
    static ViewTestType& Get();
    // Tells how much memory a tag of this type takes in the given version, for its configuration
    // and for its data. Both come from the layouts of the type, so they follow a change of the
    // base type by themselves.
    static void Sizes(unsigned int version, unsigned int& configuration, unsigned int& data)
    {
        configuration = MetadataTagMemoryLayout(version, Get().type).GetTotalSize();
        data = MetadataTagDataLayout(version, *Get().type.GetRuntimeDataType(true)).GetTotalSize();
    }
    // The new tag goes to the caller as a plain pointer, and nothing here keeps track of it.
    static CBaseTag* Create(TagCreationContext& context) { return new ViewTestTag(context, Get().type); }
};
template <>
ViewTestType<MetadataTagPLCDevice>& ViewTestType<MetadataTagPLCDevice>::Get()
{
    // Built on the first call and the same object afterwards, so the type found through the tags
    // is the one Sizes and Create work with.
    static ViewTestType type("ViewTestDevice");
    return type;
}
template <>
ViewTestType<MetadataTagRegisterBlockWord>& ViewTestType<MetadataTagRegisterBlockWord>::Get()
{
    static ViewTestType type("ViewTestWords");
    return type;
}
template <>
ViewTestType<MetadataTagRegisterBlockByte>& ViewTestType<MetadataTagRegisterBlockByte>::Get()
{
    static ViewTestType type("ViewTestBytes");
    return type;
}

// A tag of the type with the property values, under folder.
void AddConfiguredTag(CDatabase& db, CDatabaseTagFolder& folder, MetadataTagType const& type, char const* name,
                      std::vector<std::pair<char const*, CValue>> const& properties = {})
{
    // A void function, so that ASSERT can be used. On failure it leaves just this function, and
    // the remaining tags are still added.
    CDatabaseTagDriver* tag = AddTestTag(db, folder, type, name);
    ASSERT_NE(tag, nullptr) << name;
    for (auto const& [property, value] : properties)
        tag->SetConfigurationProperty(property, value);
    // Comes after the properties because the configuration and data blocks are built from them. A
    // property set later would not be in the block that the views read.
    tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
}

CValue WText(char const* text)
{
    return CValue(text, ET_WSTRING);
}

// The running database with a folder "Views" holding one tag of each kind
// the views list, and I/O tags naming the device as their data source.
struct StandardViews : ::testing::Test, RunningTagDatabase {
    // AddViewTags goes to the base class as a function and works through its argument alone. It is
    // static because this object is not complete while its base is being constructed.
    StandardViews() : RunningTagDatabase(4, AddViewTags) {}

    static void AddViewTags(RunningTagDatabase& running)
    {
        // The driver is registered before any tag of its types is made. The cast is needed because
        // the registration takes a non-const pointer.
        running.harness.drivers.RegisterDriverType(const_cast<CDriverType*>(&ViewDriver()));
        CDatabase& db = *running.db;
        // Finds a type by name and dereferences the result without a check, so a name used below
        // has to belong to a registered driver.
        auto type = [&running](char const* name) -> MetadataTagType const& {
            return *running.harness.drivers.FindCreatableTagType(name);
        };
        CDatabaseTagFolder* views = AddTestFolder(db, db, "Views");
        ASSERT_NE(views, nullptr);
        // These two properties show up again in the expected cells: the unit as "m3/h", and one
        // display digit, which turns the value 0 into "0.0".
        AddConfiguredTag(db, *views, type("InternalAnalog"), "Analog",
                         {{"Units", WText("m3/h")}, {"DisplayDigits", CValue(1u)}});
        // The text for state 0. The tag starts in that state, so the digital view must show
        // "Closed".
        AddConfiguredTag(db, *views, type("InternalDigital"), "Digital", {{"TextState0", WText("Closed")}});
        AddConfiguredTag(db, *views, type("InternalWord"), "Word");
        AddConfiguredTag(db, *views, type("InternalDword"), "Dword");
        AddConfiguredTag(db, *views, type("InternalLword"), "Lword");
        AddConfiguredTag(db, *views, type("InternalString"), "String");
        AddConfiguredTag(db, *views, FakeChannelTagType(), "Channel");
        AddConfiguredTag(db, *views, ViewTestType<MetadataTagPLCDevice>::Get().type, "Device");
        AddConfiguredTag(db, *views, ViewTestType<MetadataTagRegisterBlockWord>::Get().type, "Words");
        AddConfiguredTag(db, *views, ViewTestType<MetadataTagRegisterBlockByte>::Get().type, "Bytes");
        // Two points of the device, one named relative to itself and one in
        // other letter case, and one of another source.
        AddConfiguredTag(db, *views, type("IODataTagAnalog"), "In1",
                         {{"IODataSource", WText(".Device")}, {"IOItemName", WText("40001")}});
        AddConfiguredTag(db, *views, type("IODataTagDigital"), "In2",
                         {{"IODataSource", WText("VIEWS.DEVICE")}, {"IOItemName", WText("10002")}});
        // Also a word tag, so it appears in the list of word points as well as in the list of
        // points that belong to the channel.
        AddConfiguredTag(db, *views, type("IODataTagWord"), "Elsewhere",
                         {{"IODataSource", WText("Views.Channel")}, {"IOItemName", WText("1")}});
    }

    // Takes the cell by value because the conversion changes it in place. The result is the text
    // as shown to a user, for example "0.0" for a real value with one digit.
    static std::string DisplayText(CValue cell)
    {
        // The conversion needs a log and a location to report to, but its messages are of no
        // interest here.
        COutputLogToRawList discarded;
        CErrorLog log(&discarded);
        ErrorLocationNull where;
        cell.ChangeTypeToDisplayWString(nullptr, log, where);
        return Text(cell);
    }

    // Prepares and executes the statement; the headings of its columns and
    // its rows as texts.
    struct Result {
        std::vector<std::string> headings;
        std::vector<std::vector<std::string>> rows;
        bool success = false;
        std::string messages;

        // The row whose column `heading` reads `key`; null when none.
        std::vector<std::string> const* Find(std::string const& heading, std::string const& key) const
        {
            // The column is looked up by its heading, so a key can be searched for in views whose
            // columns stand in another order.
            auto column = std::find(headings.begin(), headings.end(), heading);
            if (column == headings.end())
                return nullptr;
            size_t const index = static_cast<size_t>(column - headings.begin());
            // The first matching row is returned as a pointer into rows, so it is valid only as
            // long as this Result is.
            for (auto const& row : rows)
                if (row[index] == key)
                    return &row;
            return nullptr;
        }
        std::string Cell(std::vector<std::string> const& row, std::string const& heading) const
        {
            auto column = std::find(headings.begin(), headings.end(), heading);
            // A missing column gives a text that no expected cell contains. The comparison then
            // fails with a readable reason instead of reading past the row.
            return column == headings.end() ? "<no column>" : row[static_cast<size_t>(column - headings.begin())];
        }
    };
    // Unlike SqlClient::Run, this records no failure when a statement is refused. It returns
    // success and the messages, and the caller decides.
    Result Run(SqlClient& client, std::string const& sql)
    {
        Result result;
        PrepareReply const prepared = client.Prepare(sql);
        result.messages = prepared.messages;
        if (!prepared.success)
            return result;
        // Headings come with the answer to the Prepare and the cells with that of the Execute.
        // Both follow the order of the select list, which is what lets Find and Cell use one index
        // for the two.
        for (auto const& column : prepared.columns)
            result.headings.push_back(column.heading);
        ExecuteReply const executed = client.Execute(prepared.id);
        result.success = executed.success;
        result.messages += executed.messages;
        for (auto const& row : executed.rows) {
            result.rows.emplace_back();
            // A null gets a text of its own, so that it can be told from an empty string: TxBytes
            // of the channel is expected as "<null>", the unit of the word tag as "".
            for (CValue const& cell : row)
                result.rows.back().push_back(cell.GetType() == ET_UNDEFINED ? "<null>" : DisplayText(cell));
        }
        return result;
    }
};

// Every standard view of the client library prepares and executes, with
// the columns its SQL names and, where the small tree has one, the row of
// the tag it lists with the cells the presentation columns compute.
TEST_F(StandardViews, EveryStandardViewRunsWithItsColumnsAndRows)
{
    // Declared before withEvents, so it is destroyed after it. The database has let go of the
    // store by the time the store ends.
    CEventLogStore events(ZVFileSystem::GetInstance());
    ASSERT_TRUE(events.InitialiseEventLogDataStore(CZVFilePath(folder.File("Events")), 1000, &databaseLog));
    // Attaches the event store for the length of the test. The SQL source list is set up again
    // after each change, because it was built when the database started, without this store.
    struct WithEvents {
        CDatabase& db;
        WithEvents(CDatabase& database, CEventLogStore* store) : db(database)
        {
            db.SetEventLogStore(store);
            db.SetupSqlDataSourceList();
        }
        ~WithEvents()
        {
            // Runs also when an ASSERT ends the test early, so the database is not left with a
            // pointer to a store that is gone.
            db.SetEventLogStore(nullptr);
            db.SetupSqlDataSourceList();
        }
    } const withEvents(*db, &events);

    using Cells = std::vector<std::pair<char const*, std::string>>;
    // What one view must deliver. The headings are compared in full and in order, while of the
    // rows just the one with the key is looked at, and in it only the listed cells.
    struct Case {
        char const* title;
        std::vector<std::string> headings;
        char const* keyHeading;   // null: no row to look for
        char const* key;
        Cells cells;
    };
    // Display names are asked from the types and not written out, so the expected cells follow the
    // wording the program uses.
    std::string const folderLabel = g_Folder.GetDisplayName(CZVLocale());
    std::string const channelLabel = FakeChannelTagType().GetDisplayName(CZVLocale());
    std::vector<std::string> const alarmHeadings = {"SourceName", "ConditionName", "UpdateTime", "Message",
                                                    "Severity",   "State",         "#RowColor",  "#RowBlink",
                                                    "#RowMenu"};
    std::vector<std::string> const numberHeadings = {"FullName", "Value",     "Units",     "Timestamp",
                                                     "DataSource", "TypeLabel", "#RowColor", "#RowMenu"};
    std::vector<std::string> const blockHeadings = {"FullName", "StateDescription", "DataSource", "TypeLabel",
                                                    "Timestamp", "#RowColor"};
    // Found by title, so the order here need not be that of the menu. In "Data point tags", for
    // example, the row of Views.Analog must read "0.0" and "m3/h", and its menu cell
    // "Tag:Views.Analog" is put together from a prefix and the tag's name. Views over alarms,
    // events and history have no key, so only their statement and headings are checked.
    std::vector<Case> const cases = {
        {"All tags", {"FullName", "TypeName", "TypeLabel", "Description", "ParentFolder"}, "FullName",
         "Views.Word", {{"TypeName", "InternalWord"}, {"ParentFolder", "Views"}, {"Description", ""}}},
        {"All folders", {"FullName", "TypeName", "TypeLabel", "Description", "ParentFolder", "#RowMenu"},
         "FullName", "Views",
         {{"TypeName", "TagFolder"}, {"TypeLabel", folderLabel}, {"ParentFolder", ""}, {"#RowMenu", "TagFolder:Views"}}},
        {"Data point tags", {"FullName", "Value", "Units", "Timestamp", "DataSource", "#RowColor", "TypeLabel", "#RowMenu"},
         "FullName", "Views.Analog",
         {{"Value", "0.0"}, {"Units", "m3/h"}, {"DataSource", "Internal"}, {"#RowMenu", "Tag:Views.Analog"}}},
        {"Analog data point tags", numberHeadings, "FullName", "Views.Analog", {{"Units", "m3/h"}, {"Value", "0.0"}}},
        {"Digital data point tags", {"FullName", "StateDesc", "Timestamp", "DataSource", "TypeLabel", "#RowColor", "#RowMenu"},
         "FullName", "Views.Digital", {{"StateDesc", "Closed"}, {"#RowColor", "16#0"}}},
        {"Word data point tags", numberHeadings, "FullName", "Views.Word", {{"Value", "0"}, {"Units", ""}}},
        {"Double Word data point tags", numberHeadings, "FullName", "Views.Dword", {{"Value", "0"}}},
        {"Long Word data point tags", numberHeadings, "FullName", "Views.Lword", {{"Value", "0"}}},
        {"String data point tags", {"FullName", "Value", "Timestamp", "DataSource", "TypeLabel", "#RowColor", "#RowMenu"},
         "FullName", "Views.String", {{"Value", ""}}},
        {"Channels", {"FullName", "StateDescription", "TypeLabel", "TxBytes", "RxBytes", "Timestamp"}, "FullName",
         "Views.Channel", {{"TxBytes", "<null>"}, {"TypeLabel", channelLabel}}},
        {"PLC Devices", {"FullName", "StateDescription", "ModelName", "TypeLabel", "Timestamp"}, "FullName",
         "Views.Device", {{"ModelName", ""}, {"StateDescription", ""}}},
        {"Register blocks", blockHeadings, "FullName", "Views.Bytes", {{"StateDescription", "Bad"}, {"DataSource", ""}}},
        {"All Alarms", alarmHeadings, nullptr, nullptr, {}},
        {"Active Alarms", alarmHeadings, nullptr, nullptr, {}},
        {"Cleared Alarms", alarmHeadings, nullptr, nullptr, {}},
        {"Disabled Alarms", alarmHeadings, nullptr, nullptr, {}},
        {"Event categories", {"Description", "Simple", "Tracking", "Condition", "#RowMenu"}, nullptr, nullptr, {}},
        {"All events", {"Severity", "EventTime", "Source", "Message", "EventType", "UserName"}, nullptr, nullptr, {}},
        {"Security Events", {"Severity", "EventTime", "Source", "Message", "EventType", "UserName", "ClientComputer"},
         nullptr, nullptr, {}},
        {"Historic Data Index", {"SourceName", "TableName", "Units", "MinScale", "MaxScale", "DataType", "#RowMenu"},
         nullptr, nullptr, {}},
        {"All tables", {"TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS", "#RowMenu"}, "TABLE_NAME", "TagCore",
         {{"TABLE_SCHEM", "CommonBase"}, {"#RowMenu", "Table:CommonBase.TagCore"}}},
        {"All columns", {"TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "REMARKS"},
         "COLUMN_NAME", "StateDescription", {}},
        {"All schemas", {"SCHEMA_NAME", "#RowMenu"}, "SCHEMA_NAME", "CommonBase", {{"#RowMenu", "Schema:CommonBase"}}},
    };

    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    CSqlQueryInformation queries;
    // The standard queries are created together with their menu. The test needs the queries alone,
    // so this builder takes the menu entries and does nothing with them.
    struct Ignore : MenuLayoutBuilderInterface {
        void AddMenuItem(std::string const&, unsigned int, MenuLayoutStringEntryType) override {}
        void AddMenuSeparator() override {}
        void BeginSubMenu(std::string const&) override {}
        void EndSubMenu(std::string const&) override {}
    } builder;
    // Has to run before GetSQL is asked. The 1 passed here matches the id at which the loop below
    // starts.
    queries.CreateStandardQueryViewMenu(CZVLocale(), 1, builder);
    std::vector<std::string> titles;
    std::string sql, title;
    bool flag = false;
    // Ids follow one another without a gap, and the first one GetSQL does not know ends the loop.
    for (unsigned id = 1; queries.GetSQL(CZVLocale(), id, sql, title, flag); ++id) {
        SCOPED_TRACE(title);
        titles.push_back(title);
        auto const found = std::find_if(cases.begin(), cases.end(), [&](Case const& c) { return title == c.title; });
        // A view that has no entry in the list above fails here, so a new view cannot be added
        // without stating its columns.
        ASSERT_NE(found, cases.end());
        Result const result = Run(client, sql);
        ASSERT_TRUE(result.success) << result.messages;
        EXPECT_EQ(result.headings, found->headings);
        // Views without a key may well be empty in this small tree, so running without an error is
        // enough for them.
        if (found->keyHeading == nullptr)
            continue;
        std::vector<std::string> const* row = result.Find(found->keyHeading, found->key);
        ASSERT_NE(row, nullptr) << found->key;
        for (auto const& [heading, expected] : found->cells)
            EXPECT_EQ(result.Cell(*row, heading), expected) << heading;
    }
    // The loop checks that each view has a case. Equal numbers show the reverse as well: a view
    // that has gone from the menu leaves a case without its title.
    EXPECT_EQ(titles.size(), cases.size());
}

// The kinds' views list the tags of their kind only, every register block
// of either width, and "Timestamp" is the data block's time.
TEST_F(StandardViews, TheKindViewsListOnlyTheirKind)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    struct Case {
        char const* sql;
        // Compared in the order the rows arrive, without sorting. In the UNION ALL case the words
        // therefore come before the bytes.
        std::vector<std::string> names;   // the rows under "Views", in order
    } const cases[] = {
        {"SELECT FullName FROM TagDataPointWord", {"Views.Elsewhere", "Views.Word"}},
        {"SELECT FullName FROM TagDataPointAnalog", {"Views.Analog", "Views.In1"}},
        {"SELECT FullName FROM TagChannel", {"Views.Channel"}},
        {"SELECT FullName FROM TagPLCDevice", {"Views.Device"}},
        {"SELECT FullName FROM TagRegisterBlockWord UNION ALL SELECT FullName FROM TagRegisterBlockByte",
         {"Views.Words", "Views.Bytes"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        Result const result = Run(client, c.sql);
        ASSERT_TRUE(result.success) << result.messages;
        std::vector<std::string> names;
        // The tree also holds tags outside the folder "Views", such as those under "Plant", and
        // these are left out of the comparison.
        for (auto const& row : result.rows)
            if (row[0].rfind("Views.", 0) == 0)
                names.push_back(row[0]);
        EXPECT_EQ(names, c.names);
    }
}

// A device's data-point list names the points whose source is the device,
// however the reference is written, and the source name stays a value.
TEST_F(StandardViews, TheDataPointQueryOfASourceListsItsPoints)
{
    SqlClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // In1 names its source as ".Device" and In2 as "VIEWS.DEVICE", and both must be found under
    // "Views.Device" in either letter case. The last source contains quotes and OR: it is taken as
    // a name that no tag has, so the list is empty and the statement still runs.
    struct Case {
        std::string source;
        std::vector<std::string> names;
    } const cases[] = {
        {"Views.Device", {"Views.In1", "Views.In2"}},
        {"views.device", {"Views.In1", "Views.In2"}},
        {"Views.Channel", {"Views.Elsewhere"}},
        {"Views.Nothing", {}},
        {"x' OR 'a'='a", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        Result const result = Run(client, IODataSource::GetTagDataPointQuery(CZVLocale(), c.source));
        ASSERT_TRUE(result.success) << result.messages;
        // Checked for the sources without points too, as the columns do not depend on there being
        // any rows.
        EXPECT_EQ(result.headings, (std::vector<std::string> {"FullName", "Item", "Value", "Units", "Timestamp",
                                                               "TypeLabel", "#RowColor", "#RowMenu"}));
        std::vector<std::string> names;
        for (auto const& row : result.rows)
            names.push_back(row[0]);
        // The expected names are written in sorted order, and the order in which the query
        // delivers its points is not part of this check.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        // Applies only to the two spellings of the device, as In1 is not in the other lists. The
        // item is the IOItemName given to the tag in AddViewTags.
        if (std::vector<std::string> const* in1 = result.Find("FullName", "Views.In1"))
            EXPECT_EQ(result.Cell(*in1, "Item"), "40001");
    }
}

}  // namespace ZV_TEST_FILE_ID
