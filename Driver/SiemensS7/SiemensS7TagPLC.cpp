/*
 * Runs S7 PLCs on serial and TCP channels: builds their read, write, poll and clock transactions
 * and brings each connection up step by step. Setup is a chain driven by OnTransactionComplete:
 * the subclasses open an MPI or ISO connection where the protocol needs one, then the shared code
 * negotiates the PDU length and polls, and a successful poll puts the device online. A changed PDU
 * length makes the data source regroup its reads. The data source also regroups for strings, whose
 * full size is known only after their header has been read.
 */
#include "SiemensS7TagPLC.h"

#include "DataAddressRegsSiemensS7.h"
#include "DriverKitModule.h"
#include "IORegisterData.h"
#include "SiemensS7Module.h"
#include "SiemensS7TagChannel.h"
#include "SiemensS7TagChannelSerial.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "SiemensS7TransReadBytes.h"
#include "SiemensS7TransSetClock.h"
#include "SiemensS7TransMPI.h"
#include "SiemensS7TransTcpConnect.h"
#include "SiemensS7TransWriteBit.h"
#include "SiemensS7TransWriteBytes.h"
#include "TagCompletionCodes.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"
#include "TextInput.h"

#include <algorithm>
#include <memory>

namespace {

// Returns null for an address of another scheme, which the Create... methods pass on as "no
// transaction". The error is logged only when a request is there to carry it.
DataAddressRegsSiemensS7 const* S7Address(DataAddressRegs const& address, TaskQueueReqTagCommand* request,
                                          std::string const& tagName)
{
    auto const* s7 = dynamic_cast<DataAddressRegsSiemensS7 const*>(&address);
    if (s7 == nullptr && request != nullptr)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, tagName.c_str(),
                          "use an address that is not an S7 address");
    return s7;
}

// The text may live in the caller's buffer, so that buffer must outlast its use, and two TSAPs in
// one log call need two buffers. An empty TSAP gives an empty string.
char const* TsapText(SiemensTransferServiceAccessPoint const& tsap, char (&buffer)[3 * 32 + 1])
{
    buffer[0] = '\0';
    return tsap.GetLength() == 0 ? buffer : tsap.ToString(buffer);
}

} // namespace

// --- data source ----------------------------------------------------------------------------

SiemensS7IODataSource::SiemensS7IODataSource(CDriverInstanceCollection& collection, SiemensS7TagPLC& plc)
    : IODataSourceGroupedRegisters(collection, plc), m_PLC(plc)
{}

// Takes the size from the maximum length byte in the read image, and remembers it for times when
// no image is available, such as while groups are rebuilt. A string never seen before counts as
// its 16 header bits, just enough for a first read to fetch the maximum length.
unsigned int SiemensS7IODataSource::GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const
{
    constexpr unsigned int HeaderBits = 16;
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    IOQualityTimestampStatus status;
    CIORegisterData const* image = address == nullptr ? nullptr : FindRegisterImage(dataPoint, status);
    uint64_t bit = 0;
    // Guards the size maps shared with IOReadWSTRING and OnRemoveIODataTag. The mutex is not
    // recursive, so no caller may hold it when calling this method.
    std::lock_guard<std::mutex> lock(m_GrowthMutex);
    if (image == nullptr || !image->HasData() || image->Locate(*address, 8, bit) != 0) {
        auto const known = m_StringBits.find(dataPoint);
        return known != m_StringBits.end() ? known->second : HeaderBits;
    }
    // Two header bytes are added to the maximum: a string of at most 10 characters takes (10 + 2)
    // * 8 = 96 bits.
    unsigned int const bits = (image->GetBytes()[bit / 8] + 2u) * 8u;
    m_StringBits[dataPoint] = bits;
    return bits;
}

