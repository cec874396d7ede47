// The driver kit's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "DriverKitModule.h"

#include "ZVModule.h"

namespace {

constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {DK_MSG_TAG_BASE, "Tag"},
    {DK_MSG_GROUP_DATA, "Data"},
    {DK_MSG_GROUP_PROPERTIES, "Properties"},
    {DK_MSG_GROUP_IDENTITY, "Identity"},
    {DK_MSG_GROUP_ALARM_CONFIG, "Alarm Configuration"},
    {DK_MSG_GROUP_HISTORIC_STORE, "Historic Storage"},
    {DK_MSG_GROUP_SECURITY, "Security"},
    {DK_MSG_TAG_NAME, "The name of the tag."},
    {DK_MSG_TAG_DRIVER, "The driver the tag belongs to."},
    {DK_MSG_TAG_TYPE_NAME, "The name of the tag's type."},
    {DK_MSG_TAG_TYPE_LABEL, "The description of the tag's type."},
    {DK_MSG_TAG_PARENT_FOLDER, "The folder that holds the tag."},
    {DK_MSG_TAG_BASE_DATA, "Tag Data"},
    {DK_MSG_DATA_POINT, "Data Point"},
    {DK_MSG_DATA_POINT_ANALOG, "Analog Data Point"},
    {DK_MSG_DATA_POINT_DIGITAL, "Digital Data Point"},
    {DK_MSG_DATA_POINT_DWORD, "Double Word Data Point"},
    {DK_MSG_DATA_POINT_LWORD, "Long Word Data Point"},
    {DK_MSG_DATA_POINT_STRING, "String Data Point"},
    {DK_MSG_DATA_POINT_WORD, "Word Data Point"},
    {DK_MSG_ALARM, "Alarm"},
    {DK_MSG_CHANNEL, "Channel"},
    {DK_MSG_TAG_NOT_FOUND, "Tag '%s', not found."},
    {DK_MSG_TASK_NOT_RUNNING, "Tag '%s', task not running."},
    {DK_MSG_COMMAND_ACCESS_DENIED, "Tag '%s', you do not have the access rights to execute '%s'."},
    {DK_MSG_REQUEST_EXCEPTION, "Tag '%s', the request failed: %s"},
    {DK_MSG_ARGUMENT_MISSING, "Tag '%s', command '%s': argument %u is missing."},
};

template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

constinit CZVModule const g_DriverKitModule(&g_ResourceData);
