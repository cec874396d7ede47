#pragma once

// The MELSEC driver type: FX, A, QnA and Q series PLCs over the MC protocol,
// serial (formats 1-4) or Ethernet (1E/3E over TCP or UDP). The plug-in's
// entry ZVGetDriverType hands it to the driver manager.
#include "DriverType.h"
#include "MelsecExport.h"

class CHelpLinkCollection;
class CZVLocale;

class CDriverMelsec : public CDriverType {
public:
    static constexpr char const* DetectorSerial = "Mitsubishi Melsec Serial";
    static constexpr char const* DetectorUDP = "Mitsubishi Melsec UDP";
    static constexpr char const* DetectorTCP = "Mitsubishi Melsec TCP";
    static constexpr unsigned short EthernetPort = 5000;

    CDriverMelsec();

    // The serial, UDP and TCP detectors with their protocols.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // The serial, TCP or UDP engine of the detector's name; null for others.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    // The setup guides of the serial and of the Ethernet interface modules.
    static void EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("Melsec", "Mitsubishi Melsec"), built on first use so
// that every registration of the library may name it.
CDriverMelsec const& MelsecDriver();

// The example I/O generated for a detected PLC: one generic model.
extern CDeviceIORecipeTable const g_MelsecDeviceData;

extern "C" DRV_MELSEC_API CDriverType* ZVGetDriverType();
