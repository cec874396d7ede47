/*
 * Represents one DNP3 outstation: it polls, takes unsolicited data, sends controls and transfers
 * files. Work goes out as transactions on the channel's queue and comes back through
 * OnTransactionComplete, which sorts results by transaction type; object data then passes through
 * the parser to the On...Value callbacks and on to the data source. A restart transaction brings
 * the outstation on line, after which file writes, polls and unsolicited settings follow. Pending
 * count and timer states are collected in m_Data and copied to the tag's data block later. Link
 * numbers keep the result of a check begun on an old connection from changing the present state.
 */
#include "DNP3TagOutstation.h"

#include "DNP3IODataSource.h"
#include "DNP3DeviceErrors.h"
#include "DNP3Module.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3TagChannel.h"
#include "DNP3TagChannelTCP.h"
#include "DNP3Trans.h"
#include "DNP3TransFile.h"
#include "BaseTagChannel.h"
#include "ChannelTask.h"
#include "ChannelTransactionQueue.h"
#include "CompositeValue.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "IORxFrameByteArray.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "ZVModule.h"
#include "DriverDNP3.h"
#include "MetadataTagBase.h"
#include "OutputLog.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

char const* const OutstationHelp = "/drivers/dnp3/dnp3-tag-outstation.html";
constexpr unsigned int OutstationVersion = 346;

// Command rights and flags as the clients get them.
constexpr unsigned int FileCommandRight = 6;
constexpr unsigned int FileCommandFlags = 16;
// Argument words of the byte-array arguments: the data travels to the
// outstation / comes back in the argument.
constexpr uint16_t SourceBytesWord = 2;
constexpr uint16_t ReturnedBytesWord = 6;
// The right the file and activation commands need.
constexpr uint32_t FileCommandUserRight = 64;
// The events of the file queue and the activations.
constexpr uint16_t FileEventSeverity = 4;
constexpr uint8_t FileEventCategory = 0;
// Driver log levels of the tag's lines.
constexpr int LogLevelQueue = 8;
constexpr int LogLevelParseError = 6;
// Matches the test for a level above 10 in the value callbacks.
constexpr int LogLevelValues = 11;

// IIN2 bit 3: the outstation's event buffer overflowed.
constexpr unsigned BitEventBufferOverflow = 11;

// Lines of a kit helper's log into the tag's log.
class OutstationLogSink : public COutputLog {
public:
    explicit OutstationLogSink(CBaseTag& tag) : m_Tag(tag) {}
    // Lines have already gone to the tag's log by then, so there is nothing to clear.
    void Clear() override {}
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        // The precision limits output to the given length, so the text needs no terminating null.
        m_Tag.PrintLog(1, "%.*s", static_cast<int>(length), text);
    }

private:
    CBaseTag& m_Tag;
};

// Indexed like m_Timers: 0 to 2 are classes 1 to 3, and 3 is the integrity poll.
char const* const TimerLabels[4] = {"Class 1 Poll Timer", "Class 2 Poll Timer", "Class 3 Poll Timer",
                                    "Integrity Poll Timer"};
// Offsets in the outstation's data part: the pending count, then a 16-byte
// record per timer.
constexpr unsigned PendingCountOffset = 0;
// Record n starts at 4 + 16 * n, so the four records begin at 4, 20, 36 and 52 and end at 68.
constexpr unsigned TimerRecordOffset = 4;

CValue Time(long long milliseconds)
{
    return CValue(milliseconds, ET_TIME);
}

void PrintOutstationDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    // Gives text such as "Address 1, " followed by what the base writes for the channel.
    TagConfigurationFields const fields(*configuration, MetadataDNP3TagDevice());
    out.Print("Address %d, ", static_cast<int>(fields.Uint16("OutstationAddress")));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *configuration, out);
}

// "WriteFileCancel" is offered while file writes wait.
bool PendingWritesExist(unsigned int, CZVObject*, MetadataTagDataLayout const* layout, unsigned char const* data)
{
    // With no layout or no data the count is unknown, and the command is then not offered.
    if (layout == nullptr || data == nullptr)
        return false;
    for (MetadataTagMemoryLayout::Field const& field : layout->GetFields())
        if (field.m_Name == "PendingWriteFileCount") {
            uint32_t count = 0;
            // Copied bytewise because the field's address in the data block need not be aligned
            // for a 32-bit read.
            std::memcpy(&count, data + field.m_Offset, sizeof count);
            return count != 0;
        }
    return false;
}

// The properties follow the order of m_Data, the pending count first and then the timers for class
// 1, 2, 3 and integrity. A change to one calls for the same change to the other.
struct OutstationDataType {
    MetadataTagType m_Type{g_DriverDNP3Module,  "DNP3TagOutstationData", 100, MetadataTagPLCDeviceData(), nullptr,
                           DNP3_MSG_OUTSTATION, OutstationHelp,          0};
    CZVObjPropertyType m_PendingWrites{m_Type, "PendingWriteFileCount", 100, &g_PropGroupData, 6326, 0xC, ET_UDINT};
    CMetadataTagTimer m_Class1Timer{m_Type, 100, "Class1PollTimer", 1};
    CMetadataTagTimer m_Class2Timer{m_Type, 100, "Class2PollTimer", 1};
    CMetadataTagTimer m_Class3Timer{m_Type, 100, "Class3PollTimer", 1};
    CMetadataTagTimer m_IntegrityTimer{m_Type, 100, "IntegrityPollTimer", 1};
};

// One class's three properties.
struct ClassPollProperties {
    // For n = 1 and firstId 6307 this makes "Class1DataPoll", "Class1DataPollInterval" and
    // "Class1DataPollOffset" with ids 6307 to 6309. Interval and offset also carry the condition
    // "Class1DataPoll <> 1", so they depend on the mode chosen.
    ClassPollProperties(MetadataTagType& type, CZVObjPropertyGroup* group, int n, unsigned int firstId,
                        long long intervalMs)
        : m_Names{"Class" + std::to_string(n) + "DataPoll", "Class" + std::to_string(n) + "DataPollInterval",
                  "Class" + std::to_string(n) + "DataPollOffset", "Class" + std::to_string(n) + "DataPoll <> 1"},
          m_Mode(type, m_Names[0].c_str(), OutstationVersion, group, firstId, 0x1, CValue(static_cast<unsigned char>(0)),
                 3, static_cast<unsigned>(DNP3_MSG_POLL_SOLICITED), static_cast<unsigned>(DNP3_MSG_POLL_UNSOLICITED),
                 static_cast<unsigned>(DNP3_MSG_POLL_BOTH)),
          m_Interval(type, m_Names[1].c_str(), OutstationVersion, group, firstId + 1, 0x1, m_Names[3].c_str(),
                     Time(intervalMs)),
          m_Offset(type, m_Names[2].c_str(), OutstationVersion, group, firstId + 2, 0x1, m_Names[3].c_str(), Time(0))
    {
    }
    // The property model keeps the name pointers: the texts live here.
    std::string m_Names[4];
    // The three properties must stay below m_Names, since members are built in declaration order
    // and these constructors take pointers into its strings. For the same reason an object of this
    // type must stay where it was built: a copy would still point at the old strings.
    CZVObjPropertyTypeEnum m_Mode;
    CZVObjPropertyType m_Interval;
    CZVObjPropertyType m_Offset;
};

