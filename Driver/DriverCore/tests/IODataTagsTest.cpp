/*
 * Exercises the I/O data tags against a fake data source that records the calls it gets, so a test
 * can state exactly which reads and writes reached it. The fixture's Make creates, configures and
 * attaches a tag; item values are then set on the source and a scan or a WriteValue command is
 * run. TakeCalls hands over the recorded calls and clears them, so tests use it to drop calls from
 * their preparation. The last tests need no source and look at the configuration layout, the data
 * source text and the BCD coding alone.
 */
#include "ClientAccessContext.h"
#include "FakeIODataSource.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "IODataTags.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObject.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVPropertyBool.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

CZVTimestamp At(int64_t ms)
{
    CZVTimestamp time;
    time.SetVMTimeMS(ms);
    return time;
}

// An I/O tag "Plant.Tag" of a type, read from the fake source
// "Plant.Source" (attached as the collection would attach it).
struct IOTag : ::testing::Test {
    // Declared first and so destroyed last: the source and the tags are created with a reference
    // to it.
    CRecordingCollection collection;
    std::unique_ptr<FakeIODataSourceTag> source = FakeIODataSourceTag::Create(collection, "Plant.Source");
    std::unique_ptr<CBaseTagDataPoint> tag;
    // Borrowed, not owned. It has to be set before Make, which copies it into the creation
    // context, and a tag made with it must be gone before the index is.
    CHistoricDataIndex* history = nullptr;   // given to the tags made

    // Creates a tag, configures it and then attaches it to the source unless told otherwise. The
    // tag replaces the one made before, so a reference from an earlier call is no longer valid.
    CBaseTagDataPoint& Make(MetadataTagType const& type, std::map<std::string, CValue> values, bool attach = true,
                            char const* name = "Plant.Tag")
    {
        TagCreationContext context{collection, type, name};
        context.m_pHistoricDataIndex = history;
        tag.reset(dynamic_cast<CBaseTagDataPoint*>(type.GetCreatable()->CreateTag(context)));
        EXPECT_NE(tag, nullptr);
        // emplace leaves an existing key alone, so these two lines are defaults: a test that
        // passes its own IOItemName or AllowControls keeps it.
        values.emplace("IOItemName", CValue("Item", ET_WSTRING));
        values.emplace("AllowControls", CValue(true));
        Configure(values);
        if (attach)
            EXPECT_TRUE(tag->AttachToParent("IODataSource", source.get()));
        // Drops the calls caused by configuring and attaching, so a test sees what happened after
        // Make.
        source->TakeCalls();
        return *tag;
    }
    // Builds a complete configuration from the given values. A field left out does not carry over
    // from an earlier call, so a test that changes one field has to repeat the others it depends
    // on.
    void Configure(std::map<std::string, CValue> const& values)
    {
        MetadataTagMemoryLayout const layout(378, tag->GetMetadataTagType());
        tag->ChangeConfiguration(TagConfigChangeClientEdit, BuildTagConfiguration(layout, 0, values));
    }
    // Runs "WriteValue" as an operator with the Write right; the completion
    // code, whether it finished at once and the request's messages.
    struct Outcome {
        // Also 0 for a write that is still pending, so it has to be read together with finished.
        uint8_t code;
        bool finished;
        std::string messages;
    };
    // Issues the command and collects the outcome at once. For a write still pending this is the
    // state just after sending, not the final result.
    Outcome Write(CValue const& value)
    {
        CClientAccessContext const context("Operator", DataPointWriteRight);
        auto* request = new TaskQueueReqTagCommand(context, tag->GetFullName(), "WriteValue", 1, &value, nullptr, {});
        Outcome outcome;
        // False when the source has taken the write but not completed it.
        outcome.finished = tag->ExecuteTagCommand(request);
        outcome.code = request->GetCompletionCode();
        request->GetMessages().GetConsolidatedOutputLogText(outcome.messages);
        // The code and the messages have been copied by now, so the request can go.
        request->Release();
        return outcome;
    }
    // The cast is unchecked, so this may be called just after Make was given the analog type.
    double AnalogValue() const { return static_cast<CBaseTagDataPointAnalog&>(*tag).GetValue(); }
};

