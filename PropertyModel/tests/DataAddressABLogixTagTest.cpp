/*
 * Tests how Logix tag addresses are parsed, printed, encoded as request paths and compared. The
 * helpers turn text into an address and an address into hex, so the tables can state their
 * expectations as strings. Most tests walk such a table, with SCOPED_TRACE or a streamed text
 * naming the failing row. The later tests cover addresses changed by code and the limits on names.
 */
#include "DataAddressABLogixTag.h"

#include "OutputLog.h"
#include "ParseContext.h"
#include "PointAddressTestSupport.h"
#include "TextInputZVString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using pointaddresstest::Hex;
using pointaddresstest::Printed;

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use the fatal
// form; after a failed parse the address is still returned and the test goes on.
DataAddressABLogixTag Parsed(std::string const& text)
{
    DataAddressABLogixTag address;
    EXPECT_TRUE(address.ParseText(text)) << text;
    return address;
}

// The path by name in a buffer of exactly the size the address reports.
std::string PathByName(DataAddressABLogixTag const& address)
{
    // The size is reported in 16-bit words, hence the factor of two.
    std::vector<unsigned char> buffer(address.GetSymbolicAddressSizeInWords() * 2);
    unsigned int const written = address.GetSymbolicAddress(buffer.data());
    EXPECT_EQ(written, buffer.size());
    return Hex(buffer.data(), written);
}

// Like PathByName, but the size also depends on the instance id, since a larger id takes a longer
// form.
std::string PathByInstance(DataAddressABLogixTag const& address, unsigned int instanceId)
{
    std::vector<unsigned char> buffer(address.GetSymbolicAddressSizeInWords(instanceId) * 2);
    unsigned int const written = address.GetSymbolicAddress(instanceId, buffer.data());
    EXPECT_EQ(written, buffer.size());
    return Hex(buffer.data(), written);
}

// The messages of a failed parse, one "<code> <text>" line each.
std::vector<std::string> ParseErrors(std::string const& text)
{
    // The source name "Tag" reappears at the front of the position in each expected message, as in
    // "Tag(1,4-4)".
    TextInputZVString in(text, "Tag");
    COutputLogToRawList log;
    CParseContext context(&in, &log);
    DataAddressABLogixTag address;
    EXPECT_FALSE(address.ParseAddress(context)) << text;
    std::vector<std::string> lines;
    for (COutputLogToRawList::LogEntry const& entry : log.GetLogEntries())
        lines.push_back(std::to_string(entry.m_Code) + " " + entry.m_Text);
    return lines;
}

} // namespace

