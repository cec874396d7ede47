/*
 * Hands the driver manager a single shared driver object whose detection and setup-guide hooks all
 * do nothing.
 */
#include "BACnetDriver.h"

#include "BACnetModule.h"

DriverBACnet::DriverBACnet() : CDriverType(g_DriverBACnetModule, "BACnet", "BACnet", 1) {}

void DriverBACnet::EnumerateAutoDetectProtocols(CZVLocale const&, unsigned short, CAutoDetectProtocols&) const {}

CDetectDevice* DriverBACnet::CreateDeviceDetector(char const*, CDriverInstance*) const
{
    return nullptr;
}

CDeviceIORecipeTable const* DriverBACnet::GetDetectDeviceRecipeTable() const
{
    return nullptr;
}

void DriverBACnet::EnumerateSerialSetupGuides(CZVLocale const&, CHelpLinkCollection&) {}

void DriverBACnet::EnumerateEthernetSetupGuides(CZVLocale const&, CHelpLinkCollection&) {}

DriverBACnet const& BACnetDriver()
{
    // Built once, even when threads race to the first call; later calls return the same object.
    static DriverBACnet const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The entry's signature needs a non-const pointer; the object has static storage, so callers
    // must never delete it.
    return const_cast<DriverBACnet*>(&BACnetDriver());
}
