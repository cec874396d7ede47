// The object parser: each group's objects and reports, flags to quality,
// times, the refusals, and what stands when a fragment ends early.
#include "DNP3ObjectParser.h"
#include "DNP3ParserRecorder.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dnp3test::BytesFromHex;
using Lines = std::vector<std::string>;

namespace {

// The result of one parse. The recorder is kept beside the text lines because it also holds typed
// records (times, file commands, activation statuses) that the lines show in part or not at all.
// lines is a copy, so out->lines stays filled as well.
struct Parsed {
    bool ok;
    Lines lines;
    std::unique_ptr<dnp3test::ObjectRecorder> out;
};

// Parses bytes from a heap copy of exactly their length, so that ASan sees
// any read past the fragment.
Parsed Parse(std::vector<unsigned char> const& bytes, bool valuesPresent = true)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    IORxFrameByteArray frame(copy.get(), static_cast<unsigned>(bytes.size()));
    auto out = std::make_unique<dnp3test::ObjectRecorder>();
    // The parser gets a plain pointer and the unique_ptr keeps ownership. Moving that pointer into
    // the result leaves the recorder at the same address on the heap.
    DNP3ObjectParser parser(valuesPresent, out.get());
    bool const ok = parser.TryParseDNP3ObjectData(frame);
    Lines lines = out->lines;
    return {ok, std::move(lines), std::move(out)};
}

Parsed Parse(std::string const& hex, bool valuesPresent = true) { return Parse(BytesFromHex(hex), valuesPresent); }

// One table row: input bytes and the reports expected from them, in order. Lines begin with S for
// a value without a time, E for a value with one, H for an item named by a header alone, and ERR
// @offset for a refusal, where the offset counts bytes from the start of the fragment.
struct Case {
    char const* name;
    std::string hex;
    bool valuesPresent;
    Lines lines; // the last one is the error when the parse fails
};

void RunCases(std::vector<Case> const& cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed const p = Parse(c.hex, c.valuesPresent);
        // The expected return value is derived from the expected lines, so a row cannot contradict
        // itself. rfind with position 0 matches at the start of the string and nowhere else. A row
        // with no lines expects success: a parse may report nothing and still be valid.
        bool const expectOk = c.lines.empty() || c.lines.back().rfind("ERR ", 0) != 0;
        EXPECT_EQ(p.ok, expectOk);
        EXPECT_EQ(p.lines, c.lines);
    }
}

// 2026-01-02 03:04:05.678 UTC as a DNP3 time, and texts of it plus offsets.
char const* const TimeT = "2E 8F A9 7C 9B 01";
// The six bytes are a little-endian count of milliseconds since 1970: 0x019B7CA98F2E =
// 1767323045678, which is this text. Changing one of the two constants means changing the other,
// and also the texts written out in full in the tests below.
std::string const TextT = "2026-01-02 03:04:05.678";

// The range code follows in decimal. It is the low four bits of the qualifier byte, so qualifier
// 0A gives "10" and 4-byte start and stop (02) gives "2".
std::string const RangeError = "Unsupported DNP3 Object Header Range Specified ";

