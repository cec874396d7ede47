/*
 * Checks what the plug-in tells the kit about itself: the driver object, its two tag types with
 * their configuration layouts, properties and commands, and the serial detector. Most tests walk a
 * table of expected values and compare it with the registered metadata. Others build a
 * configuration block from property values and follow it into the settings, the link parameters or
 * the data source text. The layouts and names are what stored configurations depend on, so a
 * changed number here means a changed format and not just a changed test.
 */
#include "AutoDetectProtocols.h"
#include "DetectDevice.h"
#include "DriverGEFanuc.h"
#include "FakeConfiguredTag.h"
#include "GEFanucModule.h"
#include "GEFanucTagChannelSerial.h"
#include "GEFanucTagPLC.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(GEFanucRegistration, OneDriverObject)
{
    DriverGEFanuc const& driver = GEFanucDriver();
    // Compares addresses: the exported entry point and repeated calls must give the same object,
    // since the tag types are later matched to their driver by pointer.
    EXPECT_EQ(ZVGetDriverType(), &driver);
    EXPECT_EQ(&GEFanucDriver(), &driver);
    EXPECT_EQ(driver.GetDriverName(), "GEFanuc");
    EXPECT_EQ(driver.GetDisplayName(), "GE Fanuc");
    EXPECT_EQ(driver.GetOptions(), 1);
    EXPECT_EQ(driver.GetDetectDeviceRecipeTable(), nullptr);
}

TEST(GEFanucRegistration, TagTypes)
{
    struct Case {
        char const* m_Name;
        MetadataTagType& m_Base;
        unsigned int m_Description;
        char const* m_Help;
        unsigned int m_Flags;
        int m_Icon;
    };
    Case const cases[] = {
        {"GEFanucChannelSerial", MetadataTagChannelActive(), 102, "/drivers/ge-fanuc/ge-fanuc-tag-channel-serial.html",
         1, 17},
        {"GEFanucPLC", MetadataTagPLCDeviceWithSetClock(), 103, "/drivers/ge-fanuc/ge-fanuc-tag-plc.html", 131, 14},
    };
    for (Case const& c : cases) {
        // Looks the type up by its name, as opposed to the accessor functions used further down,
        // so this also shows that the type is registered.
        MetadataTagType const* type = MetadataTagType::FindTagType(c.m_Name);
        ASSERT_NE(type, nullptr) << c.m_Name;
        EXPECT_EQ(type->GetBaseClass(), &c.m_Base) << c.m_Name;
        EXPECT_EQ(type->GetDriverType(), &GEFanucDriver()) << c.m_Name;
        EXPECT_EQ(type->GetDescriptionId(), c.m_Description) << c.m_Name;
        EXPECT_STREQ(type->GetHelpLink(), c.m_Help) << c.m_Name;
        EXPECT_EQ(type->GetFlags(), c.m_Flags) << c.m_Name;
        ASSERT_NE(type->GetCreatable(), nullptr) << c.m_Name;
        EXPECT_EQ(static_cast<int>(type->GetCreatable()->GetIcon()), c.m_Icon) << c.m_Name;
    }
}

// The plug-in's part of each configuration block is part of the file
// format: field offsets from the end of the kit's part, sizes, and the block
// sizes the size callbacks report.
TEST(GEFanucRegistration, ConfigurationLayouts)
{
    struct Case {
        MetadataTagType const& m_Type;
        // Gives the size of the kit's part for a version; the plug-in's fields begin right after
        // it.
        unsigned int (*m_KitSize)(unsigned int);
        char const* m_Fields;
        unsigned int m_PartSize;
    };
    // The fields follow each other without padding: BreakFree takes one byte at 16, so
    // T1TurnaroundDelay starts at 17, and the last field ends at 41 + 8 = 49, the size of the
    // part. For the PLC two fields of 8 bytes make 16.
    Case const cases[] = {
        {MetadataGEFanucTagChannelSerial(), &CBaseTagChannelActive::GetTagChannelActiveConfigSize,
         "Port@0:8 Mode@8:8 BreakFree@16:1 T1TurnaroundDelay@17:8 T2AckNakTimeout@25:8 T3MaxIdleTime@33:8 "
         "T4AfterBreakDelay@41:8 ",
         49},
        {MetadataGEFanucTagPLC(), &BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize, "Channel@0:8 CPUId@8:8 ",
         16},
    };
    for (Case const& c : cases) {
        // The same expected text serves both versions because offsets are counted from the kit's
        // part, whose size is asked for again with each version.
        for (unsigned int version : {374u, 378u}) {
            MetadataTagMemoryLayout const layout(version, c.m_Type);
            unsigned int const kit = c.m_KitSize(version);
            std::string fields;
            // Fields below the kit's size belong to the kit and are skipped; the rest are written
            // as name, offset and size in layout order, so a swapped, moved or resized field
            // changes the text.
            for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
                if (field.m_Offset >= kit)
                    fields += field.m_Name + "@" + std::to_string(field.m_Offset - kit) + ":" +
                              std::to_string(field.m_Size) + " ";
            EXPECT_EQ(fields, c.m_Fields) << c.m_Type.GetTypeName();
            EXPECT_EQ(layout.GetTotalSize(), kit + c.m_PartSize) << c.m_Type.GetTypeName();
            unsigned int configurationSize = 0;
            unsigned int dataSize = 0;
            c.m_Type.GetCreatable()->GetSizes(version, configurationSize, dataSize);
            // The size callback leaves out the tag base's own block, so that block is added before
            // comparing with the whole layout.
            EXPECT_EQ(configurationSize + GetSizeOfTagBaseConfigStr(version), layout.GetTotalSize());
            MetadataTagType const* data = c.m_Type.GetRuntimeDataType(true);
            ASSERT_NE(data, nullptr);
            // The runtime data has a layout of its own, and the size reported by the callback must
            // agree with it for the same version.
            EXPECT_EQ(MetadataTagDataLayout(version, *data).GetTotalSize(), dataSize) << c.m_Type.GetTypeName();
        }
    }
}

