/*
 * Runs a DatabaseTable tag over a table file in a temporary folder and checks what it shows to the
 * outside: its data block, status lines, commands and the option to embed its rows in a graphic.
 * The fixture builds a table with a single Name column, a data source, and a tag that is given
 * both. A test calls Configure to expose the table under an SQL name and Insert to add records,
 * then reads the outcome through Command, Status, U16 and ErrorMessage. The tag starts with a
 * blank SQL name, so a test that needs the table exposed has to call Configure first.
 */
#include "DatabaseTableTag.h"

#include "ClientAccessContext.h"
#include "DatabaseTableMetadata.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlExecuteContext.h"
#include "SqlValue.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TimerEntry.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVLocale.h"
#include "ZVTestFaultyFileSystem.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

// A DatabaseTable tag of id 3 over a table file in a temporary folder, its
// table configured in a data-table source.
struct TableTag : ::testing::Test {
    ZVTestTempDir dir;
    faultfs::FaultyFileSystem fileSystem;
    CRecordingCollection collection;
    // Source and table are reference counted: SetUp takes a reference on each and TearDown gives
    // it back, so neither may be deleted directly.
    SqlDataSourceCoreDatabaseTable* source = new SqlDataSourceCoreDatabaseTable();
    // Works through the fault-injecting file system, which lets a test make opening the file fail.
    UserDefinedDataTable* table = new UserDefinedDataTable(&fileSystem);
    CTagDataMemoryBlock data{DatabaseTableTag::DataSize};
    DatabaseTableTag* tag = nullptr;   // the collection's

    // The order matters: the table gets its file and its schema before the tag exists, because the
    // creation context hands the finished table, source and data block to the tag.
    void SetUp() override
    {
        source->AddRef();
        table->AddRef();
        table->InitialiseDataTable(CZVFilePath(dir.File("Stock.zvdata")), nullptr);
        DatabaseTableMetadata schema;
        DatabaseTableMetadata::Column& column = schema.AddNewColumn();
        column.m_Name.SetRegularIdentifier("Name");
        COutputLogNull quiet;
        CErrorLog errors(&quiet);
        DatabaseTableMetadata::ChangeSummary summary;
        ASSERT_TRUE(table->SetNewMetadata(schema, summary, errors));
        TagCreationContext context(collection, g_DatabaseTable, "Plant.Stock");
        // The 3 must stay equal to the id that Configure passes to the source, or the source would
        // be told of another tag's table.
        context.m_Identification = {3, 1};
        context.m_pData = &data;
        context.m_pDataTable = table;
        context.m_pDataTableSource = source;
        tag = static_cast<DatabaseTableTag*>(g_DatabaseTable.GetCreatable()->CreateTag(context));
        // The collection takes the tag over here, which is why TearDown deletes it through the
        // collection.
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup, Configuration(""));
    }
    void TearDown() override
    {
        // The tag goes first, while the source and the table it was given are still held. The
        // source is shut down before its reference is released.
        collection.DeleteDriverTag(tag);
        source->ProcessTagDatabaseShutdown();
        source->Release();
        table->Release();
    }
    // Sets just the SQL table name; the field is looked up in the layout of version 378.
    static TagConfiguration Configuration(std::string const& name)
    {
        return BuildTagConfiguration(MetadataTagMemoryLayout(378, g_DatabaseTable), 0,
                                     {{"SQLTableName", CValue(name.c_str(), ET_WSTRING)}});
    }
    // The source learns the name first, as the tag database tells it.
    void Configure(std::string const& name)
    {
        source->ProcessDataTableConfigurationChange(CZVLocale(), 3, name, "", 5000, table);
        tag->ChangeConfiguration(TagConfigChangeClientEdit, Configuration(name));
        // Comes last, when source and tag have both been told the name; the tests read the data
        // block and the status straight afterwards.
        tag->SyncTagDatabaseFromLocalCache();
    }
    // Adds one record with a value for column 0. It does not flush, so the file stays behind the
    // table until a flush follows.
    void Insert(char const* name)
    {
        COutputLogNull quiet;
        CSqlExecuteContext context(nullptr, "UTC", &quiet);
        uint32_t column = 0;
        CSqlValue value(name, ET_STRING);
        // Held while the record is added, and released on return.
        UserDefinedDataTableLock lock(*table);
        ASSERT_TRUE(table->NewRecord(context, 1, &column, &value));
    }
    // Runs a command; its messages.
    std::string Command(char const* name)
    {
        // Sets each bit of the rights mask, so that rights do not get in the way of the command
        // under test.
        CClientAccessContext const context("Operator", 0xFFFFFFFF);
        // The request is reference counted, so it is made with new and given up with Release, once
        // its messages have been copied out.
        auto* request = new TaskQueueReqTagCommand(context, "Plant.Stock", name, 0, nullptr, nullptr, {});
        // True means the command was finished within the call, so its messages are complete when
        // they are read.
        EXPECT_TRUE(tag->ExecuteTagCommand(request));
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        request->Release();
        return text;
    }
    // Turns the report into a map from label to value. If a label occurred twice, the later value
    // would win.
    std::map<std::string, std::string> Status() const
    {
        CTagStatusReport report;
        tag->GetTagStatusReport(report);
        std::map<std::string, std::string> lines;
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            lines[line.m_Label] = line.m_Value;
        return lines;
    }
    // Reads two bytes with the low one first: the bytes 0xC0 and 0x00 give 192.
    uint16_t U16(unsigned offset) const
    {
        std::vector<uint8_t> const bytes = data.GetData();
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    // The text's length is the 16-bit number at offset 12 and its characters start at 14, so a
    // length of 5 takes the bytes 14 to 18 and a length of 0 gives an empty string.
    std::string ErrorMessage() const
    {
        std::vector<uint8_t> const bytes = data.GetData();
        return std::string(bytes.begin() + 14, bytes.begin() + 14 + U16(12));
    }
};

