/*
 * Runs the same checks over the six kinds of data point tag: analog, digital, dword, lword, word
 * and string. Cases() describes a kind by its block size, sample values and a set of functions,
 * and the fixture's Make builds a tag from that over a zeroed data block. A tag keeps its value in
 * a local copy that reaches the block only through SyncTagDatabaseFromLocalCache, so tests read
 * either the copy or the synced block. The later tests cover display text, configuration and the
 * checks made on a written value.
 */
#include "BaseTagDataPoint.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A concrete tag type of each kind and a tag of it.
MetadataTagType& TestType(MetadataTagType& kind, char const* name)
{
    // The types live until the program ends because the tags keep references to them. The name
    // alone is the key: a second call with the same name returns the first type, whatever kind it
    // passes.
    static std::map<std::string, std::unique_ptr<MetadataTagType>> types;
    std::unique_ptr<MetadataTagType>& type = types[name];
    if (!type)
        type = std::make_unique<MetadataTagType>(g_DriverKitModule, name, 100, kind, nullptr, 0, nullptr, 0);
    return *type;
}

template <class Base>
class Point : public Base {
public:
    // Only the reference is kept, so the type must outlive the tag; TestType sees to that.
    Point(TagCreationContext& context, MetadataTagType const& type) : Base(context, 0), m_Type(type) {}
    MetadataTagType const& GetMetadataTagType() const override { return m_Type; }

private:
    MetadataTagType const& m_Type;
};

// Copies the bytes as they lie in memory, so expected values come in the byte order of the host.
std::vector<uint8_t> Bytes(void const* p, size_t n)
{
    auto const* b = static_cast<uint8_t const*>(p);
    return {b, b + n};
}

template <typename T>
std::vector<uint8_t> Bytes(T value)
{
    // The size follows from the argument's type, which is why callers spell it out: int64_t{5000}
    // gives 8 bytes, uint16_t{24} gives 2.
    return Bytes(&value, sizeof value);
}

// The string field: u16 count, then UTF-16 units.
std::vector<uint8_t> WideBytes(std::u16string const& text)
{
    // The count is in units, not characters: "Pump " takes 5, the euro sign 1 and the emoji 2, so
    // the prefix says 8 and the field has 2 + 16 = 18 bytes.
    std::vector<uint8_t> bytes = Bytes(static_cast<uint16_t>(text.size()));
    std::vector<uint8_t> const units = Bytes(text.data(), 2 * text.size());
    bytes.insert(bytes.end(), units.begin(), units.end());
    return bytes;
}

CZVTimestamp AtMS(int64_t ms)
{
    CZVTimestamp time;
    time.SetVMTimeMS(ms);
    return time;
}

// How a case drives one kind: makes the tag, writes a sample value (a, or b
// for the second), and what the block holds at offset 10 for it.
struct KindCase {
    char const* name;
    MetadataTagType& (*kind)();
    // Must equal the total size of the registered data layout;
    // OffsetsAgreeWithTheRegisteredDataLayout compares the two.
    unsigned int dataSize;
    // Returns a new tag that the caller owns; Make puts it into a unique_ptr.
    std::function<CBaseTagDataPoint*(TagCreationContext&, MetadataTagType const&)> make;
    std::function<void(CBaseTagDataPoint&, bool second, uint16_t, CZVTimestamp const&)> setVQT;
    std::function<void(CBaseTagDataPoint&, bool second, uint16_t)> setInitialVQ;
    // Index 0 belongs to the first sample value and index 1 to the second, matching the flag
    // second of the two setters.
    std::vector<uint8_t> valueBytes[2];
    std::function<void(CBaseTagDataPoint const&, CBinaryOutput&)> save;
    std::function<void(CBaseTagDataPoint&, CBinaryInput&)> load;
};