TEST(GEFanucRegistration, Properties)
{
    struct Case {
        MetadataTagType const& m_Type;
        char const* m_Name;
        CZVObjPropertyGroup const* m_Group;
        unsigned int m_Description;
        unsigned int m_Flags;
        ElementaryType m_ElementaryType;
        // The condition under which the property can be edited, written over other properties of
        // the same type; empty when there is none.
        char const* m_Enable;
    };
    MetadataTagType const& channel = MetadataGEFanucTagChannelSerial();
    MetadataTagType const& plc = MetadataGEFanucTagPLC();
    // The group is taken from one SNP property and then expected, by address, for the four timers
    // too, so all five must share a single group object.
    CZVObjPropertyGroup const* snp = channel.FindProperty("BreakFree")->GetGroup();
    ASSERT_NE(snp, nullptr);
    EXPECT_EQ(snp->GetGroupNameResourceId(), 123u);
    EXPECT_EQ(snp->GetOrder(), 11);
    // The resource id of the group's name is only meaningful within a module, and this one must be
    // the plug-in's.
    EXPECT_EQ(&snp->GetResourceModule(), &g_GEFanucModule);
    // T4AfterBreakDelay is the one property with a condition: it is the wait after a long break,
    // and BreakFree makes the link skip that break.
    Case const cases[] = {
        {channel, "Port", &g_PropGroupProperties, 6600, 3089, ET_WSTRING, ""},
        {channel, "Mode", &g_PropGroupProperties, 6601, 16778257, ET_WSTRING, ""},
        {channel, "BreakFree", snp, 6604, 1025, ET_BOOL, ""},
        {channel, "T1TurnaroundDelay", snp, 6605, 1, ET_TIME, ""},
        {channel, "T2AckNakTimeout", snp, 6606, 1025, ET_TIME, ""},
        {channel, "T3MaxIdleTime", snp, 6607, 1025, ET_TIME, ""},
        {channel, "T4AfterBreakDelay", snp, 6608, 1025, ET_TIME, "NOT BreakFree"},
        {plc, "Channel", &g_PropGroupProperties, 6602, 513 | 0x10, ET_WSTRING, ""},
        {plc, "CPUId", &g_PropGroupProperties, 6603, 1041, ET_STRING, ""},
    };
    for (Case const& c : cases) {
        CZVObjPropertyType const* property = c.m_Type.FindProperty(c.m_Name);
        ASSERT_NE(property, nullptr) << c.m_Name;
        // Makes sure the property is declared by this very type and not found in one of its base
        // types.
        EXPECT_EQ(&property->GetObjectType(), &c.m_Type) << c.m_Name;
        EXPECT_EQ(property->GetTargetVersion(), 374u) << c.m_Name;
        EXPECT_EQ(property->GetGroup(), c.m_Group) << c.m_Name;
        EXPECT_EQ(property->GetDescResourceId(), c.m_Description) << c.m_Name;
        EXPECT_EQ(property->GetFlags(), c.m_Flags) << c.m_Name;
        EXPECT_EQ(property->GetElementaryType(), c.m_ElementaryType) << c.m_Name;
        EXPECT_EQ(property->GetEnableExpression(), c.m_Enable) << c.m_Name;
    }
    // Channel has to be a reference property and not just a string, since it names the type of tag
    // that it may point to.
    auto const* reference = dynamic_cast<CZVObjPropertyTypeRef const*>(plc.FindProperty("Channel"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetRefTagTypeName(), "GEFanucChannelSerial");
}

TEST(GEFanucRegistration, DirectWriteCommands)
{
    std::vector<CMetadataTagCommand const*> const& commands = MetadataGEFanucTagPLC().GetOwnTagCommands();
    // The count is checked first because the loop below indexes the commands, and their order must
    // match the table.
    ASSERT_EQ(commands.size(), 2u);
    struct Case {
        char const* m_Name;
        unsigned int m_Display;
        ElementaryType m_Data;
        ElementaryType m_Element;
    };
    // A bit is a plain BOOL, so it has no element type; words come as a composite whose elements
    // are WORD.
    Case const cases[] = {{"DirectWriteBit", 110, ET_BOOL, ET_UNDEFINED}, {"DirectWriteWord", 111, ET_COMPOSITE, ET_WORD}};
    for (size_t i = 0; i < 2; ++i) {
        CMetadataTagCommand const& command = *commands[i];
        EXPECT_EQ(command.GetName(), cases[i].m_Name);
        EXPECT_EQ(command.GetDisplayId(), cases[i].m_Display);
        ASSERT_EQ(command.GetArguments().size(), 2u);
        // The address comes first and the data second, the order in which a caller has to pass
        // them.
        EXPECT_STREQ(command.GetArguments()[0].m_pName, "Address");
        EXPECT_EQ(command.GetArguments()[0].m_Type, ET_WSTRING);
        EXPECT_STREQ(command.GetArguments()[1].m_pName, "Data");
        EXPECT_EQ(command.GetArguments()[1].m_Type, cases[i].m_Data);
        EXPECT_EQ(command.GetArguments()[1].m_ElementType, cases[i].m_Element);
    }
    // The clock comes from the kit's base type.
    EXPECT_TRUE(MetadataGEFanucTagPLC().IsTypeOf(MetadataTagPLCDeviceWithSetClock()));
}

// A configuration built from property values, read back as the channel's
// settings and turned into the SNP link's parameters.
TEST(GEFanucRegistration, SNPParametersFromTheConfiguration)
{
    // One layout serves all cases; each case sets only the properties it is about.
    MetadataTagMemoryLayout const layout(378, MetadataGEFanucTagChannelSerial());
    struct Case {
        char const* m_Name;
        std::map<std::string, CValue> m_Values;
        bool m_bVerbose;
        char const* m_Expected;
    };
    // T3MaxIdleTime feeds two parameters: the inquiry interval takes it as it is and the idle
    // time-out adds 500 ms, so 3000 gives 3000 and 3500, and the default 10000 gives 10500. An
    // idle line is thus inquired before it times out. BreakFree only turns on skip-break, and the
    // after-break delay keeps its 50. A property that is not set falls back to its default, and
    // without a port the name is empty.
    Case const cases[] = {
        {"Defaults", {{"Port", CValue("/dev/ttyS1", ET_WSTRING)}}, false,
         "mode 'Baud=19200 Parity=O Data=8 Stop=1' name '/dev/ttyS1' turnaround 0 ack 2000 idle 10500 inquiry "
         "10000 after-break 50 skip-break 0 verbose 0"},
        {"Timers",
         {{"T1TurnaroundDelay", CValue(5LL, ET_TIME)},
          {"T2AckNakTimeout", CValue(1500LL, ET_TIME)},
          {"T3MaxIdleTime", CValue(3000LL, ET_TIME)},
          {"T4AfterBreakDelay", CValue(120LL, ET_TIME)},
          {"Mode", CValue("Baud=9600 Parity=E Data=8 Stop=1", ET_WSTRING)}},
         true,
         "mode 'Baud=9600 Parity=E Data=8 Stop=1' name '' turnaround 5 ack 1500 idle 3500 inquiry 3000 after-break "
         "120 skip-break 0 verbose 1"},
        {"BreakFree", {{"BreakFree", CValue(true)}}, false,
         "mode 'Baud=19200 Parity=O Data=8 Stop=1' name '' turnaround 0 ack 2000 idle 10500 inquiry 10000 "
         "after-break 50 skip-break 1 verbose 0"},
    };
    for (Case const& c : cases) {
        TagConfiguration const configuration = BuildTagConfiguration(layout, 0, c.m_Values);
        GEFanucTagChannelSerial::Settings const settings = GEFanucTagChannelSerial::ReadSettings(configuration);
        GEFanucSNPMasterProtocolParams const p = GEFanucTagChannelSerial::MakeProtocolParams(settings, c.m_bVerbose);
        // Everything goes into one text, so a failure shows all the parameters side by side. The
        // mode is taken from the settings, the rest from the link's parameters.
        std::string const text = "mode '" + settings.m_Mode + "' name '" + p.Name + "' turnaround " +
                                 std::to_string(p.TurnaroundDelayMS) + " ack " + std::to_string(p.AckTimeoutMS) +
                                 " idle " + std::to_string(p.T3IdleTimeoutMS) + " inquiry " +
                                 std::to_string(p.InquiryIntervalMS) + " after-break " +
                                 std::to_string(p.BreakToAttachDelayMS) + " skip-break " +
                                 std::to_string(p.SkipLongBreak) + " verbose " + std::to_string(p.Verbose);
        EXPECT_EQ(text, c.m_Expected) << c.m_Name;
    }
}

TEST(GEFanucRegistration, DataSourceTexts)
{
    MetadataTagType const& channel = MetadataGEFanucTagChannelSerial();
    MetadataTagType const& plc = MetadataGEFanucTagPLC();
    struct Case {
        MetadataTagType const& m_Type;
        std::map<std::string, CValue> m_Values;
        char const* m_Text;
    };
    // An unset channel is spelled out as "No Channel", while an unset CPU ID is still shown, as
    // empty quotes.
    Case const cases[] = {
        {channel, {{"Port", CValue("/dev/ttyUSB0", ET_WSTRING)}}, "/dev/ttyUSB0"},
        {plc, {{"CPUId", CValue("CPU7", ET_STRING)}, {"Channel", CValue("Line", ET_WSTRING)}},
         "CPU ID 'CPU7', Channel 'Line'"},
        {plc, {}, "CPU ID '', No Channel"},
    };
    for (Case const& c : cases) {
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, c.m_Type), 0, c.m_Values);
        EXPECT_EQ(DataSourceTextOf(c.m_Type, configuration), c.m_Text);
    }
    // I/O tags address the PLC in the GE Fanuc scheme.
    uint8_t kind = 0;
    // Both outputs start at zero, so the values checked below can only come from the call.
    uint8_t flags = 0;
    // No property is set, which shows that the address scheme does not depend on the CPU ID or the
    // channel.
    TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(378, plc), 0, {});
    EXPECT_TRUE(IODataSource::GetIODataSourceAddressMetadata(plc, configuration, kind, flags));
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(flags, 8);
}

