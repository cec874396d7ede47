// The shared data model's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "CommonModelModule.h"

#include "ZVModule.h"

namespace {

// The ids run from 105 to 1102 with gaps, so a new message goes in at its numeric place, not at
// the end: an id of 900 would belong between 883 and 1100. The %s and %d places must agree in
// order and type with the arguments passed when the message is logged; the invalid TextDocument
// message, for one, is logged with an int handle.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {CM_MSG_STATE_FAILOVER_CONFIGURATION_ERROR, "Server standby is not configured correctly"},
    {CM_MSG_STATE_SINGLE_SERVER, "Server running in standalone mode"},
    {CM_MSG_STATE_MAIN_WITHOUT_STANDBY, "Active server running without a standby server"},
    {CM_MSG_STATE_MAIN_WITH_STANDBY, "Active server running with a standby server"},
    {CM_MSG_STATE_STANDBY_WAIT_FOR_MAIN, "Standby server waiting for the active server"},
    {CM_MSG_STATE_STANDBY_SYNCHRONISING, "Standby server synchronising to an active server"},
    {CM_MSG_STATE_STANDBY_SYNCHRONISED, "Standby server synchronised to an active server"},
    {CM_MSG_STATE_UNKNOWN, "Unknown state"},
    {CM_MSG_STATE_FIRST_PARTNER_CONNECT, "Searching for partner server"},
    {CM_MSG_STATE_STANDBY_VERSION_ERROR, "Standby server cannot synchronize to a newer version active server"},
    {CM_MSG_STATE_DISCONNECTING, "Disconnecting from partner server for server shutdown"},
    {CM_MSG_SQL_OPERATOR_NOT_SUPPORTED, "Operator '%s', not supported with types '%s' and '%s'."},
    {CM_MSG_SQL_INVALID_UNICODE_ESCAPE, "Invalid Unicode escape sequence."},
    {CM_MSG_SQL_INVALID_TYPE_NAME, "Type name '%s', invalid."},
    {CM_MSG_SQL_STRING_LENGTH, "String length must be between 1 and 65535."},
    {CM_MSG_SQL_FOUND_WHEN_EXPECTING, "Found '%s' when expecting '%s'."},
    {CM_MSG_SQL_NO_RESULTSET, "No resultset is available to read."},
    {CM_MSG_SQL_INVALID_ROW_POSITION, "Invalid row position."},
    {CM_MSG_SQL_INVALID_COLUMN_INDEX, "Invalid column index '%d'."},
    {CM_MSG_SQL_COLUMN_TYPE_NOT_SUPPORTED, "The column data type is not supported."},
    {CM_MSG_TEXT_DOCUMENT_SELECTOR_INVALID, "Text Document Selector '%s', invalid."},
    {CM_MSG_TEXT_DOCUMENT_NOT_VALID, "Text document is not valid '%s'."},
    {CM_MSG_TEXT_DOCUMENT_OBJECT_INVALID, "TextDocument Object '%d', invalid."},
    {CM_MSG_SQL_COMMAND_OBJECT_INVALID, "SQLCommand Object '%d', invalid id."},
    {CM_MSG_TAG_REFERENCE_OFFSET_INVALID, "Tag reference offset '%d' is invalid."},
    {CM_MSG_TAG_REFERENCE_WRITE_NOT_SUPPORTED, "Tag '%s', client side write operations not currently supported."},
    {CM_MSG_INDIRECT_WRITE_NOT_SUPPORTED, "Writes to indirect tag references are not currently supported."},
};

// Takes the length from the array's type at compile time, so the counts below follow the tables
// when rows are added. A plain pointer does not compile here.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// The zero counts with null pointers mean that this language supplies strings and nothing else.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// Refers to the tables by pointer; they have static storage, so the pointers hold for the life of
// the library.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit turns any need for run-time initialisation into a compile error. The extern
// declaration in the header gives this const object external linkage.
constinit CZVModule const g_CommonModelModule(&g_ResourceData);
