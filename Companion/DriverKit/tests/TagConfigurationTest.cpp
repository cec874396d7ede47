/*
 * Checks the byte layouts of tag configurations and data blocks, and how values are written to and
 * read from them. A family of types gives the fields; a layout places them for one version,
 * BuildTagConfiguration fills a block from a layout and a map of values, and small readers take
 * the fields back out at fixed offsets. Data layouts add alarm and timer records and, for variable
 * types, a trailing array. The last tests cover the bounds of raw data blocks. The expected
 * offsets are literal, so a change to the fields of a type here moves the numbers in several
 * tests.
 */
#include "ColourValue.h"
#include "DriverKitModule.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeColourValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {

class TestRoot : public MetadataTagType {
public:
    TestRoot() : MetadataTagType(g_DriverKitModule, "DkLayoutRoot", 100, 0, nullptr, 0) {}
};

// A folder with one pointer field from 339 and a station below it with
// inline, pointer, colour and no-save fields of several versions.
struct Family {
    // Each type stands before the fields and derived types that attach to it, so the members are
    // also destroyed in a workable order.
    TestRoot root;
    MetadataTagType folder{g_DriverKitModule, "DkLayoutFolder", 100, root, nullptr, 0, nullptr, 0};
    CZVObjPropertyType linked{folder, "Linked", 339, nullptr, 1, 0x10, CValue("", ET_WSTRING)};
    MetadataTagType station{g_DriverKitModule, "DkLayoutStation", 100, folder, nullptr, 0, nullptr, 0};
    CZVObjPropertyType code{station, "Code", 100, nullptr, 2, 0x1, CValue(7)};
    // At most 5 bytes of text: with the two-byte length in front the field takes 7 bytes.
    CZVObjPropertyType title{station, "Title", 100, nullptr, 3, 0x1, ET_STRING, 5};
    // The no-save field: it has no place in any configuration layout below.
    CZVObjPropertyType hidden{station, "Hidden", 100, nullptr, 4, 0x5, CValue(1)};
    CZVObjPropertyTypeColourValue colour{station, "Colour", 210, nullptr, 5, 0x1, "Red"};
    // At most 3 UTF-16 units, stored inline: 2 + 3 * 2 = 8 bytes, which happens to equal the size
    // of a pointer field.
    CZVObjPropertyType note{station, "Note", 302, nullptr, 6, 0x1, ET_WSTRING, 3};
};

// Writes each field as name@offset:size and then the total, for example "Linked@8:8 =16".
std::string Describe(MetadataTagMemoryLayout const& layout)
{
    std::string text;
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
        text += field.m_Name + "@" + std::to_string(field.m_Offset) + ":" + std::to_string(field.m_Size) + " ";
    return text + "=" + std::to_string(layout.GetTotalSize());
}

