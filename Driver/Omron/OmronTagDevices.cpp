/*
 * Fits Omron PLC devices into the kit's scanned-device scheme. The base class answers the kit's
 * requests for addresses and transactions, and each transaction starts from GetPLCAddress, which
 * the FINS and Host Link devices fill in their own way, so the protocol details stay in that one
 * record. The protocol kind follows the channel and is refreshed on attachment and on a parent
 * change. A finished poll decides whether the device is online and leaves the PLC's message in a
 * cache under m_MessageLock, from which SyncTagDatabaseFromLocalCache later copies it to the data
 * block.
 */
#include "OmronTagDevices.h"

#include "ChannelTask.h"
#include "DataAddressRegsOmron.h"
#include "DriverTask.h"
#include "IODataSourceGroupedRegisters.h"
#include "OmronTagChannels.h"
#include "OmronTagTypes.h"
#include "OmronTransactions.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TaskQueueReq.h"
#include "VMStringHelpers.h"

#include <cstring>
#include <memory>

namespace {

// Service ids of FINS devices: each new device starts from the next one.
uint8_t g_OmronServiceIdCounter = 0;

} // namespace

// m_pDataBlock is a plain pointer that this class does not free. It may be null, so
// SyncTagDatabaseFromLocalCache tests it before use.
COmronTagDevice::COmronTagDevice(TagCreationContext& context, bool fins)
    : BaseTagPLCDeviceWithSetClock(context), m_bFINS(fins), m_pDataBlock(context.m_pData)
{
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

COmronTagDevice::~COmronTagDevice() = default;

bool COmronTagDevice::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The cast gives null both for a null parent and for another kind of tag, so both are refused
    // before the kit links anything.
    auto* channel = dynamic_cast<COmronTagChannel*>(parent);
    if (channel == nullptr || !SetDeviceChannel(name, channel))
        return false;
    // Must be set before UpdateProtocolKind, which reads the kind through this pointer; a FINS
    // device would otherwise keep the kind it had before.
    m_pOmronChannel = channel;
    UpdateProtocolKind();
    // On FINS/TCP the source node is assigned only once the connection is up, and connecting here
    // gets that exchange started.
    if (channel->GetFINSProtocol() == OmronFINSTcp)
        channel->ConnectNow();
    return true;
}

void COmronTagDevice::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared first, so that nothing the base class calls while detaching can reach the old
    // channel through GetOmronChannel. A FINS device keeps its last protocol kind, because
    // UpdateProtocolKind changes nothing without a channel.
    m_pOmronChannel = nullptr;
    BaseTagPLCDeviceWithSetClock::RemoveFromParent(reason);
}

void COmronTagDevice::UpdateProtocolKind()
{
    // A Host Link device has the same kind on whatever channel it sits; only a FINS device takes
    // the kind from the channel.
    if (!m_bFINS)
        m_ProtocolKind = OmronHostLink;
    else if (m_pOmronChannel != nullptr)
        m_ProtocolKind = m_pOmronChannel->GetFINSProtocol();
}

void COmronTagDevice::OnParentChange(TagConfigChangeReason reason)
{
    // Refreshed before the check is triggered, so that the poll is built for the new kind.
    UpdateProtocolKind();
    // The check is brought forward only on a channel that is already online. The task pointer can
    // be null, so it is tested before its state is read.
    if (m_pOmronChannel != nullptr && m_pOmronChannel->GetChannelTask() != nullptr &&
        m_pOmronChannel->GetChannelTask()->GetChannelState() == ChannelStateOnline)
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    BaseTagPLCDeviceWithSetClock::OnParentChange(reason);
}

