/*
 * Keeps a PLC device tag connected to its channel and turns its commands, checks and scans into
 * channel transactions. SetDeviceChannel or SetTransactionQueue supplies the queue, AddTransaction
 * feeds it, and OnTransactionComplete takes results back: a finished communication check moves the
 * device online or offline, and other results go to the data source, then to the base tag. State,
 * quality, text, time, model name and the online flag share m_StateMutex;
 * SyncTagDatabaseFromLocalCache copies them into the tag's data block when something changed. A
 * state must be set before DeviceNowOffline, which hands that quality and time on to the tags. The
 * derived classes add a scan timer and a "SetClock" command.
 */
#include "BaseTagPLCDevice.h"

#include "BaseTagChannel.h"
#include "ChannelTaskActive.h"
#include "ChannelTrans.h"
#include "ChannelTransactionQueue.h"
#include "CompositeValue.h"
#include "DataAddressRegs.h"
#include "ErrorLocation.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "IODataSourceGroupedRegisters.h"
#include "MetadataTagType.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVObject.h"

#include <algorithm>
#include <cstring>

namespace {

// The kit's device fields after the base configuration, by first version.
// Part of the configuration file format: rows never change.
struct DeviceSizeRow {
    unsigned int m_FirstVersion;
    // The total size of the fields from that version on, not an increment: SizeAt assigns it and
    // does not add it up.
    unsigned int m_Size;
};
// The sizes decide where a derived class's fields start, so changing a row would shift every field
// read after it in stored configurations.
constexpr DeviceSizeRow g_PLCDeviceSizes[] = {
    {0, 16}, // CommCheckInterval (8), CommCheckOffset (8)
};
constexpr DeviceSizeRow g_PLCDeviceScannedSizes[] = {
    {0, 16}, // ScanInterval (8), ScanOffset (8)
};

// The last row whose first version is not above version wins, so rows must stand in ascending
// order. With rows {0, 16} and {5, 24}, version 4 would give 16 and version 5 would give 24. No
// matching row gives 0.
template <size_t N>
unsigned int SizeAt(DeviceSizeRow const (&rows)[N], unsigned int version)
{
    unsigned int size = 0;
    for (DeviceSizeRow const& row : rows)
        if (version >= row.m_FirstVersion)
            size = row.m_Size;
    return size;
}

// Copies the bytes out because a field inside the packed configuration block need not be aligned
// for an int64_t.
int64_t ReadDeviceInt64(uint8_t const* bytes)
{
    int64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Run-time data: header (time 0, quality 8), "DeviceState" 10,
// "DeviceStateText" 11 (u16 count, 80 UTF-16 units), "ConnectedModel" 173
// (u16 count, 32 units). Part of the stored state format.
constexpr unsigned int StateOffset = 10;
constexpr unsigned int StateTextOffset = 11;
constexpr unsigned int StateTextUnits = 80;
// 11 + 2 + 2 * 80 = 173, so the field starts at an odd address and has to be written bytewise or
// with memcpy.
constexpr unsigned int ModelOffset = StateTextOffset + 2 + 2 * StateTextUnits;
constexpr unsigned int ModelUnits = 32;
// 173 + 2 + 2 * 32 = 239 bytes.
constexpr unsigned int DeviceDataSize = ModelOffset + 2 + 2 * ModelUnits;

// An inline text field: the count, then the UTF-16 units (ASCII and Latin-1
// as they are, other bytes of UTF-8 sequences dropped), cut to units.
void PutDeviceText(uint8_t* field, std::string const& text, unsigned int units)
{
    // Clearing the whole field first removes the rest of a longer earlier text and leaves the high
    // byte of each unit zero, so the loop only has to write low bytes.
    std::memset(field, 0, 2 + 2 * units);
    uint16_t count = 0;
    for (size_t i = 0; i < text.size() && count < units; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        // A skipped byte does not advance count, so the kept characters close up and the limit
        // applies to units written, not bytes read.
        if (c >= 0x80)
            continue;
        field[2 + 2 * count] = c;
        ++count;
    }
    // The count goes in last because only the loop knows how many units were kept; it never
    // exceeds units.
    std::memcpy(field, &count, sizeof count);
}

} // namespace

BaseTagPLCDevice::BaseTagPLCDevice(TagCreationContext& context)
    : CBaseTag(context), m_pData(context.m_pData), m_CommCheckTimer(this)
{}

BaseTagPLCDevice::~BaseTagPLCDevice() = default;

// Also the offset at which a derived class's own fields begin; BaseTagPLCDeviceScanned reads its
// part from here.
unsigned int BaseTagPLCDevice::GetPLCDeviceConfigSize(unsigned int version)
{
    return GetSizeOfTagBaseConfigStr(version) + SizeAt(g_PLCDeviceSizes, version);
}

unsigned int BaseTagPLCDevice::GetPLCDeviceDataSize()
{
    return DeviceDataSize;
}

void BaseTagPLCDevice::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    unsigned int const version = configuration.GetVersion();
    // A block too short for the device fields leaves the interval and offset as they were, and the
    // timer is then set up again with those values.
    if (configuration.GetSize() >= GetPLCDeviceConfigSize(version)) {
        uint8_t const* part = configuration.GetTagConfiguration() + GetSizeOfTagBaseConfigStr(version);
        m_CommCheckIntervalMs = ReadDeviceInt64(part);
        m_CommCheckOffsetMs = ReadDeviceInt64(part + 8);
    }
    ConfigureCommCheckTimer();
}

