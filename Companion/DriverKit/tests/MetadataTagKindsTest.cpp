/*
 * Pins down the shared tag kinds, the types that tag types derive from: their place in the type
 * chain, their configuration fields and their run-time data blocks. Most kinds are reached through
 * accessor functions that return one and the same object, so the tests keep function pointers in
 * their tables and compare types by address. Layouts worked out from a type's properties are set
 * against the sizes the kit reports through separate functions, and the two must agree. Where
 * inheritance matters, a test builds a tag type without properties below a kind, so whatever it
 * shows comes from its bases.
 */
#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ZV_TEST_FILE_ID {

// The chain of type names from type up to the tag base.
std::string Chain(MetadataTagType const& type)
{
    // The walk ends at the type without a base, so the text runs from the most derived name to the
    // root, as in "AlarmBase > TagCore".
    std::string text;
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        text += (text.empty() ? "" : " > ") + t->GetTypeName();
    return text;
}

// Joins the names in list order, so a comparison also catches a reordered property; no properties
// give an empty text.
std::string Names(std::vector<CZVObjPropertyType*> const& properties)
{
    std::string text;
    for (CZVObjPropertyType const* property : properties)
        text += (text.empty() ? "" : ",") + property->GetName();
    return text;
}

// Holds the accessor rather than its result, so the test can call it again and check that both
// calls give the same object.
struct KindCase {
    MetadataTagType& (*accessor)();
    char const* chain;
    char const* displayName;
    char const* properties;
};

// The properties column holds only what a kind adds itself: the analog kind does not repeat
// HistoricEnable, which it has from TagDataPoint through its chain.
TEST(MetadataTagKinds, EachKindSitsInItsChainUnderItsOwnName)
{
    KindCase const cases[] = {
        {MetadataTagBaseData, "BaseTagData > TagCore", "Tag Data", ""},
        {MetadataTagDataPoint, "TagDataPoint > TagCore", "Data Point", "HistoricEnable,TemporaryTrendInterval"},
        {MetadataTagDataPointAnalog, "TagDataPointAnalog > TagDataPoint > TagCore", "Analog Data Point",
         "Units,MinScale,MaxScale,DisplayDigits,DisplayFormat"},
        {MetadataTagDigital, "TagDataPointDigital > TagDataPoint > TagCore", "Digital Data Point",
         "TextState0,TextState1"},
        {MetadataTagDword, "TagDataPointDword > TagDataPoint > TagCore", "Double Word Data Point", ""},
        {MetadataTagLword, "TagDataPointLword > TagDataPoint > TagCore", "Long Word Data Point", ""},
        {MetadataTagString, "TagDataPointString > TagDataPoint > TagCore", "String Data Point", ""},
        {MetadataTagWord, "TagDataPointWord > TagDataPoint > TagCore", "Word Data Point", ""},
        {MetadataTagAlarm, "AlarmBase > TagCore", "Alarm", ""},
        {MetadataTagChannel, "TagChannel > TagCore", "Channel", ""},
    };
    CZVLocale const locale;
    for (KindCase const& c : cases) {
        MetadataTagType const& type = c.accessor();
        SCOPED_TRACE(type.GetTypeName());
        // Types are compared by address throughout, so an accessor that built a new object on each
        // call would break every such test.
        EXPECT_EQ(&c.accessor(), &type);
        EXPECT_EQ(Chain(type), c.chain);
        EXPECT_EQ(type.GetDisplayName(locale), c.displayName);
        EXPECT_EQ(MetadataTagType::FindTagType(type.GetTypeName()), &type);
        // A kind has no creatable and no driver type of its own; it serves as a base that belongs
        // to no single driver.
        EXPECT_EQ(type.GetCreatable(), nullptr);
        EXPECT_EQ(type.GetDriverType(), nullptr);
        EXPECT_EQ(Names(type.GetProperties()), c.properties);
        // Each kind is entered in its base's derived types exactly once.
        auto const& siblings = type.GetBaseClass()->GetDerivedTypes();
        // The base is used without a null test, which holds because TagCore, the one type here
        // without a base, is not among the cases.
        EXPECT_EQ(std::count(siblings.begin(), siblings.end(), &type), 1);
    }
}