// Packed objects have no flags, so their quality is good. In objects with flags the state shares
// the flags byte: bit 7 for a binary, bits 6 and 7 for a double bit. Hence 81 is TRUE and online,
// 01 is FALSE and online, and 80 is TRUE but offline, which gives 0x1C. For double bits 81 is 2
// and C1 is 3.
TEST(DNP3ObjectParserTest, BinaryAndDoubleBitObjects)
{
    // Packed values are taken from the low end of a byte: A5 yields 1,0,1,0,0,1,0,1 for points 0
    // to 7, and the 01 after it yields points 8 and 9. In pairs, E4 yields 0,1,2,3. The first bit
    // belongs to the start index and not to index 0: for points 4 to 7 the byte 09 gives 1,0,0,1.
    RunCases({
        {"packed bits 0-9", "01 01 00 00 09 A5 01", true,
         {"S g1v1[0] BOOL#TRUE q=0xC0", "S g1v1[1] BOOL#FALSE q=0xC0", "S g1v1[2] BOOL#TRUE q=0xC0",
          "S g1v1[3] BOOL#FALSE q=0xC0", "S g1v1[4] BOOL#FALSE q=0xC0", "S g1v1[5] BOOL#TRUE q=0xC0",
          "S g1v1[6] BOOL#FALSE q=0xC0", "S g1v1[7] BOOL#TRUE q=0xC0", "S g1v1[8] BOOL#TRUE q=0xC0",
          "S g1v1[9] BOOL#FALSE q=0xC0"}},
        {"binary with flags", "01 02 00 03 04 81 01", true, {"S g1v2[3] BOOL#TRUE q=0xC0", "S g1v2[4] BOOL#FALSE q=0xC0"}},
        {"binary event", "02 01 17 01 07 80", true, {"S g2v1[7] BOOL#TRUE q=0x1C"}},
        {"binary event with time", std::string("02 02 17 01 07 81 ") + TimeT, true,
         {"E g2v2[7] BOOL#TRUE q=0xC0 t=" + TextT}},
        {"packed double bits", "03 01 00 00 04 E4 02", true,
         {"S g3v1[0] USINT#0 q=0xC0", "S g3v1[1] USINT#1 q=0xC0", "S g3v1[2] USINT#2 q=0xC0",
          "S g3v1[3] USINT#3 q=0xC0", "S g3v1[4] USINT#2 q=0xC0"}},
        {"double bit with flags", "03 02 00 00 00 81", true, {"S g3v2[0] USINT#2 q=0xC0"}},
        {"double-bit event with time", std::string("04 02 17 01 02 C1 ") + TimeT, true,
         {"E g4v2[2] USINT#3 q=0xC0 t=" + TextT}},
        {"binary output status packed", "0A 01 00 00 02 05", true,
         {"S g10v1[0] BOOL#TRUE q=0xC0", "S g10v1[1] BOOL#FALSE q=0xC0", "S g10v1[2] BOOL#TRUE q=0xC0"}},
        {"binary output status with flags", "0A 02 00 00 00 81", true, {"S g10v2[0] BOOL#TRUE q=0xC0"}},
        {"binary output event", std::string("0B 02 17 01 01 01 ") + TimeT, true,
         {"E g11v2[1] BOOL#FALSE q=0xC0 t=" + TextT}},
        {"internal indications", "50 01 00 04 07 09", true,
         {"S g80v1[4] BOOL#TRUE q=0xC0", "S g80v1[5] BOOL#FALSE q=0xC0", "S g80v1[6] BOOL#FALSE q=0xC0",
          "S g80v1[7] BOOL#TRUE q=0xC0"}},
        {"CROB packed bits", "0C 03 00 00 01 02", true, {"S g12v3[0] BOOL#FALSE q=0xC0", "S g12v3[1] BOOL#TRUE q=0xC0"}},
    });
}

// The rows pin the order of the rules by setting several flags at once. 04 has communication lost
// without online and gives 0x18, so lost is tested before offline. 23 has online, restart and
// over-range and gives 0x20, so restart is tested before over-range. 21 is online and over-range:
// 0x54 for an analog event, 0xC0 for a counter or a binary, so the same byte must be judged by the
// kind of object.
TEST(DNP3ObjectParserTest, FlagsBecomeQuality)
{
    // The first rule that applies wins; over-range counts for analog objects only.
    RunCases({
        {"analog online", "1E 01 00 00 00 01 FF FF FF FF", true, {"S g30v1[0] DINT#-1 q=0xC0"}},
        {"analog comm lost", "1E 01 00 00 00 05 FF FF FF FF", true, {"S g30v1[0] DINT#-1 q=0x18"}},
        {"comm lost wins over offline", "1E 01 00 00 00 04 01 00 00 00", true, {"S g30v1[0] DINT#1 q=0x18"}},
        {"offline", "1E 01 00 00 00 00 01 00 00 00", true, {"S g30v1[0] DINT#1 q=0x1C"}},
        {"restart", "1E 01 00 00 00 23 01 00 00 00", true, {"S g30v1[0] DINT#1 q=0x20"}},
        {"analog event over range", std::string("20 03 00 00 00 21 02 00 00 00 ") + TimeT, true,
         {"E g32v3[0] DINT#2 q=0x54 t=" + TextT}},
        {"counter over range is good", "14 01 00 00 00 21 03 00 00 00", true, {"S g20v1[0] UDINT#3 q=0xC0"}},
        {"binary over range is good", "01 02 00 00 00 21", true, {"S g1v2[0] BOOL#FALSE q=0xC0"}},
        {"objects without flags are good", "1E 03 00 00 00 05 00 00 00", true, {"S g30v3[0] DINT#5 q=0xC0"}},
    });
}