// The analog configuration of a raw format and scaling.
std::map<std::string, CValue> Analog(unsigned type, unsigned conversion, double rmin, double rmax, double smin,
                                     double smax)
{
    // The type codes as the tests use them: 0, 1 and 2 are 16-bit unsigned, signed and BCD, 3, 4
    // and 5 the same in 32 bits, 6 and 7 the 32-bit and 64-bit floats. Conversion 0 leaves the
    // number unscaled, 1 is linear and 2 takes the square root. The casts make these two one-byte
    // values.
    return {{"IOItemType", CValue(static_cast<unsigned char>(type))},
            {"RawScaleConversion", CValue(static_cast<unsigned char>(conversion))},
            {"RawScaleMin", CValue(rmin)},
            {"RawScaleMax", CValue(rmax)},
            {"MinScale", CValue(smin)},
            {"MaxScale", CValue(smax)}};
}

// Each row gives the source a raw item, runs one scan and checks the call made, the converted
// value, the quality and the time. The call shows the width: the 16-bit formats read a WORD, the
// 32-bit integers a DWORD and the floats a REAL or an LREAL.
TEST_F(IOTag, AnalogReadsConvertTheRawFormatAndScale)
{
    // Worked numbers: the square root of 100 on a raw range of 0 to 400 is that of a quarter, 0.5,
    // which on a scale to 10 gives 5. A raw 50 below the minimum of 100 gives 0, as a negative
    // number has no root. Linear scaling does not clamp, so 200 on a range to 100 gives 20. The
    // BCD digits of 0x00AF count as 10 and 15, so 10 * 10 + 15 is 115. The unknown type drops the
    // bits above 16, which turns 0x1FFFF into 65535.
    struct Row {
        char const* what;
        unsigned type, conversion;
        double rmin, rmax, smin, smax;
        bool bits;   // raw given as bits, else as a number
        uint64_t rawBits;
        double rawNumber;
        char const* read;
        double value;
    } const rows[] = {
        {"linear", 0, 1, 0, 65535, 0, 100, true, 32768, 0, "read WORD Item", 32768 * 100.0 / 65535},
        {"square root", 0, 2, 0, 400, 0, 10, true, 100, 0, "read WORD Item", 5},
        {"square root below the raw minimum", 0, 2, 100, 500, 0, 10, true, 50, 0, "read WORD Item", 0},
        {"linear, raw beyond the range extrapolates", 0, 1, 0, 100, 0, 10, true, 200, 0, "read WORD Item", 20},
        {"16-bit signed", 1, 0, 0, 65535, 0, 100, true, 0xFFFF, 0, "read WORD Item", -1},
        {"16-bit BCD", 2, 0, 0, 65535, 0, 100, true, 0x1234, 0, "read WORD Item", 1234},
        {"16-bit BCD nibbles above 9", 2, 0, 0, 65535, 0, 100, true, 0x00AF, 0, "read WORD Item", 115},
        {"32-bit unsigned", 3, 0, 0, 65535, 0, 100, true, 0xFFFFFFFF, 0, "read DWORD Item", 4294967295.0},
        {"32-bit signed", 4, 0, 0, 65535, 0, 100, true, 0xFFFFFFFE, 0, "read DWORD Item", -2},
        {"32-bit BCD", 5, 0, 0, 65535, 0, 100, true, 0x00123456, 0, "read DWORD Item", 123456},
        {"32-bit float", 6, 0, 0, 65535, 0, 100, false, 0, 0.1, "read REAL Item", static_cast<double>(0.1f)},
        {"64-bit float", 7, 0, 0, 65535, 0, 100, false, 0, 0.1, "read LREAL Item", 0.1},
        {"unknown type reads as 16-bit unsigned", 9, 0, 0, 65535, 0, 100, true, 0x1FFFF, 0, "read WORD Item",
         65535},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Make(g_IODataTagAnalog, Analog(row.type, row.conversion, row.rmin, row.rmax, row.smin, row.smax));
        if (row.bits)
            source->SetItemBits("Item", row.rawBits);
        else
            source->SetItem("Item", row.rawNumber);
        // Error code 0, quality 192 and the time have to be in place before the scan, which passes
        // them on to the tag.
        source->SetReadResult(0, 192, At(5000));
        source->UpdateTagsAfterGoodScan();
        EXPECT_EQ(source->TakeCalls(), std::vector<std::string>{row.read});
        EXPECT_DOUBLE_EQ(AnalogValue(), row.value);
        EXPECT_EQ(tag->GetQuality(), 192);
        EXPECT_EQ(tag->GetTimeMS(), 5000);
        EXPECT_EQ(tag->GetTagConfigErrorCode(), 0);
    }
}

