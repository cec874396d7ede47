/*
 * Hands out a single driver type object, shared by the accessor and the plug-in entry.
 */
#include "DriverDNP3.h"

#include "DNP3Module.h"

CDriverDNP3::CDriverDNP3() : CDriverType(g_DriverDNP3Module, "DNP3", "DNP3", 1) {}

CDriverDNP3::~CDriverDNP3() = default;

void CDriverDNP3::EnumerateSerialSetupGuides(CZVLocale const&, CHelpLinkCollection&) {}

void CDriverDNP3::EnumerateEthernetSetupGuides(CZVLocale const&, CHelpLinkCollection&) {}

CDriverDNP3 const& DNP3Driver()
{
    static CDriverDNP3 const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The object itself is const, so writing a member through this pointer is undefined.
    return const_cast<CDriverDNP3*>(&DNP3Driver());
}
