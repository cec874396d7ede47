/*
 * Represents one PLC on an Allen-Bradley channel: it identifies the PLC, decides when the device
 * is online and makes the transactions for its data. Identification starts with a poll and moves
 * on through OnTransactionComplete: a gateway leads to a second poll, a Logix PLC to a class-AC
 * read and, where needed, a tag listing, while a file-based PLC goes online directly. m_Parameters
 * collects what the configuration, the channel and these steps supply, and is given to the
 * transactions made here. File-based strings pass through the file data source and the packing
 * helpers.
 */
#include "AllenBradleyTagPLC.h"

#include "AllenBradleyModule.h"
#include "AllenBradleyTagChannel.h"
#include "AllenBradleyTagChannelSerial.h"
#include "AllenBradleyTagChannelTCP.h"
#include "AllenBradleyTagTypes.h"
#include "AllenBradleyTransFileRead.h"
#include "AllenBradleyTransFileSetClock.h"
#include "AllenBradleyTransFileWrite.h"
#include "AllenBradleyTransFileWriteBit.h"
#include "AllenBradleyTransLogixListTags.h"
#include "AllenBradleyTransLogixTagServices.h"
#include "AllenBradleyTransPoll.h"
#include "BaseTagDataPoint.h"
#include "DataAddressRegsAllenBradley.h"
#include "DriverKitModule.h"
#include "IORegisterData.h"
#include "MetadataTagType.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"
#include "TextInput.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned int ABTCPOverhead = 78;
constexpr unsigned int ABSerialOverhead = 30;
constexpr size_t ABModelInformationSize = 80;
constexpr int ABPriorityIdentity = PLCDevicePriorityCommCheck;
char const* const ABTypeMismatch = "The connected device does not match the configured PLCType";

} // namespace

// --- data source ---------------------------------------------------------------------

AllenBradleyIODataSourceFile::AllenBradleyIODataSourceFile(CDriverInstanceCollection& collection,
                                                           CAllenBradleyTagPLC& device)
    : IODataSourceGroupedRegisters(collection, device), m_PLC(device)
{
}

// A string item has the same size whatever its current length, so the space set aside for it does
// not depend on the data point.
unsigned int AllenBradleyIODataSourceFile::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    return StringBits;
}

// Takes the text from the register image and starts no transaction itself. Each failure sets the
// config-error quality and returns a code that tells the cases apart: no address, no image, or a
// string that cannot be taken from the image.
int AllenBradleyIODataSourceFile::IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value,
                                                IOQualityTimestampStatus& status)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return ReadNoAddress;
    }
    CIORegisterData const* image = FindRegisterImage(dataPoint, status);
    if (image == nullptr) {
        status.m_Quality = PLCDeviceQualityConfigError;
        return CIORegisterData::ErrorNotRead;
    }
    uint64_t offset = 0;
    // Locate gives the offset in bits; divided by 16 it becomes a word index, so 672 bits mean
    // word 42. Both steps share one code in which 0 means success, and the string is only unpacked
    // if it was located.
    int code = image->Locate(*address, StringBits, offset);
    if (code == 0)
        code = CAllenBradleyTagPLC::GetAllenBradleyStringValue(image->GetWords(), image->GetCount(),
                                                               static_cast<unsigned int>(offset / 16), value);
    if (code != 0)
        status.m_Quality = PLCDeviceQualityConfigError;
    return code;
}

// Returns true when the request is already finished, here by failure, and false when a queued
// transaction has taken it over. The request may be null, in which case a failure is not reported.
bool AllenBradleyIODataSourceFile::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                                  TaskQueueReqTagCommand* request)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        if (request != nullptr) {
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, m_PLC.GetFullName().c_str(),
                              "write a tag without a valid address");
            request->SetCompletionCode(TagCompletionFailed);
        }
        return true;
    }
    return m_PLC.StartTransactionWriteWSTRING(GetWriteTransactionTag(), *address, value, request);
}

// --- device ------------------------------------------------------------------------

CAllenBradleyTagPLC::CAllenBradleyTagPLC(TagCreationContext& context) : BaseTagPLCDeviceWithSetClock(context) {}

CAllenBradleyTagPLC::~CAllenBradleyTagPLC() = default;

CBaseTag* CAllenBradleyTagPLC::Create(TagCreationContext& context)
{
    return new CAllenBradleyTagPLC(context);
}

