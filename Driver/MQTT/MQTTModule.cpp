// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "MQTTModule.h"

#include "ZVModule.h"

namespace {

// Ids ascend through the whole table, enum names and plain numbers alike, so a new entry goes
// where its value fits, not at the end of its group. 200 to 206 are written as numbers but must
// match MQTT_MSG_CONNACK_ACCEPTED plus the return code, which MQTTDeviceErrorConnect computes.
// Texts with %s need arguments of the same number and order: 1101 takes one, 1104 two.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {MQTT_MSG_CONNECTION, "MQTT Connection"},
    {MQTT_MSG_GROUP_PING_INTERVAL, "Ping Interval"},
    {MQTT_MSG_GROUP_SERVER, "MQTT Server"},
    {MQTT_MSG_CMD_DIRECT_WRITE_STRING, "Write string to MQTT topic"},
    {MQTT_MSG_GROUP_AUTHENTICATION, "Authentication"},
    {MQTT_MSG_GROUP_LAST_WILL, "Last Will"},
    {200, "Connection Accepted"},
    {201, "Connection Refused, unacceptable protocol version"},
    {202, "Connection Refused, identifier refjected"},
    {203, "Connection Refused, Server unavailable"},
    {204, "Connection Refused, bad user name or password"},
    {205, "Connection Refused, not authorized"},
    {206, "Connection Refused, unknown reason"},
    {MQTT_MSG_SERVER_OFFLINE, "The MQTT server is offline."},
    {MQTT_MSG_PUBLISH_TOPIC_INVALID, "Publish topic name '%s', invalid."},
    {MQTT_MSG_PUBLISH_TOO_LONG,
     "The publish request would exceed the maximum limit for transmitted messages on this connection."},
    {MQTT_MSG_DIRECT_WRITE_DISABLED, "Direct writes are disabled (EnableDirectWrite is False)."},
    {MQTT_MSG_VALUE_NOT_FINITE,
     "Tag '%s': %s is not a finite number; a payload holds finite numbers only, so nothing is published."},
    // Property descriptions.
    {6250, "Scan Interval"},
    {6251, "Scan Offset"},
    {6252, "The node name or IP address of the MQTT Server."},
    {6253, "The port number of the MQTT Server."},
    {6254, "The maximum allowed size of received messages in bytes."},
    {6255, "The maximum size of transmitted messages in bytes."},
    {6256, "Whether DirectWrite tag commands are allowed on this connector."},
    {6257, "Use Transport Layer Security (TLS) to communicate with the MQTT Server."},
    {6258, "The user name used to authenticate with the MQTT Server."},
    {6259, "The password used to authenticate with the MQTT Server."},
    {6260, "The last will topic sent in the connection request."},
    {6261, "The value of the last will topic to indicate the client is offline."},
    {6262, "The value of the last will topic to indicate the client is online."},
};

// The string count is derived from the array's size, so an added string is counted without a
// change here.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The 1 is the number of entries in g_Languages and must be raised by hand when a language is
// added.
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

// constinit makes the build fail if this object ever needed run-time initialisation, which static
// initialisers elsewhere rely on. The extern declaration in the header gives it external linkage;
// a namespace-scope const would otherwise be local to this file.
constinit CZVModule const g_MQTTModule(&g_ResourceData);