void BaseTagPLCDevice::ConfigureCommCheckTimer()
{
    AddTagTimer(m_CommCheckTimer);
    m_CommCheckTimer.ChangeTimerConfiguration(m_CommCheckIntervalMs, m_CommCheckOffsetMs);
}

// The device owns the source through m_pDataSource; m_pGroupedDataSource is a second, non-owning
// pointer to the same object. It has to be taken before the move, after which source is empty.
void BaseTagPLCDevice::SetDeviceIODataSource(std::unique_ptr<IODataSourceGroupedRegisters> source)
{
    m_pGroupedDataSource = source.get();
    m_pDataSource = std::move(source);
}

void BaseTagPLCDevice::SetDeviceOtherIODataSource(std::unique_ptr<IODataSource> source)
{
    // The assignment below destroys the previous source, so the grouped pointer must not outlive
    // it.
    m_pGroupedDataSource = nullptr;
    m_pDataSource = std::move(source);
}

IODataSource* BaseTagPLCDevice::GetIODataSource()
{
    return m_pDataSource.get();
}

// --- the channel ---------------------------------------------------------------

bool BaseTagPLCDevice::SetDeviceChannel(std::string const&, CBaseTagChannel* channel)
{
    if (channel == nullptr)
        return false;
    // A device hangs on one channel at a time: it leaves the old one before joining the new.
    // Setting the same channel again skips the detach but still runs the attach and picks up the
    // queue afresh.
    if (m_pChannel != nullptr && m_pChannel != channel)
        m_pChannel->DetachChild(this);
    m_pChannel = channel;
    channel->AttachChild(this);
    // A queue given by SetTransactionQueue outlasts a change of channel. Otherwise the queue comes
    // from the channel's task, and a channel without an active task yields none, so AddTransaction
    // fails what it is given. Clearing m_pHost makes the collection the host again.
    if (!m_bOwnQueue) {
        auto* active = dynamic_cast<CChannelTaskActive*>(channel->GetChannelTask());
        m_pQueue = active != nullptr ? &active->GetTransactionQueue() : nullptr;
        m_pHost = nullptr;
    }
    if (!IsAttachedToOnlineChannel())
        SetDeviceStateWaitForConnection();
    return true;
}

// A queue that is not null becomes the device's own: SetDeviceChannel and RemoveFromParent then
// leave it alone, and the device counts as attached to an online channel. Passing null ends this,
// and the device has no queue until SetDeviceChannel next takes one from a channel. Neither
// pointer is owned.
void BaseTagPLCDevice::SetTransactionQueue(ChannelTransactionQueue* queue, TransactionHost* host)
{
    m_pQueue = queue;
    m_pHost = host;
    m_bOwnQueue = queue != nullptr;
}

TransactionHost& BaseTagPLCDevice::GetTransactionHost() const
{
    return m_pHost != nullptr ? *m_pHost : static_cast<TransactionHost&>(GetCollection());
}

