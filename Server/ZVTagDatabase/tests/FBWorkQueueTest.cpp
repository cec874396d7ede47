/*
 * Tests the queue that runs SQL statements, tag configuration and tag file reads for programs on
 * another thread. A Start call returns an id at once; the tests look the command up by that id,
 * wait until it is complete, and read its result and log, or cast it to its own type for rows or
 * file content. A complete command stays in the queue until it is freed, its program's commands
 * are deleted, or the database shuts down. Tests that need a command held back take the
 * configuration lock first.
 */
#include "ConfigFileTestSupport.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTableMetadata.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "TagDatabaseIEC61131FBWorkQueue.h"
#include "SqlValue.h"
#include "TagFileContent.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVProperty.h"
#include "ZVTestSqlResult.h"
#include "ZVTestSqlTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Queue = TagDatabaseIEC61131FBWorkQueue;

// The queue never looks into a machine: any distinct addresses name programs.
int g_ProgramA = 0;
int g_ProgramB = 0;
// Only the address matters here. An int lies behind each pointer, so neither may be dereferenced.
CVirtualMachineExec* const ProgramA = reinterpret_cast<CVirtualMachineExec*>(&g_ProgramA);
CVirtualMachineExec* const ProgramB = reinterpret_cast<CVirtualMachineExec*>(&g_ProgramB);

// A running database holding Plant { Pump (analog), Logic (program) }.
struct FBQueue : ConfigFixture {
    // The base class is constructed first, so db exists by the time this reference is bound.
    Queue& queue = db.GetFBWorkQueue();
    CDatabaseTagFolder* plant = nullptr;

    // The tags and the list of SQL sources are in place before the database starts, so commands
    // find both from the beginning. A constructor cannot use ASSERT_TRUE, which returns from the
    // function, hence EXPECT_TRUE.
    FBQueue()
    {
        plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        Tag(*plant, Type("Program"), "Logic");
        db.InitialiseBlankDatabase();
        db.SetupSqlDataSourceList();
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    // A test may have shut the database down itself, so this call has to work a second time as
    // well.
    ~FBQueue() override { db.ShutdownDatabaseInstance(); }

    // The command once complete (null when it went or did not complete in
    // time).
    std::shared_ptr<Queue::Command> Completed(uint32_t id)
    {
        // The steady clock keeps the 60 second limit independent of changes to the system time.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // The command is looked up afresh on every pass because it can leave the queue while
            // we wait. The shared pointer keeps it alive for the caller even if it is freed
            // afterwards.
            std::shared_ptr<Queue::Command> command = queue.GetCommand(id);
            // The loop ends when the command is gone, complete or overdue. Completion is read
            // again for the return value, so a command that finishes just at the deadline is still
            // returned.
            if (command == nullptr || command->IsComplete() || std::chrono::steady_clock::now() > deadline)
                return command != nullptr && command->IsComplete() ? command : nullptr;
            std::this_thread::yield();
        }
    }
    // The rows a SELECT through the queue returns.
    std::vector<std::string> Rows(char const* select)
    {
        std::shared_ptr<Queue::Command> command = Completed(queue.StartSQLCommandOnTagDB(ProgramA, select));
        if (command == nullptr) {
            // This function returns a value, so a fatal assertion is not possible here; the
            // failure is recorded and an empty list returned.
            ADD_FAILURE() << select << " did not complete";
            return {};
        }
        // The cast is valid because the id came from StartSQLCommandOnTagDB. Each row becomes one
        // string with its columns joined by a bar, as in "soup|1".
        return ZVTestSqlResultRows(*static_cast<Queue::CommandSQLCommandOnTagDB const&>(*command).GetSqlCommand());
    }
    // Reads the property from the database directly, not through the queue, so it shows what a
    // command really changed. The tag must exist, as the lookup is not checked.
    std::string Units(char const* fullName)
    {
        std::string units;
        db.FindTagByFullName(fullName)->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Units", units);
        return units;
    }
};

