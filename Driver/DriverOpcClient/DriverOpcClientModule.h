#pragma once

// The OPC UA client plug-in's resource module and the ids of its texts.
// Description ids are also the ids of the properties within a tag.
#include "DriverOpcClientExport.h"

class CZVModule;

enum DriverOpcClientMessageId : unsigned {
    OPCCLIENT_MSG_CONNECTION = 103,            // "OPC UA Connection"
    OPCCLIENT_MSG_GROUP_SCAN_INTERVAL = 112,   // "Scan Interval"
    OPCCLIENT_MSG_GROUP_CONNECTION = 119,      // "OPC UA Connection"
    OPCCLIENT_MSG_GROUP_AUTHENTICATION = 120,  // "Authentication"
    OPCCLIENT_MSG_CMD_REFRESH = 130,           // "Refresh"
    OPCCLIENT_MSG_CMD_RENEW_TOKEN = 131,       // "Renew Security Token"
    OPCCLIENT_MSG_POLICY_NONE = 140,           // the SecurityPolicy options, 140 + index
    OPCCLIENT_MSG_AUTH_ANONYMOUS = 150,        // the AuthenticationMethod options, 150 + index
    OPCCLIENT_MSG_AUTH_USER_NAME = 151,
    OPCCLIENT_MSG_SERVER_OFFLINE = 801,        // "The OPC UA Server is offline."
    OPCCLIENT_MSG_ITEM_NAME_FORMAT = 802,      // "The IOItemName of the data point tag is not in the correct format."
    OPCCLIENT_MSG_BROWSE_POSITION = 803,       // "The browse position is not a valid OPC UA Node Id."
    OPCCLIENT_MSG_ARRAY_NODE = 804,            // an array node written by a scalar tag
    OPCCLIENT_MSG_SCAN_INTERVAL = 6500,
    OPCCLIENT_MSG_SCAN_OFFSET = 6501,
    OPCCLIENT_MSG_ENDPOINT_URL = 6502,
    OPCCLIENT_MSG_SECURITY_POLICY = 6504,
    OPCCLIENT_MSG_FILE_SERVER_CERT = 6505,
    OPCCLIENT_MSG_FILE_CLIENT_KEY = 6506,
    OPCCLIENT_MSG_FILE_CLIENT_CERT = 6507,
    OPCCLIENT_MSG_AUTHENTICATION = 6508,
    OPCCLIENT_MSG_USER_NAME = 6509,
    OPCCLIENT_MSG_PASSWORD = 6510,
    OPCCLIENT_MSG_CHANNEL_LIFETIME = 6511,
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_DriverOpcClientModule;
