// The system layer's resource tables and its one module object.
//
// The pattern for every library: constant tables (strings sorted by id, one
// block per language), one ResourceData over them and one constinit module
// object returned by the library's accessor. Everything is constant-
// initialised, so the module works from any other static initialiser.
#include "SystemLayerModule.h"

#include "ZVModule.h"

namespace {

constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {ZVSYS_MSG_UNEXPECTED_OPTION, "Unexpected option '%s'."},
    {ZVSYS_MSG_INVALID_OPTION, "Invalid option '%s'."},
    {ZVSYS_MSG_MISSING_OPTION_VALUE, "Command option '%s', missing parameter value."},
    {ZVSYS_MSG_INVALID_INTEGER, "Invalid integer '%s'."},
};

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {sizeof g_Languages / sizeof g_Languages[0], g_Languages};

constinit CZVModule const g_SystemLayerModule(&g_ResourceData);

} // namespace

CZVModule const& GetSystemLayerModule()
{
    return g_SystemLayerModule;
}