// A write sends the raw value the item type holds; a value the type cannot
// hold (a fraction unscaled, a number outside its range, NaN) is refused
// before anything is sent, never wrapped, saturated or cut.
TEST_F(IOTag, AnalogWritesSendTheRawValueOrAreRefused)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // A name for null, so that the rows say what they expect.
    char const* const refused = nullptr;
    // Worked numbers: linear 50 of 100 on a range to 65535 is 32767.5, sent as 32767. Square root
    // scaling is undone by squaring: 5 of 10 is 0.5, squared 0.25, times 400 is 100. BCD 1234
    // becomes 0x1234, or 4660. For 12345 the top nibble holds 12, giving 0xC345, or 49989, while
    // 16000 would need 16 there. Linear 150 would give 98302.5, more than a WORD holds.
    struct Row {
        char const* what;
        unsigned type, conversion;
        double rmin, rmax, smin, smax;
        double value;
        char const* sent; // null: refused
    } const rows[] = {
        {"linear truncates", 0, 1, 0, 65535, 0, 100, 50, "write WORD Item 32767"},
        {"square root", 0, 2, 0, 400, 0, 10, 5, "write WORD Item 100"},
        {"linear beyond the item's range", 0, 1, 0, 65535, 0, 100, 150, refused},
        {"16-bit unsigned above its range", 0, 0, 0, 65535, 0, 100, 70000, refused},
        {"16-bit unsigned, a fraction", 0, 0, 0, 65535, 0, 100, 2.5, refused},
        {"16-bit signed", 1, 0, 0, 65535, 0, 100, -1, "write WORD Item 65535"},
        {"16-bit signed below its range", 1, 0, 0, 65535, 0, 100, -32769, refused},
        {"16-bit BCD", 2, 0, 0, 65535, 0, 100, 1234, "write WORD Item 4660"},
        {"16-bit BCD above 9999 keeps the thousands in the top nibble", 2, 0, 0, 65535, 0, 100, 12345,
         "write WORD Item 49989"},
        {"16-bit BCD above what the top nibble holds", 2, 0, 0, 65535, 0, 100, 16000, refused},
        {"32-bit unsigned", 3, 0, 0, 65535, 0, 100, 4294967295.0, "write DWORD Item 4294967295"},
        {"32-bit unsigned, a fraction", 3, 0, 0, 65535, 0, 100, 2.9, refused},
        {"32-bit unsigned above its range", 3, 0, 0, 65535, 0, 100, 5e9, refused},
        {"32-bit unsigned, a negative number", 3, 0, 0, 65535, 0, 100, -3, refused},
        {"NaN", 3, 0, 0, 65535, 0, 100, nan, refused},
        {"32-bit signed", 4, 0, 0, 65535, 0, 100, -2, "write DWORD Item 4294967294"},
        {"32-bit signed, a fraction", 4, 0, 0, 65535, 0, 100, -2.9, refused},
        {"32-bit signed below its range", 4, 0, 0, 65535, 0, 100, -1e12, refused},
        {"32-bit BCD", 5, 0, 0, 65535, 0, 100, 123456, "write DWORD Item 1193046"},
        {"32-bit BCD above eight digits", 5, 0, 0, 65535, 0, 100, 123456789, refused},
        {"32-bit float", 6, 0, 0, 65535, 0, 100, 0.1, "write REAL Item 0.10000000149011612"},
        {"32-bit float beyond its range", 6, 0, 0, 65535, 0, 100, 1e300, refused},
        {"64-bit float", 7, 0, 0, 65535, 0, 100, 0.1, "write LREAL Item 0.10000000000000001"},
        {"unknown type writes as 16-bit unsigned", 9, 0, 0, 65535, 0, 100, 7, "write WORD Item 7"},
        {"unknown type, above 16 bits", 9, 0, 0, 65535, 0, 100, 70000, refused},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Make(g_IODataTagAnalog, Analog(row.type, row.conversion, row.rmin, row.rmax, row.smin, row.smax));
        // A write that completes at once is followed by a read. Keeping it pending leaves the
        // write as the one recorded call, and finished then tells a sent write from a refused one.
        source->SetWritesFinishAtOnce(false);
        Outcome const outcome = Write(CValue(row.value));
        // Compares pointers, which works because refused is null and the other rows point to a
        // text.
        if (row.sent == refused) {
            EXPECT_TRUE(outcome.finished);
            EXPECT_EQ(outcome.code, TagCompletionOutOfRange);
            EXPECT_NE(outcome.messages.find("cannot be written as"), std::string::npos) << outcome.messages;
            // The refusal must come before the source is involved, so no call may have been
            // recorded.
            EXPECT_TRUE(source->TakeCalls().empty());
        } else {
            EXPECT_FALSE(outcome.finished);
            EXPECT_EQ(outcome.code, 0) << outcome.messages;
            EXPECT_EQ(source->TakeCalls(), std::vector<std::string>{row.sent});
        }
    }
}