// The variation fixes the width and type of the value and whether flags and a time surround it. A
// wrong size would shift everything read after it, which the rows with two headers and those
// ending in a time would show.
TEST(DNP3ObjectParserTest, CounterAndAnalogValues)
{
    // Values are little-endian: FE FF is -2 and 00 00 C0 3F is 1.5. The frozen analog time must be
    // consumed although it is not reported, or its six bytes would be read as the next header. The
    // time delay is given by a plain count of one (qualifier 07) and comes out with index 1. The
    // last index, 0xFFFFFFFF, appears as -1 in the recorder's text.
    RunCases({
        {"counter 32-bit", "14 01 00 00 00 01 FF FF FF FF", true, {"S g20v1[0] UDINT#4294967295 q=0xC0"}},
        {"counter 16-bit", "14 02 00 00 00 01 FF FF", true, {"S g20v2[0] UINT#65535 q=0xC0"}},
        {"counter without flags", "14 05 00 00 00 07 00 00 00 14 06 00 01 01 08 00", true,
         {"S g20v5[0] UDINT#7 q=0xC0", "S g20v6[1] UINT#8 q=0xC0"}},
        {"frozen counter with time", std::string("15 05 00 02 02 01 09 00 00 00 ") + TimeT, true,
         {"E g21v5[2] UDINT#9 q=0xC0 t=" + TextT}},
        {"frozen counter 16-bit", "15 0A 00 00 00 0A 00", true, {"S g21v10[0] UINT#10 q=0xC0"}},
        {"counter event", std::string("16 06 17 01 03 01 0B 00 ") + TimeT, true, {"E g22v6[3] UINT#11 q=0xC0 t=" + TextT}},
        {"frozen counter event", "17 01 17 01 03 01 0C 00 00 00", true, {"S g23v1[3] UDINT#12 q=0xC0"}},
        {"analog 16-bit", "1E 02 00 00 00 01 FE FF", true, {"S g30v2[0] INT#-2 q=0xC0"}},
        {"analog float", "1E 05 00 00 00 01 00 00 C0 3F", true, {"S g30v5[0] REAL#1.5 q=0xC0"}},
        {"analog double", "1E 06 00 00 00 01 00 00 00 00 00 00 04 C0", true, {"S g30v6[0] LREAL#-2.5 q=0xC0"}},
        {"frozen analog time is not reported", std::string("1F 03 00 00 00 01 05 00 00 00 ") + TimeT, true,
         {"S g31v3[0] DINT#5 q=0xC0"}},
        {"frozen analog event float with time", std::string("21 07 00 00 00 01 00 00 20 41 ") + TimeT, true,
         {"E g33v7[0] REAL#10 q=0xC0 t=" + TextT}},
        {"deadband", "22 01 00 00 00 64 00 22 03 00 01 01 00 00 80 3F", true,
         {"S g34v1[0] INT#100 q=0xC0", "S g34v3[1] REAL#1 q=0xC0"}},
        {"analog output status", "28 02 00 00 00 01 10 00", true, {"S g40v2[0] INT#16 q=0xC0"}},
        {"analog output event double with time", std::string("2A 08 17 01 01 01 00 00 00 00 00 00 F0 3F ") + TimeT, true,
         {"E g42v8[1] LREAL#1 q=0xC0 t=" + TextT}},
        {"analog output command event", "2B 02 17 01 01 01 11 00", true, {"S g43v2[1] INT#17 q=0xC0"}},
        {"time delay", "34 02 07 01 E8 03", true, {"S g52v2[1] UINT#1000 q=0xC0"}},
        // The index loop ends after 0xFFFFFFFF instead of wrapping round to 0
        // and reading on.
        {"the last index", "1E 03 02 FF FF FF FF FF FF FF FF 05 00 00 00", true, {"S g30v3[-1] DINT#5 q=0xC0"}},
    });
}

// Group 51 sets a base time for the relative events after it, so the parser must carry state from
// one header to the next. That header gives no report of its own, which is why two lines are
// expected and not three.
TEST(DNP3ObjectParserTest, RelativeEventsFollowTheCommonTime)
{
    // Relative times are 16-bit milliseconds added to the base 03:04:05.678. 64 00 is 100, giving
    // 05.778; 40 9C is 0x9C40 = 40000, giving 45.678. The second value is above 32767, so reading
    // it as signed would put the event before the base.
    Parsed const p = Parse(std::string("33 01 07 01 ") + TimeT + " 02 03 17 02 00 81 64 00 05 01 40 9C");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.lines, (Lines {"E g2v3[0] BOOL#TRUE q=0xC0 t=2026-01-02 03:04:05.778",
                               "E g2v3[5] BOOL#FALSE q=0xC0 t=2026-01-02 03:04:45.678"}));
}

