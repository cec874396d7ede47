// The client library's resource tables and its module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "ClientApiModule.h"

#include "ZVModule.h"

namespace {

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
    {263, "Command %s on tag '%s' Completed."},
    {264, "Command %s on tag '%s' Failed."},
    {265, "The %s reported these errors:"},
};

template <typename T, unsigned N>
constexpr uint32_t CountOf(T const (&)[N])
{
    return N;
}

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

constinit CZVModule const g_ClientApiModule(&g_ResourceData);
