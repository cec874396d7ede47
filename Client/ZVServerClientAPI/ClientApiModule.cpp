// The client library's resource tables and its module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "ClientApiModule.h"

#include "ZVModule.h"

namespace {

// Each id has its counterpart in ClientApiMessageId or is used by number, and gaps such as 103 to
// 107 are harmless to the search. The format directives are a contract with the callers: 107 takes
// two short values and 113 takes two strings and then two integers, so a changed text must keep
// the number, order and types of its arguments.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {101, "Unable to resolve address %s:%s."},
    {102, "%s"},
    {103, "Could not lock file '%s': %s"},
    {107, "Reply header CRC missmatch. Expected CRC %04hx, received CRC %04hx."},
    {108, "Reply data CRC missmatch. Expected CRC %04hx, received CRC %04hx."},
    {109, "Reply sequence number missmatch.  Expected sequence number %u, received sequence number %u."},
    {110, "The connection to the %s was closed unexpectedly."},
    {111, "The %s does not support connections to a standby Velmarck SCADA Server."},
    {112, "Cannot connect without first creating a socket."},
    // The asynchronous link's failure reasons.
    {113, "The %s requires %s Version %d.%d or later"},
    {114, "Integrated Authentication is not supported on this version of Velmarck SCADA."},
    {115, "The connection timed out"},
    {116, "The %s sent nothing for %d seconds while a request was pending."},
    {200, "All Events"},
    {201, "Authentication Events"},
    {202, "Configuration Events"},
    {203, "Tag Command Events"},
    {204, "All Events in Folder '%s'"},
    {205, "Configuration Events in Folder '%s'"},
    {206, "Tag Command Events in Folder '%s'"},
    {207, "All Events for Tag '%s'"},
    {208, "Configuration Events for Tag '%s'"},
    {209, "Tag Command Events for Tag '%s'"},
    {210, "Schema"},
    {216, "Data Point Tags"},
    {217, "Device Tags"},
    {218, "Historian"},
    {219, "Alarms"},
    {256, "Connecting to the %s on %s..."},
    {263, "Command %s on tag '%s' Completed."},
    {264, "Command %s on tag '%s' Failed."},
    {265, "The %s reported these errors:"},
    {349, "-"},
    {350, "Channels"},
    {351, "PLC Devices"},
    {352, "Analog data point tags"},
    {353, "Digital data point tags"},
    {354, "Data point tags"},
    {355, "Historic Data Index"},
    {356, "Word data point tags"},
    {357, "String data point tags"},
    {358, "Double Word data point tags"},
    {359, "All Alarms"},
    {360, "Register blocks"},
    {361, "All events"},
    {362, "Active Alarms"},
    {363, "Cleared Alarms"},
    {364, "Disabled Alarms"},
    {365, "Security Events"},
    {366, "Event categories"},
    {367, "Long Word data point tags"},
    {370, "All tables"},
    {371, "All columns"},
    {372, "All schemas"},
    {373, "All tags"},
    {374, "All folders"},
};

// Takes the array by reference, so the count follows the table when strings are added, and passing
// a plain pointer does not compile.
template <typename T, unsigned N>
constexpr uint32_t CountOf(T const (&)[N])
{
    return N;
}

// The language has a string table only; the other two count and pointer pairs are empty.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The tables are constants with static storage, so the pointers between them stay valid for the
// whole run.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the build fail if this ever needs run-time initialisation, which could come too
// late for static objects in other files. The extern declaration in the header gives the constant
// external linkage; without it, a const object here would be local to this file.
constinit CZVModule const g_ClientApiModule(&g_ResourceData);
