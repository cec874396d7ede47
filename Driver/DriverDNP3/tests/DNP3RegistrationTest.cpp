/*
 * Holds the DNP3 driver's registration to fixed expected values: tag types, stored layouts,
 * properties, groups, commands, settings and display texts. Most tests walk a local table of
 * cases, look up the registered metadata and compare it column by column, labelling failures with
 * the case. Layouts and argument lists are first flattened into one string, so a single comparison
 * covers names, order, offsets and sizes. Later tests build a configuration or data block from a
 * layout and pass it to the driver's own readers. The tests share only the registered metadata
 * objects, whose identity is checked by address.
 */
#include "BaseTagPLCDevice.h"
#include "DNP3Module.h"
#include "DNP3TagChannel.h"
#include "DNP3TagChannelSerial.h"
#include "DNP3TagChannelTCP.h"
#include "DNP3TagOutstation.h"
#include "DriverDNP3.h"
#include "FakeConfiguredTag.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(DNP3Registration, OneDriverObjectWithoutDetectionOrRecipes)
{
    CDriverDNP3 const& driver = DNP3Driver();
    // Compares addresses, not contents: the exported entry point and the driver's own accessor
    // must hand out the same object, because tag types refer to their driver by pointer.
    EXPECT_EQ(ZVGetDriverType(), &driver);
    EXPECT_EQ(driver.GetDriverName(), "DNP3");
    EXPECT_EQ(driver.GetDisplayName(), "DNP3");
    EXPECT_EQ(driver.GetOptions(), 1);
    EXPECT_EQ(driver.GetDetectDeviceRecipeTable(), nullptr);
    EXPECT_EQ(driver.CreateDeviceDetector("DNP3", nullptr), nullptr);
}

TEST(DNP3Registration, TagTypes)
{
    // One row per tag type. The base is held as a reference so that its address can be compared
    // with the pointer the metadata returns.
    struct Case {
        char const* m_Name;
        unsigned int m_Version;
        MetadataTagType const& m_Base;
        bool m_bDriver;
        unsigned int m_Description;
        char const* m_Help;
        unsigned int m_Flags;
        int m_Icon;  // -1: not creatable
    };
    // The three types with a driver and an icon are the ones a user can create. The common channel
    // type and the outstation's data type have neither, and the data type reuses description 103
    // and the help page of the outstation.
    Case const cases[] = {
        {"DNP3Channel", 345, MetadataTagChannelActive(), false, 0, "/drivers/dnp3/dnp3-tag-channel.html", 0, -1},
        {"DNP3ChannelSerial", 346, MetadataDNP3Channel(), true, 101, "/drivers/dnp3/dnp3-tag-channel-serial.html", 1,
         17},
        {"DNP3ChannelTCP", 346, MetadataDNP3Channel(), true, 102, "/drivers/dnp3/dnp3-tag-channel-tcpip.html", 1, 17},
        {"DNP3TagOutstation", 346, MetadataTagPLCDevice(), true, 103, "/drivers/dnp3/dnp3-tag-outstation.html", 131,
         14},
        {"DNP3TagOutstationData", 100, MetadataTagPLCDeviceData(), false, 103,
         "/drivers/dnp3/dnp3-tag-outstation.html", 0, -1},
    };
    for (Case const& c : cases) {
        MetadataTagType const& type = ZVTestTagType(c.m_Name);
        EXPECT_EQ(type.GetTargetVersion(), c.m_Version) << c.m_Name;
        // Base types are matched by identity, so a second metadata object with equal contents
        // would still fail.
        EXPECT_EQ(type.GetBaseClass(), &c.m_Base) << c.m_Name;
        EXPECT_EQ(type.GetDriverType(), c.m_bDriver ? &DNP3Driver() : nullptr) << c.m_Name;
        EXPECT_EQ(type.GetDescriptionId(), c.m_Description) << c.m_Name;
        EXPECT_STREQ(type.GetHelpLink(), c.m_Help) << c.m_Name;
        EXPECT_EQ(type.GetFlags(), c.m_Flags) << c.m_Name;
        // A type that cannot be created must return null here rather than an object with some
        // default icon. The loop then moves on, since there is no icon to read.
        if (c.m_Icon < 0) {
            EXPECT_EQ(type.GetCreatable(), nullptr) << c.m_Name;
            continue;
        }
        // Asserts instead of expecting, because the next line dereferences the pointer.
        ASSERT_NE(type.GetCreatable(), nullptr) << c.m_Name;
        EXPECT_EQ(static_cast<int>(type.GetCreatable()->GetIcon()), c.m_Icon) << c.m_Name;
    }
    // Ties the configuration type to its run-time data type, the link through which the layout
    // tests below reach the data block.
    EXPECT_EQ(MetadataDNP3TagDevice().GetRuntimeDataType(false), &MetadataDNP3TagDeviceData());
}

