#pragma once

// The MQTT plug-in's resource module and the ids of its texts. Description
// ids are also the ids of the properties within a tag.
#include "MQTTExport.h"

class CZVModule;

enum MQTTMessageId : unsigned {
    MQTT_MSG_CONNECTION = 102,             // "MQTT Connection"
    MQTT_MSG_GROUP_PING_INTERVAL = 103,    // "Ping Interval"
    MQTT_MSG_GROUP_SERVER = 104,           // "MQTT Server"
    MQTT_MSG_CMD_DIRECT_WRITE_STRING = 105, // "Write string to MQTT topic"
    MQTT_MSG_GROUP_AUTHENTICATION = 106,   // "Authentication"
    MQTT_MSG_GROUP_LAST_WILL = 107,        // "Last Will"
    // CONNACK return codes 0-5 are 200 + code; 206 is any larger code.
    MQTT_MSG_CONNACK_ACCEPTED = 200,
    MQTT_MSG_CONNACK_UNKNOWN = 206,
    MQTT_MSG_SERVER_OFFLINE = 1100,        // "The MQTT server is offline."
    MQTT_MSG_PUBLISH_TOPIC_INVALID = 1101, // "Publish topic name '%s', invalid."
    MQTT_MSG_PUBLISH_TOO_LONG = 1102,      // "The publish request would exceed ..."
    MQTT_MSG_DIRECT_WRITE_DISABLED = 1103, // "Direct writes are disabled (EnableDirectWrite is False)."
    MQTT_MSG_VALUE_NOT_FINITE = 1104,      // "Tag '%s': %s is not a finite number ..."
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_MQTTModule;
