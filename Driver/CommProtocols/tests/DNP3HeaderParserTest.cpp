// The header-only parser: ranges, index prefixes, its refusals, and where it
// stops in a fragment that ends early.
#include "DNP3HeaderParser.h"
#include "DNP3InternalIndications.h"
#include "DNP3ParserRecorder.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dnp3test::BytesFromHex;
using Lines = std::vector<std::string>;

namespace {

// The outcome of one parse: ok is the parser's return value, and lines holds what the recorder was
// told, one "H g1v2[5]" line per item with group, variation and index, and an "ERR @offset" line
// for a refusal.
struct Parsed {
    bool ok;
    Lines lines;
};

// Parses bytes from a heap copy of exactly their length, so that ASan sees
// any read past the fragment.
Parsed Parse(std::vector<unsigned char> const& bytes)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    IORxFrameByteArray frame(copy.get(), static_cast<unsigned>(bytes.size()));
    dnp3test::HeaderRecorder out;
    DNP3HeaderParser parser(&out);
    bool const ok = parser.TryParseDNP3Header(frame);
    // The lines go back even when ok is false, because items reported before an error stand and
    // the tests compare them too.
    return {ok, out.lines};
}

// One fragment as spaced hex digits with its expected outcome. lines is compared whole and in
// order, so an extra or missing item fails the case.
struct Case {
    char const* name;
    char const* hex;
    bool ok;
    Lines lines;
};

// The cases append the range code in decimal, so qualifier 0A, whose low digit is the range code,
// ends the text with "10".
std::string const RangeError = "Unsupported DNP3 Object Header Range Specified ";