// Builds the case for a kind whose value is a plain number or bool. The functions take the common
// base class and cast down without a check, which holds only for tags that came from the make
// function of the same case. The sample values are captured by copy because the case outlives this
// call.
template <class Tag, typename T>
KindCase NumericCase(char const* name, MetadataTagType& (*kind)(), unsigned int size, T a, T b,
                     void (*save)(Tag const&, CBinaryOutput&), void (*load)(Tag&, CBinaryInput&))
{
    return {name,
            kind,
            size,
            [](TagCreationContext& c, MetadataTagType const& t) { return new Point<Tag>(c, t); },
            [a, b](CBaseTagDataPoint& tag, bool second, uint16_t q, CZVTimestamp const& t) {
                static_cast<Tag&>(tag).SetVQT(false, second ? b : a, q, t);
            },
            [a, b](CBaseTagDataPoint& tag, bool second, uint16_t q) {
                static_cast<Tag&>(tag).SetInitialVQ(second ? b : a, q);
            },
            {Bytes(a), Bytes(b)},
            [save](CBaseTagDataPoint const& tag, CBinaryOutput& out) { save(static_cast<Tag const&>(tag), out); },
            [load](CBaseTagDataPoint& tag, CBinaryInput& in) { load(static_cast<Tag&>(tag), in); }};
}

// Several tests pick a kind by position: 0 is analog, 1 digital, 2 dword, 4 word and the last one
// string. A new kind must not shift these.
std::vector<KindCase> Cases()
{
    using S = CBaseTagDataPointString;
    return {
        NumericCase<CBaseTagDataPointAnalog>("analog", MetadataTagDataPointAnalog, 51, 12.5, -3.25,
                                             TagAnalogData::SaveAnalogData, TagAnalogData::LoadAnalogData),
        NumericCase<CBaseTagDataPointDigital>("digital", MetadataTagDigital, 46, true, false,
                                              TagDigitalData::SaveDigitalData, TagDigitalData::LoadDigitalData),
        NumericCase<CBaseTagDataPointDword>("dword", MetadataTagDword, 43, uint32_t{0xDEADBEEF}, uint32_t{7},
                                            TagDwordData::SaveDWordData, TagDwordData::LoadDWordData),
        NumericCase<CBaseTagDataPointLword>("lword", MetadataTagLword, 51, uint64_t{0x0123456789ABCDEFull},
                                            uint64_t{1}, TagLwordData::SaveLWordData, TagLwordData::LoadLWordData),
        NumericCase<CBaseTagDataPointWord>("word", MetadataTagWord, 39, uint16_t{0xBEEF}, uint16_t{2},
                                           TagWordData::SaveWordData, TagWordData::LoadWordData),
        {"string",
         MetadataTagString,
         678,
         [](TagCreationContext& c, MetadataTagType const& t) { return new Point<S>(c, t); },
         [](CBaseTagDataPoint& tag, bool second, uint16_t q, CZVTimestamp const& t) {
             // The first text mixes one-unit and two-unit characters, and the second is shorter,
             // so that leftovers of the first would show.
             static_cast<S&>(tag).SetVQT(false, second ? "b" : "Pump \xE2\x82\xAC\xF0\x9F\x98\x80", q, t);
         },
         [](CBaseTagDataPoint& tag, bool second, uint16_t q) {
             // The length argument counts UTF-8 bytes: 5 + 3 + 4 = 12 for the first text. For the
             // second only 1 of the 4 characters in "bxyz" is passed, so the tag must hold "b" and
             // not read on to the terminator.
             static_cast<S&>(tag).SetInitialVQ(second ? "bxyz" : "Pump \xE2\x82\xAC\xF0\x9F\x98\x80", second ? 1 : 12,
                                               q);
         },
         {WideBytes(u"Pump \u20AC\U0001F600"), WideBytes(u"b")},
         [](CBaseTagDataPoint const& tag, CBinaryOutput& out) {
             TagStringData::SaveStringData(static_cast<S const&>(tag), out);
         },
         [](CBaseTagDataPoint& tag, CBinaryInput& in) { TagStringData::LoadStringData(static_cast<S&>(tag), in); }},
    };
}

