/*
 * Checks the defaults, the reset and the versioned binary form of a tag's configuration summary.
 * The first two tests drive the setters and getters directly. The last one saves a filled summary
 * at several record versions and loads each result into a fresh object, so a load must be given
 * the same version as the save.
 */
#include "TagConfigSummary.h"

#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CTagConfigSummary, TrendIntervalInHundredNanoseconds)
{
    CTagConfigSummary summary;
    EXPECT_EQ(summary.GetTemporaryTrendTimeInterval().GetValue(), CZVTimeInterval::Hour);
    summary.SetTemporaryTrendTimeIntervalMS(1500);
    EXPECT_EQ(summary.GetTemporaryTrendTimeInterval().GetValue(), 15000000);
    // Ten years of 365 days are 315360000000 ms, beyond 32 bits, so the argument and its product
    // with 10000 both need 64-bit arithmetic.
    summary.SetTemporaryTrendTimeIntervalMS(10LL * 24 * 3600 * 1000 * 365);
    EXPECT_EQ(summary.GetTemporaryTrendTimeInterval().GetValue(), 10LL * 24 * 3600 * 1000 * 365 * 10000);
}

TEST(CTagConfigSummary, FolderFlagAndReset)
{
    CTagConfigSummary summary;
    summary.SetFullTagName("Plant.Area");
    summary.SetFeatureFlag(1);
    EXPECT_FALSE(summary.IsFolder());
    summary.SetFeatureFlag(CTagConfigSummary::FeatureFolder);
    EXPECT_TRUE(summary.IsFolder());
    summary.SetCanonicalField("Value", ET_COMPOSITE, ET_REAL);
    summary.SetTemporaryTrendTimeIntervalMS(5);
    // Reset keeps the full tag name but puts back the other values checked below, the trend
    // interval to its default of one hour.
    summary.Reset();
    EXPECT_EQ(summary.GetFullTagName(), "Plant.Area");
    EXPECT_EQ(summary.GetFeatureFlags(), 0u);
    EXPECT_EQ(summary.GetCanonicalFieldName(), "");
    EXPECT_EQ(summary.GetCanonicalFieldType().GetRawFieldType(), ET_UNDEFINED);
    EXPECT_EQ(summary.GetTemporaryTrendTimeInterval().GetValue(), CZVTimeInterval::Hour);
}

TEST(CTagConfigSummary, VersionTable)
{
    CTagConfigSummary summary;
    summary.SetFullTagName("Plant.Pump");
    summary.SetFeatureFlag(0x11);
    summary.SetCanonicalField("Speed", ET_LREAL, ET_UNDEFINED);
    summary.GetScale().SetAnalogScale("rpm", 0, 1500, 1);
    summary.SetTemporaryTrendTimeIntervalMS(2000);
    // Name, flags, field name, field type, analog scale up to precision.
    size_t const upToScale = 11 + 4 + 6 + 3 + 1 + 4 + 16;
    struct Row {
        unsigned short m_Version;
        size_t m_Size;
        long long m_IntervalAfterLoad;
    };
    // upToScale is 45, so the sizes are 45, 46, 54 and 55. The interval is the 8 bytes added at
    // version 38: a load of 17 or 37 leaves the default hour, while from 38 on 2000 ms come back
    // as 20000000.
    Row const rows[] = {
        {17, upToScale, CZVTimeInterval::Hour},
        {37, upToScale + 1, CZVTimeInterval::Hour},
        {38, upToScale + 1 + 8, 20000000},
        {52, upToScale + 1 + 1 + 8, 20000000},
    };
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { summary.SaveConfigSummary(row.m_Version, o); });
        EXPECT_EQ(bytes.size(), row.m_Size) << row.m_Version;
        CTagConfigSummary back;
        back.LoadConfigSummary(row.m_Version, *ReaderOf(bytes));
        EXPECT_EQ(back.GetTemporaryTrendTimeInterval().GetValue(), row.m_IntervalAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetFullTagName(), "Plant.Pump");
        EXPECT_EQ(back.GetFeatureFlags(), 0x11u);
        EXPECT_EQ(back.GetCanonicalFieldName(), "Speed");
        EXPECT_EQ(back.GetScale().GetUnits(), "rpm");
        EXPECT_EQ(back.GetScale().GetMaximum(), 1500);
    }
}

}  // namespace ZV_TEST_FILE_ID
