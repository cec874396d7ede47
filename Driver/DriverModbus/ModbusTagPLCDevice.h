#pragma once

// A Modbus device: one slave, addressed by its unit number on a Modbus
// channel. It reads its configuration (unit, word order, the functions the
// slave supports, the communication-check settings), attaches to its
// channel, checks the link on the kit's timer (learning which poll method
// the slave answers), makes the read transactions of its register blocks and
// of the I/O tags that name it, and turns writes into the function the slave
// supports.
#include "BaseTagPLCDevice.h"
#include "DataAddressRegsModbus.h"

#include <array>
#include <cstdint>
#include <memory>

class MetadataTagType;
class ModbusTagChannel;
class ModbusTransactionNumbers;
class TagConfiguration;

// Tag types of the device and of its run-time data (built on first use).
MetadataTagType& MetadataModbusDevice();
MetadataTagType& ModbusDeviceData();

// The I/O data sources of the plug-in (the device and the register block)
// address their I/O tags in the Modbus scheme: kind 4, scheme 2.
bool ModbusIODataSourceAddressMetadata(TagConfiguration const& configuration, uint8_t& addressKind,
                                       uint8_t& addressFlags);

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
    // On a channel that is on line the scan runs at once.
    void OnParentChange(TagConfigChangeReason reason) override;
    // A communication check sets the state and the learned poll method.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    // Also writes the poll method and address after the kit's device data.
    void SyncTagDatabaseFromLocalCache() override;

    // 16 on a serial channel (RTU or ASCII), 24 on TCP or when detached.
    unsigned int GetProtocolOverheadEstimate() override;
    // Read register: the configured address and count. Automatic: the
    // learned method alone, else diagnostics with fallback.
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    // Coils and discrete inputs are read as bits, registers as words.
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                             int count, TaskQueueReqTagCommand* request) override;
    // Coil: function 5, else 15. Register bit: function 22, else 3 then 6.
    // Null, with the reason logged on the command, when neither is supported.
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                             bool value, TaskQueueReqTagCommand* request) override;
    // Coils: function 15 (16 coils a word). One register: function 6, else
    // 16. More registers: function 16. Null, logged, when none fits.
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int words, uint16_t const* data,
                                              TaskQueueReqTagCommand* request) override;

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
    // The poll method that last succeeded (0 none, 1 diagnostics, 2 read
    // register) and, for 2, its address.
    uint8_t GetLearnedPollMethod() const { return m_LearnedMethod; }
    DataAddressRegsModbus const& GetLearnedPollAddress() const { return m_LearnedAddress; }

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

private:
    TransactionHost& Host() const { return GetTransactionHost(); }
    // The run-time data from the learned method and address.
    void RefreshLocalData();
    // Logs a message 450-454 on the command (when there is one); null.
    CChannelTrans* CannotWrite(TaskQueueReqTagCommand* request, unsigned int id, DataAddressRegs const& address,
                               unsigned int words = 0) const;
    // Logs that the address cannot be written (an input); null.
    CChannelTrans* ReadOnly(TaskQueueReqTagCommand* request, DataAddressRegs const& address) const;

    ModbusTagChannel* m_pChannel = nullptr;
    uint8_t m_Unit = 0;
    bool m_bHighWordFirst = true;
    uint32_t m_SupportedFunctions;
    uint8_t m_CommCheckMethod = 0;
    DataAddressRegsModbus m_CommCheckAddress;
    uint16_t m_CommCheckCount = 0;
    std::shared_ptr<ModbusTransactionNumbers> m_pNumbers;
    uint8_t m_LearnedMethod = 0;
    DataAddressRegsModbus m_LearnedAddress;
    CTagDataMemoryBlock* m_pDeviceData;
    // Poll method (1 byte), the address's byte count (2) and text (8).
    std::array<uint8_t, DataPartSize> m_LocalData{};
    bool m_bLocalDataChanged = true;
};