MetadataTagType const& CAllenBradleyTagPLC::GetMetadataTagType() const
{
    return MetadataAllenBradleyDevice();
}

void CAllenBradleyTagPLC::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataAllenBradleyDevice());
    m_DestinationNode = fields.Uint8("DestinationNode");
    m_Parameters.m_DestinationNode = m_DestinationNode;
    bool routeValid = true;
    // Older blocks have neither PLCType nor RoutePath. They mean a file-based PLC without a route,
    // and the else branch also clears what an earlier configuration may have left in the
    // parameters.
    if (configuration.GetVersion() >= AllenBradleyTagTypes::PLCTypeVersion) {
        m_Parameters.m_LogixFamily = fields.Uint8("PLCType") != 0 ? 1 : 0;
        m_RoutePathText = fields.Text("RoutePath");
        routeValid = m_Parameters.m_RoutePath.ParseCIPRoutePath(m_RoutePathText.c_str());
    } else {
        m_Parameters.m_LogixFamily = 0;
        m_RoutePathText.clear();
        m_Parameters.m_RoutePath = CIPRoutePath();
    }
    if (!m_bHasDataSource) {
        // A data source once made stays when PLCType changes.
        if (m_Parameters.m_LogixFamily != 0) {
            auto source = std::make_unique<AllenBradleyIODataSourceLogixTags>(*this);
            // Keep the plain pointer before ownership moves to the base device. It stays null for
            // a file-based PLC, which is why its users test it first.
            m_pLogixDataSource = source.get();
            SetDeviceOtherIODataSource(std::move(source));
        } else {
            SetDeviceIODataSource(std::make_unique<AllenBradleyIODataSourceFile>(GetCollection(), *this));
        }
        m_bHasDataSource = true;
    }
    // Checked last, so that the data source is in place even when the device ends up in the error
    // state.
    if (!routeValid) {
        SetDeviceState(PLCDeviceStateConfigError, PLCDeviceQualityConfigError,
                       "Invalid RoutePath '" + m_RoutePathText + "'");
        DeviceNowOffline();
    }
}

bool CAllenBradleyTagPLC::AttachToParent(std::string const& name, CBaseTag* parent)
{
    auto* const channel = dynamic_cast<CAllenBradleyTagChannel*>(parent);
    // A parent that is not an Allen-Bradley channel gives a null pointer here. The lines below
    // rely on SetDeviceChannel returning false for it, since they use the channel without a
    // further test.
    if (!SetDeviceChannel(name, channel))
        return false;
    m_pChannel = channel;
    // On a TCP channel this copy may predate the session; StartPollTransaction takes a new one
    // when the session is open.
    m_pChannel->GetChannelProtocolParameters(m_Parameters);
    if (IsOnTCPChannel())
        m_pChannel->ConnectNow();
    // Uses the node that ChangeConfiguration read, so the configuration has to be applied before
    // the device is attached.
    m_pChannel->AddSlave(m_DestinationNode);
    return true;
}

void CAllenBradleyTagPLC::RemoveFromParent(TagConfigChangeReason reason)
{
    // The calls to the channel come before the pointer is cleared, and IsOnTCPChannel depends on
    // that pointer too. A restart is requested only when the device is online on a TCP channel and
    // the reason is not value 1.
    if (m_pChannel != nullptr) {
        if (IsOnTCPChannel() && GetDeviceState() == PLCDeviceStateOnline && reason != TagConfigChangeReason(1))
            m_pChannel->RestartChannelDueToConfigurationChange();
        m_pChannel->RemoveSlave(m_DestinationNode);
        m_pChannel = nullptr;
    }
    BaseTagPLCDeviceWithSetClock::RemoveFromParent(reason);
}

void CAllenBradleyTagPLC::OnParentChange(TagConfigChangeReason reason)
{
    PrintLog(DriverLogChannelEvents, "OnParentChange Reason = %d", static_cast<int>(reason));
    // With the channel online, the comm check runs at once and does not wait for its timer, so the
    // changed parent is tried out immediately.
    if (IsAttachedToOnlineChannel())
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    CBaseTag::OnParentChange(reason);
}

// The TCP channel calls this when its session is open. The copy brings in the new session values;
// destination node, route path and PLC family are not part of the channel's structure and stay as
// configured.
void CAllenBradleyTagPLC::StartPollTransaction()
{
    if (m_pChannel != nullptr)
        m_pChannel->GetChannelProtocolParameters(m_Parameters);
    BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Session Established");
}

