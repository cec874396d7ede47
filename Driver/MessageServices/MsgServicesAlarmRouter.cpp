#include "MsgServicesAlarmRouter.h"

#include "MessageServicesDriver.h"
#include "MessageServicesModule.h"
#include "MessageServicesTagFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesTagSMTPConnector.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"

namespace {

char const* const RouterHelp = "/drivers/message-services/alarm-router.html";
char const* const RouterConfigHelp = "/drivers/message-services/alarm-router.html#config";

CZVObjPropertyGroup g_GroupScanInterval(g_MessageServicesModule, MS_MSG_GROUP_ALARM_SCAN, 11, 0);
CZVObjPropertyGroup g_GroupAlarmFilter(g_MessageServicesModule, MS_MSG_GROUP_ALARM_FILTER, 12, 0);
CZVObjPropertyGroup g_GroupSendCondition(g_MessageServicesModule, MS_MSG_GROUP_SEND_CONDITION, 13, 0);
CZVObjPropertyGroup g_GroupEmailAlarmsTo(g_MessageServicesModule, MS_MSG_GROUP_EMAIL_ALARMS, 14, 0);

// Run-time data.
MetadataTagType g_RouterData(g_MessageServicesModule, "MsgServicesAlarmRouterData", 100, MetadataTagBaseData(), nullptr,
                             MS_MSG_ALARM_ROUTER, RouterHelp, 0);
CZVObjPropertyType g_RouterMonitored(g_RouterData, "MonitoredAlarmCount", 100, &g_PropGroupData, 5850, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterNotMet(g_RouterData, "ConditionNotMetCount", 100, &g_PropGroupData, 5854, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterPending(g_RouterData, "ConditionPendingCount", 100, &g_PropGroupData, 5855, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterMet(g_RouterData, "ConditionMetCount", 100, &g_PropGroupData, 5856, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterSent(g_RouterData, "EmailSendCount", 100, &g_PropGroupData, 5853, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterState(g_RouterData, "EmailSendState", 100, &g_PropGroupData, 5851, 0x0C, ET_USINT);
CZVObjPropertyType g_RouterStateText(g_RouterData, "EmailSendStateDescription", 100, &g_PropGroupData, 5852, 0x0C,
                                     ET_STRING, 120);
CMetadataTagTimer g_RouterScanTimer(g_RouterData, 100, "ScanTimer", 1);

// The tag type.
MetadataTagType g_Router(g_MessageServicesModule, "MsgServicesAlarmRouter", 326, MetadataTagBase(),
                         &MessageServicesDriver(), MS_MSG_ALARM_ROUTER, RouterHelp, 1);
CZVObjPropertyType g_RouterScanInterval(g_Router, "ScanInterval", 326, &g_GroupScanInterval, 5844, RouterConfigHelp,
                                        0x1, CValue(5000LL, ET_TIME));
CZVObjPropertyType g_RouterScanOffset(g_Router, "ScanOffset", 326, &g_GroupScanInterval, 5845, RouterConfigHelp, 0x1,
                                      CValue(0LL, ET_TIME));
CZVObjPropertyTypeRef g_RouterArea1(g_Router, "AlarmArea1", 326, &g_GroupAlarmFilter, 5830, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea2(g_Router, "AlarmArea2", 326, &g_GroupAlarmFilter, 5831, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea3(g_Router, "AlarmArea3", 326, &g_GroupAlarmFilter, 5832, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea4(g_Router, "AlarmArea4", 326, &g_GroupAlarmFilter, 5833, 0x1, "TagFolder");
CZVObjPropertyType g_RouterMinSeverity(g_Router, "MinSeverity", 326, &g_GroupAlarmFilter, 5834, 0x1,
                                       CValue(static_cast<unsigned short>(1)), CValue(static_cast<unsigned short>(1)),
                                       CValue(static_cast<unsigned short>(1000)));
CZVObjPropertyType g_RouterMaxSeverity(g_Router, "MaxSeverity", 326, &g_GroupAlarmFilter, 5835, 0x1,
                                       CValue(static_cast<unsigned short>(1000)),
                                       CValue(static_cast<unsigned short>(1)),
                                       CValue(static_cast<unsigned short>(1000)));
CZVObjPropertyTypeEnum g_RouterCondition(g_Router, "Condition", 326, &g_GroupSendCondition, 5846, 0x1, ET_USINT, 5,
                                         MS_MSG_CONDITION_ACTIVE_NOT_ACK, MS_MSG_CONDITION_NOT_ACK,
                                         MS_MSG_CONDITION_ACTIVE, MS_MSG_CONDITION_ENABLED, MS_MSG_CONDITION_NONE);
// "None" has nothing to persist.
CZVObjPropertyType g_RouterPersistence(g_Router, "ConditionPersistence", 326, &g_GroupSendCondition, 5847, 0x1,
                                       "Condition < 4", CValue(60000LL, ET_TIME));
CZVObjPropertyType g_RouterSendWhenNotMet(g_Router, "SendWhenConditionNotMet", 326, &g_GroupSendCondition, 5848,
                                          RouterConfigHelp, 0x1, CValue(false));
CZVObjPropertyType g_RouterSendWhileMet(g_Router, "SendWhileConditionMet", 326, &g_GroupSendCondition, 5849,
                                        RouterConfigHelp, 0x1, CValue(false));
CZVObjPropertyType g_RouterEmailAddress(g_Router, "EmailAddress", 326, &g_GroupEmailAlarmsTo, 5842, RouterConfigHelp,
                                        0x10000011, CValue("", ET_WSTRING));
CZVObjPropertyTypeRef g_RouterConnector(g_Router, "EmailSMTPConnector", 326, &g_GroupEmailAlarmsTo, 5843, 0x1,
                                        &MetadataMsgServicesTagSMTPConnector());
// Older configurations had the subject before the router itself existed.
CZVObjPropertyType g_RouterEmailSubject(g_Router, "EmailSubject", 323, &g_GroupEmailAlarmsTo, 5836, RouterConfigHelp,
                                        0x11, CValue("Velmarck SCADA Alarm Message", ET_WSTRING));
CMetadataTagRuntimeDataType g_RouterRuntimeData(g_Router, g_RouterData);
MetadataTagTypeCreatable g_RouterCreatable(g_Router, static_cast<TagIcon>(26), MsgServicesAlarmRouter::GetSizes,
                                           MsgServicesAlarmRouter::Create);

} // namespace

MetadataTagType& MetadataMsgServicesAlarmRouter()
{
    return g_Router;
}

MsgServicesAlarmRouter::MsgServicesAlarmRouter(TagCreationContext& context) : CBaseTag(context) {}

MsgServicesAlarmRouter::~MsgServicesAlarmRouter() = default;

void MsgServicesAlarmRouter::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = ConfigurationSize;
    dataSize = DataSize;
}

CBaseTag* MsgServicesAlarmRouter::Create(TagCreationContext& context)
{
    return new MsgServicesAlarmRouter(context);
}

MsgServicesAlarmRouter::Settings MsgServicesAlarmRouter::ReadSettings(TagConfiguration const& configuration)
{
    MessageServicesTagFields const fields(configuration, g_Router);
    Settings settings;
    settings.m_ScanIntervalMS = fields.Int64("ScanInterval");
    settings.m_ScanOffsetMS = fields.Int64("ScanOffset");
    char name[] = "AlarmArea1";
    for (size_t i = 0; i < settings.m_AlarmAreas.size(); ++i) {
        name[9] = static_cast<char>('1' + i);
        settings.m_AlarmAreas[i] = fields.Text(name);
    }
    settings.m_MinSeverity = fields.Uint16("MinSeverity");
    settings.m_MaxSeverity = fields.Uint16("MaxSeverity");
    settings.m_Condition = fields.Uint8("Condition");
    settings.m_ConditionPersistenceMS = fields.Int64("ConditionPersistence");
    settings.m_bSendWhenConditionNotMet = fields.Uint8("SendWhenConditionNotMet") != 0;
    settings.m_bSendWhileConditionMet = fields.Uint8("SendWhileConditionMet") != 0;
    settings.m_EmailAddress = fields.Text("EmailAddress");
    settings.m_EmailSMTPConnector = fields.Text("EmailSMTPConnector");
    settings.m_EmailSubject = fields.Text("EmailSubject");
    return settings;
}

MetadataTagType const& MsgServicesAlarmRouter::GetMetadataTagType() const
{
    return g_Router;
}

void MsgServicesAlarmRouter::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
}
