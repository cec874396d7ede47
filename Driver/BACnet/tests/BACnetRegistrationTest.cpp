// What the plug-in registers when it loads: its driver, the channel types
// with their groups, properties and configuration record, the channel's
// run-time data with its timer, and no detectors or recipes.
#include "BACnetDriver.h"
#include "BACnetModule.h"
#include "BACnetTagChannel.h"
#include "DriverType.h"
#include "HelpLinkCollection.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(BACnetRegistration, OneDriverWithoutDetectorsOrRecipes)
{
    // The driver type is one shared object: two calls must give the same address, and that address
    // must be the one BACnetDriver() refers to. The asserts end the test before the pointer is
    // dereferenced below if this does not hold.
    CDriverType const* first = ZVGetDriverType();
    ASSERT_EQ(first, ZVGetDriverType());
    ASSERT_EQ(first, &BACnetDriver());
    EXPECT_EQ(first->GetDriverName(), "BACnet");
    EXPECT_EQ(first->GetDisplayName(), "BACnet");
    EXPECT_EQ(first->GetOptions(), 1);
    EXPECT_EQ(first->CreateDeviceDetector("BACnet", nullptr), nullptr);
    EXPECT_EQ(first->GetDetectDeviceRecipeTable(), nullptr);
    // No device needs a setup guide: both guide lists stay empty.
    CHelpLinkCollection guides;
    // Both calls fill the same collection, so the single count of 0 covers the serial and the
    // Ethernet list.
    DriverBACnet::EnumerateSerialSetupGuides(CZVLocale(), guides);
    DriverBACnet::EnumerateEthernetSetupGuides(CZVLocale(), guides);
    EXPECT_EQ(guides.GetCount(), 0u);
}

TEST(BACnetRegistration, TagTypes)
{
    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType const& base;
        bool hasDriver;
        unsigned int description;
        char const* help;
        unsigned int flags;
        int icon; // -1: not creatable
    };
    // Only BACnetChannelIP has a driver and an icon. BACnetChannel is its base and has neither, so
    // it serves for derivation and cannot be created itself.
    std::vector<Row> const rows = {
        {"BACnetChannel", 378, MetadataTagChannelActive(), false, 0,
         "/drivers/bacnet/bacnet-tag-channel-bacnet-ip.html", 0, -1},
        {"BACnetChannelIP", 378, ZVTestTagType("BACnetChannel"), true, 120,
         "/drivers/bacnet/bacnet-tag-channel-bacnet-ip.html", 1, 17},
        {"BACnetChannelIPData", 100, MetadataTagChannelActiveData(), false, 121,
         "/drivers/bacnet/bacnet-tag-device.html", 0, -1},
    };
    for (Row const& row : rows) {
        // Names the row in failure messages, including those raised inside ZVExpectTagType.
        SCOPED_TRACE(row.name);
        ZVExpectTagType(ZVTestTagType(row.name), row.version, row.base, row.hasDriver ? &BACnetDriver() : nullptr,
                        row.description, row.help, row.flags, row.icon);
    }
    // The channel type must point to the very data type object checked by name above, so addresses
    // are compared here. The timer hangs on that data type, not on the channel type.
    MetadataTagType const& channel = MetadataBACnetChannelIP();
    EXPECT_EQ(channel.GetRuntimeDataType(false), &MetadataBACnetChannelIPData());
    std::vector<std::string> timers;
    for (CMetadataTagTimer const* timer : MetadataBACnetChannelIPData().GetTimers())
        timers.push_back(timer->GetName());
    // Comparing whole vectors checks the timer's name and also that there is no second timer.
    EXPECT_EQ(timers, std::vector<std::string>{"RegistrationTimer"});
}

