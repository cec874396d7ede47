#pragma once

// The SNMP client plug-in's resource module and the ids of its texts.
// Description ids are also the ids of the properties within a tag.
#include "SnmpClientExport.h"

class CZVModule;

enum SnmpClientMessageId : unsigned {
    SNMP_MSG_AGENT = 102,               // "SNMP Agent"
    SNMP_MSG_TAG_STRING = 103,          // "SNMP String tag"
    SNMP_MSG_TAG_DWORD = 104,           // "SNMP Double Word tag"
    SNMP_MSG_TAG_DIGITAL = 105,         // "SNMP Digital tag"
    SNMP_MSG_AUTO_DETECT = 106,         // "Scans an IP network for SNMP devices. ..."
    SNMP_MSG_GROUP_SCAN = 121,          // "Scan Interval"
    SNMP_MSG_GROUP_AGENT = 122,         // "SNMP Agent"
    SNMP_MSG_GROUP_COMMUNITY = 123,     // "V1/V2c Community"
    SNMP_MSG_GROUP_V3 = 124,            // "V3 Authentication"
    SNMP_MSG_VERSION_V1 = 130,          // "SNMP V1"
    SNMP_MSG_VERSION_V2C = 131,         // "SNMP V2c"
    SNMP_MSG_VERSION_V3 = 132,          // "SNMP V3"
    SNMP_MSG_AUTH_NONE = 133,           // "None"
    SNMP_MSG_AUTH_MD5 = 134,            // "MD5"
    SNMP_MSG_AUTH_SHA1 = 135,           // "SHA1"
    SNMP_MSG_CMD_REFRESH = 150,         // "Refresh"
    SNMP_MSG_AGENT_OFFLINE = 700,       // "The SNMP Agent is offline."
    SNMP_MSG_INVALID_OID = 701,         // "The IOItemName property is not a valid Object Identifier."
    SNMP_MSG_CANNOT_WRITE_TYPE = 702,   // "Cannot write a %s value to an SNMP object."
    SNMP_MSG_SCAN_INTERVAL = 5725,
    SNMP_MSG_SCAN_OFFSET = 5726,
    SNMP_MSG_HOST_NAME = 5727,
    SNMP_MSG_PORT_NUMBER = 5728,
    SNMP_MSG_LEGACY_AGENT = 5729,
    SNMP_MSG_LEGACY_OID = 5730,
    SNMP_MSG_READ_COMMUNITY = 5731,
    SNMP_MSG_SNMP_VERSION = 5732,
    SNMP_MSG_V3_USER = 5733,
    SNMP_MSG_V3_AUTH_PROTOCOL = 5734,
    SNMP_MSG_V3_AUTH_PASSWORD = 5735,
    SNMP_MSG_WRITE_COMMUNITY = 5736,
    SNMP_MSG_GET_REQUEST_MAX = 5737,
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_SnmpClientModule;
