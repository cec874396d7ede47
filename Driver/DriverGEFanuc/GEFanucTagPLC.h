#pragma once

// The GE Fanuc PLC device "GEFanucPLC": one CPU (named by its CPU ID) on a
// GE Fanuc serial channel. Its communication check is the identity poll,
// which names the connected model; the I/O tags that name it read %I, %Q and
// %M through bit reads and %AI, %AQ and %R through word reads; writes,
// direct writes and the clock go through the SNP transactions.
#include "BaseTagPLCDevice.h"

#include <string>

class MetadataTagType;

MetadataTagType& MetadataGEFanucTagPLC();

class GEFanucTagPLC : public BaseTagPLCDeviceWithSetClock {
public:
    // The plug-in's part of the configuration block: the channel and CPU ID
    // text references.
    static constexpr unsigned int ConfigurationPartSize = 16;

    explicit GEFanucTagPLC(TagCreationContext& context);
    ~GEFanucTagPLC() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    // Logs the reason; on a channel that is on line the communication check
    // runs at once.
    void OnParentChange(TagConfigChangeReason reason) override;
    // A poll decides the device's state: on line with the model it found,
    // or off line (state 8, quality 24 when the PLC did not answer; state 5,
    // quality 4 for any other failure).
    void OnTransactionComplete(CChannelTrans* transaction) override;

    unsigned int GetProtocolOverheadEstimate() override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    int GetPLCAddressSchemeType() override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int words, uint16_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;

    std::string const& GetCPUId() const { return m_CPUId; }

private:
    std::string m_CPUId;
};
