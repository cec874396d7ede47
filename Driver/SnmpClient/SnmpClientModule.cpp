// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "SnmpClientModule.h"

#include "ZVModule.h"

namespace {

// A new text goes in at the place its id dictates: id 107 would belong between
// SNMP_MSG_AUTO_DETECT (106) and SNMP_MSG_GROUP_SCAN (121). The %s in SNMP_MSG_CANNOT_WRITE_TYPE
// is filled with a type name by IOWriteVMValue, so a reworded text must keep exactly that one
// placeholder.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {SNMP_MSG_AGENT, "SNMP Agent"},
    {SNMP_MSG_TAG_STRING, "SNMP String tag"},
    {SNMP_MSG_TAG_DWORD, "SNMP Double Word tag"},
    {SNMP_MSG_TAG_DIGITAL, "SNMP Digital tag"},
    {SNMP_MSG_AUTO_DETECT, "Scans an IP network for SNMP devices.  Uses SNMP Version 1 for detection."},
    {SNMP_MSG_GROUP_SCAN, "Scan Interval"},
    {SNMP_MSG_GROUP_AGENT, "SNMP Agent"},
    {SNMP_MSG_GROUP_COMMUNITY, "V1/V2c Community"},
    {SNMP_MSG_GROUP_V3, "V3 Authentication"},
    {SNMP_MSG_VERSION_V1, "SNMP V1"},
    {SNMP_MSG_VERSION_V2C, "SNMP V2c"},
    {SNMP_MSG_VERSION_V3, "SNMP V3"},
    {SNMP_MSG_AUTH_NONE, "None"},
    {SNMP_MSG_AUTH_MD5, "MD5"},
    {SNMP_MSG_AUTH_SHA1, "SHA1"},
    {SNMP_MSG_CMD_REFRESH, "Refresh"},
    {SNMP_MSG_AGENT_OFFLINE, "The SNMP Agent is offline."},
    {SNMP_MSG_INVALID_OID, "The IOItemName property is not a valid Object Identifier."},
    {SNMP_MSG_CANNOT_WRITE_TYPE, "Cannot write a %s value to an SNMP object."},
    {SNMP_MSG_SCAN_INTERVAL, "The time interval between each scan."},
    {SNMP_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time."},
    {SNMP_MSG_HOST_NAME, "The SNMP agent's host name or IP address."},
    {SNMP_MSG_PORT_NUMBER, "The SNMP agent's port number."},
    {SNMP_MSG_LEGACY_AGENT, "The SNMP agent hosting this tag."},
    {SNMP_MSG_LEGACY_OID, "The Object Identifier (OID) of this tag."},
    {SNMP_MSG_READ_COMMUNITY, "The community password required to read from the SNMP agent."},
    {SNMP_MSG_SNMP_VERSION, "The SNMP protocol version to use."},
    {SNMP_MSG_V3_USER, "The user name for SNMP V3."},
    {SNMP_MSG_V3_AUTH_PROTOCOL, "The authentication protocol for SNMP V3."},
    {SNMP_MSG_V3_AUTH_PASSWORD, "The authentication password for SNMP V3."},
    {SNMP_MSG_WRITE_COMMUNITY, "The community password required to write to the SNMP agent."},
    {SNMP_MSG_GET_REQUEST_MAX, "The maximum number of objects in a GetRequest. Applies to SNMP V2c and V3."},
};

// The count is computed from the array, 32 entries at present, so added strings are picked up
// without a change here.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The leading 1 is the number of entries in g_Languages and must grow with that table.
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

// The agent's metadata is built during static initialisation in another source file, and C++
// leaves the order between source files open. With constinit the build fails if this object ever
// needs run-time construction.
constinit CZVModule const g_SnmpClientModule(&g_ResourceData);