TEST(BACnetRegistration, ChannelProperties)
{
    struct Row {
        char const* name;
        unsigned int group; // the group's text id; 0: the general group
        int groupOrder;
        unsigned int description;
        unsigned int flags;
        char const* enable;
        char const* defaultValue;
    };
    // The enable expressions split the rows: the network applies to connection type 0, the BBMD
    // address and both times to type 1, while the port and the type itself have no condition. The
    // default type is 0, so a new channel starts with the network enabled.
    std::vector<Row> const rows = {
        {"BACnetPort", 0, 0, 6703, 0x411, "", "47808"},
        {"ConnectionType", 0, 0, 6706, 0x401, "", "0"},
        {"BACnetNetwork", 103, 10, 6711, 0x12000411, "ConnectionType = 0", ""},
        {"BBMDAddress", 102, 11, 6702, 0x411, "ConnectionType = 1", ""},
        {"RegistrationInterval", 102, 11, 6704, 0x1, "ConnectionType = 1", "T#300000ms"},
        {"RegistrationOffset", 102, 11, 6705, 0x1, "ConnectionType = 1", "T#0ms"},
    };
    MetadataTagType const& type = MetadataBACnetChannelIP();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CZVObjPropertyType const* property = type.FindProperty(row.name);
        // A missing property ends the whole test here, so the rows after it are not checked in
        // that run.
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetTargetVersion(), 378u);
        // The general group is a shared object and is compared by address. The plug-in's own
        // groups are recognised by their text id and order instead, after a null check.
        if (row.group == 0) {
            EXPECT_EQ(property->GetGroup(), &g_PropGroupProperties);
        } else {
            ASSERT_NE(property->GetGroup(), nullptr);
            EXPECT_EQ(property->GetGroup()->GetGroupNameResourceId(), row.group);
            EXPECT_EQ(property->GetGroup()->GetOrder(), row.groupOrder);
        }
        EXPECT_EQ(property->GetDescResourceId(), row.description);
        EXPECT_EQ(property->GetFlags(), row.flags);
        EXPECT_EQ(property->GetEnableExpression(), row.enable);
        // Defaults are compared as text, which lets one column hold a port number, an option
        // number and times such as T#300000ms, five minutes.
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), row.defaultValue);
    }
    // The cast gives null both when the property is missing and when it is not an enumeration, so
    // the assert below covers both cases.
    auto const* connection = dynamic_cast<CZVObjPropertyTypeEnum const*>(type.FindProperty("ConnectionType"));
    ASSERT_NE(connection, nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < connection->GetOptionCount(); ++i) {
        std::string text;
        connection->LookupOptionString(CZVLocale(), i, text);
        texts.push_back(text);
    }
    // The order matters: positions 0 and 1 are the numbers that the enable expressions in the rows
    // above compare ConnectionType with.
    EXPECT_EQ(texts, (std::vector<std::string>{"Direct connection", "Foreign Device"}));
}

// The plug-in's part of the record follows the kit's channel part: the
// port text, the connection type, the network and BBMD texts, then the two
// times; the declared sizes match the layout.
TEST(BACnetRegistration, ConfigurationRecord)
{
    MetadataTagType const& type = MetadataBACnetChannelIP();
    MetadataTagMemoryLayout const layout(378, type);
    std::vector<std::pair<std::string, unsigned int>> own;
    unsigned int first = 0;
    unsigned int bytes = 0;
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
        // The layout also lists fields of other modules; only those of this plug-in are collected.
        if (field.m_pModule != &g_DriverBACnetModule)
            continue;
        // Offsets are taken relative to the plug-in's first field, so the expected numbers do not
        // depend on the size of the part before it. ConnectionType at 8 means the port text takes
        // 8 bytes, and BACnetNetwork at 9 means the type takes one.
        if (own.empty())
            first = field.m_Offset;
        own.emplace_back(field.m_Name, field.m_Offset - first);
        bytes += field.m_Size;
    }
    EXPECT_EQ(own, (std::vector<std::pair<std::string, unsigned int>>{{"BACnetPort", 0},
                                                                       {"ConnectionType", 8},
                                                                       {"BACnetNetwork", 9},
                                                                       {"BBMDAddress", 17},
                                                                       {"RegistrationInterval", 25},
                                                                       {"RegistrationOffset", 33}}));
    // The offsets cannot show the size of the last field, RegistrationOffset; the sum of the field
    // sizes does.
    EXPECT_EQ(bytes, BACnetTagChannelIP::ConfigurationPartSize);
    unsigned int configuration = 0;
    unsigned int data = 0;
    type.GetCreatable()->GetSizes(378, configuration, data);
    // The creatable type reports the configuration without the layout's base part, and the data as
    // the active channel's size plus 16 bytes.
    EXPECT_EQ(configuration, layout.GetTotalSize() - layout.GetBaseSize());
    EXPECT_EQ(data, CBaseTagChannelActive::GetTagChannelActiveDataSize() + 16);
}

} // namespace ZV_TEST_FILE_ID
