/*
 * Turns a block's configuration into a parsed address, a word buffer and a scan timer, and links
 * the block to its Omron device. A configuration with a bad address keeps the block but stops its
 * scan.
 */
#include "OmronTagRegisterBlock.h"

#include "OmronTagDevices.h"
#include "OmronTagTypes.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TextInputZVString.h"

COmronTagRegisterBlock::COmronTagRegisterBlock(TagCreationContext& context) : CBaseTagRegisterBlockWord(context) {}

COmronTagRegisterBlock::~COmronTagRegisterBlock() = default;

CBaseTag* COmronTagRegisterBlock::Create(TagCreationContext& context)
{
    return new COmronTagRegisterBlock(context);
}

MetadataTagType const& COmronTagRegisterBlock::GetMetadataTagType() const
{
    return MetadataOmronRegisterBlock();
}

void COmronTagRegisterBlock::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataOmronRegisterBlock());
    std::string const text = fields.Text("MemoryAddress");
    TextInputZVString in(text, "MemoryAddress");
    // Starts from a fresh address, so that nothing of the previous configuration mixes with the
    // new parse.
    m_Address = DataAddressRegsOmron();
    SetAddressValid(!text.empty() && m_Address.ParseAddress(in));
    if (!IsAddressValid()) {
        m_InvalidAddressReport = TagRegisterBlockWordData::ReportInvalidAddress(*this, "MemoryAddress", text);
        ConfigureUpdateTimer(0, 0);
        return;
    }
    m_InvalidAddressReport.clear();
    unsigned int const count = fields.Uint16("WordCount");
    // Sized before GetRegisterWords is called, so that the pointer handed over belongs to the
    // resized buffer. The size is in words, while count stays in the units of the address: 20
    // flags take 2 words, but count remains 20.
    SetRegisterBlockSize(OmronRegisterBlockWords(text, count));
    GetRegisterData().SetExternalBuffer(m_Address, count, PLCReadWordsOrBits, GetRegisterWords());
    GetRegisterData().SetBigEndian(false);
    ConfigureUpdateTimer(fields.Int64("ScanInterval"), fields.Int64("ScanOffset"));
}

bool COmronTagRegisterBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* device = dynamic_cast<COmronTagDevice*>(parent);
    if (device == nullptr || !SetRegisterBlockDevice(device))
        return false;
    m_pDevice = device;
    return true;
}

void COmronTagRegisterBlock::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared first, so GetDevice no longer returns the old device while the base class detaches.
    m_pDevice = nullptr;
    CBaseTagRegisterBlockWord::RemoveFromParent(reason);
}
