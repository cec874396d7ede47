// The Logix symbol listing and class-AC read driven by replayed replies, the
// metadata they build (resolution of tag addresses, the dump, browsing).
#include "AllenBradleyLogixControllerModel.h"
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyTransLogixListTags.h"
#include "AllenBradleyTransLogixReadClassAC.h"
#include "AllenBradleyTransactionRunner.h"
#include "DataAddressABLogixTag.h"
#include "FakeChannel.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;
using namespace ab_logix_model;

// Matches on a substring, so a caller can check one message without knowing what else the host
// writes on that line or how many other lines there are.
bool Logged(CFakeTransactionHost const& host, std::string const& text)
{
    for (std::string const& line : host.GetLog())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Replays the full set of listing replies and hands over the resulting metadata. A gtest ASSERT
// cannot be used in a function that returns a value, so a failed listing is only recorded here and
// null is returned. Callers therefore need their own ASSERT_NE before they dereference the result.
std::unique_ptr<AllenBradleyLogixTagMetadata> Controller()
{
    std::string error;
    auto metadata = RunListing(ListingReplies(), &error);
    EXPECT_NE(metadata, nullptr) << error;
    return metadata;
}

// A parse failure marks the test as failed but does not stop it, so the address is returned even
// then. The text is streamed into the failure message to show which table row was at fault.
DataAddressABLogixTag Parse(std::string const& text)
{
    DataAddressABLogixTag address;
    TextInputZVString in(text, "DataAddress");
    EXPECT_TRUE(address.ParseAddress(in)) << text;
    return address;
}

// Turns an address back into text, so tests can compare the symbol part of a resolved tag with a
// plain string.
std::string Print(DataAddressABLogixTag const& address)
{
    CTextOutputString out;
    address.PrintAddressUsingDefaultPrecision(out);
    return out.GetString();
}

// Checks both directions of the listing: the exact request bytes, then the metadata built from the
// replies. Numbers in the requests are low byte first, so "14 00" asks from instance 0x0014, one
// past 0x0013. Comparing the whole request list also fixes the number and order of the requests,
// with the symbol parts before the first template.
TEST(AllenBradleyLogixListing, ReadsSymbolsInPartsAndEveryTemplate)
{
    std::vector<std::string> sent;
    std::string error;
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = RunListing(ListingReplies(), &error, &sent);
    ASSERT_NE(metadata, nullptr) << error;
    // Each symbol request starts after the last instance of the reply before.
    std::vector<std::string> expected = {
        "55 03 20 6B 25 00 00 00 04 00 01 00 02 00 07 00 08 00",
        "55 03 20 6B 25 00 14 00 04 00 01 00 02 00 07 00 08 00",
        "55 03 20 6B 25 00 24 00 04 00 01 00 02 00 07 00 08 00",
    };
    // Templates in id order, each asking for definition size x 4 - 20 bytes.
    for (Template const& t : Templates()) {
        char text[80];
        // Service 03 asks for four attributes, 1, 2, 4 and 5, of one template. The id is split
        // into low and high byte to fill the 16-bit instance in the path.
        std::snprintf(text, sizeof text, "03 03 20 6C 25 00 %02X %02X 04 00 01 00 02 00 04 00 05 00", t.m_Id & 0xFF,
                      t.m_Id >> 8);
        expected.push_back(text);
        // The same sum gives the byte count that the 4C request must carry. A definition of 10
        // words, for example, would give 10 * 4 - 20 = 20 bytes.
        unsigned int const size = DefinitionWords(t.m_Members) * 4 - 20;
        // The four zero bytes are the 32-bit start offset, and the last two are the byte count,
        // low byte first. A template delivered in one reply needs just this one request, from
        // offset 0.
        std::snprintf(text, sizeof text, "4C 03 20 6C 25 00 %02X %02X 00 00 00 00 %02X %02X", t.m_Id & 0xFF,
                      t.m_Id >> 8, size & 0xFF, size >> 8);
        expected.push_back(text);
    }
    EXPECT_EQ(sent, expected);

    std::vector<std::string> names;
    // The symbols come out sorted by name, not by instance: Cube has instance 0x30 but stands
    // before Speeds with 0x13.
    for (auto const& [name, symbol] : metadata->GetSymbols())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Count", "Cube", "Msg", "Name", "Speeds", "Tank", "Tanks"}));
    SymbolDefinition const* tank = metadata->FindDefinition(0x100);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->m_Name, "Tank");
    EXPECT_EQ(tank->m_StructureHandle, 0x1F01);
    // Member lookup ignores case: the lower-case and upper-case spellings here find the same
    // member. The symbol map does too, as the lookup of "tank" below shows.
    ASSERT_NE(tank->FindMember("valve"), nullptr);
    // A nested structure points to the definition object held by the metadata, not to a copy, so
    // comparing addresses is enough. The pointers stay usable only as long as the metadata lives.
    EXPECT_EQ(tank->FindMember("VALVE")->m_pDefinition, metadata->FindDefinition(0x101));
    EXPECT_EQ(tank->FindMember("Label")->m_Size, 88u);
    EXPECT_TRUE(tank->FindMember("Label")->IsString());
    EXPECT_TRUE(metadata->GetSymbols().at("Name").IsString());
    EXPECT_EQ(metadata->GetSymbols().at("tank").m_pDefinition, tank);
}