TEST(DNP3ObjectParserTest, TimeAndDateAndOctetStrings)
{
    // For octet strings the variation is the length: variation 5 takes five bytes per object, and
    // variation 0 takes none, so the range alone decides how many empty strings are reported. The
    // interval 10 27 00 00 after a g50v2 time is consumed without a report. Class data has no
    // object to read, so it gives a header item even when values are present.
    RunCases({
        {"time and date", std::string("32 01 07 01 ") + TimeT, true, {"S g50v1[1] DT#2026-01-02-03:04:05.678 q=0xC0"}},
        {"time and interval", std::string("32 02 07 01 ") + TimeT + " 10 27 00 00", true,
         {"S g50v2[1] DT#2026-01-02-03:04:05.678 q=0xC0"}},
        {"octet string", "6E 05 00 00 00 48 65 6C 6C 6F", true, {"S g110v5[0] STRING#'Hello' q=0xC0"}},
        {"octet string event", "6F 02 17 01 03 41 42", true, {"S g111v2[3] STRING#'AB' q=0xC0"}},
        {"empty octet strings", "70 00 00 00 01", true, {"S g112v0[0] STRING#'' q=0xC0", "S g112v0[1] STRING#'' q=0xC0"}},
        {"class data with values present", "3C 01 06", true, {"H g60v1[0]"}},
    });
}

// Control objects have report kinds of their own instead of passing through the value reports,
// because they carry a command or a status and not a point with a quality.
TEST(DNP3ObjectParserTest, ControlsAndActivateConfiguration)
{
    // An analog output block is the value followed by a status byte: 00 00 C0 3F 04 is 1.5 with
    // status 4. A command event reports its byte undivided, so 81 stays 129. The activation status
    // line shows the delay, 0A 00 00 00 = 10, and the number of items.
    RunCases({
        {"control relay output block", "0C 01 17 01 03 41 01 64 00 00 00 C8 00 00 00 00", true,
         {"CROB g12v1[3] 65 1 100 200 0"}},
        {"analog output block", "29 02 17 01 02 39 30 00", true, {"AOB g41v2[2] INT#12345 0"}},
        {"analog output block float", "29 03 00 00 00 00 00 C0 3F 04", true, {"AOB g41v3[0] REAL#1.5 4"}},
        {"binary output command event", std::string("0D 02 17 01 06 81 ") + TimeT, true, {"BOCE g13v2[6] 129"}},
        {"activate configuration status", "5B 01 07 01 0A 00 00 00 02 01 00 06 04 48 65 6C 6C 6F", true,
         {"ActivateConfigStatus 10 2"}},
    });
}

// Checks the fields that the recorded lines leave out: the event's time, and the code and text of
// each activation item.
TEST(DNP3ObjectParserTest, ControlReportsCarryTheirFields)
{
    Parsed const p = Parse(std::string("0D 02 17 01 06 81 ") + TimeT + " 5B 01 07 01 0A 00 00 00 02 01 00 06 04 48 65 6C 6C 6F");
    ASSERT_TRUE(p.ok);
    // A failed ASSERT ends the test here, so element 0 below is not read from an empty vector. The
    // size checks on the other vectors do the same.
    ASSERT_EQ(p.out->times.size(), 1u);
    EXPECT_EQ(dnp3test::TimeText(p.out->times[0]), TextT);
    ASSERT_EQ(p.out->activateConfigStatuses.size(), 1u);
    // An item's length byte counts its status code as well as its text. 01 00 is length 1: code 0
    // and an empty text. 06 04 48 65 6C 6C 6F is length 6: code 4 and the five letters of "Hello".
    auto const& items = p.out->activateConfigStatuses[0].m_Items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].m_StatusCode, 0);
    EXPECT_EQ(items[0].m_Text, "");
    EXPECT_EQ(items[1].m_StatusCode, 4);
    EXPECT_EQ(items[1].m_Text, "Hello");

    // Variation 1 has no time: the event is stamped with the time of parsing.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    Parsed const now = Parse("0D 01 17 01 06 01");
    CZVTimestamp const after = CZVTimestamp::UTCNow();
    ASSERT_EQ(now.out->times.size(), 1u);
    // The stamp is held between two clock readings, as its exact value cannot be known. Equality
    // is allowed at both ends because the clock may not advance during so short a parse.
    EXPECT_LE(before, now.out->times[0]);
    EXPECT_LE(now.out->times[0], after);
}