// m_Type and m_Groups precede the members that use them. This object is built once, inside
// MetadataDNP3TagDevice, and stays in place, as the name pointers in its class properties need.
struct OutstationType {
    MetadataTagType m_Type{g_DriverDNP3Module, "DNP3TagOutstation", OutstationVersion, MetadataTagPLCDevice(),
                           &DNP3Driver(),      DNP3_MSG_OUTSTATION, OutstationHelp,    131};
    DNP3PropertyGroups& m_Groups = DNP3Groups();
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", OutstationVersion, &g_PropGroupProperties, 6302, 0x201,
                                    "DNP3Channel"};
    CZVObjPropertyType m_Address{m_Type, "OutstationAddress", OutstationVersion, &g_PropGroupProperties, 6303, 0x401,
                                 CValue(static_cast<unsigned short>(1))};
    // Select & Operate by default; any stored value but 1 selects before
    // operating.
    CZVObjPropertyTypeEnum m_ControlType{m_Type,
                                         "ControlType",
                                         OutstationVersion,
                                         &g_PropGroupProperties,
                                         6321,
                                         0x1,
                                         CValue(static_cast<unsigned char>(0)),
                                         2,
                                         static_cast<unsigned>(DNP3_MSG_CONTROL_SELECT_OPERATE),
                                         static_cast<unsigned>(DNP3_MSG_CONTROL_DIRECT_OPERATE)};
    // The ids run on in steps of three, 6307, 6310 and 6313, one block per class. The default
    // intervals are 5, 10 and 30 seconds, against one hour for the integrity poll.
    ClassPollProperties m_Class1{m_Type, &m_Groups.m_Class1, 1, 6307, 5000};
    ClassPollProperties m_Class2{m_Type, &m_Groups.m_Class2, 2, 6310, 10000};
    ClassPollProperties m_Class3{m_Type, &m_Groups.m_Class3, 3, 6313, 30000};
    CZVObjPropertyType m_IntegrityInterval{m_Type, "IntegrityPollInterval", OutstationVersion, &m_Groups.m_Integrity,
                                           6319, 0x1, Time(3600000)};
    CZVObjPropertyType m_IntegrityOffset{m_Type, "IntegrityPollOffset", OutstationVersion, &m_Groups.m_Integrity,
                                         6320, 0x1, Time(0)};
    CZVObjPropertyType m_IntegrityClass1{m_Type, "IntegrityPollForClass1", OutstationVersion, &m_Groups.m_Integrity,
                                         6322, 0x1, CValue(true)};
    CZVObjPropertyType m_IntegrityClass2{m_Type, "IntegrityPollForClass2", OutstationVersion, &m_Groups.m_Integrity,
                                         6323, 0x1, CValue(true)};
    CZVObjPropertyType m_IntegrityClass3{m_Type, "IntegrityPollForClass3", OutstationVersion, &m_Groups.m_Integrity,
                                         6324, 0x1, CValue(true)};
    // This call builds the data type's static object, if it is not there yet, before the
    // outstation type is finished.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataDNP3TagDeviceData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), DNP3TagOutstation::GetSizes,
                                         DNP3TagOutstation::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintOutstationDataSource};
    CMetadataTagFile m_PendingWrites{m_Type, "PendingWrites", 2, 370, 16, DNP3_MSG_FILE_PENDING_WRITES};
    CMetadataTagCommand m_PollDataClass{m_Type, "PollDataClass", 0, nullptr, nullptr, DNP3_MSG_CMD_POLL_DATA_CLASS, 0,
                                        CMetadataTagCommand::Argument("ClassMask", ET_BYTE)};
    CMetadataTagCommand m_WriteFile{m_Type,
                                    "WriteFile",
                                    FileCommandRight,
                                    nullptr,
                                    nullptr,
                                    DNP3_MSG_CMD_WRITE_FILE,
                                    FileCommandFlags,
                                    CMetadataTagCommand::Argument("SourceFile", ET_COMPOSITE, ET_BYTE, SourceBytesWord),
                                    CMetadataTagCommand::Argument("TargetFile", ET_WSTRING)};
    CMetadataTagCommand m_WriteFileAndActivate{
        m_Type,
        "WriteFileAndActivate",
        FileCommandRight,
        nullptr,
        nullptr,
        DNP3_MSG_CMD_WRITE_ACTIVATE,
        FileCommandFlags,
        CMetadataTagCommand::Argument("SourceFile", ET_COMPOSITE, ET_BYTE, SourceBytesWord),
        CMetadataTagCommand::Argument("TargetFile", ET_WSTRING)};
    CMetadataTagCommand m_ReadFile{m_Type,
                                   "ReadFile",
                                   FileCommandRight,
                                   nullptr,
                                   nullptr,
                                   DNP3_MSG_CMD_READ_FILE,
                                   FileCommandFlags,
                                   CMetadataTagCommand::Argument("SourceFile", ET_WSTRING),
                                   CMetadataTagCommand::Argument("TargetFile", ET_COMPOSITE, ET_BYTE,
                                                                 ReturnedBytesWord)};
    CMetadataTagCommand m_WriteFileCancel{m_Type,          "WriteFileCancel",         FileCommandRight,
                                          PendingWritesExist, nullptr,                DNP3_MSG_CMD_WRITE_CANCEL,
                                          FileCommandFlags};
};

} // namespace