// Scaling divides by the raw range, which is empty when both ends are 10. The error therefore
// belongs to the conversions that scale, and the tag has to keep its last value while it shows the
// error.
TEST_F(IOTag, EqualRawEndsWithScalingAreAConfigurationError)
{
    for (unsigned conversion : {1u, 2u}) {
        SCOPED_TRACE(conversion);
        // Starts with conversion 0 and the same equal ends. That is accepted, and the raw 40 is
        // shown unscaled, which gives a value to hold on to.
        Make(g_IODataTagAnalog, Analog(0, 0, 10, 10, 0, 100));
        source->SetItemBits("Item", 40);
        source->UpdateTagsAfterGoodScan();
        ASSERT_DOUBLE_EQ(AnalogValue(), 40);
        // The raw ends stay as they were and the conversion changes, so the error comes from the
        // conversion now in use.
        Configure({{"IOItemName", CValue("Item", ET_WSTRING)},
                   {"IOItemType", CValue(static_cast<unsigned char>(0))},
                   {"RawScaleConversion", CValue(static_cast<unsigned char>(conversion))},
                   {"RawScaleMin", CValue(10.0)},
                   {"RawScaleMax", CValue(10.0)}});
        EXPECT_DOUBLE_EQ(AnalogValue(), 40);
        EXPECT_EQ(tag->GetTagConfigErrorCode(), IOTagErrorRawScale);
        // The quality drops to 4 although the value is kept.
        EXPECT_EQ(tag->GetQuality(), 4);
    }
}

// With an engineering range of 50 to 50, undoing the scale would divide by zero. Below the minimum
// the square root has another problem: -5 on 0 to 10 is -0.5, whose square times 400 is the same
// raw 100 that 5 gives, so the source would receive a value that reads back as 5.
TEST_F(IOTag, ScaledWritesWithoutAnInverseAreRefusedBeforeTheyAreSent)
{
    struct Row {
        char const* what;
        unsigned conversion;
        double smin, smax, value;
        char const* message;
    } const rows[] = {
        {"linear, empty engineering range", 1, 50, 50, 50, "configuration error 7"},
        {"square root, empty engineering range", 2, 50, 50, 50, "configuration error 7"},
        {"square root below the engineering minimum", 2, 0, 10, -5, "outside the scale"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Make(g_IODataTagAnalog, Analog(0, row.conversion, 0, 400, row.smin, row.smax));
        Outcome const outcome = Write(CValue(row.value));
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.code, 2);
        EXPECT_NE(outcome.messages.find(row.message), std::string::npos) << outcome.messages;
        EXPECT_TRUE(source->TakeCalls().empty());
    }
}

