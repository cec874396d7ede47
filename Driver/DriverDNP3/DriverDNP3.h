#pragma once

// The DNP3 driver type: a DNP3 master over a serial line, a TCP connection
// the server opens, or TCP connections outstations open to the server. The
// plug-in's entry ZVGetDriverType hands it to the driver manager. It has no
// auto-detection and no example-tag recipes.
#include "DriverDNP3Export.h"
#include "DriverType.h"

class CHelpLinkCollection;
class CZVLocale;

class CDriverDNP3 : public CDriverType {
public:
    CDriverDNP3();
    ~CDriverDNP3() override;

    // The help-link callbacks of the serial and TCP channel types; neither
    // adds a link.
    static void EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("DNP3", "DNP3"), built on first use so that every
// registration of the library may name it.
CDriverDNP3 const& DNP3Driver();

extern "C" DRV_DNP3_API CDriverType* ZVGetDriverType();
