#include "DNP3TagOutstation.h"

#include "DNP3IODataSource.h"
#include "DNP3Module.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3TagChannel.h"
#include "DNP3Trans.h"
#include "TagConfigurationFields.h"
#include "DriverDNP3.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"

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

CValue Time(long long milliseconds)
{
    return CValue(milliseconds, ET_TIME);
}

void PrintOutstationDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataDNP3TagDevice());
    out.Print("Address %d, ", static_cast<int>(fields.Uint16("OutstationAddress")));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *configuration, out);
}

// "WriteFileCancel" is offered while file writes wait.
bool PendingWritesExist(unsigned int, CZVObject*, MetadataTagDataLayout const* layout, unsigned char const* data)
{
    if (layout == nullptr || data == nullptr)
        return false;
    for (MetadataTagMemoryLayout::Field const& field : layout->GetFields())
        if (field.m_Name == "PendingWriteFileCount") {
            uint32_t count = 0;
            std::memcpy(&count, data + field.m_Offset, sizeof count);
            return count != 0;
        }
    return false;
}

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
    CZVObjPropertyTypeEnum m_Mode;
    CZVObjPropertyType m_Interval;
    CZVObjPropertyType m_Offset;
};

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

// The point table's view of the parsed objects.
class PointTableOutput : public DNP3ObjectParserOutput {
public:
    explicit PointTableOutput(DNP3IODataSource& source) : m_Source(source) {}
    void OnStaticValue(int group, int, int index, CValue& value, unsigned short quality) override
    {
        m_Source.UpdateStaticValue(group, static_cast<uint32_t>(index), value, quality);
    }
    void OnEventValue(int group, int, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override
    {
        m_Source.UpdateEventValue(group, static_cast<uint32_t>(index), value, quality, time);
    }
    void OnUnsupportedFeature(unsigned int, char const*) override {}

private:
    DNP3IODataSource& m_Source;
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

DNP3TagOutstation::DNP3TagOutstation(TagCreationContext& context)
    : BaseTagPLCDevice(context), m_pDataSource(std::make_unique<DNP3IODataSource>(this))
{
}

DNP3TagOutstation::~DNP3TagOutstation()
{
    Unregister();
}

void DNP3TagOutstation::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's device size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetPLCDeviceConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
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
    // A new address is registered with the channel in place of the old one.
    if (m_pRegisteredChannel != nullptr && m_RegisteredAddress != m_Settings.m_Address) {
        DNP3TagChannel* channel = m_pRegisteredChannel;
        Unregister();
        m_pRegisteredChannel = channel;
        Register();
    }
}

bool DNP3TagOutstation::AttachToParent(std::string const& name, CBaseTag* parent)
{
    auto* channel = dynamic_cast<DNP3TagChannel*>(parent);
    if (!SetDeviceChannel(name, channel))
        return false;
    if (m_pRegisteredChannel != channel) {
        Unregister();
        m_pRegisteredChannel = channel;
        Register();
    }
    return true;
}

void DNP3TagOutstation::RemoveFromParent(TagConfigChangeReason reason)
{
    Unregister();
    m_pBoundQueue = nullptr;
    m_BoundPeer.clear();
    BaseTagPLCDevice::RemoveFromParent(reason);
}

void DNP3TagOutstation::Register()
{
    if (m_pRegisteredChannel == nullptr)
        return;
    m_RegisteredAddress = m_Settings.m_Address;
    m_pRegisteredChannel->AddOutstation(m_RegisteredAddress);
}

void DNP3TagOutstation::Unregister()
{
    if (m_pRegisteredChannel != nullptr)
        m_pRegisteredChannel->RemoveOustation(m_RegisteredAddress);
    m_pRegisteredChannel = nullptr;
}

IODataSource* DNP3TagOutstation::GetIODataSource()
{
    return m_pDataSource.get();
}

void DNP3TagOutstation::OnChangeOnlineState(bool online)
{
    if (!online)
        m_pDataSource->ProcessOutstationOffline(GetDeviceState(), GetDeviceQuality());
}

void DNP3TagOutstation::ProcessUnsolicitedData(uint16_t, IORxFrame const& frame)
{
    PointTableOutput output(*m_pDataSource);
    DNP3ObjectParser(true, &output).TryParseDNP3ObjectData(frame);
}

bool DNP3TagOutstation::SendBinaryControl(uint32_t, bool, TaskQueueReqTagCommand* request)
{
    // Controls need the master's control transactions, which this build has
    // not got: the write is refused rather than reported as done.
    if (request != nullptr) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_WRITE_NOT_SUPPORTED);
        request->SetCompletionCode(2);
    }
    return true;
}

bool DNP3TagOutstation::SendAnalogControl(uint32_t pointNumber, CValue const& value, TaskQueueReqTagCommand* request)
{
    // A value without an analog output object is refused for its type.
    if (!DNP3TransWriteAnalog::CheckValueType(value, request))
        return true;
    return SendBinaryControl(pointNumber, false, request);
}

bool DNP3TagOutstation::IsBoundToOtherConnection(ChannelTransactionQueue const* queue) const
{
    return m_pBoundQueue != nullptr && m_pBoundQueue != queue;
}

void DNP3TagOutstation::BindToConnection(ChannelTransactionQueue* queue, std::string const& peer)
{
    m_pBoundQueue = queue;
    m_BoundPeer = peer;
    SetTransactionQueue(queue);
}

void DNP3TagOutstation::WaitForConnection()
{
    m_pBoundQueue = nullptr;
    m_BoundPeer.clear();
    SetTransactionQueue(nullptr);
    SetDeviceStateWaitForConnection();
    DeviceNowOffline();
    m_pDataSource->ProcessOutstationOffline(GetDeviceState(), GetDeviceQuality());
}
