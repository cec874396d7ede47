/*
 * Declares the configuration types of the MELSEC device tag and its word register block. Each type
 * is a struct whose members describe the properties, commands and creation function, all attached
 * to the struct's own m_Type. One static instance of each struct is built on the first call of its
 * Metadata function, and two references at the end of the namespace make that call when the
 * library loads. The PLCType property links the two: it selects the address scheme both for the
 * device's own addresses and for the blocks that refer to it.
 */
#include "MelsecDeviceTagTypes.h"

#include "BaseTagPLCDevice.h"
#include "IODataSource.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
#include "MelsecTagChannel.h"
#include "MelsecTagPLCDevice.h"
#include "MelsecWordRegisters.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <climits>

namespace {

// Shared by both types and all their properties, so changing it affects every one of them.
constexpr unsigned int TypeVersion = 101;

// Sources of kind 4 with the MELSEC scheme of the device's PLCType.
bool DeviceAddressMetadata(TagConfiguration const& configuration, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    // PLCType is read from the stored record by name, so the name must match the one m_PLCType is
    // declared with.
    addressFlags = MelsecAddressSchemeOfPLCType(TagConfigurationFields(configuration, MetadataMelsecDevice()).Uint8("PLCType"));
    return true;
}

// A block's address is read in the scheme of the device it names; QnA/Q when
// it names none.
DataAddressRegs::AddressSchemeType BlockAddressScheme(unsigned int, CZVObject const*, CZVObject const* device)
{
    // Preset to QnA/Q, the scheme used when the block has no device yet.
    unsigned int plcType = 2;
    if (device != nullptr)
        device->GetPropertyValue(UINT_MAX, "PLCType", plcType);
    return MelsecAddressSchemeOfPLCType(plcType);
}

unsigned int BlockWordCount(CZVObject const& object)
{
    // Starts at 0 so that the result is defined even if the property yields no value.
    unsigned int count = 0;
    object.GetPropertyValue(UINT_MAX, "WordCount", count);
    return count;
}

// Members are built in the order they are declared, and the others take m_Type by reference, so
// m_Type must stay first.
struct DeviceType {
    // Runs after all members are built, but while the static in MetadataMelsecDevice() is still
    // being constructed. DeviceAddressMetadata calls that function, so it may be handed over here
    // but not run yet.
    DeviceType() { IODataSource::RegisterAddressMetadata(m_Type, DeviceAddressMetadata); }

    MetadataTagType m_Type{g_DriverMelsecModule,
                           "MelsecDevice",
                           TypeVersion,
                           MetadataTagPLCDeviceWithSetClock(),
                           &MelsecDriver(),
                           MELSEC_MSG_PLC,
                           "/drivers/mitsubishi-melsec/melsec-tag-plc.html",
                           131};
    // Ties the type to its record sizes and to the function that creates the run-time tag; the
    // sizes must cover the properties declared below.
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), MelsecDeviceTagSizes::Device,
                                         CMelsecTagPLCDevice::Create};
    // Obtaining the target type through a function call avoids depending on the order in which
    // source files are initialized.
    CZVObjPropertyTypeRef m_Channel{m_Type,           "Channel", TypeVersion, &g_PropGroupProperties, MELSEC_MSG_CHANNEL,
                                    0x201,            &MetadataMelsecChannel()};
    // The three texts must keep the order FX, A, QnA, because MelsecAddressSchemeOfPLCType reads
    // the stored values as 0, 1 and 2.
    CZVObjPropertyTypeEnum m_PLCType{m_Type,           "PLCType",        TypeVersion,      &g_PropGroupProperties,
                                     MELSEC_MSG_PLC_TYPE, 0x401,         ET_USINT,         3,
                                     MELSEC_MSG_TYPE_FX, MELSEC_MSG_TYPE_A, MELSEC_MSG_TYPE_QNA};
    CZVObjPropertyType m_Station{m_Type, "StationNumber", TypeVersion, &g_PropGroupProperties, MELSEC_MSG_STATION, 0x401,
                                 CValue(0LL, ET_USINT)};
    // Like PLCType and StationNumber an unsigned 8-bit value, so it ranges from 0 to 255, and 255
    // is the default.
    CZVObjPropertyType m_PCNumber{m_Type, "PCNumber", TypeVersion, &g_PropGroupProperties, MELSEC_MSG_PC_NUMBER, 0x401,
                                  CValue(255LL, ET_USINT)};
    // Executed by the kit's device base through the device's address parser
    // and write factories; the access right is the one of direct writes.
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         5,
                                         nullptr,
                                         nullptr,
                                         MELSEC_MSG_DIRECT_WRITE,
                                         12,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    // Differs from DirectWriteBit in its data: a composite of words instead of a single BOOL.
    CMetadataTagCommand m_DirectWriteWord{m_Type,
                                          "DirectWriteWord",
                                          5,
                                          nullptr,
                                          nullptr,
                                          MELSEC_MSG_DIRECT_WRITE,
                                          12,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_WORD)};
    MetadataTagTypeDataSource m_DataSource{m_Type, CMelsecTagPLCDevice::PrintDataSource};
};

