// The debug output: the line each report of the object parser prints.
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutputDebug.h"
#include "DNP3ParserRecorder.h"
#include "IORxFrameByteArray.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dnp3test::BytesFromHex;

namespace {

// The parse result is not returned, because a failed parse shows in the text as its two "***"
// lines. valuesPresent tells the parser whether objects follow the headers or the headers stand
// alone.
std::string PrintParse(std::string const& hex, bool valuesPresent = true)
{
    std::vector<unsigned char> const bytes = BytesFromHex(hex);
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    CTextOutputString text;
    // The expected texts end their lines with \n, so the terminator is set before the parser
    // prints anything.
    text.SetLineTermination(TextLineTerminationLF);
    DNP3ObjectParserOutputDebug out(text);
    DNP3ObjectParser parser(valuesPresent, &out);
    parser.TryParseDNP3ObjectData(frame);
    return text.GetString();
}

TEST(DNP3ObjectParserOutputDebugTest, PrintsEachReportAsALine)
{
    struct Case {
        char const* name;
        std::string hex;
        bool valuesPresent;
        std::string text;
    };
    // The hex reads as group, variation, qualifier, range, then objects. In the first case 1E 01
    // 00 00 01 is g30v1, points 0 to 1: flags 01 with FF FF FF FF print a good -1, flags 05 make
    // the 7 bad. Control lines carry no point index: the CROB at index 3 prints just its code 65
    // (0x41), count, times 100 (0x64) and 200 (0xC8) and status.
    Case const cases[] = {
        {"static values", "1E 01 00 00 01 01 FF FF FF FF 05 07 00 00 00", true,
         "g30v1[0] = DINT#-1 (Good)\ng30v1[1] = DINT#7 (Bad, communication failure)\n"},
        {"event", "02 02 17 01 07 81 2E 8F A9 7C 9B 01", true,
         "g2v2[7] = BOOL#TRUE (Good), Timestamp 2026-01-02 03:04:05.678\n"},
        {"control relay output block", "0C 01 17 01 03 41 01 64 00 00 00 C8 00 00 00 00", true,
         "CROB Code 65, Count 1, OnTime 100, OffTime 200, Status 0\n"},
        {"binary output command event", "0D 02 17 01 06 81 2E 8F A9 7C 9B 01", true, "ControlStatus 129\n"},
        {"analog output block", "29 01 17 01 02 39 30 00 00 04", true, "DINT#12345, Status 4\n"},
        {"header items print nothing", "3C 02 06", false, ""},
        {"unsupported variation", "1E 0B 06", true,
         "*** Error at offset 3\n*** Unsupported DNP3 Object Group 30, Variation 11\n"},
        {"records use the defaults", "46 05 4B 01 08 01 00 00 00 02 00 00 00", true,
         "*** Error at offset 0\n*** FileTransport not handled\n"},
        {"activate status uses the default", "5B 01 07 01 0A 00 00 00 00", true,
         "*** Error at offset 0\n*** ActivateConfigStatus not handled\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintParse(c.hex, c.valuesPresent), c.text);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