// The plug-in's part of each configuration block is part of the file
// format: field offsets from the end of the kit's part, sizes, and the
// sizes the size callbacks report. A TCP channel stored before version 367
// has no "EndPointType" byte.
TEST(DNP3Registration, ConfigurationLayouts)
{
    // The size of the kit's part comes from a function called with the case's version. Expected
    // offsets therefore start at 0 for the plug-in's own part and stay valid when the kit's part
    // has another size.
    struct Case {
        MetadataTagType const& m_Type;
        unsigned int m_Version;
        unsigned int (*m_KitSize)(unsigned int);
        char const* m_Fields;
        unsigned int m_PartSize;
    };
    // Each entry reads name@offset:size and ends with a space. The fields are packed without gaps:
    // Port starts at 2 and takes 8 bytes, so Mode starts at 10, and DataLinkTimeout at 20 with 8
    // bytes ends at 28, the part size expected below.
    char const* const serial = "SourceAddress@0:2 Port@2:8 Mode@10:8 DataLinkConfirm@18:1 DataLinkRetries@19:1 "
                               "DataLinkTimeout@20:8 ";
    char const* const tcp366 = "SourceAddress@0:2 Host@2:8 Port@10:8 DataLinkConfirm@18:1 DataLinkRetries@19:1 "
                               "DataLinkTimeout@20:8 ";
    // This string must outlive the case table, which keeps only the pointer from c_str(). The
    // added byte sits at offset 28, behind the older fields, so none of them moves and the part
    // grows from 28 to 29 bytes.
    std::string const tcp = std::string(tcp366) + "EndPointType@28:1 ";
    // Packing ignores alignment: Class1DataPoll takes one byte at 11 and its 8-byte interval
    // follows at 12. The last flag, at 80 with size 1, gives the part size of 81.
    char const* const outstation =
        "Channel@0:8 OutstationAddress@8:2 ControlType@10:1 Class1DataPoll@11:1 Class1DataPollInterval@12:8 "
        "Class1DataPollOffset@20:8 Class2DataPoll@28:1 Class2DataPollInterval@29:8 Class2DataPollOffset@37:8 "
        "Class3DataPoll@45:1 Class3DataPollInterval@46:8 Class3DataPollOffset@54:8 IntegrityPollInterval@62:8 "
        "IntegrityPollOffset@70:8 IntegrityPollForClass1@78:1 IntegrityPollForClass2@79:1 "
        "IntegrityPollForClass3@80:1 ";
    // The TCP channel appears twice, at 366 and 367, to cover both sides of the version in which
    // its layout changes.
    Case const cases[] = {
        {MetadataDNP3ChannelSerial(), 378, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, serial, 28},
        {MetadataDNP3ChannelTCP(), 366, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, tcp366, 28},
        {MetadataDNP3ChannelTCP(), 367, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, tcp.c_str(), 29},
        {MetadataDNP3TagDevice(), 378, &BaseTagPLCDevice::GetPLCDeviceConfigSize, outstation, 81},
    };
    for (Case const& c : cases) {
        std::string const label = c.m_Type.GetTypeName() + "@" + std::to_string(c.m_Version);
        MetadataTagMemoryLayout const layout(c.m_Version, c.m_Type);
        unsigned int const kit = c.m_KitSize(c.m_Version);
        std::string fields;
        // Fields below the kit's size belong to the base type and are skipped. The rest are
        // appended in the order the layout lists them, so a swapped pair fails even when every
        // offset is right.
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
            if (field.m_Offset >= kit)
                fields += field.m_Name + "@" + std::to_string(field.m_Offset - kit) + ":" +
                          std::to_string(field.m_Size) + " ";
        EXPECT_EQ(fields, c.m_Fields) << label;
        // The field list alone would not show extra bytes after the last field; the total size
        // does.
        EXPECT_EQ(layout.GetTotalSize(), kit + c.m_PartSize) << label;
        unsigned int configurationSize = 0;
        unsigned int dataSize = 0;
        // Fills both sizes through its reference arguments. The configuration size it reports
        // leaves out the tag base configuration strings, so their size is added before comparing
        // with the layout's total.
        c.m_Type.GetCreatable()->GetSizes(c.m_Version, configurationSize, dataSize);
        EXPECT_EQ(configurationSize + GetSizeOfTagBaseConfigStr(c.m_Version), layout.GetTotalSize()) << label;
        // The data type has to exist before its layout can be built, hence the assertion ahead of
        // the dereference.
        MetadataTagType const* data = c.m_Type.GetRuntimeDataType(true);
        ASSERT_NE(data, nullptr) << label;
        // The data size from the callback and the one computed from the metadata must agree, or a
        // block allocated by one would not fit accesses made through the other.
        EXPECT_EQ(MetadataTagDataLayout(c.m_Version, *data).GetTotalSize(), dataSize) << label;
    }
}