// The collection is declared after the manager, formats and log because it is built from them.
// Tags are locals of the test bodies and so are destroyed before the blocks and the collection.
struct DataPoints : ::testing::Test {
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    CDriverInstanceCollection collection{manager, nullptr, formats, 3, &log};
    // Holds the blocks by pointer, so a tag's block keeps its address when another Make call lets
    // the vector grow.
    std::vector<std::unique_ptr<CTagDataMemoryBlock>> blocks;

    // A tag of the case's kind over a fresh data block of the kind's size.
    std::unique_ptr<CBaseTagDataPoint> Make(KindCase const& c, CTagDataMemoryBlock** block = nullptr)
    {
        MetadataTagType const& type = TestType(c.kind(), (std::string("DkTestPoint_") + c.name).c_str());
        // A second call for the same kind gets its own block but shares the type, which is how the
        // save and load tests obtain two independent tags.
        blocks.push_back(std::make_unique<CTagDataMemoryBlock>(c.dataSize));
        TagCreationContext context(collection, type, std::string("Plant.") + c.name);
        context.m_pData = blocks.back().get();
        if (block != nullptr)
            *block = blocks.back().get();
        return std::unique_ptr<CBaseTagDataPoint>(c.make(context, type));
    }
};

// There is no range check: offset + n must lie within the block.
std::vector<uint8_t> At(std::vector<uint8_t> const& block, unsigned int offset, size_t n)
{
    return {block.begin() + offset, block.begin() + offset + n};
}

// A block begins with the time in bytes 0 to 7 and the quality in bytes 8 and 9; the value follows
// at offset 10. The case goes through three kinds of update in turn, and the value bytes show
// which of them may touch the value.
TEST_F(DataPoints, ValueQualityAndTimeReachTheBlockAtTheNextSync)
{
    for (KindCase const& c : Cases()) {
        SCOPED_TRACE(c.name);
        CTagDataMemoryBlock* block = nullptr;
        std::unique_ptr<CBaseTagDataPoint> tag = Make(c, &block);
        std::vector<uint8_t> const expected = c.valueBytes[0];

        c.setVQT(*tag, false, 192, AtMS(1'000'000));
        // The setter has changed the local copy only, so the block is still as zeroed as it was
        // created.
        EXPECT_EQ(block->GetData(), std::vector<uint8_t>(c.dataSize, 0)) << "written before the sync";
        tag->SyncTagDatabaseFromLocalCache();
        std::vector<uint8_t> data = block->GetData();
        EXPECT_EQ(At(data, 0, 8), Bytes(int64_t{1'000'000}));
        EXPECT_EQ(At(data, 8, 2), Bytes(uint16_t{192}));
        EXPECT_EQ(At(data, 10, expected.size()), expected);
        EXPECT_EQ(tag->GetQuality(), 192);
        EXPECT_EQ(tag->GetTimeMS(), 1'000'000);

        // SetQ: quality and time only.
        tag->SetQ(24, AtMS(2'000'000));
        tag->SyncTagDatabaseFromLocalCache();
        data = block->GetData();
        EXPECT_EQ(At(data, 0, 8), Bytes(int64_t{2'000'000}));
        EXPECT_EQ(At(data, 8, 2), Bytes(uint16_t{24}));
        EXPECT_EQ(At(data, 10, expected.size()), expected);

        // SetInitialVQ: the other value with the quality at the current time.
        int64_t const before = CZVTimestamp::UTCNow().GetVMTimeMS();
        c.setInitialVQ(*tag, true, 4);
        tag->SyncTagDatabaseFromLocalCache();
        data = block->GetData();
        EXPECT_EQ(At(data, 8, 2), Bytes(uint16_t{4}));
        EXPECT_EQ(At(data, 10, c.valueBytes[1].size()), c.valueBytes[1]);
        EXPECT_GE(tag->GetTimeMS(), before);
        // "b" fills 4 bytes where the first text filled 18, so 14 old bytes would remain. The 20
        // bytes checked after the new text cover them.
        if (std::string(c.name) == "string")   // the shorter text leaves no units of the longer one behind
            EXPECT_EQ(At(data, 10 + c.valueBytes[1].size(), 20), std::vector<uint8_t>(20, 0));
    }
}

