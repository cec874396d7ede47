#pragma once

// The utility library's resource module and the ids of its messages.

#include "ZVLibExport.h"

class CZVModule;

// Message ids of the utility library. Blocks that are read as a series (alarm
// states, month and day names) give the id of their first entry.
enum UtilityMessageId : unsigned {
    // Standard parse errors of the tokenizer.
    ZVLIB_MSG_FOUND_EXPECTING = 101,             // "Found '%s' when expecting '%s'."
    ZVLIB_MSG_FOUND_EXPECTING_2 = 102,           // "... expecting '%s' or '%s'."
    ZVLIB_MSG_FOUND_EXPECTING_3 = 103,           // "... expecting '%s', '%s' or '%s'."
    ZVLIB_MSG_MISSING_BEFORE = 104,              // "Missing '%s' before '%s'."
    ZVLIB_MSG_MISSING_AFTER = 105,               // "Missing '%s' after '%s'."
    ZVLIB_MSG_SYNTAX_ERROR_NEAR = 106,           // "Syntax error near '%s'."
    ZVLIB_MSG_EXTRA_TOKEN_IGNORED = 107,         // "Unexpected extra token '%s' ignored."
    ZVLIB_MSG_MISSING_KEYWORD_BEFORE = 108,      // "Missing keyword '%s' before '%s'."
    ZVLIB_MSG_UNEXPECTED_TOKEN_EXPECTED = 109,   // "Unexpected token '%s', expected one of: %s."

    // Connection errors.
    ZVLIB_MSG_CREATE_SOCKET_FAILED = 111,        // "Unable to create socket:"
    ZVLIB_MSG_CONNECT_FAILED = 112,              // "Connect to server failed:"
    ZVLIB_MSG_READ_FAILED = 113,                 // "Read failed:"
    ZVLIB_MSG_WRITE_FAILED = 114,                // "Write failed:"
    ZVLIB_MSG_GETPEERNAME_FAILED = 115,          // "getpeername() failed:"
    ZVLIB_MSG_CONNECT_WITHOUT_SOCKET = 116,      // "Cannot connect without first creating a socket."
    ZVLIB_MSG_CONNECTION_CLOSED = 117,           // "The connection to the %s was closed unexpectedly."
    ZVLIB_MSG_PEER_SHUTDOWN = 118,               // "The %s shutdown the connection."
    ZVLIB_MSG_CONNECTION_CLOSED_2 = 119,         // "The connection to the %s was closed unexpectedly."

    // Alarm states 210..218, from "Cleared (disabled)" to "** Invalid Alarm State **".
    ZVLIB_MSG_ALARM_STATE_FIRST = 210,

    // Month and day names; 1033 and 1031 for 500..537.
    ZVLIB_MSG_MONTH_ABBREVIATION_FIRST = 500,    // "Jan" .. "Dec"
    ZVLIB_MSG_MONTH_NAME_FIRST = 512,            // "January" .. "December"
    ZVLIB_MSG_DAY_ABBREVIATION_FIRST = 524,      // "Sun" .. "Sat"
    ZVLIB_MSG_DAY_NAME_FIRST = 531,              // "Sunday" .. "Saturday"
    ZVLIB_MSG_AM = 538,
    ZVLIB_MSG_PM = 539,

    // Serial mode strings and OPC match patterns.
    ZVLIB_MSG_INVALID_VALUE_ALLOWED = 750,       // "%s=%s, invalid value. Allowed values are: %s."
    ZVLIB_MSG_INVALID_SERIAL_MODE = 751,         // "'%s', invalid serial port mode parameter."
    ZVLIB_MSG_INVALID_BAUD_RATE = 752,           // "'%s', invalid baud rate."
    ZVLIB_MSG_OPC_KEYWORD_INVALID = 753,         // "OPC Keyword '%s', invalid."
    ZVLIB_MSG_OPC_OFFSET_INVALID = 754,          // "OPC Offset '%s', invalid."

    // JSON and JSONata.
    ZVLIB_MSG_JSON_EXPECTING_PRIMARY = 900,      // "Found '%s', when expecting an expression primary."
    ZVLIB_MSG_JSON_LEFT_NOT_NUMBER = 901,
    ZVLIB_MSG_JSON_RIGHT_NOT_NUMBER = 902,
    ZVLIB_MSG_JSON_CANNOT_NEGATE = 903,
    ZVLIB_MSG_JSON_NOT_NUMERIC_OR_STRING = 904,
    ZVLIB_MSG_JSON_NOT_SAME_TYPE = 905,
    ZVLIB_MSG_JSON_UNTERMINATED_ESCAPED_NAME = 906,
    ZVLIB_MSG_JSON_UNKNOWN_FUNCTION = 907,       // "Function '%s', not recognized."

    // Colours.
    ZVLIB_MSG_COLOR_INVALID_NUMERIC = 950,
    ZVLIB_MSG_COLOUR_NAME_NOT_FOUND = 951,
    ZVLIB_MSG_COLOR_INVALID = 952,
    ZVLIB_MSG_GLOBAL_TEXT_STYLES_UNSUPPORTED = 953,
    ZVLIB_MSG_RESAVE_GLOBAL_TEXT_STYLES = 954,
    ZVLIB_MSG_TOO_MANY_GRADIENT_STOPS = 955,     // %d: the maximum
    ZVLIB_MSG_INVALID_GRADIENT_OFFSET = 956,
    ZVLIB_MSG_GRADIENT_OFFSET_RANGE = 957,       // %g
    ZVLIB_MSG_GRADIENT_PERCENT_RANGE = 958,      // %g
    ZVLIB_MSG_UPGRADE_APPLICATION = 959,

    // User rights.
    ZVLIB_MSG_RIGHTS_ZONE_INVALID = 960,         // "User rights zone '%s', invalid."
    ZVLIB_MSG_USER_ID_INVALID = 961,             // "User id '%s', invalid."
};

// The library's one module: English (1033) and German (1031) messages. It is
// constant-initialised, so it may be used from any static initialiser and
// lives as long as the library is loaded.
extern ZVLIB_API CZVModule const g_LibModule;
ZVLIB_API CZVModule const& GetUtilityModule();
