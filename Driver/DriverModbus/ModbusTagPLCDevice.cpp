/*
 * Represents one Modbus unit on a channel: it decodes the stored settings of the device and
 * creates the transactions that read, write and check it. ChangeConfiguration sets the unit, the
 * word order, the supported functions and the check settings, which the Create functions then
 * consult. Communication checks form a loop: CreateCommCheckTransaction starts one,
 * OnTransactionComplete keeps the method that worked and sets the device online or offline, and
 * the next check builds on that. RefreshLocalData packs the method into a local copy, which
 * SyncTagDatabaseFromLocalCache writes to the tag's data.
 */
#include "ModbusTagPLCDevice.h"

#include "DriverKitModule.h"
#include "DriverModbus.h"
#include "IODataSource.h"
#include "IODataSourceGroupedRegisters.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "ModbusConfigurationPart.h"
#include "ModbusModule.h"
#include "ModbusTagChannel.h"
#include "ModbusTransPollDevice.h"
#include "ModbusTransReadMultipleCoils.h"
#include "ModbusTransReadMultipleRegisters.h"
#include "ModbusTransWriteHoldingRegisterBit.h"
#include "ModbusTransWriteMultipleCoils.h"
#include "ModbusTransWriteMultipleRegisters.h"
#include "ModbusTransWriteSingleCoil.h"
#include "ModbusTransWriteSingleRegister.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagUpgradeContext.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "TextOutputOnCharArray.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <cstring>
#include <memory>

namespace {

// Offsets in the Modbus part of the device's configuration block.
constexpr unsigned int UnitOffset = 8;
constexpr unsigned int WordOrderOffset = 9;
constexpr unsigned int HasCommand22Offset = 10;
constexpr unsigned int CommCheckMethodOffset = 11;
// The address text takes eight bytes, 12 to 19, and the count after it takes two.
constexpr unsigned int CommCheckAddressOffset = 12;
constexpr unsigned int CommCheckCountOffset = 20;
// The first of four flag bytes, 22 to 25, for the functions 5, 6, 15 and 16 in this order. That
// this offset is also 22 has nothing to do with function 22, whose flag is at 10.
constexpr unsigned int HasCommand05Offset = 22;

// From this version on the block holds the flag of function 22 and the check settings; the next
// limit adds the four function flags.
constexpr unsigned int PollVersion = 335;
constexpr unsigned int FunctionFlagsVersion = 336;
// This version only renames the check settings. Their offsets stay the same, so
// ChangeConfiguration does not need to test for it.
constexpr unsigned int CommCheckVersion = 346;
// Properties that exist from 335 to 345 only.
constexpr unsigned int PollVersionRange = (345u << 16) | PollVersion;

// One bit for each function code, here 5, 6, 15 and 16, which makes 0x18060. Function 22 is left
// out, so a device stored before version 335 writes register bits by way of function 6.
constexpr uint32_t DefaultFunctions = (1u << 5) | (1u << 6) | (1u << 15) | (1u << 16);

DataAddressRegs::AddressSchemeType ModbusScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeModbus;
}

// Offsets count from the end of the kit's scanned device configuration, whose size depends on the
// version of the block.
ModbusConfigurationPart DevicePart(TagConfiguration const& configuration)
{
    return {configuration, BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(configuration.GetVersion())};
}

void PrintDeviceDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    out.Print("Unit %u, ", static_cast<unsigned int>(DevicePart(*configuration).Uint8(UnitOffset)));
    // The cache is static so that a layout, which depends on the configuration's version, can be
    // kept from one call to the next.
    static MetadataTagMemoryLayoutCache layouts;
    BaseTagPLCDevice::GetChannelDataSourceText(
        layouts.GetMemoryLayoutForMetadataTagType(configuration->GetVersion(), MetadataModbusDevice()),
        *configuration, out);
}

