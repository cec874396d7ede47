// What the plug-in registers when it loads: its driver, tag types,
// properties, commands, sizes, auto-detect entries and recipes, and the
// upgrade of its legacy data tags.
#include "AutoDetectProtocols.h"
#include "DataAddressRegs.h"
#include "DeviceIORecipeTable.h"
#include "IODataSource.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecDriver.h"
#include "MelsecLegacyTags.h"
#include "MelsecModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTestLegacyTagUpgrade.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(MelsecRegistration, DriverTypeAndTagTypes)
{
    CDriverType const* driver = ZVGetDriverType();
    // Compares addresses: the plug-in's entry point has to hand out the very object the other
    // tests reach through MelsecDriver().
    ASSERT_EQ(driver, &MelsecDriver());
    EXPECT_EQ(driver->GetDriverName(), "Melsec");
    EXPECT_EQ(driver->GetDisplayName(), "Mitsubishi Melsec");
    EXPECT_EQ(driver->GetOptions(), 1);
    // The driver offers no device detector of its own here, so null is the expected answer and not
    // an error.
    EXPECT_EQ(driver->CreateDeviceDetector("x", nullptr), nullptr);

    // One row for each registered tag type. The three concrete channel types name MelsecChannel as
    // their base, while MelsecChannel itself has no driver and cannot be created.
    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType const& base;
        bool hasDriver;
        unsigned int description;
        // A page name below the help folder h; null means that the type is expected to have no
        // help page.
        char const* help;
        unsigned int flags;
        int icon; // -1: not creatable
        // Configuration bytes the type itself adds, as counted at version 101.
        unsigned int ownBytes;
    };
    std::string const h = "/drivers/mitsubishi-melsec/";
    std::vector<Row> const rows = {
        {"MelsecChannel", 101, MetadataTagChannelActive(), false, 0, "melsec-tag-channel.html", 0, -1, 0},
        {"MelsecChannelSerial", 101, ZVTestTagType("MelsecChannel"), true, 101, "melsec-tag-channel-serial.html", 1,
         17, 17},
        {"MelsecChannelTCP", 101, ZVTestTagType("MelsecChannel"), true, 108, "melsec-tag-channel-tcp.html", 1, 17, 16},
        {"MelsecChannelUDP", 101, ZVTestTagType("MelsecChannel"), true, 102, "melsec-tag-channel-udp.html", 1, 17, 16},
        {"MelsecDevice", 101, MetadataTagPLCDeviceWithSetClock(), true, 103, "melsec-tag-plc.html", 131, 14, 11},
        {"MelsecRegisterBlock", 101, MetadataTagRegisterBlockWord(), true, 104, "melsec-tag-register-block.html", 131,
         15, 34},
        {"MelsecAnalog", 101, g_TagAnalogScaled, true, 106, nullptr, 512, -1, 0},
        {"MelsecDigital", 101, MetadataTagDigital(), true, 105, nullptr, 512, -1, 0},
        {"MelsecWord", 102, MetadataTagWord(), true, 107, nullptr, 512, -1, 0},
    };
    for (Row const& row : rows) {
        // Adds the type's name to each failure message, since all rows fail on the same source
        // lines.
        SCOPED_TRACE(row.name);
        MetadataTagType const& type = ZVTestTagType(row.name);
        // Kept in a local so that the pointer from c_str stays valid during the check below. A row
        // without help passes null there, not an empty text.
        std::string const help = row.help != nullptr ? h + row.help : "";
        // A type that fails this check skips its size check, but the loop goes on, so one run
        // reports the mismatches of all rows.
        if (!ZVExpectTagType(type, row.version, row.base, row.hasDriver ? &MelsecDriver() : nullptr, row.description,
                             row.help != nullptr ? help.c_str() : nullptr, row.flags, row.icon))
            continue;
        // The version is fixed at 101 for all rows, also for MelsecWord, whose own version is 102.
        ZVExpectOwnConfigurationSize(type, 101, g_DriverMelsecModule, row.ownBytes);
    }
}

