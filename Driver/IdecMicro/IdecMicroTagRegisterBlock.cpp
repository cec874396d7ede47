/*
 * Describes the IDEC register block tag type to the metadata system and implements the tag's own
 * hooks. Loading the module builds one static RegisterBlockType, whose members hold the type, its
 * properties and its callbacks. Tags are made through Create, get their address in
 * ChangeConfiguration and are bound to a PLC in AttachToParent. Property names tie these together:
 * strings declared here are looked up again by the callbacks and by ChangeConfiguration.
 */
#include "IdecMicroTagRegisterBlock.h"

#include "IODataSource.h"
#include "IdecMicroDriver.h"
#include "IdecMicroModule.h"
#include "TagConfigurationFields.h"
#include "IdecMicroTagPLC.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <climits>

namespace {

bool BlockAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    addressFlags = 5;
    return true;
}

DataAddressRegs::AddressSchemeType IdecScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeIdec;
}

// The count starts at 0, so that is the result if the lookup stores nothing.
unsigned int BlockByteCount(CZVObject const& object)
{
    unsigned int count = 0;
    object.GetPropertyValue(UINT_MAX, "ByteCount", count);
    return count;
}

// A block at D0010 on device PLC gives "D0010, Device 'PLC'"; with no device set it gives "D0010,
// No Device".
void BlockDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataIdecMicroRegisterBlock());
    out.WriteString(fields.Text("DataAddress"));
    out.WriteString(", ");
    std::string const device = fields.Text("Device");
    if (device.empty())
        out.WriteString("No Device");
    else
        out.Print("Device '%s'", device.c_str());
}

// Members are constructed in declaration order, which matters here: m_Type comes first because the
// others are built on it, the groups precede the properties that point to them, and m_Device
// precedes m_DataAddress, which takes its address.
struct RegisterBlockType {
    RegisterBlockType() { IODataSource::RegisterAddressMetadata(m_Type, BlockAddressMetadata); }

    MetadataTagType m_Type{g_IdecMicroModule,
                           "IdecMicroRegisterBlock",
                           201,
                           MetadataTagRegisterBlockByte(),
                           &IdecMicroDriver(),
                           IDEC_MSG_REGISTER_BLOCK,
                           "/drivers/idec-micro/idec-micro-tag-register-block.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), CIdecMicroTagRegisterBlock::GetSizes,
                                         CIdecMicroTagRegisterBlock::Create};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockByteData(),
                                              "TagRegisterBlock%04uBytesData", "pRegisterBlockData",
                                              ET_BYTE,        BlockByteCount};
    CZVObjPropertyGroup m_GroupScanInterval{g_IdecMicroModule, IDEC_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupScanParameters{g_IdecMicroModule, IDEC_MSG_GROUP_SCAN_PARAMETERS, 11, 0};
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", 201, &m_GroupScanInterval, IDEC_MSG_SCAN_INTERVAL, 0x1,
                                      CValue(1000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", 201, &m_GroupScanInterval, IDEC_MSG_SCAN_OFFSET, 0x1,
                                    CValue(0LL, ET_TIME)};
    CZVObjPropertyTypeRef m_Device{m_Type, "Device", 201, &m_GroupScanParameters, IDEC_MSG_DEVICE, 0x201,
                                   &MetadataIdecMicroDevice()};
    CZVObjPropertyTypeDataAddress m_DataAddress{m_Type,      "DataAddress", 201,      &m_GroupScanParameters,
                                                IDEC_MSG_DATA_ADDRESS, IdecScheme, &m_Device};
    CZVObjPropertyType m_ByteCount{m_Type,      "ByteCount", 201, &m_GroupScanParameters, IDEC_MSG_BYTE_COUNT, 0x1,
                                   CValue(16LL, ET_UINT), CValue(1LL, ET_UINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, BlockDataSourceText};
};

// Nothing reads this reference; initialising it calls the function at load time, so the type is
// built without waiting for a caller.
[[maybe_unused]] MetadataTagType const& g_IdecBlockAtLoad = MetadataIdecMicroRegisterBlock();

} // namespace

MetadataTagType& MetadataIdecMicroRegisterBlock()
{
    // Built once, on the first call. Code run by the RegisterBlockType constructor must not call
    // this function, because re-entering the initialisation of a local static is undefined
    // behaviour.
    static RegisterBlockType type;
    return type.m_Type;
}

CIdecMicroTagRegisterBlock::CIdecMicroTagRegisterBlock(TagCreationContext& context)
    : CBaseTagRegisterBlockByte(context)
{}

CIdecMicroTagRegisterBlock::~CIdecMicroTagRegisterBlock() = default;

void CIdecMicroTagRegisterBlock::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Four 8-byte fields plus 2 bytes for ByteCount: 4 * 8 + 2 = 34.
    configurationSize = ConfigurationSize;
    dataSize = 0;
}

CBaseTag* CIdecMicroTagRegisterBlock::Create(TagCreationContext& context)
{
    return new CIdecMicroTagRegisterBlock(context);
}

MetadataTagType const& CIdecMicroTagRegisterBlock::GetMetadataTagType() const
{
    return MetadataIdecMicroRegisterBlock();
}

void CIdecMicroTagRegisterBlock::ChangeConfiguration(TagConfigChangeReason reason,
                                                     TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    // Resetting first keeps the previous configuration's address out of the new parse.
    m_Address = DataAddressRegsIdec();
    m_InvalidAddressReport =
        ConfigureByteBlock(configuration, MetadataIdecMicroRegisterBlock(), "DataAddress", m_Address);
}

bool CIdecMicroTagRegisterBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* device = dynamic_cast<CIdecMicroTagPLC*>(parent);
    // The cast also yields null for a null parent or another tag type, so the null test must come
    // first. m_pDevice is set only once the base class has accepted the device.
    if (device == nullptr || !SetRegisterBlockDevice(device))
        return false;
    m_pDevice = device;
    return true;
}

void CIdecMicroTagRegisterBlock::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the base class detaches, so GetDevice already returns null during that call.
    m_pDevice = nullptr;
    CBaseTagRegisterBlockByte::RemoveFromParent(reason);
}
