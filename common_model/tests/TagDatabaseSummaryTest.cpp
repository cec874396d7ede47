/*
 * Checks the list of named values that describes a running tag database: its aligned printout, the
 * rounding of sample values and the binary form passed between peers. Values are turned into text
 * as they are added, so printing and saving work on strings. Loading appends to the samples
 * already present and replaces the start time.
 */
#include "TagDatabaseSummary.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"
#include "ZVTimeInterval.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(TagDatabaseSummary, PrintsLabelsPaddedToTheLongestName)
{
    TagDatabaseSummary summary;
    // The start lies one hour back, so hours and minutes are fixed while the expression leaves the
    // seconds open for a slow run.
    summary.SetStartTime(CZVTimestamp::UTCNow() - CZVTimeInterval::OneHour());
    summary.AddCounterValue("Tags", 1500);
    summary.AddErrorComment("Event Log", std::string("Disk full"));

    std::string const text = Printed([&](CTextOutput& o) { summary.PrintDisplaySummary(nullptr, o); });
    // "Event Log:" is the longest label with 10 characters, so each value starts after 11. Errors
    // are marked by three asterisks.
    EXPECT_TRUE(std::regex_match(text, std::regex("Up Time:   01:00:\\d\\d\\.\\d\\d\\d\n"
                                                  "Tags:      1500\n"
                                                  "Event Log: \\*\\*\\* Disk full\n")))
        << text;

    // Short names still pad to the width of "Up Time".
    TagDatabaseSummary shortNames;
    // "Up Time:" and a space take 9 characters, hence the seven spaces after "A:".
    shortNames.SetStartTime(CZVTimestamp::UTCNow());
    shortNames.AddComment("A", "x");
    std::string const lines = Printed([&](CTextOutput& o) { shortNames.PrintDisplaySummary(nullptr, o); });
    EXPECT_NE(lines.find("\nA:       x\n"), std::string::npos) << lines;
}

TEST(TagDatabaseSummary, SampleValuesRoundToThreeDigits)
{
    TagDatabaseSummary summary;
    // Three significant digits are kept without switching to an exponent: 123456 becomes 123000
    // and 0.0012345 becomes 0.00123. A null unit leaves out the parentheses.
    summary.AddSampleValue("Rate", 12.3456, "events/s");
    summary.AddSampleValue("Load", 0.0012345, nullptr);
    summary.AddSampleValue("Big", 123456.0, "B");
    // Value and unit together are cut to 63 characters, so an overlong unit loses its end and the
    // closing parenthesis.
    summary.AddSampleValue("Long", 1.5, std::string(100, 'u').c_str());
    auto const& samples = summary.GetSamples();
    EXPECT_EQ(samples[0].m_Value, "12.3 (events/s)");
    EXPECT_EQ(samples[1].m_Value, "0.00123");
    EXPECT_EQ(samples[2].m_Value, "123000 (B)");
    EXPECT_EQ(samples[3].m_Value.size(), 63u);
    summary.ClearSummary();
    EXPECT_TRUE(summary.GetSamples().empty());
}

TEST(TagDatabaseSummary, ErrorFlagTravelsFromVersion69)
{
    TagDatabaseSummary summary;
    summary.SetStartTime(CZVTimestamp(12345));
    summary.AddErrorComment("Event Log", std::string("Disk full"));
    summary.AddCounterValue("Tags", 3);
    // Version 68 has no place for the error flag, so the comment arrives there as an ordinary one
    // with the same text.
    for (unsigned short version : {68, 69}) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { summary.SaveTagDatabaseSummary(version, o); });
        TagDatabaseSummary loaded;
        // This entry stays in front of the loaded ones, which is why three samples are expected
        // from a record of two.
        loaded.AddComment("Kept", "yes");
        loaded.LoadTagDatabaseSummary(version, *ReaderOf(bytes));
        auto const& samples = loaded.GetSamples();
        ASSERT_EQ(samples.size(), 3u);
        EXPECT_EQ(samples[0].m_Name, "Kept");
        EXPECT_EQ(samples[1].m_IsError, version == 69);
        EXPECT_EQ(samples[1].m_Value, "Disk full");
        EXPECT_EQ(samples[2].m_Value, "3");
        EXPECT_EQ(loaded.GetStartTime(), CZVTimestamp(12345));
    }

    // An 8-byte start time and a count of 1000 with no entries behind it: the count is refused as
    // a bad length.
    Bytes huge;
    PutU64(huge, 0);
    PutU32(huge, 1000);
    TagDatabaseSummary loaded;
    EXPECT_THROW(loaded.LoadTagDatabaseSummary(69, *ReaderOf(huge)), std::length_error);
}

// A start time from a peer may lie anywhere: the up time saturates instead of
// overflowing (the sanitizers fail this test otherwise).
TEST(TagDatabaseSummary, UpTimeOfAnExtremeStartTimeSaturates)
{
    // Subtracting the minimum from a positive time exceeds the signed 64-bit range; the maximum
    // gives an up time far below zero. The printed value is left open, only some output is
    // required.
    for (long long start : {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()}) {
        TagDatabaseSummary summary;
        summary.SetStartTime(CZVTimestamp(start));
        std::string const text = Printed([&](CTextOutput& o) { summary.PrintDisplaySummary(nullptr, o); });
        EXPECT_FALSE(text.empty()) << start;
    }
}

}  // namespace ZV_TEST_FILE_ID
