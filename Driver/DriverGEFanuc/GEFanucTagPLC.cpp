/*
 * Represents one PLC on a serial channel and makes the transactions that the device base class
 * asks for. The Create...Transaction methods choose a class by the address's memory type, bit or
 * word, and give it the CPU ID that ChangeConfiguration stored last. Completed transactions come
 * back through OnTransactionComplete, where the poll made by CreateCommCheckTransaction settles
 * whether the device is on line. A static PLCType describes the tag, its properties and its
 * direct-write commands to the kit.
 */
#include "GEFanucTagPLC.h"

#include "BaseTagChannel.h"
#include "DataAddressRegs.h"
#include "DriverGEFanuc.h"
#include "DriverKitModule.h"
#include "GEFanucModule.h"
#include "GEFanucSystemMemory.h"
#include "GEFanucTagChannelSerial.h"
#include "TagConfigurationFields.h"
#include "GEFanucTransPollPLC.h"
#include "GEFanucTransReadSystemMemoryBits.h"
#include "GEFanucTransReadSystemMemoryWord.h"
#include "GEFanucTransSetClock.h"
#include "GEFanucTransWriteSystemMemoryBit.h"
#include "GEFanucTransWriteSystemMemoryBits.h"
#include "GEFanucTransWriteSystemMemoryWord.h"
#include "IODataSource.h"
#include "IODataSourceGroupedRegisters.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <vector>

namespace {

char const* const PLCHelp = "/drivers/ge-fanuc/ge-fanuc-tag-plc.html";

// The access right and the client flag word of the direct-write commands.
constexpr unsigned int DirectWriteRight = 5;
constexpr unsigned int DirectWriteFlags = 12;

void PrintPLCDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Without a configuration there is no CPU ID or channel to name, so nothing is printed.
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataGEFanucTagPLC());
    out.Print("CPU ID '%s', ", fields.Text("CPUId").c_str());
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *configuration, out);
}

// I/O tags address the device in the GE Fanuc address scheme.
bool GetPLCAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    addressFlags = DataAddressRegs::AddressSchemeGEFanuc;
    return true;
}

struct PLCType {
    MetadataTagType m_Type{g_GEFanucModule, "GEFanucPLC", 374, MetadataTagPLCDeviceWithSetClock(),
                           &GEFanucDriver(), GEF_MSG_PLC,   PLCHelp, 131};
    // The last argument is the type name under which the serial channel registers itself; the two
    // spellings must stay the same.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", 374, &g_PropGroupProperties, GEF_MSG_CHANNEL, 513,
                                    "GEFanucChannelSerial"};
    CZVObjPropertyType m_CPUId{m_Type, "CPUId", 374, &g_PropGroupProperties, GEF_MSG_CPU_ID, 1041,
                               CValue("", ET_STRING)};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), GEFanucTagPLC::GetSizes,
                                         GEFanucTagPLC::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintPLCDataSource};
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         DirectWriteRight,
                                         nullptr,
                                         nullptr,
                                         GEF_MSG_DIRECT_WRITE_BIT,
                                         DirectWriteFlags,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    CMetadataTagCommand m_DirectWriteWord{m_Type,
                                          "DirectWriteWord",
                                          DirectWriteRight,
                                          nullptr,
                                          nullptr,
                                          GEF_MSG_DIRECT_WRITE_WORD,
                                          DirectWriteFlags,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_WORD)};

    // Runs after all members are built, so the address scheme is registered for a type that
    // already has its properties and commands.
    PLCType() { IODataSource::RegisterAddressMetadata(m_Type, GetPLCAddressMetadata); }
};

// Registers the PLC when the library loads.
[[maybe_unused]] MetadataTagType const& g_PLCAtLoad = MetadataGEFanucTagPLC();

} // namespace

MetadataTagType& MetadataGEFanucTagPLC()
{
    // The first call builds the type, and g_PLCAtLoad makes sure there is one at load.
    // PrintPLCDataSource calls this function too, so it must not run while PLCType is still being
    // constructed.
    static PLCType type;
    return type.m_Type;
}

GEFanucTagPLC::GEFanucTagPLC(TagCreationContext& context) : BaseTagPLCDeviceWithSetClock(context)
{
    // m_CPUId exists but is still empty at this point; ChangeConfiguration fills it.
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

GEFanucTagPLC::~GEFanucTagPLC() = default;

// Adds 16 bytes for this plug-in, 8 for each of the two text references. A further property in
// PLCType needs its size added to ConfigurationPartSize.
void GEFanucTagPLC::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's device size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        GetPLCDeviceScannedConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    dataSize = GetPLCDeviceDataSize();
}

CBaseTag* GEFanucTagPLC::Create(TagCreationContext& context)
{
    return new GEFanucTagPLC(context);
}

MetadataTagType const& GEFanucTagPLC::GetMetadataTagType() const
{
    return MetadataGEFanucTagPLC();
}

void GEFanucTagPLC::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    // The new ID goes into transactions created from now on. A poll keeps its own copy, so one
    // that already exists goes on with the old ID.
    m_CPUId = TagConfigurationFields(configuration, MetadataGEFanucTagPLC()).Text("CPUId");
}

