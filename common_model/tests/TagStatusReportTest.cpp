/*
 * Checks a status report, a list of labelled lines with a colour and a display hint. The tests add
 * lines through the different overloads, then look at the stored texts, the saved record, the
 * printed form and the column layout. Most comparisons go through a plain copy of each line, which
 * can be compared and printed as a whole. Timer and timestamp lines use settings with fixed
 * patterns, so that their texts can be written out in the tests.
 */
#include "TagStatusReport.h"

#include "BinaryInput.h"
#include "DataFormatSettings.h"
#include "EventAlarmTestSupport.h"
#include "ZVTimeInterval.h"
#include "ZVTimerStatus.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// The colour is held as its plain RGB number, so the defaulted comparison covers all four fields
// and whole vectors can be compared in one step.
struct Line {
    std::string label;
    std::string value;
    uint32_t colour;
    int hint;
    bool operator==(Line const&) const = default;
};

std::vector<Line> Lines(CTagStatusReport const& report)
{
    std::vector<Line> out;
    for (auto const& l : report.GetLines())
        out.push_back({l.m_Label, l.m_Value, l.m_Colour.GetRGB(), l.m_Hint});
    return out;
}

// GoogleTest finds this function by argument-dependent lookup and uses it to show a line when a
// comparison fails. It must stay in the namespace of Line to be found.
void PrintTo(Line const& l, std::ostream* os)
{
    *os << "{" << l.label << ", " << l.value << ", " << l.colour << ", " << l.hint << "}";
}

uint32_t const Red = ZVColourRGB(192, 0, 0).GetRGB();

// Settings with a fixed date-and-time pattern in UTC.
CDataFormatSettings UtcSettings()
{
    // The patterns are set first and the time zone replaced afterwards, so the zone from a
    // default-constructed settings object is the one that remains.
    CDataFormatSettings settings;
    settings.InitialiseForCurrentUser("yyyy-MM-dd", "HH:mm:ss");
    settings.GetTimeZone() = CDataFormatSettings().GetTimeZone();
    return settings;
}

} // namespace

TEST(CTagStatusReport, TagNameGoesFirst)
{
    CTagStatusReport report;
    report.AddStatus("Scans", "%d", 12);
    report.AddStatus("State", "Running");
    report.SetTagName("Plant.Pump");
    // The lines pass through the move constructor and then back through move assignment. The count
    // is read from the temporary holder before it is emptied again.
    CTagStatusReport moved(std::move(report));
    EXPECT_EQ(moved.GetLines().size(), 3u);
    report = std::move(moved);
    // The name was set last but must lead the list; the other two lines keep the order in which
    // they were added.
    EXPECT_EQ(Lines(report), (std::vector<Line>{{"TagName", "Plant.Pump", 0, 0},
                                                 {"Scans", "12", 0, 0},
                                                 {"State", "Running", 0, 0}}));
}

TEST(CTagStatusReport, AddStatusCutsLongTextsWithAnEllipsis)
{
    CTagStatusReport report;
    // A formatted value holds at most 511 characters. The 600 here become 508 plus "...", while a
    // text of exactly 511 stays whole.
    std::string const text(600, 'a');
    report.AddStatus("Long", "%s", text.c_str());
    report.AddStatus("Exact", CTagStatusReport::StatusColour_Error, "%s", std::string(511, 'b').c_str());
    std::string const& cut = report.GetLines().front().m_Value;
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut, std::string(508, 'a') + "...");
    EXPECT_EQ(report.GetLines().back().m_Value, std::string(511, 'b'));
    EXPECT_EQ(report.GetLines().back().m_Colour.GetRGB(), Red);
}

TEST(CTagStatusReport, StringLines)
{
    std::string const bytes = "abc";
    // The VM string calls take a pointer to unsigned characters and an explicit length, so the
    // cast changes only the pointer type and the text stays the same.
    auto const* s = reinterpret_cast<unsigned char const*>(bytes.data());
    std::u16string const wide = u"Wärme";
    // The length given for a wide string counts 16-bit units: "Wärme" is 5, although its UTF-8
    // form in the report takes 6 bytes.
    auto const* w = reinterpret_cast<unsigned short const*>(wide.data());
    std::string const longText(300, 'z');

    CTagStatusReport report;
    // The boolean asks for quotes around the text. Byte strings get single quotes, wide strings
    // double ones.
    report.AddVMString("S1", true, 3, s);
    report.AddVMString("S2", false, 3, s);
    report.AddVMString("S3", CTagStatusReport::StatusColour_Error, true, 3, s);
    report.AddVMString("S4", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_ErrorLocation, 3,
                       s);
    report.AddVMWString("W1", true, static_cast<unsigned short>(wide.size()), w);
    report.AddVMWString("W2", CTagStatusReport::StatusColour_Error, false, static_cast<unsigned short>(wide.size()), w);
    // A VM string is cut at 255 characters without an ellipsis, unlike the values from AddStatus.
    report.AddVMString("Long", false, 300, reinterpret_cast<unsigned char const*>(longText.data()));
    report.AddZVString("Z1", "x");
    report.AddZVString("Z2", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_ErrorLocation, "y");
    report.AddZVMovedString("M1", std::string("m"));
    report.AddZVMovedString("M2", CTagStatusReport::StatusColour_Error, std::string("n"));
    report.AddQuality(192);

    EXPECT_EQ(Lines(report), (std::vector<Line>{
                                 {"S1", "'abc'", 0, 0},
                                 {"S2", "abc", 0, 0},
                                 {"S3", "'abc'", Red, 0},
                                 {"S4", "abc", Red, 1},
                                 {"W1", "\"Wärme\"", 0, 0},
                                 {"W2", "Wärme", Red, 0},
                                 {"Long", std::string(255, 'z'), 0, 0},
                                 {"Z1", "x", 0, 0},
                                 {"Z2", "y", Red, 1},
                                 {"M1", "m", 0, 0},
                                 {"M2", "n", Red, 0},
                                 {"Quality", "192 (Good)", 0, 0},
                             }));
}

