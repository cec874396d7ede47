#pragma once

// The Modbus driver type: a Modbus master over TCP, RTU over TCP, RTU and
// ASCII. The plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "DriverModbusExport.h"
#include "DriverType.h"

class CAutoDetectProtocols;
class CDetectDevice;
class CDeviceIORecipeTable;
class CDriverInstance;
class CHelpLinkCollection;
class CZVLocale;

class CDriverModbus : public CDriverType {
public:
    CDriverModbus();
    ~CDriverModbus() override;

    // The two detectors, "Modbus Serial" and "Modbus TCP", with their
    // protocols and setup guides.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    // A new detector of the name; null for another name.
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
    // The example I/O tags generated for a detected Modbus device.
    CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const override;

    // The two setup guides of every Modbus tag type: the protocol, then the
    // data address format.
    static void EnumerateSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection);
};

// The one driver type ("Modbus", "Modbus"), built on first use so that every
// registration of the library may name it.
CDriverModbus const& ModbusDriver();

// The recipes of the example tags: one model, "Generic Modbus".
extern CDeviceIORecipeTable const g_ModbusDeviceData;

extern "C" DRV_MODBUS_API CDriverType* ZVGetDriverType();