MetadataTagType& MetadataDNP3TagDeviceData()
{
    static OutstationDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataDNP3TagDevice()
{
    static OutstationType type;
    return type.m_Type;
}

// OnTimeout recognises a poll timer by its address in m_Timers, so the array's index is what ties
// a timer to its class.
DNP3TagOutstation::DNP3TagOutstation(TagCreationContext& context)
    : BaseTagPLCDevice(context), m_pDataSource(std::make_unique<DNP3IODataSource>(this)),
      m_FileQueue(context.m_pTagFiles), m_Timers{CTimerEntry(this), CTimerEntry(this), CTimerEntry(this),
                                                 CTimerEntry(this)},
      m_pData(context.m_pData)
{
}

DNP3TagOutstation::~DNP3TagOutstation()
{
    // The channel must not keep the address of a tag that is gone. After RemoveFromParent this
    // does nothing, because the channel pointer is null by then.
    Unregister();
}

void DNP3TagOutstation::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's device size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetPLCDeviceConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    // The tag's own part follows the kit's device data; SyncTagDatabaseFromLocalCache writes at
    // that same offset.
    dataSize = GetPLCDeviceDataSize() + DataPartSize;
}

CBaseTag* DNP3TagOutstation::Create(TagCreationContext& context)
{
    return new DNP3TagOutstation(context);
}

MetadataTagType const& DNP3TagOutstation::GetMetadataTagType() const
{
    return MetadataDNP3TagDevice();
}

// Field names are put together from the class number, for instance "Class2DataPollOffset" and
// "IntegrityPollForClass2" for n = 1. A field that the record's version lacks comes back as zero,
// so its mode, interval or flag is 0 and not the property's default.
DNP3TagOutstation::Settings DNP3TagOutstation::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, MetadataDNP3TagDevice());
    Settings settings;
    settings.m_Address = fields.Uint16("OutstationAddress");
    settings.m_ControlType = fields.Uint8("ControlType");
    for (int n = 0; n < 3; ++n) {
        std::string const prefix = "Class" + std::to_string(n + 1) + "DataPoll";
        settings.m_Class[n].m_Mode = fields.Uint8(prefix.c_str());
        settings.m_Class[n].m_IntervalMs = fields.Int64((prefix + "Interval").c_str());
        settings.m_Class[n].m_OffsetMs = fields.Int64((prefix + "Offset").c_str());
        settings.m_IntegrityClass[n] = fields.Uint8(("IntegrityPollForClass" + std::to_string(n + 1)).c_str()) != 0;
    }
    settings.m_IntegrityIntervalMs = fields.Int64("IntegrityPollInterval");
    settings.m_IntegrityOffsetMs = fields.Int64("IntegrityPollOffset");
    return settings;
}

void DNP3TagOutstation::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDevice::ChangeConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
    // Both of the modes other than solicited want unsolicited data, so a class can be polled and
    // report by itself as well.
    for (int n = 0; n < 3; ++n)
        m_bUnsolicitedWanted[n] = m_Settings.m_Class[n].m_Mode != ClassModeSolicited;
    ConfigureAllTimers();
    // Bit 0 stands for class 0 and is set whatever the configuration says; classes 1 to 3 add 2, 4
    // and 8. With classes 1 and 3 chosen the mask is 1 + 2 + 8 = 11, with all three it is 15.
    m_IntegrityMask = 1;
    for (int n = 0; n < 3; ++n)
        if (m_Settings.m_IntegrityClass[n])
            m_IntegrityMask |= 2u << n;
    // A new address is registered with the channel in place of the old one.
    if (m_pRegisteredChannel != nullptr && m_RegisteredAddress != m_Settings.m_Address) {
        // Unregister clears the channel pointer, so it is saved and put back for Register. The old
        // address is removed by way of m_RegisteredAddress, because m_Settings already holds the
        // new one.
        DNP3TagChannel* channel = m_pRegisteredChannel;
        Unregister();
        m_pRegisteredChannel = channel;
        Register();
    }
    // An outstation that is off line needs nothing here: the completed restart sequence calls
    // StartEnableUnsolicited with the settings of that moment.
    if (IsDeviceOnline())
        StartEnableUnsolicited();
}

bool DNP3TagOutstation::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The cast gives null for a parent that is no DNP3 channel, and SetDeviceChannel decides
    // whether the attachment stands.
    auto* channel = dynamic_cast<DNP3TagChannel*>(parent);
    if (!SetDeviceChannel(name, channel))
        return false;
    // Attaching again to the same channel keeps the registration and whatever link is bound.
    if (m_pRegisteredChannel != channel) {
        Unregister();
        m_pRegisteredChannel = channel;
        Register();
    }
    return true;
}

void DNP3TagOutstation::RemoveFromParent(TagConfigChangeReason reason)
{
    // The address is withdrawn before the base class detaches the tag. The queue pointer is
    // dropped too, so that a later Register does not take the outstation for one that is already
    // connected.
    Unregister();
    m_pBoundQueue = nullptr;
    m_BoundPeer.clear();
    BaseTagPLCDevice::RemoveFromParent(reason);
}

void DNP3TagOutstation::Register()
{
    // Out of service the channel pointer stays set but no address is registered;
    // OnChangeInServiceState calls this again when the tag returns.
    if (m_pRegisteredChannel == nullptr || !m_bInService)
        return;
    // Kept apart from m_Settings so that Unregister removes the address that was really added,
    // even after the configuration has changed.
    m_RegisteredAddress = m_Settings.m_Address;
    // The waiting state is set when the channel accepted the address, is a listening one and no
    // connection is bound yet. An initiating channel opens its connection itself, so the state is
    // left alone there.
    if (m_pRegisteredChannel->AddOutstation(m_RegisteredAddress) && m_pRegisteredChannel->IsListeningChannel() &&
        m_pBoundQueue == nullptr)
        SetDeviceStateWaitForConnection();
}

void DNP3TagOutstation::Unregister()
{
    if (m_pRegisteredChannel != nullptr)
        m_pRegisteredChannel->RemoveOustation(m_RegisteredAddress);
    // Makes a second call harmless, and means that callers who want to register again must restore
    // the pointer first.
    m_pRegisteredChannel = nullptr;
}

void DNP3TagOutstation::OnChangeInServiceState(bool inService)
{
    // Set first, because Register and ConfigureAllTimers both read it.
    m_bInService = inService;
    if (inService) {
        Register();
        BaseTagPLCDevice::OnChangeInServiceState(inService);
    } else {
        // The channel keeps the tag as its child: only its address leaves
        // the path until the tag is back in service.
        if (m_pRegisteredChannel != nullptr)
            m_pRegisteredChannel->RemoveOustation(m_RegisteredAddress);
        // This branch does not call the base handler. It updates the points' quality, takes the
        // device off line and sets up the check timer again itself.
        m_pDataSource->UpdateTagQuality(GetDeviceQuality());
        DeviceNowOffline();
        ConfigureCommCheckTimer();
    }
    // Runs in both directions: the poll timers are switched off with the service state and come
    // back with it.
    ConfigureAllTimers();
}