// Takes one tag from a blank name to a valid one. The blank name is an error of exposure alone:
// the record and the file survive it, and the error is gone once a name is set.
TEST_F(TableTag, ExposureShowsInTheDataBlock)
{
    Insert("bolt");
    // Flushed up front, so that the later VerifyDataTable has a file that already holds the
    // record.
    ASSERT_TRUE(table->FlushDataTable(nullptr, nullptr));
    Configure("");
    EXPECT_EQ(U16(8), 4);
    EXPECT_EQ(U16(10), 2);
    EXPECT_EQ(ErrorMessage(), "No SQL Table name specified.  Property SQLTableName is blank.");
    // The table keeps its records and its file.
    EXPECT_EQ(table->GetDataRecords().size(), 1u);
    EXPECT_TRUE(table->VerifyDataTable(nullptr));
    // The status line and the data block must carry the same text.
    EXPECT_EQ(Status()["Error"], ErrorMessage());

    Configure("Stock");
    EXPECT_EQ(U16(8), 192);
    EXPECT_EQ(U16(10), 15);
    EXPECT_EQ(ErrorMessage(), "");
    std::map<std::string, std::string> const status = Status();
    EXPECT_EQ(status.at("SQL Table Name"), "Stock");
    EXPECT_EQ(status.at("Record Count"), "1");
    // Without an error the line is left out altogether, not shown with an empty value.
    EXPECT_EQ(status.count("Error"), 0u);
    EXPECT_EQ(status.count("File Errors"), 0u);
}

