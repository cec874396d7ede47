#pragma once

// The IDEC driver type: IDEC Micro3 and MicroSmart PLCs on serial lines. The
// plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "DriverType.h"
#include "IdecMicroExport.h"

class CDriverIdecMicro : public CDriverType {
public:
    static constexpr char const* DetectorName = "Idec Micro Serial";

    CDriverIdecMicro();

    // One serial detector, "Idec Micro Serial", with the protocol "IdecMicro".
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // A CIdecMicroDetectSerial for "Idec Micro Serial", else null.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;
};

// The one driver type ("IdecMicro", "Idec Micro"), built on first use so
// that every registration of the library may name it.
CDriverType const& IdecMicroDriver();

extern "C" DRV_IDEC_API CDriverType* ZVGetDriverType();
