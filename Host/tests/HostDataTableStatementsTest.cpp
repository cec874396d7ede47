// SQL statements on a host's data table as a client meets them: a statement
// the server refuses changes no row, in memory and in the table's file, so
// that a client told it failed may send it again.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostProcessHelpers.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using host_tables::RunSql;

// Rows of Plant.Batches (Name VARCHAR(16), Qty DINT) in slot order: each
// refused statement below fails on its second or third row, after rows it
// had already changed. Statements stop at the first refused row; the rows
// before it must be taken back, and the file must never hold them.
TEST(HostDataTableStatements, ARefusedStatementChangesNoRowInMemoryNorInTheFileAfterARestart)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    std::string const text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n" +
                             host_tables::NameQtyTableTag("Batches", {{"salt", 250}, {"flour", 125}, {"sugar", 5}}) +
                             "END_FOLDER\nEnd_TagDatabase\n";
    struct Refusal {
        char const* sql;
        char const* said;
    };
    Refusal const refusals[] = {
        // 4e8, 8e8, then 2e10 on row 3: no DINT.
        {"UPDATE DatabaseTable.Batches SET Qty = 100000000000 / Qty", "Column 'Qty', cannot write value 20000000000"},
        // 'saltabcdefghijkl' fits 16 bytes, 'flourabcdefghijkl' on row 2 does not.
        {"UPDATE DatabaseTable.Batches SET Name = Name || 'abcdefghijkl'", "Column 'Name'"},
        // The row's first column would be stored, its second is refused.
        {"UPDATE DatabaseTable.Batches SET Qty = 7, Name = 'abcdefghijklmnopqrstuvwxyz' WHERE Qty = 5",
         "Column 'Name'"},
        // Rows 1 and 2 deleted before row 3's WHERE overflows 64 bits.
        {"DELETE FROM DatabaseTable.Batches WHERE 1000000000000000000 / Qty * 100 > 0", "Integer overflow"},
        // 2147483647 + 1 is 2147483648 in 64 bits, which the DINT refuses.
        {"INSERT INTO DatabaseTable.Batches (Name, Qty) VALUES ('yeast', 2147483647 + 1)", "Column 'Qty'"},
    };
    std::vector<std::string> const start = {"'flour'|125", "'salt'|250", "'sugar'|5"};
    std::vector<std::string> const kept = {"'flour'|125", "'salt'|251", "'sugar'|5", "'yeast'|2147483647"};
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(NewInstallLine(program, dir, root, text))) << host.error;
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        ASSERT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Batches").rows, start);
        for (Refusal const& refusal : refusals) {
            SCOPED_TRACE(refusal.sql);
            host_tables::SqlOutcome const outcome = RunSql(client, refusal.sql);
            EXPECT_TRUE(outcome.answered) << outcome.messages;
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(outcome.messages.find(refusal.said), std::string::npos) << outcome.messages;
            EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Batches").rows, start);
        }
        // Statements that succeed still change what they change.
        for (char const* sql : {"UPDATE DatabaseTable.Batches SET Qty = Qty + 1 WHERE Name = 'salt'",
                                "INSERT INTO DatabaseTable.Batches (Name, Qty) VALUES ('yeast', 2147483647)"}) {
            host_tables::SqlOutcome const outcome = RunSql(client, sql);
            EXPECT_TRUE(outcome.ok) << sql << ": " << outcome.messages;
        }
        EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Batches").rows, kept);
        EXPECT_EQ(host.Stop(), 0);
    }
    // The file holds what the table held: the kept changes, none refused.
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    EXPECT_EQ(RunSql(client, "SELECT Name, Qty FROM DatabaseTable.Batches").rows, kept);
    EXPECT_EQ(host.Stop(), 0);
}

} // namespace ZV_TEST_FILE_ID