int SiemensS7IODataSource::IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value,
                                         IOQualityTimestampStatus& status)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return ReadNoAddress;
    }
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    if (image == nullptr || !image->HasData()) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return SiemensS7String::ErrorNoGroup;
    }
    uint64_t bit = 0;
    // Both header bytes must be inside the image before the string can be decoded; whether the
    // characters are there too is left to GetS7StringValue.
    int code = image->Locate(*address, 16, bit);
    if (code == 0)
        code = SiemensS7TagPLC::GetS7StringValue(image->GetBytes(), image->GetBufferSize(),
                                                 static_cast<unsigned int>(bit / 8), value);
    // The group was read too short for this string. With a maximum of 10 and only the header
    // fetched, 12 bytes are needed but 2 are there, so a regroup to 96 bits is requested and this
    // read still fails.
    if (code == SiemensS7String::PastEnd) {
        // Must run before the lock below, because it takes the same mutex itself.
        unsigned int const bits = GetStringIODataSizeInBits(dataPoint);
        std::lock_guard<std::mutex> lock(m_GrowthMutex);
        unsigned int& asked = m_GrownStrings[dataPoint];
        // A new entry starts at 0, which differs from any real size, so the first shortfall
        // triggers a regroup. If the string is still cut off at the same size, no further regroup
        // follows; otherwise each read would cause another one. A changed maximum length asks
        // again.
        if (asked != bits) {
            asked = bits;
            m_bRegroup = true;
        }
    }
    if (code != 0)
        status.m_Quality = PLCDeviceQualityConfigError;
    return code;
}

unsigned int SiemensS7IODataSource::StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request)
{
    // Reading and clearing the flag in one step keeps a request raised during Regroup for the next
    // round. Regrouping here, before the base class starts its reads, lets this round already use
    // the larger groups.
    if (m_bRegroup.exchange(false))
        Regroup();
    return IODataSourceGroupedRegisters::StartIODataSourceReadTransactions(request);
}

void SiemensS7IODataSource::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    {
        // The inner scope releases the mutex before the base class runs. Dropping both entries
        // also keeps a later data point allocated at the same address from inheriting the old
        // sizes.
        std::lock_guard<std::mutex> lock(m_GrowthMutex);
        m_GrownStrings.erase(dataPoint);
        m_StringBits.erase(dataPoint);
    }
    IODataSourceGroupedRegisters::OnRemoveIODataTag(dataPoint);
}

bool SiemensS7IODataSource::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                           TaskQueueReqTagCommand* request)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr)
        return RefuseWrite(dataPoint, request);
    IOQualityTimestampStatus status;
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    uint64_t bit = 0;
    // Only the first byte, the maximum length, is needed here, so 8 bits are enough and a string
    // whose characters have not been read yet can still be written.
    if (image == nullptr || !image->HasData() || image->Locate(*address, 8, bit) != 0) {
        // Without the maximum length the write would empty the PLC's string.
        request->LogError(g_SiemensS7Module, S7_MSG_STRING_MAX_UNKNOWN);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    unsigned int const maximum = image->GetBytes()[bit / 8];
    // Any nonzero result means nothing was queued, so the request must be completed here. A
    // completion code already set further down is kept.
    if (m_PLC.StartTransactionWriteWSTRING(GetWriteTransactionTag(), *address, value, maximum, request) != 0) {
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    return false;
}

// --- PLC ------------------------------------------------------------------------------------

SiemensS7TagPLC::SiemensS7TagPLC(TagCreationContext& context, unsigned int overheadEstimate)
    : BaseTagPLCDeviceWithSetClock(context), m_OverheadEstimate(overheadEstimate)
{
    auto source = std::make_unique<SiemensS7IODataSource>(context.m_Collection, *this);
    // Plain pointer to the S7 type, taken before ownership moves to the device base class. It is
    // used later to regroup when the PDU length changes.
    m_pS7DataSource = source.get();
    SetDeviceIODataSource(std::move(source));
}

SiemensS7TagPLC::~SiemensS7TagPLC() = default;

bool SiemensS7TagPLC::AttachToParent(std::string const& name, CBaseTag* parent)
{
    auto* channel = dynamic_cast<SiemensS7TagChannel*>(parent);
    // The channel is remembered only after the base class has accepted it, so a refused attach
    // leaves m_pChannel as it was.
    if (channel == nullptr || !SetDeviceChannel(name, channel))
        return false;
    m_pChannel = channel;
    return true;
}

void SiemensS7TagPLC::RemoveFromParent(TagConfigChangeReason reason)
{
    m_pChannel = nullptr;
    BaseTagPLCDeviceWithSetClock::RemoveFromParent(reason);
}

void SiemensS7TagPLC::GetProtcolParameters(PDUProtocolParameters& parameters)
{
    // Resets everything first, so fields not set here or in a subclass hold their defaults.
    // Without a channel the protocol falls back to ISO TCP. The subclasses call this first and
    // then put in their own values.
    parameters = PDUProtocolParameters();
    parameters.m_Protocol = m_pChannel != nullptr ? m_pChannel->GetProtocol()
                                                  : static_cast<uint8_t>(PDUProtocolParameters::ProtocolISOTCP);
    parameters.m_MaximumPDULength = m_MaximumPDULength;
    parameters.m_bIsS7200 = m_bIsS7200;
}

void SiemensS7TagPLC::StartNegotiatePDUSizeTransaction(TaskQueueReqTagCommand* request)
{
    PrintLog(DriverLogTransactions, "Start negotiate PDU transaction");
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    AddTransaction(new SiemensS7TransNegotiatePDUSize(GetTransactionHost(), GetIdentification(), parameters,
                                                      m_Allocator, request),
                   SetupPriority);
}

// On PPI, or with no channel, the failure concerns this device alone and takes it offline. On the
// other protocols it is handed to the channel as a failed setup, and the device state is not
// touched here.
void SiemensS7TagPLC::OnNegotiationFailed(CChannelTrans& transaction)
{
    if (m_pChannel != nullptr && m_pChannel->GetProtocol() != PDUProtocolParameters::ProtocolPPI) {
        m_pChannel->SetupTransactionFailed(transaction.GetErrorText());
        return;
    }
    SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, transaction.GetErrorText());
    DeviceNowOffline();
}