// Only a write that goes to the source is kept in the tag's history.
TEST_F(IOTag, RefusedWritesLeaveNoHistory)
{
    // The index is declared after the folder and the error summary it uses, and so is destroyed
    // before them.
    ZVTestTempDir folder;
    HistoricTableErrorSummary errors;
    CHistoricDataIndex index(ZVFileSystem::GetInstance(), &errors, nullptr);
    ASSERT_TRUE(index.InitialiseHistoricData(CZVFilePath(folder.Path())));
    // From here on Make gives the index to the tags it creates.
    history = &index;
    struct Row {
        // Each row has its own tag name, so a table found in the index can come from that row's
        // write alone.
        char const* name;
        double value;
        bool attached;
        uint8_t code;
    } const rows[] = {
        {"Plant.Sent", 5, true, 0},
        {"Plant.BelowMinimum", -5, true, 2},
        {"Plant.Unattached", 5, false, 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Square root scaling on 0 to 10, which makes -5 a refused value while 5 can be sent.
        std::map<std::string, CValue> values = Analog(0, 2, 0, 400, 0, 10);
        values.emplace("HistoricEnable", CValue(true));
        Make(g_IODataTagAnalog, values, row.attached, row.name);
        EXPECT_EQ(Write(CValue(row.value)).code, row.code);
        // The table exists once something was recorded under the name, so null stands for no
        // history. A table that is returned carries a reference, released below.
        CHistoricDataTable* table = index.GetHistoricTable(row.name);
        EXPECT_EQ(table != nullptr, row.code == 0);
        if (table != nullptr)
            table->Release();
        // The tag was created with the index, which is local to this test, so it is destroyed here
        // and not left to the fixture.
        tag.reset();
    }
}

// The inversion has to work in both directions: a raw 1 reads as false, and writing true sends
// false. If one side were missed, a written value would read back as its opposite.
TEST_F(IOTag, DigitalInversionAppliesToReadsAndWrites)
{
    Make(g_IODataTagDigital, {{"RawValueInvert", CValue(true)}});
    source->SetItemBits("Item", 1);
    source->UpdateTagsAfterGoodScan();
    EXPECT_FALSE(static_cast<CBaseTagDataPointDigital&>(*tag).GetValue());
    // Removes the scan's read from the record, so that the write is the one call left.
    source->TakeCalls();
    source->SetWritesFinishAtOnce(false);
    EXPECT_EQ(Write(CValue(true)).code, 0);
    EXPECT_EQ(source->TakeCalls(), std::vector<std::string>{"write BOOL Item false"});
}

// Writes one value of each kind and checks that the item type in the call matches the tag. The
// kinds are separate paths, so a wrong width would show either in the call text or in the size in
// bits.
TEST_F(IOTag, EachKindReadsAndWritesItsType)
{
    struct Row {
        MetadataTagType const* type;
        CValue written;
        char const* read;
        char const* sent;
        unsigned int bits;
    } const rows[] = {
        {&g_IODataTagDword, CValue(70000u), "read DWORD Item", "write DWORD Item 70000", 32},
        {&g_IODataTagLword, CValue(1ULL << 40, ET_ULINT), "read LWORD Item", "write LWORD Item 1099511627776", 64},
        {&g_IODataTagWord, CValue(static_cast<unsigned short>(9)), "read WORD Item", "write WORD Item 9", 16},
        {&g_IODataTagString, CValue("Pump on", ET_WSTRING), "read WSTRING Item", "write WSTRING Item Pump on", 256},
        {&g_IODataTagDigital, CValue(true), "read BOOL Item", "write BOOL Item true", 1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        // An empty map is enough, as Make fills in the item name and allows controls.
        Make(*row.type, {});
        EXPECT_EQ(tag->GetIODataSizeInBits(), row.bits);
        // A write that finishes at once is read back.
        Outcome const outcome = Write(row.written);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        // The order counts: the write comes first, then the read that fetches the value back.
        EXPECT_EQ(source->TakeCalls(), (std::vector<std::string>{row.sent, row.read}));
    }
    // A text with a character outside ASCII has to arrive unchanged.
    auto& text = static_cast<CBaseTagDataPointString&>(Make(g_IODataTagString, {}));
    source->SetItemText("Item", "Ünits");
    source->UpdateTagsAfterGoodScan();
    EXPECT_EQ(text.GetValue(), "Ünits");
}

// A text longer than the tag holds (160 UTF-16 units) is refused before it
// reaches the source: nothing is written, the value read stays. One of 160
// is written whole.
TEST_F(IOTag, AStringTagWritesOnlyATextItHoldsWhole)
{
    auto& text = static_cast<CBaseTagDataPointString&>(Make(g_IODataTagString, {}));
    source->SetItemText("Item", "read");
    source->UpdateTagsAfterGoodScan();
    // Drops the scan's read, so the check for an empty record below speaks of the write alone.
    source->TakeCalls();
    // One character over the limit. Each x is one UTF-16 unit, so the string's length equals the
    // number of units.
    Outcome const refused = Write(CValue(std::string(161, 'x')));
    EXPECT_EQ(refused.code, TagCompletionOutOfRange);
    EXPECT_NE(refused.messages.find("a text of 161 UTF-16 units is longer than the 160 a string tag holds"),
              std::string::npos)
        << refused.messages;
    EXPECT_TRUE(source->TakeCalls().empty());
    // The earlier value must survive the refusal, neither cleared nor replaced by a shortened
    // text.
    EXPECT_EQ(text.GetValue(), "read");
    Outcome const written = Write(CValue(std::string(160, 'x')));
    EXPECT_EQ(written.code, 0) << written.messages;
    // The write carries the 160 characters uncut, followed by the usual read back.
    EXPECT_EQ(source->TakeCalls(),
              (std::vector<std::string>{"write WSTRING Item " + std::string(160, 'x'), "read WSTRING Item"}));
}

TEST_F(IOTag, AnalogDataSizeFollowsTheRawFormat)
{
    // Indexed by the type code: 0 to 2 take 16 bits, 3 to 6 take 32 and 7 takes 64. The last entry
    // is for code 8, which has no format and reports 0.
    unsigned int const bits[] = {16, 16, 16, 32, 32, 32, 32, 64, 0};
    for (unsigned type = 0; type < 9; ++type) {
        Make(g_IODataTagAnalog, Analog(type, 0, 0, 1, 0, 1));
        EXPECT_EQ(tag->GetIODataSizeInBits(), bits[type]) << type;
    }
    // This tag is neither configured nor attached, and it reports 16 bits, where the configured
    // string tag in the test above reports 256.
    TagCreationContext context{collection, g_IODataTagString, "Plant.Loose"};
    std::unique_ptr<CBaseTag> loose(g_IODataTagString.GetCreatable()->CreateTag(context));
    EXPECT_EQ(static_cast<CBaseTagDataPoint&>(*loose).GetIODataSizeInBits(), 16u);
}

// A pushed value arrives without a read of the item, yet it goes through the same scaling and
// inversion. 500 on a raw range of 0 to 1000 with a scale to 100 shows as 50, and 7 counts as true
// for a digital tag, or false when inverted.
TEST_F(IOTag, PushedValuesConvertToTheKind)
{
    struct Row {
        MetadataTagType const* type;
        std::map<std::string, CValue> configuration;
        CValue pushed;
        int error;   // 0: the value is taken
        char const* shown;
    } const rows[] = {
        {&g_IODataTagAnalog, Analog(0, 1, 0, 1000, 0, 100), CValue(500), 0, "50.000000"},
        {&g_IODataTagAnalog, {}, CValue("x", ET_WSTRING), IOTagErrorNotConvertible, ""},
        {&g_IODataTagDigital, {}, CValue(7), 0, "1"},
        {&g_IODataTagDigital, {{"RawValueInvert", CValue(true)}}, CValue(7), 0, "0"},
        {&g_IODataTagDword, {}, CValue(123456u), 0, "123456"},
        {&g_IODataTagDword, {}, CValue("many", ET_WSTRING), IOTagErrorNotConvertible, ""},
        {&g_IODataTagWord, {}, CValue(static_cast<unsigned short>(5)), 0, "5"},
        {&g_IODataTagLword, {}, CValue(1ULL << 40, ET_ULINT), 0, "1099511627776"},
        {&g_IODataTagString, {}, CValue("abc", ET_STRING), 0, "abc"},
        {&g_IODataTagString, {}, CValue(42), 0, "42"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        Make(*row.type, row.configuration);
        tag->PushVQT(false, row.pushed, 192, At(7000));
        EXPECT_EQ(tag->GetTagConfigErrorCode(), row.error);
        // A value that cannot be converted sets the error and quality 4, and the row ends here,
        // because there is no new value to compare.
        if (row.error != 0) {
            EXPECT_EQ(tag->GetQuality(), 4);
            continue;
        }
        EXPECT_EQ(tag->GetQuality(), 192);
        EXPECT_EQ(tag->GetTimeMS(), 7000);
        std::string shown;
        // Tries the kinds in turn to reach the typed GetValue. to_string prints a double with six
        // decimals, which is why the analog row expects 50.000000.
        if (auto* t = dynamic_cast<CBaseTagDataPointAnalog*>(tag.get()))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointDigital*>(tag.get()))
            shown = t->GetValue() ? "1" : "0";
        else if (auto* t = dynamic_cast<CBaseTagDataPointDword*>(tag.get()))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointWord*>(tag.get()))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointLword*>(tag.get()))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointString*>(tag.get()))
            shown = t->GetValue();
        EXPECT_EQ(shown, row.shown);
    }
}