void DNP3TagOutstation::OnParentChange(TagConfigChangeReason reason)
{
    CBaseTagChannel* channel = GetDeviceChannel();
    // On a channel that is already on line the communication check is started now, not at the
    // timer's next slot.
    if (channel != nullptr && channel->GetChannelTask() != nullptr &&
        channel->GetChannelTask()->GetChannelState() == ChannelStateOnline)
        GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange();
    BaseTagPLCDevice::OnParentChange(reason);
}

void DNP3TagOutstation::InitialiseTagsAfterLoadState()
{
    OutstationLogSink log(*this);
    // The queue is restored before its count is taken, so files kept from an earlier run show up
    // in "PendingWriteFileCount" from the start. They are sent once the outstation comes on line.
    m_FileQueue.InitialiseTransferQueue(log);
    SetPendingCount();
    BaseTagPLCDevice::InitialiseTagsAfterLoadState();
}

void DNP3TagOutstation::GetTagStatusReport(CTagStatusReport& report) const
{
    BaseTagPLCDevice::GetTagStatusReport(report);
    m_FileQueue.GetTagStatusReport(report);
    CDataFormatSettings const* settings = &GetCollection().GetDataFormatSettings();
    // Rows 0 to 2 take their times from the class settings, row 3 from the integrity settings. A
    // disabled timer is reported with interval 0, though its offset is still shown.
    for (int n = 0; n < 4; ++n) {
        int64_t const interval = n < 3 ? m_Settings.m_Class[n].m_IntervalMs : m_Settings.m_IntegrityIntervalMs;
        int64_t const offset = n < 3 ? m_Settings.m_Class[n].m_OffsetMs : m_Settings.m_IntegrityOffsetMs;
        ZVTimerStatus const state = m_Timers[n].GetTimerState();
        report.AddTimerStatus(settings, TimerLabels[n],
                              CZVTimeInterval(m_Timers[n].IsEnabled() ? interval * CZVTimeInterval::Millisecond : 0),
                              CZVTimeInterval(offset * CZVTimeInterval::Millisecond), &state);
    }
}

void DNP3TagOutstation::SyncTagDatabaseFromLocalCache()
{
    // If the data block is missing or too small, the change flag stays set and the write is tried
    // again at a later sync.
    if (m_bDataChanged && m_pData != nullptr && m_pData->GetSize() >= GetPLCDeviceDataSize() + DataPartSize) {
        m_bDataChanged = false;
        m_pData->UpdateData(GetPLCDeviceDataSize(), m_Data, DataPartSize);
    }
    BaseTagPLCDevice::SyncTagDatabaseFromLocalCache();
}

IODataSource* DNP3TagOutstation::GetIODataSource()
{
    return m_pDataSource.get();
}

// --- timers and polls ------------------------------------------------------

void DNP3TagOutstation::ConfigureAllTimers()
{
    // Called after a new configuration and after a change of service state, since a timer's
    // enabled state depends on both. The published copy of each timer is refreshed right after it
    // is set up.
    for (int n = 0; n < 4; ++n) {
        AddTagTimer(m_Timers[n]);
        if (n < 3) {
            ClassPollConfig const& config = m_Settings.m_Class[n];
            // A class polled in the solicited or the combined mode gets a running timer; an
            // unsolicited class gets none.
            m_Timers[n].ChangeTimerConfiguration(m_bInService && config.m_Mode != ClassModeUnsolicited,
                                                 config.m_IntervalMs, config.m_OffsetMs);
        } else {
            // The integrity poll has no mode, so being in service is enough to run it.
            m_Timers[n].ChangeTimerConfiguration(m_bInService, m_Settings.m_IntegrityIntervalMs,
                                                 m_Settings.m_IntegrityOffsetMs);
        }
        RefreshTimerState(n);
    }
}

// Copies the state into the local buffer and marks it changed; the tag's data block is updated at
// the next sync. For n = 2 the record starts at 4 + 32 = 36.
void DNP3TagOutstation::RefreshTimerState(int n)
{
    ZVTimerStatus const state = m_Timers[n].GetTimerState();
    std::memcpy(m_Data + TimerRecordOffset + 16 * n, &state, sizeof state);
    m_bDataChanged = true;
}

// To be called after each change to the file queue, as this count also decides whether
// "WriteFileCancel" is offered. PendingWritesExist reads it back as the same 32-bit value.
void DNP3TagOutstation::SetPendingCount()
{
    auto const count = static_cast<uint32_t>(m_FileQueue.GetCount());
    std::memcpy(m_Data + PendingCountOffset, &count, sizeof count);
    m_bDataChanged = true;
}

void DNP3TagOutstation::OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason)
{
    // Stays -1 for a timer that is not one of the four, which is then left to the base class.
    int fired = -1;
    for (int n = 0; n < 4; ++n)
        if (entry == &m_Timers[n])
            fired = n;
    if (fired >= 0) {
        // Timers due at the same moment merge into one poll.
        CZVTimestamp const now = GetTask() != nullptr ? GetTask()->GetClock().Now() : CZVTimestamp::UTCNow();
        unsigned mask = 0;
        for (int n = 0; n < 4; ++n) {
            // If the class 1 timer fires while an integrity poll with mask 15 is due, the result
            // is 2 | 15 = 15: one poll and not two.
            unsigned const bits = n < 3 ? 2u << n : m_IntegrityMask;
            if (n == fired) {
                mask |= bits;
                RefreshTimerState(n);
            } else if (m_Timers[n].IsEnabled() && now >= m_Timers[n].GetNextTime()) {
                mask |= bits;
                // A timer merged into this poll is counted and moved to its next time here, so
                // that it does not bring on a second poll for the same slot.
                m_Timers[n].IncrementEventCount();
                m_Timers[n].ScheduleNextTime(now);
                RefreshTimerState(n);
            }
        }
        StartClassNPollTransaction(mask);
    }
    // The base class is told of every timeout, those of the poll timers included.
    BaseTagPLCDevice::OnTimeout(entry, slotTime, reason);
}

void DNP3TagOutstation::StartClassNPollTransaction(unsigned mask)
{
    // A poll that cannot run now is dropped and not saved up; the timer's next slot asks again.
    if (!IsAttachedToOnlineChannel()) {
        PrintLog(LogLevelQueue, "Poll ClassMask %u with no online channel. Transaction not queued.", mask);
        return;
    }
    if (GetDeviceState() != PLCDeviceStateOnline) {
        PrintLog(LogLevelQueue, "Poll ClassMask %u with offline outstation. Transaction not queued.", mask);
        return;
    }
    // Classes already being fetched are left out. With mask 15 requested and a class 1 poll (2) in
    // progress, the new poll asks for 15 & ~2 = 13, which is classes 0, 2 and 3.
    unsigned running = 0;
    for (DNP3TransClassNDataPoll const* poll : m_PollsInProgress)
        running |= poll->GetClassMask();
    unsigned const remaining = mask & ~running;
    if (remaining == 0) {
        PrintLog(LogLevelQueue, "Poll ClassMask %u with polls for ClassMask %u in progress. Transaction not queued.",
                 mask, running);
        return;
    }
    auto* poll = new DNP3TransClassNDataPoll(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                             remaining);
    // Listed before it is queued, so that OnTransactionComplete finds the entry however soon the
    // poll ends.
    m_PollsInProgress.push_back(poll);
    AddTransaction(poll, PriorityTimerPoll);
}

