// The plug-in's registrations: its driver, the scanner types with their
// record layouts and data blocks, and the alias of old configurations.
#include "CSVFile.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "FileDriver.h"
#include "FileTagUrlScanner.h"
#include "MetadataTagType.h"
#include "RetrievedDataFile.h"
#include "TagConfiguration.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// The comparisons are of addresses: repeated calls must return one driver object, and the old name
// "CSVFile" must lead to the very metadata object of the current type, not to an equal copy.
TEST(FileRegistration, OneDriverObject)
{
    EXPECT_EQ(ZVGetDriverType(), ZVGetDriverType());
    EXPECT_EQ(ZVGetDriverType()->GetDriverName(), "File");
    CDriverManager manager;
    manager.RegisterDriverType(ZVGetDriverType());
    MetadataTagType const* aliased = manager.FindTagType("CSVFile");
    ASSERT_NE(aliased, nullptr);
    EXPECT_EQ(aliased, &MetadataCSVFile());
    EXPECT_EQ(manager.FindCreatableTagType("UrlScanner"), &MetadataFileTagUrlScanner());
}

// Fixes where each field lies in a stored record. A moved field would make records written with
// that version read wrongly, so an offset here may not change for an existing version.
TEST(FileRegistration, RecordOffsetsAfterTheAlarmBase)
{
    struct Case {
        MetadataTagType const* type;
        unsigned int version;
        char const* field;
        int offset; // -1: the version has no such field
    };
    // Offsets follow each other without padding: AlarmSeverity at 24 takes two bytes, so
    // RetryAttempts starts at 26, and the one-byte UpdateFileEncoding at 44 puts FileType at 45.
    // Older versions lack the fields added later.
    Case const cases[] = {
        {&MetadataCSVFile(), 378, "ReadInterval", 0},
        {&MetadataCSVFile(), 378, "ReadOffset", 8},
        {&MetadataCSVFile(), 378, "FileName", 16},
        {&MetadataCSVFile(), 378, "AlarmSeverity", 24},
        {&MetadataCSVFile(), 378, "RetryAttempts", 26},
        {&MetadataCSVFile(), 378, "RetryInterval", 28},
        {&MetadataCSVFile(), 378, "UpdateFileName", 36},
        {&MetadataCSVFile(), 378, "UpdateFileEncoding", 44},
        {&MetadataCSVFile(), 378, "FileType", 45},
        {&MetadataCSVFile(), 332, "FileType", -1},
        {&MetadataFileTagUrlScanner(), 378, "ReadTimeout", 16},
        {&MetadataFileTagUrlScanner(), 378, "URL", 24},
        {&MetadataFileTagUrlScanner(), 378, "FileType", 32},
        {&MetadataFileTagUrlScanner(), 378, "AlarmSeverity", 33},
        {&MetadataFileTagUrlScanner(), 378, "UserName", 35},
        {&MetadataFileTagUrlScanner(), 378, "Password", 43},
        {&MetadataFileTagUrlScanner(), 378, "URLOptions", 51},
        {&MetadataFileTagUrlScanner(), 338, "URLOptions", -1},
    };
    for (Case const& c : cases) {
        MetadataTagMemoryLayout const layout(c.version, *c.type);
        MetadataTagMemoryLayout::Field const* field = layout.FindField(c.field);
        // The size of the common base depends on the version, so it is taken for each case and
        // subtracted to get offsets that count from the end of the base.
        unsigned int const base = GetSizeOfTagBaseConfigStr(c.version);
        // A field unknown to the version must be absent from the layout, and there is no offset
        // left to compare.
        if (c.offset < 0) {
            EXPECT_EQ(field, nullptr) << c.field << " @ " << c.version;
            continue;
        }
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(static_cast<int>(field->m_Offset - base), c.offset) << c.field << " @ " << c.version;
    }
}

// Sizes are reported in one place and computed from the layouts in another. Both must agree, or a
// record would be cut short or read past its end.
TEST(FileRegistration, SizesMatchTheLayouts)
{
    struct Case {
        MetadataTagType const* type;
        unsigned int version;
        unsigned int own;
    };
    // The growth between versions is that of the added fields: FileType adds one byte to the file
    // scanner, 45 to 46, and URLOptions adds eight to the URL scanner, 51 to 59.
    Case const cases[] = {
        {&MetadataCSVFile(), 332, 45},
        {&MetadataCSVFile(), 378, 46},
        {&MetadataFileTagUrlScanner(), 338, 51},
        {&MetadataFileTagUrlScanner(), 378, 59},
    };
    for (Case const& c : cases) {
        unsigned int configuration = 0;
        unsigned int data = 0;
        // GetSizes gives the type's own bytes without the base, so the base is added before the
        // comparison with the layout's total.
        c.type->GetCreatable()->GetSizes(c.version, configuration, data);
        EXPECT_EQ(configuration, c.own) << c.type->GetTypeName() << " @ " << c.version;
        EXPECT_EQ(MetadataTagMemoryLayout(c.version, *c.type).GetTotalSize(),
                  configuration + GetSizeOfTagBaseConfigStr(c.version));
        // The same for both types, because the data block of either scanner is the one that
        // RetrievedDataFile fills.
        EXPECT_EQ(data, RetrievedDataFile::DataSize);
    }
    EXPECT_EQ(MetadataTagDataLayout(378, MetadataCSVFileData()).GetTotalSize(), RetrievedDataFile::DataSize);
    EXPECT_EQ(MetadataTagDataLayout(378, MetadataFileTagUrlScannerData()).GetTotalSize(), RetrievedDataFile::DataSize);
}

} // namespace ZV_TEST_FILE_ID