bool GEFanucTagPLC::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The cast gives null for a null parent and for a parent of another type, so SetDeviceChannel
    // gets either a GE Fanuc serial channel or null.
    return SetDeviceChannel(name, dynamic_cast<GEFanucTagChannelSerial*>(parent));
}

void GEFanucTagPLC::OnParentChange(TagConfigChangeReason reason)
{
    PrintLog(DriverLogChannelEvents, "OnParentChange Reason = %d", static_cast<int>(reason));
    // Makes the communication check due at once instead of at its next regular time, because what
    // was known about the device may not hold on the new parent. Off line there is nothing to
    // check over yet.
    if (IsAttachedToOnlineChannel())
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    CBaseTag::OnParentChange(reason);
}

// Handles three cases. Reads, writes and polls outside a communication check go straight to the
// base class. A successful check records the model and then goes to the base class, and a failed
// one goes there first and then sets the off-line state.
void GEFanucTagPLC::OnTransactionComplete(CChannelTrans* transaction)
{
    auto const* poll = dynamic_cast<GEFanucTransPollPLC const*>(transaction);
    if (poll == nullptr || !IsCommCheckInProgress()) {
        BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
        return;
    }
    if (poll->IsSuccess()) {
        // Set before the base class runs, so that its handling of the success already finds the
        // model name in place.
        SetConnectedModelName(poll->GetModelIdentity().GetModelName());
        BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
        return;
    }
    // Goes first so that the state and error text set below are the last word. The poll is read
    // again after this call, so the transaction must outlive it.
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
    // Separates a silent PLC from one that answered wrongly. No response counts as a communication
    // failure, while a device error or a malformed reply, for example, counts as a configuration
    // error and leaves the device waiting for a connection.
    bool const noAnswer = poll->GetCompletionCode() == TagCompletionNoResponse;
    SetDeviceState(noAnswer ? PLCDeviceStateNotChecked : PLCDeviceStateWaitForConnection,
                   noAnswer ? PLCDeviceQualityCommFailure : PLCDeviceQualityConfigError, poll->GetErrorText());
    DeviceNowOffline();
}

unsigned int GEFanucTagPLC::GetProtocolOverheadEstimate()
{
    return 20;
}

// The unnamed flag is ignored: the first check and later ones run the same two-step poll.
CChannelTrans* GEFanucTagPLC::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    return new GEFanucTransPollPLC(GetTransactionHost(), GetIdentification(), m_CPUId, request);
}

int GEFanucTagPLC::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeGEFanuc;
}

bool GEFanucTagPLC::MultiRegisterDataIsBigEndian()
{
    return false;
}

int GEFanucTagPLC::GetReadTransactionType()
{
    return PLCReadWordsOrBits;
}

CChannelTrans* GEFanucTagPLC::CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                        int count, TaskQueueReqTagCommand* request)
{
    // A negative count becomes 0; a plain cast would turn -1 into 4294967295. The result goes on
    // unscaled for both kinds of memory, unlike a word write to bit memory, which multiplies by
    // 16.
    unsigned int const n = count > 0 ? static_cast<unsigned int>(count) : 0;
    if (GEFanucSystemMemory::IsBitMemoryType(address.GetAddressType()))
        return new GEFanucTransReadSystemMemoryBits(GetTransactionHost(), tag, m_CPUId, request, address, n);
    return new GEFanucTransReadSystemMemoryWord(GetTransactionHost(), tag, m_CPUId, request, address, n);
}

CChannelTrans* GEFanucTagPLC::CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                        bool value, TaskQueueReqTagCommand* request)
{
    // Single-bit writes exist only for %I, %Q and %M. For word memory the result is null, which
    // the caller must expect, and the refusal is logged only if there is a request to log it to.
    if (!GEFanucSystemMemory::IsBitMemoryType(address.GetAddressType())) {
        if (request != nullptr)
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, GetFullName().c_str(),
                              "write single bits of word memory");
        return nullptr;
    }
    return new GEFanucTransWriteSystemMemoryBit(GetTransactionHost(), tag, m_CPUId, request, address, value);
}

CChannelTrans* GEFanucTagPLC::CreateWriteWordTransaction(TagIdentification const& tag,
                                                         DataAddressRegs const& address, unsigned int words,
                                                         uint16_t const* data, TaskQueueReqTagCommand* request)
{
    if (!GEFanucSystemMemory::IsBitMemoryType(address.GetAddressType()))
        return new GEFanucTransWriteSystemMemoryWord(GetTransactionHost(), tag, m_CPUId, request, address, words,
                                                     data);
    // Each word carries 16 bits, least significant bit first.
    std::vector<uint8_t> bytes(2 * words);
    // Splits each word low byte first whatever the host's byte order. The words 0x1234 and 0x00FF
    // become the bytes 34 12 FF 00, sent as 32 bits, so bit 0 of the first word lands on the
    // starting address.
    for (unsigned int i = 0; i < words; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(data[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(data[i] >> 8);
    }
    // The byte buffer ends with this function, so the transaction has to take its contents during
    // construction and must not keep the pointer.
    return new GEFanucTransWriteSystemMemoryBits(GetTransactionHost(), tag, m_CPUId, request, address, 16 * words,
                                                 bytes.data());
}

CChannelTrans* GEFanucTagPLC::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    return new GEFanucTransSetClock(GetTransactionHost(), GetIdentification(), m_CPUId, request, timeKind);
}
