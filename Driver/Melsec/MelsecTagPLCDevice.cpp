/*
 * Joins a configured PLC to its channel: the configuration supplies type, station and PC number,
 * the parent channel the framing, and a successful poll the model identity. GetPLCParameters
 * gathers the device's side of this for each new transaction, so a change reaches the transactions
 * created after it. The serial flag of the framing selects the class for polls and clock setting,
 * while the read and write classes take the framing itself. Finished polls return through
 * OnTransactionComplete, which moves the device on or off line. Attaching has to come before the
 * first transaction, which would otherwise use the default framing.
 */
#include "MelsecTagPLCDevice.h"

#include "DataAddressRegsMelsec.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "IODataSourceGroupedRegisters.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecTagChannel.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"

#include <memory>

namespace {

constexpr uint8_t MelsecCodeFX1S = 0xF2;
constexpr uint8_t MelsecCodeFX0N = 0x8E;

// The result points into the caller's address and must not be deleted. Another address type gives
// null, and the reason is logged only when a command request came with it.
DataAddressRegsMelsec const* AsMelsecAddress(DataAddressRegs const& address, TaskQueueReqTagCommand* request,
                                             std::string const& device)
{
    auto const* melsec = dynamic_cast<DataAddressRegsMelsec const*>(&address);
    if (melsec == nullptr && request != nullptr)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, device.c_str(),
                          "use an address that is not a MELSEC address");
    return melsec;
}

} // namespace

CMelsecTagPLCDevice::CMelsecTagPLCDevice(TagCreationContext& context) : BaseTagPLCDeviceWithSetClock(context)
{
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

CMelsecTagPLCDevice::~CMelsecTagPLCDevice() = default;

CBaseTag* CMelsecTagPLCDevice::Create(TagCreationContext& context)
{
    return new CMelsecTagPLCDevice(context);
}

MetadataTagType const& CMelsecTagPLCDevice::GetMetadataTagType() const
{
    return MetadataMelsecDevice();
}

void CMelsecTagPLCDevice::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataMelsecDevice());
    m_PLCType = fields.Uint8("PLCType");
    m_Station = fields.Uint8("StationNumber");
    m_PCNumber = fields.Uint8("PCNumber");
}

bool CMelsecTagPLCDevice::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // A null parent or a channel of another kind fails the cast. The pointer and the framing are
    // set only after SetDeviceChannel has accepted the channel, so a refused attach leaves both as
    // they were.
    auto* channel = dynamic_cast<MelsecTagChannel*>(parent);
    if (channel == nullptr || !SetDeviceChannel(name, channel))
        return false;
    m_pChannel = channel;
    // The framing is needed by the first transaction, which may come before
    // the channel's next change.
    m_Protocol = channel->GetProtocolParameters();
    return true;
}

void CMelsecTagPLCDevice::RemoveFromParent(TagConfigChangeReason reason)
{
    // The pointer is cleared first, so nothing the base does while detaching can reach the channel
    // through it. The framing keeps its last value.
    m_pChannel = nullptr;
    BaseTagPLCDeviceWithSetClock::RemoveFromParent(reason);
}

void CMelsecTagPLCDevice::OnParentChange(TagConfigChangeReason reason)
{
    if (IsInService() && m_pChannel != nullptr) {
        // The new framing is stored before the timer is fired, because the check that follows
        // builds its frames from m_Protocol. A device out of service or without a channel keeps
        // the framing it has.
        m_Protocol = m_pChannel->GetProtocolParameters();
        if (IsAttachedToOnlineChannel())
            GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    }
    BaseTagPLCDeviceWithSetClock::OnParentChange(reason);
}

void CMelsecTagPLCDevice::OnTransactionComplete(CChannelTrans* transaction)
{
    // Transactions other than polls give null here and go straight to the base. A poll reaches the
    // base too, but after the state has been updated.
    if (auto const* poll = dynamic_cast<CMelsecTransPollDevice const*>(transaction)) {
        if (!poll->IsSuccess()) {
            SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, poll->GetErrorText());
            DeviceNowOffline();
        } else {
            // A poll that only checks the link, such as the serial loopback, brings no identity.
            // Copying regardless would replace a model learnt earlier with one this poll never
            // filled in.
            if (poll->GotNewDeviceIdentity())
                m_Identity = poll->GetDeviceIdentity();
            SetCurrentModelNameFromDeviceIdentity();
            DeviceNowOnline();
        }
    }
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
}