// An attribute carries its own type and length bytes ahead of the data, so the type reported comes
// from the data and not from the variation: g0v242 appears as REAL, LREAL and USINT. The types
// accepted here are 1 text, 2 unsigned, 3 signed, 4 float and 7 time.
TEST(DNP3ObjectParserTest, DeviceAttributes)
{
    // The offset tells which byte was refused. The object starts at 5 after a five-byte header, so
    // a bad type is reported at 6, before the length is read, and a bad length at 7, before the
    // data. Signed length 8 is followed by just three bytes, yet the message names the length: it
    // is checked before the data is touched.
    std::string const G = "Unsupported DNP3 Object Group 0, Variation 242, ";
    RunCases({
        {"text", "00 FC 00 00 00 01 03 41 42 43", true, {"S g0v252[0] STRING#'ABC' q=0xC0"}},
        {"unsigned 1, 2, 4", "00 F0 00 00 02 02 01 FF 02 02 FF FF 02 04 FF FF FF FF", true,
         {"S g0v240[0] USINT#255 q=0xC0", "S g0v240[1] UINT#65535 q=0xC0", "S g0v240[2] UDINT#4294967295 q=0xC0"}},
        {"signed 1, 2, 4", "00 F1 00 00 02 03 01 FF 03 02 FE FF 03 04 FD FF FF FF", true,
         {"S g0v241[0] SINT#-1 q=0xC0", "S g0v241[1] INT#-2 q=0xC0", "S g0v241[2] DINT#-3 q=0xC0"}},
        {"float 4 and 8", "00 F2 00 00 01 04 04 00 00 C0 3F 04 08 00 00 00 00 00 00 04 C0", true,
         {"S g0v242[0] REAL#1.5 q=0xC0", "S g0v242[1] LREAL#-2.5 q=0xC0"}},
        {"time", std::string("00 F3 00 00 00 07 06 ") + TimeT, true, {"S g0v243[0] DT#2026-01-02-03:04:05.678 q=0xC0"}},
        // Attributes carry no flags: an offline point before them does not
        // lend them its quality.
        {"quality is good after another object", "1E 01 00 00 00 00 01 00 00 00 00 F2 00 00 00 02 01 07", true,
         {"S g30v1[0] DINT#1 q=0x1C", "S g0v242[0] USINT#7 q=0xC0"}},
        {"unsigned length 3", "00 F2 00 00 00 02 03 01 02 03", true, {"ERR @7 " + G + "Length 3"}},
        {"signed length 8", "00 F2 00 00 00 03 08 01 02 03", true, {"ERR @7 " + G + "Length 8"}},
        {"float length 2", "00 F2 00 00 00 04 02 01 02", true, {"ERR @7 " + G + "Length 2"}},
        {"time length 8", "00 F2 00 00 00 07 08 01 02", true, {"ERR @7 " + G + "Length 8"}},
        {"data type 5", "00 F2 00 00 00 05 01 01", true, {"ERR @6 " + G + "DataType 5"}},
        {"data type 0", "00 F2 00 00 00 00 01 01", true, {"ERR @6 " + G + "DataType 0"}},
        {"a text longer than the fragment", "00 F2 00 00 00 01 09 41", true, {"ERR @7 Read outside of buffer"}},
    });
}

// With valuesPresent false, these groups report an item per point named and read no object. An
// index prefix still belongs to the header's list and is read: 0A 02 17 01 09 names point 9.
TEST(DNP3ObjectParserTest, HeadersWithoutValues)
{
    // Qualifier 06 has no range and yields a single item with index 0. Group 30 is the exception
    // among these rows: it reads its value whatever the flag says, so a bare header fails at 3,
    // where the flags byte would be.
    RunCases({
        {"class data", "3C 02 06", false, {"H g60v2[0]"}},
        {"a read of all classes", "3C 02 06 3C 03 06 3C 04 06 3C 01 06", false,
         {"H g60v2[0]", "H g60v3[0]", "H g60v4[0]", "H g60v1[0]"}},
        {"binary inputs by range", "01 00 00 02 03", false, {"H g1v0[2]", "H g1v0[3]"}},
        {"binary outputs by index", "0A 02 17 01 09", false, {"H g10v2[9]"}},
        {"analog output status", "28 00 06", false, {"H g40v0[0]"}},
        {"device attributes", "00 F0 00 00 00", false, {"H g0v240[0]"}},
        {"analog inputs still read values", "1E 01 06", false, {"ERR @3 Read outside of buffer"}},
        {"analog inputs with the value", "1E 03 06 05 00 00 00", false, {"S g30v3[0] DINT#5 q=0xC0"}},
    });
}

