// What the plug-in registers when it loads: its driver, tag types,
// properties, commands, sizes, auto-detect protocols and recipes, and the
// upgrade of its obsolete data tags.
#include "AutoDetectProtocols.h"
#include "DataAddressRegs.h"
#include "DeviceIORecipeTable.h"
#include "DriverManager.h"
#include "DriverSiemensS7.h"
#include "FakeConfiguredTag.h"
#include "HelpLinkCollection.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SiemensS7LegacyTags.h"
#include "SiemensS7Module.h"
#include "SiemensS7TagTypes.h"
#include "TagConfiguration.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(SiemensS7Registration, OneDriverTypeIsTheEntry)
{
    CDriverType const* driver = ZVGetDriverType();
    // Compared by address, since the entry point has to return the driver's one object and not an
    // equal copy. The check stops the test because the pointer is used right after it.
    ASSERT_EQ(driver, &SiemensS7Driver());
    EXPECT_EQ(driver->GetDriverName(), "SiemensS7");
    EXPECT_EQ(driver->GetDisplayName(), "Siemens S7");
    EXPECT_EQ(driver->GetOptions(), 1);
    EXPECT_EQ(&driver->GetModule(), &g_SiemensS7Module);
}

// Loaded by name twice, the way the server loads plug-ins: one driver type
// and every tag type once.
TEST(SiemensS7Registration, LoadingTwiceRegistersNothingTwice)
{
    // Both loads go through one manager. The second must report success too, as a repeated load is
    // not an error, and must leave the registered types as they were.
    CDriverManager manager;
    COutputLogToString log;
    ASSERT_TRUE(manager.LoadDriverPlugin("drv_s7", log)) << log.GetOutputLog();
    ASSERT_TRUE(manager.LoadDriverPlugin("drv_s7", log)) << log.GetOutputLog();
    EXPECT_EQ(manager.FindDriverType("SiemensS7"), &SiemensS7Driver());
    std::map<std::string, int> counts;
    // Tag types are kept in one list for the whole process, which also holds types from outside
    // this driver. The rfind call with position 0 is a prefix test, so just the names that start
    // with "SiemensS7" are counted.
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes())
        if (type->GetTypeName().rfind("SiemensS7", 0) == 0)
            ++counts[type->GetTypeName()];
    // The number of distinct names, which matches the rows of the TagTypes test below. A new tag
    // type has to be added to both places.
    EXPECT_EQ(counts.size(), 14u);
    for (auto const& [name, count] : counts)
        EXPECT_EQ(count, 1) << name;
    // Commands are added to a type apart from the type's own registration, so a type registered
    // once could still hold its commands twice. Two are expected: the direct writes of a bit and
    // of bytes.
    EXPECT_EQ(ZVTestTagType("SiemensS7PLC").GetOwnTagCommands().size(), 2u);
}

TEST(SiemensS7Registration, TagTypes)
{
    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType& base;
        // Whether the type must name this driver as its own. SiemensS7Channel, the common base of
        // the serial and TCP channels, is expected to have none.
        bool driver;
        unsigned int description;
        char const* help;
        unsigned int flags;
        int icon; // -1: not creatable
        // The configuration bytes the type itself adds at layout version 108, without those of its
        // bases. The abstract types and the obsolete data tags add none.
        unsigned int ownBytes;
    };
    // The rows with an icon are the types a user can create, and in this table they are also the
    // ones with the lowest flag bit set: 1, 131 and 133. The abstract types have flags 0 and the
    // obsolete data tags 512, both with icon -1.
    std::vector<Row> const rows = {
        {"SiemensS7Channel", 104, MetadataTagChannelActive(), false, 0, "", 0, -1, 0},
        {"SiemensS7ChannelSerial", 104, MetadataSiemensS7Channel(), true, 103,
         "/drivers/siemens-s7/siemens-s7-tag-channel-serial.html", 0, -1, 0},
        {"SiemensS7ChannelSerialMPI", 104, MetadataSiemensS7ChannelSerial(), true, 105,
         "/drivers/siemens-s7/siemens-s7-tag-channel-serial-mpi.html", 1, 17, 21},
        {"SiemensS7ChannelSerialPPI", 104, MetadataSiemensS7ChannelSerial(), true, 104,
         "/drivers/siemens-s7/siemens-s7-tag-channel-serial-ppi.html", 1, 17, 17},
        {"SiemensS7ChannelTCP", 104, MetadataSiemensS7Channel(), true, 102,
         "/drivers/siemens-s7/siemens-s7-tag-channel-ethernet.html", 1, 17, 16},
        {"SiemensS7PLC", 104, MetadataTagPLCDeviceWithSetClock(), true, 106,
         "/drivers/siemens-s7/siemens-s7-tag-plc.html", 0, -1, 0},
        {"SiemensS7PLCSerial", 104, MetadataSiemensS7PLC(), true, 107,
         "/drivers/siemens-s7/siemens-s7-tag-plc-serial.html", 131, 14, 9},
        {"SiemensS7PLCTCP", 104, MetadataSiemensS7PLC(), true, 108,
         "/drivers/siemens-s7/siemens-s7-tag-plc-ethernet.html", 131, 14, 24},
        {"SiemensS7MemoryBlock", 104, MetadataTagRegisterBlockByte(), true, 109,
         "/drivers/siemens-s7/siemens-s7-tag-memory-block.html", 133, 15, 34},
        {"SiemensS7TagString", 104, MetadataTagString(), true, 110, nullptr, 512, -1, 0},
        {"SiemensS7TagDigital", 104, MetadataTagDigital(), true, 111, nullptr, 512, -1, 0},
        {"SiemensS7TagWord", 104, MetadataTagWord(), true, 112, nullptr, 512, -1, 0},
        {"SiemensS7TagAnalog", 104, MetadataTagDataPointAnalog(), true, 113, nullptr, 512, -1, 0},
        {"SiemensS7TagDword", 308, MetadataTagDword(), true, 115, nullptr, 512, -1, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MetadataTagType const& type = ZVTestTagType(row.name);
        // A type that already fails these checks is left out of the size check, so that one wrong
        // registration does not add further failures, and the loop goes on to the next row.
        if (!ZVExpectTagType(type, row.version, row.base, row.driver ? &SiemensS7Driver() : nullptr, row.description,
                             row.help, row.flags, row.icon))
            continue;
        ZVExpectOwnConfigurationSize(type, 108, g_SiemensS7Module, row.ownBytes);
    }
}

