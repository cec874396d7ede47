#pragma once

// The Omron PLC devices: the kit's scanned device with a clock, filled with
// Omron addresses (scheme 3, the first word of a multi-word value the least
// significant) and the Omron transactions. Each transaction gets the PLC
// address the device builds for it (GetPLCAddress): how the request is
// carried on the device's channel, the Host Link unit and the FINS header.
//   COmronTagDeviceFins ("OmronDeviceFINS"): FINS commands; "BridgeMode"
//       (or a channel that always needs it) gives the full header with
//       "NetworkNumber", "NodeNumber", "UnitNumber"; the source is the
//       channel's FINS host address; each request a new service id.
//   COmronTagDeviceHostLink ("OmronDeviceCMode"): Host Link commands to
//       "UnitNumber"; "UseMonitorMode" puts a unit found in RUN mode into
//       MONITOR mode after each status poll.
// The poll (communication check) brings the device on line, names the model
// and keeps the PLC's message for the device's "Message" field.
#include "BaseTagPLCDevice.h"
#include "OmronPLCAddress.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

class COmronTagChannel;
class CTagDataMemoryBlock;

class COmronTagDevice : public BaseTagPLCDeviceWithSetClock {
public:
    static constexpr unsigned int MessageCacheSize = 18;
    static constexpr unsigned int MessageCapacity = 16;

    COmronTagDevice(TagCreationContext& context, bool fins);
    ~COmronTagDevice() override;

    virtual void GetPLCAddress(COmronPLCAddress& address) = 0;

    // Only an Omron channel takes the device; a FINS/TCP channel connects at
    // once.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;

    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int count, uint16_t const* words,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;
    unsigned int GetProtocolOverheadEstimate() override;

    bool IsFINSDevice() const { return m_bFINS; }
    COmronTagChannel* GetOmronChannel() const { return m_pOmronChannel; }
    uint8_t GetProtocolKind() const { return m_ProtocolKind; }
    // The PLC's message as the data block gets it: byte count (2 bytes),
    // then the UTF-8 text.
    std::array<uint8_t, MessageCacheSize> GetMessageCache() const;

protected:
    void UpdateProtocolKind();

private:
    bool m_bFINS;
    COmronTagChannel* m_pOmronChannel = nullptr;
    uint8_t m_ProtocolKind = OmronHostLink;
    CTagDataMemoryBlock* m_pDataBlock;
    mutable std::mutex m_MessageLock;
    std::array<uint8_t, MessageCacheSize> m_MessageCache{};
    bool m_bMessageChanged = false;
};

class COmronTagDeviceFins : public COmronTagDevice {
public:
    explicit COmronTagDeviceFins(TagCreationContext& context);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // A new service id (8 bits, wrapping) for each request built from it.
    void GetPLCAddress(COmronPLCAddress& address) override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool full) override;

private:
    bool m_bBridgeMode = true;
    uint8_t m_CModeUnit = 0;
    OmronFINSEndPoint m_Destination;
    std::atomic<uint8_t> m_ServiceId;
};

class COmronTagDeviceHostLink : public COmronTagDevice {
public:
    explicit COmronTagDeviceHostLink(TagCreationContext& context);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetPLCAddress(COmronPLCAddress& address) override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool full) override;

private:
    uint8_t m_Unit = 0;
    bool m_bUseMonitorMode = false;
};