// Offsets follow the stage at which the parser gives up. An unsupported range code is reported at
// the header's own start, an unknown group or variation just after the header, and a bad object
// where that object starts.
TEST(DNP3ObjectParserTest, Refusals)
{
    // The second header starts at 7 (three header bytes and a four-byte value), so its error
    // stands at 10. An unknown variation is refused on reaching an object: the range 05 to 04
    // stops before it starts, holds none, and parses without a report. The activation status is
    // refused because its item has length 0, which leaves no room for the status code.
    RunCases({
        {"unknown group", "09 01 06", true, {"ERR @3 Unsupported DNP3 Object Group 9"}},
        {"reports before the error stand", "1E 03 06 05 00 00 00 09 01 06", true,
         {"S g30v3[0] DINT#5 q=0xC0", "ERR @10 Unsupported DNP3 Object Group 9"}},
        {"unknown variation", "1E 09 06", true, {"ERR @3 Unsupported DNP3 Object Group 30, Variation 9"}},
        {"unknown variation without objects", "1E 09 00 05 04", true, {}},
        {"unknown packed variation", "50 02 06", true, {"ERR @3 Unsupported DNP3 Object Group 80, Variation 2"}},
        {"unknown control variation", "0C 04 06", true, {"ERR @3 Unsupported DNP3 Object Group 12, Variation 4"}},
        {"unknown time variation", "32 04 06", true, {"ERR @3 Unsupported DNP3 Object Group 50, Variation 4"}},
        {"unknown activate variation", "5B 02 06", true, {"ERR @3 Unsupported DNP3 Object Group 91, Variation 2"}},
        {"range code 10", "1E 01 0A", true, {"ERR @0 " + RangeError + "10"}},
        {"range code 11 outside group 70", "1E 01 0B 00", true, {"ERR @0 " + RangeError + "11"}},
        {"range code 14", "3C 02 0E", false, {"ERR @0 " + RangeError + "14"}},
        {"prefix code 5", "1E 01 57 01 00", true, {"ERR @4 Unsupported DNP3 object prefix 5"}},
        {"invalid activate configuration status", "5B 01 07 01 0A 00 00 00 01 00", true,
         {"ERR @4 Invalid activate configuration status object"}},
    });
}

// The two limits work differently. Where objects take bytes, the end of the fragment stops the
// loop. Where they take none (headers alone, or strings of length 0), nothing would stop it, so
// the count itself must be refused before the loop starts. The 32-bit counts here are 01 00 01 00
// = 65537.
TEST(DNP3ObjectParserTest, HugeRanges)
{
    // With values, a packed-bit range over the whole index space ends where
    // the fragment ends.
    Parsed const values = Parse("01 01 02 00 00 00 00 FF FF FF FF 01 80");
    EXPECT_FALSE(values.ok);
    // Two data bytes hold 16 points, and the error makes the seventeenth line. The header takes 3
    // + 8 = 11 bytes and the data two more, so the next byte is wanted at 13.
    ASSERT_EQ(values.lines.size(), 17u);
    EXPECT_EQ(values.lines[0], "S g1v1[0] BOOL#TRUE q=0xC0");
    EXPECT_EQ(values.lines[15], "S g1v1[15] BOOL#TRUE q=0xC0");
    EXPECT_EQ(values.lines[16], "ERR @13 Read outside of buffer");

    // Without values the same header names 2^32 points: refused at once.
    RunCases({
        {"packed range without values", "01 01 02 00 00 00 00 FF FF FF FF 01 80", false, {"ERR @0 " + RangeError + "2"}},
        {"class data by 32-bit count", "3C 01 09 01 00 01 00", true, {"ERR @0 " + RangeError + "9"}},
        {"empty octet strings by 32-bit count", "6E 00 09 01 00 01 00", true, {"ERR @0 " + RangeError + "9"}},
    });
}