uint16_t CMelsecTagPLCDevice::OnReadTransactionFailed(CChannelTrans const& transaction)
{
    if (transaction.GetCompletionCode() != TagCompletionDeviceError)
        return BaseTagPLCDeviceWithSetClock::OnReadTransactionFailed(transaction);
    // The PLC answered, refusing the read: a fault of the configured address,
    // not of the link. The device stays on line with the refusal in its
    // status until the next poll.
    if (IsDeviceOnline())
        SetDeviceState(PLCDeviceStateOnline, PLCDeviceQualityGood, transaction.GetErrorText());
    return BaseTagPLCDeviceWithSetClock::OnReadTransactionFailed(transaction);
}

void CMelsecTagPLCDevice::SetCurrentModelNameFromDeviceIdentity()
{
    static char const* const TypeNames[] = {"FX", "A Series", "Q/QnA Series"};
    std::string name;
    // With no model known, PLCType indexes the names: 1 gives "A Series", while 3 or more leaves
    // the name empty instead of reading past the table.
    if (m_Identity.GetModelName().empty()) {
        if (m_PLCType < 3)
            name = TypeNames[m_PLCType];
    } else {
        m_Identity.GetModelAndFirmwareVersion(name);
    }
    SetConnectedModelName(name);
}

unsigned int CMelsecTagPLCDevice::GetProtocolOverheadEstimate()
{
    return 16;
}

CChannelTrans* CMelsecTagPLCDevice::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool discover)
{
    MelsecPLCParameters plc;
    GetPLCParameters(false, plc);
    // The Ethernet poll is given no framing, as it chooses its 1E and 3E frames itself, step by
    // step.
    if (m_Protocol.serial)
        return new CMelsecTransPollDeviceSerial(GetTransactionHost(), GetIdentification(), m_Protocol, plc, discover,
                                                request);
    return new MelsecTransPollDevice1E3E(GetTransactionHost(), GetIdentification(), plc, discover, request);
}

int CMelsecTagPLCDevice::GetPLCAddressSchemeType()
{
    return MelsecAddressSchemeOfPLCType(m_PLCType);
}

DataAddressRegs* CMelsecTagPLCDevice::ParsePLCDataAddress(CTextInput& in)
{
    // The unique_ptr frees the address when the text does not parse, and the result is null. On
    // success the caller owns the address.
    auto address = std::make_unique<DataAddressRegsMelsec>(static_cast<unsigned int>(GetPLCAddressSchemeType()));
    return address->ParseAddress(in) ? address.release() : nullptr;
}

bool CMelsecTagPLCDevice::MultiRegisterDataIsBigEndian()
{
    return false;
}

int CMelsecTagPLCDevice::GetReadTransactionType()
{
    return PLCReadWords;
}

unsigned int CMelsecTagPLCDevice::GetMaxReadWords()
{
    // Grouping uses the word limit even for bit addresses; the bit limit comes in when the read
    // transaction is created.
    return GetMaxWordsInSingleRead(false);
}

uint32_t CMelsecTagPLCDevice::GetMaxWordsInSingleRead(bool bitAddress) const
{
    if (m_Protocol.serial) {
        // The small limit applies only once the identity holds one of these two codes. It then
        // overrides the bit limit as well: an FX1S gets 13 either way, while another serial model
        // gets 32 for bits and 64 for words.
        uint16_t const code = m_Identity.GetDeviceCode();
        if (code == MelsecCodeFX1S || code == MelsecCodeFX0N)
            return 13;
        return bitAddress ? 32 : 64;
    }
    // Over Ethernet the configured type decides, not the polled model: PLCType 0 reads 64 words at
    // a time, PLCType 1 reads 256.
    if (MelsecAddressSchemeOfPLCType(m_PLCType) == DataAddressRegs::AddressSchemeMelsecFX)
        return bitAddress ? 32 : 64;
    return bitAddress ? 128 : 256;
}

uint32_t CMelsecTagPLCDevice::GetMaxWordsInSingleWrite(bool bitAddress) const
{
    if (m_Protocol.serial) {
        uint16_t const code = m_Identity.GetDeviceCode();
        if (code == MelsecCodeFX1S || code == MelsecCodeFX0N)
            return 11;
        return bitAddress ? 10 : 64;
    }
    if (MelsecAddressSchemeOfPLCType(m_PLCType) == DataAddressRegs::AddressSchemeMelsecFX)
        return bitAddress ? 32 : 64;
    return bitAddress ? 128 : 256;
}

bool CMelsecTagPLCDevice::SupportsQRJWCommands() const
{
    return m_PLCType == 2 || m_Identity.SupportsQRJCommand();
}

