#pragma once

// The client library's resource module and the ids of its messages. Link
// failures are formatted in the socket's locale and kept as the link's error
// detail (OpenSSLClientSocket::LogError).
#include "ZVServerClientAPIExport.h"

class CZVModule;

enum ClientApiMessageId : unsigned {
    ZVCLI_MSG_RESOLVE_FAILED = 101,            // "Unable to resolve address %s:%s."
    ZVCLI_MSG_TEXT = 102,                      // "%s"
    ZVCLI_MSG_LOCK_FILE_FAILED = 103,          // "Could not lock file '%s': %s"
    ZVCLI_MSG_REPLY_HEADER_CRC = 107,          // "Reply header CRC missmatch. Expected CRC %04hx, received CRC %04hx."
    ZVCLI_MSG_REPLY_DATA_CRC = 108,            // "Reply data CRC missmatch. Expected CRC %04hx, received CRC %04hx."
    ZVCLI_MSG_REPLY_SEQUENCE = 109,            // "Reply sequence number missmatch.  Expected sequence number %u, ..."
    ZVCLI_MSG_CONNECTION_CLOSED = 110,         // "The connection to the %s was closed unexpectedly."
    ZVCLI_MSG_STANDBY_NOT_SUPPORTED = 111,     // "The %s does not support connections to a standby ..."
    ZVCLI_MSG_CONNECT_WITHOUT_SOCKET = 112,    // "Cannot connect without first creating a socket."
    // The asynchronous link's failure reasons.
    ZVCLI_MSG_SERVER_TOO_OLD = 113,            // "The %s requires %s Version %d.%d or later"
    ZVCLI_MSG_INTEGRATED_NOT_SUPPORTED = 114,  // "Integrated Authentication is not supported on this version ..."
    ZVCLI_MSG_CONNECTION_TIMED_OUT = 115,      // "The connection timed out"
    ZVCLI_MSG_REQUEST_WATCHDOG = 116,          // "The %s sent nothing for %d seconds while a request was pending."
    // 200-219, 256 and 349-374: event views and the standard SQL query
    // views (SqlQueryInformation.cpp names those by number).
    ZVCLI_MSG_CONNECTING = 256,                // "Connecting to the %s on %s..."
    ZVCLI_MSG_TAG_COMMAND_COMPLETED = 263,     // "Command %s on tag '%s' Completed."
    ZVCLI_MSG_TAG_COMMAND_FAILED = 264,        // "Command %s on tag '%s' Failed."
    ZVCLI_MSG_SERVER_REPORTED_ERRORS = 265,    // "The %s reported these errors:"
};

// The product's display name, as messages name the server.
constexpr char const* ZVCLI_SERVER_DISPLAY_NAME = "Velmarck SCADA Server";

// Constant-initialised, so every static object may name it.
extern CLIENT_API CZVModule const g_ClientApiModule;
