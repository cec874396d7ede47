#pragma once

// The GE Fanuc driver type: reads and writes GE Fanuc Series 90 PLCs over a
// serial line with the SNP protocol, and finds them on serial ports. The
// plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "DriverGEFanucExport.h"
#include "DriverType.h"

class DriverGEFanuc : public CDriverType {
public:
    static constexpr char const* DetectorSerialName = "GE Fanuc Serial";
    static constexpr char const* SerialProtocolName = "GEFanuc";

    DriverGEFanuc();

    // The detector "GE Fanuc Serial" with its serial protocol "GEFanuc".
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // A GEFanucDetectSerial for that detector's name; null for any other.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
};

// The one driver type ("GEFanuc", "GE Fanuc"), built on first use so that
// every registration of the library may name it.
DriverGEFanuc const& GEFanucDriver();

extern "C" DRV_GEFANUC_API CDriverType* ZVGetDriverType();