// Status reports show where a tag's values come from: its port or host, its
// destination TSAP and channel, its memory address and PLC.
TEST(SiemensS7Registration, DataSourceTexts)
{
    struct Row {
        // The one property that the row sets besides the values common to all rows.
        char const* type;
        char const* property;
        char const* value;
        char const* text;
    };
    // The two memory block rows show each half of the text missing in turn. With an address alone
    // the text ends in "No PLC", and with a PLC alone the address part is empty, so the text
    // starts with the comma.
    Row const rows[] = {
        {"SiemensS7ChannelSerialMPI", "Port", "/dev/ttyS1", "/dev/ttyS1"},
        {"SiemensS7ChannelSerialPPI", "Port", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"SiemensS7ChannelTCP", "Host", "10.0.0.5", "10.0.0.5"},
        {"SiemensS7PLCTCP", "Channel", "Ethernet", "TSAP 02.02, Channel 'Ethernet'"},
        {"SiemensS7MemoryBlock", "MemoryAddress", "DB10.0", "DB10.0, No PLC"},
        {"SiemensS7MemoryBlock", "PLC", "PLC1", ", PLC 'PLC1'"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type);
        MetadataTagType const& type = ZVTestTagType(row.type);
        // Mode and the two TSAPs are given to every type, whether its text uses them or not. The
        // source TSAP 03.00 turns up in no expected text, which shows that the TCP PLC reports its
        // destination, 02.02, and not its source.
        std::map<std::string, CValue> const values = {{row.property, CValue(row.value, ET_WSTRING)},
                                                      {"Mode", CValue("Baud=1200", ET_WSTRING)},
                                                      {"SourceTSAP", CValue("03.00", ET_WSTRING)},
                                                      {"DestinationTSAP", CValue("02.02", ET_WSTRING)}};
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(108, type), 0, values);
        EXPECT_EQ(DataSourceTextOf(type, configuration), row.text);
    }
}

// A serial PLC's text names its address the way its channel reaches it:
// through an MPI adapter, over PPI, or (while the channel names no tag) bare.
TEST(SiemensS7Registration, SerialPLCDataSourceTextByChannel)
{
    struct Row {
        char const* channelType; // null: the channel names no tag
        char const* text;
    };
    // The word before the address comes from the type of the channel tag, not from anything stored
    // in the PLC's configuration, which is the same for all three rows.
    Row const rows[] = {
        {"SiemensS7ChannelSerialMPI", "MPI Address 4, Channel 'Line1'"},
        {"SiemensS7ChannelSerialPPI", "PPI Address 4, Channel 'Line1'"},
        {nullptr, "Address 4, Channel 'Line1'"},
    };
    MetadataTagType const& type = ZVTestTagType("SiemensS7PLCSerial");
    // Built once, outside the loop. Just the channel type handed to DataSourceTextOfTag changes
    // from row to row, so a difference in the text can have no other cause.
    TagConfiguration const configuration =
        BuildTagConfiguration(MetadataTagMemoryLayout(108, type), 0,
                              {{"Channel", CValue("Line1", ET_WSTRING)}, {"Address", CValue(4LL, ET_USINT)}});
    for (Row const& row : rows) {
        SCOPED_TRACE(row.channelType != nullptr ? row.channelType : "none");
        // Null stands for a channel name that leads to no tag. The text must still be made then,
        // with the name as it is configured.
        MetadataTagType const* channel = row.channelType != nullptr ? &ZVTestTagType(row.channelType) : nullptr;
        EXPECT_EQ(DataSourceTextOfTag(type, configuration, channel), row.text);
    }
}