// A device with its own queue does not depend on a channel's state and so counts as online here
// even with no channel. This speaks of the channel only; whether the device itself answers is
// IsDeviceOnline.
bool BaseTagPLCDevice::IsAttachedToOnlineChannel() const
{
    if (m_bOwnQueue)
        return true;
    if (m_pChannel == nullptr || m_pChannel->GetChannelTask() == nullptr)
        return false;
    return m_pChannel->GetChannelTask()->GetChannelState() == ChannelStateOnline;
}

void BaseTagPLCDevice::AddTransaction(CChannelTrans* transaction, int priority)
{
    if (transaction == nullptr)
        return;
    // Without a queue the transaction is not dropped: it is failed, completed and delivered to its
    // host, so whoever waits for it gets a result through the usual path. The failure has to be
    // recorded before the completion.
    if (m_pQueue == nullptr) {
        transaction->FailTransaction(TagCompletionNotRunning, "The device is not attached to a channel");
        transaction->CompleteTransaction();
        transaction->GetTransactionHost().DeliverCompletedTransaction(transaction);
        return;
    }
    m_pQueue->AddTransaction(transaction, priority);
}

void BaseTagPLCDevice::RemoveFromParent(TagConfigChangeReason reason)
{
    if (m_pChannel != nullptr)
        m_pChannel->DetachChild(this);
    m_pChannel = nullptr;
    if (!m_bOwnQueue)
        m_pQueue = nullptr;
    // Forgetting the check lets a new one start after the next attach; a late completion of the
    // old one no longer matches in OnTransactionComplete and cannot put the device online.
    m_pCommCheck = nullptr;
    if (m_pDataSource)
        m_pDataSource->CancelIODataSourceReadTransactions();
    // Must come before DeviceNowOffline, which reads the quality and time just set and passes them
    // to the tags. The other way round the tags would show the quality of the previous state.
    SetDeviceStateWaitForConnection();
    DeviceNowOffline();
    CBaseTag::RemoveFromParent(reason);
}

void BaseTagPLCDevice::OnParentChange(TagConfigChangeReason reason)
{
    // Starts a check at once rather than waiting for the timer, provided the channel is up and the
    // device is not yet online.
    if (IsAttachedToOnlineChannel() && !IsDeviceOnline())
        BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Parent change");
    CBaseTag::OnParentChange(reason);
}

// --- state -----------------------------------------------------------------------

void BaseTagPLCDevice::SetDeviceState(int state, uint16_t quality, std::string const& text)
{
    // A device without a task has no task clock, so the system time stands in. The time is taken
    // before the lock to keep the locked part short.
    CZVTimestamp const now = GetTask() != nullptr ? GetTask()->GetClock().Now() : CZVTimestamp::UTCNow();
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // Repeating the same state, quality and text changes nothing, so m_StateTime stays the time
    // the state began and no needless copy goes to the tag database. Ten failed checks with one
    // error text keep the time of the first.
    if (state == m_State && quality == m_Quality && text == m_StateText)
        return;
    m_State = state;
    m_Quality = quality;
    m_StateText = text;
    m_StateTime = now;
    m_bDataChanged = true;
}

void BaseTagPLCDevice::SetDeviceStateOffline()
{
    SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, "Offline");
}

void BaseTagPLCDevice::SetDeviceStateWaitForConnection()
{
    SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityWaiting, "Waiting for connection");
}

void BaseTagPLCDevice::SetDeviceStateTransactionFailed(std::string const& text)
{
    SetDeviceState(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, text);
}

// SetDeviceState takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so
// the online flag is changed in a separate locked block afterwards.
void BaseTagPLCDevice::DeviceNowOnline()
{
    SetDeviceState(PLCDeviceStateOnline, PLCDeviceQualityGood, "Online");
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        changed = !m_bOnline;
        m_bOnline = true;
    }
    // The log and the hook run only on a real change from offline to online, and outside the lock,
    // so OnChangeOnlineState may call the locked getters such as IsDeviceOnline without deadlock.
    if (changed) {
        PrintLog(DriverLogTransactions, "Device is now online");
        OnChangeOnlineState(true);
    }
}