void SiemensS7TagPLC::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* negotiate = dynamic_cast<SiemensS7TransNegotiatePDUSize*>(transaction)) {
        if (!negotiate->IsSuccess()) {
            OnNegotiationFailed(*negotiate);
            return;
        }
        // The length is stored before the poll is created, because the poll copies it from the
        // protocol parameters. The poll starts with automatic method selection, since the PLC
        // behind the connection may have changed.
        SetMaximumPDULength(negotiate->GetMaximumPDULength());
        if (CChannelTrans* poll = CreateCommCheckTransaction(nullptr, true))
            AddTransaction(poll, SetupPriority);
        return;
    }
    if (auto* poll = dynamic_cast<SiemensS7TransPollPLC*>(transaction)) {
        if (poll->IsSuccess()) {
            DeviceNowOnline();
            SetConnectedModelName(poll->GetPLCModelName());
            // Later polls go straight to the method that worked. A failed poll goes back to
            // automatic, so the next one searches again.
            m_PollMethod = poll->GetSuccessfulPollMethod();
            m_bIsS7200 = poll->GetIsS7200CPU();
        } else {
            SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, poll->GetErrorText());
            m_PollMethod = SiemensS7TransPollPLC::PollAutomatic;
            DeviceNowOffline();
        }
    }
    // Poll results reach the base class as well, unlike negotiation results, which end above.
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
}

void SiemensS7TagPLC::SetMaximumPDULength(uint16_t length)
{
    // An unchanged length, as after a plain reconnect, leaves the existing read groups alone.
    if (length == m_MaximumPDULength)
        return;
    m_MaximumPDULength = length;
    m_pS7DataSource->Regroup();
}

unsigned int SiemensS7TagPLC::GetMaxReadWords()
{
    unsigned int const overhead = SiemensS7TransReadBytes::PartOverhead;
    // Words that fit after the overhead, rounded down: 7 bytes beyond it give 3 words. With fewer
    // than 2 bytes left the answer is 1, which also keeps the unsigned subtraction from wrapping
    // to a huge count before any length is negotiated.
    return m_MaximumPDULength > overhead + 1 ? (m_MaximumPDULength - overhead) / 2 : 1;
}

