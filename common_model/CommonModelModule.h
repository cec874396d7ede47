#pragma once

// The shared data model's resource module and the ids of its messages.
//
// Code logs them with CErrorLog::LogError(g_CommonModelModule, id, ...).
#include "CommonModelExport.h"

class CZVModule;

enum CommonModelMessageId : unsigned {
    // Display texts of the server's redundancy states.
    CM_MSG_STATE_FAILOVER_CONFIGURATION_ERROR = 105, // "Server standby is not configured correctly"
    CM_MSG_STATE_SINGLE_SERVER = 106,     // "Server running in standalone mode"
    CM_MSG_STATE_MAIN_WITHOUT_STANDBY = 107, // "Active server running without a standby server"
    CM_MSG_STATE_MAIN_WITH_STANDBY = 108, // "Active server running with a standby server"
    CM_MSG_STATE_STANDBY_WAIT_FOR_MAIN = 109, // "Standby server waiting for the active server"
    CM_MSG_STATE_STANDBY_SYNCHRONISING = 110, // "Standby server synchronising to an active server"
    CM_MSG_STATE_STANDBY_SYNCHRONISED = 111, // "Standby server synchronised to an active server"
    CM_MSG_STATE_UNKNOWN = 112,           // "Unknown state"
    CM_MSG_STATE_FIRST_PARTNER_CONNECT = 113, // "Searching for partner server"
    CM_MSG_STATE_STANDBY_VERSION_ERROR = 114, // "Standby server cannot synchronize to a newer version active server"
    CM_MSG_STATE_DISCONNECTING = 115,     // "Disconnecting from partner server for server shutdown"
    CM_MSG_SQL_OPERATOR_NOT_SUPPORTED = 151,      // "Operator '%s', not supported with types '%s' and '%s'."
    CM_MSG_SQL_INVALID_UNICODE_ESCAPE = 300,      // "Invalid Unicode escape sequence."
    CM_MSG_SQL_INVALID_TYPE_NAME = 301,           // "Type name '%s', invalid."
    CM_MSG_SQL_STRING_LENGTH = 302,               // "String length must be between 1 and 65535."
    CM_MSG_SQL_FOUND_WHEN_EXPECTING = 303,        // "Found '%s' when expecting '%s'."
    CM_MSG_SQL_NO_RESULTSET = 304,                // "No resultset is available to read."
    CM_MSG_SQL_INVALID_ROW_POSITION = 305,        // "Invalid row position."
    CM_MSG_SQL_INVALID_COLUMN_INDEX = 306,        // "Invalid column index '%d'."
    CM_MSG_SQL_COLUMN_TYPE_NOT_SUPPORTED = 307,   // "The column data type is not supported."
    CM_MSG_TEXT_DOCUMENT_SELECTOR_INVALID = 530,  // "Text Document Selector '%s', invalid."
    CM_MSG_TEXT_DOCUMENT_NOT_VALID = 531,         // "Text document is not valid '%s'."
    CM_MSG_TEXT_DOCUMENT_OBJECT_INVALID = 532,    // "TextDocument Object '%d', invalid."
    CM_MSG_SQL_COMMAND_OBJECT_INVALID = 883,      // "SQLCommand Object '%d', invalid id."
    CM_MSG_TAG_REFERENCE_OFFSET_INVALID = 1100,   // "Tag reference offset '%d' is invalid."
    CM_MSG_TAG_REFERENCE_WRITE_NOT_SUPPORTED = 1101, // "Tag '%s', client side write operations not currently supported."
    CM_MSG_INDIRECT_WRITE_NOT_SUPPORTED = 1102,   // "Writes to indirect tag references are not currently supported."
};

// The library's one module: English (1033) only. Constant-initialised, so it
// may be used from any static initialiser.
extern COMMON_MODEL_API CZVModule const g_CommonModelModule;
