// The content holder of the scanners: CSV and JSON content read by cell and
// JSONata address, the browse lists, and the state, quality, error text and
// file alarm after good and bad reads.
#include "BaseTagAlarm.h"
#include "DataAddress.h"
#include "DriverManager.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "EventQueue.h"
#include "FileScannerFixture.h"
#include "OutputLog.h"
#include "RetrievedDataFile.h"
#include "TagPropertyEnumeration.h"
#include "TextInputFromRawData.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVAlarmData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using file_scanner_testing::ScannerRuntime;
using file_scanner_testing::Text;

// A file scanner whose task never runs: the test feeds its content directly.
struct Holder {
    // Declared before tag, whose initialiser adds the scanner to this runtime.
    ScannerRuntime runtime;
    CCSVFile* tag = runtime.Add<CCSVFile>(MetadataCSVFile(), "Scanner", {{"ReadInterval", file_scanner_testing::TimeMs(0)}});

    RetrievedDataFile& File() { return tag->GetDataFile(); }

    // The type is set first because it decides how the content that follows is parsed. The error,
    // if any, is left in the holder's state for the test to look at.
    void Read(std::string const& text, uint8_t type)
    {
        File().SetFileType(type);
        TextInputFromRawData input(reinterpret_cast<unsigned char const*>(text.data()),
                                   static_cast<unsigned>(text.size()), "content");
        File().ReadContentAndReportResult(input);
    }

    // Returns the result code of GetValue and puts the value into text in its display form. The
    // text stays empty when there is no value or it can't be converted, so a failed read never
    // shows an earlier value.
    int Value(std::string const& address, std::string& text)
    {
        std::unique_ptr<DataAddress> const parsed(File().ParseDataAddress(address));
        COutputLogNull discarded;
        CErrorLog log(&discarded);
        CValue value;
        ErrorLocationNull where;
        int const result = File().GetValue(parsed.get(), value, log);
        text.clear();
        if (!value.IsUndefined() && value.ChangeTypeToDisplayWString(nullptr, log, where))
            value.GetStringValue(text);
        return result;
    }

    // Takes the events out of the queue, so each call counts only those raised since the call
    // before. The tests depend on this when they expect 1, then 0, then 1.
    size_t ConditionEvents()
    {
        CEventQueue taken;
        runtime.collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
        return taken.GetEvents().size();
    }
};

// Turns each entry into one string for comparison: "+" for a branch or a space for a leaf, then
// display text, value text and icon number. A branch a with icon 2 reads "+a a 2".
std::vector<std::string> Entries(CTagPropertyEnumeration const& entries)
{
    std::vector<std::string> lines;
    for (CTagPropertyEnumeration::EnumValue const& entry : entries.GetEnumValues())
        lines.push_back((entry.m_bBranch ? "+" : " ") + entry.m_DisplayText + " " + entry.m_ValueText + " " +
                        std::to_string(entry.m_Icon));
    return lines;
}

TEST(RetrievedDataFile, ValuesByAddress)
{
    struct Case {
        uint8_t type;
        char const* content;
        char const* address;
        int result;
        char const* value;
    };
    // The header line counts as row 1, so A1 is "a" and B2 is "2". A cell beyond the last row or
    // column gives 3, a JSON path without a match gives 6. A negative index counts from the end,
    // so [-1] of [1,2] is 2.
    Case const cases[] = {
        {RetrievedDataFile::FileTypeCSV, "a,b\n1,2\n3,4\n", "B2", 0, "2"},
        {RetrievedDataFile::FileTypeCSV, "a,b\n1,2\n3,4\n", "A1", 0, "a"},
        {RetrievedDataFile::FileTypeCSV, "a,b\n1,2\n3,4\n", "A6", 3, ""},
        {RetrievedDataFile::FileTypeCSV, "a,b\n1,2\n3,4\n", "C1", 3, ""},
        {RetrievedDataFile::FileTypeCSV, "\"x,\"\"y\"\",z\"\n", "A1", 0, "x,\"y\",z"},
        {RetrievedDataFile::FileTypeJSON, "{\"a\":{\"b\":[1,2]}}", "a.b[1]", 0, "2"},
        {RetrievedDataFile::FileTypeJSON, "{\"a\":{\"b\":[1,2]}}", "a.b[-1]", 0, "2"},
        {RetrievedDataFile::FileTypeJSON, "{\"a\":{\"b\":[1,2]}}", "a.x", 6, ""},
        {RetrievedDataFile::FileTypeJSON, "{\"s\":\"text\"}", "s", 0, "text"},
    };
    for (Case const& c : cases) {
        // A new holder for each case, so no value can stem from the content of the case before.
        Holder h;
        h.Read(c.content, c.type);
        std::string value;
        EXPECT_EQ(h.Value(c.address, value), c.result) << c.content << " @ " << c.address;
        EXPECT_EQ(value, c.value) << c.content << " @ " << c.address;
    }
}