CChannelTrans* SiemensS7TagPLC::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool restart)
{
    if (restart)
        m_PollMethod = SiemensS7TransPollPLC::PollAutomatic;
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    return new SiemensS7TransPollPLC(GetTransactionHost(), GetIdentification(), parameters, m_Allocator, m_PollMethod,
                                     request);
}

int SiemensS7TagPLC::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeSiemensS7;
}

DataAddressRegs* SiemensS7TagPLC::ParsePLCDataAddress(CTextInput& in)
{
    // The pointer frees the address when parsing fails; on success the caller takes ownership.
    auto address = std::make_unique<DataAddressRegsSiemensS7>();
    return address->ParseAddress(in) ? address.release() : nullptr;
}

CChannelTrans* SiemensS7TagPLC::CreateReadByteTransaction(TagIdentification const& tag,
                                                          DataAddressRegs const& address, int count,
                                                          TaskQueueReqTagCommand* request)
{
    DataAddressRegsSiemensS7 const* s7 = S7Address(address, request, GetFullName());
    if (s7 == nullptr)
        return nullptr;
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    // A negative count becomes 0 here; converted directly to unsigned it would turn into a huge
    // length.
    return new SiemensS7TransReadBytes(GetTransactionHost(), tag, parameters, m_Allocator, *s7,
                                       count > 0 ? static_cast<unsigned int>(count) : 0u, request);
}

CChannelTrans* SiemensS7TagPLC::CreateWriteBitTransaction(TagIdentification const& tag,
                                                          DataAddressRegs const& address, bool value,
                                                          TaskQueueReqTagCommand* request)
{
    DataAddressRegsSiemensS7 const* s7 = S7Address(address, request, GetFullName());
    if (s7 == nullptr)
        return nullptr;
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    return new SiemensS7TransWriteBit(GetTransactionHost(), tag, parameters, m_Allocator, *s7, value, request);
}

CChannelTrans* SiemensS7TagPLC::CreateWriteByteTransaction(TagIdentification const& tag,
                                                           DataAddressRegs const& address, unsigned int count,
                                                           uint8_t const* data, TaskQueueReqTagCommand* request)
{
    DataAddressRegsSiemensS7 const* s7 = S7Address(address, request, GetFullName());
    if (s7 == nullptr)
        return nullptr;
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    return new SiemensS7TransWriteBytes(GetTransactionHost(), tag, parameters, m_Allocator, *s7, count, data,
                                        request);
}

CChannelTrans* SiemensS7TagPLC::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    return new SiemensS7TransSetClock(GetTransactionHost(), GetIdentification(), parameters, m_Allocator, request,
                                      timeKind);
}

// Decodes one string: a maximum length byte, a current length byte, then the characters. On any
// error the text is left unchanged.
int SiemensS7TagPLC::GetS7StringValue(uint8_t const* buffer, unsigned int bytes, unsigned int offset,
                                      std::string& text)
{
    if (offset >= bytes)
        return SiemensS7String::PastEnd;
    unsigned int const maximum = buffer[offset];
    // Requires the full reserved space, not just the characters in use, so a short text in a
    // cut-off group also reports PastEnd. At offset 4 with a maximum of 10 the buffer must hold 16
    // bytes. The 64-bit sum cannot wrap, and passing this check also guarantees that the current
    // length byte below exists.
    if (static_cast<uint64_t>(offset) + maximum + 2 > bytes)
        return SiemensS7String::PastEnd;
    unsigned int const current = buffer[offset + 1];
    // A current length above the maximum is no valid S7 string, for instance when the address
    // points at other data, and would read beyond the reserved space.
    if (current > maximum)
        return SiemensS7String::CurrentAboveMaximum;
    text.assign(reinterpret_cast<char const*>(buffer + offset + 2), current);
    return SiemensS7String::Ok;
}

// Builds the complete string area, always maximum + 2 bytes, with unused characters zeroed. "ABC"
// with a maximum of 5 becomes 5, 3, 'A', 'B', 'C', 0, 0. Longer text is cut to the maximum without
// an error.
std::vector<uint8_t> SiemensS7TagPLC::BuildS7String(std::string const& text, unsigned int maximum)
{
    // The header stores each length in one byte, so 255 is the most it can express.
    maximum = std::min(maximum, 0xFFu);
    unsigned int const length = std::min(static_cast<unsigned int>(text.size()), maximum);
    std::vector<uint8_t> bytes(maximum + 2, 0);
    bytes[0] = static_cast<uint8_t>(maximum);
    bytes[1] = static_cast<uint8_t>(length);
    std::copy_n(text.begin(), length, bytes.begin() + 2);
    return bytes;
}