bool CAllenBradleyTagPLC::BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first,
                                                    std::string const& reason)
{
    // A station that may not be polled takes the device offline, and false is returned because no
    // transaction was started.
    if (m_pChannel != nullptr && !m_pChannel->CanPollSlave(m_DestinationNode)) {
        SetDeviceStateOffline();
        DeviceNowOffline();
        return false;
    }
    return BaseTagPLCDeviceWithSetClock::BeginCommCheckTransaction(request, first, reason);
}

CChannelTrans* CAllenBradleyTagPLC::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    // Each identification starts from nothing, so a gateway or PLC model found in an earlier round
    // cannot be mistaken for a result of this one.
    m_Identity.ResetIdentity();
    if (m_pChannel == nullptr)
        return nullptr;
    if (m_Parameters.m_LinkKind == ABLinkEthernetIP) {
        // The first poll has to find out anew whether a gateway answers, so it goes out with the
        // flag cleared. Only a copy is changed: other transactions made in the meantime still get
        // the flag from m_Parameters.
        AllenBradleyProtocolParameters parameters = m_Parameters;
        parameters.m_ViaGateway = 0;
        return new AllenBradleyTransPollCIP(GetTransactionHost(), GetIdentification(), parameters, *m_pChannel,
                                            request);
    }
    return new AllenBradleyTransPollPCCC(GetTransactionHost(), GetIdentification(), m_Parameters, *m_pChannel,
                                         request);
}

// Routes the steps of the identification by their dynamic type. Everything else, such as the reads
// and writes of data points, goes to the base class.
void CAllenBradleyTagPLC::OnTransactionComplete(CChannelTrans* transaction)
{
    // The device decides its state from a poll itself: a gateway's identity
    // or a PLC of the other family never brings it on line.
    if (auto const* poll = dynamic_cast<AllenBradleyTransPoll const*>(transaction)) {
        // The base handler is not called for a poll, so the finished comm check is taken over
        // here, before its result can queue a further step.
        TakeCompletedCommCheck(transaction);
        ProcessCompletedPollTransaction(*poll);
        return;
    }
    if (auto const* classAC = dynamic_cast<AllenBradleyTransLogixReadClassAC const*>(transaction)) {
        ProcessCompletedClassACTransaction(*classAC);
        return;
    }
    if (auto* listing = dynamic_cast<AllenBradleyTransLogixListTags*>(transaction)) {
        ProcessCompletedListTagsTransaction(*listing);
        return;
    }
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
}

// The order of the tests matters. A gateway is sorted out first because its identity says nothing
// about the PLC behind it; then the PLC family must match the configuration; only then does the
// model decide between a class-AC read, a tag listing and going online.
void CAllenBradleyTagPLC::ProcessCompletedPollTransaction(AllenBradleyTransPoll const& poll)
{
    if (!poll.IsSuccess()) {
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, poll.GetErrorText());
        DeviceNowOffline();
        return;
    }
    AllenBradleyModelIdentity const& identity = poll.GetModelIdentity();
    if (identity.GetModelType() == ABModelNetGateway) {
        // The PLC sits behind the gateway: identify it through the gateway
        // before the device goes on line.
        m_Identity.SetGatewayModel(identity);
        // The flag stays set in m_Parameters, so data transactions made later use the gateway as
        // well. The second poll comes back to this method, this time with the identity of the PLC,
        // and carries the original request along.
        m_Parameters.m_ViaGateway = 1;
        if (m_pChannel != nullptr)
            AddTransaction(new AllenBradleyTransPollPCCC(GetTransactionHost(), GetIdentification(), m_Parameters,
                                                         *m_pChannel, poll.GetTaskQueueReq()),
                           ABPriorityIdentity);
        return;
    }
    m_Identity.SetPLCModel(identity);
    m_Parameters.m_ProtectedTypedLogical = identity.SupportsProtectedTypedLogicalCommands() ? 1 : 0;
    // Keeps at most 79 characters. The name is set before the family check, so it also shows which
    // model answered when the types do not match.
    SetConnectedModelName(m_Identity.FormatModelInformation().substr(0, ABModelInformationSize - 1));
    // Both sides are true for a tag-based PLC. A Logix configuration with a tag-based PLC passes,
    // as does a file configuration with a file-based one; the two mixed cases keep the device
    // offline.
    if ((m_Parameters.m_LogixFamily != 0) != identity.IsTagBasedPLC()) {
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, ABTypeMismatch);
        DeviceNowOffline();
        return;
    }
    if (identity.GetModelType() == ABModelLogix) {
        // The class-AC data tells whether the symbol table changed since
        // the last listing.
        if (m_pChannel != nullptr)
            AddTransaction(new AllenBradleyTransLogixReadClassAC(GetTransactionHost(), GetIdentification(),
                                                                 m_Parameters, *m_pChannel, poll.GetTaskQueueReq()),
                           ABPriorityIdentity);
        return;
    }
    // Other tag-based models have no class-AC comparison here, so their tags are listed after
    // every successful poll.
    if (identity.IsTagBasedPLC()) {
        QueueLogixListTags(poll.GetTaskQueueReq());
        return;
    }
    // Has to be stored before the device goes online, because the transactions made from then on
    // receive it through m_Parameters.
    m_Parameters.m_ConfigFileType = identity.GetConfigFileType();
    DeviceNowOnline();
}

