/*
 * Serves a block of data-file words to I/O tags, with extra handling for Allen-Bradley strings.
 * Configuration parses the start address and ties the register image to the block's own word
 * buffer; attaching supplies the PLC that item addresses and string writes depend on. String reads
 * are decoded from that image without a transaction of their own, while string writes bypass it
 * and are queued on the PLC. Without a PLC, address parsing yields null and string reads and
 * writes fail.
 */
#include "AllenBradleyTagRegisterBlock.h"

#include "AllenBradleyTagPLC.h"
#include "AllenBradleyTagTypes.h"
#include "BaseTagPLCDevice.h"
#include "IORegisterData.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"

#include <memory>

namespace {

// An I/O tag of a block without a device.
constexpr int ABBlockOrphan = 2;

} // namespace

CAllenBradleyTagRegisterBlock::CAllenBradleyTagRegisterBlock(TagCreationContext& context)
    : CBaseTagRegisterBlockWord(context)
{
}

CAllenBradleyTagRegisterBlock::~CAllenBradleyTagRegisterBlock() = default;

CBaseTag* CAllenBradleyTagRegisterBlock::Create(TagCreationContext& context)
{
    return new CAllenBradleyTagRegisterBlock(context);
}

MetadataTagType const& CAllenBradleyTagRegisterBlock::GetMetadataTagType() const
{
    return MetadataAllenBradleyRegisterBlock();
}

void CAllenBradleyTagRegisterBlock::ChangeConfiguration(TagConfigChangeReason reason,
                                                        TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataAllenBradleyRegisterBlock());
    std::string const text = fields.Text("DataAddress");
    TextInputZVString in(text, "DataAddress");
    bool const valid = m_Address.ParseAddress(in);
    SetAddressValid(valid);
    // Returning here skips the size and buffer setup, so both stay as they were before this call;
    // the zeroed timer keeps the block from scanning.
    if (!valid) {
        TagRegisterBlockWordData::ReportInvalidAddress(*this, "DataAddress", text);
        ConfigureUpdateTimer(0, 0);
        return;
    }
    unsigned int const count = fields.Uint16("WordCount");
    SetRegisterBlockSize(count);
    // The image works on the block's own words, so the pointer is fetched only after the size is
    // set, and both calls must get the same count.
    GetRegisterData().SetExternalBuffer(m_Address, count, PLCReadWords, GetRegisterWords());
    GetRegisterData().SetBigEndian(false);
    ConfigureUpdateTimer(fields.Int64("ScanInterval"), fields.Int64("ScanOffset"));
}

bool CAllenBradleyTagRegisterBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* const plc = dynamic_cast<CAllenBradleyTagPLC*>(parent);
    if (!SetRegisterBlockDevice(plc))
        return false;
    // Stored only once the base class accepts the device, so a refused attach leaves the pointer
    // unchanged.
    m_pPLC = plc;
    return true;
}

void CAllenBradleyTagRegisterBlock::RemoveFromParent(TagConfigChangeReason reason)
{
    m_pPLC = nullptr;
    CBaseTagRegisterBlockWord::RemoveFromParent(reason);
}

DataAddress* CAllenBradleyTagRegisterBlock::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    if (m_pPLC == nullptr)
        return nullptr;
    TextInputZVString in(text, "DataAddress");
    return m_pPLC->ParsePLCDataAddress(in);
}

int CAllenBradleyTagRegisterBlock::IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value,
                                                 IOQualityTimestampStatus& status)
{
    if (m_pPLC == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return ABBlockOrphan;
    }
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return ReadNoAddress;
    }
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    if (image == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return CIORegisterData::ErrorNotRead;
    }
    // Only the length word must lie in the block; the string's own length
    // decides whether the rest does.
    uint64_t offset = 0;
    // Locate gives the offset in bits, so an item three words into the block yields 48, and 48 /
    // 16 = 3 is the index of its length word.
    int code = image->Locate(*address, 16, offset);
    if (code == 0)
        code = CAllenBradleyTagPLC::GetAllenBradleyStringValue(image->GetWords(), image->GetCount(),
                                                               static_cast<unsigned int>(offset / 16), value);
    if (code != 0)
        status.m_Quality = PLCDeviceQualityConfigError;
    return code;
}

bool CAllenBradleyTagRegisterBlock::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                                   TaskQueueReqTagCommand* request)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    // One length word plus the characters two to a word, rounded up: 5 characters take (5 + 3) / 2
    // = 4 words or 64 bits, and an empty text still takes 1 word.
    unsigned int const bits = ((static_cast<unsigned int>(value.size()) + 3) / 2) * 16;
    // The null tests come first because the validation dereferences the address. True tells the
    // caller that no transaction will complete the request.
    if (m_pPLC == nullptr || address == nullptr || !ValidateTagCommandDataAddress(*address, bits, request)) {
        if (request != nullptr)
            request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    return m_pPLC->StartTransactionWriteWSTRING(GetWriteTransactionTag(), *address, value, request);
}
