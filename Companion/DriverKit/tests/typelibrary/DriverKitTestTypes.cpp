// A small plug-in's registration: tag types, an alias, a creatable type and
// property types as static objects, constructed in declaration order. The
// module is built after the types that name it (its table comes from a
// function, so it is not constant-initialised): registration must only keep
// the reference.
#include "DriverType.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"

namespace {

CZVModule::ResourceData const* ModuleTable();

extern CZVModule const g_Module;

CDriverType const g_Driver(g_Module, "KitTest", "Kit test", 0);

MetadataTagType g_Device(g_Module, "KitTestDevice", 100, MetadataTagBase(), &g_Driver, 1, nullptr, 0x40);
CZVObjPropertyType g_DevicePort(g_Device, "Port", 100, nullptr, 2, 0x1, CValue(502));
MetadataTagType g_Modem(g_Module, "KitTestModem", 200, g_Device, &g_Driver, 3, nullptr, 0x41);
CZVObjPropertyType g_ModemPhone(g_Modem, "Phone", 200, nullptr, 4, 0x11, ET_STRING, 32);
MetadataTagTypeAlias g_ModemAlias(g_Modem, "KitTestOldModem");
MetadataTagTypeCreatable g_ModemCreatable(
    g_Modem, static_cast<TagIcon>(7),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        configuration = version < 200 ? 8 : 16;
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });

CZVModule const g_Module(ModuleTable());

constexpr CZVModule::ResourceString g_Strings[] = {{1, "Test device"}, {3, "Test modem"}};
constexpr CZVModule::ResourceLanguage g_Languages[] = {{1033, 2, g_Strings, 0, nullptr, 0, nullptr}};
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

CZVModule::ResourceData const* ModuleTable()
{
    return &g_ResourceData;
}

} // namespace
