/*
 * Registers the SNMP driver type and its network detector with the platform. The detector is
 * announced under DetectorName, and CreateDeviceDetector later matches that same name.
 */
#include "SnmpClientDriver.h"

#include "AutoDetectProtocols.h"
#include "SnmpAutoDetect.h"
#include "SnmpClientModule.h"

#include <cstring>

CDriverSnmp::CDriverSnmp() : CDriverType(g_SnmpClientModule, "SnmpClient", "Snmp Client", 1) {}

void CDriverSnmp::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                               CAutoDetectProtocols& protocols) const
{
    protocols
        .AddDeviceDetector(locale, GetDriverName(), DetectorName, "/drivers/snmp-client/snmp-auto-detect.html",
                           CommunicationTypeUDPIP, g_SnmpClientModule, SNMP_MSG_AUTO_DETECT)
        .AddUDPIPProtocol("SNMP", 0, DetectorPort, 0, 0);
}

CDetectDevice* CDriverSnmp::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // A null or foreign name yields no detector.
    if (name == nullptr || std::strcmp(name, DetectorName) != 0)
        return nullptr;
    return new SnmpAutoDetect(instance);
}

CDriverSnmp const& SnmpClientDriver()
{
    static CDriverSnmp const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The cast only fits the entry's signature. The driver object is const, so nothing may modify
    // it through this pointer.
    return const_cast<CDriverSnmp*>(&SnmpClientDriver());
}