// Group 70 differs from the other groups: each object has its size in front of it, and a header
// gives one report with n records instead of a report per object. Specification strings (variation
// 8) are the exception and appear as values with indexes from 0.
TEST(DNP3ObjectParserTest, FileControl)
{
    // A file command: name offset 26, name size 4, size 30 (prefix code 5:
    // 2-byte sizes), then a file specification string.
    std::string const command = std::string("46 03 5B 01 1E 00 1A 00 04 00 ") + TimeT +
                                " A4 01 78 56 34 12 00 10 00 00 01 00 00 04 07 00 61 2E 63 73";
    // The size prefix counts bytes, not characters: 02 C3 A9 is one UTF-8 letter, and the
    // recorder's line shows the same two bytes.
    Parsed const p = Parse(command + " 46 08 4B 02 03 61 62 63 02 C3 A9");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.lines, (Lines {"FileCommand g70v3 n=1", "S g70v8[0] WSTRING#\"abc\" q=0xC0",
                               "S g70v8[1] WSTRING#\"\xC3\xA9\" q=0xC0"}));
    ASSERT_EQ(p.out->fileCommands.size(), 1u);
    DNP3FileCommand const& c = p.out->fileCommands[0];
    EXPECT_EQ(dnp3test::TimeText(c.m_TimeOfCreation), TextT);
    EXPECT_EQ(c.m_Permissions, 0x1A4);
    EXPECT_EQ(c.m_AuthenticationKey, 0x12345678u);
    EXPECT_EQ(c.m_FileSize, 4096u);
    EXPECT_EQ(c.m_OperationalMode, 1);
    EXPECT_EQ(c.m_MaximumBlockSize, 1024);
    EXPECT_EQ(c.m_RequestId, 7);
    EXPECT_EQ(c.m_FileName, "a.cs");

    // Sizes are checked against the fixed part of a record: 13 bytes for a command status, 8 for a
    // transport, 9 for a transport status; the short rows are one byte below. A name must start at
    // 26 and fill the rest, so size 31 with a 4-byte name fails. Prefix codes 4, 5 and 6 mean
    // sizes of 1, 2 and 4 bytes. FF FF FF FF must not wrap when added to the offset. A count of 32
    // fails at 4, before the first record is taken, while a count of 2 fails at 13, where the
    // second is due.
    RunCases({
        {"file command status", "46 04 4B 01 0E 01 00 00 00 00 10 00 00 00 04 07 00 00 58", true,
         {"FileCommandStatus g70v4 n=1"}},
        {"file transport", "46 05 4B 02 08 01 00 00 00 02 00 00 80 09 01 00 00 00 03 00 00 80 41", true,
         {"FileTransport g70v5 n=2"}},
        {"file transport status", "46 06 4B 01 09 01 00 00 00 03 00 00 00 00", true, {"FileTransportStatus g70v6 n=1"}},
        {"no objects", "46 05 4B 00", true, {"FileTransport g70v5 n=0"}},
        {"name offset 24", "46 03 4B 01 1E 18 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 61 62 63 64",
         true, {"ERR @4 Invalid file command object"}},
        {"size not 26 + name size", "46 03 4B 01 1F 1A 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 61 62 63 64 65",
         true, {"ERR @4 Invalid file command object"}},
        {"command status too short", "46 04 4B 01 0C 00 00 00 00 00 00 00 00 00 00 00 00", true,
         {"ERR @4 Invalid file command object"}},
        {"transport too short", "46 05 4B 01 07 00 00 00 00 00 00 00", true, {"ERR @4 Invalid file transport object"}},
        {"transport status too short", "46 06 4B 01 08 00 00 00 00 00 00 00 00", true,
         {"ERR @4 Invalid file command object"}},
        {"a huge transport size", "46 05 6B 01 FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00", true,
         {"ERR @4 Invalid file transport object"}},
        {"a record beyond the fragment", "46 05 4B 02 08 00 00 00 00 00 00 00 00", true,
         {"ERR @13 Invalid file transport object"}},
        {"a count beyond the fragment", "46 05 4B 20 08 00 00 00 00 00 00 00 00", true,
         {"ERR @4 Invalid file transport object"}},
        {"a specification string beyond the fragment", "46 08 4B 01 05 61", true, {"ERR @4 Read outside of buffer"}},
        {"prefix code 0", "46 05 0B 00", true, {"ERR @3 Prefix 0 not supported with File Control object"}},
        {"prefix code 1", "46 05 1B 00", true, {"ERR @3 Prefix 1 not supported with File Control object"}},
        {"prefix code 7", "46 05 7B 00", true, {"ERR @3 Prefix 7 not supported with File Control object"}},
        {"range other than a 1-byte count", "46 05 47 00", true, {"ERR @4 " + RangeError + "7"}},
        {"variation 2", "46 02 4B 00", true, {"ERR @3 FileControl variation 2 not supported"}},
        {"variation 7", "46 07 4B 00", true, {"ERR @3 FileControl variation 7 not supported"}},
        {"count missing", "46 05 4B", true, {"ERR @3 Read outside of buffer"}},
    });
}

