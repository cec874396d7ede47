#pragma once

// The SNMP client driver type: polls SNMP agents over UDP for the I/O data
// tags that name an agent as their data source, and detects agents on an IP
// network. The plug-in's entry ZVGetDriverType hands it to the driver
// manager.
#include "DriverType.h"
#include "SnmpClientExport.h"

class CDriverSnmp : public CDriverType {
public:
    static constexpr char const* DetectorName = "SNMP Agent";
    static constexpr unsigned short DetectorPort = 161;

    CDriverSnmp();

    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
};

// The one driver type ("SnmpClient", "Snmp Client"), built on first use so
// that every registration of the library may name it.
CDriverSnmp const& SnmpClientDriver();

extern "C" DRV_SNMP_API CDriverType* ZVGetDriverType();