TEST_F(IOTag, WithoutASourceNothingIsReadOrWritten)
{
    // Passing false leaves the tag configured but unattached.
    Make(g_IODataTagWord, {}, false);
    EXPECT_EQ(tag->GetTagConfigErrorCode(), IOTagErrorNoDataSource);
    EXPECT_EQ(tag->GetQuality(), 4);
    // Asking again without a source must not clear the error.
    tag->UpdateConfigErrorFromDataSource();
    EXPECT_EQ(tag->GetTagConfigErrorCode(), IOTagErrorNoDataSource);
    Outcome const outcome = Write(CValue(static_cast<unsigned short>(3)));
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_NE(outcome.messages.find("The tag is not attached to a data source."), std::string::npos);
    EXPECT_EQ(static_cast<CBaseTagDataPointWord&>(*tag).GetValue(), 0);
    // The property name decides whether a parent is accepted: the same source offered as SourceTag
    // is turned down.
    EXPECT_FALSE(tag->AttachToParent("SourceTag", source.get()));
    EXPECT_TRUE(source->TakeCalls().empty());
}

// The configuration object a menu callback receives.
class TagObject : public CZVObject {
public:
    // Binds m_Allow to the type's AllowControls property, which is how the callback can find the
    // setting on the object.
    TagObject(MetadataTagType const& type, bool allow)
        : CZVObject(&type), m_Allow(this, type.FindProperty("AllowControls"), allow)
    {
    }
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

private:
    CZVPropertyBool m_Allow;
};