// Returns 0 once the write is queued and 1 when nothing was queued; in that case the caller must
// complete the request. The maximum must be the one the PLC holds, because the write sends the
// header byte again along with the text.
int SiemensS7TagPLC::StartTransactionWriteWSTRING(TagIdentification const& tag, DataAddressRegs const& address,
                                                  std::string const& text, unsigned int maximum,
                                                  TaskQueueReqTagCommand* request)
{
    if (!CanProcessWriteTagCommand(request))
        return 1;
    std::vector<uint8_t> const bytes = BuildS7String(text, maximum);
    CChannelTrans* transaction = CreateWriteByteTransaction(tag, address, static_cast<unsigned int>(bytes.size()),
                                                            bytes.data(), request);
    if (transaction == nullptr)
        return 1;
    AddTransaction(transaction, PLCDevicePriorityWrite);
    return 0;
}

// --- serial PLC -----------------------------------------------------------------------------

SiemensS7TagPLCSerial::SiemensS7TagPLCSerial(TagCreationContext& context)
    : SiemensS7TagPLC(context, OverheadEstimate)
{}

SiemensS7TagPLCSerial::~SiemensS7TagPLCSerial() = default;

CBaseTag* SiemensS7TagPLCSerial::Create(TagCreationContext& context)
{
    return new SiemensS7TagPLCSerial(context);
}

MetadataTagType const& SiemensS7TagPLCSerial::GetMetadataTagType() const
{
    return MetadataSiemensS7PLCSerial();
}

void SiemensS7TagPLCSerial::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    SiemensS7TagPLC::ChangeConfiguration(reason, configuration);
    m_Address = TagConfigurationFields(configuration, MetadataSiemensS7PLCSerial()).Uint8("Address");
}

void SiemensS7TagPLCSerial::OnParentChange(TagConfigChangeReason reason)
{
    // The protocol is copied before the check below is triggered, since BeginCommCheckTransaction
    // chooses its setup path by it. The copy stays in place when there is no channel.
    if (GetS7Channel() != nullptr)
        m_ChannelProtocol = GetS7Channel()->GetProtocol();
    if (IsAttachedToOnlineChannel())
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    SiemensS7TagPLC::OnParentChange(reason);
}

// Polls a PLC that is already connected; otherwise starts the setup sequence, which ends in a poll
// of its own. Returns whether something was started.
bool SiemensS7TagPLCSerial::BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first,
                                                      std::string const& reason)
{
    // On MPI, being online is not enough: the connection to the PLC must be open as well. PPI has
    // no such connection.
    bool const connected =
        m_ChannelProtocol == PDUProtocolParameters::ProtocolPPI ? IsDeviceOnline() : m_bMPIConnected && IsDeviceOnline();
    if (!first && connected)
        return SiemensS7TagPLC::BeginCommCheckTransaction(request, first, reason);
    // One setup sequence at a time: a timer tick during a running one must not queue a second. A
    // first check overrides this and starts over.
    if (m_bSetupRunning && !first) {
        if (request != nullptr)
            request->LogError(g_SiemensS7Module, S7_MSG_PLC_CANNOT_POLL);
        return false;
    }
    // PPI needs no connection step, so its setup begins directly with the PDU negotiation.
    if (m_ChannelProtocol == PDUProtocolParameters::ProtocolPPI) {
        m_bSetupRunning = true;
        StartNegotiatePDUSizeTransaction(request);
        return true;
    }
    // The MPI channel connects its PLCs once its adapter is up.
    if (!first && !IsAttachedToOnlineChannel()) {
        if (request != nullptr)
            request->LogError(g_SiemensS7Module, S7_MSG_PLC_CANNOT_POLL);
        return false;
    }
    StartMPIConnectPLCTransaction(request);
    return true;
}

