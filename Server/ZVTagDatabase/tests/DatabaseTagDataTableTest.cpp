/*
 * Checks how a tag that owns a user-defined data table keeps three things in step: the tag in the
 * tree, the table's file on disk and the table as SQL sees it. A test creates the tag, names its
 * SQL table through Configure and then asks the data table source for the table's state by host
 * object id. The same id is asked again after the tag is deleted or the tree is lost, so it is
 * copied out while the tag is still alive.
 */
#include "BinaryInputFromReadOnlyData.h"
#include "DatabaseTableTag.h"
#include "ErrorLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlDataSourceList.h"
#include "SqlExecuteContext.h"
#include "SqlValue.h"
#include "TagFileList.h"
#include "TreeTestSupport.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVProperty.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ZV_TEST_FILE_ID {

struct DataTableTags : TreeFixture {
    ZVTestTempDir work;
    std::list<CDatabaseTag*> changed;
    CTagFileList files;
    CErrorLogToString errors;

    DataTableTags() { db.SetWorkingFolder(work.Path()); }

    // The file lies in the tag-files folder, with no step out of it.
    void ExpectInsideTagFiles(std::string const& path) const
    {
        std::filesystem::path const file(path);
        EXPECT_EQ(file.lexically_normal(), file);
        // lexically_relative gives an empty path when no relative one can be formed, and a path
        // starting with ".." when the file lies elsewhere; the assertion catches the first and the
        // loop the second.
        std::filesystem::path const relative = file.lexically_relative(work.File("TagFiles"));
        ASSERT_FALSE(relative.empty()) << path;
        for (std::filesystem::path const& part : relative)
            EXPECT_TRUE(part != ".." && part != ".") << path;
        EXPECT_EQ(file.extension(), ".zvdata");
    }
    void SetName(CDatabaseTag* tag, char const* name)
    {
        CZVProperty* property = tag->FindProperty(CDatabaseTag::kDatabaseVersion, "SQLTableName");
        ASSERT_NE(property, nullptr);
        property->SetPropertyValue(CValue(name, ET_WSTRING), errors);
    }
    // The property alone does not reach the SQL source; the second call passes the name on. The
    // integrity check below uses SetName by itself to make the two disagree.
    void Configure(CDatabaseTag* tag, char const* name)
    {
        SetName(tag, name);
        tag->SetupAndConfigureUserDefinedTable();
    }
};

TEST_F(DataTableTags, TableFileFollowsTheTagInsideTheFolder)
{
    CDatabaseTagDriver* tag = Tag(db, g_DatabaseTable, "Line/1");
    ASSERT_NE(tag, nullptr);
    UserDefinedDataTable* table = tag->GetUserDefinedDataTable();
    ASSERT_NE(table, nullptr);
    std::string const first = table->GetFilePath().GetPath();
    ExpectInsideTagFiles(first);

    // The source learns the table's name and exposes it.
    Configure(tag, "Line1");
    SqlDataSourceCoreDatabaseTable* source = db.GetDataTableSource();
    std::string text;
    uint32_t const id = static_cast<uint32_t>(tag->GetHostObjectId());
    EXPECT_EQ(source->LookupTableState(id, text), 15) << text;
    db.SetupSqlDataSourceList();
    CSqlDataSource* listed = db.GetSqlDataSourceList().GetDataSourceAtIndex(4);
    EXPECT_EQ(listed, source);
    listed->Release();

    // The integrity check: a valid name exactly when the source has the table.
    COutputLogToString integrity;
    EXPECT_TRUE(tag->ValidateUserDefinedDataTable(integrity)) << integrity.GetOutputLog();
    // Changes the property without configuring, so the tag claims 'Elsewhere' while the source
    // still holds 'Line1'.
    SetName(tag, "Elsewhere");
    EXPECT_FALSE(tag->ValidateUserDefinedDataTable(integrity));
    EXPECT_NE(integrity.GetOutputLog().find("is user defined data table with valid name 'Elsewhere', but the table is "
                                            "not present in the SQL Schema"),
              std::string::npos)
        << integrity.GetOutputLog();
    Configure(tag, "Line 1");   // not an identifier, and "Line 1" is no table
    EXPECT_TRUE(tag->ValidateUserDefinedDataTable(integrity));
    Configure(tag, "Line1");

    COutputLogNull quiet;
    CErrorLog schemaErrors(&quiet);
    DatabaseTableMetadata schema;
    schema.AddNewColumn();
    DatabaseTableMetadata::ChangeSummary summary;
    // The flush puts the table's file on disk, which gives the rename below something to move.
    ASSERT_TRUE(table->SetNewMetadata(schema, summary, schemaErrors));
    ASSERT_TRUE(table->FlushDataTable(&quiet, nullptr));
    EXPECT_TRUE(std::filesystem::exists(first));

    db.RenameTag(tag, "Line/2", changed, files, changes, errors);
    std::string const second = table->GetFilePath().GetPath();
    EXPECT_NE(second, first);
    ExpectInsideTagFiles(second);
    EXPECT_FALSE(std::filesystem::exists(first));
    // The table object is kept across the rename, so it must now find its file at the second path.
    EXPECT_TRUE(table->VerifyDataTable(nullptr));

    // Deleting the tag erases the file and takes the table out of SQL.
    // (A configuration loaded in place of the tree does the latter too: see
    // TablesLeaveSqlWithTheConfiguration.)
    std::unique_ptr<CDatabaseTag> deleted = tag->DeleteTag(errors);
    // deleted still owns the detached tag here, so the file has gone through DeleteTag itself and
    // not through the tag's destructor.
    ASSERT_NE(deleted, nullptr);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(source->LookupTableState(id, text), 5);
}

TEST_F(DataTableTags, TablesLeaveSqlWithTheConfiguration)
{
    CDatabaseTagDriver* tag = Tag(db, g_DatabaseTable, "Line");
    ASSERT_NE(tag, nullptr);
    Configure(tag, "Line");
    // Read before the load, because the tag pointer must not be used once the tree has been
    // emptied.
    uint32_t const id = static_cast<uint32_t>(tag->GetHostObjectId());
    std::string text;
    ASSERT_EQ(db.GetDataTableSource()->LookupTableState(id, text), 15);
    // A configuration that does not load leaves the tree bare.
    BinaryInputFromReadOnlyData nothing(BinaryStringLength7Bit, nullptr, 0);
    EXPECT_ANY_THROW(db.LoadDatabaseConfig(nothing));
    EXPECT_EQ(db.GetDataTableSource()->LookupTableState(id, text), 5);
    TableMetadata metadata;
    EXPECT_EQ(db.GetDataTableSource()->FindTable("DatabaseTable", false, "Line", false, metadata, nullptr, nullptr), 2);
}

} // namespace ZV_TEST_FILE_ID
