#pragma once

// A block of words in an Omron PLC (tag type "OmronRegisterBlock"):
// "WordCount" words from "MemoryAddress" (for a flag address, WordCount
// flags packed 16 to a word), read on the block's own timer ("ScanInterval",
// "ScanOffset") and served to the I/O tags that name it.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsOmron.h"

class COmronTagDevice;

class COmronTagRegisterBlock : public CBaseTagRegisterBlockWord {
public:
    explicit COmronTagRegisterBlock(TagCreationContext& context);
    ~COmronTagRegisterBlock() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // An address that does not parse is reported on "MemoryAddress", marks a
    // configuration error and stops the scan.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only an Omron device takes the block.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;

    COmronTagDevice* GetDevice() const { return m_pDevice; }
    DataAddressRegsOmron const& GetAddress() const { return m_Address; }
    // The last invalid-address report ("" when the address parsed).
    std::string const& GetInvalidAddressReport() const { return m_InvalidAddressReport; }

private:
    COmronTagDevice* m_pDevice = nullptr;
    DataAddressRegsOmron m_Address;
    std::string m_InvalidAddressReport;
};