void COmronTagDevice::OnTransactionComplete(CChannelTrans* transaction)
{
    // The two casts pick out the device's own polls. Other transactions, such as reads and writes,
    // get the kit's handling alone.
    auto const* fins = dynamic_cast<COmronTransPollFINSDevice const*>(transaction);
    auto const* hostLink = dynamic_cast<COmronTransPollHostLinkDevice const*>(transaction);
    if (fins == nullptr && hostLink == nullptr) {
        BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
        return;
    }
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
    // After the kit's handling, which would leave its generic failure state.
    if (!transaction->IsSuccess()) {
        // A failed poll ends here, so the connected model name and the cached message keep what
        // the last good poll left.
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, transaction->GetErrorText());
        DeviceNowOffline();
        return;
    }
    // A FINS poll shows by its type whether it asked for the model, while a Host Link poll is
    // judged by what came back. A FINS poll of the status alone therefore does not overwrite the
    // model name.
    bool const modelRead = fins != nullptr ? fins->GetPollType() == OmronFINSPollModelAndStatus
                                           : hostLink->GetModelInformation().HasModelName() ||
                                                 hostLink->GetModelInformation().SupportsFINS();
    if (modelRead)
        SetConnectedModelName(fins != nullptr ? fins->GetModelInformation().GetModelName()
                                              : hostLink->GetModelInformation().GetModelName());
    std::string const& message = fins != nullptr ? fins->GetPLCMessage() : hostLink->GetPLCMessage();
    {
        std::lock_guard<std::mutex> const lock(m_MessageLock);
        // Zeroed first, so that a shorter text leaves no tail of the previous one: 5 bytes after
        // 16 would otherwise keep 11 old bytes.
        m_MessageCache.fill(0);
        uint16_t const stored = StoreVMString(message, m_MessageCache.data() + 2, MessageCapacity);
        // The count goes in front, low byte first: 5 stored bytes give 05 00, with the text from
        // index 2. A full text of 16 bytes fills the 18 bytes exactly.
        m_MessageCache[0] = static_cast<uint8_t>(stored);
        m_MessageCache[1] = static_cast<uint8_t>(stored >> 8);
        m_bMessageChanged = true;
    }
    DeviceNowOnline();
}

std::array<uint8_t, COmronTagDevice::MessageCacheSize> COmronTagDevice::GetMessageCache() const
{
    // The copy is made under the lock, so a caller cannot see a count from one poll with the text
    // of another.
    std::lock_guard<std::mutex> const lock(m_MessageLock);
    return m_MessageCache;
}

void COmronTagDevice::SyncTagDatabaseFromLocalCache()
{
    std::array<uint8_t, MessageCacheSize> message{};
    bool changed = false;
    {
        std::lock_guard<std::mutex> const lock(m_MessageLock);
        changed = m_bMessageChanged;
        // Flag and text are taken in one locked step; a poll that completes afterwards sets the
        // flag again for the next sync. The data block is written outside the lock, so that a
        // completing poll does not wait for it.
        m_bMessageChanged = false;
        message = m_MessageCache;
    }
    // The message lies directly behind the kit's device data, as DeviceSizes lays it out. With 100
    // bytes of kit data the block needs at least 118, and a smaller one is left untouched.
    unsigned int const offset = GetPLCDeviceDataSize();
    if (changed && m_pDataBlock != nullptr && m_pDataBlock->GetSize() >= offset + MessageCacheSize)
        m_pDataBlock->UpdateData(offset, message.data(), MessageCacheSize);
    BaseTagPLCDeviceWithSetClock::SyncTagDatabaseFromLocalCache();
}

int COmronTagDevice::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeOmron;
}

DataAddressRegs* COmronTagDevice::ParsePLCDataAddress(CTextInput& in)
{
    auto address = std::make_unique<DataAddressRegsOmron>();
    // On success the caller owns the address; after a failed parse the unique_ptr frees it.
    return address->ParseAddress(in) ? address.release() : nullptr;
}

bool COmronTagDevice::MultiRegisterDataIsBigEndian()
{
    // The low word comes first: 0x12345678 has 0x5678 in its first register and 0x1234 in the
    // second.
    return false;
}

int COmronTagDevice::GetReadTransactionType()
{
    return PLCReadWordsOrBits;
}

CChannelTrans* COmronTagDevice::CreateReadWordTransaction(TagIdentification const& tag,
                                                          DataAddressRegs const& address, int count,
                                                          TaskQueueReqTagCommand* request)
{
    // Built afresh for each transaction, because a FINS device hands out a service id with each
    // GetPLCAddress call; a shared address would put one id into two requests.
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    // A negative count becomes 0 instead of wrapping to a huge unsigned number.
    return new COmronTransRead(GetTransactionHost(), tag, plc, address, count > 0 ? static_cast<unsigned>(count) : 0u,
                               request);
}

CChannelTrans* COmronTagDevice::CreateWriteBitTransaction(TagIdentification const& tag,
                                                          DataAddressRegs const& address, bool value,
                                                          TaskQueueReqTagCommand* request)
{
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    return new COmronTransWriteBit(GetTransactionHost(), tag, plc, address, value, request);
}

CChannelTrans* COmronTagDevice::CreateWriteWordTransaction(TagIdentification const& tag,
                                                           DataAddressRegs const& address, unsigned int count,
                                                           uint16_t const* words, TaskQueueReqTagCommand* request)
{
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    return new COmronTransWrite(GetTransactionHost(), tag, plc, address, count, words, request);
}

