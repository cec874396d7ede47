#pragma once

// A Modbus register block: a run of one device's coils, discrete inputs or
// registers ("Register", "RegisterCount"), read on the block's own timer
// through the device and served to the I/O tags that name the block. Bits
// are packed 16 to a word; multi-register values follow the device's word
// order.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsModbus.h"

class MetadataTagType;
class ModbusTagPLCDevice;

// The tag type of the block (built on first use).
MetadataTagType& MetadataModbusRegisterBlock();

class ModbusTagRegisterBlock : public CBaseTagRegisterBlockWord {
public:
    static constexpr unsigned int PartSize = 34;

    explicit ModbusTagRegisterBlock(TagCreationContext& context);
    ~ModbusTagRegisterBlock() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnParentChange(TagConfigChangeReason reason) override;

    DataAddressRegsModbus const& GetBlockAddress() const { return m_Address; }
    ModbusTagPLCDevice* GetModbusDevice() const { return m_pDevice; }

    // Words a block of count units at the address takes: bits are packed 16
    // to a word.
    static unsigned int WordCount(DataAddressRegs const& address, unsigned int count);

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

private:
    ModbusTagPLCDevice* m_pDevice = nullptr;
    DataAddressRegsModbus m_Address;
};