TEST(DNP3Registration, OutstationDataHoldsTheFileCountAndFourTimers)
{
    // Builds the run-time data layout, as opposed to the stored configuration layout of the
    // previous test.
    MetadataTagDataLayout const layout(378, MetadataDNP3TagDeviceData());
    EXPECT_EQ(layout.GetTotalSize(), BaseTagPLCDevice::GetPLCDeviceDataSize() + DNP3TagOutstation::DataPartSize);
    unsigned int const base = BaseTagPLCDevice::GetPLCDeviceDataSize();
    std::string records;
    // Plain fields are filtered by offset, as the data block also begins with the base device's
    // part.
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
        if (field.m_Offset >= base)
            records += field.m_Name + "@" + std::to_string(field.m_Offset - base) + " ";
    // Timers are kept in a separate list and are appended after the fields. They are not filtered,
    // so a timer placed in the base part would also show up in the text and fail the comparison.
    for (MetadataTagDataLayout::Timer const& timer : layout.GetTimers())
        records += timer.m_pTimer->GetName() + "@" + std::to_string(timer.m_Offset - base) + " ";
    // The count takes the first four bytes, so the first timer starts at 4. The timers then follow
    // at steps of 16: 4, 20, 36, 52.
    EXPECT_EQ(records, "PendingWriteFileCount@0 Class1PollTimer@4 Class2PollTimer@20 Class3PollTimer@36 "
                       "IntegrityPollTimer@52 ");
    CZVObjPropertyType const* count = MetadataDNP3TagDeviceData().FindProperty("PendingWriteFileCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetFlags(), 0xCu);
    EXPECT_EQ(count->GetDescResourceId(), 6326u);
    // The type matches the four bytes reserved for the count, and the uint32_t that a later test
    // copies into this place.
    EXPECT_EQ(count->GetElementaryType(), ET_UDINT);

    // The lookup is made for version 378, while the file itself reports version 370, so it must be
    // found for a version later than its own.
    CMetadataTagFile const* file = MetadataDNP3TagDevice().FindTagFile("PendingWrites", 378);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetStringLengthMode(), 2u);
    EXPECT_EQ(file->GetVersion(), 370u);
    EXPECT_EQ(file->GetFlags(), 16u);
    EXPECT_EQ(file->GetDescriptionId(), 134u);
}

