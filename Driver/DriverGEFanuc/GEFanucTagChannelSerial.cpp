/*
 * Turns a channel tag's configuration into a serial port with an SNP link on it. A static
 * ChannelType describes the tag and its properties to the kit, and the names given there are the
 * keys by which ReadSettings finds the values again. ChangeConfiguration does the main work: it
 * reads the Settings, derives the protocol parameters from them, and hands the channel base class
 * a new I/O handler with a new protocol on it. While the channel task runs it leaves the link
 * alone, so m_Settings keeps describing the link last built.
 */
#include "GEFanucTagChannelSerial.h"

#include "ChannelTask.h"
#include "ChannelTrans.h"
#include "CommProtocolGEFanucSNPMaster.h"
#include "DriverGEFanuc.h"
#include "DriverInstanceCollection.h"
#include "GEFanucChannelIOSerial.h"
#include "GEFanucModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"

namespace {

char const* const ChannelHelp = "/drivers/ge-fanuc/ge-fanuc-tag-channel-serial.html";

// The SNP link waits this much longer than T3 before it gives the link up.
constexpr int64_t IdleTimeMarginMS = 500;

void PrintChannelDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, MetadataGEFanucTagChannelSerial()).Text("Port"));
}

// Members are initialized in the order of declaration, so the SNP group and m_Type must stay ahead
// of the properties that refer to them.
struct ChannelType {
    CZVObjPropertyGroup m_GroupSNP{g_GEFanucModule, GEF_MSG_GROUP_SNP, 11, 0};
    MetadataTagType m_Type{g_GEFanucModule, "GEFanucChannelSerial", 374, MetadataTagChannelActive(),
                           &GEFanucDriver(),  GEF_MSG_CHANNEL_SERIAL, ChannelHelp, 1};
    CZVObjPropertyType m_Port{m_Type, "Port", 374, &g_PropGroupProperties, GEF_MSG_PORT, 3089,
                              CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Mode{m_Type, "Mode", 374, &g_PropGroupProperties, GEF_MSG_MODE, 16778257,
                              CValue("Baud=19200 Parity=O Data=8 Stop=1", ET_WSTRING)};
    CZVObjPropertyType m_BreakFree{m_Type, "BreakFree", 374, &m_GroupSNP, GEF_MSG_BREAK_FREE, 1025, CValue(false)};
    CZVObjPropertyType m_T1{m_Type, "T1TurnaroundDelay", 374, &m_GroupSNP, GEF_MSG_T1, 1, CValue(0LL, ET_TIME)};
    CZVObjPropertyType m_T2{m_Type, "T2AckNakTimeout", 374, &m_GroupSNP, GEF_MSG_T2, 1025, CValue(2000LL, ET_TIME)};
    CZVObjPropertyType m_T3{m_Type, "T3MaxIdleTime", 374, &m_GroupSNP, GEF_MSG_T3, 1025, CValue(10000LL, ET_TIME)};
    // Carries the condition "NOT BreakFree" because this delay follows the break, which BreakFree
    // makes the link skip.
    CZVObjPropertyType m_T4{m_Type, "T4AfterBreakDelay", 374, &m_GroupSNP, GEF_MSG_T4, 1025, "NOT BreakFree",
                            CValue(50LL, ET_TIME)};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), GEFanucTagChannelSerial::GetSizes,
                                         GEFanucTagChannelSerial::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintChannelDataSource};
};

// Registers the channel when the library loads.
[[maybe_unused]] MetadataTagType const& g_ChannelAtLoad = MetadataGEFanucTagChannelSerial();

} // namespace

MetadataTagType& MetadataGEFanucTagChannelSerial()
{
    // Built on the first call, from whichever source file it comes, so other static initializers
    // can use the type without depending on link order. The ChannelType constructor must not lead
    // back here, since re-entering the initialization of a local static is undefined.
    static ChannelType type;
    return type.m_Type;
}