// --- responses ---------------------------------------------------------------

void DNP3TagOutstation::ParseResponse(unsigned char const* data, size_t length)
{
    if (length == 0)
        return;
    IORxFrameByteArray frame(data, static_cast<unsigned int>(length));
    // The scope object lives until the method returns and so spans the whole parse. During it the
    // parser calls OnStaticValue, OnEventValue and OnUnsupportedFeature on this tag.
    DNP3IODataSource::ResponseScope const response(*m_pDataSource);
    DNP3ObjectParser(true, this).TryParseDNP3ObjectData(frame);
}

void DNP3TagOutstation::ProcessUnsolicitedData(uint16_t iin, IORxFrame const& frame)
{
    // Data from an outstation that is not on line starts a communication check, yet the values in
    // this frame are still parsed below.
    if (!IsDeviceOnline())
        BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "First Unsolicited Data");
    {
        // The inner block closes the response scope before the indication bits are handled and may
        // queue further transactions.
        DNP3IODataSource::ResponseScope const response(*m_pDataSource);
        DNP3ObjectParser(true, this).TryParseDNP3ObjectData(frame);
    }
    ProcessIINForAdditionalWork(iin);
}

void DNP3TagOutstation::OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality)
{
    // Turning values into text costs time at each point, so it is skipped unless the log level
    // would show the line. The data source is updated either way.
    if (GetCollection().GetDriverLogLevel() > 10) {
        CTextOutputString text;
        value.GetAsLiteral(text);
        PrintLog(LogLevelValues, "g%dv%d[%d] = %s", group, variation, index, text.GetString().c_str());
    }
    m_pDataSource->UpdateStaticValue(group, static_cast<uint32_t>(index), value, quality);
}

void DNP3TagOutstation::OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                                     CZVTimestamp const& time)
{
    if (GetCollection().GetDriverLogLevel() > 10) {
        CTextOutputString text;
        value.GetAsLiteral(text);
        char when[24];
        time.ToText(when, ' ');
        PrintLog(LogLevelValues, "g%dv%d[%d] = %s (%s)", group, variation, index, text.GetString().c_str(), when);
    }
    // Unlike a static value, an event carries its own time, which goes with it to the data source.
    m_pDataSource->UpdateEventValue(group, static_cast<uint32_t>(index), value, quality, time);
}

void DNP3TagOutstation::OnUnsupportedFeature(unsigned int offset, char const* text)
{
    PrintLog(LogLevelParseError, "*** DNP3 Parse Error at offset %u: %s", offset, text != nullptr ? text : "");
}

void DNP3TagOutstation::ProcessIINForAdditionalWork(uint16_t iin)
{
    // While off line the bits are ignored; the restart sequence reports a need for time itself and
    // ends with its own requests.
    if (!IsDeviceOnline())
        return;
    DNP3DeviceErrorIIN const bits(iin);
    if (bits.IsBitSet(DNP3DeviceErrorIIN::BitDeviceRestart)) {
        // The comm check brings the outstation back with the restart
        // sequence; nothing else is asked of it until then.
        SetDeviceState(PLCDeviceStateNotChecked, PLCDeviceQualityNotChecked, "Device Restart signalled");
        DeviceNowOffline();
        return;
    }
    // Time and overflow can both be signalled in one response, so the two tests are independent.
    if (bits.IsBitSet(DNP3DeviceErrorIIN::BitNeedTime))
        StartSetClock();
    // The bit index counts through both indication bytes: IIN2 bit 3 is 8 + 3 = 11. Events have
    // been lost at this point, so all classes are read again. This poll is not entered in
    // m_PollsInProgress, hence a running class poll does not reduce its mask.
    if (bits.IsBitSet(BitEventBufferOverflow))
        AddTransaction(new DNP3TransClassNDataPoll(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                                   AllClasses),
                       PriorityIINPoll);
}

void DNP3TagOutstation::StartSetClock()
{
    // One clock transaction at a time: the bit can come back in further responses before the first
    // one is done. OnTransactionComplete clears the pointer, whether the transaction succeeded or
    // not.
    if (m_pSetClock != nullptr) {
        PrintLog(LogLevelQueue, "Set clock transaction already in progress. Transaction not queued.");
        return;
    }
    bool const tcp = dynamic_cast<DNP3TagChannelTCP*>(GetDeviceChannel()) != nullptr;
    m_pSetClock = new DNP3TransSetClock(GetTransactionHost(), GetIdentification(), GetOutstationAddress(), tcp,
                                        nullptr, m_pClock);
    AddTransaction(m_pSetClock, PriorityOther);
}

// Classes 1 to 3 map to 2, 4 and 8, so classes 1 and 3 give 10. Class 0 has no bit here, as it
// holds static data and is not reported as events.
unsigned DNP3TagOutstation::WantedUnsolicitedMask() const
{
    unsigned mask = 0;
    for (int n = 0; n < 3; ++n)
        if (m_bUnsolicitedWanted[n])
            mask |= 2u << n;
    return mask;
}

void DNP3TagOutstation::StartEnableUnsolicited()
{
    unsigned const wanted = WantedUnsolicitedMask();
    if (wanted == m_UnsolicitedEnabled)
        return;
    // Just the difference is sent. With wanted 10 and enabled 6, class 3 (8) is enabled, class 2
    // (4) disabled, and class 1 is not mentioned.
    unsigned const enable = wanted & ~m_UnsolicitedEnabled;
    unsigned const disable = m_UnsolicitedEnabled & ~wanted;
    // Recorded when the request is queued, not when it succeeds, so a second call with the same
    // wish sends nothing. Going off line resets the mask to 0, and the next restart asks afresh.
    m_UnsolicitedEnabled = wanted;
    AddTransaction(new DNP3TransEnableUnsolicited(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                                  enable, disable),
                   PriorityOther);
}

// --- communication check ---------------------------------------------------