TEST(DNP3Registration, Properties)
{
    // Expected values for one property. The default is held as text, so that numbers, times,
    // booleans and strings can share one column.
    struct Case {
        MetadataTagType const& m_Type;
        char const* m_Name;
        unsigned int m_Version;
        unsigned int m_Group;  // resource id; 0: the kit's "Properties"
        ElementaryType m_ElementaryType;
        char const* m_Default;
        unsigned int m_Description;
        unsigned int m_Flags;
        char const* m_Enable;
    };
    MetadataTagType const& channel = MetadataDNP3Channel();
    MetadataTagType const& serial = MetadataDNP3ChannelSerial();
    MetadataTagType const& tcp = MetadataDNP3ChannelTCP();
    MetadataTagType const& outstation = MetadataDNP3TagDevice();
    // Interval and offset of a class are enabled unless its poll mode is 1, the unsolicited mode.
    // In the same way, the TCP host is enabled only for end point type 0. The two channels differ
    // in their DataLinkConfirm default: 1 for serial, 0 for TCP.
    Case const cases[] = {
        {channel, "SourceAddress", 345, 116, ET_UINT, "101", 6306, 0x401, ""},
        {serial, "Port", 346, 115, ET_WSTRING, "", 6304, 0x411, ""},
        {serial, "Mode", 346, 115, ET_WSTRING, "Baud=19200 Parity=N Data=8 Stop=1", 6305, 0x01000411, ""},
        {serial, "DataLinkConfirm", 346, 113, ET_USINT, "1", 6316, 0x1, ""},
        {serial, "DataLinkRetries", 346, 113, ET_USINT, "1", 6318, 0x1, ""},
        {serial, "DataLinkTimeout", 346, 113, ET_TIME, "T#2000ms", 6317, 0x1, ""},
        {tcp, "Host", 346, 115, ET_WSTRING, "", 6300, 0x411, "EndPointType = 0"},
        {tcp, "Port", 346, 115, ET_WSTRING, "20000", 6301, 0x411, ""},
        {tcp, "DataLinkConfirm", 346, 113, ET_USINT, "0", 6316, 0x1, ""},
        {tcp, "DataLinkRetries", 346, 113, ET_USINT, "1", 6318, 0x1, ""},
        {tcp, "DataLinkTimeout", 346, 113, ET_TIME, "T#2000ms", 6317, 0x1, ""},
        {tcp, "EndPointType", 367, 115, ET_USINT, "0", 6325, 0x401, ""},
        {outstation, "OutstationAddress", 346, 0, ET_UINT, "1", 6303, 0x401, ""},
        {outstation, "ControlType", 346, 0, ET_USINT, "0", 6321, 0x1, ""},
        {outstation, "Class1DataPoll", 346, 110, ET_USINT, "0", 6307, 0x1, ""},
        {outstation, "Class1DataPollInterval", 346, 110, ET_TIME, "T#5000ms", 6308, 0x1, "Class1DataPoll <> 1"},
        {outstation, "Class1DataPollOffset", 346, 110, ET_TIME, "T#0ms", 6309, 0x1, "Class1DataPoll <> 1"},
        {outstation, "Class2DataPoll", 346, 111, ET_USINT, "0", 6310, 0x1, ""},
        {outstation, "Class2DataPollInterval", 346, 111, ET_TIME, "T#10000ms", 6311, 0x1, "Class2DataPoll <> 1"},
        {outstation, "Class2DataPollOffset", 346, 111, ET_TIME, "T#0ms", 6312, 0x1, "Class2DataPoll <> 1"},
        {outstation, "Class3DataPoll", 346, 112, ET_USINT, "0", 6313, 0x1, ""},
        {outstation, "Class3DataPollInterval", 346, 112, ET_TIME, "T#30000ms", 6314, 0x1, "Class3DataPoll <> 1"},
        {outstation, "Class3DataPollOffset", 346, 112, ET_TIME, "T#0ms", 6315, 0x1, "Class3DataPoll <> 1"},
        {outstation, "IntegrityPollInterval", 346, 114, ET_TIME, "T#3600000ms", 6319, 0x1, ""},
        {outstation, "IntegrityPollOffset", 346, 114, ET_TIME, "T#0ms", 6320, 0x1, ""},
        {outstation, "IntegrityPollForClass1", 346, 114, ET_BOOL, "TRUE", 6322, 0x1, ""},
        {outstation, "IntegrityPollForClass2", 346, 114, ET_BOOL, "TRUE", 6323, 0x1, ""},
        {outstation, "IntegrityPollForClass3", 346, 114, ET_BOOL, "TRUE", 6324, 0x1, ""},
    };
    for (Case const& c : cases) {
        CZVObjPropertyType const* property = c.m_Type.FindProperty(c.m_Name);
        ASSERT_NE(property, nullptr) << c.m_Name;
        // Checks which type declares the property. SourceAddress must belong to the common channel
        // type, and a property that a derived type merely inherits would fail here.
        EXPECT_EQ(&property->GetObjectType(), &c.m_Type) << c.m_Name;
        EXPECT_EQ(property->GetTargetVersion(), c.m_Version) << c.m_Name;
        ASSERT_NE(property->GetGroup(), nullptr) << c.m_Name;
        // The kit's general group is one shared object and is matched by address. The driver's own
        // groups are matched by the resource id of their name.
        if (c.m_Group == 0) {
            EXPECT_EQ(property->GetGroup(), &g_PropGroupProperties) << c.m_Name;
        } else {
            EXPECT_EQ(property->GetGroup()->GetGroupNameResourceId(), c.m_Group) << c.m_Name;
            // A resource id means something only together with its module, so the group must also
            // point to the driver's module for its name to be found.
            EXPECT_EQ(&property->GetGroup()->GetResourceModule(), &g_DriverDNP3Module) << c.m_Name;
        }
        EXPECT_EQ(property->GetElementaryType(), c.m_ElementaryType) << c.m_Name;
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), c.m_Default) << c.m_Name;
        EXPECT_EQ(property->GetDescResourceId(), c.m_Description) << c.m_Name;
        EXPECT_EQ(property->GetFlags(), c.m_Flags) << c.m_Name;
        EXPECT_EQ(property->GetEnableExpression(), c.m_Enable) << c.m_Name;
    }
    // The channel link is checked apart from the table because it needs the reference type's own
    // accessor. The cast gives null both for a missing property and for one of another kind, and
    // the assertion catches either.
    auto const* reference = dynamic_cast<CZVObjPropertyTypeRef const*>(outstation.FindProperty("Channel"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetRefTagTypeName(), "DNP3Channel");
    // The property model marks a reference as a pointer (0x10).
    EXPECT_EQ(reference->GetFlags(), 0x201u | 0x10u);
}