TEST_F(DataPoints, OffsetsAgreeWithTheRegisteredDataLayout)
{
    for (KindCase const& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBaseTagDataPoint> tag = Make(c);
        // The layout is worked out from the registered fields, independently of the offsets that
        // the tag classes use when they write.
        MetadataTagType const* dataType = tag->GetMetadataTagType().GetRuntimeDataType(true);
        ASSERT_NE(dataType, nullptr);
        MetadataTagDataLayout const layout(378, *dataType);
        EXPECT_EQ(layout.GetTotalSize(), c.dataSize);
        // Zero can stand for "not found" because the block starts with the value's time.
        unsigned int changeOffset = 0;
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
            if (field.m_Name == "Value")
                EXPECT_EQ(field.m_Offset, CBaseTagDataPoint::ValueOffset);
            if (field.m_Name == "LastChangeTime")
                changeOffset = field.m_Offset;
        }
        ASSERT_NE(changeOffset, 0u);

        // The change time moves with a new value, not with the same value again.
        c.setVQT(*tag, false, 192, AtMS(5000));
        // Same value, later time: the change time has to stay at 5000 and not become 6000. The
        // local copy is read, so no sync is needed.
        c.setVQT(*tag, false, 192, AtMS(6000));
        EXPECT_EQ(At(tag->GetLocalCopy(), changeOffset, 8), Bytes(int64_t{5000}));
        c.setVQT(*tag, true, 192, AtMS(7000));
        EXPECT_EQ(At(tag->GetLocalCopy(), changeOffset, 8), Bytes(int64_t{7000}));
    }
}

TEST_F(DataPoints, LocalCopySavesAndLoadsUnchanged)
{
    for (KindCase const& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBaseTagDataPoint> saved = Make(c);
        c.setVQT(*saved, false, 28, AtMS(123456789));
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        c.save(*saved, out);

        // A fresh tag has no local copy until something sets or loads it; the two checks around
        // the load show that the load creates it.
        std::unique_ptr<CBaseTagDataPoint> loaded = Make(c);
        EXPECT_FALSE(loaded->IsLocalCopyPresent());
        CBinaryInputFromBinaryOutputBuffer in(out);
        c.load(*loaded, in);
        EXPECT_TRUE(loaded->IsLocalCopyPresent());
        // Compares the whole copy, so quality, times and value must come back together.
        EXPECT_EQ(loaded->GetLocalCopy(), saved->GetLocalCopy());
        EXPECT_FALSE(loaded->IsStateLoaded()) << "the tag type decides what a load means";
    }
}

// Loading an analog record into a word tag must fail before anything is stored, because a
// half-read record would leave a mix of two values.
TEST_F(DataPoints, ARecordOfAnotherKindIsRefusedAndLeavesTheCopy)
{
    std::vector<KindCase> const cases = Cases();
    KindCase const& analog = cases[0];
    KindCase const& word = cases[4];
    std::unique_ptr<CBaseTagDataPoint> source = Make(analog);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    analog.save(*source, out);
    std::unique_ptr<CBaseTagDataPoint> target = Make(word);
    // Gives the target a copy of its own, so that there is something a failed load could spoil.
    word.setVQT(*target, false, 192, AtMS(1));
    std::vector<uint8_t> const before = target->GetLocalCopy();
    CBinaryInputFromBinaryOutputBuffer in(out);
    EXPECT_THROW(word.load(*target, in), std::runtime_error);
    EXPECT_EQ(target->GetLocalCopy(), before);
}