TEST_F(TableTag, FlushTimerAndCommands)
{
    // The tag picks its flush slot at some moment inside Configure, so the clock is read on both
    // sides. If it passes a ten-second mark in between, say from 9999 to 10001 ms, the slots are
    // 10000 and 20000 and either one is right.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    Configure("Stock");
    CZVTimestamp const after = CZVTimestamp::UTCNow();
    CZVTimestamp const next = tag->GetFlushTimer().GetNextTime();
    EXPECT_TRUE(next == CTimerEntry::NextSlotAfter(10000, 0, before) ||
                next == CTimerEntry::NextSlotAfter(10000, 0, after));
    EXPECT_EQ(next.GetVMTimeMS() % 10000, 0);

    // Nothing pending: no file is written, no error.
    ASSERT_TRUE(table->FlushDataTable(nullptr, nullptr));
    // This copy has no records. It serves as the unchanged file here and as the outdated file
    // further down.
    std::string const flushed = ZVTestReadFile(dir.File("Stock.zvdata"));
    EXPECT_EQ(Command("FlushNow"), "");
    EXPECT_EQ(ZVTestReadFile(dir.File("Stock.zvdata")), flushed);

    Insert("nut");
    EXPECT_EQ(Command("FlushNow"), "");
    EXPECT_NE(ZVTestReadFile(dir.File("Stock.zvdata")), flushed);
    EXPECT_EQ(Command("Validate"), "");

    std::string const good = ZVTestReadFile(dir.File("Stock.zvdata"));
    // Puts the empty file back behind the table's back, so the table holds one record while the
    // disk has none, and Validate must report just that.
    ZVTestWriteFile(dir.File("Stock.zvdata"), flushed);
    EXPECT_NE(Command("Validate").find("The file has 0 records on disk when 1 were expected"), std::string::npos);
    // Restored so that the flush at the end starts from the file the table wrote itself.
    ZVTestWriteFile(dir.File("Stock.zvdata"), good);

    // The task's end flushes.
    Insert("washer");
    tag->OnTagTaskExit();
    EXPECT_TRUE(table->VerifyDataTable(nullptr));
}

TEST_F(TableTag, FileErrorsInTheStatus)
{
    Configure("Stock");
    // Set after Configure, so the failure hits the flush under test. No record is inserted: the
    // schema from SetUp has not been flushed yet, which gives FlushNow something to write.
    fileSystem.plan.failOpenForWrite.Set();
    fileSystem.plan.openError = EACCES;
    std::string const errors = Command("FlushNow");
    EXPECT_NE(errors.find("for transacted write"), std::string::npos) << errors;
    std::map<std::string, std::string> const status = Status();
    // Asserted because at() would throw if the label were missing.
    ASSERT_EQ(status.count("File Errors"), 1u);
    EXPECT_NE(status.at("File Errors"), "");
}

// The command is built from the SQL name as parsed, not from the tag's name, so a quoted name
// keeps its quotes. The option exists from link version 67, and a blank or malformed name gives no
// option.
TEST_F(TableTag, EmbedSqlListNamesTheParsedTable)
{
    struct Row {
        char const* name;
        unsigned linkVersion;
        char const* command;   // null: no option
    };
    Row const rows[] = {
        {"Stock", 67, "SELECT * FROM DatabaseTable.Stock"},
        {"\"Odd Name\"", 67, "SELECT * FROM DatabaseTable.\"Odd Name\""},
        {"Stock", 66, nullptr},
        {"Stock; DROP", 67, nullptr},   // not an identifier: not exposed
        {"", 67, nullptr},
    };
    // One tag runs through the rows in turn, so the malformed name follows a valid one and must
    // not leave the earlier Stock exposed.
    for (Row const& row : rows) {
        Configure(row.name);
        CTagGraphicBindingOptions options;
        ASSERT_NE(g_DatabaseTable.GetBindingOptions(), nullptr);
        // The tag is passed along because the SQL name belongs to the tag, not to its type.
        g_DatabaseTable.GetBindingOptions()->GetBindingOptions(CZVLocale(), row.linkVersion, "Plant.Stock", "Stock",
                                                               tag, options);
        if (row.command == nullptr) {
            EXPECT_EQ(options.GetCount(), 0u) << row.name;
            continue;
        }
        ASSERT_EQ(options.GetCount(), 1u) << row.name;
        CTagGraphicBindingOption const& option = *options.LookupBindingOption(0);
        EXPECT_EQ(option.GetName(), "Embed SQL List");
        ASSERT_EQ(option.GetPropertyBindings().size(), 1u);
        EXPECT_EQ(option.GetPropertyBindings()[0].m_Property, "SqlCommand");
        EXPECT_EQ(option.GetPropertyBindings()[0].m_Binding, row.command) << row.name;
    }
}

} // namespace ZV_TEST_FILE_ID