// Does not set a state itself: the caller sets the one that explains the loss first, as
// OnTransactionComplete and RemoveFromParent do. Quality and time are copied under the lock and
// used after it is released.
void BaseTagPLCDevice::DeviceNowOffline()
{
    bool changed;
    uint16_t quality;
    CZVTimestamp time;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        changed = m_bOnline;
        m_bOnline = false;
        quality = m_Quality;
        time = m_StateTime;
    }
    // The tags read through the device show why they are not read.
    if (m_pDataSource)
        m_pDataSource->UpdateTagQuality(quality, time);
    if (changed) {
        PrintLog(DriverLogTransactions, "Device is now offline");
        OnChangeOnlineState(false);
    }
}

bool BaseTagPLCDevice::IsDeviceOnline() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_bOnline;
}

int BaseTagPLCDevice::GetDeviceState() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_State;
}

uint16_t BaseTagPLCDevice::GetDeviceQuality() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_Quality;
}

std::string BaseTagPLCDevice::GetDeviceStateText() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_StateText;
}

void BaseTagPLCDevice::SetConnectedModelName(std::string const& name)
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // A new name marks the data as changed but leaves m_StateTime alone, as the state itself did
    // not change.
    if (name != m_ModelName) {
        m_ModelName = name;
        m_bDataChanged = true;
    }
}

std::string BaseTagPLCDevice::GetConnectedModelName() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_ModelName;
}

// Sets state, quality and text only. The online flag and the quality of the tags read through the
// device are the business of DeviceNowOffline.
void BaseTagPLCDevice::ReportConfigError(std::string const& text)
{
    PrintLog(1, "Configuration error: %s", text.c_str());
    SetDeviceState(PLCDeviceStateConfigError, PLCDeviceQualityConfigError, text);
}

void BaseTagPLCDevice::SyncTagDatabaseFromLocalCache()
{
    if (m_pData == nullptr)
        return;
    std::vector<uint8_t> bytes(DeviceDataSize, 0);
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (!m_bDataChanged)
            return;
        // Cleared in the same locked block that copies the fields. A change made after the unlock
        // sets the flag again and goes out with the next sync, so none is lost.
        m_bDataChanged = false;
        int64_t const ms = m_StateTime.GetVMTimeMS();
        std::memcpy(bytes.data(), &ms, sizeof ms);
        std::memcpy(bytes.data() + 8, &m_Quality, sizeof m_Quality);
        bytes[StateOffset] = static_cast<uint8_t>(m_State);
        PutDeviceText(bytes.data() + StateTextOffset, m_StateText, StateTextUnits);
        PutDeviceText(bytes.data() + ModelOffset, m_ModelName, ModelUnits);
    }
    // The block may be smaller than the 239 bytes built here; the copy is then cut to fit instead
    // of writing past its end.
    unsigned int const size = std::min<unsigned int>(m_pData->GetSize(), DeviceDataSize);
    m_pData->UpdateData(0, bytes.data(), size);
}

// Each getter locks on its own, so the lines may come from slightly different moments if the state
// changes while the report is built.
void BaseTagPLCDevice::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    report.AddStatus("Device State", "%d", GetDeviceState());
    report.AddZVString("State", GetDeviceStateText());
    report.AddZVString("Online", IsDeviceOnline() ? "Yes" : "No");
    std::string const model = GetConnectedModelName();
    report.AddZVString("Connected Model", model.empty() ? "Unknown" : model);
    report.AddZVString("Channel", m_pChannel != nullptr ? m_pChannel->GetFullName() : "None");
}

// --- communication check ------------------------------------------------------------

bool BaseTagPLCDevice::BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first,
                                                 std::string const& reason)
{
    if (!CanQueueTagCommand(request))
        return false;
    CChannelTrans* transaction = CreateCommCheckTransaction(request, first);
    if (transaction == nullptr)
        return false;
    PrintLog(DriverLogTransactions, "Communication check: %s", reason.c_str());
    // Set before the transaction is queued, so that even an immediate completion finds its match
    // in OnTransactionComplete. Set afterwards, the pointer could stay behind and block every
    // later check through BeginCommCheckTransactionIfNotAlreadyInProgress.
    m_pCommCheck = transaction;
    AddTransaction(transaction, PLCDevicePriorityCommCheck);
    return true;
}