// Beyond 15 digits the number of digits has no further effect: 1/3 with 40 digits comes out as
// with 15. A value too small for the digits becomes 0, as 2.5e-7 does with 3, and 1e20 passes
// through unchanged.
TEST(DataPointAnalog, RoundValueForDisplay)
{
    struct Row {
        double value;
        unsigned int digits;
        double rounded;
    } const rows[] = {
        {12.34567, 3, 12.346}, {-1.23449, 3, -1.234}, {1234.5678, 0, 1235.0},
        {0.1 + 0.2, 3, 0.3},   {1e20, 3, 1e20},       {2.5e-7, 3, 0.0},
        {1.0 / 3.0, 40, 0.333333333333333},
    };
    for (Row const& row : rows)
        EXPECT_DOUBLE_EQ(CBaseTagDataPointAnalog::RoundValueForDisplay(row.value, row.digits), row.rounded)
            << row.value << " to " << row.digits;
    // NaN is unequal to itself, so it needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(CBaseTagDataPointAnalog::RoundValueForDisplay(std::nan(""), 3)));
    EXPECT_EQ(CBaseTagDataPointAnalog::RoundValueForDisplay(-INFINITY, 3), -INFINITY);
}

// A configuration of the tag's type with the given values, in zone.
TagConfiguration Configure(CBaseTag const& tag, uint8_t zone, std::map<std::string, CValue> const& values)
{
    // The layout comes from the tag's own type, so one helper serves the different kinds; values
    // are found by field name.
    MetadataTagMemoryLayout const layout(378, tag.GetMetadataTagType());
    return BuildTagConfiguration(layout, zone, values);
}

TEST_F(DataPoints, DigitalStateDescriptionIsTheConfiguredText)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases()[1]);
    auto& digital = static_cast<CBaseTagDataPointDigital&>(*tag);
    // Before a configuration arrives the tag answers with the built-in texts.
    EXPECT_EQ(digital.GetStateDescription(false), "Off");
    EXPECT_EQ(digital.GetStateDescription(true), "On");
    digital.ChangeConfiguration(TagConfigChangeClientEdit,
                                Configure(digital, 0,
                                          {{"TextState0", CValue("Stopped", ET_WSTRING)},
                                           {"TextState1", CValue("Running", ET_WSTRING)}}));
    EXPECT_EQ(digital.GetStateDescription(false), "Stopped");
    EXPECT_EQ(digital.GetStateDescription(true), "Running");
}

TEST_F(DataPoints, AnalogConfigurationGivesScaleDigitsAndFormat)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases()[0]);
    auto& analog = static_cast<CBaseTagDataPointAnalog&>(*tag);
    // Without a configuration three digits are shown; DisplayDigits 1 later turns the same value
    // into 0.7.
    EXPECT_EQ(analog.FormatRawValue(2.0 / 3.0), "0.667");
    analog.ChangeConfiguration(TagConfigChangeClientEdit,
                               Configure(analog, 1,
                                         {{"MinScale", CValue(-10.0)},
                                          {"MaxScale", CValue(10.0)},
                                          {"DisplayDigits", CValue(static_cast<unsigned char>(1))},
                                          {"Units", CValue("bar", ET_WSTRING)}}));
    EXPECT_EQ(analog.GetMinScale(), -10.0);
    EXPECT_EQ(analog.GetMaxScale(), 10.0);
    EXPECT_EQ(analog.GetUnits(), "bar");
    EXPECT_EQ(analog.FormatRawValue(2.0 / 3.0), "0.7");
    EXPECT_EQ(analog.GetUserRightsZone(), 1);
}