TEST_F(FBQueue, IdsStartAbove0x10000AndAreNeverReused)
{
    uint32_t const first = queue.StartSQLCommandOnTagDB(ProgramA, "SELECT FullName FROM InternalAnalog");
    EXPECT_EQ(first, 0x10001u);
    // Freeing the first command does not give its number back. The bare allocation then uses up
    // 0x10002 without starting anything, so the next command gets 0x10003.
    queue.FreeCommand(first);
    EXPECT_EQ(queue.AllocateNewCommandId(), 0x10002u);
    EXPECT_EQ(queue.StartConfigureTag(ProgramA, "Plant.Pump", "Units := 'bar'"), 0x10003u);
}

TEST_F(FBQueue, StatementsCompleteWithTheirResultAndMessages)
{
    struct Case {
        char const* sql;
        bool result;
        char const* log;   // the start of the command's log
    } const cases[] = {
        {"SELECT FullName FROM InternalAnalog", true, ""},
        // An UPDATE of a tag table would write tag values: none is written.
        {"UPDATE InternalAnalog SET Value = 5",
         false,
         "The SQLCommand Function Block does not currently support UPDATE statements on Database Tags."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        std::shared_ptr<Queue::Command> command = Completed(queue.StartSQLCommandOnTagDB(ProgramA, c.sql));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetResult(), c.result);
        // Only as much of the log as the case states is compared, so a case with an empty text
        // accepts any log.
        EXPECT_EQ(command->GetLogText().substr(0, std::string(c.log).size()), c.log) << command->GetLogText();
    }
    // Reads the table again to see that the refused UPDATE left no value of 5 behind.
    std::shared_ptr<Queue::Command> select =
        Completed(queue.StartSQLCommandOnTagDB(ProgramA, "SELECT Value FROM InternalAnalog WHERE Value = 5"));
    ASSERT_NE(select, nullptr);
    auto const& statement = static_cast<Queue::CommandSQLCommandOnTagDB const&>(*select);
    EXPECT_EQ(statement.GetSqlCommand()->GetResultRowCount(), 0u);
}