TEST(DNP3Registration, GroupsAndEnumerationTexts)
{
    // Maps the resource id of a group's name to its expected position. The positions do not follow
    // the ids: 116 comes first with 10, and 110 comes after 115.
    std::map<unsigned int, int> const orders = {{116, 10}, {113, 11}, {115, 12}, {110, 15},
                                                {111, 16}, {112, 17}, {114, 18}};
    DNP3PropertyGroups& groups = DNP3Groups();
    // A group with an id outside the map makes at() throw, which fails the test instead of passing
    // unnoticed.
    for (CZVObjPropertyGroup const* group : {&groups.m_Address, &groups.m_DataLink, &groups.m_Connection,
                                             &groups.m_Class1, &groups.m_Class2, &groups.m_Class3,
                                             &groups.m_Integrity})
        EXPECT_EQ(group->GetOrder(), orders.at(group->GetGroupNameResourceId()));

    struct Case {
        MetadataTagType const& m_Type;
        char const* m_Name;
        std::vector<std::string> m_Options;
    };
    // The texts are listed in option order, so an exchange of two options fails as well as a
    // changed wording.
    Case const cases[] = {
        {MetadataDNP3ChannelSerial(), "DataLinkConfirm", {"Never", "For large messages", "For all messages"}},
        {MetadataDNP3ChannelTCP(), "EndPointType", {"Initiating", "Listening"}},
        {MetadataDNP3TagDevice(), "Class2DataPoll", {"Solicited", "Unsolicited", "Solicited & Unsolicited"}},
        {MetadataDNP3TagDevice(), "ControlType", {"Select & Operate", "Direct Operate"}},
    };
    for (Case const& c : cases) {
        // Only an enumeration property has options; the cast gives null for any other kind, or if
        // the name is not found.
        auto const* property = dynamic_cast<CZVObjPropertyTypeEnum const*>(c.m_Type.FindProperty(c.m_Name));
        ASSERT_NE(property, nullptr) << c.m_Name;
        std::vector<std::string> texts;
        for (int i = 0; i < property->GetOptionCount(); ++i) {
            char buffer[256];
            // The call fills the buffer before the conditional reads it, and push_back stores a
            // copy, so reusing the buffer is harmless. A result of zero or less adds an empty
            // text, which keeps the later options at their positions and shows up in the
            // comparison.
            texts.push_back(g_DriverDNP3Module.FormatResourceString(CZVLocale(), buffer, sizeof buffer,
                                                                    property->GetOptionIds()[i]) > 0
                                ? buffer
                                : "");
        }
        EXPECT_EQ(texts, c.m_Options) << c.m_Name;
    }
}