// The display text of a value is the one "%.*f" gives at every number of
// digits: halves, large and tiny values, negative zero, the non-finite ones.
TEST_F(DataPoints, AnalogDisplayTextIsThePrintedFixedText)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases()[0]);
    auto& analog = static_cast<CBaseTagDataPointAnalog&>(*tag);
    // Exact halves such as 2.5 with 0 digits are included because glibc's printf rounds them to
    // the even neighbour, giving 2, where plain rounding up would give 3.
    double const values[] = {0.0,   -0.0,   0.5,    2.5,     -2.5,   0.125,  1.005,
                             1e-7,  123456789.987654321, -1e300, 1e22,   5e-324, 2.0 / 3.0,
                             HUGE_VAL, -HUGE_VAL, std::nan("")};
    for (unsigned digits : {0u, 1u, 3u, 15u, 20u}) {
        analog.ChangeConfiguration(TagConfigChangeClientEdit,
                                   Configure(analog, 1, {{"DisplayDigits", CValue(static_cast<unsigned char>(digits))}}));
        for (double value : values) {
            // The longest text is that of -1e300 with 15 digits: a sign, 301 digits, the point and
            // 15 decimals, 318 characters in all.
            char expected[400];
            // The tag caps the digits at 15, so the setting 20 must print like 15.
            std::snprintf(expected, sizeof expected, "%.*f", static_cast<int>(std::min(digits, 15u)), value);
            EXPECT_EQ(analog.FormatRawValue(value), expected) << digits << " digits";
        }
    }
}

// A write request of a client with rights in zone 1 only, or in the world.
struct Client {
    uint32_t worldRights;
    // The tags under test are configured into zone 1, so this is the zone right that counts for
    // them; either right alone is enough.
    uint32_t zone1Rights;
};

// The caller owns the returned request and ends it with Release. The tag name in it is fixed,
// whichever kind the request is handed to.
TaskQueueReqTagCommand* Request(Client const& client, CValue const& argument)
{
    CClientAccessContext context("Operator", client.worldRights);
    context.m_Rights.SetZoneRights(1, client.zone1Rights);
    return new TaskQueueReqTagCommand(context, "Plant.analog", "WriteValue", 1, &argument, nullptr, {});
}

// The rows fix the order of the checks: the value is converted, then compared with the scale if
// asked, and the right comes last. So 500 from a client without rights fails for the scale, not
// for access.
TEST_F(DataPoints, AnalogControlValueChecks)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases()[0]);
    auto& analog = static_cast<CBaseTagDataPointAnalog&>(*tag);
    analog.ChangeConfiguration(TagConfigChangeClientEdit,
                               Configure(analog, 1, {{"MinScale", CValue(0.0)}, {"MaxScale", CValue(100.0)}}));
    // No world right, but the write right in zone 1.
    Client const writer{0, DataPointWriteRight};
    struct Row {
        char const* what;
        CValue argument;
        bool checkScale;
        Client client;
        bool ok;
        uint8_t code;
        char const* message;
        double value;
    } const rows[] = {
        {"in scale", CValue(42.5), true, writer, true, TagCompletionSuccess, "", 42.5},
        {"text converts", CValue("55.5", ET_WSTRING), true, writer, true, TagCompletionSuccess, "", 55.5},
        {"integer converts", CValue(100), true, writer, true, TagCompletionSuccess, "", 100.0},
        {"above scale", CValue(100.5), true, writer, false, TagCompletionFailed, "outside the scale", 0},
        {"below scale", CValue(-0.5), true, writer, false, TagCompletionFailed, "outside the scale", 0},
        {"scale not asked", CValue(150.0), false, writer, true, TagCompletionSuccess, "", 150.0},
        {"not a number", CValue("abc", ET_WSTRING), true, writer, false, TagCompletionTypeMismatch, "", 0},
        {"right in another zone", CValue(1.0), true, Client{0, 0}, false, TagCompletionAccessDenied,
         "access rights", 0},
        {"other rights only", CValue(1.0), true, Client{0, 1 | 4}, false, TagCompletionAccessDenied,
         "access rights", 0},
        {"world right", CValue(1.0), true, Client{DataPointWriteRight, 0}, true, TagCompletionSuccess, "", 1.0},
        {"refused value before right", CValue(500.0), true, Client{0, 0}, false, TagCompletionFailed,
         "outside the scale", 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        TaskQueueReqTagCommand* request = Request(row.client, row.argument);
        double value = 0;
        EXPECT_EQ(analog.ConvertTagCommandArgumentAndCheckControlValue(request, row.checkScale, value), row.ok);
        EXPECT_EQ(request->GetCompletionCode(), row.code);
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        // An empty expected message is found in any text, so for "not a number" this line proves
        // nothing.
        EXPECT_NE(text.find(row.message), std::string::npos) << text;
        // Closes that gap: an accepted value leaves no message and a refused one must leave some.
        EXPECT_EQ(text.empty(), row.ok) << text;
        if (row.ok)
            EXPECT_EQ(value, row.value);
        request->Release();
    }
}