// Fields start after 8 base bytes and follow each other without padding, those of the base type
// first. For the station at 339: Linked 8 to 16, Code to 20, Title to 27, Colour to 35, Note to
// 43. A field newer than the requested version is left out and the later ones move down, so at
// 302, without Linked, Code is back at 8.
TEST(TagConfiguration, LayoutIsTheBaseThenTheTypesFieldsOfTheVersion)
{
    Family f;
    struct Case {
        MetadataTagType const& type;
        unsigned int version;
        char const* expected;
    } const cases[] = {
        {f.folder, 100, "=8"},
        {f.folder, 339, "Linked@8:8 =16"},
        {f.station, 100, "Code@8:4 Title@12:7 =19"},
        {f.station, 210, "Code@8:4 Title@12:7 Colour@19:8 =27"},
        {f.station, 302, "Code@8:4 Title@12:7 Colour@19:8 Note@27:8 =35"},
        {f.station, 339, "Linked@8:8 Code@16:4 Title@20:7 Colour@27:8 Note@35:8 =43"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Describe(MetadataTagMemoryLayout(c.version, c.type)), c.expected)
            << c.type.GetTypeName() << " " << c.version;
}

// Compares addresses, not contents: the same version and type must return the same layout object,
// and a change in either must return another.
TEST(TagConfiguration, CacheAnswersByVersionAndType)
{
    Family f;
    MetadataTagMemoryLayoutCache cache;
    MetadataTagMemoryLayout const& a = cache.GetMemoryLayoutForMetadataTagType(302, f.station);
    EXPECT_EQ(&cache.GetMemoryLayoutForMetadataTagType(302, f.station), &a);
    EXPECT_NE(&cache.GetMemoryLayoutForMetadataTagType(339, f.station), &a);
    EXPECT_NE(&cache.GetMemoryLayoutForMetadataTagType(302, f.folder), &a);
    EXPECT_EQ(cache.GetMemoryLayoutForMetadataTagType(339, f.station).GetTotalSize(), 43u);
}

// Copies the bytes because packed fields need not be aligned for an int32_t. There is no bounds
// check, so callers check the block's size first.
int32_t Int32At(TagConfiguration const& configuration, unsigned int offset)
{
    int32_t value = 0;
    std::memcpy(&value, configuration.GetTagConfiguration() + offset, 4);
    return value;
}

// The field starts with a two-byte length, low byte first, followed by that many bytes: "Pump" is
// 4, 0 and then the four letters.
std::string StringAt(TagConfiguration const& configuration, unsigned int offset)
{
    uint8_t const* at = configuration.GetTagConfiguration() + offset;
    return std::string(reinterpret_cast<char const*>(at + 2), at[0] | (at[1] << 8));
}

// Here the length counts UTF-16 units, not bytes; unit k sits at 2 + 2 * k, low byte first.
std::u16string WStringAt(TagConfiguration const& configuration, unsigned int offset)
{
    uint8_t const* at = configuration.GetTagConfiguration() + offset;
    std::u16string text;
    for (unsigned k = 0; k < static_cast<unsigned>(at[0] | (at[1] << 8)); ++k)
        text.push_back(static_cast<char16_t>(at[2 + 2 * k] | (at[3 + 2 * k] << 8)));
    return text;
}

TEST(TagConfiguration, BuildsFieldsAndResolvesPointersThroughItsTexts)
{
    Family f;
    MetadataTagMemoryLayout const layout(339, f.station);
    // Hidden is given a value too, but the layout has no field for it, so the size stays 43.
    TagConfiguration const configuration = BuildTagConfiguration(
        layout, 3,
        {{"Linked", CValue("Plant.Templates", ET_WSTRING)}, {"Code", CValue(42)},
         {"Title", CValue("Pump", ET_STRING)}, {"Colour", CValue("Blue", ET_WSTRING)},
         {"Note", CValue("ab", ET_WSTRING)}, {"Hidden", CValue(9)}});

    ASSERT_EQ(configuration.GetSize(), 43u);
    EXPECT_EQ(configuration.GetVersion(), 339u);
    EXPECT_EQ(configuration.GetUserRightsZone(), 3);
    std::string text;
    // The block holds a reference at offset 8, not the text; the configuration that owns the texts
    // resolves it.
    EXPECT_TRUE(configuration.LookupWString(configuration.GetPointerAt(8), text));
    EXPECT_EQ(text, "Plant.Templates");
    EXPECT_EQ(Int32At(configuration, 16), 42);
    EXPECT_EQ(StringAt(configuration, 20), "Pump");
    CColourValue colour;
    // Parsed separately, so the check compares colour values rather than their spelling.
    CColourValue blue;
    ASSERT_TRUE(blue.ParseText("Blue"));
    EXPECT_TRUE(configuration.LookupStringAndParseColourValue(configuration.GetPointerAt(27), colour));
    EXPECT_EQ(colour, blue);
    EXPECT_EQ(WStringAt(configuration, 35), u"ab");

    // An empty text is a null reference.
    TagConfiguration const empty = BuildTagConfiguration(layout, 0, {});
    EXPECT_TRUE(empty.GetPointerAt(8).IsNull());
    EXPECT_FALSE(empty.LookupWString(empty.GetPointerAt(8), text));
    // The failed lookup also clears the output, which still held "Plant.Templates" from above.
    EXPECT_EQ(text, "");
    EXPECT_EQ(Int32At(empty, 16), 7);
    EXPECT_TRUE(empty.LookupStringAndParseColourValue(empty.GetPointerAt(27), colour));
    CColourValue red;
    ASSERT_TRUE(red.ParseText("Red"));
    EXPECT_EQ(colour, red);
    // Past the end of the block there is no pointer.
    EXPECT_TRUE(empty.GetPointerAt(40).IsNull());
}

TEST(TagConfiguration, SamePropertiesBuildTheSameBytes)
{
    Family f;
    MetadataTagMemoryLayout const layout(339, f.station);
    // Linked and Colour deliberately get the same text, for the check on shared entries at the
    // end.
    std::map<std::string, CValue> const values = {{"Linked", CValue("A", ET_WSTRING)},
                                                  {"Colour", CValue("A", ET_WSTRING)},
                                                  {"Title", CValue("xy", ET_STRING)}};
    TagConfiguration const first = BuildTagConfiguration(layout, 1, values);
    TagConfiguration const second = BuildTagConfiguration(layout, 1, values);
    // Asserted first because memcmp reads first.GetSize() bytes from both blocks.
    ASSERT_EQ(first.GetSize(), second.GetSize());
    // Byte equality includes the pointer fields, so what they hold must not vary from one build to
    // the next.
    EXPECT_EQ(std::memcmp(first.GetTagConfiguration(), second.GetTagConfiguration(), first.GetSize()), 0);
    // Equal texts share one entry.
    EXPECT_EQ(first.GetPointerAt(8), first.GetPointerAt(27));
}

TEST(TagConfiguration, ValuesThatDoNotFitStayInsideTheirField)
{
    Family f;
    MetadataTagMemoryLayout const layout(339, f.station);
    // A value of the wrong type gives the default; a text that is too long is cut at a whole
    // character. "Pump" plus a two-byte character is 6 bytes, and a cut at 5 would split that
    // character, so 4 bytes remain. "Pum" plus a three-byte one falls back to 3. In Note, "ab"
    // plus a surrogate pair is 4 units, and a limit of 3 would keep half the pair, so 2 remain.
    struct Case {
        char const* property;
        CValue value;
        unsigned int offset;
        char const* expected;   // the field read back as text
    } const cases[] = {
        {"Code", CValue(1.5), 16, "7"},                                  // wrong type: the default
        {"Code", CValue("12", ET_STRING), 16, "7"},
        {"Title", CValue(5), 20, ""},
        {"Title", CValue("Pumping", ET_STRING), 20, "Pumpi"},            // cut to 5 bytes
        {"Title", CValue("Pump\xC3\xA9", ET_STRING), 20, "Pump"},        // never half a code point
        {"Title", CValue("Pum\xE2\x82\xAC", ET_STRING), 20, "Pum"},
        {"Note", CValue("abcd", ET_WSTRING), 35, "abc"},                // cut to 3 units
        {"Note", CValue("ab\xF0\x9F\x98\x80", ET_WSTRING), 35, "ab"},   // never half a surrogate pair
        {"Colour", CValue(3), 27, "Red"},
    };
    for (Case const& c : cases) {
        TagConfiguration const configuration = BuildTagConfiguration(layout, 0, {{c.property, c.value}});
        ASSERT_EQ(configuration.GetSize(), 43u);
        std::string text;
        if (std::string(c.property) == "Code") {
            text = std::to_string(Int32At(configuration, c.offset));
        } else if (std::string(c.property) == "Title") {
            text = StringAt(configuration, c.offset);
        } else if (std::string(c.property) == "Note") {
            // Units outside ASCII are shown as a question mark, so a leftover half of a surrogate
            // pair would read "ab?" and fail the comparison.
            for (char16_t unit : WStringAt(configuration, c.offset))
                text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        } else {
            configuration.LookupWString(configuration.GetPointerAt(c.offset), text);
        }
        EXPECT_EQ(text, c.expected) << c.property << " <- " << c.offset;
        // The other fields keep their defaults.
        if (std::string(c.property) != "Code")
            EXPECT_EQ(Int32At(configuration, 16), 7) << c.property;
        // Skipped for Colour, whose own case was checked above. The variable text is reused here,
        // which is fine once the comparison with the expected value is done.
        if (std::string(c.property) != "Colour") {
            EXPECT_TRUE(configuration.LookupWString(configuration.GetPointerAt(27), text));
            EXPECT_EQ(text, "Red") << c.property;
        }
    }
}

// Lists fields, then alarm records as name, index and offset, then timers, and last the total.
// Sizes are not printed; they show as the gaps between offsets.
std::string Describe(MetadataTagDataLayout const& layout)
{
    std::string text;
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
        text += field.m_Name + "@" + std::to_string(field.m_Offset) + " ";
    for (MetadataTagDataLayout::Alarm const& alarm : layout.GetAlarmsInOrder())
        text += alarm.m_pCondition->GetName() + std::to_string(alarm.m_Index) + "@" + std::to_string(alarm.m_Offset) +
                " ";
    for (MetadataTagDataLayout::Timer const& timer : layout.GetTimers())
        text += timer.m_pTimer->GetName() + "@" + std::to_string(timer.m_Offset) + " ";
    return text + "=" + std::to_string(layout.GetTotalSize());
}

// Values start at 10, each alarm record takes 424 bytes and each timer 16. At version 100: Value
// 10 to 14, the alarms at 14, 438 and 862, Scan at 1286, total 1302. At 300 the four bytes of
// Extra push every record up by 4, and Late adds another 16, giving 1322.
TEST(TagConfiguration, DataLayoutHoldsHeaderAlarmAndTimerRecords)
{
    TestRoot root;
    MetadataTagType data(g_DriverKitModule, "DkLayoutData", 100, root, nullptr, 0, nullptr, 0);
    CZVObjPropertyType value(data, "Value", 100, nullptr, 1, 0, CValue(0.0f));
    // Run-time fields are never saved: the flag keeps them out of
    // configurations, not out of the data block.
    CZVObjPropertyType extra(data, "Extra", 200, nullptr, 2, 0xC, CValue(0));
    // A count of 2 gives this alarm two records, Level0 and Level1, placed side by side before
    // those of Trip.
    CMetadataTagAlarm level(data, 1, "Level", 2, {{"High", 10, "Value > 5", "HighSeverity"}});
    CMetadataTagAlarm trip(data, 2, "Trip", 1, {});
    CMetadataTagTimer scan(data, 100, "Scan", 0);
    CMetadataTagTimer late(data, 300, "Late", 0);

    struct Case {
        unsigned int version;
        char const* expected;
    } const cases[] = {
        {100, "Value@10 Level0@14 Level1@438 Trip0@862 Scan@1286 =1302"},
        {300, "Value@10 Extra@14 Level0@18 Level1@442 Trip0@866 Scan@1290 Late@1306 =1322"},
    };
    MetadataTagMemoryLayoutCache cache;
    for (Case const& c : cases) {
        MetadataTagDataLayout const& layout = cache.GetDataLayoutForMetadataTagType(c.version, data);
        EXPECT_EQ(Describe(layout), c.expected) << c.version;
        EXPECT_EQ(&cache.GetDataLayoutForMetadataTagType(c.version, data), &layout);
    }
}

// Serves as the count callback where a binding requires one. The layout is built from the type
// without any object, so the count plays no part in it.
unsigned int NoElements(CZVObject const&)
{
    return 0;
}

TEST(TagConfiguration, AVariableDataLayoutEndsWithItsArrayAfterTheRecords)
{
    TestRoot root;
    MetadataTagType data(g_DriverKitModule, "DkLayoutArrayData", 100, root, nullptr, 0, nullptr, 0);
    CZVObjPropertyType value(data, "Value", 100, nullptr, 1, 0, CValue(0.0f));
    CMetadataTagAlarm level(data, 1, "Level", 1, {});
    CMetadataTagTimer scan(data, 100, "Scan", 0);
    MetadataTagType block(g_DriverKitModule, "DkLayoutArrayBlock", 100, root, nullptr, 0, nullptr, 0);

    // Without an array binding the same data type gives a fixed layout, the counterpart to the
    // cases below.
    MetadataTagDataLayout const fixed(100, data);
    EXPECT_TRUE(fixed.IsFixedSize());
    EXPECT_EQ(fixed.GetVariableArray(), nullptr);

    struct Case {
        // BOOL elements take a whole byte each. The two string types and the undefined type are
        // refused as elements.
        ElementaryType element;
        unsigned int elementSize;   // 0: the layout is refused
    } const cases[] = {
        {ET_WORD, 2}, {ET_LREAL, 8}, {ET_BOOL, 1}, {ET_STRING, 0}, {ET_WSTRING, 0}, {ET_UNDEFINED, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.element);
        // A cache of its own: the data type of each case is a new object.
        MetadataTagMemoryLayoutCache cache;
        CMetadataTagRuntimeDataType binding(block, data, "DkLayout%uData", "pItems", c.element, NoElements);
        // The binding owns this data type, so the reference is good only until the end of the
        // pass.
        MetadataTagType const& variable = *block.GetRuntimeDataType(false);
        if (c.elementSize == 0) {
            // Refused each time: nothing half-built stays in the cache.
            EXPECT_THROW(cache.GetDataLayoutForMetadataTagType(100, variable), std::invalid_argument);
            EXPECT_THROW(cache.GetDataLayoutForMetadataTagType(100, variable), std::invalid_argument);
            continue;
        }
        // Value takes 10 to 14, the one alarm record 14 to 438 and the timer 438 to 454, where the
        // array begins. Describe prints pItems among the fields, ahead of the records, although
        // its offset is the highest.
        MetadataTagDataLayout const& layout = cache.GetDataLayoutForMetadataTagType(100, variable);
        // The array follows the alarm and timer records and adds nothing to
        // the total size.
        EXPECT_EQ(Describe(layout), "Value@10 pItems@454 Level0@14 Scan@438 =454");
        EXPECT_FALSE(layout.IsFixedSize());
        ASSERT_NE(layout.GetVariableArray(), nullptr);
        // The field itself is typed as a composite; the type of one element is kept separately in
        // m_ElementType.
        EXPECT_EQ(layout.GetVariableArray()->m_ElemType, ET_COMPOSITE);
        EXPECT_EQ(layout.GetVariableArray()->m_ElementType, c.element);
        EXPECT_EQ(layout.GetVariableArrayElementSize(), c.elementSize);
    }
}

// What does not fit is dropped and the rest is written: 6 bytes at offset 2 of a 4-byte block
// store two. An offset at the very end writes nothing, and untouched bytes stay zero.
TEST(TagDataMemoryBlock, UpdatesNeverWritePastTheBlock)
{
    uint8_t const bytes[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        unsigned int offset, n;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {0, 2, {1, 2, 0, 0}},
        {2, 6, {0, 0, 1, 2}},
        {4, 1, {0, 0, 0, 0}},
        {3, 0, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        CTagDataMemoryBlock block(4);
        block.UpdateData(c.offset, bytes, c.n);
        EXPECT_EQ(block.GetData(), c.expected) << c.offset << "+" << c.n;
    }
    // The overload without an offset writes from the start and is cut in the same way, from 6
    // bytes to 4.
    CTagDataMemoryBlock block(4);
    block.UpdateData(bytes, 6);
    EXPECT_EQ(block.GetData(), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Logic reads a data block through its memory interface: a value only when
// every byte it needs, a string's counted characters included, is inside.
TEST(TagDataMemoryBlock, LogicReadsStayInsideTheBlock)
{
    // A STRING "ab" at 0, then a STRING whose length word counts past the end.
    uint8_t const bytes[] = {2, 0, 'a', 'b', 9, 0, 'x', 0x7F};
    CTagDataMemoryBlock block(sizeof bytes);
    block.UpdateData(bytes, sizeof bytes);
    // The string at 4 claims 9 characters where 2 remain, yet its length word alone reads well as
    // a UINT. A UINT at 6 uses the last two bytes, while one at 7 would need a byte past the end.
    // For the last offset, adding the size in 32 bits would wrap to 0 and seem to fit.
    struct Case {
        unsigned offset;
        ElementaryType type;
        bool read;
    } const cases[] = {
        {0, ET_STRING, true},  {4, ET_STRING, false}, {4, ET_UINT, true},   {6, ET_UINT, true},
        {7, ET_UINT, false},   {8, ET_BYTE, false},   {0xFFFFFFFFu, ET_BYTE, false},
    };
    for (Case const& c : cases) {
        CValue value;
        EXPECT_EQ(block.GetValueAtOffset(c.offset, c.type, CValueType::GetSize(c.type), value), c.read)
            << c.offset << " " << c.type;
        // A refused read must also leave the value undefined, so a caller cannot mistake it for
        // data.
        EXPECT_EQ(value.IsUndefined(), !c.read) << c.offset;
    }
    CValue text;
    ASSERT_TRUE(block.GetValueAtOffset(0, ET_STRING, 4, text));
    std::string ab;
    text.GetStringValue(ab);
    EXPECT_EQ(ab, "ab");
    CValue word;
    ASSERT_TRUE(block.GetValueAtOffset(6, ET_UINT, 2, word));
    // The bytes are 'x' (0x78) and 0x7F, low byte first.
    EXPECT_EQ(word.GetUINT(), 0x7F78u);

    CValue elements;
    // Two UINTs from offset 4 end exactly at 8, the size of the block; three would end at 10. In
    // the last check 0x20000000 elements of 8 bytes make 0x100000000, which is 0 in 32 bits and
    // would look like a read of nothing.
    EXPECT_TRUE(block.GetCompositeValueAtOffset(4, ET_UINT, 2, elements));
    EXPECT_EQ(elements.GetType(), ET_COMPOSITE);
    EXPECT_FALSE(block.GetCompositeValueAtOffset(4, ET_UINT, 3, elements));
    EXPECT_FALSE(block.GetCompositeValueAtOffset(1, ET_LWORD, 0x20000000u, elements)) << "no wrap";
}

} // namespace ZV_TEST_FILE_ID