TEST(CTagStatusReport, HintTravelsFromVersion45)
{
    CTagStatusReport report;
    report.AddZVString("Error Location", CTagStatusReport::StatusColour_Error,
                       CTagStatusReport::StatusLineHint_ErrorLocation, "Main(3,1-4)");
    report.AddStatus("Runs", "5");
    // Version 44 has no hint in its record, so the error line comes back with hint 0. Its colour
    // travels in both versions.
    for (unsigned short version : {44, 45}) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { report.SaveTagStatusReport(version, o); });
        CTagStatusReport loaded;
        // This line must disappear, since a load replaces the content of the report and does not
        // add to it.
        loaded.AddStatus("Old", "line");
        loaded.LoadTagStatusReport(version, *ReaderOf(bytes));
        EXPECT_EQ(Lines(loaded), (std::vector<Line>{{"Error Location", "Main(3,1-4)", Red, version == 45 ? 1 : 0},
                                                     {"Runs", "5", 0, 0}}))
            << version;
    }

    Bytes huge;
    // The record is just a line count with no lines behind it. Getting length_error instead of an
    // end-of-data exception shows that the count is refused before any line is read.
    PutU32(huge, 100000);
    CTagStatusReport loaded;
    EXPECT_THROW(loaded.LoadTagStatusReport(45, *ReaderOf(huge)), std::length_error);
}

TEST(CTagStatusReport, PrintAndColumnLayout)
{
    CTagStatusReport report;
    EXPECT_EQ(report.GetPropertyNameColumnWidth(), 0u);
    report.AddQuality(192);
    report.AddStatus("Interval", "1s");
    // The width is that of the longest label: "Interval" has 8 characters, "Quality" 7.
    EXPECT_EQ(report.GetPropertyNameColumnWidth(), 8u);

    std::string line;
    // The colon follows the label directly and the padding comes after it, so with width 8
    // "Quality:" gets two blanks and "Interval:" one. Both values then start in the same column.
    report.GetLines().front().FormatStatusLine(8, line);
    EXPECT_EQ(line, "Quality:  192 (Good)");
    // The same string is passed again on purpose: the call replaces its content, so nothing of the
    // first line is left.
    report.GetLines().back().FormatStatusLine(8, line);
    EXPECT_EQ(line, "Interval: 1s");

    CTextOutputString crlf;
    report.PrintTagStatusReport(crlf);
    // The printed report does not align its columns. It puts " : " between label and value and
    // ends each line with CR LF.
    EXPECT_EQ(crlf.GetString(), "Quality : 192 (Good)\r\nInterval : 1s\r\n");
}

TEST(CTagStatusReport, TimerLines)
{
    CDataFormatSettings const settings = UtcSettings();
    CZVTimestamp next;
    next.SetDateAndHHMMSSFFF(2024, 3, 15, 12, 30, 0, 0);
    ZVTimerStatus timer;
    timer.NextEventTime = next.GetVMTimeMS();
    ZVTimerStatus dropped = timer;
    dropped.MissedEvents = 3;
    ZVTimerStatus never;
    // The Never timestamp stands for a timer without a next event, which the report shows as
    // "Disabled".
    never.NextEventTime = CZVTimestamp(CZVTimestamp::Never).GetVMTimeMS();

    CTagStatusReport report;
    // An interval of zero alone makes the line "Disabled", even though this timer has a valid next
    // event time.
    report.AddTimerStatus(&settings, "Off", CZVTimeInterval(0), CZVTimeInterval(0), &timer);
    report.AddTimerStatus(&settings, "Plain", CZVTimeInterval::OneSecond(), CZVTimeInterval(0), &timer);
    // Offset and dropped count are printed only when they are not zero, which is why this line
    // shows both and the "Plain" one neither.
    report.AddTimerStatus(&settings, "Offset", CZVTimeInterval::OneMinute(), CZVTimeInterval::OneSecond(), &dropped);
    report.AddTimerStatus(&settings, "Never", &never);
    report.AddTimerStatus(&settings, "Next", &dropped);

    std::vector<Line> const lines = Lines(report);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].value, "Disabled");
    EXPECT_EQ(lines[1].value, "Interval 1s, NextTime 2024-03-15 12:30:00");
    EXPECT_EQ(lines[2].value, "Interval 1m, Offset 1s, NextTime 2024-03-15 12:30:00, DroppedCount 3");
    EXPECT_EQ(lines[3].value, "Disabled");
    EXPECT_EQ(lines[4].value, "NextTime 2024-03-15 12:30:00, DroppedCount 3");
}

TEST(CTagStatusReport, TimestampUsesTheSettingsFormat)
{
    CDataFormatSettings const settings = UtcSettings();
    CZVTimestamp t;
    t.SetDateAndHHMMSSFFF(2024, 1, 2, 3, 4, 5, 0);
    CTagStatusReport report;
    report.AddTimestamp(&settings, t.GetVMTimeMS());
    // Null settings are accepted. The exact text is left open here, and only its presence is
    // checked.
    report.AddTimestamp(nullptr, t.GetVMTimeMS());
    EXPECT_EQ(report.GetLines().front().m_Label, "Timestamp");
    EXPECT_EQ(report.GetLines().front().m_Value, "2024-01-02 03:04:05");
    EXPECT_FALSE(report.GetLines().back().m_Value.empty());
}

}  // namespace ZV_TEST_FILE_ID