// Stored devices up to 345 keep their poll settings under the older names.
void UpgradeDevice(CTagUpgradeContext& context)
{
    // Acts only when the upgrade crosses version 346: from 340 to 346 the values are carried over,
    // while from 340 to 345 or from 346 onwards there is nothing to rename.
    CZVObject* const object = context.GetObject();
    if (object == nullptr || context.GetOldVersion() >= CommCheckVersion || context.GetNewVersion() < CommCheckVersion)
        return;
    static char const* const Renames[][2] = {
        {"PollMethod", "CommCheckMethod"},
        {"PollRegisterAddress", "CommCheckRegisterAddress"},
        {"PollRegisterCount", "CommCheckRegisterCount"},
    };
    for (auto const& rename : Renames) {
        CValue value;
        // The value is read under the old version, because the old names exist only up to 345.
        object->GetPropertyValue(context.GetOldVersion(), rename[0], value);
        // An object that yields no value for the old name gets no value for the new one either.
        if (value.GetType() != ET_UNDEFINED)
            object->SetConfigurationProperty(rename[1], value);
    }
}

// The runtime data that a device adds to the kit's: the method and the address of the last
// successful check. RefreshLocalData fills the bytes by hand, so a change of these fields needs
// the same change there.
struct DeviceDataType {
    MetadataTagType m_Type{g_ModbusModule, "ModbusDeviceData", 100, MetadataTagPLCDeviceScannedData(), nullptr,
                           MB_MSG_DEVICE, "", 0};
    CZVObjPropertyType m_PollMethod{m_Type, "ActualPollMethod", 100, &g_PropGroupData, 5422, 0xC, ET_USINT};
    CZVObjPropertyType m_PollAddress{m_Type, "ActualPollAddress", 100, &g_PropGroupData, 5424, 0xC, ET_STRING, 8};
};

