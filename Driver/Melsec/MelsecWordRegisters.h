#pragma once

// A run of words of one MELSEC PLC (tag type "MelsecRegisterBlock"):
// "WordCount" words from "Address", read on the block's own timer
// ("ScanInterval", "ScanOffset") and served to the I/O tags that name it.
// The address is read in the scheme of the device the block sits on, and
// read again when the device's PLC type changes.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsMelsec.h"
#include "MelsecProtocolParameters.h"

#include <cstdint>
#include <string>

class CMelsecTagPLCDevice;
class CTextOutput;

class CMelsecWordRegisters : public CBaseTagRegisterBlockWord {
public:
    explicit CMelsecWordRegisters(TagCreationContext& context);
    ~CMelsecWordRegisters() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only a MELSEC device takes the block.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // Takes the device's framing; an address of another scheme than the
    // device's is parsed again in the device's.
    void OnParentChange(TagConfigChangeReason reason) override;

    // Parses the address text in the start address's scheme: a valid one
    // scans, an invalid one is reported on "Address", marks a configuration
    // error and stops the scan.
    void ParseDataAddressAndConfigureRegisterBlock();

    CMelsecTagPLCDevice* GetDevice() const { return m_pDevice; }
    DataAddressRegsMelsec const& GetStartAddress() const { return m_Address; }
    bool HasConfigurationError() const { return m_bConfigurationError; }
    // The last invalid-address report ("" when the address parsed).
    std::string const& GetInvalidAddressReport() const { return m_InvalidAddressReport; }

    // "<address>, Device '<device>'" of a block's configuration.
    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);

private:
    CMelsecTagPLCDevice* m_pDevice = nullptr;
    MelsecProtocolParameters m_Protocol{true, 1, true};
    DataAddressRegsMelsec m_Address{DataAddressRegs::AddressSchemeMelsecQnAQ};
    std::string m_AddressText;
    int64_t m_ScanInterval = 0;
    int64_t m_ScanOffset = 0;
    unsigned int m_WordCount = 0;
    bool m_bConfigurationError = false;
    std::string m_InvalidAddressReport;
};