// Reached from the poll for tag-based models other than Logix and from the class-AC read when its
// data has changed. Without a channel nothing is queued.
void CAllenBradleyTagPLC::QueueLogixListTags(TaskQueueReq* request)
{
    if (m_pChannel != nullptr)
        AddTransaction(new AllenBradleyTransLogixListTags(GetTransactionHost(), GetIdentification(), m_Parameters,
                                                          *m_pChannel, request),
                       ABPriorityIdentity);
}

void CAllenBradleyTagPLC::ProcessCompletedClassACTransaction(AllenBradleyTransLogixReadClassAC const& read)
{
    if (!read.IsSuccess()) {
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, read.GetErrorText());
        DeviceNowOffline();
        return;
    }
    // Unchanged data needs no listing, unless none has completed yet.
    if (read.GetClassACData() == m_ClassAC && m_pLogixDataSource != nullptr &&
        m_pLogixDataSource->HasLogixTagMetadata()) {
        DeviceNowOnline();
        return;
    }
    // Held back until the listing succeeds. If it went into m_ClassAC now, a failed listing would
    // look up to date at the next check and would not be repeated.
    m_PendingClassAC = read.GetClassACData();
    QueueLogixListTags(read.GetTaskQueueReq());
}

void CAllenBradleyTagPLC::ProcessCompletedListTagsTransaction(AllenBradleyTransLogixListTags& listing)
{
    if (!listing.IsSuccess()) {
        // The previous metadata stays; the class-AC data stays as it was so
        // that the next check lists again.
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, listing.GetErrorText());
        DeviceNowOffline();
        return;
    }
    // The new metadata is taken over first, then the comparison value, and the device goes online
    // last, so that tags are served from the new listing.
    if (m_pLogixDataSource != nullptr)
        m_pLogixDataSource->ProcessCompletedLogixListTagsTransaction(listing);
    m_ClassAC = m_PendingClassAC;
    DeviceNowOnline();
}

// The channel is itself the counter, since it derives from CAllenBradleyTNS. Its other
// transactions draw from the same sequence, and a detached device returns null.
CAllenBradleyTNS* CAllenBradleyTagPLC::GetLogixTNS()
{
    return m_pChannel;
}

void CAllenBradleyTagPLC::QueueLogixTransaction(CChannelTrans* transaction, int priority)
{
    AddTransaction(transaction, priority);
}

bool CAllenBradleyTagPLC::CanProcessLogixCommand(TaskQueueReqTagCommand* request)
{
    return CanProcessTagCommand(request);
}

void CAllenBradleyTagPLC::LogixLog(int level, std::string const& text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    PrintLog(level, "%s", text.c_str());
}

void CAllenBradleyTagPLC::OnChangeOnlineState(bool online)
{
    if (!online) {
        PrintLog(DriverLogChannelEvents, "Clear Class AC Data...");
        // Leaves nothing from before the outage for the next class-AC comparison to match, so the
        // tags are listed again when the PLC comes back; its program may have changed in between.
        m_ClassAC = AllenBradleyTransLogixReadClassAC::ClassACData::None();
        if (m_pLogixDataSource != nullptr)
            m_pLogixDataSource->UpdateSymbolQuality(GetDeviceQuality());
    }
    BaseTagPLCDeviceWithSetClock::OnChangeOnlineState(online);
}

// False without a channel too, because a dynamic_cast of a null pointer gives null.
// GetProtocolOverheadEstimate then returns the serial figure.
bool CAllenBradleyTagPLC::IsOnTCPChannel() const
{
    return dynamic_cast<CAllenBradleyTagChannelTCP const*>(m_pChannel) != nullptr;
}