TEST(MelsecRegistration, Properties)
{
    struct Row {
        char const* type;
        char const* name;
        // The version the property belongs to, which can be later than 101: both MelsecWord
        // properties are expected at 102, like the type.
        unsigned int version;
        unsigned int group; // the group's text id; 0: the general group
        unsigned int description;
        // Defaults are compared in their text form whatever the property's type, so a number is
        // written "5000" and a duration "T#1000ms".
        char const* defaultValue;
    };
    std::vector<Row> const rows = {
        {"MelsecChannelSerial", "Port", 101, 0, 5502, ""},
        {"MelsecChannelSerial", "Mode", 101, 0, 5503, "Baud=9600 Parity=O Data=7 Stop=1"},
        {"MelsecChannelSerial", "CommFormat", 101, 0, 5514, "0"},
        {"MelsecChannelTCP", "Host", 101, 0, 5515, ""},
        {"MelsecChannelTCP", "Port", 101, 0, 5502, "5000"},
        {"MelsecChannelUDP", "Port", 101, 0, 5502, "5000"},
        {"MelsecDevice", "Channel", 101, 0, 5504, ""},
        {"MelsecDevice", "PLCType", 101, 0, 5509, "0"},
        {"MelsecDevice", "StationNumber", 101, 0, 5505, "0"},
        {"MelsecDevice", "PCNumber", 101, 0, 5520, "255"},
        {"MelsecRegisterBlock", "ScanInterval", 101, 5500, 5510, "T#1000ms"},
        {"MelsecRegisterBlock", "ScanOffset", 101, 5500, 5511, "T#0ms"},
        {"MelsecRegisterBlock", "Device", 101, 5501, 5506, ""},
        {"MelsecRegisterBlock", "Address", 101, 5501, 5508, ""},
        {"MelsecRegisterBlock", "WordCount", 101, 5501, 5507, "4"},
        {"MelsecAnalog", "RegisterBlockOffset", 101, 0, 5519, "0"},
        {"MelsecDigital", "BitOffset", 101, 0, 5516, "0"},
        {"MelsecWord", "AllowControls", 102, 0, 5518, "FALSE"},
        {"MelsecWord", "RegisterBlock", 102, 0, 5517, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.name);
        CZVObjPropertyType const* property = ZVTestTagType(row.type).FindProperty(row.name);
        // ASSERT leaves the whole test, not just this row: after a missing property neither the
        // later rows nor the option lists are checked. The EXPECT lines below let the loop go on.
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetTargetVersion(), row.version);
        // The general group is a shared object and is compared by address. Other groups are known
        // here only by their text id, so they need the null check before that id is read:
        // ScanInterval has to sit in the group with text 5500.
        if (row.group == 0) {
            EXPECT_EQ(property->GetGroup(), &g_PropGroupProperties);
        } else {
            ASSERT_NE(property->GetGroup(), nullptr);
            EXPECT_EQ(property->GetGroup()->GetGroupNameResourceId(), row.group);
        }
        EXPECT_EQ(property->GetDescResourceId(), row.description);
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), row.defaultValue);
    }
    struct Options {
        char const* type;
        char const* name;
        std::vector<std::string> texts;
    };
    // The order of the texts is part of the check, because an option is looked up by its index: a
    // PLCType of 0 is "FX", 1 "A Series" and 2 "QnA or Q Series".
    for (Options const& o : {Options{"MelsecChannelSerial", "CommFormat", {"Format 1", "Format 2", "Format 3", "Format 4"}},
                             Options{"MelsecDevice", "PLCType", {"FX", "A Series", "QnA or Q Series"}}}) {
        // The cast gives null both for a missing property and for one that is not an enumeration,
        // so the one ASSERT below covers both.
        auto const* property = dynamic_cast<CZVObjPropertyTypeEnum const*>(ZVTestTagType(o.type).FindProperty(o.name));
        ASSERT_NE(property, nullptr) << o.name;
        std::vector<std::string> texts;
        // Collects every option the property has, so an extra one fails the comparison just as a
        // missing one does.
        for (int i = 0; i < property->GetOptionCount(); ++i) {
            std::string text;
            property->LookupOptionString(CZVLocale(), i, text);
            texts.push_back(text);
        }
        EXPECT_EQ(texts, o.texts);
    }
}

TEST(MelsecRegistration, DirectWriteCommandsAndBlockData)
{
    // Indexed by name, so the order in which the device registers its commands does not matter,
    // and further commands do not fail the test.
    std::map<std::string, CMetadataTagCommand const*> commands;
    for (CMetadataTagCommand const* command : ZVTestTagType("MelsecDevice").GetOwnTagCommands())
        commands[command->GetName()] = command;
    for (char const* name : {"DirectWriteBit", "DirectWriteWord"}) {
        SCOPED_TRACE(name);
        // Must come before the lookups below: operator[] would add a null pointer for a missing
        // name, and the next line would follow it.
        ASSERT_EQ(commands.count(name), 1u);
        EXPECT_EQ(commands[name]->GetAccessRight(), 5u);
        EXPECT_EQ(commands[name]->GetDisplayId(), 173u);
        EXPECT_EQ(commands[name]->GetFlags(), 12u);
        // An ASSERT because argument 1 is indexed after the loop, which needs both commands to
        // have two arguments.
        ASSERT_EQ(commands[name]->GetArguments().size(), 2u);
    }
    // The second argument tells the commands apart: a single BOOL for the bit command, a composite
    // with WORD elements for the word command.
    EXPECT_EQ(commands["DirectWriteBit"]->GetArguments()[1].m_Type, ET_BOOL);
    EXPECT_EQ(commands["DirectWriteWord"]->GetArguments()[1].m_Type, ET_COMPOSITE);
    EXPECT_EQ(commands["DirectWriteWord"]->GetArguments()[1].m_ElementType, ET_WORD);

    MetadataTagType const* data = ZVTestTagType("MelsecRegisterBlock").GetRuntimeDataType(false);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->GetVariableArray(), nullptr);
    // The length becomes part of the type name, padded to four digits: 4 words give "0004". Four
    // is also the default WordCount checked above.
    EXPECT_EQ(data->GetVariableArray()->GetDataTypeName(4), "TagRegisterBlock0004WordsData");
    EXPECT_EQ(data->GetVariableArray()->GetElementType(), ET_WORD);

    // The device's sources are MELSEC addresses of its PLCType's scheme.
    for (auto [plcType, scheme] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 7}}) {
        MetadataTagMemoryLayout layout(101, ZVTestTagType("MelsecDevice"));
        // Sets nothing but PLCType, so a difference in the resulting scheme can come only from
        // that property.
        TagConfiguration const configuration =
            BuildTagConfiguration(layout, 0, {{"PLCType", CValue(static_cast<long long>(plcType), ET_USINT)}});
        // Starts at 0, so the 4 expected below has to be written by the call.
        uint8_t kind = 0;
        uint8_t flags = 0;
        ASSERT_TRUE(IODataSource::GetIODataSourceAddressMetadata(ZVTestTagType("MelsecDevice"), configuration, kind,
                                                                  flags));
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(flags, scheme);
    }
}

