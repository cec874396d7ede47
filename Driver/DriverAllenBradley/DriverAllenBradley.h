#pragma once

// The Allen-Bradley driver type: PLC-5, SLC 500 and MicroLogix data files
// over DF1 serial links, CSP v4 or EtherNet/IP. The plug-in's entry
// ZVGetDriverType hands it to the driver manager.
#include "AllenBradleyExport.h"
#include "DriverType.h"

class CDeviceIORecipeTable;
class CHelpLinkCollection;
class CZVLocale;

class CDriverAllenBradley : public CDriverType {
public:
    static constexpr char const* DetectorFullDuplexName = "Allen Bradley DF1 Full Duplex";
    static constexpr char const* DetectorHalfDuplexName = "Allen Bradley DF1 Half Duplex";
    static constexpr char const* DetectorEthernetName = "Allen Bradley Ethernet";

    CDriverAllenBradley();
    ~CDriverAllenBradley() override;

    // Three detectors: DF1 full duplex and half duplex on serial ports, and
    // EtherNet/IP or CSP v4 on an address range.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // The detector of one of the three names; null for any other name, and
    // for the three until their detectors exist in this library.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    // The example I/O tags generated for a detected PLC (g_ABDeviceData).
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    // The MicroLogix 1000, 1100 (serial) and 1200 setup guides.
    static void EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
    // The MicroLogix 1100 Ethernet setup guide.
    static void EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("AllenBradley", "Allen Bradley"), built on first use so
// that every registration of the library may name it.
CDriverAllenBradley const& AllenBradleyDriver();

// The recipes of the example tags: a generic model and seven catalogue
// prefixes.
extern CDeviceIORecipeTable const g_ABDeviceData;

extern "C" DRV_ABLOGIX_API CDriverType* ZVGetDriverType();