TEST_F(FBQueue, RowsOfATableThatIsNoTagTableAreInsertedAndDeleted)
{
    auto* source = new FakeSqlTables::Source;
    source->Rows("Kitchen", "Recipes");
    CSqlDataSource::TableInformation& table = source->AddSqlTable("Kitchen", "Recipes", SqlTableTypeTable);
    // Permissions and the column are described before the source joins the list, so the first
    // statement already finds them.
    table.m_Metadata.m_bUpdateAllowed = true;
    table.m_Metadata.m_bInsertAndDeleteAllowed = true;
    table.m_Columns.AddColumn(&table.m_Metadata, "Amount", CSqlValueType(ET_DINT), 5);
    source->AddRef();
    db.GetSqlDataSourceList().AddDataSource(source);
    // The test gives up its own reference once the list has the source, and does not use the
    // pointer after this.
    source->Release();
    // The cases build on one another: 7 is inserted, then 8 beside it, then 7 is deleted and 8
    // remains. Their order must not change.
    struct Case {
        char const* sql;
        std::vector<std::string> rows;   // of the table afterwards
    } const cases[] = {
        {"INSERT INTO Kitchen.Recipes (Amount) VALUES (7)", {"7"}},
        {"INSERT INTO Kitchen.Recipes (Amount) VALUES (8)", {"7", "8"}},
        {"DELETE FROM Kitchen.Recipes WHERE Amount = 7", {"8"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        std::shared_ptr<Queue::Command> change = Completed(queue.StartSQLCommandOnTagDB(ProgramA, c.sql));
        ASSERT_NE(change, nullptr);
        EXPECT_TRUE(change->GetResult()) << change->GetLogText();
        EXPECT_EQ(Rows("SELECT Amount FROM Kitchen.Recipes"), c.rows);
    }
}

// A user-defined data table is no tag table: an UPDATE of its rows runs,
// where one of a tag table is refused.
TEST_F(FBQueue, RowsOfADataTableTagAreInsertedUpdatedAndDeleted)
{
    CDatabaseTagDriver* tag = Tag(*plant, Type("DatabaseTable"), "Recipes");
    ASSERT_NE(tag, nullptr);
    DatabaseTableMetadata schema;
    // Two columns, a string of up to 12 characters and a whole number, make up the schema that the
    // statements below fill.
    for (auto const& [name, type] : {std::pair {"Name", CSqlValueType(ET_STRING, 12)},
                                     std::pair {"Amount", CSqlValueType(ET_DINT)}}) {
        DatabaseTableMetadata::Column& column = schema.AddNewColumn();
        column.m_Name.SetRegularIdentifier(name);
        column.m_Type = type;
    }
    DatabaseTableMetadata::ChangeSummary summary;
    CErrorLogToString errors;
    ASSERT_TRUE(tag->GetUserDefinedDataTable()->SetNewMetadata(schema, summary, errors)) << errors.GetErrorLog();
    // Naming the table exposes it, with its columns, to SQL.
    tag->FindProperty(CDatabaseTag::kDatabaseVersion, "SQLTableName")
        ->SetPropertyValue(CValue("Recipes", ET_WSTRING), errors);
    tag->SetupAndConfigureUserDefinedTable();

    // Each case starts from the rows the one before left: soup with 1, bread added, soup raised to
    // 5, bread deleted.
    struct Case {
        char const* sql;
        std::vector<std::string> rows;   // of the table afterwards
    } const cases[] = {
        {"INSERT INTO DatabaseTable.Recipes (Name, Amount) VALUES ('soup', 1)", {"soup|1"}},
        {"INSERT INTO DatabaseTable.Recipes (Name, Amount) VALUES ('bread', 2)", {"soup|1", "bread|2"}},
        {"UPDATE DatabaseTable.Recipes SET Amount = 5 WHERE Name = 'soup'", {"soup|5", "bread|2"}},
        {"DELETE FROM DatabaseTable.Recipes WHERE Name = 'bread'", {"soup|5"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        std::shared_ptr<Queue::Command> change = Completed(queue.StartSQLCommandOnTagDB(ProgramA, c.sql));
        ASSERT_NE(change, nullptr);
        EXPECT_TRUE(change->GetResult()) << change->GetLogText();
        EXPECT_EQ(Rows("SELECT Name, Amount FROM DatabaseTable.Recipes"), c.rows);
    }
}

TEST_F(FBQueue, AStatementThatDoesNotParseCompletesAtOnce)
{
    uint32_t const id = queue.StartSQLCommandOnTagDB(ProgramA, "SELECT FROM WHERE");
    // The command is fetched without waiting. It has to be complete by the time the Start call
    // returns, because the parse error is found there.
    std::shared_ptr<Queue::Command> command = queue.GetCommand(id);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->IsComplete());
    EXPECT_FALSE(command->GetResult());
    EXPECT_NE(command->GetLogText(), "");
}

TEST_F(FBQueue, ConfigurationAndFileCommandsReportIntoTheirLog)
{
    std::shared_ptr<Queue::Command> change = Completed(queue.StartConfigureTag(ProgramA, "Plant.Pump", "Units := 'kPa'"));
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->GetResult()) << change->GetLogText();
    EXPECT_EQ(Units("Plant.Pump"), "kPa");

    // An unknown tag does not make the Start call fail; the command is created, completes with a
    // false result and names the tag in its log.
    std::shared_ptr<Queue::Command> missing = Completed(queue.StartConfigureTag(ProgramA, "Plant.Nope", "Units := 'x'"));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->GetResult());
    EXPECT_EQ(missing->GetLogText(), "Tag 'Plant.Nope', not found.\n");

    TagFileContent source;
    std::string const text = "PROGRAM MAIN\nEND_PROGRAM\n";
    source.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
    // The content is moved into the tag file, so the comparison below uses the original text and
    // not source.
    db.FindTagByFullName("Plant.Logic")->GetTagFiles()->FindCreateTagFile("SourceCode", 378)->UpdateContentMove(
        std::move(source));
    std::shared_ptr<Queue::Command> file = Completed(queue.StartTextDocFromTagFile(ProgramA, "Plant.Logic", "SourceCode"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->GetResult()) << file->GetLogText();
    std::string read;
    static_cast<Queue::CommandTextDocFromTagFile const&>(*file).GetContent().GetFileContentAsTextString(read);
    EXPECT_EQ(read, text);

    // No SourceCode file was stored for this tag, so the command has to complete with a false
    // result and a message.
    std::shared_ptr<Queue::Command> noFile = Completed(queue.StartTextDocFromTagFile(ProgramA, "Plant.Pump", "SourceCode"));
    ASSERT_NE(noFile, nullptr);
    EXPECT_FALSE(noFile->GetResult());
    EXPECT_NE(noFile->GetLogText(), "");
}

TEST_F(FBQueue, ARunningCommandBlocksNeitherStartsNorFreesAndAFreedCommandNeverRuns)
{
    // The ids are declared outside the block because they are needed after the lock has been
    // released.
    uint32_t blocked = 0;
    uint32_t freed = 0;
    {
        // The first command waits for the write lock this reader holds,
        // inside the thread.
        CConfigurationReadLock reader(db.GetTagManager().GetConfigurationLock());
        blocked = queue.StartConfigureTag(ProgramA, "Plant.Pump", "Units := 'first'");
        freed = queue.StartConfigureTag(ProgramB, "Plant.Pump", "Units := 'freed'");
        // The command that is held up counts as well as the one waiting behind it, and both Start
        // calls returned although nothing could finish.
        EXPECT_EQ(queue.GetQueueLength(), 2u);
        queue.FreeCommand(freed);
        EXPECT_EQ(queue.GetCommand(freed), nullptr);
        EXPECT_EQ(queue.GetQueueLength(), 1u);
    }
    // The reader's lock ended with the block, which lets the first command go on.
    ASSERT_NE(Completed(blocked), nullptr);
    // The freed command would have run after the first one.
    uint32_t const last = queue.StartConfigureTag(ProgramA, "Plant.Pump", "Units := 'last'");
    ASSERT_NE(Completed(last), nullptr);
    EXPECT_EQ(Units("Plant.Pump"), "last");
    queue.FreeCommand(last);
    // Completed commands still count, so the length reaches 0 only once both have been freed.
    queue.FreeCommand(blocked);
    EXPECT_EQ(queue.GetQueueLength(), 0u);
}

TEST_F(FBQueue, AProgramsCommandsGoWithItAndAllGoWhenTheThreadStops)
{
    uint32_t a = 0;
    uint32_t b = 0;
    {
        // While the test holds the write lock neither command can change the tag, so both are
        // still unfinished when the commands of ProgramA are deleted.
        CConfigurationWriteLock writer(db.GetTagManager().GetConfigurationLock());
        a = queue.StartConfigureTag(ProgramA, "Plant.Pump", "Units := 'a'");
        b = queue.StartConfigureTag(ProgramB, "Plant.Pump", "Units := 'b'");
        queue.DeleteCommandsFromTag(ProgramA);
        EXPECT_EQ(queue.GetCommand(a), nullptr);
        EXPECT_NE(queue.GetCommand(b), nullptr);
    }
    ASSERT_NE(Completed(b), nullptr);
    EXPECT_EQ(Units("Plant.Pump"), "b");
    // The remaining one is b, complete but not freed. The shutdown then removes it.
    EXPECT_EQ(queue.GetQueueLength(), 1u);
    db.ShutdownDatabaseInstance();
    EXPECT_EQ(queue.GetQueueLength(), 0u);
}

} // namespace ZV_TEST_FILE_ID