TEST_F(IOTag, ControlsMustBeAllowed)
{
    Make(g_IODataTagWord, {});
    // Turns controls off on a tag that was made with them on, so the ban has to reach a tag
    // already attached.
    Configure({{"IOItemName", CValue("Item", ET_WSTRING)}, {"AllowControls", CValue(false)}});
    source->TakeCalls();
    Outcome const outcome = Write(CValue(static_cast<unsigned short>(3)));
    // Code 3 keeps a ban on writes apart from code 2, which a missing source gives.
    EXPECT_EQ(outcome.code, 3);
    EXPECT_NE(outcome.messages.find("does not allow writes"), std::string::npos) << outcome.messages;
    EXPECT_TRUE(source->TakeCalls().empty());

    TagObject allowed(g_IODataTagWord, true);
    TagObject refused(g_IODataTagWord, false);
    // The callback answers for the setting on the object it is given, and false when there is no
    // object.
    EXPECT_TRUE(IODataTagCallbacks::AllowControls(378, &allowed, nullptr, nullptr));
    EXPECT_FALSE(IODataTagCallbacks::AllowControls(378, &refused, nullptr, nullptr));
    EXPECT_FALSE(IODataTagCallbacks::AllowControls(378, nullptr, nullptr, nullptr));
}

TEST_F(IOTag, FailedReadsKeepTheValueAndShowTheSourcesStatus)
{
    Make(g_IODataTagDword, {});
    source->SetItemBits("Item", 77);
    source->UpdateTagsAfterGoodScan();
    // The next read fails with code 40, quality 24 and a new time. Quality, time and code are
    // taken over, while the 77 from the good read stays.
    source->SetReadResult(40, 24, At(9000));
    source->UpdateTagsAfterGoodScan();
    EXPECT_EQ(static_cast<CBaseTagDataPointDword&>(*tag).GetValue(), 77u);
    EXPECT_EQ(tag->GetQuality(), 24);
    EXPECT_EQ(tag->GetTimeMS(), 9000);
    EXPECT_EQ(tag->GetTagConfigErrorCode(), 40);
    // Code 40 comes from the source, which supplies its text as well. Code 1 is the tag's own and
    // is translated even though a source is attached.
    EXPECT_EQ(tag->TranslateTagConfigurationErrorCode(40), "Fake source error 40");
    EXPECT_EQ(tag->TranslateTagConfigurationErrorCode(1), "The tag is not attached to a data source");
    // The source's configuration error reaches the tag by an explicit update, with no scan in
    // between.
    source->SetConfigErrorCode(41);
    tag->UpdateConfigErrorFromDataSource();
    EXPECT_EQ(tag->GetTagConfigErrorCode(), 41);
}

// The steps build on each other, as each one is compared with the configuration left by the step
// before. The raw type 3 counts as a change the first time and not the second. A new scaling limit
// needs no reparsing, since it leaves the item itself alone.
TEST_F(IOTag, OnlyARawTypeOrNameChangeReparsesTheItem)
{
    Make(g_IODataTagAnalog, Analog(0, 0, 0, 100, 0, 100));
    struct Step {
        char const* what;
        std::map<std::string, CValue> change;
        bool reparsed;
    } const steps[] = {
        {"raw maximum", {{"RawScaleMax", CValue(200.0)}}, false},
        {"raw type", {{"IOItemType", CValue(static_cast<unsigned char>(3))}}, true},
        {"same raw type", {{"IOItemType", CValue(static_cast<unsigned char>(3))}}, false},
        {"item name", {{"IOItemType", CValue(static_cast<unsigned char>(3))},
                       {"IOItemName", CValue("Other", ET_WSTRING)}}, true},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        std::map<std::string, CValue> values = step.change;
        // Fills in what the step does not mention, because each Configure states the full
        // configuration; without this the item name would seem to change as well.
        values.emplace("IOItemName", CValue("Item", ET_WSTRING));
        values.emplace("IOItemType", CValue(static_cast<unsigned char>(0)));
        Configure(values);
        std::vector<std::string> const calls = source->TakeCalls();
        ASSERT_FALSE(calls.empty());
        // rfind with position 0 tests whether the call starts with the text. The first call is the
        // one to look at: a reparse is recorded ahead of the calls that follow it.
        EXPECT_EQ(calls.front().rfind("item Plant.Tag", 0) == 0, step.reparsed) << calls.front();
    }
    // Detached, a scan no longer reads it.
    tag->RemoveFromParent(TagConfigChangeClientEdit);
    EXPECT_EQ(source->TakeCalls(), std::vector<std::string>{"detach Plant.Tag"});
    source->UpdateTagsAfterGoodScan();
    EXPECT_TRUE(source->TakeCalls().empty());
}