void SiemensS7TagPLCSerial::GetProtcolParameters(PDUProtocolParameters& parameters)
{
    // The base class resets the whole structure, so it must run before the serial fields are
    // filled in.
    SiemensS7TagPLC::GetProtcolParameters(parameters);
    parameters.m_Protocol = m_ChannelProtocol;
    parameters.m_MPI.m_ExtendedAddress = m_bExtendedAddress ? 1 : 0;
    parameters.m_MPI.m_PLCAddress = m_Address;
    parameters.m_MPI.m_SourceConnection = MPISourceConnection;
    parameters.m_MPI.m_DestinationConnection = m_DestinationConnection;
    parameters.m_MPI.m_pMessageNumbers = GetS7Channel() != nullptr ? GetS7Channel()->GetMPIMessageNumberMap() : nullptr;
    parameters.m_PPI.m_DestinationAddress = m_Address;
    parameters.m_PPI.m_SourceAddress = GetS7Channel() != nullptr ? GetS7Channel()->GetMPIOrPPIHostAddress() : 0;
}

// Drops all connection state, so the next communication check begins again with the MPI connect
// instead of polling over a lost connection.
void SiemensS7TagPLCSerial::OnMPIDisconnect()
{
    PrintLog(DriverLogChannelEvents, "OnMPIDisconnect()");
    SetDeviceStateOffline();
    DeviceNowOffline();
    m_DestinationConnection = 0;
    m_bMPIConnected = false;
    m_bSetupRunning = false;
}

void SiemensS7TagPLCSerial::StartMPIConnectPLCTransaction(TaskQueueReqTagCommand* request)
{
    PrintLog(DriverLogChannelDetail, "Start MPI connect PLC transaction");
    m_bSetupRunning = true;
    auto const* channel = dynamic_cast<SiemensS7TagChannelSerialMPI const*>(GetS7Channel());
    // Must be set before the parameters are fetched, because GetProtcolParameters copies it into
    // the MPI part. A channel that is not an MPI channel counts as having no extended addressing.
    m_bExtendedAddress = channel != nullptr && channel->GetAdapterVersion().IsV5Adapter();
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    AddTransaction(new SiemensS7TransMPIConnectPLC(GetTransactionHost(), GetIdentification(), parameters.m_MPI,
                                                   request),
                   SetupPriority);
}

void SiemensS7TagPLCSerial::StartMPIResetApplicationLayerTransaction()
{
    PrintLog(DriverLogTransactions, "Start MPI reset application layer transaction");
    PDUProtocolParameters parameters;
    GetProtcolParameters(parameters);
    AddTransaction(new SiemensS7TransMPIResetApplicationLayer(GetTransactionHost(), GetIdentification(),
                                                              parameters.m_MPI),
                   SetupPriority);
}

// Carries the MPI setup forward: connect, reset the application layer, negotiate, poll.
// m_bSetupRunning stays set along the way and must be cleared on every exit, or later timer checks
// would be refused for good.
void SiemensS7TagPLCSerial::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* connect = dynamic_cast<SiemensS7TransMPIConnectPLC*>(transaction)) {
        if (!connect->IsSuccess()) {
            m_bSetupRunning = false;
            SetDeviceStateTransactionFailed(connect->GetErrorText());
            return;
        }
        m_DestinationConnection = connect->GetDestinationConnection();
        // A connection number of 0 means there is no connection, even though the transaction
        // itself succeeded.
        if (m_DestinationConnection == 0) {
            m_bSetupRunning = false;
            m_bMPIConnected = false;
            SetDeviceStateOffline();
            return;
        }
        m_bMPIConnected = true;
        StartMPIResetApplicationLayerTransaction();
        return;
    }
    if (auto* reset = dynamic_cast<SiemensS7TransMPIResetApplicationLayer*>(transaction)) {
        // The request, if there was one, travelled with the connect transaction, so the
        // negotiation runs without one.
        if (reset->IsSuccess())
            StartNegotiatePDUSizeTransaction(nullptr);
        else
            m_bSetupRunning = false;
        return;
    }
    if (dynamic_cast<SiemensS7TransMPIDisconnectPLC*>(transaction) != nullptr)
        return;
    auto const* negotiate = dynamic_cast<SiemensS7TransNegotiatePDUSize*>(transaction);
    // A successful negotiation leaves the flag set, because the base class now queues the poll
    // that completes the setup. The poll ends the setup whether it succeeds or fails.
    if ((negotiate != nullptr && !negotiate->IsSuccess()) || dynamic_cast<SiemensS7TransPollPLC*>(transaction) != nullptr)
        m_bSetupRunning = false;
    SiemensS7TagPLC::OnTransactionComplete(transaction);
}

