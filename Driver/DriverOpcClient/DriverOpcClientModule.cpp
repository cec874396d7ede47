// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "DriverOpcClientModule.h"

#include "ZVModule.h"

namespace {

// Options of enumerated properties are found by id arithmetic: security policy 3 has the text 140
// + 3 = 143, Basic256Sha256. These ids must therefore stay consecutive and in the order of the
// policy indexes.
constexpr CZVModule::ResourceString g_OpcClientStringsEnglishUS[] = {
    {OPCCLIENT_MSG_CONNECTION, "OPC UA Connection"},
    {OPCCLIENT_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {OPCCLIENT_MSG_GROUP_CONNECTION, "OPC UA Connection"},
    {OPCCLIENT_MSG_GROUP_AUTHENTICATION, "Authentication"},
    {OPCCLIENT_MSG_CMD_REFRESH, "Refresh"},
    {OPCCLIENT_MSG_CMD_RENEW_TOKEN, "Renew Security Token"},
    {140, "None"},
    {141, "Basic128Rsa15"},
    {142, "Basic256"},
    {143, "Basic256Sha256"},
    {144, "Aes128Sha256RsaOaep"},
    {145, "Aes256Sha256RsaPss"},
    {OPCCLIENT_MSG_AUTH_ANONYMOUS, "Anonymous"},
    {OPCCLIENT_MSG_AUTH_USER_NAME, "User Name & Password"},
    {OPCCLIENT_MSG_SERVER_OFFLINE, "The OPC UA Server is offline."},
    {OPCCLIENT_MSG_ITEM_NAME_FORMAT, "The IOItemName of the data point tag is not in the correct format."},
    {OPCCLIENT_MSG_BROWSE_POSITION, "The browse position is not a valid OPC UA Node Id."},
    {OPCCLIENT_MSG_ARRAY_NODE, "The OPC UA node '%s' holds an array: a tag reads and writes a single value."},
    {OPCCLIENT_MSG_SCAN_INTERVAL, "The interval between each data read."},
    {OPCCLIENT_MSG_SCAN_OFFSET, "The offset added to the ScanInterval to get the actual scan time."},
    {OPCCLIENT_MSG_ENDPOINT_URL,
     "The IP Address, node name, or fully qualified domain name of the OPC UA Server."},
    {OPCCLIENT_MSG_SECURITY_POLICY, "The security policy of the connection."},
    {OPCCLIENT_MSG_FILE_SERVER_CERT, "Server Public Certificate"},
    {OPCCLIENT_MSG_FILE_CLIENT_KEY, "Client Private Key"},
    {OPCCLIENT_MSG_FILE_CLIENT_CERT, "Client Public Certificate"},
    {OPCCLIENT_MSG_AUTHENTICATION, "Authentication"},
    {OPCCLIENT_MSG_USER_NAME, "User Name"},
    {OPCCLIENT_MSG_PASSWORD, "Password"},
    {OPCCLIENT_MSG_CHANNEL_LIFETIME, "The requested lifetime of the secure channel."},
};

// The entry count is computed from the array, so a text added above is counted without a change
// here. The two further pairs of count and pointer stay empty.
constexpr CZVModule::ResourceLanguage g_OpcClientLanguages[] = {
    {1033, sizeof g_OpcClientStringsEnglishUS / sizeof g_OpcClientStringsEnglishUS[0], g_OpcClientStringsEnglishUS, 0,
     nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_OpcClientResourceData = {1, g_OpcClientLanguages};

} // namespace

// constinit makes the compiler reject an initialiser that needs code at run time. The connection's
// tag types, which are built while the library loads, refer to this object, so it must be complete
// before the first dynamic initialiser runs.
constinit CZVModule const g_DriverOpcClientModule(&g_OpcClientResourceData);
