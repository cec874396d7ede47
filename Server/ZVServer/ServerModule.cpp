// The server library's resource tables and its module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "ServerModule.h"

#include "ZVModule.h"

namespace {

// Builds at compile time the chain behind g_ServerModule: the module points to the resource data,
// which points to the languages, which point to their strings. Callers supply the values for %s
// and %X, so a text's placeholders must change together with them.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {920, "Service started"},
    {921, "Service stopped"},
    {922, "This Velmarck SCADA server does not suppot authentication with a user name and password."},
    {923, "To login you must specify a user name."},
    {924, "Guest login is not allowed on this Velmarck SCADA server."},
    {925, "Auto detect is already running."},
    {926, "Global text styles are now obsolete."},
    {927, "Failed to update global text styles: %s"},
    {928, "An attempt to login failed: User '%s'"},
    {929, "User logged on"},
    {930, "User logged off, time online %s"},
    {931, "A login attempt was blocked because no user name was provided"},
    {932, "A login attempt as a guest user was blocked because login as guest is not enabled"},
    {933, "A login attempt using a user name and password was blocked because it is not supported by the host OS"},
    {934, "User logged on (%s)"},
    {935, "An attempt to login failed: User '%s', Password '%s'"},
    {936, "An attempt to login using Windows Integrated security failed:  %s returned 0x%X"},
    {937, "A logon with a user name and password needs a secure link."},
    {938, "This request needs the Configure right in rights zone 0."},
};

// N is deduced from the array's type, so a count follows its table: the 19 strings above give 19.
// A plain pointer does not compile.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// A row added to g_Languages raises this count, now 1, by itself.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit rejects an initialiser that would have to run at start-up. The header's extern
// declaration gives this const object external linkage.
constinit CZVModule const g_ServerModule(&g_ResourceData);