// Members are built in the order of declaration, so the groups and the data type must stay ahead
// of the type and properties that refer to them. The stored properties also stand in the order of
// the offsets at the top of the file.
struct DeviceType {
    CZVObjPropertyGroup m_GroupAddress{g_ModbusModule, MB_MSG_GROUP_DEVICE_ADDRESS, 6, 0};
    CZVObjPropertyGroup m_GroupFeatures{g_ModbusModule, MB_MSG_GROUP_DEVICE_FEATURES, 7, 0};
    CZVObjPropertyGroup m_GroupPoll{g_ModbusModule, MB_MSG_GROUP_POLL_METHOD, 8, 0};
    MetadataTagType& m_Data = ModbusDeviceData();
    MetadataTagType m_Type{g_ModbusModule,  "ModbusDevice", 100, MetadataTagPLCDeviceScanned(), &ModbusDriver(),
                           MB_MSG_DEVICE,   "/drivers/modbus/modbus-tag-plc-device.html", 0x83};
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", 100, &m_GroupAddress, 5409, 0x201, "ModbusChannel"};
    CZVObjPropertyType m_Unit{m_Type, "Unit", 100, &m_GroupAddress, 5412, 0x401, CValue(static_cast<unsigned char>(1))};
    // Value 0 means that the high word comes first, as ChangeConfiguration reads it.
    CZVObjPropertyTypeEnum m_WordOrder{m_Type, "WordOrder", 101, &m_GroupFeatures, 5419, 0x1, ET_USINT, 2, 5421u,
                                       5420u};
    CZVObjPropertyType m_HasCommand22{m_Type, "HasCommand22", 335, &m_GroupFeatures, 5410, 0x1, CValue(false)};
    // The range packs the last version into the upper 16 bits and the first into the lower ones:
    // 345 and 335 give 0x0159014F. Since the ranges of the old and the new name do not overlap,
    // both can use the same place in the block.
    CZVObjPropertyTypeEnum m_PollMethod{m_Type,
                                        "PollMethod",
                                        PollVersionRange,
                                        &m_GroupPoll,
                                        5425,
                                        0x1,
                                        ET_USINT,
                                        2,
                                        static_cast<unsigned>(MB_MSG_POLL_AUTOMATIC),
                                        static_cast<unsigned>(MB_MSG_POLL_READ_REGISTER)};
    CZVObjPropertyTypeEnum m_CommCheckMethod{m_Type,
                                             "CommCheckMethod",
                                             CommCheckVersion,
                                             &m_GroupPoll,
                                             5430,
                                             0x1,
                                             ET_USINT,
                                             2,
                                             static_cast<unsigned>(MB_MSG_POLL_AUTOMATIC),
                                             static_cast<unsigned>(MB_MSG_POLL_READ_REGISTER)};
    CZVObjPropertyTypeDataAddress m_PollAddress{m_Type,       "PollRegisterAddress", PollVersionRange, &m_GroupPoll,
                                                5426,         "PollMethod",          ModbusScheme,     nullptr};
    CZVObjPropertyTypeDataAddress m_CommCheckAddress{m_Type,           "CommCheckRegisterAddress",
                                                     CommCheckVersion, &m_GroupPoll,
                                                     5431,             "CommCheckMethod",
                                                     ModbusScheme,     nullptr};
    CZVObjPropertyType m_PollCount{m_Type,       "PollRegisterCount", PollVersionRange, &m_GroupPoll,
                                   5427,         0x1,                 "PollMethod",     CValue(static_cast<unsigned short>(1)),
                                   CValue(static_cast<unsigned short>(1)), CValue(static_cast<unsigned short>(8))};
    CZVObjPropertyType m_CommCheckCount{m_Type,       "CommCheckRegisterCount", CommCheckVersion,
                                        &m_GroupPoll, 5432,                     0x1,
                                        "CommCheckMethod", CValue(static_cast<unsigned short>(1)), CValue(static_cast<unsigned short>(1)),
                                        CValue(static_cast<unsigned short>(8))};
    // The four flags default to true and the one of function 22 to false, which matches
    // DefaultFunctions; a new device and one stored before the flags existed start out alike.
    CZVObjPropertyType m_HasCommand05{m_Type, "HasCommand05", FunctionFlagsVersion, &m_GroupFeatures, 5417, 0x1,
                                      CValue(true)};
    CZVObjPropertyType m_HasCommand06{m_Type, "HasCommand06", FunctionFlagsVersion, &m_GroupFeatures, 5418, 0x1,
                                      CValue(true)};
    CZVObjPropertyType m_HasCommand15{m_Type, "HasCommand15", FunctionFlagsVersion, &m_GroupFeatures, 5428, 0x1,
                                      CValue(true)};
    CZVObjPropertyType m_HasCommand16{m_Type, "HasCommand16", FunctionFlagsVersion, &m_GroupFeatures, 5429, 0x1,
                                      CValue(true)};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, m_Data};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), ModbusTagPLCDevice::GetSizes,
                                         ModbusTagPLCDevice::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintDeviceDataSource};
    MetadataTagTypeVersionChange m_Upgrade{m_Type, UpgradeDevice};
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         5,
                                         nullptr,
                                         nullptr,
                                         MB_MSG_DIRECT_WRITE,
                                         12,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    CMetadataTagCommand m_DirectWriteWord{m_Type,
                                          "DirectWriteWord",
                                          5,
                                          nullptr,
                                          nullptr,
                                          MB_MSG_DIRECT_WRITE,
                                          12,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_WORD)};

    // Runs after all members are built, so the type is complete when its address callback is
    // registered.
    DeviceType() { IODataSource::RegisterAddressMetadata(m_Type, ModbusIODataSourceAddressMetadata); }
};

} // namespace

// The configuration is ignored because the address scheme is the same for all Modbus devices.
// ModbusScheme and GetPLCAddressSchemeType return the same constant and have to agree with this
// one.
bool ModbusIODataSourceAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    addressFlags = DataAddressRegs::AddressSchemeModbus;
    return true;
}