// The order of members matters here too: m_Type comes first, and the groups and m_Device stand
// before the properties that point to them.
struct RegisterBlockType {
    MetadataTagType m_Type{g_DriverMelsecModule,
                           "MelsecRegisterBlock",
                           TypeVersion,
                           MetadataTagRegisterBlockWord(),
                           &MelsecDriver(),
                           MELSEC_MSG_REGISTER_BLOCK,
                           "/drivers/mitsubishi-melsec/melsec-tag-register-block.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), MelsecDeviceTagSizes::RegisterBlock,
                                         CMelsecWordRegisters::Create};
    // BlockWordCount supplies the length, so the run-time data follows the WordCount set on each
    // block.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockWordData(),
                                              "TagRegisterBlock%04uWordsData", "pRegisterBlockData",
                                              ET_WORD,        BlockWordCount};
    CZVObjPropertyGroup m_GroupScanInterval{g_DriverMelsecModule, MELSEC_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupScanParameters{g_DriverMelsecModule, MELSEC_MSG_GROUP_SCAN_PARAMETERS, 11, 0};
    CZVObjPropertyType m_ScanInterval{m_Type,          "ScanInterval", TypeVersion, &m_GroupScanInterval,
                                      MELSEC_MSG_SCAN_INTERVAL, 0x1,   CValue(1000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", TypeVersion, &m_GroupScanInterval, MELSEC_MSG_SCAN_OFFSET,
                                    0x1,    CValue(0LL, ET_TIME)};
    // Calling MetadataMelsecDevice() here builds the device type first if it does not exist yet.
    CZVObjPropertyTypeRef m_Device{m_Type, "Device", TypeVersion, &m_GroupScanParameters, MELSEC_MSG_DEVICE, 0x201,
                                   &MetadataMelsecDevice()};
    // Given m_Device so that the address is read in the scheme of the device chosen there:
    // BlockAddressScheme receives that device, or null when none is set.
    CZVObjPropertyTypeDataAddress m_Address{m_Type,      "Address", TypeVersion,      &m_GroupScanParameters,
                                            MELSEC_MSG_ADDRESS, BlockAddressScheme, &m_Device};
    // BlockWordCount looks this property up by name, so both places must use the same spelling.
    CZVObjPropertyType m_WordCount{m_Type,           "WordCount",           TypeVersion, &m_GroupScanParameters,
                                   MELSEC_MSG_WORD_COUNT, 0x1, CValue(4LL, ET_UINT), CValue(1LL, ET_UINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, CMelsecWordRegisters::PrintDataSource};
};

// Registers the types when the library loads: the device, then the block.
[[maybe_unused]] MetadataTagType const& g_MelsecDeviceAtLoad = MetadataMelsecDevice();
// The order of these two references is not critical, since building the block type already asks
// for the device type and each static is built once.
[[maybe_unused]] MetadataTagType const& g_MelsecBlockAtLoad = MetadataMelsecRegisterBlock();

} // namespace

DataAddressRegs::AddressSchemeType MelsecAddressSchemeOfPLCType(unsigned int plcType)
{
    switch (plcType) {
    case 0:
        return DataAddressRegs::AddressSchemeMelsecFX;
    case 1:
        return DataAddressRegs::AddressSchemeMelsecA;
    default:
        return DataAddressRegs::AddressSchemeMelsecQnAQ;
    }
}

void MelsecDeviceTagSizes::Device(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The scanned-device size includes the base configuration string, which is taken out before
    // the 11 bytes of the device's own part are added. Both sizes are asked for the same version,
    // or the difference would be wrong.
    configurationSize = BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) + DevicePartSize;
    dataSize = BaseTagPLCDevice::GetPLCDeviceDataSize();
}

void MelsecDeviceTagSizes::RegisterBlock(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The size is the same for every version, and no separate data part is requested.
    configurationSize = RegisterBlockSize;
    dataSize = 0;
}

MetadataTagType& MetadataMelsecDevice()
{
    // Built on the first call, whichever source file makes it, and kept until the program ends, so
    // the returned reference stays valid. The block type relies on this while the library loads.
    static DeviceType type;
    return type.m_Type;
}

MetadataTagType& MetadataMelsecRegisterBlock()
{
    static RegisterBlockType type;
    return type.m_Type;
}