// The bitAddress flag affects only the read limit: for an A series PLC over Ethernet, true gives
// 128 words per read and still 256 per write.
void CMelsecTagPLCDevice::GetPLCParameters(bool bitAddress, MelsecPLCParameters& out) const
{
    out.addressScheme = MelsecAddressSchemeOfPLCType(m_PLCType);
    out.plcType = m_PLCType;
    out.station = m_Station;
    out.pcNumber = m_PCNumber;
    out.qna = m_PLCType == 2;
    out.extendedCommands = SupportsQRJWCommands();
    out.maxWordsPerRead = GetMaxWordsInSingleRead(bitAddress);
    // Writes always take the word-address limit.
    out.maxWordsPerWrite = GetMaxWordsInSingleWrite(false);
}

CChannelTrans* CMelsecTagPLCDevice::CreateReadWordTransaction(TagIdentification const& tag,
                                                              DataAddressRegs const& address, int count,
                                                              TaskQueueReqTagCommand* request)
{
    DataAddressRegsMelsec const* melsec = AsMelsecAddress(address, request, GetFullName());
    if (melsec == nullptr)
        return nullptr;
    MelsecPLCParameters plc;
    GetPLCParameters(address.IsBitAddress(), plc);
    // A negative count becomes 0; a plain cast would turn -1 into 4294967295.
    return new CMelsecTransReadWord(GetTransactionHost(), tag, m_Protocol, plc, *melsec,
                                    count > 0 ? static_cast<unsigned int>(count) : 0u, request);
}

CChannelTrans* CMelsecTagPLCDevice::CreateWriteBitTransaction(TagIdentification const& tag,
                                                              DataAddressRegs const& address, bool value,
                                                              TaskQueueReqTagCommand* request)
{
    DataAddressRegsMelsec const* melsec = AsMelsecAddress(address, request, GetFullName());
    if (melsec == nullptr)
        return nullptr;
    MelsecPLCParameters plc;
    GetPLCParameters(false, plc);
    return new CMelsecTransWriteBit(GetTransactionHost(), tag, m_Protocol, plc, *melsec, value, request);
}

CChannelTrans* CMelsecTagPLCDevice::CreateWriteWordTransaction(TagIdentification const& tag,
                                                               DataAddressRegs const& address, unsigned int words,
                                                               uint16_t const* data, TaskQueueReqTagCommand* request)
{
    DataAddressRegsMelsec const* melsec = AsMelsecAddress(address, request, GetFullName());
    if (melsec == nullptr)
        return nullptr;
    MelsecPLCParameters plc;
    GetPLCParameters(false, plc);
    return new CMelsecTransWriteWord(GetTransactionHost(), tag, m_Protocol, plc, *melsec, words, data, request);
}

CChannelTrans* CMelsecTagPLCDevice::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    MelsecPLCParameters plc;
    GetPLCParameters(false, plc);
    // A device without a task has no clock to offer, so the transaction is given null.
    CDriverTaskClock const* clock = GetTask() != nullptr ? &GetTask()->GetClock() : nullptr;
    if (m_Protocol.serial)
        return new CMelsecTransSetClockSerial(GetTransactionHost(), GetIdentification(), m_Protocol, plc, timeKind,
                                              request, clock);
    return new CMelsecTransSetClockEthernet(GetTransactionHost(), GetIdentification(), m_Protocol, plc, timeKind,
                                            request, clock);
}

void CMelsecTagPLCDevice::PrintDataSource(TagConfiguration const& configuration, bool serialChannel,
                                          CTextOutput& out)
{
    TagConfigurationFields const fields(configuration, MetadataMelsecDevice());
    // For station 5 and PC number 255 the serial text starts "Station 5 PC FF, " and the other "PC
    // FF, "; the channel's text follows.
    if (serialChannel)
        out.Print("Station %u PC %02X, ", static_cast<unsigned int>(fields.Uint8("StationNumber")),
                  static_cast<unsigned int>(fields.Uint8("PCNumber")));
    else
        out.Print("PC %02X, ", static_cast<unsigned int>(fields.Uint8("PCNumber")));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), configuration, out);
}

void CMelsecTagPLCDevice::PrintDataSource(TagFunctionConfiguration const& tag, CTextOutput& out)
{
    // A tag without a configuration prints nothing, and the dereferences below rely on this check.
    if (tag.m_pConfiguration == nullptr)
        return;
    bool const serial = BaseTagPLCDevice::IsChannelOfType(
        tag, TagConfigurationFields(*tag.m_pConfiguration, MetadataMelsecDevice()).GetLayout(),
        MetadataMelsecChannelSerial());
    PrintDataSource(*tag.m_pConfiguration, serial, out);
}