// Pins the filter at its edges. Two leading underscores or a colon in the name drop a symbol,
// while a lone "_" stays, so the check for a second character must cope with a one-character name.
// For structures (bit 0x8000) the low 12 bits are the template id, kept from 0x100 to 0xEFF. Bit
// 0x1000 drops the symbol, and the array type 0x20C4 is kept.
TEST(AllenBradleyLogixListing, ShouldIncludeVariable)
{
    struct Case {
        char const* m_Name;
        uint16_t m_Type;
        bool m_Kept;
    } const cases[] = {
        {"Count", 0xC4, true},      {"_x", 0xC4, true},         {"__x", 0xC4, false},
        {"_", 0xC4, true},          {"a:b", 0xC4, false},       {"Sys", 0x10C4, false},
        {"T", 0x8100, true},        {"T", 0x80FF, false},       {"T", 0x8EFF, true},
        {"T", 0x8F00, false},       {"E", 0x0000, false},       {"E", 0x0100, false},
        {"Arr", 0x20C4, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(AllenBradleyTransLogixListTags::ShouldIncludeVariable(c.m_Name, c.m_Type), c.m_Kept)
            << c.m_Name << " " << std::hex << c.m_Type;
}

// Two conversions in one listing. A short string (type 0xDA) reported with 40 characters takes 41
// bytes per element, because a length byte precedes the text. The template name ends at the
// semicolon, so "Wrap;n:ABC" is stored as "Wrap". Symbol S is there because its type 0x8300 is
// what leads to template 0x300 being read.
TEST(AllenBradleyLogixListing, ShortStringElementSizeAndTemplateName)
{
    std::vector<Reply> const replies = {
        {CipReply(0x55, 0, Join({SymbolEntry(1, "Msg", 0xDA, 0, 40), SymbolEntry(2, "S", 0x8300, 8)})), false},
        {CipReply(0x03, 0, TemplateAttributes(0x1234, 1, DefinitionWords(TemplateMembers("Wrap;n:ABC", {{0, 0xC4, 0, "V"}})), 4)), false},
        {CipReply(0x4C, 0, TemplateMembers("Wrap;n:ABC", {{0, 0xC4, 0, "V"}})), false},
    };
    std::string error;
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = RunListing(replies, &error);
    ASSERT_NE(metadata, nullptr) << error;
    EXPECT_EQ(metadata->GetSymbols().at("Msg").m_ElementSize, 41);
    EXPECT_EQ(metadata->FindDefinition(0x300)->m_Name, "Wrap");
}

// Member data in two parts: the second request asks from the bytes received.
TEST(AllenBradleyLogixListing, TemplateMembersInParts)
{
    Bytes const members = TemplateMembers("Pair", {{0, 0xC4, 0, "A"}, {0, 0xC4, 4, "B"}});
    // A member record takes 8 bytes, so a cut after 10 falls two bytes into the record of B. The
    // parts have to be joined before the records are decoded; decoding each part alone would lose
    // B.
    Bytes const first(members.begin(), members.begin() + 10);
    Bytes const second(members.begin() + 10, members.end());
    std::vector<Reply> const replies = {
        {CipReply(0x55, 0, SymbolEntry(1, "P", 0x8300, 8)), false},
        {CipReply(0x03, 0, TemplateAttributes(1, 2, DefinitionWords(members), 8)), false},
        {CipReply(0x4C, 0x06, first), false},
        {CipReply(0x4C, 0, second), false},
    };
    std::vector<std::string> sent;
    std::string error;
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = RunListing(replies, &error, &sent);
    ASSERT_NE(metadata, nullptr) << error;
    // Symbol list, attributes and two member reads make four requests. The check is fatal because
    // sent[3] is read below.
    ASSERT_EQ(sent.size(), 4u);
    unsigned int const size = DefinitionWords(members) * 4 - 20;
    char expected[64];
    // The second request carries offset 10 (0A 00 00 00) and asks only for the remaining size - 10
    // bytes. The high byte of the count is fixed at 00, so the expected text holds only while the
    // remainder is below 256.
    std::snprintf(expected, sizeof expected, "4C 03 20 6C 25 00 00 03 0A 00 00 00 %02X 00", size - 10);
    EXPECT_EQ(sent[3], expected);
    EXPECT_EQ(metadata->FindDefinition(0x300)->FindMember("B")->m_Offset, 4u);
}

// Each case replays valid replies up to the step under test and then one bad reply. The table
// follows the listing's own order: symbol list, template attributes, member data, and last the
// final check for missing types.
TEST(AllenBradleyLogixListing, Failures)
{
    Bytes const wrap = TemplateMembers("Wrap", {{0, 0xC4, 0, "V"}});
    Reply const symbol{CipReply(0x55, 0, SymbolEntry(1, "S", 0x8300, 4)), false};
    Reply const attributes{CipReply(0x03, 0, TemplateAttributes(7, 1, DefinitionWords(wrap), 4)), false};
    Bytes shortAttributes = TemplateAttributes(7, 1, DefinitionWords(wrap), 4);
    // A full reply has 30 bytes: a 2-byte count, four 4-byte id and status pairs, and 12 bytes of
    // values. Cutting it to 28 leaves the last value incomplete.
    shortAttributes.resize(28);
    Bytes badStatus = TemplateAttributes(7, 1, DefinitionWords(wrap), 4);
    // Bytes 0-1 hold the attribute count, 2-3 the first id and 4-5 its status, which is why the
    // edits here and below touch indexes 4, 0 and 2.
    badStatus[4] = 5;   // attribute 1's status
    Bytes threeAttributes = TemplateAttributes(7, 1, DefinitionWords(wrap), 4);
    threeAttributes[0] = 3;
    Bytes unexpected = TemplateAttributes(7, 1, DefinitionWords(wrap), 4);
    unexpected[2] = 3;   // attribute 1 named 3
    // Four words give 4 * 4 - 20 = -4 bytes of member data, so such a size has to be refused
    // before a read length is made from it.
    Bytes tinyDefinition = TemplateAttributes(7, 1, 4, 4);
    Bytes nameless = wrap;
    // One 8-byte member record plus the letters "Wra", with no terminator before the data ends.
    nameless.resize(8 + 3);   // the template name without its end
    // The type 0x8000 marks a structure with template id 0, which none of the replies defines, so
    // one type is still missing at the end.
    Bytes const nested = TemplateMembers("Outer", {{0, 0x8000, 0, "Inner"}});
    Bytes longer = wrap;
    // One byte more than the definition size allows, and so more than was asked for.
    longer.resize(DefinitionWords(wrap) * 4 - 20 + 1, 0);
    struct Case {
        char const* m_What;
        std::vector<Reply> m_Replies;
        std::string m_Error;
    };
    // The two continuation cases guard the step to the next request. An empty part with status
    // 0x06 gives no last instance to go on from, so asking again would repeat the same request.
    // After instance 65535 the next start would be 65536, which does not fit the 16-bit instance
    // field.
    std::vector<Case> const cases = {
        {"an entry shorter than 8 bytes", {{CipReply(0x55, 0, Join({SymbolEntry(1, "A", 0xC4), Bytes{1, 2, 3}})), false}},
         "Reply too short"},
        {"an empty part that says more follow", {{CipReply(0x55, 0x06), false}},
         "The symbol list cannot continue from instance 0"},
        {"a part ending past instance 65535", {{CipReply(0x55, 0x06, SymbolEntry(0xFFFF, "A", 0xC4)), false}},
         "The symbol list cannot continue from instance 65536"},
        {"28 bytes of attributes", {symbol, {CipReply(0x03, 0, shortAttributes), false}},
         "Expected 30 bytes in reply, but received 28 bytes"},
        {"three attributes", {symbol, {CipReply(0x03, 0, threeAttributes), false}},
         "Expected 4 attributes in reply, but received 3 attributes"},
        {"an attribute status", {symbol, {CipReply(0x03, 0, badStatus), false}}, "Read attribute 1 error. AttributeStatus 5"},
        {"an unknown attribute", {symbol, {CipReply(0x03, 0, unexpected), false}}, "Unexpected attribute 3 in reply"},
        {"a definition of 4 words", {symbol, {CipReply(0x03, 0, tinyDefinition), false}},
         "Invalid template definition size 4 for template 0300"},
        {"a name past the data", {symbol, attributes, {CipReply(0x4C, 0, nameless), false}},
         "Template 0300: the template name runs past the 11 bytes received"},
        {"more member data than room", {symbol, attributes, {CipReply(0x4C, 0, longer), false}}, "*"},
        {"a member whose template is never read",
         {symbol, {CipReply(0x03, 0, TemplateAttributes(7, 1, DefinitionWords(nested), 4)), false},
          {CipReply(0x4C, 0, nested), false}},
         "Inconsistent Tag Metadata with 1 missing symbol types"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        std::string error;
        // A failure at any of these steps yields null rather than partly filled metadata.
        EXPECT_EQ(RunListing(c.m_Replies, &error), nullptr);
        // "*" stands for a case where just the presence of an error text is checked, not its
        // wording.
        if (std::string(c.m_Error) != "*")
            EXPECT_EQ(error, c.m_Error);
        else
            EXPECT_FALSE(error.empty());
    }
}

// A second template reply for a template that already has members.
TEST(AllenBradleyLogixListing, DuplicateTemplateIsRefused)
{
    AllenBradleyLogixTagMetadata metadata;
    EXPECT_TRUE(metadata.SetSymbolTemplate(0x300, 7, 1, 4));
    EXPECT_TRUE(metadata.SetSymbolTemplateMember(0x300, 0, "V", 0, 0xC4, 0));
    // Once a member is stored, the template can't be declared again, even with identical values.
    // Index 1 below lies outside the single member declared, and 0x301 was never declared, so both
    // of those calls are refused as well.
    EXPECT_FALSE(metadata.SetSymbolTemplate(0x300, 7, 1, 4));
    EXPECT_FALSE(metadata.SetSymbolTemplateMember(0x300, 1, "W", 0, 0xC4, 0));
    EXPECT_FALSE(metadata.SetSymbolTemplateName(0x301, "X"));
}

// One attribute failing does not fail the whole read. Attribute 4 answers with status 8, yet the
// transaction succeeds and its value is reported as 0, which the data alone can't tell from a real
// zero.
TEST(AllenBradleyLogixListing, ClassAC)
{
    Bytes data;
    PutLE(data, 5, 2);
    // Value widths differ by attribute and are not part of the reply, so the reader has to know
    // them: 2 bytes for 1 and 2, 4 bytes for 3 and 10. The failed attribute has no value bytes at
    // all; skipping any there would misplace attribute 10.
    for (auto [id, status, value, width] :
         {std::tuple<int, int, uint32_t, int>{1, 0, 0x1234, 2}, {2, 0, 0xABCD, 2}, {3, 0, 0x01020304, 4},
          {4, 8, 0, 0}, {10, 0, 0xCAFEF00D, 4}}) {
        PutLE(data, id, 2);
        PutLE(data, status, 2);
        PutLE(data, value, width);
    }
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransLogixReadClassAC read(host, {1, 1}, LogixParameters(), tns, nullptr);
    TransactionRun const run = RunTransaction(read, {{CipReply(0x03, 0, data), false}});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_EQ(CipOf(run.m_Sent[0]), "03 02 20 AC 24 01 05 00 01 00 02 00 03 00 04 00 0A 00");
    EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
    // The log shows the width of each value: four hex digits for the first two, eight for the
    // others, including the failed one.
    EXPECT_TRUE(Logged(host, "Class AC Data = 1234-ABCD-01020304-00000000-CAFEF00D"));
    AllenBradleyTransLogixReadClassAC::ClassACData const expected{0x1234, 0xABCD, 0x01020304, 0, 0xCAFEF00D};
    EXPECT_EQ(read.GetClassACData(), expected);
}

// Splits a tag address into the symbol to read and the place of the tag inside it. Code 22 is an
// unknown symbol, 24 an index that is missing or not allowed, 26 a member of something that is not
// a structure, and 27 an unknown member. The offset counts from the addressed element, not from
// the start of the array: Tanks[1].Data[2] gives 8 + 2 * 4 = 16, without the 116 bytes of
// Tanks[0]. Bit is -1 unless the tag is a BOOL inside a structure.
TEST(AllenBradleyLogixMetadata, FindDataAddress)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = Controller();
    ASSERT_NE(metadata, nullptr);
    struct Case {
        char const* m_Address;
        int m_Code;
        char const* m_Symbol;
        uint16_t m_Type;
        uint32_t m_Size;
        uint32_t m_Offset;
        int m_Bit;
    } const cases[] = {
        {"Nothing", 22, "", 0, 0, 0, 0},
        {"Count[1]", 24, "", 0, 0, 0, 0},
        {"Tanks.Level", 24, "", 0, 0, 0, 0},
        {"Count.Value", 26, "", 0, 0, 0, 0},
        {"Tank.Missing", 27, "", 0, 0, 0, 0},
        {"Tank.Level.X", 26, "", 0, 0, 0, 0},
        {"count", 0, "count", 0xC4, 4, 0, -1},
        {"Speeds[3]", 0, "Speeds[3]", 0xCA, 4, 0, -1},
        {"Tank", 0, "Tank", 0x1F01, 116, 0, -1},
        {"Tank.Alarm", 0, "Tank", 0xC1, 1, 4, 3},
        {"Tanks[1].Data[2]", 0, "Tanks[1]", 0xC4, 4, 16, -1},
        {"Tank.Valve.Pos", 0, "Tank", 0xC3, 2, 22, -1},
        {"Tank.Valve.Open", 0, "Tank", 0xC1, 1, 20, 0},
        {"Tank.Label", 0, "Tank", 0x0FCE, 88, 28, -1},
        {"Cube[1,2,3]", 0, "Cube[1,2,3]", 0xC4, 4, 0, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Address);
        // The symbol address keeps the caller's spelling, so "count" prints as "count" although
        // the symbol is named Count. Its index stays with it, while member names are left out.
        DataAddressABLogixTag symbolAddress;
        uint32_t instance = 0;
        AllenBradleyLogixTypeInfo symbolType;
        AllenBradleyLogixTypeInfo tagType;
        // 99 is not expected in any row, so an output left unset on success shows up as a
        // mismatch.
        uint32_t offset = 99;
        int bit = 99;
        int const code = metadata->FindDataAddress(Parse(c.m_Address), symbolAddress, instance, symbolType, tagType,
                                                   offset, bit);
        EXPECT_EQ(code, c.m_Code);
        // Only the code is checked for a failed lookup; the zeros in those rows are fillers.
        if (code != 0)
            continue;
        EXPECT_EQ(Print(symbolAddress), c.m_Symbol);
        EXPECT_EQ(tagType.m_Type, c.m_Type);
        EXPECT_EQ(tagType.m_Size, c.m_Size);
        EXPECT_EQ(offset, c.m_Offset);
        EXPECT_EQ(bit, c.m_Bit);
    }
}

// Here the offset counts from a given base address, which must be a leading part of the tag.
// Tank.Valve.Pos lies at 22 in Tank and Valve at 20, so relative to Tank.Valve it is 2. A tag
// outside the base gives 28, also when only the index differs, as with Tanks[1] and Tanks[0]. An
// unknown member below a matching base still gives 27.
TEST(AllenBradleyLogixMetadata, FindRelativeDataAddress)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = Controller();
    ASSERT_NE(metadata, nullptr);
    struct Case {
        char const* m_Symbol;
        char const* m_Tag;
        int m_Code;
        uint16_t m_Type;
        uint32_t m_Offset;
        int m_Bit;
    } const cases[] = {
        {"Tank.Valve", "Tank.Valve.Pos", 0, 0xC3, 2, -1},
        {"Tank.Valve", "Tank.Valve.Open", 0, 0xC1, 0, 0},
        {"Tanks[1]", "Tanks[1].Data[1]", 0, 0xC4, 12, -1},
        {"Tank.Valve", "Tank.Level", 28, 0, 0, 0},
        {"Tanks[1]", "Tanks[0].Level", 28, 0, 0, 0},
        {"Tank.Valve", "Tank.Valve.Nope", 27, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.m_Symbol) + " / " + c.m_Tag);
        AllenBradleyLogixTypeInfo type;
        uint32_t offset = 99;
        int bit = 99;
        EXPECT_EQ(metadata->FindRelativeDataAddress(Parse(c.m_Symbol), Parse(c.m_Tag), type, offset, bit), c.m_Code);
        if (c.m_Code != 0)
            continue;
        EXPECT_EQ(type.m_Type, c.m_Type);
        EXPECT_EQ(offset, c.m_Offset);
        EXPECT_EQ(bit, c.m_Bit);
    }
}