bool BaseTagPLCDevice::BeginCommCheckTransactionIfNotAlreadyInProgress(TaskQueueReqTagCommand* request,
                                                                       std::string const& reason)
{
    // One check at a time: a timer slot that falls into a running check is skipped, not queued
    // behind it. False therefore means either that a check is under way or that none could be
    // started.
    if (m_pCommCheck != nullptr)
        return false;
    return BeginCommCheckTransaction(request, false, reason);
}

CChannelTrans* BaseTagPLCDevice::CreateCommCheckTransaction(TaskQueueReqTagCommand*, bool)
{
    // No check exists at this level; the null makes BeginCommCheckTransaction return false without
    // queueing anything.
    return nullptr;
}

void BaseTagPLCDevice::OnTimeout(CTimerEntry* entry, CZVTimestamp const&, int)
{
    if (entry == &m_CommCheckTimer)
        BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Timer");
}

void BaseTagPLCDevice::OnTransactionComplete(CChannelTrans* transaction)
{
    if (transaction == m_pCommCheck) {
        // Cleared before the state changes, so that code run from OnChangeOnlineState can already
        // start a new check.
        m_pCommCheck = nullptr;
        if (transaction->IsSuccess()) {
            DeviceNowOnline();
        } else {
            // State first, then offline, so the tags receive the quality of this failure and not
            // that of the state before.
            SetDeviceStateTransactionFailed(transaction->GetErrorText());
            DeviceNowOffline();
        }
        return;
    }
    // The data source gets the first look at anything but the check and returns true for its own
    // reads; the rest, such as command writes, falls through to the base class.
    if (m_pDataSource && m_pDataSource->ProcessIODataSourceCompletedTransaction(transaction))
        return;
    CBaseTag::OnTransactionComplete(transaction);
}

// Asks only for a queue, not for an online device, because the communication check has to run
// while the device is offline. The request may be null, as it is for checks started by the timer.
bool BaseTagPLCDevice::CanQueueTagCommand(TaskQueueReqTagCommand* request) const
{
    if (m_pQueue != nullptr)
        return true;
    if (request != nullptr)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NOT_ATTACHED, GetFullName().c_str());
    return false;
}

bool BaseTagPLCDevice::CanProcessTagCommand(TaskQueueReqTagCommand* request) const
{
    if (!CanQueueTagCommand(request))
        return false;
    if (IsDeviceOnline())
        return true;
    // The same failure as a read of the device reports (no communication),
    // not a generic one.
    if (request != nullptr) {
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_OFFLINE, GetFullName().c_str());
        // Callers follow with SetCompletionCodeUnlessSet, so this more precise code survives their
        // general TagCompletionFailed.
        request->SetCompletionCode(TagCompletionCommunicationFailure);
    }
    return false;
}

// DirectWrite asks here, while "SetClock" asks CanProcessTagCommand directly; a rule added here
// would not reach "SetClock".
bool BaseTagPLCDevice::CanProcessWriteTagCommand(TaskQueueReqTagCommand* request) const
{
    return CanProcessTagCommand(request);
}

void BaseTagPLCDevice::GetChannelDataSourceText(MetadataTagMemoryLayout const& layout,
                                                TagConfiguration const& configuration, CTextOutput& out)
{
    std::string name;
    // A layout without the field leaves name empty and so reads the same as an unconfigured
    // channel: "No Channel".
    if (MetadataTagMemoryLayout::Field const* field = layout.FindField("Channel"))
        configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), name);
    if (name.empty())
        out.WriteString("No Channel");
    else
        out.Print("Channel '%s'", name.c_str());
}

