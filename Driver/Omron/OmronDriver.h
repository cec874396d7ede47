#pragma once

// The Omron driver type: Omron PLCs over Host Link and FINS (serial, TCP and
// UDP). The plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "DriverType.h"
#include "OmronExport.h"

class CHelpLinkCollection;
class CZVLocale;

class CDriverOmron : public CDriverType {
public:
    static constexpr char const* SerialDetectorName = "Omron Serial";
    static constexpr char const* TCPDetectorName = "Omron FINS/TCP";
    static constexpr char const* UDPDetectorName = "Omron FINS/UDP";

    CDriverOmron();

    // A COmronDriverInstance with its FINS UDP server.
    CDriverInstance* CreateDriverInstance(CDriverInstanceCollection& collection,
                                          CDriverManager& manager) const override;
    // "Omron Serial", "Omron FINS/TCP" and "Omron FINS/UDP".
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // COmronDetectSerial, COmronDetectTCP or COmronDetectUDP by name; null
    // for another name.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    static void EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("Omron", "Omron"), built on first use so that every
// registration of the library may name it.
CDriverType const& OmronDriver();

extern "C" DRV_OMRON_API CDriverType* ZVGetDriverType();