// Searches the properties of a type by name and returns null if there is none, so a caller has to
// check the result before using it. The search is per type because the same name can be registered
// differently: HostAddress is in group 124 with flags 0x401 for MPI, but in group 125 with flags
// 0x1 for PPI.
CZVObjPropertyType const* FindProperty(char const* type, char const* name)
{
    for (CZVObjPropertyType* candidate : ZVTestTagType(type).GetProperties())
        if (candidate->GetName() == name)
            return candidate;
    return nullptr;
}

TEST(SiemensS7Registration, Properties)
{
    struct Row {
        char const* type;
        char const* name;
        unsigned int group; // the group's text id; 0: the general group
        unsigned int description;
        unsigned int flags;
        // The default as text, whatever the property's type is: a switch reads "FALSE" and a time
        // "T#1000ms".
        char const* defaultValue;
    };
    // References are held as string references (0x10, added by the model).
    std::vector<Row> const rows = {
        {"SiemensS7ChannelSerialMPI", "Port", 0, 5750, 0x0C11, ""},
        {"SiemensS7ChannelSerialMPI", "Mode", 0, 5752, 0x01000411, "Baud=38400 Parity=O Data=8 Stop=1"},
        {"SiemensS7ChannelSerialMPI", "AdapterType", 0, 5778, 0x401, "1"},
        {"SiemensS7ChannelSerialMPI", "HostAddress", 124, 5773, 0x401, "1"},
        {"SiemensS7ChannelSerialMPI", "BusSpeed", 124, 5772, 0x401, "1"},
        {"SiemensS7ChannelSerialMPI", "HighestAddress", 124, 5774, 0x401, "15"},
        {"SiemensS7ChannelSerialMPI", "SingleMaster", 124, 5775, 0x401, "FALSE"},
        {"SiemensS7ChannelSerialPPI", "Mode", 0, 5752, 0x01000411, "Baud=9600 Parity=E Data=8 Stop=1"},
        {"SiemensS7ChannelSerialPPI", "HostAddress", 125, 5773, 0x1, "1"},
        {"SiemensS7ChannelTCP", "Host", 0, 5751, 0x411, ""},
        {"SiemensS7ChannelTCP", "Port", 0, 5781, 0x411, "102"},
        {"SiemensS7PLCSerial", "Channel", 0, 5754, 0x211, ""},
        {"SiemensS7PLCSerial", "Address", 0, 5757, 0x401, "2"},
        {"SiemensS7PLCTCP", "Channel", 0, 5754, 0x211, ""},
        {"SiemensS7PLCTCP", "SourceTSAP", 170, 5759, 0x03000011, "01.00"},
        {"SiemensS7PLCTCP", "DestinationTSAP", 170, 5760, 0x03000011, "02.02"},
        {"SiemensS7MemoryBlock", "ScanInterval", 121, 5761, 0x1, "T#1000ms"},
        {"SiemensS7MemoryBlock", "ScanOffset", 121, 5762, 0x1, "T#0ms"},
        {"SiemensS7MemoryBlock", "PLC", 122, 5763, 0x211, ""},
        {"SiemensS7MemoryBlock", "ByteCount", 122, 5767, 0x1, "16"},
        {"SiemensS7TagAnalog", "RawMinScale", 126, 5776, 0x1, "0"},
        {"SiemensS7TagAnalog", "RawMaxScale", 126, 5777, 0x1, "65535"},
        {"SiemensS7TagDigital", "BitPosition", 0, 5779, 0x1, "0"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.name);
        CZVObjPropertyType const* property = FindProperty(row.type, row.name);
        // Ends the whole test, not just this row. The checks after the loop count on that.
        ASSERT_NE(property, nullptr);
        // The general group is one shared object and is compared by address. The driver's own
        // groups are recognised by the text id of their name, which needs the group to exist
        // first.
        if (row.group == 0) {
            EXPECT_EQ(property->GetGroup(), &g_PropGroupProperties);
        } else {
            ASSERT_NE(property->GetGroup(), nullptr);
            EXPECT_EQ(property->GetGroup()->GetGroupNameResourceId(), row.group);
        }
        EXPECT_EQ(property->GetDescResourceId(), row.description);
        EXPECT_EQ(property->GetFlags(), row.flags);
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), row.defaultValue);
    }
    // ByteCount is one of the rows above, so the test would have ended there if the property were
    // missing. The minimum of 1 rules out an empty memory block.
    EXPECT_EQ(FindProperty("SiemensS7MemoryBlock", "ByteCount")->GetMinimumValue().GetUINT(), 1);
    // The cast gives null for a missing property and also for one that is not a data address, so
    // the check below covers both.
    auto const* address =
        dynamic_cast<CZVObjPropertyTypeDataAddress const*>(FindProperty("SiemensS7MemoryBlock", "MemoryAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetTargetVersion(), 108u);
    // Asked without an object, so the Siemens scheme has to follow from the property itself and
    // not from a configured tag.
    EXPECT_EQ(address->GetDataAddressSchemeType(108, nullptr), DataAddressRegs::AddressSchemeSiemensS7);

    // Enumerations and their option texts.
    struct EnumRow {
        char const* type;
        char const* name;
        std::vector<std::string> options;
    };
    // The position of an option is the number stored for it, so the order counts as much as the
    // texts. The two S7DataType lists number the same type differently: REAL is 4 for an analog
    // tag but 6 for a string tag, and STRING is 5 for one and 12 for the other. The upgrade test
    // below uses these numbers.
    std::vector<EnumRow> const enums = {
        {"SiemensS7ChannelSerialMPI", "AdapterType", {"HMI (972-0CA1x)", "PC (972-0CA2x)", "TS (972-0CA3x)"}},
        {"SiemensS7ChannelSerialMPI", "BusSpeed", {"19.2 Kbps", "187.5 Kbps", "500 Kbps", "1.5 Mbps"}},
        {"SiemensS7TagAnalog", "S7DataType", {"WORD", "DWORD", "INT", "DINT", "REAL", "STRING"}},
        {"SiemensS7TagString",
         "S7DataType",
         {"BOOL", "BYTE", "WORD", "DWORD", "INT", "DINT", "REAL", "TIME", "DATE", "TIME_OF_DAY", "DATE_AND_TIME",
          "CHAR", "STRING"}},
    };
    for (EnumRow const& row : enums) {
        SCOPED_TRACE(std::string(row.type) + "." + row.name);
        auto const* property = dynamic_cast<CZVObjPropertyTypeEnum const*>(FindProperty(row.type, row.name));
        ASSERT_NE(property, nullptr);
        std::vector<std::string> options;
        // The texts are collected by index and compared as one list, so an option that is missing,
        // added or moved fails the test.
        for (int i = 0; i < property->GetOptionCount(); ++i) {
            std::string text;
            property->LookupOptionString(CZVLocale(), i, text);
            options.push_back(text);
        }
        EXPECT_EQ(options, row.options);
    }
}

// The record order of the obsolete types is the order their old records
// hold the fields in.
TEST(SiemensS7Registration, ObsoleteTypesKeepTheirRecordOrder)
{
    struct Row {
        char const* type;
        std::vector<std::string> fields;
    };
    // The order is not the same for all types. AllowControls comes first for digital, word and
    // dword tags, fourth for analog and last for string, so one type's order cannot be taken over
    // for another.
    std::vector<Row> const rows = {
        {"SiemensS7TagAnalog",
         {"MemoryBlock", "Offset", "S7DataType", "AllowControls", "RawMinScale", "RawMaxScale"}},
        {"SiemensS7TagDigital", {"AllowControls", "MemoryBlock", "Offset", "BitPosition"}},
        {"SiemensS7TagDword", {"AllowControls", "MemoryBlock", "Offset"}},
        {"SiemensS7TagWord", {"AllowControls", "MemoryBlock", "Offset"}},
        {"SiemensS7TagString", {"MemoryBlock", "Offset", "S7DataType", "AllowControls"}},
    };
    for (Row const& row : rows) {
        std::vector<std::string> names;
        for (CZVObjPropertyType* property : ZVTestTagType(row.type).GetProperties())
            names.push_back(property->GetName());
        // Compares the whole list, so a field put in between or appended fails as well as two that
        // change places.
        EXPECT_EQ(names, row.fields) << row.type;
    }
}

TEST(SiemensS7Registration, DirectWriteCommandsAndBlockData)
{
    // Indexed by name, so the test does not depend on the order in which the commands were
    // registered.
    std::map<std::string, CMetadataTagCommand const*> commands;
    for (CMetadataTagCommand const* command : ZVTestTagType("SiemensS7PLC").GetOwnTagCommands())
        commands[command->GetName()] = command;
    for (char const* name : {"DirectWriteBit", "DirectWriteByte"}) {
        SCOPED_TRACE(name);
        // Must come before the lookup below, because operator[] on a map would add a null pointer
        // for a missing name, and the next line dereferences it.
        ASSERT_EQ(commands.count(name), 1u);
        CMetadataTagCommand const& command = *commands[name];
        EXPECT_EQ(command.GetAccessRight(), 5u);
        EXPECT_EQ(command.GetDisplayId(), 203u);
        EXPECT_EQ(command.GetFlags(), 12u);
        // Checked before the arguments are indexed, here and after the loop, where the type of the
        // second one is compared.
        ASSERT_EQ(command.GetArguments().size(), 2u);
        EXPECT_STREQ(command.GetArguments()[0].m_pName, "Address");
        EXPECT_EQ(command.GetArguments()[0].m_Type, ET_WSTRING);
    }
    EXPECT_EQ(commands["DirectWriteBit"]->GetArguments()[1].m_Type, ET_BOOL);
    // The byte command takes an array of bytes as its value, so one command can write several
    // bytes. The bit command takes a single BOOL.
    EXPECT_EQ(commands["DirectWriteByte"]->GetArguments()[1].m_Type, ET_COMPOSITE);
    EXPECT_EQ(commands["DirectWriteByte"]->GetArguments()[1].m_ElementType, ET_BYTE);
    // Both PLC types offer them.
    for (char const* type : {"SiemensS7PLCSerial", "SiemensS7PLCTCP"})
        EXPECT_EQ(ZVTestTagType(type).GetTagCommands(108).size() - MetadataTagPLCDeviceWithSetClock().GetTagCommands(108).size(),
                  2u)
            << type;

    // The block's runtime data ends in an array whose length depends on the configured byte count,
    // so the name of its data type is made for a given size.
    MetadataTagType const* data = ZVTestTagType("SiemensS7MemoryBlock").GetRuntimeDataType(false);
    ASSERT_NE(data, nullptr);
    CMetadataTagRuntimeDataType const* array = data->GetVariableArray();
    ASSERT_NE(array, nullptr);
    // The size is padded to four digits in the name: 16 bytes, the default ByteCount, gives
    // "0016".
    EXPECT_EQ(array->GetDataTypeName(16), "TagRegisterBlock0016BytesData");
    EXPECT_EQ(array->GetMemberName(), "pRegisterBlockData");
    EXPECT_EQ(array->GetElementType(), ET_BYTE);
}

TEST(SiemensS7Registration, AutoDetectProtocols)
{
    CAutoDetectProtocols protocols;
    SiemensS7Driver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    struct Row {
        char const* detector;
        char const* help;
        unsigned int type;
        char const* description;
        char const* protocol;
        int flags;
        unsigned int addressTo;
        // The rates in the order the detector lists them. For both serial protocols the first rate
        // and first frame format agree with the default Mode of the matching channel: 38400 with
        // 8O1 for MPI and 9600 with 8E1 for PPI.
        std::vector<uint32_t> bauds;
        std::vector<std::string> formats;
    };
    std::vector<Row> const rows = {
        {"Siemens S7 Serial MPI", "/drivers/siemens-s7/siemens-s7-auto-detect-mpi.html", 1,
         "Scans serial ports for an MPI Adapter.  If an adapter is found the wizard uses the adapter to discover "
         "PLCs connected to the MPI bus. Supports S7-300 and S7-400 PLCs.",
         "Siemens S7 MPI", 7, 62, {38400, 19200, 9600}, {"8O1"}},
        {"Siemens S7 Serial PPI", "/drivers/siemens-s7/siemens-s7-auto-detect-ppi.html", 1,
         "Scans serial ports for Siemens S7 PPI Adapters or S7-200 PLCs.", "Siemens S7 PPI", 15, 62,
         {9600, 19200, 38400, 115200}, {"8E1", "8N1"}},
        {"Siemens S7 TCP", "/drivers/siemens-s7/siemens-s7-auto-detect-tcp.html", 4,
         "Scans IP Addresses for Siemens S7 PLCs.", "Siemens S7 TCP", 80, 0, {}, {}},
    };
    // The loop below moves an iterator through the detectors along with the rows, so unequal
    // numbers would take it past the end. Matching them in step also fixes the order of the
    // detectors.
    ASSERT_EQ(protocols.GetDetectors().size(), rows.size());
    auto detector = protocols.GetDetectors().begin();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.detector);
        EXPECT_EQ(detector->m_DriverName, "SiemensS7");
        EXPECT_EQ(detector->m_DetectorName, row.detector);
        EXPECT_EQ(detector->m_HelpPath, row.help);
        EXPECT_EQ(detector->m_CommunicationType, row.type);
        EXPECT_EQ(detector->m_Description, row.description);
        // Each detector offers a single protocol, which is what lets the code here and after the
        // loop take element 0.
        ASSERT_EQ(detector->m_Protocols.size(), 1u);
        auto const& protocol = detector->m_Protocols[0];
        EXPECT_EQ(protocol.m_Name, row.protocol);
        EXPECT_EQ(protocol.m_OptionFlags, row.flags);
        EXPECT_EQ(protocol.m_AddressFrom, 0u);
        EXPECT_EQ(protocol.m_AddressTo, row.addressTo);
        // The rates are held as an array with a separate count. The pointer range copies just the
        // counted entries, and for TCP, with a count of 0, it gives an empty list.
        EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount), row.bauds);
        std::vector<std::string> formats;
        for (uint32_t i = 0; i < protocol.m_FrameFormatCount; ++i) {
            // Sized by the class's own constant, because the call writes the text, such as "8O1",
            // into the caller's buffer.
            char text[CAutoDetectSerialFrameFormat::ModeStringSize];
            protocol.m_FrameFormats[i].GetAbbreviatedModeString(text);
            formats.push_back(text);
        }
        EXPECT_EQ(formats, row.formats);
        ++detector;
    }
    // The last detector is the TCP one, since the loop above compared the names in order. Its port
    // is the same 102 that the TCP channel has as its default.
    auto const& tcp = protocols.GetDetectors().back();
    EXPECT_EQ(tcp.m_Protocols[0].m_IPPort, 102);
    // Each entry joins two TSAPs with an arrow. The list is compared in order, so a pair that is
    // moved fails like one that is missing.
    EXPECT_EQ(tcp.m_Protocols[0].m_IsoTsapPairs,
              (std::vector<std::string>{"02.00->02.00", "02.00->02.01", "02.00->02.02", "02.00->02.03",
                                        "10.00->10.00", "10.00->11.00", "10.00->20.00", "10.00->21.00"}));
    std::vector<std::string> guides;
    for (unsigned int i = 0; i < tcp.m_SetupHelpLinks.GetCount(); ++i) {
        CHelpLinkCollection::HelpLink const* link = tcp.m_SetupHelpLinks.GetHelpLink(static_cast<int>(i));
        // Link and title are joined so that one comparison covers both, along with the order of
        // the guides.
        guides.push_back(link->m_Link + " " + link->m_Title);
    }
    EXPECT_EQ(guides, (std::vector<std::string>{
                          "/drivers/siemens-s7/plc-setup-ethernet-logo.html Logo! Ethernet Setup Guide",
                          "/drivers/siemens-s7/plc-setup-ethernet-s7-200.html S7-200 Ethernet Setup Guide",
                          "/drivers/siemens-s7/plc-setup-ethernet-s7-300-400.html S7-300/400 Ethernet Setup Guide",
                          "/drivers/siemens-s7/plc-setup-ethernet-s7-1200-1500.html S7-1200/1500 Ethernet Setup Guide",
                      }));
}