// IsTypeOf follows the base chain, so a kind two steps above TagCore still counts as a data point,
// while one directly below it beside TagDataPoint does not.
TEST(MetadataTagKinds, OnlyDataPointKindsAreDataPoints)
{
    for (MetadataTagType& (*kind)() : {MetadataTagDataPointAnalog, MetadataTagDigital, MetadataTagDword,
                                       MetadataTagLword, MetadataTagString, MetadataTagWord})
        EXPECT_TRUE(kind().IsTypeOf(MetadataTagDataPoint())) << kind().GetTypeName();
    for (MetadataTagType& (*other)() : {MetadataTagBaseData, MetadataTagAlarm, MetadataTagChannel})
        EXPECT_FALSE(other().IsTypeOf(MetadataTagDataPoint())) << other().GetTypeName();
    // Two kinds that share a base are not types of each other: digital and analog meet only at
    // TagDataPoint.
    EXPECT_FALSE(MetadataTagDigital().IsTypeOf(MetadataTagDataPointAnalog()));
    EXPECT_FALSE(MetadataTagAlarm().IsTypeOf(MetadataTagChannel()));
}

// The sizes are written out as numbers so that a changed block is noticed here. Analog and long
// word both take 51 bytes, so the size alone does not tell the kind.
TEST(MetadataTagKinds, DataPointDataSizesByKind)
{
    struct {
        // Unlike the configuration sizes, these take no version: a kind has one block size.
        unsigned int (*size)();
        unsigned int expected;
        char const* kind;
    } const cases[] = {
        {GetTagAnalogDataSize, 51, "analog"}, {GetTagDigitalDataSize, 46, "digital"},
        {GetTagDwordDataSize, 43, "dword"},   {GetTagLwordDataSize, 51, "lword"},
        {GetTagStringDataSize, 678, "string"}, {GetTagWordDataSize, 39, "word"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.size(), c.expected) << c.kind;
        // Every block holds at least the header and its value.
        EXPECT_GT(c.size(), MetadataTagDataLayout::HeaderSize) << c.kind;
    }
}

