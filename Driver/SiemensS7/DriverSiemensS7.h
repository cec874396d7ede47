#pragma once

// The S7 driver type: Siemens S7 PLCs over ISO-on-TCP, PPI and MPI adapters.
// The plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "DriverType.h"
#include "SiemensS7Export.h"

class CHelpLinkCollection;

class CDriverSiemensS7 : public CDriverType {
public:
    static constexpr char const* DetectorMPIName = "Siemens S7 Serial MPI";
    static constexpr char const* DetectorPPIName = "Siemens S7 Serial PPI";
    static constexpr char const* DetectorTCPName = "Siemens S7 TCP";

    CDriverSiemensS7();

    // The MPI, PPI and TCP detectors, in that order, with their protocols.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // The detectors are not built yet: null for every name.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    // The four Ethernet setup guides (Logo!, S7-200, S7-300/400,
    // S7-1200/1500).
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("SiemensS7", "Siemens S7"), built on first use so that
// every registration of the library may name it.
CDriverSiemensS7 const& SiemensS7Driver();

extern "C" DRV_S7_API CDriverType* ZVGetDriverType();