// Two ways to have nothing to evaluate: first a valid address before any content was read, then a
// document with a null address. Both must be answered with a result code.
TEST(RetrievedDataFile, JsonReadsWithoutADocumentOrAddressAreNotAvailable)
{
    Holder h;
    h.File().SetFileType(RetrievedDataFile::FileTypeJSON);
    std::string value;
    EXPECT_EQ(h.Value("a", value), RetrievedDataFile::ValueNotAvailable);
    h.Read("{\"a\":1}", RetrievedDataFile::FileTypeJSON);
    COutputLogNull discarded;
    CErrorLog log(&discarded);
    CValue none;
    EXPECT_EQ(h.File().GetValue(nullptr, none, log), RetrievedDataFile::ValueNotAvailable);
}

TEST(RetrievedDataFile, GoodReadIsOnlineWithGoodQuality)
{
    Holder h;
    EXPECT_EQ(h.File().GetFileState(), RetrievedDataFile::StateUndefined);
    h.Read("1,2\n", RetrievedDataFile::FileTypeCSV);
    EXPECT_EQ(h.File().GetFileState(), RetrievedDataFile::StateOnline);
    EXPECT_EQ(h.File().GetQuality(), 192);
    EXPECT_GT(h.File().GetReadTimeMS(), 0);
    EXPECT_EQ(h.File().GetErrorMessage(), "");
}

// The alarm follows the change of state and not the number of reads: the first bad read raises one
// event, a second bad read in a row none, and the good read one more as the alarm clears.
TEST(RetrievedDataFile, BadJsonRaisesTheFormatErrorOnceAndAGoodReadClearsIt)
{
    Holder h;
    h.Read("{\"a\":", RetrievedDataFile::FileTypeJSON);
    EXPECT_EQ(h.File().GetFileState(), RetrievedDataFile::StateFormatError);
    EXPECT_EQ(h.File().GetQuality(), 4);
    EXPECT_FALSE(h.File().GetErrorMessage().empty());
    // Holds for any parser message, as the holder cuts error texts to 80 characters.
    EXPECT_LE(h.File().GetErrorMessage().size(), 80u);
    ZVAlarmData const& alarm = h.File().GetCondition().GetAlarmData();
    EXPECT_TRUE(alarm.IsActive());
    EXPECT_EQ(alarm.m_SubConditionIndex, 2); // FileFormatError, stored as index + 1
    EXPECT_EQ(h.ConditionEvents(), 1u);

    // Fails in another way than the first text but ends in the same state, so the condition stays
    // active without a new event.
    h.Read("not json", RetrievedDataFile::FileTypeJSON);
    EXPECT_EQ(h.File().GetFileState(), RetrievedDataFile::StateFormatError);
    EXPECT_EQ(h.ConditionEvents(), 0u);

    h.Read("{\"a\":1}", RetrievedDataFile::FileTypeJSON);
    EXPECT_EQ(h.File().GetFileState(), RetrievedDataFile::StateOnline);
    EXPECT_EQ(h.File().GetQuality(), 192);
    EXPECT_FALSE(h.File().GetCondition().GetAlarmData().IsActive());
    EXPECT_EQ(h.ConditionEvents(), 1u);
}