TEST(AllenBradleyLogixMetadata, DumpInformation)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = Controller();
    ASSERT_NE(metadata, nullptr);
    std::vector<std::string> lines;
    metadata->DumpInformation([&](std::string const& line) { lines.push_back(line); });
    // Compares whole lines, so tabs and hex digits must match exactly, but neither the order nor
    // extra lines are checked.
    auto has = [&](std::string const& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (char const* line : {"VAR Count : DINT, InstanceID 0011", "VAR Speeds : Array [0..9] Of REAL, InstanceID 0013",
                             "VAR Cube : Array [0..1,0..2,0..3] Of DINT, InstanceID 0030",
                             "VAR Tanks : Array [0..1] Of Tank, InstanceID 0022",
                             "STRUCT Tank, InstanceID 0100, StructureHandle 1F01, Size 116", "\tAlarm : BOOL:3",
                             "\tData : Array [0..2] Of DINT", "\tValve : Valve", "\tLabel : STRING"})
        EXPECT_TRUE(has(line)) << line;
}

// Dimensions come from the controller's reply as 32-bit counts: every one
// prints as its upper bound, the largest too.
TEST(AllenBradleyLogixMetadata, DumpInformationPrintsEveryDimension)
{
    // The limits need a signed type wider than 32 bits: 0xFFFFFFFF must print as 4294967294, which
    // a signed 32-bit value can't hold, and a count of 0 must print as -1, which an unsigned one
    // would wrap. Bits 13 and 14 of the type give the number of dimensions, 1 for 0x20C4 and 3 for
    // 0x60C4, so the unused zeros in the first rows are not printed.
    struct Case {
        uint32_t dimensions[3];
        uint16_t type;
        char const* line;
    } const cases[] = {
        {{0x80000000u, 0, 0}, 0x20C4, "VAR Big : Array [0..2147483647] Of DINT, InstanceID 0040"},
        {{0xFFFFFFFFu, 0, 0}, 0x20C4, "VAR Big : Array [0..4294967294] Of DINT, InstanceID 0040"},
        {{2, 0x80000000u, 0xFFFFFFFFu}, 0x60C4, "VAR Big : Array [0..1,0..2147483647,0..4294967294] Of DINT, InstanceID 0040"},
        {{0, 0, 0}, 0x20C4, "VAR Big : Array [0..-1] Of DINT, InstanceID 0040"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        AllenBradleyLogixTagMetadata metadata;
        // Adds the symbol directly, without a listing. With no templates present, the dump
        // consists of this one line.
        metadata.AddSymbol(0x40, "Big", c.type, 4, c.dimensions);
        std::vector<std::string> lines;
        metadata.DumpInformation([&](std::string const& line) { lines.push_back(line); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

// Flattens each entry to "+2 Tank=Tank": plus for a branch or minus for a leaf, the icon number,
// the shown text, and the full address behind it.
std::vector<std::string> Entries(CTagPropertyEnumeration const& entries)
{
    std::vector<std::string> texts;
    for (CTagPropertyEnumeration::EnumValue const& value : entries.GetEnumValues())
        texts.push_back(std::string(value.m_bBranch ? "+" : "-") + std::to_string(value.m_Icon) + " " +
                        value.m_DisplayText + "=" + value.m_ValueText);
    return texts;
}

TEST(AllenBradleyLogixMetadata, Browse)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = Controller();
    ASSERT_NE(metadata, nullptr);
    // The position is the value text of an entry, so passing one back opens the next level. A
    // fresh enumeration per call keeps results from adding up.
    auto browse = [&](std::string const& position) {
        CTagPropertyEnumeration entries;
        metadata->BrowseItems(position, entries);
        return Entries(entries);
    };
    // Branches come before leaves. Symbols are in name order within each group, whereas the
    // members of Tank below keep an order that is not alphabetical.
    EXPECT_EQ(browse(""), (std::vector<std::string>{"+2 Cube=Cube", "+2 Name=Name", "+2 Speeds=Speeds",
                                                    "+2 Tank=Tank", "+2 Tanks=Tanks", "-5 Count=Count",
                                                    "-9 Msg=Msg"}));
    std::vector<std::string> const cube = browse("Cube");
    // 2 * 3 * 4 = 24 elements, with the last index running fastest. Entry 5 is therefore 0 * 12 +
    // 1 * 4 + 1, or [0,1,1].
    ASSERT_EQ(cube.size(), 24u);
    EXPECT_EQ(cube.front(), "-5 [0,0,0]=Cube[0,0,0]");
    EXPECT_EQ(cube[5], "-5 [0,1,1]=Cube[0,1,1]");
    EXPECT_EQ(cube.back(), "-5 [1,2,3]=Cube[1,2,3]");
    EXPECT_EQ(browse("Tanks"), (std::vector<std::string>{"+2 [0]=Tanks[0]", "+2 [1]=Tanks[1]"}));
    // Label appears twice: as a branch that can be opened into the string structure and as a leaf
    // that selects the string itself.
    EXPECT_EQ(browse("Tank"),
              (std::vector<std::string>{"+2 Data=Tank.Data", "+2 Valve=Tank.Valve", "+2 Label=Tank.Label",
                                        "-8 Level=Tank.Level", "-4 ZZZZZZZZZZTank4=Tank.ZZZZZZZZZZTank4",
                                        "-7 Alarm=Tank.Alarm", "-9 Label=Tank.Label"}));
    EXPECT_EQ(browse("Tanks[1].Data"),
              (std::vector<std::string>{"-5 [0]=Tanks[1].Data[0]", "-5 [1]=Tanks[1].Data[1]", "-5 [2]=Tanks[1].Data[2]"}));
    EXPECT_EQ(browse("Tank.Valve").size(), 3u);
    // An unknown member, an unknown symbol and a plain value with nothing below it all give an
    // empty list.
    EXPECT_EQ(browse("Tank.Nope"), std::vector<std::string>{});
    EXPECT_EQ(browse("Nothing"), std::vector<std::string>{});
    EXPECT_EQ(browse("Count"), std::vector<std::string>{});

    CTagPropertyEnumeration path;
    // The path has one entry per step from the root, and an index counts as a step of its own. The
    // shown text is only that step, while the value is the whole address up to it.
    metadata->GetBrowsePath("Tanks[1].Level", path);
    EXPECT_EQ(Entries(path), (std::vector<std::string>{"+2 Tanks=Tanks", "+2 [1]=Tanks[1]", "-8 Level=Tanks[1].Level"}));
    CTagPropertyEnumeration indexed;
    metadata->GetBrowsePath("Tank.Data[2]", indexed);
    EXPECT_EQ(Entries(indexed),
              (std::vector<std::string>{"+2 Tank=Tank", "+2 Data=Tank.Data", "-5 [2]=Tank.Data[2]"}));
}

} // namespace ZV_TEST_FILE_ID