// A written text is taken only when the tag holds it whole: at most 160
// UTF-16 units (a character beyond the Basic Multilingual Plane counts
// two); a longer one is refused as out of range, before the right is
// checked, with the length and the limit in the message. The tag's value
// stays as it was.
TEST_F(DataPoints, StringWritesLongerThanTheTagHoldsAreRefused)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases().back());
    auto& point = static_cast<CBaseTagDataPointString&>(*tag);
    // Puts the tag into zone 1, where the writer below has its right.
    point.ChangeConfiguration(TagConfigChangeClientEdit, Configure(point, 1, {}));
    point.SetVQT(false, "before", 192, AtMS(1));
    std::string const emoji = "\xF0\x9F\x98\x80";   // U+1F600: two units
    std::string const eAcute = "\xC3\xA9";             // U+00E9: one unit, two bytes
    // 160 of these are 320 bytes but only 160 units, so a limit that counted bytes would refuse
    // the text.
    std::string repeatedE;
    for (int i = 0; i < 160; ++i)
        repeatedE += eAcute;
    Client const writer{0, DataPointWriteRight};
    struct Row {
        char const* what;
        std::string text;
        Client client;
        uint8_t code;
        char const* message;
    } const rows[] = {
        {"160 units", std::string(160, 'x'), writer, TagCompletionSuccess, ""},
        {"161 units", std::string(161, 'x'), writer, TagCompletionOutOfRange,
         "Tag 'Plant.string', command 'WriteValue': a text of 161 UTF-16 units is longer than the 160 a string tag "
         "holds."},
        {"158 units and a pair", std::string(158, 'x') + emoji, writer, TagCompletionSuccess, ""},
        {"159 units and a pair", std::string(159, 'x') + emoji, writer, TagCompletionOutOfRange, "a text of 161"},
        {"160 two-byte characters", repeatedE, writer, TagCompletionSuccess, ""},
        {"161 two-byte characters", repeatedE + eAcute, writer, TagCompletionOutOfRange, "a text of 161"},
        {"a long text refused before the right", std::string(1000, 'x'), Client{0, 0}, TagCompletionOutOfRange,
         "a text of 1000"},
        {"a short text without the right", "x", Client{0, 0}, TagCompletionAccessDenied, "access rights"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // The length is passed along, so the text is not measured by its terminator.
        CValue const argument(row.text.c_str(), static_cast<unsigned>(row.text.size()), ET_WSTRING);
        TaskQueueReqTagCommand* request = Request(row.client, argument);
        std::string value;
        // The call checks and converts only; it does not store the text, so the test calls SetVQT
        // itself further down.
        bool const ok = point.ConvertTagCommandArgumentAndCheckControlValue(request, false, value);
        EXPECT_EQ(ok, row.code == TagCompletionSuccess);
        EXPECT_EQ(request->GetCompletionCode(), row.code);
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        // The full message of the 161-unit row names Plant.string although the request says
        // Plant.analog: the name comes from the tag.
        EXPECT_NE(text.find(row.message), std::string::npos) << text;
        if (ok) {
            EXPECT_EQ(value, row.text);
            EXPECT_EQ(CBaseTagDataPointString::TextUnits(value), CBaseTagDataPointString::TextUnits(row.text));
            // What was accepted is held whole.
            point.SetVQT(false, value, 192, AtMS(2));
            EXPECT_EQ(point.GetValue(), row.text);
            // Restores the old text, so that the check after the branch holds for accepted and
            // refused rows alike.
            point.SetVQT(false, "before", 192, AtMS(3));
        }
        EXPECT_EQ(point.GetValue(), "before");
        request->Release();
    }
}