void SiemensS7TagPLCSerial::RemoveFromParent(TagConfigChangeReason reason)
{
    // The disconnect must be built before the base class detaches, as its parameters come partly
    // from the channel. It is skipped for an offline device and on the first parent change.
    if (GetS7Channel() != nullptr && IsDeviceOnline() &&
        m_ChannelProtocol == PDUProtocolParameters::ProtocolMPIAppLayer && reason != TagConfigChangeFirstParentChange) {
        PDUProtocolParameters parameters;
        GetProtcolParameters(parameters);
        AddTransaction(new SiemensS7TransMPIDisconnectPLC(GetTransactionHost(), GetIdentification(), parameters.m_MPI),
                       SetupPriority);
    }
    m_bMPIConnected = false;
    m_bSetupRunning = false;
    SiemensS7TagPLC::RemoveFromParent(reason);
}

// --- TCP PLC --------------------------------------------------------------------------------

SiemensS7TagPLCTCP::SiemensS7TagPLCTCP(TagCreationContext& context) : SiemensS7TagPLC(context, OverheadEstimate) {}

SiemensS7TagPLCTCP::~SiemensS7TagPLCTCP() = default;

CBaseTag* SiemensS7TagPLCTCP::Create(TagCreationContext& context)
{
    return new SiemensS7TagPLCTCP(context);
}

MetadataTagType const& SiemensS7TagPLCTCP::GetMetadataTagType() const
{
    return MetadataSiemensS7PLCTCP();
}

// Leaves the current TSAP in place when the text does not parse. The changed flag is only ever
// set, never cleared, so one flag can collect the result of several fields.
bool SiemensS7TagPLCTCP::ParseTSAPField(TagConfiguration const& configuration, char const* name,
                                        SiemensTransferServiceAccessPoint& current, bool& changed)
{
    std::string const text = TagConfigurationFields(configuration, MetadataSiemensS7PLCTCP()).Text(name);
    SiemensTransferServiceAccessPoint tsap;
    if (!tsap.ParseTsap(text.c_str())) {
        ReportConfigError("Invalid TSAP '" + text + "' in property '" + name + "'");
        return false;
    }
    if (tsap != current) {
        current = tsap;
        changed = true;
    }
    return true;
}

void SiemensS7TagPLCTCP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    SiemensS7TagPLC::ChangeConfiguration(reason, configuration);
    bool changed = false;
    bool const source = ParseTSAPField(configuration, "SourceTSAP", m_SourceTSAP, changed);
    bool const destination = ParseTSAPField(configuration, "DestinationTSAP", m_DestinationTSAP, changed);
    // Both fields are parsed into variables first; calling the parser inside this expression would
    // skip the second field, and its error report, when the first is invalid.
    m_bConfigurationValid = source && destination;
    if (changed && GetS7Channel() != nullptr) {
        PrintLog(DriverLogChannelEvents, "TSAP changed, restarting the channel");
        GetS7Channel()->RestartChannelDueToConfigurationChange();
    }
}

bool SiemensS7TagPLCTCP::AttachToParent(std::string const& name, CBaseTag* parent)
{
    auto* channel = dynamic_cast<SiemensS7TagChannelTCP*>(parent);
    if (channel == nullptr || !SiemensS7TagPLC::AttachToParent(name, channel))
        return false;
    // Connecting is requested only after the attach has succeeded, so the channel already has this
    // PLC.
    channel->ConnectNow();
    return true;
}