TEST(DNP3HeaderParserTest, ReportsTheItemsOfEachRangeAndPrefix)
{
    // The qualifier's high digit is the index prefix code and its low digit the range code. In 01
    // 02 17 02 05 09, the 17 means 8-bit indexes and an 8-bit count; count 2 is followed by
    // indexes 5 and 9. Wider numbers come low byte first, so 34 12 is 0x1234, or 4660. A refused
    // range is reported at the offset of its header, a bad prefix at the offset of the first
    // index, hence @4 for 01 02 47 01 00.
    Case const cases[] = {
        {"no range", "01 02 06", true, {"H g1v2[0]"}},
        {"8-bit count, 8-bit indexes", "01 02 17 02 05 09", true, {"H g1v2[5]", "H g1v2[9]"}},
        {"8-bit count without prefix", "01 02 07 03", true, {"H g1v2[1]", "H g1v2[2]", "H g1v2[3]"}},
        {"8-bit start-stop", "1E 00 00 03 04", true, {"H g30v0[3]", "H g30v0[4]"}},
        {"16-bit start-stop", "1E 00 01 FF 00 00 01", true, {"H g30v0[255]", "H g30v0[256]"}},
        {"32-bit start-stop", "1E 00 02 00 00 01 00 00 00 01 00", true, {"H g30v0[65536]"}},
        {"address forms read as start-stop", "1E 00 03 07 07", true, {"H g30v0[7]"}},
        {"16-bit count, 16-bit indexes", "02 00 28 01 00 34 12", true, {"H g2v0[4660]"}},
        {"32-bit count, 32-bit indexes", "02 00 39 01 00 00 00 78 56 34 12", true, {"H g2v0[305419896]"}},
        {"stop below start reports nothing", "01 02 00 05 04", true, {}},
        {"several headers", "3C 02 06 3C 03 06 3C 04 06 3C 01 06", true,
         {"H g60v2[0]", "H g60v3[0]", "H g60v4[0]", "H g60v1[0]"}},
        {"empty fragment", "", true, {}},
        {"range code 10", "01 02 0A", false, {"ERR @0 " + RangeError + "10"}},
        {"range code 12", "01 02 0C", false, {"ERR @0 " + RangeError + "12"}},
        {"range code 15", "01 02 0F", false, {"ERR @0 " + RangeError + "15"}},
        {"range code 11 would be read again for ever", "01 02 0B", false, {"ERR @0 " + RangeError + "11"}},
        {"range code 11 in group 70 carries object sizes", "46 03 5B 01", false, {"ERR @0 " + RangeError + "11"}},
        {"items before an error stand", "01 02 06 01 02 0D", false, {"H g1v2[0]", "ERR @3 " + RangeError + "13"}},
        {"prefix code 4", "01 02 47 01 00", false, {"ERR @4 Unsupported DNP3 object prefix 4"}},
        {"prefix code 7", "01 02 77 01 00", false, {"ERR @4 Unsupported DNP3 object prefix 7"}},
        {"a bad prefix with no items is not read", "01 02 47 00", true, {}},
        {"a 32-bit range is refused at once", "01 02 02 00 00 00 00 FF FF FF FF", false, {"ERR @0 " + RangeError + "2"}},
        {"a 32-bit count is refused at once", "01 02 09 01 00 01 00", false, {"ERR @0 " + RangeError + "9"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed const p = Parse(BytesFromHex(c.hex));
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.lines, c.lines);
    }
}

TEST(DNP3HeaderParserTest, ReportsAtMost65536ItemsOfOneHeader)
{
    // Start 0 and stop 0xFFFF are both included, which makes 65536 items, the largest number
    // accepted.
    Parsed const most = Parse(BytesFromHex("01 02 01 00 00 FF FF"));
    EXPECT_TRUE(most.ok);
    ASSERT_EQ(most.lines.size(), 65536u);
    EXPECT_EQ(most.lines.back(), "H g1v2[65535]");

    // Start 0 and stop 0x00010000 make 65537 items, one too many. The size is judged before
    // reporting begins, so the error is the sole line and no partial list precedes it.
    Parsed const more = Parse(BytesFromHex("01 02 02 00 00 00 00 00 00 01 00"));
    EXPECT_FALSE(more.ok);
    EXPECT_EQ(more.lines, (Lines {"ERR @0 " + RangeError + "2"}));
}

TEST(DNP3HeaderParserTest, IndexLoopEndsAtTheLastIndex)
{
    // The last 16 indexes of the 32-bit space: the loop must stop after
    // 0xFFFFFFFF rather than wrap round to 0.
    Parsed const p = Parse(BytesFromHex("01 02 02 F0 FF FF FF FF FF FF FF"));
    EXPECT_TRUE(p.ok);
    ASSERT_EQ(p.lines.size(), 16u);
    // The recorder prints the index as a signed 32-bit number, so 0xFFFFFFFF shows as -1.
    EXPECT_EQ(p.lines.back(), "H g1v2[-1]");
}

TEST(DNP3HeaderParserTest, EveryTruncationStopsWhereTheFragmentEnds)
{
    // Four headers, at offsets 0, 3, 9 and 18: no range, two 8-bit indexes, two 16-bit indexes
    // (256 and 65535), and no range again. The cuts therefore fall in group and variation bytes,
    // counts and indexes of both widths.
    std::vector<unsigned char> const full = BytesFromHex("01 02 06 01 02 17 02 05 09 1E 01 28 02 00 00 01 FF FF 3C 02 06");
    Parsed const whole = Parse(full);
    ASSERT_TRUE(whole.ok);
    for (size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> const part(full.begin(), full.begin() + n);
        Parsed const p = Parse(part);
        // A cut at a header boundary is a complete, shorter fragment.
        if (n == 0 || n == 3 || n == 9 || n == 18) {
            EXPECT_TRUE(p.ok);
            continue;
        }
        ASSERT_FALSE(p.ok);
        ASSERT_FALSE(p.lines.empty());
        // An ends-with test: 23 is the length of the searched text with its leading space. The
        // offset in front of it is left to the next test.
        EXPECT_EQ(p.lines.back().rfind(" Read outside of buffer"), p.lines.back().size() - 23);
        Lines const before(p.lines.begin(), p.lines.end() - 1);
        // This form of std::equal reads as many lines from whole as before has, so the size must
        // be checked first.
        ASSERT_LE(before.size(), whole.lines.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), whole.lines.begin()));

        // A window over the whole fragment cut to n bytes gives the same:
        // nothing past the window is read.
        IORxFrameByteArray frame(full.data(), static_cast<unsigned>(full.size()));
        // Here the bytes after n do exist in memory. A parser that ignored the window's length
        // would read on and report further items instead of the error.
        IORxFrameWindow window(frame, 0, static_cast<unsigned>(n));
        dnp3test::HeaderRecorder out;
        DNP3HeaderParser parser(&out);
        EXPECT_FALSE(parser.TryParseDNP3Header(window));
        EXPECT_EQ(out.lines, p.lines);
    }
}