GEFanucTagChannelSerial::GEFanucTagChannelSerial(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    // The task is made here so that ChangeConfiguration can find it later; the port and link
    // follow only with the configuration.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

GEFanucTagChannelSerial::~GEFanucTagChannelSerial() = default;

// The part added for this plug-in is 49 bytes: two 8-byte text references, one byte for BreakFree
// and four 8-byte times. A property added to ChannelType must be counted in ConfigurationPartSize
// too.
void GEFanucTagChannelSerial::GetSizes(unsigned int version, unsigned int& configurationSize,
                                       unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* GEFanucTagChannelSerial::Create(TagCreationContext& context)
{
    return new GEFanucTagChannelSerial(context);
}

GEFanucTagChannelSerial::Settings GEFanucTagChannelSerial::ReadSettings(TagConfiguration const& configuration)
{
    // The names must match those in ChannelType letter for letter, as the lookup goes by text and
    // the compiler cannot check it.
    TagConfigurationFields const fields(configuration, MetadataGEFanucTagChannelSerial());
    Settings settings;
    settings.m_Port = fields.Text("Port");
    settings.m_Mode = fields.Text("Mode");
    settings.m_bBreakFree = fields.Bool("BreakFree");
    settings.m_T1TurnaroundDelayMS = fields.Int64("T1TurnaroundDelay");
    settings.m_T2AckNakTimeoutMS = fields.Int64("T2AckNakTimeout");
    settings.m_T3MaxIdleTimeMS = fields.Int64("T3MaxIdleTime");
    settings.m_T4AfterBreakDelayMS = fields.Int64("T4AfterBreakDelay");
    return settings;
}

GEFanucSNPMasterProtocolParams GEFanucTagChannelSerial::MakeProtocolParams(Settings const& settings, bool verbose)
{
    GEFanucSNPMasterProtocolParams params;
    params.TurnaroundDelayMS = settings.m_T1TurnaroundDelayMS;
    params.AckTimeoutMS = settings.m_T2AckNakTimeoutMS;
    // The margin keeps the idle limit above the inquiry interval, so an inquiry falls due before
    // the link is given up. With the default T3 of 10000 ms the inquiry interval is 10000 ms and
    // the limit 10500 ms.
    params.T3IdleTimeoutMS = settings.m_T3MaxIdleTimeMS + IdleTimeMarginMS;
    params.Name = settings.m_Port;
    params.SkipLongBreak = settings.m_bBreakFree;
    params.Verbose = verbose;
    params.InquiryIntervalMS = settings.m_T3MaxIdleTimeMS;
    params.BreakToAttachDelayMS = settings.m_T4AfterBreakDelayMS;
    return params;
}

MetadataTagType const& GEFanucTagChannelSerial::GetMetadataTagType() const
{
    return MetadataGEFanucTagChannelSerial();
}

void GEFanucTagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason,
                                                  TagConfiguration const& configuration)
{
    // The base class takes its settings in every case, even when the port and link below stay as
    // they are.
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    // A running channel keeps its port and link.
    if (task == nullptr || IsChannelTaskRunning())
        return;
    // Replaced only past the check above; otherwise m_Settings would name a port that the running
    // link does not use.
    m_Settings = ReadSettings(configuration);
    GEFanucSNPMasterProtocolParams const params =
        MakeProtocolParams(m_Settings, GetCollection().IsDriverLogLevelVerbose(DriverLogProtocol));
    auto* io = new GEFanucChannelIOSerial(task, m_Settings.m_Port, m_Settings.m_Mode);
    // The handler serves as both of the protocol's first two arguments, and it gets its protocol
    // before SetIOHandler passes it to the channel.
    io->SetCommProtocol(new CommProtocolGEFanucSNPMaster(io, io, params));
    SetIOHandler(io, m_Settings.m_Port);
}

bool GEFanucTagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    // Passes the port from m_Settings, which on a running channel is the one in use and not a
    // newly configured one.
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_Settings.m_Port, request);
    return CBaseTagChannelActive::GetPropertyEnum(request);
}