MetadataTagType& ModbusDeviceData()
{
    static DeviceDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataModbusDevice()
{
    static DeviceType type;
    return type.m_Type;
}

ModbusTagPLCDevice::ModbusTagPLCDevice(TagCreationContext& context)
    : BaseTagPLCDeviceScanned(context), m_SupportedFunctions(DefaultFunctions),
      m_pNumbers(std::make_shared<ModbusTransactionNumbers>()), m_pDeviceData(context.m_pData)
{
    // Gives the check address a valid value until ChangeConfiguration replaces it.
    ParseModbusAddress("40001", m_CommCheckAddress);
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

ModbusTagPLCDevice::~ModbusTagPLCDevice() = default;

void ModbusTagPLCDevice::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The limits are tested from the newest to the oldest: 336 and later take the full part, 335
    // takes the part without the four flags, and anything older takes the shortest. The base
    // configuration is subtracted because the callback has to leave it out, as for the channels.
    unsigned int const part = version >= FunctionFlagsVersion ? PartSize
                              : version >= PollVersion       ? PartSize335
                                                             : PartSizeBefore335;
    configurationSize = GetPLCDeviceScannedConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + part;
    // The Modbus bytes come after the kit's device data, which is where
    // SyncTagDatabaseFromLocalCache writes them.
    dataSize = GetPLCDeviceDataSize() + DataPartSize;
}

CBaseTag* ModbusTagPLCDevice::Create(TagCreationContext& context)
{
    return new ModbusTagPLCDevice(context);
}

MetadataTagType const& ModbusTagPLCDevice::GetMetadataTagType() const
{
    return MetadataModbusDevice();
}

void ModbusTagPLCDevice::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The base class takes its own part of the block first; the rest of this function touches only
    // the Modbus settings.
    BaseTagPLCDeviceScanned::ChangeConfiguration(reason, configuration);
    ModbusConfigurationPart const part = DevicePart(configuration);
    unsigned int const version = configuration.GetVersion();
    m_Unit = part.Uint8(UnitOffset);
    m_bHighWordFirst = part.Uint8(WordOrderOffset) == 0;
    // Everything that an older block may lack goes back to its default first, so that nothing
    // survives from an earlier configuration. Without this, a block of version 334 would keep the
    // functions and the check method set before it.
    m_SupportedFunctions = DefaultFunctions;
    m_CommCheckMethod = 0;
    m_CommCheckCount = 0;
    ParseModbusAddress("40001", m_CommCheckAddress);
    if (version >= PollVersion) {
        SetSupportedModbusCommand(22, part.Uint8(HasCommand22Offset) != 0);
        m_CommCheckMethod = part.Uint8(CommCheckMethodOffset);
        ParseModbusAddress(part.String(CommCheckAddressOffset), m_CommCheckAddress);
        m_CommCheckCount = part.Uint16(CommCheckCountOffset);
    }
    if (version >= FunctionFlagsVersion) {
        // The order must be that of the flag bytes: index 2, for example, is function 15 and is
        // read from offset 24.
        static int const Functions[] = {5, 6, 15, 16};
        for (unsigned int i = 0; i < 4; ++i)
            SetSupportedModbusCommand(Functions[i], part.Uint8(HasCommand05Offset + i) != 0);
    }
}

bool ModbusTagPLCDevice::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The cast gives null for a parent that is not a Modbus channel. The pointer is kept only when
    // the base class accepts the attachment.
    auto* const channel = dynamic_cast<ModbusTagChannel*>(parent);
    bool const attached = SetDeviceChannel(name, channel);
    if (attached)
        m_pChannel = channel;
    return attached;
}

void ModbusTagPLCDevice::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the base class detaches the device, so that code called from there no longer
    // reaches the old channel through this pointer.
    m_pChannel = nullptr;
    BaseTagPLCDeviceScanned::RemoveFromParent(reason);
}

uint8_t ModbusTagPLCDevice::GetProtocol() const
{
    // Without a channel the result is 0, the same value as ModbusFramingTCP, so it does not tell
    // whether a channel is attached.
    return m_pChannel != nullptr ? m_pChannel->GetProtocol() : 0;
}

void ModbusTagPLCDevice::SetSupportedModbusCommand(int code, bool supported)
{
    // The functions are kept in a 32-bit mask, and shifting by a negative count or by 32 and more
    // is undefined. Other codes are ignored here and reported as unsupported by
    // SupportsModbusCommand.
    if (code < 0 || code >= 32)
        return;
    if (supported)
        m_SupportedFunctions |= 1u << code;
    else
        m_SupportedFunctions &= ~(1u << code);
}