TEST(MelsecRegistration, AutoDetectEntries)
{
    CAutoDetectProtocols protocols;
    MelsecDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    struct Row {
        char const* name;
        unsigned int type;
        std::vector<std::string> protocols;
        size_t guides;
    };
    std::vector<Row> const rows = {
        {"Mitsubishi Melsec Serial", 1, {"Format 1", "Format 2", "Format 3", "Format 4"}, 4},
        {"Mitsubishi Melsec UDP", 2, {"Melsec UDP"}, 5},
        {"Mitsubishi Melsec TCP", 3, {"Melsec TCP"}, 0},
    };
    // The loop moves an iterator over the detectors in step with the rows, so unequal counts have
    // to stop the test before it can run past the end. It also makes the detectors' order part of
    // the check.
    ASSERT_EQ(protocols.GetDetectors().size(), rows.size());
    auto detector = protocols.GetDetectors().begin();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(detector->m_DetectorName, row.name);
        EXPECT_EQ(detector->m_CommunicationType, row.type);
        std::vector<std::string> names;
        for (auto const& protocol : detector->m_Protocols) {
            names.push_back(protocol.m_Name);
            // Type 1 is the serial entry, checked for its address, baud and frame format limits;
            // the network entries are checked for port 5000, the same as the default of their Port
            // property.
            if (row.type == 1) {
                EXPECT_EQ(protocol.m_OptionFlags, 15);
                EXPECT_EQ(protocol.m_AddressTo, 31u);
                EXPECT_EQ(protocol.m_BaudCount, 4u);
                EXPECT_EQ(protocol.m_FrameFormatCount, 6u);
            } else {
                EXPECT_EQ(protocol.m_OptionFlags, 48);
                EXPECT_EQ(protocol.m_IPPort, 5000);
            }
        }
        // Compares the whole list, so a protocol that is missing, added or out of order fails
        // here.
        EXPECT_EQ(names, row.protocols);
        EXPECT_EQ(detector->m_SetupHelpLinks.GetCount(), row.guides);
        ++detector;
    }
    // Asking for an FX1N is expected to give the generic entry, not one of its own.
    DeviceIORecipeModel const& model = MelsecDriver().GetDetectDeviceRecipeTable()->FindModel("FX1N");
    EXPECT_STREQ(model.m_Name, "Generic Mitsubishi Melsec");
}

// --- legacy upgrade -----------------------------------------------------------------

DataAddressRegs::AddressSchemeType MelsecA(unsigned int, CZVObject const*, CZVObject const*)
{
    // Every tag gets the A series scheme, whatever its objects are; the arguments are ignored.
    return DataAddressRegs::AddressSchemeMelsecA;
}

ZVTestLegacyUpgradeTypes const& Types()
{
    // Built on the first call and then shared. A global object could be constructed before
    // g_DriverMelsecModule, which lives in another source file.
    static ZVTestLegacyUpgradeTypes const types(g_DriverMelsecModule, "MelsecTest", "Address", MelsecA);
    return types;
}

TEST(MelsecLegacyUpgrade, TagsBecomeGenericIOTagsOfTheBlockAddress)
{
    // Each row gives a block address, a word offset, a bit offset, and the expected type and
    // address. The offset is counted in the device's own number base: D100 plus 3 is D103 in
    // decimal, W1F plus 1 is W20 in hex, and bit 20 from X0 is X14, as 20 is hex 14.
    ZVExpectLegacyUpgrades(Types(), 101, {
        {"Word", UpgradeMelsecWord, "D100", 3, 0, "IODataTagWord", "D103"},
        {"Analog", UpgradeMelsecAnalog, "W1F", 1, 0, "IODataTagAnalog", "W20"},
        {"Digital", UpgradeMelsecDigital, "X0", 0, 20, "IODataTagDigital", "X14"},
        {"DigitalNoAddress", UpgradeMelsecDigital, "", 0, 3, "IODataTagDigital", ""},
    });
}

} // namespace ZV_TEST_FILE_ID
