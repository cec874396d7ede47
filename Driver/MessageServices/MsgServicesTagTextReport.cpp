#include "MsgServicesTagTextReport.h"

#include "MessageServicesDriver.h"
#include "MessageServicesModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesTagSMTPConnector.h"
#include "TagConfiguration.h"
#include "TagGraphicBindingOptions.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVObjPropertyTypeRef.h"

namespace {

char const* const ReportHelp = "/drivers/message-services/text-report.html";
char const* const ReportConfigHelp = "/drivers/message-services/text-report.html#config";

CZVObjPropertyGroup g_GroupRunInterval(g_MessageServicesModule, MS_MSG_GROUP_RUN_INTERVAL, 11, 0);
CZVObjPropertyGroup g_GroupEmailReport(g_MessageServicesModule, MS_MSG_GROUP_EMAIL_REPORT, 12, 0);
CZVObjPropertyGroup g_GroupMQTTPublish(g_MessageServicesModule, MS_MSG_GROUP_MQTT_PUBLISH, 13, 0);
CZVObjPropertyGroup g_GroupUploadURL(g_MessageServicesModule, MS_MSG_GROUP_UPLOAD_URL, 14, 0);

// Run-time data.
MetadataTagType g_ReportData(g_MessageServicesModule, "MsgServicesTextReportData", 100, MetadataTagBaseData(), nullptr,
                             MS_MSG_TEXT_REPORT, ReportHelp, 0);
CZVObjPropertyType g_ReportStatusCode(g_ReportData, "ReportStatusCode", 100, &g_PropGroupData, 5867, 0x10C, ET_DINT);
CZVObjPropertyType g_ReportStatus(g_ReportData, "ReportStatus", 100, &g_PropGroupData, 5869, 0x0C, ET_STRING, 132);
CZVObjPropertyType g_ReportRunCount(g_ReportData, "RunCount", 100, &g_PropGroupData, 5883, 0x10C, ET_DINT);
CZVObjPropertyType g_ReportEmailState(g_ReportData, "EmailSendState", 100, &g_PropGroupData, 5875, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportEmailStateText(g_ReportData, "EmailSendStateDescription", 100, &g_PropGroupData, 5876, 0x0C,
                                          ET_STRING, 132);
CZVObjPropertyType g_ReportMQTTState(g_ReportData, "MQTTPublishState", 100, &g_PropGroupData, 5886, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportMQTTStateText(g_ReportData, "MQTTPublishStateDescription", 100, &g_PropGroupData, 5887,
                                         0x0C, ET_STRING, 132);
CZVObjPropertyType g_ReportUploadState(g_ReportData, "UploadURLState", 100, &g_PropGroupData, 5890, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportUploadStateText(g_ReportData, "UploadURLStateDescription", 100, &g_PropGroupData, 5891,
                                           0x0C, ET_STRING, 132);
CMetadataTagTimer g_ReportRunTimer(g_ReportData, 100, "RunTimer", 1);

// The tag type.
MetadataTagType g_Report(g_MessageServicesModule, "MsgServicesTextReport", 323, MetadataTagBase(),
                         &MessageServicesDriver(), MS_MSG_TEXT_REPORT, ReportHelp, 0x2001);
CZVObjPropertyType g_ReportRunInterval(g_Report, "RunInterval", 323, &g_GroupRunInterval, 5870, ReportConfigHelp, 0x1,
                                       CValue(36000000LL, ET_TIME));
CZVObjPropertyType g_ReportRunOffset(g_Report, "RunOffset", 323, &g_GroupRunInterval, 5871, ReportConfigHelp, 0x1,
                                     CValue(0LL, ET_TIME));
CZVObjPropertyType g_ReportEmailAddress(g_Report, "EmailAddress", 323, &g_GroupEmailReport, 5872, ReportConfigHelp,
                                        0x10000011, CValue("", ET_WSTRING));
CZVObjPropertyTypeRef g_ReportConnector(g_Report, "EmailSMTPConnector", 323, &g_GroupEmailReport, 5873, 0x1,
                                        &MetadataMsgServicesTagSMTPConnector());
CZVObjPropertyType g_ReportEmailSubject(g_Report, "EmailSubject", 323, &g_GroupEmailReport, 5874, ReportConfigHelp,
                                        0x11, CValue("Velmarck SCADA Report", ET_WSTRING));
// The MQTT connection type belongs to another plug-in: named, not linked.
CZVObjPropertyTypeRef g_ReportMQTTConnection(g_Report, "MQTTConnection", 325, &g_GroupMQTTPublish, 5884, 0x1,
                                             "MQTTConnection");
CZVObjPropertyType g_ReportMQTTTopicName(g_Report, "MQTTTopicName", 325, &g_GroupMQTTPublish, 5885, 0x11,
                                         CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadURL(g_Report, "UploadURL", 339, &g_GroupUploadURL, 5888, 0x11, CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadOptions(g_Report, "UploadURLOptions", 339, &g_GroupUploadURL, 5889, 0x11,
                                         CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadUserName(g_Report, "UploadURLUserName", 339, &g_GroupUploadURL, 5892, 0x11,
                                          CValue("", ET_WSTRING));
CZVObjPropertyTypePassword g_ReportUploadPassword(g_Report, "UploadURLPassword", 339, &g_GroupUploadURL, 5893, 0x1);
CMetadataTagRuntimeDataType g_ReportRuntimeData(g_Report, g_ReportData);
MetadataTagTypeCreatable g_ReportCreatable(g_Report, static_cast<TagIcon>(13), MsgServicesTagTextReport::GetSizes,
                                           MsgServicesTagTextReport::Create);
CMetadataTagCommand g_ReportRun(g_Report, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr,
                                MS_MSG_CMD_RUN_REPORT, 0);
CMetadataTagFile g_ReportFileTemplate(g_Report, "ReportTemplate", 0, 323, 0x90036, 5864);
CMetadataTagFile g_ReportFileDebug(g_Report, "Debug", 1, 323, 0, 5865);
CMetadataTagFile g_ReportFileText(g_Report, "Text", 0, 323, 27, 5866);
MetadataTagTypeBindingOptions g_ReportBindings(g_Report, MsgServicesTagTextReport::BindingOptions);

} // namespace

MetadataTagType& MetadataMsgServicesTagTextReport()
{
    return g_Report;
}

MsgServicesTagTextReport::MsgServicesTagTextReport(TagCreationContext& context)
    : CBaseTag(context), m_pData(context.m_pData)
{
}

MsgServicesTagTextReport::~MsgServicesTagTextReport() = default;

void MsgServicesTagTextReport::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = version < UploadVersion ? ConfigurationSizeBeforeUpload : ConfigurationSize;
    dataSize = DataSize;
}

CBaseTag* MsgServicesTagTextReport::Create(TagCreationContext& context)
{
    return new MsgServicesTagTextReport(context);
}

MsgServicesTagTextReport::Settings MsgServicesTagTextReport::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, g_Report);
    Settings settings;
    settings.m_RunIntervalMS = fields.Int64("RunInterval");
    settings.m_RunOffsetMS = fields.Int64("RunOffset");
    settings.m_EmailAddress = fields.Text("EmailAddress");
    settings.m_EmailSMTPConnector = fields.Text("EmailSMTPConnector");
    settings.m_EmailSubject = fields.Text("EmailSubject");
    settings.m_MQTTConnection = fields.Text("MQTTConnection");
    settings.m_MQTTTopicName = fields.Text("MQTTTopicName");
    // Older records end before the upload fields: they read empty.
    settings.m_UploadURL = fields.Text("UploadURL");
    settings.m_UploadURLOptions = fields.Text("UploadURLOptions");
    settings.m_UploadURLUserName = fields.Text("UploadURLUserName");
    settings.m_UploadURLPassword = fields.Text("UploadURLPassword");
    return settings;
}

void MsgServicesTagTextReport::BindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                                              std::string const&, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option =
        options.AddNewBindingOption(locale, g_MessageServicesModule, MS_MSG_BINDING_REPORT_OUTPUT, BindingTypeText);
    option.SetEstimatedTextLength(static_cast<unsigned>(fullName.size() + 1));
    option.AddPropertyBinding("Text", "%s", fullName.c_str());
    option.AddPropertyBinding("TextUnderline", "True");
    option.AddPropertyBinding("ActionButtonUp", "OpenTagFile( \"%s\", \"Text\" )", fullName.c_str());
}

MetadataTagType const& MsgServicesTagTextReport::GetMetadataTagType() const
{
    return g_Report;
}

void MsgServicesTagTextReport::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
}