bool ModbusTagPLCDevice::SupportsModbusCommand(int code) const
{
    return code >= 0 && code < 32 && (m_SupportedFunctions & (1u << code)) != 0;
}

int ModbusTagPLCDevice::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeModbus;
}

// Returns a new address that the caller owns, or null when the text cannot be parsed; the
// half-filled object is then freed by the unique pointer.
DataAddressRegs* ModbusTagPLCDevice::ParsePLCDataAddress(CTextInput& in)
{
    auto address = std::make_unique<DataAddressRegsModbus>();
    if (!address->ParseAddress(in))
        return nullptr;
    return address.release();
}

bool ModbusTagPLCDevice::MultiRegisterDataIsBigEndian()
{
    return m_bHighWordFirst;
}

// Announces both kinds of read, and CreateReadWordTransaction picks the matching one from the
// address.
int ModbusTagPLCDevice::GetReadTransactionType()
{
    return PLCReadWordsOrBits;
}

CChannelTrans* ModbusTagPLCDevice::CreateReadWordTransaction(TagIdentification const& tag,
                                                             DataAddressRegs const& address, int count,
                                                             TaskQueueReqTagCommand* request)
{
    // A negative count becomes 0 instead of turning into a huge unsigned number.
    unsigned int const n = count > 0 ? static_cast<unsigned int>(count) : 0;
    if (address.IsBitAddress())
        return new ModbusTransReadMultipleCoils(Host(), tag, GetProtocol(), m_Unit, address, n, request);
    return new ModbusTransReadMultipleRegisters(Host(), tag, GetProtocol(), m_Unit, address, n, request);
}

void ModbusTagPLCDevice::OnParentChange(TagConfigChangeReason reason)
{
    PrintLog(DriverLogChannelEvents, "OnParentChange Reason = %d", static_cast<int>(reason));
    // With an online channel the scan timer is made to fire at once, so the change does not wait
    // for the rest of the scan interval.
    if (IsAttachedToOnlineChannel())
        GetScanTimer().DoOnTimeoutNowForConfigurationChange();
    BaseTagPLCDeviceScanned::OnParentChange(reason);
}

unsigned int ModbusTagPLCDevice::GetProtocolOverheadEstimate()
{
    // Only an attached serial channel gets the smaller estimate; a device without a channel is
    // counted like one on TCP.
    return m_pChannel != nullptr && !m_pChannel->IsTCP() ? 16 : 24;
}

CChannelTrans* ModbusTagPLCDevice::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    // A configured register read takes precedence over anything learned. The count is 0 for blocks
    // before version 335, but those also have method 0 and never get into this branch.
    if (m_CommCheckMethod == 1)
        return new ModbusTransPollDevice(Host(), GetIdentification(), GetProtocol(), m_Unit, request,
                                         ModbusPollReadRegister, false, &m_CommCheckAddress, m_CommCheckCount,
                                         m_pNumbers);
    // An earlier automatic check has found a method that works, so it is used directly, with one
    // register at the learned address.
    if (m_LearnedMethod != ModbusPollNone)
        return new ModbusTransPollDevice(Host(), GetIdentification(), GetProtocol(), m_Unit, request,
                                         m_LearnedMethod, false, &m_LearnedAddress, 1, m_pNumbers);
    // Nothing is known yet, so the check starts from diagnostics; only this call passes true and
    // no address. All checks share the object behind m_pNumbers, which therefore carries over from
    // one transaction to the next.
    return new ModbusTransPollDevice(Host(), GetIdentification(), GetProtocol(), m_Unit, request,
                                     ModbusPollDiagnostics, true, nullptr, 1, m_pNumbers);
}