bool BaseTagPLCDevice::IsChannelOfType(TagFunctionConfiguration const& tag, MetadataTagMemoryLayout const& layout,
                                       MetadataTagType const& channelType)
{
    MetadataTagMemoryLayout::Field const* field = layout.FindField("Channel");
    if (tag.m_pObject == nullptr || tag.m_pConfiguration == nullptr || field == nullptr)
        return false;
    std::string name;
    tag.m_pConfiguration->LookupWString(tag.m_pConfiguration->GetPointerAt(field->m_Offset), name);
    CZVObject const* channel = name.empty() ? nullptr : tag.m_pObject->LookupReference(CValue(name.c_str(), ET_WSTRING));
    if (channel == nullptr)
        return false;
    // Walks from the channel's own type up through its base classes, so a type derived from
    // channelType also matches. Types are compared by address, not by name.
    for (CZVObjectType const* type = channel->GetZVObjectType(); type != nullptr; type = type->GetBaseClass())
        if (type == &channelType)
            return true;
    return false;
}

// --- device slots -----------------------------------------------------------------

void BaseTagPLCDevice::OnChangeOnlineState(bool) {}

unsigned int BaseTagPLCDevice::GetProtocolOverheadEstimate()
{
    return 16;
}

int BaseTagPLCDevice::GetPLCAddressSchemeType()
{
    return DataAddressRegs::AddressSchemeModbus;
}

// The caller owns the returned address; ParseCommandAddress puts it straight into a unique_ptr. On
// a failed parse the local unique_ptr frees the partly filled object and null is returned.
DataAddressRegs* BaseTagPLCDevice::ParsePLCDataAddress(CTextInput& in)
{
    std::unique_ptr<DataAddressRegs> address(DataAddressRegs::CreateDataAddressFromAddressSchemeType(
        static_cast<DataAddressRegs::AddressSchemeType>(GetPLCAddressSchemeType())));
    if (!address || !address->ParseAddress(in))
        return nullptr;
    return address.release();
}

bool BaseTagPLCDevice::MultiRegisterDataIsBigEndian()
{
    return true;
}

int BaseTagPLCDevice::GetReadTransactionType()
{
    return PLCReadWordsOrBits;
}

namespace {

// Returns null in every case so that a factory can log and refuse in one statement;
// QueueCommandTransaction turns that null into a failed request. Without a request there is nobody
// to tell and nothing is logged.
CChannelTrans* DeviceCannotDo(BaseTagPLCDevice const& device, TaskQueueReqTagCommand* request, char const* what)
{
    if (request != nullptr)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, device.GetFullName().c_str(), what);
    return nullptr;
}

} // namespace

// This and the five factories after it refuse at this level, each naming the operation in the
// logged error, so a device reports exactly which transaction it does not have.
CChannelTrans* BaseTagPLCDevice::CreateReadByteTransaction(TagIdentification const&, DataAddressRegs const&, int,
                                                           TaskQueueReqTagCommand* request)
{
    return DeviceCannotDo(*this, request, "read bytes");
}

CChannelTrans* BaseTagPLCDevice::CreateReadWordTransaction(TagIdentification const&, DataAddressRegs const&, int,
                                                           TaskQueueReqTagCommand* request)
{
    return DeviceCannotDo(*this, request, "read words");
}

CChannelTrans* BaseTagPLCDevice::CreateWriteBitTransaction(TagIdentification const&, DataAddressRegs const&, bool,
                                                           TaskQueueReqTagCommand* request)
{
    return DeviceCannotDo(*this, request, "write bits");
}

CChannelTrans* BaseTagPLCDevice::CreateWriteByteTransaction(TagIdentification const&, DataAddressRegs const&,
                                                            unsigned int, uint8_t const*,
                                                            TaskQueueReqTagCommand* request)
{
    return DeviceCannotDo(*this, request, "write bytes");
}

CChannelTrans* BaseTagPLCDevice::CreateWriteWordTransaction(TagIdentification const&, DataAddressRegs const&,
                                                            unsigned int, uint16_t const*,
                                                            TaskQueueReqTagCommand* request)
{
    return DeviceCannotDo(*this, request, "write words");
}

CChannelTrans* BaseTagPLCDevice::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int)
{
    return DeviceCannotDo(*this, request, "set its clock");
}

uint16_t BaseTagPLCDevice::OnReadTransactionFailed(CChannelTrans const& transaction)
{
    // The device answered: a refused item (a mistyped address) is no loss of
    // communication, and its tags say why as a write of them would.
    return transaction.GetCompletionCode() == TagCompletionDeviceError ? PLCDeviceQualityDeviceFailure
                                                                       : PLCDeviceQualityCommFailure;
}

