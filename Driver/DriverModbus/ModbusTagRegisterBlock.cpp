/*
 * Describes the register block to the configuration system and turns a stored configuration into a
 * scan timer, a word buffer and a parsed address. ChangeConfiguration parses the address first: a
 * bad one is reported and ends the update early, while a good one sets the timer, then the size,
 * then hands the buffer to the register data. The device's word order reaches the register data
 * separately, on attaching and again on a parent change. The run-time type and the live block both
 * size themselves through WordCount, so their word counts agree.
 */
#include "ModbusTagRegisterBlock.h"

#include "DriverModbus.h"
#include "IODataSource.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "ModbusConfigurationPart.h"
#include "ModbusModule.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTransaction.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

namespace {

// Offsets in the block's configuration (after the base configuration).
constexpr unsigned int ScanIntervalOffset = 0;
constexpr unsigned int ScanOffsetOffset = 8;
constexpr unsigned int RegisterOffset = 24;
// The last field: its two bytes at 32 and 33 end the part at 34, which is PartSize, so a new field
// must change both.
constexpr unsigned int RegisterCountOffset = 32;

DataAddressRegs::AddressSchemeType BlockScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeModbus;
}

// The base configuration's size depends on the version, so the start of the part is worked out
// from it and the offsets above count from there.
ModbusConfigurationPart BlockPart(TagConfiguration const& configuration)
{
    return {configuration, GetSizeOfTagBaseConfigStr(configuration.GetVersion())};
}

void PrintBlockDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    // The address is printed as stored, without parsing, so an invalid one still shows; 40001 with
    // 16 registers gives "40001, 16".
    ModbusConfigurationPart const part = BlockPart(*configuration);
    out.WriteString(part.String(RegisterOffset));
    out.Print(", %u", static_cast<unsigned int>(part.Uint16(RegisterCountOffset)));
}

// The words of a configured block's run-time data.
unsigned int BlockWordCount(CZVObject const& object)
{
    std::string text;
    unsigned int count = 0;
    object.GetPropertyValue(CZVObject::CurrentVersion, "Register", text);
    object.GetPropertyValue(CZVObject::CurrentVersion, "RegisterCount", count);
    // When the text does not parse, bits and registers cannot be told apart, so the count is
    // returned unpacked.
    DataAddressRegsModbus address;
    if (!ParseModbusAddress(text, address))
        return count;
    return ModbusTagRegisterBlock::WordCount(address, count);
}

CValue Milliseconds(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// Members are built in the order declared: the groups and m_Type must stay ahead of the
// properties, which take their addresses.
struct BlockType {
    CZVObjPropertyGroup m_GroupScanInterval{g_ModbusModule, MB_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupScanParameters{g_ModbusModule, MB_MSG_GROUP_SCAN_PARAMETERS, 11, 0};
    MetadataTagType m_Type{g_ModbusModule,         "ModbusRegisterBlock", 100, MetadataTagRegisterBlockWord(),
                           &ModbusDriver(),        MB_MSG_REGISTER_BLOCK,
                           "/drivers/modbus/modbus-tag-register-block.html", 0x83};
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", 100, &m_GroupScanInterval, 5404, 0x1,
                                      Milliseconds(1000)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", 100, &m_GroupScanInterval, 5405, 0x1, Milliseconds(0)};
    CZVObjPropertyTypeRef m_Device{m_Type, "Device", 100, &m_GroupScanParameters, 5406, 0x201, "ModbusDevice"};
    CZVObjPropertyTypeDataAddress m_Register{m_Type, "Register", 108, &m_GroupScanParameters, 5408, BlockScheme,
                                             nullptr};
    CZVObjPropertyType m_RegisterCount{m_Type, "RegisterCount", 100, &m_GroupScanParameters, 5414, 0x1,
                                       CValue(static_cast<unsigned short>(16)), CValue(static_cast<unsigned short>(1))};
    // The word count goes into the type name, so blocks of different sizes get different types: 16
    // words give TagRegisterBlock0016WordsData.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockWordData(),
                                              "TagRegisterBlock%04uWordsData", "pRegisterBlockData",
                                              ET_WORD,        BlockWordCount};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), ModbusTagRegisterBlock::GetSizes,
                                         ModbusTagRegisterBlock::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintBlockDataSource};

    // Runs after all members are built, so m_Type is complete when the callback is registered for
    // it.
    BlockType() { IODataSource::RegisterAddressMetadata(m_Type, ModbusIODataSourceAddressMetadata); }
};

} // namespace