void ModbusTagPLCDevice::OnTransactionComplete(CChannelTrans* transaction)
{
    // Only the check under way counts: a poll that was dropped with the
    // channel (RemoveFromParent) says nothing any more.
    auto const* poll = dynamic_cast<ModbusTransPollDevice const*>(transaction);
    if (poll != nullptr && IsCommCheckInProgress()) {
        // The result is stored even for a configured register read, since it is also what the
        // runtime data shows. The local copy is refreshed before the device is reported online.
        if (poll->IsSuccess()) {
            SetConnectedModelName("Modbus");
            m_LearnedMethod = poll->GetSuccessfulPollMethod();
            m_LearnedAddress = poll->GetSuccessfulPollAddress();
            RefreshLocalData();
            DeviceNowOnline();
        } else {
            SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, poll->GetErrorText());
            if (m_CommCheckMethod == 0) {
                // The automatic check starts again from diagnostics.
                m_LearnedMethod = ModbusPollNone;
                RefreshLocalData();
            }
            DeviceNowOffline();
        }
        m_bLocalDataChanged = true;
    }
    // The base class sees every transaction, including reads, writes and dropped checks.
    BaseTagPLCDeviceScanned::OnTransactionComplete(transaction);
}

// Packs the result in the layout of ModbusDeviceData: the method in byte 0, the text length in
// bytes 1 and 2, the text from byte 3. A text of six characters thus fills bytes 3 to 8. For any
// method but the register read the address stays empty, as the array is zeroed first.
void ModbusTagPLCDevice::RefreshLocalData()
{
    m_LocalData.fill(0);
    m_LocalData[0] = m_LearnedMethod;
    if (m_LearnedMethod == ModbusPollReadRegister) {
        char text[8] = {};
        CTextOutputOnCharArray out(text, sizeof text);
        m_LearnedAddress.PrintAddressUsingDefaultPrecision(out);
        auto const length = static_cast<uint16_t>(std::strlen(text));
        std::memcpy(&m_LocalData[1], &length, sizeof length);
        std::memcpy(&m_LocalData[3], text, length);
    }
    m_bLocalDataChanged = true;
}

void ModbusTagPLCDevice::SyncTagDatabaseFromLocalCache()
{
    // The flag is cleared only after the bytes are written. If the data block is missing or too
    // small for the Modbus bytes, the change stays pending and is tried again at the next call.
    if (m_bLocalDataChanged && m_pDeviceData != nullptr &&
        m_pDeviceData->GetSize() >= GetPLCDeviceDataSize() + DataPartSize) {
        m_pDeviceData->UpdateData(GetPLCDeviceDataSize(), m_LocalData.data(), DataPartSize);
        m_bLocalDataChanged = false;
    }
    BaseTagPLCDeviceScanned::SyncTagDatabaseFromLocalCache();
}

// Refuses a write for which the device has no enabled function. The null result means that no
// transaction is created; without a request there is nobody to tell, so nothing is logged.
CChannelTrans* ModbusTagPLCDevice::CannotWrite(TaskQueueReqTagCommand* request, unsigned int id,
                                               DataAddressRegs const& address, unsigned int words) const
{
    if (request == nullptr)
        return nullptr;
    char text[32];
    address.GetAddress(text);
    // The messages for several words take the word count before the address, the others take the
    // address alone. The arguments have to match the message text, so a new message with a count
    // must be added to this test.
    if (id == MB_MSG_NO_COIL_WORDS_WRITE || id == MB_MSG_NO_WORDS_WRITE)
        request->LogError(g_ModbusModule, id, static_cast<int>(words), text);
    else
        request->LogError(g_ModbusModule, id, text);
    return nullptr;
}

CChannelTrans* ModbusTagPLCDevice::ReadOnly(TaskQueueReqTagCommand* request, DataAddressRegs const& address) const
{
    // Discrete inputs and input registers have no write function: a coil or
    // holding register write would change another item at the same offset.
    // Nothing is sent; the write is refused as one to an item that is not
    // writable (access denied; over OPC UA Bad_UserAccessDenied).
    if (request != nullptr) {
        request->SetCompletionCode(TagCompletionAccessDenied);
        // The address as users write it: the register in four digits when it
        // fits ('30005', not the printed form '300005').
        char text[32];
        std::string written = address.GetAddress(text);
        // '300005' has six characters with a zero in second place and becomes '30005'. '312345'
        // stays as it is, because its register needs all five digits.
        if (written.size() >= 6 && written[1] == '0')
            written.erase(1, 1);
        std::string const what = "write to the read-only address '" + written + "'";
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, GetFullName().c_str(), what.c_str());
    }
    return nullptr;
}

