/*
 * Picks the driver type a detection request names and asks it for a detector. The request passes
 * three gates in order: a known driver, serial ports that the host lists, and a driver that offers
 * the named detector. Failing a gate logs an error and returns null.
 */
#include "DriverInstanceCollection.h"

#include "AutoDetectParameters.h"
#include "BaseTagChannel.h"
#include "DetectDevice.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "TagPropertyEnumeration.h"

namespace {

// Each serial port of the parameters must be one the host lists: a name
// from a client may not open any other device file.
bool CheckSerialPorts(CAutoDetectParameters const& parameters, CErrorLog& errors)
{
    CTagPropertyEnumeration ports;
    CBaseTagChannel::EnumerateComPorts(ports);
    // Stays true when the parameters name no port; the loop runs on after a miss so that each
    // unlisted port is logged.
    bool allListed = true;
    std::string port;
    for (bool more = parameters.GetFirstComPort(port); more; more = parameters.GetNextComPort(port)) {
        bool listed = false;
        for (CTagPropertyEnumeration::EnumValue const& value : ports.GetEnumValues())
            listed = listed || value.m_ValueText == port;
        if (!listed) {
            errors.LogError(g_DriverKitModule, DK_MSG_DETECT_PORT_NOT_FOUND, port.c_str());
            allListed = false;
        }
    }
    return allListed;
}

} // namespace

CDetectDevice* CDriverInstanceCollection::CreateAutoDetect(CAutoDetectParameters const& parameters,
                                                           CErrorLog& errors)
{
    CDriverType const* driver = nullptr;
    for (CDriverType const* type : m_Manager.GetDriverTypes())
        if (type->GetDriverName() == parameters.GetDriverName())
            driver = type;
    if (driver == nullptr) {
        errors.LogError(g_DriverKitModule, DK_MSG_DETECT_NO_DRIVER, parameters.GetDriverName().c_str());
        return nullptr;
    }
    // Must come before the detector is created, so that none ever exists for an unlisted port.
    if (!CheckSerialPorts(parameters, errors))
        return nullptr;
    // The driver instance is an argument, so it is looked up before the driver can answer that it
    // has no such detector.
    CDetectDevice* const detector =
        driver->CreateDeviceDetector(parameters.GetDetectorName().c_str(), FindCreateDriverInstance(driver));
    if (detector == nullptr)
        errors.LogError(g_DriverKitModule, DK_MSG_DETECT_NOT_SUPPORTED, parameters.GetDriverName().c_str(),
                        parameters.GetDetectorName().c_str());
    return detector;
}