CChannelTrans* COmronTagDevice::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    // Null while the device has no task.
    CDriverTaskClock const* clock = GetTask() != nullptr ? &GetTask()->GetClock() : nullptr;
    if (plc.IsFINS())
        return new COmronTransSetClockFINS(GetTransactionHost(), GetIdentification(), plc, request, timeKind, clock);
    return new COmronTransSetClockHostLink(GetTransactionHost(), GetIdentification(), plc, request, timeKind, clock);
}

unsigned int COmronTagDevice::GetProtocolOverheadEstimate()
{
    // The estimate depends on the device type alone; bridge mode does not change it.
    return m_bFINS ? 32 : 14;
}

// --- FINS -----------------------------------------------------------------------------------

COmronTagDeviceFins::COmronTagDeviceFins(TagCreationContext& context)
    : COmronTagDevice(context, true), m_ServiceId(++g_OmronServiceIdCounter)
{}

CBaseTag* COmronTagDeviceFins::Create(TagCreationContext& context)
{
    return new COmronTagDeviceFins(context);
}

MetadataTagType const& COmronTagDeviceFins::GetMetadataTagType() const
{
    return MetadataOmronDeviceFINS();
}

void COmronTagDeviceFins::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // New settings reach the PLC address with the next GetPLCAddress call, since the address is
    // built on demand for each transaction.
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataOmronDeviceFINS());
    m_bBridgeMode = fields.Bool("BridgeMode");
    m_CModeUnit = fields.Uint8("CModeUnit");
    m_Destination =
        OmronFINSEndPoint(fields.Uint8("NetworkNumber"), fields.Uint8("NodeNumber"), fields.Uint8("UnitNumber"));
}

void COmronTagDeviceFins::GetPLCAddress(COmronPLCAddress& address)
{
    COmronTagChannel* channel = GetOmronChannel();
    address.m_ProtocolKind = GetProtocolKind();
    address.m_HostLinkUnit = m_CModeUnit;
    // Either side can ask for the full header. Switching "BridgeMode" off has an effect only on a
    // channel that does not require it.
    address.m_bNetworkHeader = m_bBridgeMode || (channel != nullptr && channel->ChannelRequiresBridgeMode());
    address.m_Destination = m_Destination;
    // Without a channel the source stays as the caller passed it, which for the callers here is
    // that of a fresh COmronPLCAddress.
    if (channel != nullptr)
        channel->GetFINSHostAddress(address.m_Source);
    // A new id per request, so that a late reply to an earlier one is not
    // taken for this one's.
    address.m_ServiceId = m_ServiceId.fetch_add(1);
}

CChannelTrans* COmronTagDeviceFins::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool full)
{
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    // The poll type chosen here comes back in OnTransactionComplete, where it decides whether the
    // model name is updated.
    return new COmronTransPollFINSDevice(GetTransactionHost(), GetIdentification(), plc,
                                         full ? OmronFINSPollModelAndStatus : OmronFINSPollStatus, request);
}

// --- Host Link ------------------------------------------------------------------------------

COmronTagDeviceHostLink::COmronTagDeviceHostLink(TagCreationContext& context) : COmronTagDevice(context, false) {}

CBaseTag* COmronTagDeviceHostLink::Create(TagCreationContext& context)
{
    return new COmronTagDeviceHostLink(context);
}

MetadataTagType const& COmronTagDeviceHostLink::GetMetadataTagType() const
{
    return MetadataOmronDeviceCMode();
}

void COmronTagDeviceHostLink::ChangeConfiguration(TagConfigChangeReason reason,
                                                  TagConfiguration const& configuration)
{
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataOmronDeviceCMode());
    m_Unit = fields.Uint8("UnitNumber");
    m_bUseMonitorMode = fields.Bool("UseMonitorMode");
}

void COmronTagDeviceHostLink::GetPLCAddress(COmronPLCAddress& address)
{
    // The whole record is reset, so an address used before carries over no FINS header, source or
    // service id.
    address = COmronPLCAddress();
    address.m_ProtocolKind = OmronHostLink;
    address.m_HostLinkUnit = m_Unit;
}

CChannelTrans* COmronTagDeviceHostLink::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool full)
{
    COmronPLCAddress plc;
    GetPLCAddress(plc);
    return new COmronTransPollHostLinkDevice(GetTransactionHost(), GetIdentification(), plc, full, m_bUseMonitorMode,
                                             request);
}