bool DNP3TagOutstation::BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first,
                                                  std::string const& reason)
{
    // An outstation that is not on line is brought on line with the restart
    // sequence; one that is only has its link checked.
    return BaseTagPLCDevice::BeginCommCheckTransaction(request, first || !IsDeviceOnline(), reason);
}

CChannelTrans* DNP3TagOutstation::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool restart)
{
    // Notes the link this check belongs to. If the connection is bound or dropped before the check
    // completes, IsLinkGone sees a different number.
    m_CommCheckLink = m_Link.load();
    if (restart)
        return new DNP3TransRestartComm(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                        WantedUnsolicitedMask() != 0, request);
    return new DNP3TransPollDevice(GetTransactionHost(), GetIdentification(), GetOutstationAddress(), request);
}

// --- completions -----------------------------------------------------------

void DNP3TagOutstation::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* restart = dynamic_cast<DNP3TransRestartComm*>(transaction)) {
        // The check is taken off the books even if its link has gone; what follows is skipped in
        // that case, because the result says nothing about the present connection.
        TakeCompletedCommCheck(transaction);
        if (IsLinkGone())
            return;
        if (!transaction->IsSuccess()) {
            // The state and quality must be set before OutstationNowOffline, which reads both and
            // passes them to the points.
            SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError, transaction->GetErrorText());
            OutstationNowOffline();
            return;
        }
        DNP3DeviceAttr const& attributes = restart->GetDeviceAttr();
        SetConnectedModelName(attributes.GetText(252) + " " + attributes.GetText(250));
        DeviceNowOnline();
        // The restart sequence has already run an integrity poll, so its data is parsed here and
        // no extra poll is queued.
        ParseResponse(restart->GetIntegrityPollResults(), restart->GetIntegrityPollResultsLength());
        StartEnableUnsolicited();
        if (restart->OutstationNeedsTime())
            StartSetClock();
        return;
    }
    if (dynamic_cast<DNP3TransPollDevice*>(transaction) != nullptr) {
        // A failed check that this tag was waiting for is settled here. Success, or a failure that
        // TakeCompletedCommCheck does not claim, goes on to the base class.
        if (!transaction->IsSuccess() && TakeCompletedCommCheck(transaction)) {
            if (!IsLinkGone()) {
                SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError,
                               transaction->GetErrorText());
                OutstationNowOffline();
            }
            return;
        }
        BaseTagPLCDevice::OnTransactionComplete(transaction);
        return;
    }
    if (auto* poll = dynamic_cast<DNP3TransClassNDataPoll*>(transaction)) {
        // Polls from the command or from an event overflow were not listed, and removing them
        // changes nothing.
        m_PollsInProgress.erase(std::remove(m_PollsInProgress.begin(), m_PollsInProgress.end(), poll),
                                m_PollsInProgress.end());
        // A response that arrives after the tag has left service is discarded.
        if (m_bInService && poll->IsSuccess()) {
            ParseResponse(poll->GetResponse().data(), poll->GetResponse().size());
            ProcessIINForAdditionalWork(poll->GetIIN());
        }
        return;
    }
    if (transaction == m_pSetClock) {
        m_pSetClock = nullptr;
        return;
    }
    if (auto* enable = dynamic_cast<DNP3TransEnableUnsolicited*>(transaction)) {
        // An outstation that lacks the function is put off line with a message asking for a
        // different setting. After other results, the indication bits are looked at as usual.
        if (transaction->GetDeviceErrorCode() == DNP3DeviceErrorIIN::BitNoFunctionCodeSupport) {
            PrintLog(LogLevelQueue, "Outstation does not support unsolicited data");
            SetDeviceState(PLCDeviceStateWaitForConnection, PLCDeviceQualityConfigError,
                           "Unsolicited transfer not supported.  Try using solicted transfer.");
            OutstationNowOffline();
        } else {
            ProcessIINForAdditionalWork(enable->GetIIN());
        }
        return;
    }
    if (auto* binary = dynamic_cast<DNP3TransWriteBinary*>(transaction)) {
        // The value read back after the control is shown at once under group 10, the binary output
        // status, without waiting for the next poll. An undefined read-back leaves the point as it
        // was.
        if (binary->IsSuccess() && !binary->GetReadBackValue().IsUndefined())
            m_pDataSource->UpdateStaticValue(10, binary->GetIndex(), binary->GetReadBackValue(), PLCDeviceQualityGood);
        return;
    }
    if (auto* analog = dynamic_cast<DNP3TransWriteAnalog*>(transaction)) {
        // The same for analog outputs, whose status objects are group 40.
        if (analog->IsSuccess() && !analog->GetReadBackValue().IsUndefined())
            m_pDataSource->UpdateStaticValue(40, analog->GetIndex(), analog->GetReadBackValue(), PLCDeviceQualityGood);
        return;
    }
    if (auto* write = dynamic_cast<DNP3TransFileWrite*>(transaction)) {
        // The transaction is matched by pointer to find the id of its file in the queue.
        auto const found = std::find_if(m_FileWrites.begin(), m_FileWrites.end(),
                                        [write](auto const& entry) { return entry.second == write; });
        if (found != m_FileWrites.end()) {
            // The file leaves the queue after a failure as well as after success, so a failed
            // write is not repeated at the next connection. The id is used before the entry is
            // erased.
            m_FileQueue.RemoveFile(found->first);
            m_FileWrites.erase(found);
        }
        SetPendingCount();
        if (write->IsSuccess()) {
            LogFileEvent(nullptr, DNP3_MSG_WRITE_SUCCEEDED, write->GetFileName().c_str(),
                         static_cast<int>(write->GetBytesSent()));
            // Activation follows a successful write as a transaction of its own, so its outcome is
            // logged as a separate event.
            if (write->GetActivateAfterWrite())
                AddTransaction(new DNP3TransActivateConfig(GetTransactionHost(), GetIdentification(),
                                                           GetOutstationAddress(), DNP3TransActivateConfig::TypeFile,
                                                           write->GetFileName()),
                               PriorityOther);
        } else {
            LogFileEvent(nullptr, DNP3_MSG_WRITE_FAILED, write->GetFileName().c_str(),
                         write->GetErrorText().c_str());
        }
        return;
    }
    if (auto* activate = dynamic_cast<DNP3TransActivateConfig*>(transaction)) {
        if (activate->IsSuccess())
            LogFileEvent(nullptr, DNP3_MSG_ACTIVATE_SUCCEEDED, activate->GetConfigurationName().c_str());
        else
            LogFileEvent(nullptr, DNP3_MSG_ACTIVATE_FAILED, activate->GetConfigurationName().c_str(),
                         activate->GetErrorText().c_str());
        return;
    }
    BaseTagPLCDevice::OnTransactionComplete(transaction);
}