// 125 words of 16 bits are 250 bytes, the same amount of data as the 2000 bits of GetMaxReadBits.
unsigned int BaseTagPLCDevice::GetMaxReadWords()
{
    return 125;
}

unsigned int BaseTagPLCDevice::GetMaxReadBits()
{
    return 2000;
}

// --- commands ------------------------------------------------------------------------

std::unique_ptr<DataAddressRegs> BaseTagPLCDevice::ParseCommandAddress(TaskQueueReqTagCommand* request)
{
    std::string text;
    // Only a text that does not parse is logged below with the device's name. In both cases the
    // caller sees null and must set the completion code itself.
    if (!request->GetInputArgAsString(0, text))
        return nullptr;
    TextInputZVString in(text, "Address");
    std::unique_ptr<DataAddressRegs> address(ParsePLCDataAddress(in));
    if (!address)
        request->LogError(g_DriverKitModule, DK_MSG_DEVICE_INVALID_ADDRESS, GetFullName().c_str(), text.c_str());
    return address;
}

// True means queued, and the request is then completed by its transaction. ExecuteTagCommand
// reports the opposite, true for complete now, which is why callers return the negated result.
bool BaseTagPLCDevice::QueueCommandTransaction(TaskQueueReqTagCommand* request, CChannelTrans* transaction)
{
    if (transaction == nullptr) {
        request->FailUnlessRefused();
        return false;
    }
    AddTransaction(transaction, PLCDevicePriorityWrite);
    return true;
}

namespace {

enum DirectWriteKind { DirectWriteBitKind, DirectWriteWordKind, DirectWriteByteKind };

// The values of a write's data argument: an array of the element type, or
// one number.
template <typename T>
bool ReadDataArgument(TaskQueueReqTagCommand* request, ElementaryType elementType, std::vector<T>& out)
{
    CValue* argument = request->GetInputArg(1);
    if (argument == nullptr)
        return false;
    // An array is copied bit for bit without conversion, so its byte length must match the element
    // size exactly. Three elements for a word write need 6 bytes; three 32-bit elements have 12
    // and are refused, as is an empty array.
    if (argument->GetType() == ET_COMPOSITE) {
        CCompositeValue const* array = argument->GetCompositeValue();
        if (array == nullptr || array->GetElementCount() == 0 ||
            array->GetDataLength() != array->GetElementCount() * sizeof(T))
            return false;
        out.resize(array->GetElementCount());
        std::memcpy(out.data(), array->GetData(), array->GetDataLength());
        return true;
    }
    if (!request->ChangeInputArgType(1, elementType))
        return false;
    long long value = 0;
    ErrorLocationNull where;
    // The argument is fetched again because ChangeInputArgType has converted it since the pointer
    // above was taken.
    if (!request->GetInputArg(1)->GetIntegerValue(request->GetErrorLog(), where, value))
        return false;
    out.assign(1, static_cast<T>(value));
    return true;
}

} // namespace

