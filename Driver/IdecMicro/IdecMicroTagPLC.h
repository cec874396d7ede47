#pragma once

// One IDEC PLC on a serial channel (tag type "IdecMicroDevice"): the kit's
// scanned device with a clock, filled with IDEC addresses (scheme 5) and
// the IDEC transactions. Its communication check is the poll, which also
// names the connected model.
#include "BaseTagPLCDevice.h"

class MetadataTagType;

MetadataTagType& MetadataIdecMicroDevice();

class CIdecMicroTagPLC : public BaseTagPLCDeviceWithSetClock {
public:
    // Bytes of the device's own part: the Channel reference and Device.
    static constexpr unsigned int ConfigurationPartSize = 9;

    explicit CIdecMicroTagPLC(TagCreationContext& context);
    ~CIdecMicroTagPLC() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    // A poll's result: failure makes the device wait for its connection
    // (state 5, quality 4) off line, success names the model and brings
    // it on line.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    unsigned int GetProtocolOverheadEstimate() override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    CChannelTrans* CreateReadByteTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    // Only I, Q and M operands have bits to write; others are refused.
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteByteTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int count, uint8_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;

    uint8_t GetDeviceNumber() const { return m_DeviceNumber; }

private:
    uint8_t m_DeviceNumber = 0;
};
