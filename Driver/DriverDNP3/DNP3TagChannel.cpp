/*
 * Builds the metadata shared by the DNP3 channel types, reads their settings from a tag
 * configuration and routes unsolicited responses to the outstation children. An incoming message
 * is matched by the sender's address against the children under the child lock, which stays held
 * while the outstation processes it. On a listening channel the outstation is first bound to the
 * link that delivered the message. Separately, the channel keeps the multiset of registered
 * addresses, which outlives any one link protocol: addresses may be added before a path exists,
 * and SetProtocol replays them when one is built.
 */
#include "DNP3TagChannel.h"

#include "ChannelTrans.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3Module.h"
#include "TagConfigurationFields.h"
#include "DNP3TagOutstation.h"
#include "DriverInstanceCollection.h"
#include "IORxFrame.h"
#include "MessageHintsReceive.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyType.h"

#include <mutex>

namespace {

constexpr unsigned int ChannelVersion = 345;

// Member order matters: m_SourceAddress is built from m_Type and a group in m_Groups, so both must
// be declared before it.
struct ChannelBaseType {
    DNP3PropertyGroups& m_Groups = DNP3Groups();
    MetadataTagType m_Type{g_DriverDNP3Module, "DNP3Channel", ChannelVersion, MetadataTagChannelActive(), nullptr, 0,
                           "/drivers/dnp3/dnp3-tag-channel.html", 0};
    CZVObjPropertyType m_SourceAddress{m_Type, "SourceAddress", ChannelVersion, &m_Groups.m_Address, 6306, 0x401,
                                       CValue(DNP3TagChannel::DefaultMasterAddress)};
};

// Log levels above this one make the link protocol verbose.
constexpr int VerboseLogLevel = 8;

} // namespace

DNP3PropertyGroups& DNP3Groups()
{
    // Initialised by position, so the rows must follow the member order of DNP3PropertyGroups; a
    // swapped pair would compile and put properties under the wrong heading.
    static DNP3PropertyGroups groups{
        {g_DriverDNP3Module, DNP3_MSG_GROUP_ADDRESS, 10, 0},   {g_DriverDNP3Module, DNP3_MSG_GROUP_DATA_LINK, 11, 0},
        {g_DriverDNP3Module, DNP3_MSG_GROUP_CONNECTION, 12, 0}, {g_DriverDNP3Module, DNP3_MSG_GROUP_CLASS1, 15, 0},
        {g_DriverDNP3Module, DNP3_MSG_GROUP_CLASS2, 16, 0},    {g_DriverDNP3Module, DNP3_MSG_GROUP_CLASS3, 17, 0},
        {g_DriverDNP3Module, DNP3_MSG_GROUP_INTEGRITY, 18, 0},
    };
    return groups;
}

// The members are constructed in their declaration order in the struct, not in the order written
// here, and that order is the storage order. The three confirm texts are listed so that their
// positions 0, 1 and 2 match the values of m_ConfirmMode.
DNP3DataLinkProperties::DNP3DataLinkProperties(MetadataTagType& type, unsigned int version,
                                               unsigned char confirmDefault)
    : m_Confirm(type, "DataLinkConfirm", version, &DNP3Groups().m_DataLink, 6316, 0x1, CValue(confirmDefault), 3,
                static_cast<unsigned>(DNP3_MSG_CONFIRM_NEVER), static_cast<unsigned>(DNP3_MSG_CONFIRM_LARGE),
                static_cast<unsigned>(DNP3_MSG_CONFIRM_ALL)),
      m_Retries(type, "DataLinkRetries", version, &DNP3Groups().m_DataLink, 6318, 0x1,
                CValue(static_cast<unsigned char>(1))),
      m_Timeout(type, "DataLinkTimeout", version, &DNP3Groups().m_DataLink, 6317, 0x1, CValue(2000LL, ET_TIME))
{
}

MetadataTagType& MetadataDNP3Channel()
{
    static ChannelBaseType type;
    return type.m_Type;
}

DNP3TagChannel::DNP3TagChannel(TagCreationContext& context) : CBaseTagChannelActive(context) {}

DNP3TagChannel::~DNP3TagChannel() = default;

// The channel record directly follows the kit's part, so its offset equals the kit's size. If that
// were 100 bytes, "SourceAddress" would take bytes 100 and 101 and GetDNP3ChannelConfigSize would
// return 102.
unsigned int DNP3TagChannel::GetDNP3ChannelConfig(unsigned int version)
{
    return GetTagChannelActiveConfigSize(version);
}

unsigned int DNP3TagChannel::GetDNP3ChannelConfigSize(unsigned int version)
{
    return GetTagChannelActiveConfigSize(version) + ChannelRecordSize;
}

uint16_t DNP3TagChannel::ReadMasterAddress(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, MetadataDNP3Channel());
    // A configuration without the field yields 101 rather than an error.
    return fields.Has("SourceAddress") ? fields.Uint16("SourceAddress") : DefaultMasterAddress;
}

DNP3DataLinkSettings DNP3TagChannel::ReadDataLinkSettings(TagConfiguration const& configuration,
                                                          MetadataTagType const& type)
{
    TagConfigurationFields const fields(configuration, type);
    DNP3DataLinkSettings settings;
    settings.m_ConfirmMode = fields.Uint8("DataLinkConfirm");
    settings.m_Retries = fields.Uint8("DataLinkRetries");
    settings.m_TimeoutMs = fields.Int64("DataLinkTimeout");
    return settings;
}