TEST(DNP3Registration, OutstationCommands)
{
    // The arguments are flattened to name:type followed by a space. An array is written as its
    // element type, [] and the option word, as in SourceFile:BYTE[]/2.
    struct Case {
        char const* m_Name;
        unsigned int m_Right;
        unsigned int m_Display;
        unsigned int m_Flags;
        char const* m_Arguments;
    };
    Case const cases[] = {
        {"PollDataClass", 0, 126, 0, "ClassMask:BYTE "},
        {"WriteFile", 6, 135, 16, "SourceFile:BYTE[]/2 TargetFile:WSTRING "},
        {"WriteFileAndActivate", 6, 142, 16, "SourceFile:BYTE[]/2 TargetFile:WSTRING "},
        {"ReadFile", 6, 147, 16, "SourceFile:WSTRING TargetFile:BYTE[]/6 "},
        {"WriteFileCancel", 6, 145, 16, ""},
    };
    std::vector<CMetadataTagCommand const*> const& commands = MetadataDNP3TagDevice().GetOwnTagCommands();
    // Must stop the test on a mismatch, because the loop uses the same index for the commands and
    // for the expected rows.
    ASSERT_EQ(commands.size(), std::size(cases));
    // Commands are compared by position, not looked up by name, so their order of registration is
    // part of what is checked.
    for (size_t i = 0; i < commands.size(); ++i) {
        CMetadataTagCommand const& command = *commands[i];
        Case const& c = cases[i];
        EXPECT_EQ(command.GetName(), c.m_Name);
        EXPECT_EQ(command.GetAccessRight(), c.m_Right) << c.m_Name;
        EXPECT_EQ(command.GetDisplayId(), c.m_Display) << c.m_Name;
        EXPECT_EQ(command.GetFlags(), c.m_Flags) << c.m_Name;
        std::string arguments;
        for (CMetadataTagCommand::Argument const& argument : command.GetArguments()) {
            arguments += std::string(argument.m_pName) + ":";
            // A composite argument carries its real type in the element type, so that name is
            // printed along with the option word. For simple arguments the option word is not part
            // of the text.
            if (argument.m_Type == ET_COMPOSITE)
                arguments += std::string(CValueType::GetTypeName(argument.m_ElementType, false)) + "[]/" +
                             std::to_string(argument.m_OptionWord);
            else
                arguments += CValueType::GetTypeName(argument.m_Type, false);
            arguments += " ";
        }
        EXPECT_EQ(arguments, c.m_Arguments) << c.m_Name;
    }
}