// Writes one bit by the best function the device supports: 5 and then 15 for coils, 22 and then 6
// for bits in holding registers. The read-only test comes first, so a read-only address is refused
// whatever functions are enabled.
CChannelTrans* ModbusTagPLCDevice::CreateWriteBitTransaction(TagIdentification const& tag,
                                                             DataAddressRegs const& address, bool value,
                                                             TaskQueueReqTagCommand* request)
{
    if (!address.IsWritable())
        return ReadOnly(request, address);
    if (address.IsBitAddress()) {
        if (SupportsModbusCommand(5))
            return new ModbusTransWriteSingleCoil(Host(), tag, GetProtocol(), m_Unit, address, value, request);
        if (SupportsModbusCommand(15)) {
            // Function 15 takes its coils from packed words. With a count of 1 a single bit is
            // used, and setting all 16 alike makes its position irrelevant. The word lives only
            // until this function returns, so the transaction must not keep the pointer.
            uint16_t const word = value ? 0xFFFF : 0;
            return new ModbusTransWriteMultipleCoils(Host(), tag, GetProtocol(), m_Unit, address, 1, &word,
                                                     request);
        }
        return CannotWrite(request, MB_MSG_NO_BIT_WRITE_COIL, address);
    }
    // Function 22 changes chosen bits inside the device. Function 6 can only write the whole
    // register, so the other 15 bits have to be supplied along with the new one; the flag tells
    // the transaction which way to go.
    if (SupportsModbusCommand(22))
        return new ModbusTransWriteHoldingRegisterBit(Host(), tag, GetProtocol(), m_Unit, address, value, true,
                                                      request);
    if (SupportsModbusCommand(6))
        return new ModbusTransWriteHoldingRegisterBit(Host(), tag, GetProtocol(), m_Unit, address, value, false,
                                                      request);
    return CannotWrite(request, MB_MSG_NO_BIT_WRITE_REGISTER, address);
}

CChannelTrans* ModbusTagPLCDevice::CreateWriteWordTransaction(TagIdentification const& tag,
                                                              DataAddressRegs const& address, unsigned int words,
                                                              uint16_t const* data, TaskQueueReqTagCommand* request)
{
    if (!address.IsWritable())
        return ReadOnly(request, address);
    if (address.IsBitAddress()) {
        // Each word covers 16 coils, so 3 words become a request for 48. Function 5 is no
        // substitute here, as it sets one coil per request.
        if (SupportsModbusCommand(15))
            return new ModbusTransWriteMultipleCoils(Host(), tag, GetProtocol(), m_Unit, address, 16 * words, data,
                                                     request);
        return CannotWrite(request, MB_MSG_NO_COIL_WORDS_WRITE, address, words);
    }
    if (words == 1) {
        // A single register prefers function 6 and falls back to 16 with a count of 1, so it can
        // be written if either is enabled. Several registers need function 16; they are not split
        // into single writes.
        if (SupportsModbusCommand(6))
            return new ModbusTransWriteSingleRegister(Host(), tag, GetProtocol(), m_Unit, address, data[0], request);
        if (SupportsModbusCommand(16))
            return new ModbusTransWriteMultipleRegisters(Host(), tag, GetProtocol(), m_Unit, address, 1, data,
                                                         request);
        return CannotWrite(request, MB_MSG_NO_WORD_WRITE, address);
    }
    if (SupportsModbusCommand(16))
        return new ModbusTransWriteMultipleRegisters(Host(), tag, GetProtocol(), m_Unit, address, words, data,
                                                     request);
    return CannotWrite(request, MB_MSG_NO_WORDS_WRITE, address, words);
}
