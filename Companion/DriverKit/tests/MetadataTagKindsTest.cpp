#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ZV_TEST_FILE_ID {

// The chain of type names from type up to the tag base.
std::string Chain(MetadataTagType const& type)
{
    std::string text;
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        text += (text.empty() ? "" : " > ") + t->GetTypeName();
    return text;
}

struct KindCase {
    MetadataTagType& (*accessor)();
    char const* chain;
    char const* displayName;
};

TEST(MetadataTagKinds, EachKindSitsInItsChainUnderItsOwnName)
{
    KindCase const cases[] = {
        {MetadataTagBaseData, "BaseTagData > BaseTag", "Tag Data"},
        {MetadataTagDataPoint, "DataPoint > BaseTag", "Data Point"},
        {MetadataTagDataPointAnalog, "DataPointAnalog > DataPoint > BaseTag", "Analog Data Point"},
        {MetadataTagDigital, "DataPointDigital > DataPoint > BaseTag", "Digital Data Point"},
        {MetadataTagDword, "DataPointDword > DataPoint > BaseTag", "Double Word Data Point"},
        {MetadataTagLword, "DataPointLword > DataPoint > BaseTag", "Long Word Data Point"},
        {MetadataTagString, "DataPointString > DataPoint > BaseTag", "String Data Point"},
        {MetadataTagWord, "DataPointWord > DataPoint > BaseTag", "Word Data Point"},
        {MetadataTagAlarm, "AlarmBase > BaseTag", "Alarm"},
        {MetadataTagChannel, "ChannelBase > BaseTag", "Channel"},
    };
    CZVLocale const locale;
    for (KindCase const& c : cases) {
        MetadataTagType const& type = c.accessor();
        SCOPED_TRACE(type.GetTypeName());
        EXPECT_EQ(&c.accessor(), &type);
        EXPECT_EQ(Chain(type), c.chain);
        EXPECT_EQ(type.GetDisplayName(locale), c.displayName);
        EXPECT_EQ(MetadataTagType::FindTagType(type.GetTypeName()), &type);
        EXPECT_EQ(type.GetCreatable(), nullptr);
        EXPECT_EQ(type.GetDriverType(), nullptr);
        EXPECT_TRUE(type.GetProperties().empty());
        // Each kind is entered in its base's derived types exactly once.
        auto const& siblings = type.GetBaseClass()->GetDerivedTypes();
        EXPECT_EQ(std::count(siblings.begin(), siblings.end(), &type), 1);
    }
}

TEST(MetadataTagKinds, OnlyDataPointKindsAreDataPoints)
{
    for (MetadataTagType& (*kind)() : {MetadataTagDataPointAnalog, MetadataTagDigital, MetadataTagDword,
                                       MetadataTagLword, MetadataTagString, MetadataTagWord})
        EXPECT_TRUE(kind().IsTypeOf(MetadataTagDataPoint())) << kind().GetTypeName();
    for (MetadataTagType& (*other)() : {MetadataTagBaseData, MetadataTagAlarm, MetadataTagChannel})
        EXPECT_FALSE(other().IsTypeOf(MetadataTagDataPoint())) << other().GetTypeName();
    EXPECT_FALSE(MetadataTagDigital().IsTypeOf(MetadataTagDataPointAnalog()));
    EXPECT_FALSE(MetadataTagAlarm().IsTypeOf(MetadataTagChannel()));
}

TEST(MetadataTagKinds, DataPointDataSizesByKind)
{
    struct {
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
    MetadataTagType sample(g_DriverKitModule, "DkKindsTestData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
    EXPECT_EQ(MetadataTagDataLayout(339, sample).GetTotalSize(), MetadataTagDataLayout::HeaderSize);
    EXPECT_TRUE(MetadataTagDataLayout(339, sample).GetFields().empty());
}

} // namespace ZV_TEST_FILE_ID