TEST(DataAddressABLogixTag, ParsesPrintsAndEncodesByName)
{
    // In the paths a name is 91, its length, its characters and a zero when the length is odd:
    // "Motor" has 5 letters and gets one, "Status" has 6 and does not. An index takes the shortest
    // form that holds it, low byte first: 3 is 28 03, 300 is 29 00 2C 01, and 70000 is 2A 00 70 11
    // 01 00. The indexes column holds those of the tag itself; an index on a member, such as
    // Bits[3], is checked through the printed text and the path.
    struct Row {
        char const* text;
        char const* printed;
        char const* name;
        std::vector<unsigned int> indexes;
        std::vector<std::string> members;
        char const* path;
    } const rows[] = {
        {"Motor.Speed", "Motor.Speed", "Motor", {}, {"Speed"},
         "91 05 4D 6F 74 6F 72 00 91 05 53 70 65 65 64 00"},
        {"Data[300]", "Data[300]", "Data", {300}, {}, "91 04 44 61 74 61 29 00 2C 01"},
        {"Data[70000]", "Data[70000]", "Data", {70000}, {}, "91 04 44 61 74 61 2A 00 70 11 01 00"},
        {"A[1,2,3]", "A[1,2,3]", "A", {1, 2, 3}, {}, "91 01 41 00 28 01 28 02 28 03"},
        {"A[ 4294967295 ]", "A[4294967295]", "A", {4294967295u}, {}, "91 01 41 00 2A 00 FF FF FF FF"},
        {"Program:Main.Count", "Program:Main.Count", "Program:Main", {}, {"Count"},
         "91 0C 50 72 6F 67 72 61 6D 3A 4D 61 69 6E 91 05 43 6F 75 6E 74 00"},
        {"Line1_Motors[2,0].Status.Bits[3]", "Line1_Motors[2,0].Status.Bits[3]", "Line1_Motors", {2, 0},
         {"Status", "Bits"},
         "91 0C 4C 69 6E 65 31 5F 4D 6F 74 6F 72 73 28 02 28 00 91 06 53 74 61 74 75 73 91 04 42 69 74 73 28 03"},
        {"  Tank_1 . Level ", "Tank_1.Level", "Tank_1", {}, {"Level"},
         "91 06 54 61 6E 6B 5F 31 91 05 4C 65 76 65 6C 00"},
        {"_x", "_x", "_x", {}, {}, "91 02 5F 78"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressABLogixTag const address = Parsed(row.text);
        EXPECT_EQ(address.GetTagRef(), row.name);
        // Fatal, because the loop below reads that many indexes from the address.
        ASSERT_EQ(address.GetTagRefArrayIndexCount(), row.indexes.size());
        for (unsigned char i = 0; i < row.indexes.size(); ++i)
            EXPECT_EQ(address.GetArrayIndex(i).GetIndex(), row.indexes[i]);
        std::vector<std::string> members;
        for (auto const& op : address.GetPostfixOperators())
            members.push_back(op.GetStructMember());
        EXPECT_EQ(members, row.members);
        EXPECT_EQ(Printed(address), row.printed);
        // The printed form must parse again and print the same, so printing is stable even where
        // the input had blanks.
        EXPECT_EQ(Printed(Parsed(Printed(address))), row.printed);
        EXPECT_EQ(PathByName(address), row.path);
    }
}

TEST(DataAddressABLogixTag, FaultsAreLoggedWhereTheyAre)
{
    // Positions are line, first column and the column after the last: the ten digits of 4294967296
    // start at column 3 and give 3-13, and an end of text gives an empty range such as 4-4. That
    // number is one more than 32 bits hold, so it is not taken as an index. Too many indexes are
    // reported at the tag name, not at the fourth index.
    struct Row {
        char const* text;
        char const* message;
    } const rows[] = {
        {"A[1,2,3,4]", "805 Tag(1,1-2): error 805: Too many array indexes.  Variable references support up to 3 array indexes."},
        {"A[1", "101 Tag(1,4-4): error 101: Found 'End of File' when expecting ']'."},
        {"A[x]", "101 Tag(1,3-4): error 101: Found 'x' when expecting 'Array Index'."},
        {"A[4294967296]", "101 Tag(1,3-13): error 101: Found '4294967296' when expecting 'Array Index'."},
        {"Tank 1", "106 Tag(1,6-7): error 106: Syntax error near '1'."},
        {"", "101 Tag(1,1-1): error 101: Found 'End of File' when expecting 'Tag Name'."},
        {"1A", "101 Tag(1,1-2): error 101: Found '1' when expecting 'Tag Name'."},
        {"A.[1]", "101 Tag(1,3-4): error 101: Found '[' when expecting 'Struct Member Name'."},
        {"A.B[2", "101 Tag(1,6-6): error 101: Found 'End of File' when expecting ']'."},
        {"A.B[2,3]", "101 Tag(1,6-7): error 101: Found ',' when expecting ']'."},
        {"A[1]]", "106 Tag(1,5-6): error 106: Syntax error near ']'."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<std::string> const lines = ParseErrors(row.text);
        // Exactly one message: a fault must not set off further ones.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front(), row.message);
    }
}

TEST(DataAddressABLogixTag, EncodesFromASymbolInstance)
{
    // The instance id replaces the tag's name segment, while its indexes and members follow as
    // before. The id also takes the shortest form: 7 is 24 07, 0x1234 is 25 00 34 12, and
    // 0x12345678 is 26 00 78 56 34 12.
    struct Row {
        char const* text;
        unsigned int instanceId;
        char const* path;
    } const rows[] = {
        {"Motor", 0x1234, "20 6B 25 00 34 12"},
        {"Motor", 7, "20 6B 24 07"},
        {"Motor", 0x12345678, "20 6B 26 00 78 56 34 12"},
        {"A[1].B[300]", 5, "20 6B 24 05 28 01 91 01 42 00 29 00 2C 01"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(PathByInstance(Parsed(row.text), row.instanceId), row.path);
    }
}

TEST(DataAddressABLogixTag, BaseAddressCoversItsMembersOnly)
{
    // A base matches when its tag, indexes and members all equal the start of the other address,
    // which may then go on with more members. An address is its own base, case counts, and an
    // index missing on one side is a difference: Mixer.A does not cover Mixer.A[1].
    struct Row {
        char const* base;
        char const* other;
        bool isBase;
    } const rows[] = {
        {"Mixer", "Mixer.Level", true},
        {"Mixer", "Mixer", true},
        {"Mixer.Level", "Mixer", false},
        {"Mixer[1]", "Mixer[2].Level", false},
        {"Mixer[1]", "Mixer[1].Level", true},
        {"Mixer", "mixer.Level", false},
        {"Mixer[1]", "Mixer[1,0]", false},
        {"Mixer.A[1]", "Mixer.A[1].B", true},
        {"Mixer.A[1]", "Mixer.A[2].B", false},
        {"Mixer.A", "Mixer.A[1]", false},
        {"Mixer.A.B", "Mixer.A.C", false},
    };
    for (Row const& row : rows) {
        DataAddressABLogixTag const base = Parsed(row.base);
        DataAddressABLogixTag const other = Parsed(row.other);
        EXPECT_EQ(base.IsBaseAddressForRelativeAddress(&other), row.isBase) << row.base << " / " << row.other;
    }
}

TEST(DataAddressABLogixTag, BuildsMemberAddressesFromABaseTag)
{
    DataAddressABLogixTag const base = Parsed("Line[2,1].Old");
    DataAddressABLogixTag member = Parsed("Other.Status");
    // Takes the name and indexes of the base, Line[2,1], but not its member Old; the address keeps
    // its own Status, and later operators go after it.
    member.SetTagRef(&base);
    member.AppendStructOperator("Run");
    member.AddPostfixOperator(DataAddressABLogixTag::PostFixOperator("Bits", 7));
    EXPECT_EQ(Printed(member), "Line[2,1].Status.Run.Bits[7]");
    EXPECT_EQ(PathByName(member), "91 04 4C 69 6E 65 28 02 28 01 91 06 53 74 61 74 75 73 91 03 52 75 6E 00 "
                                  "91 04 42 69 74 73 28 07");
}

// A name segment holds its length in one byte.
TEST(DataAddressABLogixTag, ParserRefusesNamesBeyondOneLengthByte)
{
    // 255 is the largest length one byte can hold; the limit applies to member names as well as to
    // the tag.
    EXPECT_TRUE(DataAddressABLogixTag().ParseText(std::string(255, 'N')));
    EXPECT_FALSE(DataAddressABLogixTag().ParseText(std::string(256, 'N')));
    EXPECT_FALSE(DataAddressABLogixTag().ParseText("A." + std::string(256, 'M')));
}

// The scanner takes a NUL for an end of text and, once it is pushed back,
// reads on after it.
TEST(DataAddressABLogixTag, ANulCharacterIsNeverPartOfAnAddress)
{
    // The lengths are given explicitly, because a std::string built from the bare literal would
    // stop at the NUL and leave, for example, a valid "Motor".
    for (std::string const& text : {std::string("Motor\0.Speed", 12), std::string("Motor\0", 6),
                                   std::string("Mo\0tor", 6), std::string("Motor.Speed[1\0]", 15)})
        EXPECT_FALSE(DataAddressABLogixTag().ParseText(text)) << text.size();
}

// AppendStructOperator does not go through the parser, so here the encoder must keep the length
// byte and the characters in step.
TEST(DataAddressABLogixTag, LongMemberNamesSetByCodeAreCutToOneLengthByte)
{
    DataAddressABLogixTag address = Parsed("A");
    address.AppendStructOperator(std::string(300, 'M'));
    std::string const path = PathByName(address);
    // Six bytes at three characters each: the segment for A with its padding, then 91 and the
    // length FF, which is 255.
    EXPECT_EQ(path.substr(0, 18), "91 01 41 00 91 FF ");
    // 4 bytes for A, 2 for the member's head, 255 characters and 1 of padding make 262 bytes; at
    // three characters each, less the last blank, that is 785.
    EXPECT_EQ(path.size(), (4 + 2 + 255 + 1) * 3 - 1);
}

}  // namespace ZV_TEST_FILE_ID
