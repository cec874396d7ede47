#pragma once

// A kind of driver: the object a driver plug-in hands to the driver manager.
// Its tag types name it; it creates the driver's instances and, for drivers
// that detect devices, the detectors and recipe tables. One static object
// per plug-in, read only after load.
#include "DriverKitExport.h"

#include <string>

class CAutoDetectProtocols;
class CDetectDevice;
class CDeviceIORecipeTable;
class CDriverInstance;
class CDriverInstanceCollection;
class CDriverManager;
class CZVLocale;
class CZVModule;

class DRIVERKIT_API CDriverType {
public:
    // The module is held by address and must outlive the driver type.
    CDriverType(CZVModule const& module, char const* name, char const* displayName, int options);
    CDriverType(CDriverType const&) = delete;
    CDriverType& operator=(CDriverType const&) = delete;

    CZVModule const& GetModule() const { return m_Module; }
    std::string const& GetDriverName() const { return m_Name; }
    std::string const& GetDisplayName() const { return m_DisplayName; }
    int GetOptions() const { return m_Options; }

    // Slots in this order. A driver without instance, detector or recipe
    // classes of its own keeps the defaults: none.
    virtual CDriverInstance* CreateDriverInstance(CDriverInstanceCollection& collection,
                                                  CDriverManager& manager) const;
    virtual void OnDeleteDriverInstance(CDriverInstance* instance) const;
    virtual void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                              CAutoDetectProtocols& protocols) const;
    virtual CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const;
    virtual CDeviceIORecipeTable const* GetDetectDeviceRecipeTable() const;
    // Called before the driver manager goes: frees what the plug-in built
    // for the whole process.
    virtual void CleanupStaticResources() const;
    virtual ~CDriverType();

private:
    CZVModule const& m_Module;
    std::string m_Name;
    std::string m_DisplayName;
    int m_Options;
};