TEST(RetrievedDataFile, ErrorTextIsCutToEightyCharacters)
{
    Holder h;
    // The accented letter is the 80th character but takes two bytes, so the kept text is 81 bytes
    // long. A cut after 80 bytes would split that letter and leave invalid UTF-8.
    std::string const text = std::string(79, 'x') + "\xC3\xA9" + "tail";
    h.File().ReportError(RetrievedDataFile::StateOpenFailed, text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(h.File().GetErrorMessage(), std::string(79, 'x') + "\xC3\xA9");
    // The image holds the count and the UTF-16 units.
    std::vector<uint8_t> const& image = h.File().GetImage();
    // The image has a fixed size, whatever the length of the error text.
    EXPECT_EQ(image.size(), RetrievedDataFile::DataSize);
}

// Losing the file does not discard the content last read, but the state bars it from being served,
// so data tags do not go on showing old values as good.
TEST(RetrievedDataFile, FailedReadKeepsTheContentButServesNothingUntilOnline)
{
    Holder h;
    h.Read("1,2\n", RetrievedDataFile::FileTypeCSV);
    h.File().ReportError(RetrievedDataFile::StateOpenFailed, "gone", 4);
    EXPECT_TRUE(h.File().HasCSV());
    CValue value;
    CValueQualityTimestampStatus vqts;
    // The read goes through the tag, as it does for a data tag, and not straight to the holder. It
    // reports quality 24, while the holder itself has quality 4 after an error.
    EXPECT_EQ(h.tag->IOReadVMValue(nullptr, value, vqts), RetrievedDataFile::ValueNotAvailable);
    EXPECT_EQ(vqts.m_Quality, 24);
}

TEST(RetrievedDataFile, JsonBrowseLists)
{
    struct Case {
        int browseType;
        char const* position;
        std::vector<std::string> entries;
    };
    // Browse type 0 lists the children below a position, type 1 the steps that lead to it, so
    // a.b[1] gives a, a.b and a.b[1]. An expression that is no plain path, or a path without a
    // match, gives an empty list and still returns true.
    Case const cases[] = {
        {0, "a.b", {" [0] a.b[0] 8", " [1] a.b[1] 8"}},
        {0, "", {"+a a 2", " n n 8", " s s 9", " t t 7"}},
        {0, "a", {"+b a.b 2"}},
        {1, "a.b[1]", {"+a a 255", "+b a.b 255", " [1] a.b[1] 255"}},
        {1, "a + 1", {}},
        {0, "missing", {}},
    };
    Holder h;
    // The member z is null and does not appear in the list of the top level. The others show the
    // icons by kind: 2 for an object, 8 for a number, 9 for a string and 7 for a boolean.
    h.Read("{\"a\":{\"b\":[1,2]},\"n\":3,\"s\":\"x\",\"t\":true,\"z\":null}", RetrievedDataFile::FileTypeJSON);
    for (Case const& c : cases) {
        CTagPropertyEnumeration entries;
        EXPECT_TRUE(h.File().GetIOItemNameEnum(c.browseType, c.position, entries));
        EXPECT_EQ(Entries(entries), c.entries) << c.browseType << " " << c.position;
    }
}

// The rows have 1, 3 and 2 cells. The longest one sets the columns, A to C, and each column offers
// all three rows, so C1 and C3 are listed although those rows end before column C.
TEST(RetrievedDataFile, CsvBrowseCoversTheLargestRowAndColumn)
{
    Holder h;
    h.Read("a\nb,c,d\ne,f\n", RetrievedDataFile::FileTypeCSV);
    CTagPropertyEnumeration columns;
    h.File().GetIOItemNameEnum(0, "", columns);
    EXPECT_EQ(Entries(columns), (std::vector<std::string>{"+A A 255", "+B B 255", "+C C 255"}));
    CTagPropertyEnumeration cells;
    // A column letter as the position lists the cells of that column, while the empty position
    // above lists the columns.
    h.File().GetIOItemNameEnum(0, "C", cells);
    EXPECT_EQ(Entries(cells), (std::vector<std::string>{" C1 C1 255", " C2 C2 255", " C3 C3 255"}));
}

} // namespace ZV_TEST_FILE_ID