unsigned int CAllenBradleyTagPLC::GetProtocolOverheadEstimate()
{
    return IsOnTCPChannel() ? ABTCPOverhead : ABSerialOverhead;
}

int CAllenBradleyTagPLC::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeAllenBradley;
}

// The caller receives ownership of the address. If parsing fails, the unique_ptr frees the object
// and null is returned.
DataAddressRegs* CAllenBradleyTagPLC::ParsePLCDataAddress(CTextInput& in)
{
    auto address = std::make_unique<DataAddressRegsAllenBradley>();
    if (!address->ParseAddress(in))
        return nullptr;
    return address.release();
}

bool CAllenBradleyTagPLC::MultiRegisterDataIsBigEndian()
{
    return false;
}

int CAllenBradleyTagPLC::GetReadTransactionType()
{
    return PLCReadWords;
}

unsigned int CAllenBradleyTagPLC::GetMaxReadWords()
{
    return AllenBradleyProtocolPCCC::MaxWordsPerPart;
}

namespace {

// Narrows a general address to the file type that the read and write factories need. For another
// type it logs the error on the request, if there is one, and returns null, which the factories
// pass on as no transaction.
DataAddressRegsAllenBradley const* AsFileAddress(DataAddressRegs const& address, TaskQueueReqTagCommand* request,
                                                 std::string const& device)
{
    auto const* file = dynamic_cast<DataAddressRegsAllenBradley const*>(&address);
    if (file == nullptr && request != nullptr)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, device.c_str(),
                          "use an address of another PLC family");
    return file;
}

} // namespace

CChannelTrans* CAllenBradleyTagPLC::CreateReadWordTransaction(TagIdentification const& tag,
                                                              DataAddressRegs const& address, int count,
                                                              TaskQueueReqTagCommand* request)
{
    DataAddressRegsAllenBradley const* file = AsFileAddress(address, request, GetFullName());
    if (file == nullptr || m_pChannel == nullptr)
        return nullptr;
    // A negative count would turn into a very large unsigned number in the cast, so it is passed
    // on as 0.
    return new AllenBradleyTransFileRead(GetTransactionHost(), tag, m_Parameters, *m_pChannel, *file,
                                         count > 0 ? static_cast<unsigned int>(count) : 0, request);
}

CChannelTrans* CAllenBradleyTagPLC::CreateWriteBitTransaction(TagIdentification const& tag,
                                                              DataAddressRegs const& address, bool value,
                                                              TaskQueueReqTagCommand* request)
{
    DataAddressRegsAllenBradley const* file = AsFileAddress(address, request, GetFullName());
    if (file == nullptr || m_pChannel == nullptr)
        return nullptr;
    return new AllenBradleyTransFileWriteBit(GetTransactionHost(), tag, m_Parameters, *m_pChannel, *file, value,
                                             request);
}

CChannelTrans* CAllenBradleyTagPLC::CreateWriteWordTransaction(TagIdentification const& tag,
                                                               DataAddressRegs const& address, unsigned int words,
                                                               uint16_t const* data, TaskQueueReqTagCommand* request)
{
    DataAddressRegsAllenBradley const* file = AsFileAddress(address, request, GetFullName());
    if (file == nullptr || m_pChannel == nullptr)
        return nullptr;
    return new AllenBradleyTransFileWrite(GetTransactionHost(), tag, m_Parameters, *m_pChannel, *file, words, data,
                                          request);
}

CChannelTrans* CAllenBradleyTagPLC::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    if (m_pChannel == nullptr)
        return nullptr;
    // The Logix transaction only learns whether timeKind is 1. The file variant gets the kind
    // itself and the PLC model, so it depends on the result of the last identification.
    if (m_Parameters.m_LogixFamily != 0)
        return new AllenBradleyTransLogixSetClock(GetTransactionHost(), GetIdentification(), m_Parameters,
                                                  *m_pChannel, request, timeKind == 1);
    return new AllenBradleyTransFileSetClock(GetTransactionHost(), GetIdentification(), m_Parameters, *m_pChannel,
                                             timeKind, static_cast<int>(m_Identity.GetPLCModelType()), request);
}

// --- strings -----------------------------------------------------------------------