// The write right is checked separately in each kind's conversion method, so the test goes through
// them all with the same two clients, one with the right in zone 1 and one without.
TEST_F(DataPoints, EveryKindChecksTheWriteRightInTheTagsZone)
{
    // The integer 1 converts to each kind: 1 as a number, true for digital and "1" for string.
    CValue const argument(1);
    for (KindCase const& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBaseTagDataPoint> tag = Make(c);
        tag->ChangeConfiguration(TagConfigChangeClientEdit, Configure(*tag, 1, {}));
        for (Client const client : {Client{0, DataPointWriteRight}, Client{0, 0}}) {
            TaskQueueReqTagCommand* request = Request(client, argument);
            bool ok = false;
            // The conversion method takes a reference to the kind's own value type, so the test
            // has to find the concrete class before it can call it. Analog is what remains at the
            // end of the chain.
            if (auto* s = dynamic_cast<CBaseTagDataPointString*>(tag.get())) {
                std::string text;
                ok = s->ConvertTagCommandArgumentAndCheckControlValue(request, false, text);
                if (ok)
                    EXPECT_EQ(text, "1");
            } else if (auto* d = dynamic_cast<CBaseTagDataPointDigital*>(tag.get())) {
                bool value = false;
                ok = d->ConvertTagCommandArgumentAndCheckControlValue(request, false, value);
                if (ok)
                    EXPECT_TRUE(value);
            } else if (auto* w = dynamic_cast<CBaseTagDataPointWord*>(tag.get())) {
                uint16_t value = 0;
                ok = w->ConvertTagCommandArgumentAndCheckControlValue(request, false, value);
                if (ok)
                    EXPECT_EQ(value, 1);
            } else if (auto* dw = dynamic_cast<CBaseTagDataPointDword*>(tag.get())) {
                uint32_t value = 0;
                ok = dw->ConvertTagCommandArgumentAndCheckControlValue(request, false, value);
                if (ok)
                    EXPECT_EQ(value, 1u);
            } else if (auto* lw = dynamic_cast<CBaseTagDataPointLword*>(tag.get())) {
                uint64_t value = 0;
                ok = lw->ConvertTagCommandArgumentAndCheckControlValue(request, false, value);
                if (ok)
                    EXPECT_EQ(value, 1u);
            } else {
                double value = 0;
                ok = static_cast<CBaseTagDataPointAnalog&>(*tag).ConvertTagCommandArgumentAndCheckControlValue(
                    request, false, value);
            }
            // World rights are 0 for both clients, so the zone right alone decides.
            EXPECT_EQ(ok, client.zone1Rights != 0);
            EXPECT_EQ(request->GetCompletionCode(), ok ? TagCompletionSuccess : TagCompletionAccessDenied);
            request->Release();
        }
    }
}

TEST_F(DataPoints, CommandsTheBaseDoesNotRunCompleteWithAnError)
{
    std::unique_ptr<CBaseTagDataPoint> tag = Make(Cases()[2]);
    CValue const argument(5);
    // With all world rights set, a missing right cannot be the reason for the failure.
    TaskQueueReqTagCommand* request = Request(Client{~0u, 0}, argument);
    // True does not mean success: the command has been dealt with, and the completion code carries
    // the error.
    EXPECT_TRUE(tag->ExecuteTagCommand(request));
    EXPECT_EQ(request->GetCompletionCode(), TagCompletionFailed);
    std::string text;
    request->GetMessages().GetConsolidatedOutputLogText(text);
    EXPECT_NE(text.find("'WriteValue' is not supported"), std::string::npos) << text;
    request->Release();
}

} // namespace ZV_TEST_FILE_ID
