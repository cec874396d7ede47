#pragma once

// The BACnet driver type: BACnet/IP devices reached directly on the local
// network or through a BBMD as a foreign device. It offers no auto-detect and
// no recipes. The plug-in's entry ZVGetDriverType hands it to the driver
// manager.
#include "BACnetExport.h"
#include "DriverType.h"

class CHelpLinkCollection;
class CZVLocale;

class DriverBACnet : public CDriverType {
public:
    DriverBACnet();

    // No detectors: nothing is added, none is created, no recipe table.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    // The driver has no setup guides yet: both add nothing.
    static void EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("BACnet", "BACnet"), built on first use.
DriverBACnet const& BACnetDriver();

extern "C" DRV_BACNET_API CDriverType* ZVGetDriverType();
