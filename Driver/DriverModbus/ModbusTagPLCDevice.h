#pragma once

// A Modbus device: one slave, addressed by its unit number on a Modbus
// channel. It reads its configuration (unit, word order, the functions the
// slave supports, the communication-check settings), attaches to its
// channel and makes the read transactions of its register blocks.
#include "BaseTagPLCDevice.h"
#include "DataAddressRegsModbus.h"

#include <cstdint>
#include <memory>

class MetadataTagType;
class ModbusTagChannel;
class ModbusTransactionNumbers;

// Tag types of the device and of its run-time data (built on first use).
MetadataTagType& MetadataModbusDevice();
MetadataTagType& ModbusDeviceData();

class ModbusTagPLCDevice : public BaseTagPLCDeviceScanned {
public:
    // Sizes of the Modbus part of the configuration block by version, and
    // of its run-time data.
    static constexpr unsigned int PartSizeBefore335 = 10;
    static constexpr unsigned int PartSize335 = 22;
    static constexpr unsigned int PartSize = 26;
    static constexpr unsigned int DataPartSize = 11;

    explicit ModbusTagPLCDevice(TagCreationContext& context);
    ~ModbusTagPLCDevice() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;

    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    // Coils and discrete inputs are read as bits, registers as words.
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                             int count, TaskQueueReqTagCommand* request) override;

    uint8_t GetUnit() const { return m_Unit; }
    bool IsHighWordFirst() const { return m_bHighWordFirst; }
    // The framing variant of the channel (Modbus TCP while not attached).
    uint8_t GetProtocol() const;
    ModbusTagChannel* GetModbusChannel() const { return m_pChannel; }

    // Bit n: the slave supports function code n (codes of 32 and above never).
    void SetSupportedModbusCommand(int code, bool supported);
    bool SupportsModbusCommand(int code) const;

    uint8_t GetCommCheckMethod() const { return m_CommCheckMethod; }
    DataAddressRegsModbus const& GetCommCheckAddress() const { return m_CommCheckAddress; }
    uint16_t GetCommCheckCount() const { return m_CommCheckCount; }
    std::shared_ptr<ModbusTransactionNumbers> const& GetTransactionNumbers() const { return m_pNumbers; }

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

private:
    TransactionHost& Host() const { return GetTransactionHost(); }

    ModbusTagChannel* m_pChannel = nullptr;
    uint8_t m_Unit = 0;
    bool m_bHighWordFirst = true;
    uint32_t m_SupportedFunctions;
    uint8_t m_CommCheckMethod = 0;
    DataAddressRegsModbus m_CommCheckAddress;
    uint16_t m_CommCheckCount = 0;
    std::shared_ptr<ModbusTransactionNumbers> m_pNumbers;
};
