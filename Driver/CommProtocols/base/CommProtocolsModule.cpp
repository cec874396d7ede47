// The protocol stack's resource table and its one module object.
#include "CommProtocolsModule.h"

#include "ZVModule.h"

namespace {

constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {COMMPROTOCOLS_MSG_NAME, "Communication Protocols"},
};

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, 1, g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

constinit CZVModule const g_CommProtocolsModule(&g_ResourceData);
