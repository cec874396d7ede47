#pragma once

// The common part of the DNP3 channels: the master's own DNP3 address
// ("SourceAddress"), the outstation tags below the channel (its children,
// found under the child lock) and how unsolicited responses reach them.
// DNP3TagChannelSerial and DNP3TagChannelTCP build the path; the outstations
// register their addresses with it through AddOutstation.
#include "BaseTagChannel.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

#include <cstdint>
#include <set>
#include <string>

class ChannelTransactionQueue;
class CommProtocolDNP3Full;
class DNP3TagOutstation;
class MetadataTagType;

// The abstract channel type (built on first use).
MetadataTagType& MetadataDNP3Channel();

// The plug-in's property groups (built on first use, with the channel type).
struct DNP3PropertyGroups {
    CZVObjPropertyGroup m_Address;
    CZVObjPropertyGroup m_DataLink;
    CZVObjPropertyGroup m_Connection;
    CZVObjPropertyGroup m_Class1;
    CZVObjPropertyGroup m_Class2;
    CZVObjPropertyGroup m_Class3;
    CZVObjPropertyGroup m_Integrity;
};
DNP3PropertyGroups& DNP3Groups();

// The data-link properties of a serial or TCP channel type, in storage
// order: "DataLinkConfirm" (with the type's default), "DataLinkRetries",
// "DataLinkTimeout".
struct DNP3DataLinkProperties {
    DNP3DataLinkProperties(MetadataTagType& type, unsigned int version, unsigned char confirmDefault);
    CZVObjPropertyTypeEnum m_Confirm;
    CZVObjPropertyType m_Retries;
    CZVObjPropertyType m_Timeout;
};

// The data-link settings of a path: confirm mode (0 never, 1 for messages of
// several frames, 2 always), tries and the wait for a data-link answer.
struct DNP3DataLinkSettings {
    uint8_t m_ConfirmMode = 0;
    uint8_t m_Retries = 1;
    int64_t m_TimeoutMs = 2000;
};

class DNP3TagChannel : public CBaseTagChannelActive {
public:
    static constexpr uint16_t DefaultMasterAddress = 101;
    // Bytes of the channel record ("SourceAddress").
    static constexpr unsigned int ChannelRecordSize = 2;

    explicit DNP3TagChannel(TagCreationContext& context);
    ~DNP3TagChannel() override;

    // The kit's channel settings (those of a listening channel have no
    // transaction queue of the channel to go to), then "SourceAddress".
    void ChangeDNP3ChannelConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);
    // Where the channel record begins, and the size up to its end.
    static unsigned int GetDNP3ChannelConfig(unsigned int version);
    static unsigned int GetDNP3ChannelConfigSize(unsigned int version);
    static uint16_t ReadMasterAddress(TagConfiguration const& configuration);
    // The data-link settings of a serial or TCP channel's configuration.
    static DNP3DataLinkSettings ReadDataLinkSettings(TagConfiguration const& configuration,
                                                     MetadataTagType const& type);

    uint16_t GetMasterAddress() const { return m_MasterAddress; }
    bool IsVerbose() const;

    // Serial and initiating channels: the outstation child with the
    // sender's address takes the message; none: it is dropped.
    void ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame) override;
    // A listening channel's accepted link (its queue and peer) received an
    // unsolicited response: the outstation child with the sender's address
    // is bound to that link and takes the message; true with its address.
    // An outstation bound to another live link is not taken over.
    bool ProcessTCPListeningEndPointUnsolicitedReply(ChannelTransactionQueue& queue, MessageHintsReceive const& hints,
                                                     IORxFrame const& frame, std::string const& peer,
                                                     uint16_t& address);
    // The link of the outstation with the address went (link: that link's
    // queue; null: whichever): it waits for a connection again. An
    // outstation bound to another link since keeps it.
    void SetOutstationStateToWaitForConnection(uint16_t address, ChannelTransactionQueue const* link = nullptr);

    // Channel slots after the kit's: the outstations' addresses on the path
    // (the link protocol of a serial or initiating channel). True when the
    // address was not registered before.
    virtual bool AddOutstation(uint16_t address);
    virtual void RemoveOustation(uint16_t address);

    // The link protocol of a serial or initiating path (null until built).
    CommProtocolDNP3Full* GetProtocol() const { return m_pProtocol; }

protected:
    // A newly built path's protocol (owned by its I/O object): every
    // outstation address of the channel is registered on it.
    void SetProtocol(CommProtocolDNP3Full* protocol);
    // Under the child lock: the outstation child with the address.
    DNP3TagOutstation* FindOutstationLocked(uint16_t address) const;

private:
    uint16_t m_MasterAddress = DefaultMasterAddress;
    // One entry per outstation child (two may share an address).
    std::multiset<uint16_t> m_Addresses;
    CommProtocolDNP3Full* m_pProtocol = nullptr;
};