void DNP3TagChannel::ChangeDNP3ChannelConfiguration(TagConfigChangeReason reason,
                                                    TagConfiguration const& configuration)
{
    if (IsListeningChannel()) {
        // The kit's settings go to an active channel task, which a
        // listening channel has not got.
        ChangeTagAlarmConfiguration(reason, configuration);
        RewriteChannelData();
    } else {
        ChangeActiveChannelConfiguration(reason, configuration);
    }
    // Read in both branches, since neither kit call above is given the DNP3 address.
    m_MasterAddress = ReadMasterAddress(configuration);
}

bool DNP3TagChannel::IsVerbose() const
{
    // Strictly greater: level 8 is not verbose, level 9 is.
    return GetCollection().GetDriverLogLevel() > VerboseLogLevel;
}

// The caller must hold the child lock for as long as it uses the result, not just for the search.
// Children that are not outstations are skipped, and if two share an address the first in child
// order gets the message.
DNP3TagOutstation* DNP3TagChannel::FindOutstationLocked(uint16_t address) const
{
    for (CBaseTag* child : GetChildren())
        if (auto* outstation = dynamic_cast<DNP3TagOutstation*>(child))
            if (outstation->GetOutstationAddress() == address)
                return outstation;
    return nullptr;
}

void DNP3TagChannel::ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    if (DNP3TagOutstation* outstation = FindOutstationLocked(static_cast<uint16_t>(hints.GetIntValue(0))))
        outstation->ProcessUnsolicitedData(static_cast<uint16_t>(hints.GetIntValue(3)), frame);
}

bool DNP3TagChannel::ProcessTCPListeningEndPointUnsolicitedReply(ChannelTransactionQueue& queue,
                                                                 MessageHintsReceive const& hints,
                                                                 IORxFrame const& frame, std::string const& peer,
                                                                 uint16_t& address)
{
    uint16_t const sender = static_cast<uint16_t>(hints.GetIntValue(0));
    PrintLog(DriverLogChannelDetail, "ProcessTCPListeningEndPointUnsolicitedReply( Address %hu, Size %d )", sender,
             static_cast<int>(frame.GetLength()));
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    DNP3TagOutstation* outstation = FindOutstationLocked(sender);
    if (outstation == nullptr)
        return false;
    // True only for a different link, so an unbound outstation and one already bound to this queue
    // both go on to be bound below.
    if (outstation->IsBoundToOtherConnection(&queue)) {
        // A second link claiming an outstation that is on line elsewhere is
        // refused: the first link keeps it.
        PrintLog(DriverLogChannelEvents,
                 "Outstation %hu is connected from %s: unsolicited response from %s refused", sender,
                 outstation->GetBoundPeer().c_str(), peer.c_str());
        return false;
    }
    // Binding comes before processing, so the outstation already has its link when it handles the
    // data. The address is written only on success; on a false return the caller's variable is
    // unchanged.
    outstation->BindToConnection(&queue, peer);
    outstation->ProcessUnsolicitedData(static_cast<uint16_t>(hints.GetIntValue(3)), frame);
    address = sender;
    return true;
}

void DNP3TagChannel::SetOutstationStateToWaitForConnection(uint16_t address, ChannelTransactionQueue const* link)
{
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    DNP3TagOutstation* outstation = FindOutstationLocked(address);
    // A late close of link A must not reset an outstation that has since been bound to link B:
    // asked about A, it reports another connection and is left alone.
    if (outstation != nullptr && (link == nullptr || !outstation->IsBoundToOtherConnection(link)))
        outstation->WaitForConnection();
}

bool DNP3TagChannel::AddOutstation(uint16_t address)
{
    // Taken before the insert, after which the count is at least one. With two outstations at
    // address 4, the first call returns true and the second false, yet both are stored and both
    // reach the protocol.
    bool const added = m_Addresses.count(address) == 0;
    m_Addresses.insert(address);
    if (m_pProtocol != nullptr)
        m_pProtocol->AddDNP3Outstation(address);
    return added;
}

void DNP3TagChannel::RemoveOustation(uint16_t address)
{
    // Erasing through the iterator removes a single entry; erasing by value would drop every
    // outstation sharing the address. With {4, 4}, the first removal leaves the protocol alone and
    // the second unregisters 4.
    auto const found = m_Addresses.find(address);
    if (found == m_Addresses.end())
        return;
    m_Addresses.erase(found);
    // Another outstation child may still use the address.
    if (m_pProtocol != nullptr && m_Addresses.count(address) == 0)
        m_pProtocol->RemoveDNP3Outstation(address);
}

// The channel only borrows the pointer, so it must be set to null before the protocol is
// destroyed, or AddOutstation and RemoveOustation would call into a dead object. The addresses
// survive a null and are registered again on the next protocol; a shared address is passed once
// per entry.
void DNP3TagChannel::SetProtocol(CommProtocolDNP3Full* protocol)
{
    m_pProtocol = protocol;
    if (protocol != nullptr)
        for (uint16_t address : m_Addresses)
            protocol->AddDNP3Outstation(address);
}
