#include "MsgServicesTagSMTPConnector.h"

#include "MessageServicesDriver.h"
#include "MessageServicesModule.h"
#include "MessageServicesTagFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"

namespace {

char const* const ConnectorHelp = "/drivers/message-services/smtp-connector.html";

struct ConnectorDataType {
    MetadataTagType m_Type{g_MessageServicesModule, "SMTPConnectorData", 100, MetadataTagChannelActiveData(), nullptr,
                           MS_MSG_SMTP_CONNECTOR, ConnectorHelp, 0};
    CZVObjPropertyType m_MessagesSent{m_Type, "MessagesSent", 100, &g_PropGroupData, 5881, 0x0C, ET_UDINT};
    CZVObjPropertyType m_MessagesRejected{m_Type, "MessagesRejected", 100, &g_PropGroupData, 5882, 0x0C, ET_UDINT};
    CZVObjPropertyType m_AuthMethod{m_Type, "SMTPAuthMethod", 100, &g_PropGroupData, 5879, 0x0C, ET_STRING, 32};
};

struct ConnectorType {
    CZVObjPropertyGroup m_GroupServer{g_MessageServicesModule, MS_MSG_GROUP_SMTP_SERVER, 10, 0};
    CZVObjPropertyGroup m_GroupAuthentication{g_MessageServicesModule, MS_MSG_GROUP_SMTP_AUTH, 11, 0};
    MetadataTagType m_Type{g_MessageServicesModule, "MsgServicesSMTPConnector", 323, MetadataTagChannelActive(),
                           &MessageServicesDriver(), MS_MSG_SMTP_CONNECTOR, ConnectorHelp, 1};
    CZVObjPropertyType m_HostName{m_Type, "HostName", 323, &m_GroupServer, 5860, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_PortNumber{m_Type, "PortNumber", 323, &m_GroupServer, 5861, 0x411, CValue("25", ET_WSTRING)};
    CZVObjPropertyType m_FromAddress{m_Type,      "FromAddress", 323, &m_GroupServer, 5862, 0x8000411,
                                     CValue("", ET_WSTRING)};
    CZVObjPropertyType m_InactivityTimeout{m_Type, "InactivityTimeout", 323,  &m_GroupServer,
                                           5863,   0x1,                 CValue(2500LL, ET_TIME)};
    CZVObjPropertyType m_UserName{m_Type, "UserName", 324, &m_GroupAuthentication, 5877, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyTypePassword m_Password{m_Type, "Password", 324, &m_GroupAuthentication, 5878, 0x401};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataMsgServicesTagSMTPConnectorData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), MsgServicesTagSMTPConnector::GetSizes,
                                         MsgServicesTagSMTPConnector::Create};
    CMetadataTagCommand m_SendMessageTo{m_Type,
                                        "SendMessageTo",
                                        CMetadataTagCommand::AccessRightNone,
                                        nullptr,
                                        nullptr,
                                        MS_MSG_CMD_SEND_MESSAGE_TO,
                                        0,
                                        CMetadataTagCommand::Argument("To", ET_WSTRING),
                                        CMetadataTagCommand::Argument("Subject", ET_WSTRING),
                                        CMetadataTagCommand::Argument("Message", ET_WSTRING, ET_UNDEFINED, 1)};
};

// Registers the connector when the library loads, also when no other type
// of the library names it.
[[maybe_unused]] MetadataTagType const& g_ConnectorAtLoad = MetadataMsgServicesTagSMTPConnector();

} // namespace

MetadataTagType& MetadataMsgServicesTagSMTPConnectorData()
{
    static ConnectorDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataMsgServicesTagSMTPConnector()
{
    static ConnectorType type;
    return type.m_Type;
}

MsgServicesTagSMTPConnector::MsgServicesTagSMTPConnector(TagCreationContext& context) : CBaseTagChannelActive(context)
{
}

MsgServicesTagSMTPConnector::~MsgServicesTagSMTPConnector() = default;

void MsgServicesTagSMTPConnector::GetSizes(unsigned int version, unsigned int& configurationSize,
                                           unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        ConfigurationPartSize;
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* MsgServicesTagSMTPConnector::Create(TagCreationContext& context)
{
    return new MsgServicesTagSMTPConnector(context);
}

MsgServicesTagSMTPConnector::Settings MsgServicesTagSMTPConnector::ReadSettings(TagConfiguration const& configuration)
{
    MessageServicesTagFields const fields(configuration, MetadataMsgServicesTagSMTPConnector());
    Settings settings;
    settings.m_HostName = fields.Text("HostName");
    settings.m_PortNumber = fields.Text("PortNumber");
    settings.m_FromAddress = fields.Text("FromAddress");
    settings.m_InactivityTimeoutMS = fields.Int64("InactivityTimeout");
    settings.m_UserName = fields.Text("UserName");
    settings.m_Password = fields.Text("Password");
    return settings;
}

MetadataTagType const& MsgServicesTagSMTPConnector::GetMetadataTagType() const
{
    return MetadataMsgServicesTagSMTPConnector();
}

void MsgServicesTagSMTPConnector::ChangeConfiguration(TagConfigChangeReason reason,
                                                      TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
}
