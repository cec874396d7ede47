#pragma once

// A block of bytes in an IDEC PLC (tag type "IdecMicroRegisterBlock"):
// "ByteCount" bytes from "DataAddress", read on the block's own timer
// ("ScanInterval", "ScanOffset") and served to the I/O tags that name it.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsIdec.h"

class CIdecMicroTagPLC;
class MetadataTagType;

MetadataTagType& MetadataIdecMicroRegisterBlock();

class CIdecMicroTagRegisterBlock : public CBaseTagRegisterBlockByte {
public:
    // ScanInterval, ScanOffset, Device, DataAddress (8 bytes each), ByteCount.
    static constexpr unsigned int ConfigurationSize = 34;

    explicit CIdecMicroTagRegisterBlock(TagCreationContext& context);
    ~CIdecMicroTagRegisterBlock() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // An address that does not parse is reported on "DataAddress", marks a
    // configuration error and stops the scan; a valid one scans ByteCount
    // bytes from it.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only an IDEC PLC takes the block.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;

    CIdecMicroTagPLC* GetDevice() const { return m_pDevice; }
    DataAddressRegsIdec const& GetAddress() const { return m_Address; }
    // The last invalid-address report ("" when the address parsed).
    std::string const& GetInvalidAddressReport() const { return m_InvalidAddressReport; }

private:
    CIdecMicroTagPLC* m_pDevice = nullptr;
    DataAddressRegsIdec m_Address;
    std::string m_InvalidAddressReport;
};