TEST(MetadataTagKinds, TheDataRootAddsNothingToADataTypesBlock)
{
    // The type adds no properties, so a byte beyond the header could come only from the data root.
    MetadataTagType sample(g_DriverKitModule, "DkKindsTestData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
    EXPECT_EQ(MetadataTagDataLayout(339, sample).GetTotalSize(), MetadataTagDataLayout::HeaderSize);
    EXPECT_TRUE(MetadataTagDataLayout(339, sample).GetFields().empty());
}

// The data point kinds' configuration fields are part of the configuration
// file format: their offsets and sizes, and the kind sizes the kit reports,
// never change for a version once files of it exist.
TEST(MetadataTagKinds, ConfigurationFieldsOfTheKindsByVersion)
{
    // The versions 372 and 373 stand on both sides of DisplayFormat: it is appended at offset 42
    // with 8 bytes, which takes the total from 42 to 50 and leaves every earlier offset where it
    // was.
    struct Case {
        MetadataTagType& (*kind)();
        unsigned int (*size)(unsigned int version);
        unsigned int version;
        // Each field is written as name@offset:size, and the total follows the equals sign. Fields
        // are packed without padding: HistoricEnable takes the one byte at 8, so the next starts
        // at 9, and with its 8 bytes the one after that at 17.
        char const* fields;
    } const cases[] = {
        {MetadataTagDataPointAnalog, GetTagAnalogConfigSize, 211,
         "HistoricEnable@8:1 TemporaryTrendInterval@9:8 Units@17:8 MinScale@25:8 MaxScale@33:8 DisplayDigits@41:1 "
         "=42"},
        {MetadataTagDataPointAnalog, GetTagAnalogConfigSize, 372,
         "HistoricEnable@8:1 TemporaryTrendInterval@9:8 Units@17:8 MinScale@25:8 MaxScale@33:8 DisplayDigits@41:1 "
         "=42"},
        {MetadataTagDataPointAnalog, GetTagAnalogConfigSize, 373,
         "HistoricEnable@8:1 TemporaryTrendInterval@9:8 Units@17:8 MinScale@25:8 MaxScale@33:8 DisplayDigits@41:1 "
         "DisplayFormat@42:8 =50"},
        {MetadataTagDigital, GetTagDigitalConfigSize, 100,
         "HistoricEnable@8:1 TemporaryTrendInterval@9:8 TextState0@17:8 TextState1@25:8 =33"},
        {MetadataTagDigital, GetTagDigitalConfigSize, 378,
         "HistoricEnable@8:1 TemporaryTrendInterval@9:8 TextState0@17:8 TextState1@25:8 =33"},
        {MetadataTagDword, GetTagDwordConfigSize, 378, "HistoricEnable@8:1 TemporaryTrendInterval@9:8 =17"},
        {MetadataTagLword, GetTagLwordConfigSize, 348, "HistoricEnable@8:1 TemporaryTrendInterval@9:8 =17"},
        {MetadataTagString, GetTagStringConfigSize, 102, "HistoricEnable@8:1 TemporaryTrendInterval@9:8 =17"},
        {MetadataTagWord, GetTagWordConfigSize, 378, "HistoricEnable@8:1 TemporaryTrendInterval@9:8 =17"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind().GetTypeName() + " " + std::to_string(c.version));
        MetadataTagMemoryLayout const layout(c.version, c.kind());
        std::string text;
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
            text += field.m_Name + "@" + std::to_string(field.m_Offset) + ":" + std::to_string(field.m_Size) + " ";
        // One comparison covers names, order, offsets, sizes and total, and a failure prints the
        // whole layout.
        EXPECT_EQ(text + "=" + std::to_string(layout.GetTotalSize()), c.fields);
        // A tag type's own fields start where the size the kit reports ends.
        EXPECT_EQ(GetSizeOfTagBaseConfigStr(c.version) + c.size(c.version), layout.GetTotalSize());
    }
}

// With no values given, each field must come out as its property's default. The two tag types
// declare no properties, so the defaults are inherited from the kinds.
TEST(MetadataTagKinds, AnEmptyConfigurationReadsTheKindsDefaults)
{
    MetadataTagType analog(g_DriverKitModule, "DkKindsAnalogTag", 100, MetadataTagDataPointAnalog(), nullptr, 0,
                           nullptr, 0);
    MetadataTagType digital(g_DriverKitModule, "DkKindsDigitalTag", 100, MetadataTagDigital(), nullptr, 0, nullptr,
                            0);
    // The version must be at least 373, or the analog layout has no DisplayFormat and the lookup
    // for that case finds no field.
    MetadataTagMemoryLayout const analogLayout(378, analog);
    MetadataTagMemoryLayout const digitalLayout(378, digital);
    TagConfiguration const analogConfiguration = BuildTagConfiguration(analogLayout, 0, {});
    TagConfiguration const digitalConfiguration = BuildTagConfiguration(digitalLayout, 0, {});

    struct Case {
        MetadataTagMemoryLayout const& layout;
        TagConfiguration const& configuration;
        char const* name;
        // Null or not chooses the way a field is read, so a text field whose default is empty
        // needs "" here, not null.
        char const* expected;   // the text of a pointer field, else the value's literal bytes as a number
        double number;
    } const cases[] = {
        {analogLayout, analogConfiguration, "HistoricEnable", nullptr, 0},
        {analogLayout, analogConfiguration, "TemporaryTrendInterval", nullptr, 3600000},
        {analogLayout, analogConfiguration, "Units", "", 0},
        {analogLayout, analogConfiguration, "MinScale", nullptr, 0.0},
        {analogLayout, analogConfiguration, "MaxScale", nullptr, 100.0},
        {analogLayout, analogConfiguration, "DisplayDigits", nullptr, 3},
        {analogLayout, analogConfiguration, "DisplayFormat", "", 0},
        {digitalLayout, digitalConfiguration, "TextState0", "Off", 0},
        {digitalLayout, digitalConfiguration, "TextState1", "On", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MetadataTagMemoryLayout::Field const* field = c.layout.FindField(c.name);
        // Stops the test at a missing field, because both branches below read through the pointer.
        ASSERT_NE(field, nullptr);
        if (c.expected != nullptr) {
            // Starts with a text that is no default, so a lookup that writes nothing is not
            // mistaken for an empty default such as that of Units.
            std::string text = "unset";
            // The field itself holds only a pointer of 8 bytes; the text is fetched from the
            // configuration in a second step.
            c.configuration.LookupWString(c.configuration.GetPointerAt(field->m_Offset), text);
            EXPECT_EQ(text, c.expected);
            continue;
        }
        CValue value;
        // Reads the literal bytes at the field's offset from the start of the block, by the
        // field's own type and size.
        ASSERT_TRUE(value.SetFromDataBytes(field->m_ElemType, c.configuration.GetTagConfiguration() + field->m_Offset,
                                           field->m_Size));
        // The getter must match the field's type: LREAL for the scales, LINT for the time, USINT
        // for the one-byte fields. A case with another type would need a branch of its own, as the
        // last one takes whatever is left.
        double const read = field->m_ElemType == ET_LREAL ? value.GetLREAL()
                            : field->m_ElemType == ET_TIME ? static_cast<double>(value.GetLINT())
                                                           : static_cast<double>(value.GetUSINT());
        // Exact comparison holds, since 0, 3, 100 and 3600000 are whole numbers a double
        // represents exactly.
        EXPECT_EQ(read, c.number);
    }
}

// A tag type of a kind inherits the kind's run-time data type, whose block is
// exactly the size the kit reports, with the canonical value at offset 10.
TEST(MetadataTagKinds, EachKindCarriesItsDataType)
{
    // The kind and its data type are separate types in separate chains; each row states which pair
    // belongs together, the reported size and the type of the value.
    struct Case {
        MetadataTagType& kind;
        MetadataTagType& (*data)();
        unsigned int (*size)();
        ElementaryType value;
    } const cases[] = {
        {MetadataTagDataPointAnalog(), MetadataTagDataPointAnalogData, GetTagAnalogDataSize, ET_LREAL},
        {g_TagAnalogScaled, MetadataTagDataPointAnalogData, GetTagAnalogDataSize, ET_LREAL},
        {MetadataTagDigital(), MetadataTagDigitalData, GetTagDigitalDataSize, ET_BOOL},
        {MetadataTagDword(), MetadataTagDwordData, GetTagDwordDataSize, ET_UDINT},
        {MetadataTagLword(), MetadataTagLwordData, GetTagLwordDataSize, ET_ULINT},
        {MetadataTagString(), MetadataTagStringData, GetTagStringDataSize, ET_WSTRING},
        {MetadataTagWord(), MetadataTagWordData, GetTagWordDataSize, ET_UINT},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind.GetTypeName());
        // Built anew and destroyed in each pass, so no two types hold this name at once. It names
        // no data type itself, so the one found below can come only from the kind.
        MetadataTagType tag(g_DriverKitModule, "DkKindsDataTag", 378, c.kind, nullptr, 0, nullptr, 0);
        // Compared by address: an equal but separate data type would not do.
        ASSERT_EQ(tag.GetRuntimeDataType(true), &c.data());
        EXPECT_TRUE(c.data().IsTypeOf(MetadataTagBaseData()));
        // The first and a late version must give the same block, whereas the analog configuration
        // grows at 373.
        for (unsigned int version : {100u, 378u}) {
            MetadataTagDataLayout const layout(version, c.data());
            EXPECT_EQ(layout.GetTotalSize(), c.size()) << version;
            // Calling front on an empty list is undefined behaviour, so the test stops here if
            // there are no fields.
            ASSERT_FALSE(layout.GetFields().empty());
            MetadataTagMemoryLayout::Field const& value = layout.GetFields().front();
            EXPECT_EQ(value.m_Name, "Value");
            // The value follows the header directly, whatever the kind, so it is found at the same
            // place in each of these blocks.
            EXPECT_EQ(value.m_Offset, MetadataTagDataLayout::HeaderSize);
            EXPECT_EQ(value.m_ElemType, c.value);
            EXPECT_TRUE(value.m_pProperty->IsCanonical());
        }
    }
    // The scaled analog type is a global object, not an accessor's result. It derives from the
    // analog kind, which is why it shares that kind's data type and size in the table above.
    EXPECT_TRUE(g_TagAnalogScaled.IsTypeOf(MetadataTagDataPointAnalog()));
    EXPECT_EQ(g_TagAnalogScaled.GetCreatable(), nullptr);
    EXPECT_EQ(MetadataTagType::FindTagType("DataPointAnalogScaled"), &g_TagAnalogScaled);
}

} // namespace ZV_TEST_FILE_ID
