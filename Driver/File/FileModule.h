#pragma once

// The file plug-in's resource module and the ids of its texts. Description
// ids are also the ids of the properties within a tag.
#include "FileExport.h"

class CZVModule;

enum FileMessageId : unsigned {
    FILE_MSG_FILE_SCANNER = 100,          // "File Scanner"
    FILE_MSG_URL_SCANNER = 101,           // "URL Scanner"
    FILE_MSG_LEGACY_ANALOG = 103,         // "CSV file analog tag"
    FILE_MSG_LEGACY_DIGITAL = 104,        // "CSV file digital tag"
    FILE_MSG_LEGACY_WORD = 105,           // "CSV file word tag"
    FILE_MSG_LEGACY_STRING = 106,         // "CSV file string tag"
    FILE_MSG_LEGACY_DWORD = 107,          // "CSV file double word tag"
    FILE_MSG_GROUP_DATA_FILE = 110,       // "Data File"
    FILE_MSG_GROUP_UPDATE_FILE = 114,     // "Update file"
    FILE_MSG_GROUP_FILE_RETRY = 115,      // "File Retry"
    FILE_MSG_GROUP_AUTHENTICATION = 120,  // "Authentication"
    FILE_MSG_OPEN_ERROR = 130,            // "Error opening the Data File"
    FILE_MSG_FORMAT_ERROR = 131,          // "Error reading the Data File"
    FILE_MSG_INVALID_OPTIONS = 132,       // "Invalid URLOptions"
    FILE_MSG_TYPE_CSV = 140,              // "CSV"
    FILE_MSG_TYPE_JSON = 141,             // "JSON"
    FILE_MSG_ENCODING_UTF8 = 142,         // "UTF-8"
    FILE_MSG_ENCODING_UTF8_BOM = 143,     // "UTF-8 with BOM"
    FILE_MSG_ENCODING_UTF16LE = 144,      // "UTF-16 LE"
    FILE_MSG_ENCODING_UTF16BE = 145,      // "UTF-16 BE"
    FILE_MSG_CMD_REFRESH = 170,           // "Refresh"
    FILE_MSG_NO_UPDATE_FILE = 806,        // "Write failed: No update file is configured on the device."
    FILE_MSG_UPDATE_FILE_FAILED = 807,    // "Write failed: Could not open or append to file '%s'."
    FILE_MSG_LINE_BREAK_REFUSED = 808,    // "Write failed: The value written to '%s' holds a line break."
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_FileModule;