// Models are found by the model text the PLC reports.
TEST(SiemensS7Registration, RecipeModelOfEachModelText)
{
    CDeviceIORecipeTable const* table = SiemensS7Driver().GetDetectDeviceRecipeTable();
    ASSERT_NE(table, nullptr);
    struct Row {
        char const* text;
        char const* model;
        // An empty list means that the groups of this model are not compared, not that the model
        // has none.
        std::vector<std::string> groups;
    };
    // The model text may be an order number or a name with a release, such as "CPU 224 REL 02.01".
    // Text that fits no listed model ends at "Generic S7". That holds for "Unknown PLC" and also
    // for a well-formed order number like that of the 315-2.
    std::vector<Row> const rows = {
        {"6ES7 214-1AG40-0XB0", "S7-1200 CPU 1214C",
         {"Digital Inputs I000 Label S7_DIc_n 14 DI", "Digital Outputs Q000 Label S7_DQc_n 10 DO",
          "Analog Inputs I064 Label AI_n 2 AI"}},
        {"CPU 224 REL 02.01", "S7-200 CPU 224", {"Digital Inputs I000 Label S7_In_n 14 DI",
                                                 "Digital Outputs Q000 Label S7_Qn_n 10 DO"}},
        {"6ES7 314-6EH04-0AB0", "S7-300 CPU 314C-2 PN/DP",
         {"Digital Inputs I124 16 DI", "Digital Outputs Q124 16 DO", "Analog Inputs I752 4 AI"}},
        {"6ES7 215-1HG40-0XB0", "S7-1200 CPU 1215C", {}},
        {"6ES7 212-1BE31-0XB0", "S7-1200 CPU 1212C", {}},
        {"6ES7 288-1CR60-0AA0", "S7-200 Smart SR60/ST60/CR60", {}},
        {"6ES7 315-2EH14-0AB0", "Generic S7", {"Digital Inputs I000 DI 6", "Digital Outputs Q000 DO 4"}},
        {"Unknown PLC", "Generic S7", {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        // The result is a reference, so the table has to give a model for any text. Generic S7
        // fills that place when nothing better fits.
        DeviceIORecipeModel const& model = table->FindModel(row.text);
        EXPECT_STREQ(model.m_Name, row.model);
        if (row.groups.empty())
            continue;
        std::vector<std::string> groups;
        // Folder, start address and recipe are joined by blanks, so "Analog Inputs I064 Label AI_n
        // 2 AI" has the start address I064.
        for (DeviceIORecipeModel::Group const& group : model.m_Groups)
            groups.push_back(std::string(group.m_Folder) + " " + group.m_StartAddress + " " + group.m_Recipe);
        EXPECT_EQ(groups, row.groups);
    }
}

// --- obsolete data tags ---------------------------------------------------------------------

DataAddressRegs::AddressSchemeType S7Scheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeSiemensS7;
}

// Stand-ins for a stored obsolete tag (its old fields and the generic I/O
// fields it gets) and its memory block.
struct UpgradeTypes {
    // Members are constructed in the order they are declared, and each property is handed its
    // owner. The block type must therefore stand before its address, and the tag type before the
    // fields that follow it.
    CZVObjectType block{g_SiemensS7Module, "S7TestBlock", nullptr, 104};
    CZVObjPropertyTypeDataAddress address{block, "MemoryAddress", 104, nullptr, 0, &S7Scheme, nullptr};
    CZVObjectType tag{g_SiemensS7Module, "S7TestLegacyTag", nullptr, 104};
    CZVObjPropertyType reference{tag, "MemoryBlock", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType offset{tag, "Offset", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType bit{tag, "BitPosition", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType dataType{tag, "S7DataType", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType rawMin{tag, "RawMinScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType rawMax{tag, "RawMaxScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType source{tag, "IODataSource", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType item{tag, "IOItemName", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType itemType{tag, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType conversion{tag, "RawScaleConversion", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType scaleMin{tag, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType scaleMax{tag, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
};

UpgradeTypes& Types()
{
    // Built at the first call, which comes from a running test and so after the module's global
    // object exists. The objects keep pointers to these types, and the static outlives them. It
    // also means the properties are added to the types once, not again for each row.
    static UpgradeTypes types;
    return types;
}

class TestObject : public CZVObject {
public:
    explicit TestObject(CZVObjectType const& type) : CZVObject(&type, "T", "f") {}
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }
};

struct Block : TestObject {
    // The base class is constructed first, so the object is already tied to its type when the
    // property attaches itself to it.
    Block() : TestObject(Types().block), address(this, &Types().address, false) {}
    CZVPropertyString address;
};

// Integer fields start at -1 and scales at -7 so that a field the upgrade
// leaves alone shows.
struct LegacyTag : TestObject {
    // The old fields start at 0 and are filled by the test. The new number fields start at values
    // that the upgrade would not write, while source and item start as empty strings.
    LegacyTag()
        : TestObject(Types().tag), reference(this, &Types().reference, false), offset(this, &Types().offset, 0),
          bit(this, &Types().bit, 0), dataType(this, &Types().dataType, 0), rawMin(this, &Types().rawMin, 0),
          rawMax(this, &Types().rawMax, 0), source(this, &Types().source, false), item(this, &Types().item, false),
          itemType(this, &Types().itemType, -1), conversion(this, &Types().conversion, -1),
          scaleMin(this, &Types().scaleMin, -7), scaleMax(this, &Types().scaleMax, -7)
    {}
    CZVPropertyString reference;
    CZVPropertyInt offset;
    CZVPropertyInt bit;
    CZVPropertyInt dataType;
    CZVPropertyDouble rawMin;
    CZVPropertyDouble rawMax;
    CZVPropertyString source;
    CZVPropertyString item;
    CZVPropertyInt itemType;
    CZVPropertyInt conversion;
    CZVPropertyDouble scaleMin;
    CZVPropertyDouble scaleMax;
};

class UpgradeContext : public CTagUpgradeContext {
public:
    // The test reads the upgraded fields back with the same version number, 378.
    UpgradeContext() : CTagUpgradeContext("Upgrade", 104, 378) {}
    bool ChangeTagType(std::string const& typeName) override
    {
        m_NewType = typeName;
        return true;
    }
    // Finds a tag by its full name and returns null for an unknown one. Using find keeps a failed
    // lookup from adding an entry to the map.
    CZVObject* LookupTag(std::string const& fullName) override
    {
        auto found = m_Tags.find(fullName);
        return found != m_Tags.end() ? found->second : nullptr;
    }
    // The pointers are not owned. They refer to objects in the test's loop body, which must live
    // until the upgrade has run.
    std::map<std::string, CZVObject*> m_Tags;
    std::string m_NewType;
};

TEST(SiemensS7LegacyUpgrade, TagsReadTheSameBytesThroughGenericIOTags)
{
    struct Row {
        char const* name;
        // The upgrade function under test. Each obsolete type has its own, and the analog one
        // serves several rows with different data types.
        void (*upgrade)(CTagUpgradeContext&);
        char const* blockAddress;
        int offset;
        int bit;
        // The number of an option in the S7DataType list of the row's own type: 4 is REAL for the
        // analog rows, while 12 is STRING for the string row.
        int dataType;
        char const* newType;
        char const* item;
        int itemType; // -1: not set
        int conversion;
        double scaleMin;
        double scaleMax;
    };
    // The block's start and the tag's offset are added. DB5.10 with offset 2 and bit 3 gives
    // DB05.012.3, with the block number padded to two digits and the byte to three, and M20 with
    // offset 4 gives M024. Analog tags also get an item type, for example 1 for INT and 6 for
    // REAL. A REAL keeps its value without conversion, so its scale fields stay untouched. Without
    // a block address the item name stays empty, yet the tag still gets its new type and source.
    Row const rows[] = {
        {"Digital", UpgradeSiemensS7TagDigital, "DB5.10", 2, 3, 0, "IODataTagDigital", "DB05.012.3", -1, -1, -7, -7},
        {"Word", UpgradeSiemensS7TagWord, "M20", 4, 0, 0, "IODataTagWord", "M024", -1, -1, -7, -7},
        {"Dword", UpgradeSiemensS7TagDword, "V100", 8, 0, 0, "IODataTagDword", "V108", -1, -1, -7, -7},
        {"String", UpgradeSiemensS7TagString, "DB2.0", 6, 0, 12, "IODataTagString", "DB02.006", -1, -1, -7, -7},
        {"AnalogReal", UpgradeSiemensS7TagAnalog, "DB1.0", 4, 0, 4, "IODataTagAnalog", "DB01.004", 6, -1, -7, -7},
        {"AnalogInt", UpgradeSiemensS7TagAnalog, "DB1.0", 2, 0, 2, "IODataTagAnalog", "DB01.002", 1, 1, -100, 2000},
        {"AnalogDword", UpgradeSiemensS7TagAnalog, "DB1.0", 0, 0, 1, "IODataTagAnalog", "DB01.000", 3, 1, -100, 2000},
        {"AnalogDint", UpgradeSiemensS7TagAnalog, "DB1.0", 0, 0, 3, "IODataTagAnalog", "DB01.000", 4, 1, -100, 2000},
        {"AnalogString", UpgradeSiemensS7TagAnalog, "DB1.0", 0, 0, 5, "IODataTagAnalog", "DB01.000", 0, 1, -100, 2000},
        {"NoBlockAddress", UpgradeSiemensS7TagWord, "", 4, 0, 0, "IODataTagWord", "", -1, -1, -7, -7},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // New objects for each row, so that the starting values show what this upgrade did and not
        // an earlier one.
        Block block;
        block.address = row.blockAddress;
        LegacyTag tag;
        // A name relative to the tag's own folder. For Plant.PLC.Tag it has to be looked up as
        // Plant.PLC.Block1, the key put into the context below.
        tag.reference = "Block1";
        tag.offset = row.offset;
        tag.bit = row.bit;
        tag.dataType = row.dataType;
        // The raw scale is given to every row, also to the digital, word, dword and string tags.
        // Their expected scales remain at -7, which shows that the analog upgrade alone carries it
        // over.
        for (auto [name, number] : {std::pair{"RawMinScale", -100.0}, std::pair{"RawMaxScale", 2000.0}}) {
            CValue value(ET_LREAL);
            value.SetDouble(number);
            tag.SetConfigurationProperty(name, value);
        }
        UpgradeContext context;
        context.m_Tags["Plant.PLC.Block1"] = &block;
        // The object and its full name must be set before the upgrade runs, since the block
        // reference is resolved from the tag's place in the tree.
        context.SetObject(&tag, "Plant.PLC.Tag");
        row.upgrade(context);
        EXPECT_EQ(context.m_NewType, row.newType);
        std::string source;
        std::string item;
        // Read back as unsigned, so a field still at -1 arrives as the largest unsigned value. The
        // cast in the comparison below turns the row's -1 into that same number.
        unsigned int itemType = 0;
        unsigned int conversion = 0;
        double scaleMin = 0;
        double scaleMax = 0;
        tag.GetPropertyValue(378, "IODataSource", source);
        tag.GetPropertyValue(378, "IOItemName", item);
        tag.GetPropertyValue(378, "IOItemType", itemType);
        tag.GetPropertyValue(378, "RawScaleConversion", conversion);
        tag.GetPropertyValue(378, "RawScaleMin", scaleMin);
        tag.GetPropertyValue(378, "RawScaleMax", scaleMax);
        // The source keeps the relative name from the old reference. The full name served for the
        // lookup and is not stored.
        EXPECT_EQ(source, "Block1");
        EXPECT_EQ(item, row.item);
        EXPECT_EQ(itemType, static_cast<unsigned int>(row.itemType));
        EXPECT_EQ(conversion, static_cast<unsigned int>(row.conversion));
        EXPECT_EQ(scaleMin, row.scaleMin);
        EXPECT_EQ(scaleMax, row.scaleMax);
    }
}

} // namespace ZV_TEST_FILE_ID
