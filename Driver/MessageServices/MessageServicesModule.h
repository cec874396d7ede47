#pragma once

// The message-services plug-in's resource module and the ids of its texts.
// Description ids are also the ids of the properties within a tag.
#include "MessageServicesExport.h"

class CZVModule;

enum MessageServicesMessageId : unsigned {
    MS_MSG_DRIVER = 101,                 // "Message Services Driver"
    MS_MSG_SMTP_CONNECTOR = 102,         // "SMTP Connector"
    MS_MSG_TEXT_REPORT = 103,            // "Text Report"
    MS_MSG_ALARM_ROUTER = 104,           // "Alarm Router"
    MS_MSG_GROUP_SMTP_SERVER = 110,      // "SMTP Server"
    MS_MSG_GROUP_RUN_INTERVAL = 111,     // "Automatic run interval"
    MS_MSG_GROUP_EMAIL_REPORT = 112,     // "Email Report"
    MS_MSG_GROUP_SMTP_AUTH = 113,        // "SMTP Authentication"
    MS_MSG_GROUP_MQTT_PUBLISH = 114,     // "MQTT Publish"
    MS_MSG_GROUP_ALARM_FILTER = 115,     // "Alarm Filter"
    MS_MSG_GROUP_ALARM_SCAN = 116,       // "Alarm Scan Interval"
    MS_MSG_GROUP_EMAIL_ALARMS = 117,     // "Email Alarms To"
    MS_MSG_GROUP_SEND_CONDITION = 118,   // "Send Condition"
    MS_MSG_GROUP_UPLOAD_URL = 119,       // "Upload to URL"
    MS_MSG_CMD_SEND_MESSAGE_TO = 120,    // "Send message to"
    MS_MSG_CMD_RUN_REPORT = 121,         // "Run report"
    MS_MSG_BINDING_REPORT_OUTPUT = 130,  // "Link to Report Output"
    MS_MSG_REPORT_RUN_OK = 131,          // "Report run successful"
    MS_MSG_REPORT_RUN_FAILED = 132,      // "Report run failed:"
    MS_MSG_REPORT_SENT = 133,            // "Report sent to %s"
    MS_MSG_REPORT_SEND_FAILED = 134,     // "Report send to %s failed: %s"
    MS_MSG_REPORT_RUN_REQUESTED = 135,   // "Report run requested"
    MS_MSG_SEND_MESSAGE_TO = 136,        // "Send message to: %s"
    MS_MSG_ALARMS_SENT = 137,            // "Sent %d alarms to %s"
    MS_MSG_ALARMS_SEND_FAILED = 138,     // "Send %d alarms to %s failed: %s"
    MS_MSG_CONDITION_ACTIVE_NOT_ACK = 149, // "Enabled, Active, Not Acknowledged"
    MS_MSG_CONDITION_NOT_ACK = 150,      // "Enabled, Not Acknowledged"
    MS_MSG_CONDITION_ACTIVE = 151,       // "Enabled, Active"
    MS_MSG_CONDITION_ENABLED = 152,      // "Enabled"
    MS_MSG_CONDITION_NONE = 153,         // "None"
    MS_MSG_FROM_ADDRESS_INVALID = 780,   // "The FromAddress configured on the SMTP Connector is not valid."
    MS_MSG_TO_ADDRESS_INVALID = 781,     // "Invalid 'TO' Address."
    MS_MSG_REPORT_TARGET_MISSING = 782,  // "Missing target name in report processing instruction."
    MS_MSG_REPORT_PI_UNSUPPORTED = 783,  // "Processing instruction '%s', is not supported."
    MS_MSG_REPORT_TEMPLATE_ERRORS = 784, // "Unable to run the report, the report template contains errors."
    MS_MSG_REPORT_DML_NOT_ALLOWED = 785, // "Data Manipulation Language (DML) statements are not allowed in reports."
    MS_MSG_NO_RECIPIENTS = 786,          // "No recipients in the 'TO' Address List."
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_MessageServicesModule;
