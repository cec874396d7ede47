/*
 * Registers the PLC tag type and implements the device, mostly by answering the kit's questions:
 * how an address is parsed, how data is read, and which transaction object does a given job.
 * ChangeConfiguration stores the device number, and the create methods pass it to each transaction
 * they build. The kit hands finished transactions back through OnTransactionComplete, where a
 * poll's result decides whether the device is on line. A change in an online channel triggers the
 * communication check at once.
 */
#include "IdecMicroTagPLC.h"

#include "BaseTagChannel.h"
#include "DataAddressRegsIdec.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "IODataSource.h"
#include "IODataSourceGroupedRegisters.h"
#include "IdecMicroDriver.h"
#include "IdecMicroModule.h"
#include "IdecMicroTagChannelSerial.h"
#include "TagConfigurationFields.h"
#include "IdecMicroTransactions.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <memory>

namespace {

// Register addresses in the IDEC scheme.
bool IdecAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    addressFlags = 5;
    return true;
}

// Writes the device number and then the channel's own text, so device 5 starts with "Device 5, ".
// With a null configuration nothing is written.
void DeviceDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataIdecMicroDevice());
    out.Print("Device %u, ", static_cast<unsigned int>(fields.Uint8("Device")));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *configuration, out);
}

struct DeviceType {
    // The constructor body runs after all the members are initialised, so m_Type is complete when
    // the address callback is registered for it.
    DeviceType() { IODataSource::RegisterAddressMetadata(m_Type, IdecAddressMetadata); }

    MetadataTagType m_Type{g_IdecMicroModule,
                           "IdecMicroDevice",
                           201,
                           MetadataTagPLCDeviceWithSetClock(),
                           &IdecMicroDriver(),
                           IDEC_MSG_PLC,
                           "/drivers/idec-micro/idec-micro-tag-plc.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), CIdecMicroTagPLC::GetSizes,
                                         CIdecMicroTagPLC::Create};
    // Asking for the channel type here also constructs it if that has not happened yet, so the
    // reference never depends on which source file is initialised first.
    CZVObjPropertyTypeRef m_Channel{m_Type,           "Channel", 201, &g_PropGroupProperties, IDEC_MSG_CHANNEL,
                                    0x201,            &MetadataIdecMicroChannelSerial()};
    CZVObjPropertyType m_Device{m_Type, "Device", 201, &g_PropGroupProperties, IDEC_MSG_DEVICE, 0x401,
                                CValue(0LL, ET_USINT)};
    // The two direct-write commands share their text and take the address as a string. They differ
    // in Data: a single BOOL here, a composite of bytes in the next one.
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         5,
                                         nullptr,
                                         nullptr,
                                         IDEC_MSG_DIRECT_WRITE,
                                         12,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    CMetadataTagCommand m_DirectWriteByte{m_Type,
                                          "DirectWriteByte",
                                          5,
                                          nullptr,
                                          nullptr,
                                          IDEC_MSG_DIRECT_WRITE,
                                          12,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_BYTE)};
    MetadataTagTypeDataSource m_DataSource{m_Type, DeviceDataSourceText};
};

[[maybe_unused]] MetadataTagType const& g_IdecDeviceAtLoad = MetadataIdecMicroDevice();

} // namespace

MetadataTagType& MetadataIdecMicroDevice()
{
    static DeviceType type;
    return type.m_Type;
}

CIdecMicroTagPLC::CIdecMicroTagPLC(TagCreationContext& context) : BaseTagPLCDeviceWithSetClock(context)
{
    // Set in the constructor so that the device has its data source before any configuration
    // arrives. Ownership passes to the base class with the unique_ptr.
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

CIdecMicroTagPLC::~CIdecMicroTagPLC() = default;

void CIdecMicroTagPLC::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The base configuration is taken out of the kit's size, as in the channel's GetSizes, and the
    // device's own 9 bytes are added.
    configurationSize = GetPLCDeviceScannedConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        ConfigurationPartSize;
    dataSize = GetPLCDeviceDataSize();
}

CBaseTag* CIdecMicroTagPLC::Create(TagCreationContext& context)
{
    return new CIdecMicroTagPLC(context);
}

MetadataTagType const& CIdecMicroTagPLC::GetMetadataTagType() const
{
    return MetadataIdecMicroDevice();
}

void CIdecMicroTagPLC::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDeviceWithSetClock::ChangeConfiguration(reason, configuration);
    // Transactions are given the number when they are created, so a change takes effect with the
    // next one built.
    m_DeviceNumber = TagConfigurationFields(configuration, MetadataIdecMicroDevice()).Uint8("Device");
}

bool CIdecMicroTagPLC::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // A parent that is not an active channel, or a null one, arrives at SetDeviceChannel as null.
    // The cast tests for the general active channel class, not for the IDEC channel in particular.
    return SetDeviceChannel(name, dynamic_cast<CBaseTagChannelActive*>(parent));
}