int CAllenBradleyTagPLC::GetAllenBradleyStringValue(uint16_t const* words, unsigned int count, unsigned int offset,
                                                    std::string& text)
{
    // A string is stored as one word with its length in characters, followed by the characters,
    // two to a word.
    if (offset >= count)
        return StringDoesNotFit;
    unsigned int const length = words[offset];
    // The length comes from the PLC and may be any 16-bit value, so it is bounded before it is
    // used to size the text.
    if (length > MaxStringLength)
        return StringTooLong;
    // The division covers the length word and rounds an odd character up to a full word: 5
    // characters need (5 + 3) / 2 = 4 words. At offset 10 they fit an image of 14 words but not
    // one of 13.
    if (offset + (length + 3) / 2 > count)
        return StringDoesNotFit;
    text.resize(length);
    for (unsigned int i = 0; i < length; ++i) {
        uint16_t const word = words[offset + 1 + i / 2];
        // The first character of each pair is in the high byte. Character 4 therefore comes from
        // the high byte of the third word after the length.
        text[i] = static_cast<char>(i % 2 == 0 ? word >> 8 : word & 0xFF);
    }
    return StringOk;
}

std::vector<uint16_t> CAllenBradleyTagPLC::PackAllenBradleyString(std::string const& text)
{
    unsigned int const length = static_cast<unsigned int>(text.size());
    // Has room for the length word even when the text is empty, since (0 + 3) / 2 is 1. The zero
    // fill also pads the low byte after an odd number of characters.
    std::vector<uint16_t> words((length + 3) / 2, 0);
    words[0] = static_cast<uint16_t>(length);
    for (unsigned int i = 0; i < length; ++i) {
        // Goes through uint8_t because char may be signed: a byte of 0x80 would otherwise widen to
        // 0xFF80 and overwrite its neighbour in the same word.
        uint16_t const c = static_cast<uint8_t>(text[i]);
        // The text ABC gives the words 3, 0x4142 and 0x4300, the form that
        // GetAllenBradleyStringValue reads back.
        words[1 + i / 2] |= i % 2 == 0 ? static_cast<uint16_t>(c << 8) : c;
    }
    return words;
}

bool CAllenBradleyTagPLC::StartTransactionWriteWSTRING(TagIdentification const& tag, DataAddressRegs const& address,
                                                       std::string const& text, TaskQueueReqTagCommand* request)
{
    // The completion code is set only if the check has not set one already, so a more precise
    // reason is kept.
    if (!CanProcessWriteTagCommand(request)) {
        if (request != nullptr)
            request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    // A text that is too long is refused and not shortened. This also keeps the length within what
    // the reading side accepts.
    if (text.size() > MaxStringLength) {
        if (request != nullptr) {
            request->LogError(g_AllenBradleyModule, AB_MSG_STRING_TOO_LONG, static_cast<unsigned int>(text.size()));
            request->SetCompletionCode(TagCompletionFailed);
        }
        return true;
    }
    std::vector<uint16_t> const words = PackAllenBradleyString(text);
    CChannelTrans* transaction =
        CreateWriteWordTransaction(tag, address, static_cast<unsigned int>(words.size()), words.data(), request);
    // Null means that there is no channel or that the address belongs to another family; in the
    // second case the error has already been logged on the request.
    if (transaction == nullptr) {
        if (request != nullptr)
            request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    AddTransaction(transaction, PLCDevicePriorityWrite);
    // False tells the caller that the request is still open; the queued transaction carries it
    // from here.
    return false;
}

// Names the parts needed to tell the PLC apart and ends them with a comma and a space, so that
// more text can follow. Node 5 without a route gives "PLC 5, " on a serial or unknown channel and
// nothing otherwise; with the route 1,0 the results are "RoutePath '1,0' PLC 5, " and "RoutePath
// '1,0', ".
std::string CAllenBradleyTagPLC::FormatDataSourcePrefix(std::string const& routePath, unsigned int node,
                                                        bool serialOrUnknown)
{
    // snprintf writes at most 159 characters and the terminator, so a very long route is cut off
    // and does not run past the buffer.
    char text[160];
    if (routePath.empty()) {
        if (!serialOrUnknown)
            return {};
        std::snprintf(text, sizeof text, "PLC %u, ", node);
    } else if (!serialOrUnknown) {
        std::snprintf(text, sizeof text, "RoutePath '%s', ", routePath.c_str());
    } else {
        std::snprintf(text, sizeof text, "RoutePath '%s' PLC %u, ", routePath.c_str(), node);
    }
    return text;
}