void DNP3TagOutstation::OnChangeOnlineState(bool online)
{
    if (online) {
        // Files that were queued while the outstation was off line are sent now; QueueFileWrite
        // passes over those still under way.
        for (FileTransferQueue::PendingFile const& file : m_FileQueue.GetFiles())
            QueueFileWrite(file);
    } else {
        // The outstation may have restarted in the meantime, so nothing is assumed to be enabled
        // and the next restart sends the full mask.
        m_UnsolicitedEnabled = 0;
        std::vector<DNP3TransClassNDataPoll*> polls;
        // The list is emptied into a local one first. Were a cancelled poll to complete at once,
        // OnTransactionComplete would erase from m_PollsInProgress and upset a loop running over
        // it.
        polls.swap(m_PollsInProgress);
        if (ChannelTransactionQueue* queue = GetTransactionQueue())
            for (DNP3TransClassNDataPoll* poll : polls)
                queue->CancelTransaction(poll);
        m_pDataSource->ProcessOutstationOffline(GetDeviceState(), GetDeviceQuality());
    }
    BaseTagPLCDevice::OnChangeOnlineState(online);
}

// --- file queue -----------------------------------------------------------

void DNP3TagOutstation::LogFileEvent(TaskQueueReqTagCommand const* request, unsigned id, ...)
{
    char text[512];
    va_list args;
    // The compiler does not check the variable arguments against the message text. Callers must
    // pass plain types in the order the message expects, which is why they use c_str() and a cast
    // to int.
    va_start(args, id);
    unsigned const length =
        g_DriverDNP3Module.FormatResourceStringVA(GetCollection().GetServerLocale(), text, sizeof text, id, args);
    va_end(args);
    CDriverManager& manager = GetCollection().GetDriverManager();
    // With a request the event is logged under the client's access context; completions have none
    // and log a simple event.
    if (request != nullptr)
        manager.LogTrackingEvent(FileEventSeverity, FileEventCategory, request->GetClientAccessContext(),
                                 GetFullName().c_str(), text, length);
    else
        manager.LogSimpleEvent(FileEventSeverity, FileEventCategory, GetFullName().c_str(), text, length);
}

void DNP3TagOutstation::QueueFileWrite(FileTransferQueue::PendingFile const& file)
{
    // A file whose write is still under way is not sent twice.
    for (auto const& entry : m_FileWrites)
        if (entry.first == file.m_Id)
            return;
    LogFileEvent(nullptr, DNP3_MSG_WRITE_STARTED, file.m_Name.c_str());
    auto* write = new DNP3TransFileWrite(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                         file.m_Name, file.m_Data, file.m_bActivate, nullptr, m_pClock);
    // The file's id is paired with its transaction, which stops a second send and lets the
    // completion find the queued file.
    m_FileWrites.emplace_back(file.m_Id, write);
    AddTransaction(write, PriorityOther);
}

// --- commands -------------------------------------------------------------

bool DNP3TagOutstation::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    // A handler returns true when the request is finished, successfully or not, and false when a
    // queued transaction will finish it later.
    if (request->IsFunction("PollDataClass"))
        return CommandPollDataClass(request, false);
    if (request->IsFunction("TriggerPollDataClass"))
        return CommandPollDataClass(request, true);
    if (request->IsFunction("WriteFile"))
        return CommandWriteFile(request, false);
    if (request->IsFunction("WriteFileAndActivate"))
        return CommandWriteFile(request, true);
    if (request->IsFunction("ReadFile"))
        return CommandReadFile(request);
    if (request->IsFunction("ActivateConfiguration"))
        return CommandActivateConfiguration(request);
    if (request->IsFunction("WriteFileCancel"))
        return CommandWriteFileCancel(request);
    return BaseTagPLCDevice::ExecuteTagCommand(request);
}

namespace {

// A failed command, complete now.
bool Refused(TaskQueueReqTagCommand* request)
{
    request->SetCompletionCode(TagCompletionFailed);
    return true;
}

// Argument i as text; false after logging into the request.
bool TextArgument(TaskQueueReqTagCommand* request, unsigned i, std::string& text)
{
    return request->GetInputArgAsString(i, text);
}

} // namespace

bool DNP3TagOutstation::CommandPollDataClass(TaskQueueReqTagCommand* request, bool trigger)
{
    request->SetDisplaySummary(g_DriverDNP3Module, trigger ? DNP3_MSG_CMD_TRIGGER_POLL : DNP3_MSG_CMD_POLL_DATA_CLASS);
    // Converted to a signed 32-bit value, wider than the declared byte, so that numbers outside
    // the range are seen and refused below and not cut down to a valid mask.
    if (!request->ChangeInputArgType(0, ET_DINT))
        return Refused(request);
    int32_t const mask = request->GetInputArg(0)->GetDINT();
    if (!CanProcessTagCommand(request))
        return Refused(request);
    // Zero would poll nothing and is refused along with negative masks and those above AllClasses.
    if (mask < 1 || mask > static_cast<int32_t>(AllClasses)) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_CLASS_MASK_INVALID, static_cast<unsigned>(mask));
        return Refused(request);
    }
    // The trigger form is finished here, even if StartClassNPollTransaction drops the poll or
    // trims its mask because others are running. The plain form queues the full mask and completes
    // with its transaction.
    if (trigger) {
        StartClassNPollTransaction(static_cast<unsigned>(mask));
        return true;
    }
    AddTransaction(new DNP3TransClassNDataPoll(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                               static_cast<unsigned>(mask), request),
                   PriorityIINPoll);
    return false;
}

bool DNP3TagOutstation::CommandWriteFile(TaskQueueReqTagCommand* request, bool activate)
{
    request->SetDisplaySummary(g_DriverDNP3Module, DNP3_MSG_CMD_WRITE_FILE);
    if (!request->CheckUserRight(FileCommandUserRight))
        return true;
    // Files may be queued for an outstation that is off line, so this is a different test from the
    // one used by commands that need an answer now.
    if (!CanQueueTagCommand(request))
        return Refused(request);
    std::vector<uint8_t> data;
    CValue* source = request->GetInputArg(0);
    if (source != nullptr && source->GetType() == ET_COMPOSITE) {
        CCompositeValue const* array = source->GetCompositeValue();
        // An empty array leaves the data empty, and the file is queued with no content. A source
        // of another type is taken as text and its characters become the file's bytes.
        if (array != nullptr && array->GetDataLength() != 0)
            data.assign(static_cast<uint8_t const*>(array->GetData()),
                        static_cast<uint8_t const*>(array->GetData()) + array->GetDataLength());
    } else {
        std::string text;
        if (!TextArgument(request, 0, text))
            return Refused(request);
        data.assign(text.begin(), text.end());
    }
    std::string target;
    if (!TextArgument(request, 1, target))
        return Refused(request);
    if (target.empty()) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_TARGET_FILE_BLANK);
        return Refused(request);
    }
    // The data is moved into the queue and must not be used after this; the target name is still
    // needed for the event.
    uint32_t const id = m_FileQueue.AddFile(target, std::move(data), activate);
    SetPendingCount();
    LogFileEvent(request, DNP3_MSG_WRITE_REQUESTED, target.c_str());
    // Off line, the file stays in the queue until OnChangeOnlineState sends it. The new entry is
    // found by id, since two files may share a name.
    if (GetDeviceState() == PLCDeviceStateOnline)
        for (FileTransferQueue::PendingFile const& file : m_FileQueue.GetFiles())
            if (file.m_Id == id)
                QueueFileWrite(file);
    // The command is complete once the file is queued. How the transfer went is told by the events
    // that OnTransactionComplete logs.
    return true;
}

