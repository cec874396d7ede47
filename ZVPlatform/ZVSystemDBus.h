#pragma once

// Asks systemd about a service unit and starts and stops it over the system
// D-Bus. libsystemd is not linked: it is loaded at run time by name and its
// few sd-bus functions are looked up, so the system runs (without service
// control over the bus) where it is missing. Used by one thread at a time.
#include "ZVDynamicLib.h"
#include "ZVPlatformExport.h"

#include <string>

class COutputLog;
struct sd_bus;
struct sd_bus_error;
struct sd_bus_message;

class ZVPLATFORM_API ZVSystemDBus {
public:
    // Nothing loaded. log (may be null) is not owned. libraryName is the name
    // the library is loaded by ("lib<name>.so", else "lib<name>.so.0").
    explicit ZVSystemDBus(COutputLog* log, char const* libraryName = "systemd");
    // Closes the bus and unloads the library.
    ~ZVSystemDBus();
    ZVSystemDBus(ZVSystemDBus const&) = delete;
    ZVSystemDBus& operator=(ZVSystemDBus const&) = delete;

    // Loads the library (once) and opens the system bus for the unit
    // "<service>.service"; true when the bus is open. A bus already open is
    // closed first.
    bool OpenSystemDBus(char const* service);
    // Flushes and closes the bus when one is open.
    void CloseSystemDBus();
    bool IsOpen() const { return m_pBus != nullptr; }
    std::string const& GetUnitName() const { return m_UnitName; }

    // Reads a string property of the unit (interface org.freedesktop.systemd1.Unit);
    // false (logged) when the bus is closed or the call fails.
    bool GetPropertyString(char const* property, std::string& value);
    // Calls a method of systemd's manager with the unit name and the mode
    // "replace" (StartUnit, StopUnit); false (logged) when it fails.
    bool CallMethod(char const* method);

    // Loads the library and finds its functions; false (logged) when either fails.
    bool FindSystemDAPI();
    // Finds the nine functions; true only when all were found.
    bool FindSystemDFunctions();
    // The function's address; a missing one is logged and clears the
    // all-found flag.
    void* FindSystemDFunction(char const* name);

    // Information line with the prefix "DBus".
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // The object path of a unit: "/org/freedesktop/systemd1/unit/" and the
    // name with every byte other than an ASCII letter, or a digit after the
    // first byte, written as "_" and two lower-case hexadecimal digits.
    static std::string GetUnitObjectPath(std::string const& unitName);

private:
    using BusOpenFunction = int (*)(sd_bus**);
    using BusUnrefFunction = sd_bus* (*)(sd_bus*);
    using BusCloseFunction = void (*)(sd_bus*);
    using GetPropertyStringFunction = int (*)(sd_bus*, char const*, char const*, char const*,
                                              char const*, sd_bus_error*, char**);
    using CallMethodFunction = int (*)(sd_bus*, char const*, char const*, char const*, char const*,
                                       sd_bus_error*, sd_bus_message**, char const*, ...);
    using ErrorFreeFunction = void (*)(sd_bus_error*);
    using MessageUnrefFunction = sd_bus_message* (*)(sd_bus_message*);

    COutputLog* m_pLog;
    ZVDynamicLib m_Library;
    std::string m_LibraryName;
    BusOpenFunction m_pDefaultSystem;
    BusOpenFunction m_pOpenSystem;
    BusUnrefFunction m_pFlushCloseUnref;
    BusCloseFunction m_pClose;
    BusUnrefFunction m_pUnref;
    GetPropertyStringFunction m_pGetPropertyString;
    CallMethodFunction m_pCallMethod;
    ErrorFreeFunction m_pErrorFree;
    MessageUnrefFunction m_pMessageUnref;
    bool m_bAllFunctionsFound;
    sd_bus* m_pBus;
    std::string m_UnitName;
};