// The text is made from a configuration alone, without a tag. A blank item name is reported first,
// even when a source is named, and a blank source is replaced by a remark.
TEST(IODataTags, DataSourceText)
{
    struct Row {
        MetadataTagType const* type;
        char const* item;
        char const* source;
        char const* text;
    } const rows[] = {
        {&g_IODataTagAnalog, "", "Plant.Source", "Invalid IOItemName"},
        {&g_IODataTagAnalog, "Speed", "Plant.Source", "Speed, 'Plant.Source'"},
        {&g_IODataTagString, "Name", "", "Name, No IODataSource"},
    };
    for (Row const& row : rows) {
        MetadataTagMemoryLayout const layout(378, *row.type);
        TagConfiguration const configuration =
            BuildTagConfiguration(layout, 0, {{"IOItemName", CValue(row.item, ET_WSTRING)},
                                              {"IODataSource", CValue(row.source, ET_WSTRING)}});
        CTextOutputString out;
        ASSERT_NE(row.type->GetDataSource(), nullptr);
        row.type->GetDataSource()->PrintDataSource(&configuration, out);
        EXPECT_EQ(out.GetString(), row.text);
    }
}

// Pins the byte positions of the fields an I/O type adds after its kind's part: AllowControls at
// 0, IODataSource at 1 and IOItemName at 9, which ends at 17. The digital type puts RawValueInvert
// at 17 for a total of 18, and the analog type's RawScaleMax at 27 brings it to 35. Moving a field
// would make stored configurations read differently.
TEST(IODataTags, OwnFieldsLieWhereTheSizesSay)
{
    struct Row {
        MetadataTagType const* type;
        unsigned int own;
        char const* lastField;
        unsigned int lastOffset;   // after the kind's part
    } const rows[] = {
        {&g_IODataTagAnalog, 35, "RawScaleMax", 27}, {&g_IODataTagDigital, 18, "RawValueInvert", 17},
        {&g_IODataTagDword, 17, "IOItemName", 9},    {&g_IODataTagLword, 17, "IOItemName", 9},
        {&g_IODataTagString, 17, "IOItemName", 9},   {&g_IODataTagWord, 17, "IOItemName", 9},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        MetadataTagMemoryLayout const layout(378, *row.type);
        // The base class's layout gives the size of what comes before, so subtracting it leaves
        // offsets relative to the type's own part.
        MetadataTagMemoryLayout const kind(378, *static_cast<MetadataTagType const*>(row.type->GetBaseClass()));
        EXPECT_EQ(layout.GetTotalSize() - kind.GetTotalSize(), row.own);
        ASSERT_NE(layout.FindField(row.lastField), nullptr);
        EXPECT_EQ(layout.FindField(row.lastField)->m_Offset - kind.GetTotalSize(), row.lastOffset);
        EXPECT_EQ(layout.FindField("AllowControls")->m_Offset - kind.GetTotalSize(), 0u);
        EXPECT_EQ(layout.FindField("IODataSource")->m_Offset - kind.GetTotalSize(), 1u);
    }
}

TEST(IODataTags, RawCodings)
{
    // Decoding does not reject nibbles above 9. Four times 15 counts as 15000 + 1500 + 150 + 15,
    // which is 16665.
    EXPECT_EQ(IORawCoding::DecodeBCD(0xFFFF, 4), 16665u);
    EXPECT_EQ(IORawCoding::EncodeBCD16(0), 0u);
    // The largest number with plain decimal digits in 16 bits; the write test above covers the
    // range beyond it.
    EXPECT_EQ(IORawCoding::EncodeBCD16(9999), 0x9999u);
    // Eight digits fill the 32 bits exactly, which is why the write test refuses a ninth.
    EXPECT_EQ(IORawCoding::EncodeBCD32(99999999), 0x99999999u);
}

} // namespace ZV_TEST_FILE_ID