TEST(GEFanucRegistration, AutoDetectCatalogue)
{
    CAutoDetectProtocols protocols;
    GEFanucDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    // Asserted and not just expected, because the first entry is used right after; the protocol
    // and frame format counts below are guarded in the same way.
    ASSERT_EQ(protocols.GetDetectors().size(), 1u);
    CAutoDetectProtocols::DeviceDetectorInformation const& detector = protocols.GetDetectors().front();
    EXPECT_EQ(detector.m_DriverName, "GEFanuc");
    EXPECT_EQ(detector.m_DetectorName, "GE Fanuc Serial");
    EXPECT_EQ(detector.m_HelpPath, "/drivers/ge-fanuc/ge-fanuc-auto-detect-serial.html");
    EXPECT_EQ(detector.m_CommunicationType, 1u);
    EXPECT_EQ(detector.m_Description, "Scans serial ports for GE Fanuc PLCs.");
    ASSERT_EQ(detector.m_Protocols.size(), 1u);
    CAutoDetectProtocols::Protocol const& protocol = detector.m_Protocols[0];
    EXPECT_EQ(protocol.m_Name, "GEFanuc");
    EXPECT_EQ(protocol.m_OptionFlags, 7);
    EXPECT_EQ(protocol.m_AddressFrom, 0u);
    EXPECT_EQ(protocol.m_AddressTo, 0u);
    // The rates are given as a pointer and a count. Copying them into a vector compares number,
    // values and order at once, from the fastest rate down.
    EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount),
              (std::vector<uint32_t>{19200, 9600, 4800, 2400}));
    ASSERT_EQ(protocol.m_FrameFormatCount, 2u);
    // Frame formats are compared through their integer form, in the order in which they are
    // listed.
    EXPECT_EQ(protocol.m_FrameFormats[0].GetAsInteger(), CAutoDetectSerialFrameFormat(8, 1, 0).GetAsInteger());
    EXPECT_EQ(protocol.m_FrameFormats[1].GetAsInteger(), CAutoDetectSerialFrameFormat(8, 1, 2).GetAsInteger());
    EXPECT_EQ(protocol.m_MinimumDataBits, 8);

    // A name that is not in the driver's catalogue, or no name at all, gives null and no detector.
    EXPECT_EQ(GEFanucDriver().CreateDeviceDetector("Modbus Serial", nullptr), nullptr);
    EXPECT_EQ(GEFanucDriver().CreateDeviceDetector(nullptr, nullptr), nullptr);
    // Uses the detector name listed in the catalogue above; the two must stay the same, or a
    // listed detector could not be created. The caller owns the result and releases it.
    CDetectDevice* detection = GEFanucDriver().CreateDeviceDetector("GE Fanuc Serial", nullptr);
    ASSERT_NE(detection, nullptr);
    detection->Release();
}

} // namespace ZV_TEST_FILE_ID