// "WriteFileCancel" is offered only while file writes wait; the other
// commands always.
TEST(DNP3Registration, WriteFileCancelFollowsThePendingCount)
{
    MetadataTagDataLayout const layout(378, MetadataDNP3TagDeviceData());
    // A zeroed block stands for a device with no pending writes, since the count in it reads 0.
    std::vector<unsigned char> data(layout.GetTotalSize(), 0);
    // The count is the first field of the plug-in's part, so its offset equals the size of the
    // base device's data.
    unsigned int const countOffset = BaseTagPLCDevice::GetPLCDeviceDataSize();
    // Captures by reference, so each call sees the current bytes of the block. An unknown name
    // also gives false; the final check, which expects true for the same name, shows that the
    // cancel command really is registered.
    auto offered = [&](char const* name) {
        for (CMetadataTagCommand const* command : MetadataDNP3TagDevice().GetOwnTagCommands())
            if (command->GetName() == name)
                return command->ShouldBePresentedToClient(true, 378, nullptr, &layout, data.data());
        return false;
    };
    EXPECT_FALSE(offered("WriteFileCancel"));
    EXPECT_TRUE(offered("WriteFile"));
    uint32_t const pending = 3;
    // Copies bytes instead of writing through a cast pointer, which would need the offset to be
    // aligned for a uint32_t.
    std::memcpy(data.data() + countOffset, &pending, sizeof pending);
    EXPECT_TRUE(offered("WriteFileCancel"));
}

// Untouched defaults poll class 1 every 5 s, class 2 every 10 s, class 3
// every 30 s, run an hourly integrity poll over classes 1-3 and select
// before operating; a stored control type other than 1 (such as 129) still
// selects before operating.
TEST(DNP3Registration, OutstationSettingsFromTheConfiguration)
{
    MetadataTagMemoryLayout const layout(378, MetadataDNP3TagDevice());
    // The values name only the properties that differ from their defaults; an empty map therefore
    // tests the defaults alone.
    struct Case {
        char const* m_Name;
        std::map<std::string, CValue> m_Values;
        char const* m_Expected;
    };
    // Each class is written as mode/interval/offset in milliseconds, and the integrity poll as
    // interval/offset followed by one flag per class. In the last case, mode 1 turns the second
    // group into 1/10000/0, the 250 ms offset turns the third into 0/30000/250, and clearing the
    // class 2 flag gives 1 0 1.
    Case const cases[] = {
        {"Defaults", {}, "address 1 direct 0 classes 0/5000/0 0/10000/0 0/30000/0 integrity 3600000/0 1 1 1"},
        {"Stored 129", {{"ControlType", CValue(static_cast<unsigned char>(129))}},
         "address 1 direct 0 classes 0/5000/0 0/10000/0 0/30000/0 integrity 3600000/0 1 1 1"},
        {"Direct operate, class 2 unsolicited, address 10",
         {{"ControlType", CValue(static_cast<unsigned char>(1))},
          {"Class2DataPoll", CValue(static_cast<unsigned char>(1))},
          {"Class3DataPollOffset", CValue(250LL, ET_TIME)},
          {"IntegrityPollForClass2", CValue(false)},
          {"OutstationAddress", CValue(static_cast<unsigned short>(10))}},
         "address 10 direct 1 classes 0/5000/0 1/10000/0 0/30000/250 integrity 3600000/0 1 0 1"},
    };
    for (Case const& c : cases) {
        DNP3TagOutstation::Settings const s =
            DNP3TagOutstation::ReadSettings(BuildTagConfiguration(layout, 0, c.m_Values));
        // Reduces the control type to a yes or no, as only the direct operate value matters. A
        // stored 129 therefore prints 0, just like the default.
        bool const direct = s.m_ControlType == DNP3TagOutstation::ControlTypeDirectOperate;
        std::string text = "address " + std::to_string(s.m_Address) + " direct " + std::to_string(direct) +
                           " classes";
        // Relies on the array holding classes 1, 2 and 3 in that order, because the text carries
        // no class number.
        for (DNP3TagOutstation::ClassPollConfig const& poll : s.m_Class)
            text += " " + std::to_string(poll.m_Mode) + "/" + std::to_string(poll.m_IntervalMs) + "/" +
                    std::to_string(poll.m_OffsetMs);
        text += " integrity " + std::to_string(s.m_IntegrityIntervalMs) + "/" +
                std::to_string(s.m_IntegrityOffsetMs);
        for (bool included : s.m_IntegrityClass)
            text += included ? " 1" : " 0";
        EXPECT_EQ(text, c.m_Expected) << c.m_Name;
    }
}