void SiemensS7TagPLCTCP::RemoveFromParent(TagConfigChangeReason reason)
{
    // Queued while the channel is still attached. The flag is cleared afterwards, so no timer poll
    // counts on the old connection.
    if (GetS7Channel() != nullptr && IsDeviceOnline() && reason != TagConfigChangeFirstParentChange)
        QueueDisconnect();
    m_bIsoConnected = false;
    SiemensS7TagPLC::RemoveFromParent(reason);
}

void SiemensS7TagPLCTCP::OnParentChange(TagConfigChangeReason reason)
{
    SiemensS7TagPLC::OnParentChange(reason);
    // The ISO connection needs an online channel and two valid TSAPs; with an invalid one no
    // connect is attempted.
    if (GetS7Channel() != nullptr && IsAttachedToOnlineChannel() && m_bConfigurationValid)
        StartIsoTcpConnection();
}

void SiemensS7TagPLCTCP::OnChangeInServiceState(bool inService)
{
    SiemensS7TagPLC::OnChangeInServiceState(inService);
    if (inService) {
        if (GetS7Channel() != nullptr)
            GetS7Channel()->ConnectNow();
        return;
    }
    QueueDisconnect();
    m_bIsoConnected = false;
}

bool SiemensS7TagPLCTCP::BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first,
                                                   std::string const& reason)
{
    // The poll needs the ISO connection and the negotiated PDU length: the
    // connection sequence polls first, the timer only after it.
    if (first || !m_bIsoConnected) {
        if (request != nullptr)
            request->LogError(g_SiemensS7Module, S7_MSG_PLC_CANNOT_POLL);
        return false;
    }
    return SiemensS7TagPLC::BeginCommCheckTransaction(request, first, reason);
}

void SiemensS7TagPLCTCP::GetProtcolParameters(PDUProtocolParameters& parameters)
{
    SiemensS7TagPLC::GetProtcolParameters(parameters);
    // Fixed for this class, whatever protocol the channel reports.
    parameters.m_Protocol = PDUProtocolParameters::ProtocolISOTCP;
}

void SiemensS7TagPLCTCP::StartIsoTcpConnection()
{
    char source[3 * 32 + 1];
    char destination[3 * 32 + 1];
    PrintLog(DriverLogTransactions, "Start ISO TCP Connection, SourceTSAP = %s, DestinationTSAP = %s",
             TsapText(m_SourceTSAP, source), TsapText(m_DestinationTSAP, destination));
    // Cleared before the connect is queued, so timer polls are refused until the new connection is
    // confirmed.
    m_bIsoConnected = false;
    AddTransaction(new SiemensS7TransTcpConnect(GetTransactionHost(), GetIdentification(), m_SourceTSAP,
                                                m_DestinationTSAP),
                   SetupPriority);
}

// Names the connection by the two references saved from the last successful connect.
void SiemensS7TagPLCTCP::QueueDisconnect()
{
    AddTransaction(new SiemensS7TransTcpDisconnect(GetTransactionHost(), GetIdentification(), m_OwnReference,
                                                   m_PLCReference),
                   SetupPriority);
}

void SiemensS7TagPLCTCP::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* connect = dynamic_cast<SiemensS7TransTcpConnect*>(transaction)) {
        if (!connect->IsSuccess()) {
            m_bIsoConnected = false;
            // A failed connect is treated as a rejected TSAP and passed to the channel for
            // failover; the device state is not changed here.
            if (auto* channel = dynamic_cast<SiemensS7TagChannelTCP*>(GetS7Channel()))
                channel->FailOverS7TCPChannel(SiemensS7TagChannel::FailOverTSAPRejected, "TSAP rejected by S7 PLC");
            return;
        }
        // The references are kept for the later disconnect. Setup then continues with the
        // negotiation, whose result goes to the base class, which polls next.
        m_OwnReference = connect->GetSourceRef();
        m_PLCReference = connect->GetDestinationRef();
        m_bIsoConnected = true;
        StartNegotiatePDUSizeTransaction(nullptr);
        return;
    }
    if (dynamic_cast<SiemensS7TransTcpDisconnect*>(transaction) != nullptr)
        return;
    SiemensS7TagPLC::OnTransactionComplete(transaction);
}