// Returns true when the request is already complete, which covers each refusal before a
// transaction exists, and false once a transaction is queued. Access is checked first, so an
// offline device is reported as such even when the address is wrong too.
bool BaseTagPLCDevice::DirectWrite(TaskQueueReqTagCommand* request, int kind)
{
    if (!CanProcessWriteTagCommand(request)) {
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    std::unique_ptr<DataAddressRegs> address = ParseCommandAddress(request);
    if (!address) {
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    CChannelTrans* transaction = nullptr;
    if (kind == DirectWriteBitKind) {
        bool value = false;
        if (!request->GetInputArgAsBool(1, value)) {
            // A number that is no Boolean keeps its own code (out of range).
            if (request->GetCompletionCode() != TagCompletionOutOfRange)
                request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
        transaction = CreateWriteBitTransaction(GetIdentification(), *address, value, request);
    } else if (kind == DirectWriteWordKind) {
        std::vector<uint16_t> words;
        if (!ReadDataArgument(request, ET_WORD, words)) {
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_BAD_ARGUMENT, GetFullName().c_str());
            request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
        // words and address live only inside this call while the transaction runs later from the
        // queue, so a factory has to copy what it needs. The same holds for bytes below.
        transaction = CreateWriteWordTransaction(GetIdentification(), *address,
                                                 static_cast<unsigned int>(words.size()), words.data(), request);
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadDataArgument(request, ET_BYTE, bytes)) {
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_BAD_ARGUMENT, GetFullName().c_str());
            request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
        transaction = CreateWriteByteTransaction(GetIdentification(), *address,
                                                 static_cast<unsigned int>(bytes.size()), bytes.data(), request);
    }
    // Queued: the transaction completes the request; else it is complete now
    // with what the factory logged.
    return !QueueCommandTransaction(request, transaction);
}

bool BaseTagPLCDevice::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (request->IsFunction("DirectWriteBit"))
        return DirectWrite(request, DirectWriteBitKind);
    if (request->IsFunction("DirectWriteWord"))
        return DirectWrite(request, DirectWriteWordKind);
    if (request->IsFunction("DirectWriteByte"))
        return DirectWrite(request, DirectWriteByteKind);
    return CBaseTag::ExecuteTagCommand(request);
}

// --- scanned ---------------------------------------------------------------------

BaseTagPLCDeviceScanned::BaseTagPLCDeviceScanned(TagCreationContext& context)
    : BaseTagPLCDevice(context), m_ScanTimer(this)
{}

BaseTagPLCDeviceScanned::~BaseTagPLCDeviceScanned() = default;

unsigned int BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(unsigned int version)
{
    return GetPLCDeviceConfigSize(version) + SizeAt(g_PLCDeviceScannedSizes, version);
}

void BaseTagPLCDeviceScanned::ChangeConfiguration(TagConfigChangeReason reason,
                                                  TagConfiguration const& configuration)
{
    BaseTagPLCDevice::ChangeConfiguration(reason, configuration);
    unsigned int const version = configuration.GetVersion();
    // A block that ends before the scan fields leaves the scan timer untouched. In a full block
    // the interval stands 16 bytes after the end of the base configuration and the offset 24 bytes
    // after it.
    if (configuration.GetSize() >= GetPLCDeviceScannedConfigSize(version)) {
        uint8_t const* part = configuration.GetTagConfiguration() + GetPLCDeviceConfigSize(version);
        ConfigureScanTimer(ReadDeviceInt64(part), ReadDeviceInt64(part + 8));
    }
}

void BaseTagPLCDeviceScanned::ConfigureScanTimer(int64_t intervalMs, int64_t offsetMs)
{
    AddTagTimer(m_ScanTimer);
    m_ScanTimer.ChangeTimerConfiguration(intervalMs, offsetMs);
}

void BaseTagPLCDeviceScanned::OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason)
{
    // Other timers, among them the communication check, belong to the base class; without this
    // call the check would never run on a scanned device.
    if (entry != &m_ScanTimer) {
        BaseTagPLCDevice::OnTimeout(entry, slotTime, reason);
        return;
    }
    // An offline device skips the slot rather than piling up reads bound to fail. Scanning resumes
    // by itself at the first slot after a successful communication check.
    if (IsDeviceOnline() && GetIODataSource() != nullptr)
        GetIODataSource()->StartIODataSourceReadTransactions(nullptr);
}

// --- with set clock ----------------------------------------------------------------

BaseTagPLCDeviceWithSetClock::BaseTagPLCDeviceWithSetClock(TagCreationContext& context)
    : BaseTagPLCDeviceScanned(context)
{}

BaseTagPLCDeviceWithSetClock::~BaseTagPLCDeviceWithSetClock() = default;

bool BaseTagPLCDeviceWithSetClock::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("SetClock"))
        return BaseTagPLCDeviceScanned::ExecuteTagCommand(request);
    if (!CanProcessTagCommand(request)) {
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    bool localTime = false;
    // The argument is optional: without it localTime stays false and 0 is passed on. An argument
    // that is present but is no Boolean fails the command instead of falling back to the default.
    if (request->GetInputArgCount() > 0 && !request->GetInputArgAsBool(0, localTime)) {
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    return !QueueCommandTransaction(request, CreateSetClockTransaction(request, localTime ? 1 : 0));
}
