/*
 * Reads and writes S7 strings inside a block of PLC memory, using the block's last read byte image
 * to find each string and its limits. A read is answered from that image and sends nothing itself.
 * A write takes the string's maximum length from the image, then queues a transaction on the
 * attached PLC. Both paths therefore need a PLC, a parsed item address and an image that holds
 * data, and each reports failure in its own way.
 */
#include "SiemensS7TagMemoryBlock.h"

#include "BaseTagPLCDevice.h"
#include "SiemensS7Module.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"

SiemensS7TagMemoryBlock::SiemensS7TagMemoryBlock(TagCreationContext& context) : CBaseTagRegisterBlockByte(context) {}

SiemensS7TagMemoryBlock::~SiemensS7TagMemoryBlock() = default;

void SiemensS7TagMemoryBlock::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = SiemensS7ConfigurationSize::MemoryBlock;
    dataSize = 0;
}

CBaseTag* SiemensS7TagMemoryBlock::Create(TagCreationContext& context)
{
    return new SiemensS7TagMemoryBlock(context);
}

MetadataTagType const& SiemensS7TagMemoryBlock::GetMetadataTagType() const
{
    return MetadataSiemensS7MemoryBlock();
}

void SiemensS7TagMemoryBlock::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    // Starting from a default address keeps anything of the previous configuration out of the new
    // parse.
    m_Address = DataAddressRegsSiemensS7();
    m_InvalidAddressReport =
        ConfigureByteBlock(configuration, MetadataSiemensS7MemoryBlock(), "MemoryAddress", m_Address);
}

bool SiemensS7TagMemoryBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* plc = dynamic_cast<SiemensS7TagPLC*>(parent);
    if (plc == nullptr || !SetRegisterBlockDevice(plc))
        return false;
    m_pPLC = plc;
    return true;
}

void SiemensS7TagMemoryBlock::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the base class detaches, so string calls made from then on take their no-PLC
    // path.
    m_pPLC = nullptr;
    CBaseTagRegisterBlockByte::RemoveFromParent(reason);
}

int SiemensS7TagMemoryBlock::IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value,
                                           IOQualityTimestampStatus& status)
{
    if (m_pPLC == nullptr || IsOrphanTag()) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return SiemensS7String::ErrorOrphan;
    }
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return ReadNoAddress;
    }
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    if (image == nullptr || !image->HasData()) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return CIORegisterData::ErrorNotRead;
    }
    uint64_t bit = 0;
    // Asks for 16 bits because both header bytes must lie in the image. The division by 8 below
    // turns the bit position into a byte offset, for example bit 48 into byte 6.
    int code = image->Locate(*address, 16, bit);
    if (code == 0)
        code = SiemensS7TagPLC::GetS7StringValue(image->GetBytes(), image->GetBufferSize(),
                                                 static_cast<unsigned int>(bit / 8), value);
    if (code != 0)
        status.m_Quality = PLCDeviceQualityConfigError;
    return code;
}

bool SiemensS7TagMemoryBlock::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                             TaskQueueReqTagCommand* request)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (m_pPLC == nullptr || address == nullptr)
        return RefuseWrite(dataPoint, request);
    // True means the request has already been completed here, as on every failure; false means a
    // queued transaction now carries it.
    if (!m_pPLC->CanProcessWriteTagCommand(request)) {
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    IOQualityTimestampStatus status;
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    uint64_t bit = 0;
    if (image == nullptr || !image->HasData() || image->Locate(*address, 8, bit) != 0) {
        // Without the maximum length the write would empty the PLC's string.
        request->LogError(g_SiemensS7Module, S7_MSG_STRING_MAX_UNKNOWN);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    unsigned int const maximum = image->GetBytes()[bit / 8];
    // The whole reserved string is checked, not just the new text: a maximum of 20 gives (20 + 2)
    // * 8 = 176 bits, header included.
    if (!ValidateTagCommandDataAddress(*address, (maximum + 2) * 8, request) ||
        m_pPLC->StartTransactionWriteWSTRING(GetIdentification(), *address, value, maximum, request) != 0) {
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    return false;
}