TEST(DNP3Registration, EndPointTypeAndListeningPort)
{
    struct Case {
        unsigned int m_Version;
        unsigned char m_EndPointType;
        bool m_bListening;
    };
    // The first row asks for type 1 at version 366, whose layout has no such field, so the result
    // must be not listening. The others show that from 367 on the stored value decides.
    Case const cases[] = {{366, 1, false}, {367, 0, false}, {367, 1, true}, {378, 1, true}};
    for (Case const& c : cases) {
        std::map<std::string, CValue> values;
        // Sets the value only where the layout has the field; for 366 the map stays empty.
        if (c.m_Version >= 367)
            values["EndPointType"] = CValue(c.m_EndPointType);
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(c.m_Version, MetadataDNP3ChannelTCP()), 0, values);
        EXPECT_EQ(DNP3TagChannelTCP::IsListeningConfiguration(configuration), c.m_bListening)
            << c.m_Version << " " << int(c.m_EndPointType);
    }

    struct PortCase {
        char const* m_Text;
        bool m_bValid;
        uint16_t m_Port;
    };
    // Empty text selects the default port 20000. The number 85537 matters because cutting it to 16
    // bits would give 85537 - 65536 = 20001, a plausible port, so the range must be checked before
    // narrowing. Leading blanks, trailing letters, signs and the overlong zero-padded form are
    // refused too, even where a lenient parser would read 20000.
    PortCase const ports[] = {{"", true, 20000},   {"20001", true, 20001}, {"1", true, 1},
                              {"65535", true, 65535}, {"0", false, 0},       {"65536", false, 0},
                              {"85537", false, 0},  {"x", false, 0},       {"20000x", false, 0},
                              {" 20000", false, 0}, {"-1", false, 0},      {"00000000020000", false, 0}};
    for (PortCase const& p : ports) {
        uint16_t port = 0;
        EXPECT_EQ(DNP3TagChannelTCP::ParseListeningPort(p.m_Text, port), p.m_bValid) << "'" << p.m_Text << "'";
        // The port is compared only after success; what a refused text leaves in the output is
        // deliberately not fixed here.
        if (p.m_bValid)
            EXPECT_EQ(port, p.m_Port) << "'" << p.m_Text << "'";
    }
}

TEST(DNP3Registration, DataSourceTexts)
{
    struct Case {
        MetadataTagType const& m_Type;
        std::map<std::string, CValue> m_Values;
        char const* m_Text;
    };
    // Only the host is given for the TCP channel, so the :20000 in the expected text comes from
    // the default of its Port property.
    Case const cases[] = {
        {MetadataDNP3ChannelSerial(), {{"Port", CValue("/dev/ttyUSB0", ET_WSTRING)}}, "/dev/ttyUSB0"},
        {MetadataDNP3ChannelTCP(), {{"Host", CValue("10.1.2.3", ET_WSTRING)}}, "10.1.2.3:20000"},
        {MetadataDNP3TagDevice(),
         {{"OutstationAddress", CValue(static_cast<unsigned short>(10))}, {"Channel", CValue("Line", ET_WSTRING)}},
         "Address 10, Channel 'Line'"},
    };
    for (Case const& c : cases) {
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, c.m_Type), 0, c.m_Values);
        // The type is passed along with the configuration because each type forms its text
        // differently: a bare port, host:port, or an address with the channel's name.
        EXPECT_EQ(DataSourceTextOf(c.m_Type, configuration), c.m_Text);
    }
}

} // namespace ZV_TEST_FILE_ID