// Each fixture parsed whole, then cut at every length: every cut ends with an
// error at or before the cut (or parses when it falls between headers), the
// reports before it are those of the whole fragment, and a window over the
// whole fragment cut to the same length gives exactly the same reports.
TEST(DNP3ObjectParserTest, EveryTruncationKeepsWhatWasReported)
{
    std::string const commandFile = std::string("46 03 5B 01 1E 00 1A 00 04 00 ") + TimeT +
                                    " A4 01 78 56 34 12 00 10 00 00 01 00 00 04 07 00 61 2E 63 73";
    // The fixtures between them cover packed bits, flags with values, the carried base time,
    // floats, control blocks, attributes, strings, activation items and file records. All must
    // parse whole, as the full run is the reference for the cuts.
    std::vector<std::string> const fixtures = {
        "01 01 00 00 09 A5 01",
        "1E 01 00 00 01 01 FF FF FF FF 05 01 00 00 00",
        std::string("33 01 07 01 ") + TimeT + " 02 03 17 02 00 81 64 00 05 01 40 9C",
        std::string("20 07 00 00 00 01 00 00 C0 3F ") + TimeT,
        "0C 01 17 01 03 41 01 64 00 00 00 C8 00 00 00 00 29 04 00 00 00 00 00 00 00 00 00 04 C0 00",
        "00 F0 00 00 01 01 03 41 42 43 02 04 FF FF FF FF 6E 05 00 00 00 48 65 6C 6C 6F",
        "5B 01 07 01 0A 00 00 00 02 01 00 06 04 48 65 6C 6C 6F",
        commandFile + " 46 05 4B 01 0A 01 00 00 00 02 00 00 00 41 42 46 08 4B 01 03 61 62 63",
    };
    for (std::string const& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::vector<unsigned char> const full = BytesFromHex(fixture);
        Parsed const whole = Parse(full);
        ASSERT_TRUE(whole.ok) << (whole.lines.empty() ? "" : whole.lines.back());
        // n stops short of the full size, which was parsed above, and starts at 1, so an empty
        // fragment is not tried.
        for (size_t n = 1; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            std::vector<unsigned char> const part(full.begin(), full.begin() + n);
            Parsed const p = Parse(part);
            Lines reports = p.lines;
            // On failure the last line is the error, which has no counterpart in the whole run. It
            // is checked for its offset and removed, leaving the reports made before it for the
            // comparison.
            if (!p.ok) {
                ASSERT_FALSE(reports.empty());
                unsigned offset = 0;
                ASSERT_EQ(std::sscanf(reports.back().c_str(), "ERR @%u", &offset), 1) << reports.back();
                EXPECT_LE(offset, n);
                reports.pop_back();
            }
            // This has to be an ASSERT: the three-argument std::equal below reads as many lines
            // from the whole run as there are reports, and would run past its end if there were
            // more.
            ASSERT_LE(reports.size(), whole.lines.size());
            EXPECT_TRUE(std::equal(reports.begin(), reports.end(), whole.lines.begin()));

            IORxFrameByteArray frame(full.data(), static_cast<unsigned>(full.size()));
            // Here the bytes after the cut do exist, so the window's length is all that holds the
            // parser back. Code that looked at the underlying frame would go on reading and give
            // other reports.
            IORxFrameWindow window(frame, 0, static_cast<unsigned>(n));
            dnp3test::ObjectRecorder out;
            DNP3ObjectParser parser(true, &out);
            EXPECT_EQ(parser.TryParseDNP3ObjectData(window), p.ok);
            // The error line is compared too, so both kinds of frame must agree on offset and
            // message as well as on the reports.
            EXPECT_EQ(out.lines, p.lines);
        }
    }
}

// The truncation test above accepts an error offset anywhere up to the cut; these rows pin the
// exact one.
TEST(DNP3ObjectParserTest, TruncationOffsets)
{
    // The offset is the start of the unit that could not be read, not the end of the data. With
    // two of four value bytes present the error is at 6, where the value begins. A header cut in
    // its range points back to 0. The control block is treated as one unit: ten of its eleven
    // bytes are there, and the error is still at 3.
    RunCases({
        // An object cut in its flags: the first object stands, the error
        // points at the missing flags byte.
        {"cut in the flags", "1E 01 00 00 01 01 FF FF FF FF", true,
         {"S g30v1[0] DINT#-1 q=0xC0", "ERR @10 Read outside of buffer"}},
        {"cut in the value", "1E 01 00 00 00 01 FF FF", true, {"ERR @6 Read outside of buffer"}},
        {"cut in the time", std::string("02 02 00 00 00 01 2E 8F"), true, {"ERR @6 Read outside of buffer"}},
        {"cut in the header", "1E 01 01 00 00 00", true, {"ERR @0 Read outside of buffer"}},
        {"cut in the index prefix", "1E 01 28 01 00 05", true, {"ERR @5 Read outside of buffer"}},
        {"cut in the control block", "0C 01 06 41 01 64 00 00 00 C8 00 00 00", true, {"ERR @3 Read outside of buffer"}},
    });
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