// In the first fragment the second header starts at offset 3, and its 16-bit start and stop need
// four bytes where one is left.
TEST(DNP3HeaderParserTest, TruncatedHeaderAndIndexOffsets)
{
    // A header cut in its range fields stops at the header; an index cut in
    // its prefix stops at the index.
    EXPECT_EQ(Parse(BytesFromHex("01 02 06 01 02 01 00")).lines, (Lines {"H g1v2[0]", "ERR @3 Read outside of buffer"}));
    // Count 2 takes offsets 3 and 4 and index 5 takes 5 and 6, so the second index starts at 7
    // with one of its two bytes present.
    EXPECT_EQ(Parse(BytesFromHex("01 02 28 02 00 05 00 09")).lines,
              (Lines {"H g1v2[5]", "ERR @7 Read outside of buffer"}));
}

// Names follow the bits from the lowest up with one space between them: 0x0090 has bits 4 and 7,
// giving NEED_TIME and then DEVICE_RESTART. The two top bits have no name and leave no trace, so
// 0xC100 reads like 0x0100.
TEST(DNP3InternalIndicationsTest, NamesTheSetBitsInOrder)
{
    struct IINCase {
        unsigned short value;
        char const* text;
    };
    IINCase const cases[] = {
        {0x0000, ""},
        {0x0090, "NEED_TIME DEVICE_RESTART"},
        {0x0001, "ALL_STATIONS"},
        {0x0002, "CLASS_1_EVENTS"},
        {0x0004, "CLASS_2_EVENTS"},
        {0x0008, "CLASS_3_EVENTS"},
        {0x0010, "NEED_TIME"},
        {0x0020, "LOCAL_CONTROL"},
        {0x0040, "DEVICE_TROUBLE"},
        {0x0080, "DEVICE_RESTART"},
        {0x0100, "NO_FUNC_CODE_SUPPORT"},
        {0x0200, "OBJECT_UNKNOWN"},
        {0x0400, "PARAMETER_ERROR"},
        {0x0800, "EVENT_BUFFER_OVERFLOW"},
        {0x1000, "ALREADY_EXECUTING"},
        {0x2000, "CONFIG_CORRUPT"},
        {0x4000, ""},
        {0x8000, ""},
        {0xC100, "NO_FUNC_CODE_SUPPORT"},
        {0xFFFF, "ALL_STATIONS CLASS_1_EVENTS CLASS_2_EVENTS CLASS_3_EVENTS NEED_TIME LOCAL_CONTROL DEVICE_TROUBLE "
                 "DEVICE_RESTART NO_FUNC_CODE_SUPPORT OBJECT_UNKNOWN PARAMETER_ERROR EVENT_BUFFER_OVERFLOW "
                 "ALREADY_EXECUTING CONFIG_CORRUPT"},
    };
    for (IINCase const& c : cases) {
        // TextSize has to hold the longest text, the one for 0xFFFF, together with its terminating
        // zero.
        char buffer[DNP3InternalIndications::TextSize];
        // Filling the buffer first makes a missing terminator visible, above all for value 0,
        // where the text is empty.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        DNP3InternalIndications const iin(c.value);
        // On plain char pointers EXPECT_EQ compares addresses: the call must return the caller's
        // own buffer. The text itself is compared next.
        EXPECT_EQ(iin.FormatIIN(buffer), buffer);
        EXPECT_STREQ(buffer, c.text) << std::hex << c.value;
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