void CIdecMicroTagPLC::OnParentChange(TagConfigChangeReason reason)
{
    PrintLog(DriverLogChannelEvents, "OnParentChange Reason = %d", static_cast<int>(reason));
    // Fires the check timer now instead of waiting for its period to run out, so a changed channel
    // is tested promptly. With the channel off line a check could not reach the PLC, and only the
    // base handling below runs.
    if (IsAttachedToOnlineChannel())
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    BaseTagPLCDeviceWithSetClock::OnParentChange(reason);
}

void CIdecMicroTagPLC::OnTransactionComplete(CChannelTrans* transaction)
{
    // Null for reads, writes and other transactions that are not polls; those go straight through
    // to the base class.
    auto const* poll = dynamic_cast<CIdecMicroTransPollPLC const*>(transaction);
    // The model name is set before the device goes on line, so whatever reacts to that change
    // already finds the name. This also has to come before the base class handles the completion.
    if (poll != nullptr && poll->IsSuccess()) {
        SetConnectedModelName(poll->GetIdentity().GetCPUModelTypeName());
        DeviceNowOnline();
    }
    // The poll is read again after this call, so the transaction must still exist when it returns.
    BaseTagPLCDeviceWithSetClock::OnTransactionComplete(transaction);
    // After the kit's own handling of a failed check, which would leave the
    // device in its generic failure state.
    if (poll != nullptr && !poll->IsSuccess()) {
        // Putting this ahead of the base call would let the generic failure state replace the wait
        // state and the poll's own error text.
        SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, poll->GetErrorText());
        DeviceNowOffline();
    }
}

unsigned int CIdecMicroTagPLC::GetProtocolOverheadEstimate()
{
    return 20;
}

CChannelTrans* CIdecMicroTagPLC::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    // The unnamed flag is ignored, so the first check and later ones run the same poll. That way
    // the model name is refreshed by each successful check. The request may accompany the poll
    // when a command asked for the check.
    return new CIdecMicroTransPollPLC(GetTransactionHost(), GetIdentification(), m_DeviceNumber, request);
}

int CIdecMicroTagPLC::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeIdec;
}

DataAddressRegs* CIdecMicroTagPLC::ParsePLCDataAddress(CTextInput& in)
{
    auto address = std::make_unique<DataAddressRegsIdec>();
    // On success the caller receives the object and must delete it. On failure null is returned
    // and the unique_ptr frees the half-parsed address.
    return address->ParseAddress(in) ? address.release() : nullptr;
}

bool CIdecMicroTagPLC::MultiRegisterDataIsBigEndian()
{
    return true;
}

int CIdecMicroTagPLC::GetReadTransactionType()
{
    // Goes with CreateReadByteTransaction, the one read creator this class overrides; another read
    // type would need its own creator.
    return PLCReadBytes;
}

CChannelTrans* CIdecMicroTagPLC::CreateReadByteTransaction(TagIdentification const& tag,
                                                           DataAddressRegs const& address, int count,
                                                           TaskQueueReqTagCommand* request)
{
    // A negative count becomes 0. Cast directly, -1 would turn into 4294967295 where unsigned int
    // has 32 bits.
    return new CIdecMicroTransReadBytes(GetTransactionHost(), tag, m_DeviceNumber, address,
                                        count > 0 ? static_cast<unsigned int>(count) : 0u, request);
}

CChannelTrans* CIdecMicroTagPLC::CreateWriteBitTransaction(TagIdentification const& tag,
                                                           DataAddressRegs const& address, bool value,
                                                           TaskQueueReqTagCommand* request)
{
    // The refusal happens before any transaction is built, so nothing is sent to the PLC. It is
    // logged only when a command request came with the write, and callers have to expect the null
    // result in both cases.
    if (!address.IsBitWritable()) {
        if (request != nullptr)
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, GetFullName().c_str(),
                              "write a bit of this operand");
        return nullptr;
    }
    return new CIdecMicroTransWriteBit(GetTransactionHost(), tag, m_DeviceNumber, address, value, request);
}

CChannelTrans* CIdecMicroTagPLC::CreateWriteByteTransaction(TagIdentification const& tag,
                                                            DataAddressRegs const& address, unsigned int count,
                                                            uint8_t const* data, TaskQueueReqTagCommand* request)
{
    // Count and data are passed on as they came, so the pair must already agree: data has to hold
    // at least count bytes.
    return new CIdecMicroTransWriteBytes(GetTransactionHost(), tag, m_DeviceNumber, address, count, data, request);
}

CChannelTrans* CIdecMicroTagPLC::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    // A device without a task has no clock to offer, so the transaction is given null and must be
    // able to handle that. The test also keeps GetClock from being called through a null task.
    return new CIdecMicroTransSetClock(GetTransactionHost(), GetIdentification(), m_DeviceNumber, request, timeKind,
                                       GetTask() != nullptr ? &GetTask()->GetClock() : nullptr);
}
