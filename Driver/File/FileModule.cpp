// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "FileModule.h"

#include "ZVModule.h"

namespace {

// A new text goes where its number falls, not at the end: an id 809 would belong between
// FILE_MSG_LINE_BREAK_REFUSED (808) and 5800. Property definitions name the description ids as
// plain numbers, as the URL property does with 5831, so renumbering an entry here means changing
// its users too. The compiler does not check that link.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {FILE_MSG_FILE_SCANNER, "File Scanner"},
    {FILE_MSG_URL_SCANNER, "URL Scanner"},
    {FILE_MSG_LEGACY_ANALOG, "CSV file analog tag"},
    {FILE_MSG_LEGACY_DIGITAL, "CSV file digital tag"},
    {FILE_MSG_LEGACY_WORD, "CSV file word tag"},
    {FILE_MSG_LEGACY_STRING, "CSV file string tag"},
    {FILE_MSG_LEGACY_DWORD, "CSV file double word tag"},
    {FILE_MSG_GROUP_DATA_FILE, "Data File"},
    {FILE_MSG_GROUP_UPDATE_FILE, "Update file"},
    {FILE_MSG_GROUP_FILE_RETRY, "File Retry"},
    {FILE_MSG_GROUP_AUTHENTICATION, "Authentication"},
    {FILE_MSG_OPEN_ERROR, "Error opening the Data File"},
    {FILE_MSG_FORMAT_ERROR, "Error reading the Data File"},
    {FILE_MSG_INVALID_OPTIONS, "Invalid URLOptions"},
    {FILE_MSG_TYPE_CSV, "CSV"},
    {FILE_MSG_TYPE_JSON, "JSON"},
    {FILE_MSG_ENCODING_UTF8, "UTF-8"},
    {FILE_MSG_ENCODING_UTF8_BOM, "UTF-8 with BOM"},
    {FILE_MSG_ENCODING_UTF16LE, "UTF-16 LE"},
    {FILE_MSG_ENCODING_UTF16BE, "UTF-16 BE"},
    {FILE_MSG_CMD_REFRESH, "Refresh"},
    {FILE_MSG_NO_UPDATE_FILE, "Write failed: No update file is configured on the device."},
    {FILE_MSG_UPDATE_FILE_FAILED, "Write failed: Could not open or append to file '%s'."},
    {FILE_MSG_LINE_BREAK_REFUSED, "Write failed: The value written to '%s' holds a line break."},
    // Property and field descriptions.
    {5800, "Error from the last attempt to read the CSV file"},
    {5801, "Data file state"},
    {5802, "The encoding of the Update file."},
    {5803, "The name of the file to append write requests to."},
    {5804, "If true write operations to the tag are allowed."},
    {5805, "The maximum time allowed to read the URL."},
    {5820, "The interval between each file read.  Note: the time the file is read is rounded to a multiple of the "
           "interval."},
    {5821, "An offset added to the time the file is read."},
    {5822, "The name of the data file to read."},
    {5823, "The severity of the alarm when the data File could not be read."},
    {5824, "Interval betwen file open attempts."},
    {5825, "The number of attempts at opening the file before reporting a file open error."},
    {5826, "The data file that contains the tag value."},
    {5827, "The one-based row index of the tag value in the data file."},
    {5828, "The one-based column index of the tag value in the data file."},
    {5829, "The tag name to use in write operations."},
    {5830, "The format of the file."},
    {5831, "The URL of the file to read."},
    {5832, "The optional user name to access the URL."},
    {5833, "The password of the user to access the URL."},
    {5834, "The options to set on the URL transfer."},
};

// The entry count is computed from the array, so adding a string needs no edit here.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The 1 is written by hand and matches the single entry of g_Languages; a second language needs it
// raised as well.
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

// Property groups and tag types in other source files take this object while they are constructed,
// and C++ leaves the order of such initialisers across files open. With constinit the build fails
// if the module ever stops being constant-initialised. The extern declaration in the header gives
// this const object external linkage; without it, the name would be local to this file.
constinit CZVModule const g_FileModule(&g_ResourceData);
