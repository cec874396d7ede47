// The plug-in loaded into a running tag database: I/O data tags take their
// values from a scanner, a configuration that names the old type "CSVFile"
// loads a file scanner, and the legacy CSV data tags of an old
// configuration become I/O data tags.
#include "ConfigurationLock.h"
#include "CSVFile.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "TagManager.h"
#include "ZVObjectType.h"
#include "ZVTestFileText.h"
#include "ZVTestPluginBench.h"
#include "ZVTestSharedLog.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

using zv_plugin_bench::ZVTestPluginBench;

// The bench with the Core driver and this plug-in both registered, whichever
// plug-in entry the bench found first.
testing::AssertionResult LoadBoth(ZVTestPluginBench& bench)
{
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    return bench.LoadPlugin("drv_file");
}

// Covers the whole path from a configuration text to the data tags: a CSV scanner, a JSON scanner
// under the old type name and a scanner without a file, each with one data tag reading from it.
TEST(FileDatabase, DataTagsReadCellsAndItemsOfScanners)
{
    ZVTestTempDir files;
    ZVTestWriteFile(files.File("data.csv"), "a,b\n1,2\n");
    ZVTestWriteFile(files.File("data.json"), "{\"plant\":{\"level\":[4.5,\"high\"]}}");
    ZVTestPluginBench bench;
    ASSERT_TRUE(LoadBoth(bench));
    // RetryAttempts 0 on the scanner "Missing" leaves no retries to wait for before the failed
    // open is reported. The JSON scanner sets FileType 1, while the CSV scanner relies on the
    // default.
    ASSERT_TRUE(bench.Start("FileScanner Csv FileName:='" + files.File("data.csv") + "' ReadInterval:=T#0s;\n" +
                            "CSVFile Json FileName:='" + files.File("data.json") + "' FileType:=1;\n" +
                            "FileScanner Missing FileName:='" + files.File("none.csv") + "' RetryAttempts:=0;\n" +
                            "IODataTagString Cell IODataSource:='Csv' IOItemName:='B2';\n" +
                            "IODataTagString Level IODataSource:='Json' IOItemName:='plant.level[1]';\n" +
                            "IODataTagString Lost IODataSource:='Missing' IOItemName:='A1';"))
        << bench.GetLog();
    // B2 is column B of the second line, and the header line counts as row 1, so the value is 2.
    // The JSON index is zero-based, so plant.level[1] is "high" and not 4.5.
    EXPECT_TRUE(bench.WaitForValue("Cell", "2", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Level", "high", 192));
    EXPECT_TRUE(bench.WaitForValue("Missing.FileState", "1"));
    EXPECT_TRUE(bench.WaitForValue("Csv.FileState", "15"));
    CValue value;
    uint16_t quality = 0;
    ASSERT_TRUE(bench.ReadProperty("Lost", value, quality));
    // A data tag whose scanner is not online gets quality 24, in contrast to the 192 of the two
    // tags above.
    EXPECT_EQ(quality, 24);

    // Held until the test ends, because the tag that FindDriverTag returns belongs to the
    // configuration. The cast shows that the old type name creates the same class as the new one.
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    EXPECT_NE(dynamic_cast<CCSVFile*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Json")), nullptr);
}

// Each legacy type must turn into its I/O data tag counterpart, with the scanner's name moved to
// IODataSource and the row and column numbers joined into one cell name in IOItemName.
TEST(FileDatabase, LegacyCsvTagsBecomeIODataTags)
{
    struct Case {
        char const* legacyType;
        char const* newType;
        char const* row;
        char const* column;
        char const* cell;
    };
    // Rows and columns count from 1, and the cell name puts the column first: row 3, column 2
    // gives B3. Column 26 is Z, the last single letter, and 27 goes on with AA, so row 10, column
    // 27 gives AA10.
    Case const cases[] = {
        {"CSVFileAnalog", "IODataTagAnalog", "1", "1", "A1"},
        {"CSVFileDigital", "IODataTagDigital", "3", "2", "B3"},
        {"CSVFileWord", "IODataTagWord", "10", "27", "AA10"},
        {"CSVFileString", "IODataTagString", "2", "3", "C2"},
        {"CSVFileDword", "IODataTagDword", "7", "26", "Z7"},
    };
    ZVTestPluginBench bench; // registers the drivers with its manager
    ASSERT_TRUE(LoadBoth(bench));
    for (Case const& c : cases) {
        ZVTestTempDir folder;
        std::string const path = folder.File("Old.zvtxt");
        // The text declares version 300 and uses the legacy property names, which gives the
        // upgrade something to convert. The file x.csv is never created, as the test looks only at
        // the configuration.
        ZVTestWriteFile(path, std::string("TagDatabase Version:=300;\n") +
                                  "FileScanner Scanner FileName:='x.csv';\n" + c.legacyType +
                                  " Old CSVFile:='Scanner' FileRow:=" + c.row + " FileColumn:=" + c.column +
                                  ";\nEnd_TagDatabase\n");
        CDataFormatSettings formats;
        DatabaseParameters parameters;
        ZVTestSharedLog log;
        CDatabase db(bench.GetDrivers(), nullptr, formats, parameters, &log);
        db.SetTestWorkingFolder(folder.Path(), log);
        ASSERT_TRUE(db.InitialiseDatabaseInstance("Old", CZVFilePath(path), true)) << log.Text();
        // The lock is held from before the upgrade to the end of the case, so it also covers the
        // lookup and the reading of the properties.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.UpgradeToCurrentVersion();
        // Looked up after the upgrade, since the upgrade changes which type the tag named "Old"
        // has.
        CDatabaseTag* tag = db.FindTagByFullName("Old");
        ASSERT_NE(tag, nullptr) << c.legacyType << log.Text();
        EXPECT_EQ(tag->GetZVObjectType()->GetTypeName(), c.newType);
        std::string source;
        std::string item;
        tag->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "IODataSource", source);
        tag->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "IOItemName", item);
        EXPECT_EQ(source, "Scanner") << c.legacyType;
        EXPECT_EQ(item, c.cell) << c.legacyType;
    }
}

} // namespace ZV_TEST_FILE_ID