MetadataTagType& MetadataModbusRegisterBlock()
{
    static BlockType type;
    return type.m_Type;
}

ModbusTagRegisterBlock::ModbusTagRegisterBlock(TagCreationContext& context) : CBaseTagRegisterBlockWord(context)
{
}

ModbusTagRegisterBlock::~ModbusTagRegisterBlock() = default;

// Adding 15 before dividing rounds up: 16 coils take one word, 17 take (17 + 15) / 16 = 2, and 17
// registers take 17.
unsigned int ModbusTagRegisterBlock::WordCount(DataAddressRegs const& address, unsigned int count)
{
    return address.IsBitAddress() ? (count + 15) / 16 : count;
}

void ModbusTagRegisterBlock::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The part has one size whatever the version. No fixed run-time bytes are asked for, since the
    // number of words depends on the configuration.
    configurationSize = PartSize;
    dataSize = 0;
}

CBaseTag* ModbusTagRegisterBlock::Create(TagCreationContext& context)
{
    return new ModbusTagRegisterBlock(context);
}

MetadataTagType const& ModbusTagRegisterBlock::GetMetadataTagType() const
{
    return MetadataModbusRegisterBlock();
}

void ModbusTagRegisterBlock::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    ModbusConfigurationPart const part = BlockPart(configuration);
    std::string const text = part.String(RegisterOffset);
    bool const valid = ParseModbusAddress(text, m_Address);
    // Set for both outcomes, so correcting the address also clears an earlier invalid state.
    SetAddressValid(valid);
    if (!valid) {
        TagRegisterBlockWordData::ReportInvalidAddress(*this, "Register", text);
        // Zeros replace the previous interval and offset. The early return leaves the block size
        // and external buffer as they were.
        ConfigureUpdateTimer(0, 0);
        return;
    }
    unsigned int const count = part.Uint16(RegisterCountOffset);
    ConfigureUpdateTimer(part.Int64(ScanIntervalOffset), part.Int64(ScanOffsetOffset));
    // The size comes before GetRegisterWords below, so the pointer handed over belongs to the
    // resized buffer. The register data still gets the count in units: 20 coils make a 2-word
    // block but are passed on as 20.
    SetRegisterBlockSize(WordCount(m_Address, count));
    GetRegisterData().SetExternalBuffer(m_Address, count, PLCReadWordsOrBits, GetRegisterWords());
}

bool ModbusTagRegisterBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    // The cast gives null for a parent that is not a Modbus device. The code after the check
    // dereferences device, so it relies on SetRegisterBlockDevice refusing null.
    auto* const device = dynamic_cast<ModbusTagPLCDevice*>(parent);
    if (!SetRegisterBlockDevice(device))
        return false;
    GetRegisterData().SetBigEndian(device->IsHighWordFirst());
    m_pDevice = device;
    return true;
}

void ModbusTagRegisterBlock::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the base class detaches, so nothing it calls can reach the old device through
    // this pointer.
    m_pDevice = nullptr;
    CBaseTagRegisterBlockWord::RemoveFromParent(reason);
}

void ModbusTagRegisterBlock::OnParentChange(TagConfigChangeReason reason)
{
    // The word order is a copy, so it is taken again here, before the base class reacts to the
    // change.
    if (m_pDevice != nullptr)
        GetRegisterData().SetBigEndian(m_pDevice->IsHighWordFirst());
    CBaseTagRegisterBlockWord::OnParentChange(reason);
}