bool DNP3TagOutstation::CommandReadFile(TaskQueueReqTagCommand* request)
{
    request->SetDisplaySummary(g_DriverDNP3Module, DNP3_MSG_CMD_READ_FILE);
    if (!request->CheckUserRight(FileCommandUserRight))
        return true;
    std::string name;
    if (!TextArgument(request, 0, name))
        return Refused(request);
    // A read is not held for later: it has to run now, because the contents come back through this
    // request.
    if (!CanProcessTagCommand(request))
        return Refused(request);
    AddTransaction(new DNP3TransFileRead(GetTransactionHost(), GetIdentification(), GetOutstationAddress(), name,
                                         request),
                   PriorityOther);
    return false;
}

bool DNP3TagOutstation::CommandActivateConfiguration(TaskQueueReqTagCommand* request)
{
    request->SetDisplaySummary(g_DriverDNP3Module, DNP3_MSG_CMD_ACTIVATE);
    if (!request->CheckUserRight(FileCommandUserRight))
        return true;
    if (!CanProcessTagCommand(request))
        return Refused(request);
    if (!request->ChangeInputArgType(0, ET_USINT))
        return Refused(request);
    int const type = static_cast<int>(request->GetInputArg(0)->GetUSINT());
    std::string name;
    if (!TextArgument(request, 1, name))
        return Refused(request);
    // An unsigned byte cannot be negative, so testing the upper limit is enough.
    if (type > DNP3TransActivateConfig::TypeOctetString) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_ACTIVATION_TYPE_INVALID, type);
        return Refused(request);
    }
    if (name.empty()) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_NO_CONFIGURATION_NAME);
        return Refused(request);
    }
    // Checked before anything is queued, with the request at hand to take the reason for a
    // refusal.
    if (!DNP3TransActivateConfig::CheckName(type, name, request))
        return Refused(request);
    AddTransaction(new DNP3TransActivateConfig(GetTransactionHost(), GetIdentification(), GetOutstationAddress(), type,
                                               name, request),
                   PriorityOther);
    return false;
}

bool DNP3TagOutstation::CommandWriteFileCancel(TaskQueueReqTagCommand* request)
{
    request->SetDisplaySummary(g_DriverDNP3Module, DNP3_MSG_CMD_WRITE_CANCEL);
    if (!request->CheckUserRight(FileCommandUserRight))
        return true;
    // The names are logged first, because clearing the queue discards them. m_FileWrites is not
    // touched, so a transfer that has already been handed to the channel still reports its end.
    for (FileTransferQueue::PendingFile const& file : m_FileQueue.GetFiles())
        LogFileEvent(request, DNP3_MSG_WRITE_CANCELLED, file.m_Name.c_str());
    m_FileQueue.ClearAllFiles();
    SetPendingCount();
    return true;
}

// --- controls ------------------------------------------------------------

bool DNP3TagOutstation::SendBinaryControl(uint32_t pointNumber, bool value, TaskQueueReqTagCommand* request)
{
    if (!CanProcessTagCommand(request)) {
        // The request may be null. A completion code set by the check above is kept; the general
        // failure fills in where none was given.
        if (request != nullptr)
            request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    AddTransaction(new DNP3TransWriteBinary(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                            UsesDirectOperate(), static_cast<uint16_t>(pointNumber), value, request),
                   PriorityOther);
    return false;
}

bool DNP3TagOutstation::SendAnalogControl(uint32_t pointNumber, CValue const& value, TaskQueueReqTagCommand* request)
{
    // A value without an analog output object is refused for its type.
    if (!DNP3TransWriteAnalog::CheckValueType(value, request))
        return true;
    if (!CanProcessTagCommand(request)) {
        if (request != nullptr)
            request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    AddTransaction(new DNP3TransWriteAnalog(GetTransactionHost(), GetIdentification(), GetOutstationAddress(),
                                            UsesDirectOperate(), static_cast<uint16_t>(pointNumber), value, request),
                   PriorityOther);
    return false;
}

// --- binding to a listening channel's link -----------------------------------

bool DNP3TagOutstation::IsBoundToOtherConnection(ChannelTransactionQueue const* queue) const
{
    // An outstation with no link is free to be bound, and one bound to this same queue does not
    // count as taken.
    return m_pBoundQueue != nullptr && m_pBoundQueue != queue;
}

void DNP3TagOutstation::BindToConnection(ChannelTransactionQueue* queue, std::string const& peer)
{
    m_pBoundQueue = queue;
    m_BoundPeer = peer;
    SetTransactionQueue(queue);
    // A new number for the new link: a check created at 5 that completes when the count is 6 is
    // recognised as belonging to the old one.
    ++m_Link;
}

void DNP3TagOutstation::WaitForConnection()
{
    // Raised before the queue is given up, so that a check which ends because of that already
    // finds its link gone and leaves the state set below alone.
    ++m_Link;
    m_pBoundQueue = nullptr;
    m_BoundPeer.clear();
    SetTransactionQueue(nullptr);
    // The state comes before OutstationNowOffline, which hands it to the points.
    SetDeviceStateWaitForConnection();
    OutstationNowOffline();
}

bool DNP3TagOutstation::IsLinkGone() const
{
    return m_CommCheckLink != m_Link.load();
}

void DNP3TagOutstation::OutstationNowOffline()
{
    DeviceNowOffline();
    // Also when the outstation was off line already: a late failure (a
    // transaction of a link that has gone) changes the reason, and the
    // points show the outstation's quality, whatever came last.
    m_pDataSource->ProcessOutstationOffline(GetDeviceState(), GetDeviceQuality());
}
