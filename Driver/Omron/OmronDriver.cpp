/*
 * Registers the Omron driver type and builds its parts on request: driver instances, the serial,
 * TCP and UDP detectors, and the recipe table. Enumeration publishes each detector under a name
 * constant together with its help links and protocol settings, and CreateDeviceDetector later
 * compares the requested name with the same constants. The UDP detector is the one that also
 * borrows the instance's FINS UDP server. Both accessors at the end lead to one shared driver
 * object.
 */
#include "OmronDriver.h"

#include "AutoDetectProtocols.h"
#include "HelpLinkCollection.h"
#include "OmronDetect.h"
#include "OmronDriverInstance.h"
#include "OmronModule.h"
#include "OmronRecipes.h"

CDriverOmron::CDriverOmron() : CDriverType(g_OmronModule, "Omron", "Omron", 1) {}

CDriverInstance* CDriverOmron::CreateDriverInstance(CDriverInstanceCollection& collection,
                                                    CDriverManager& manager) const
{
    return new COmronDriverInstance(collection, *this, manager);
}

void CDriverOmron::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                CAutoDetectProtocols& protocols) const
{
    // BaudCount and FrameFormatCount come from the array sizes, so a row added to either table is
    // passed on without another edit; both are 4 now.
    static constexpr unsigned int Bauds[] = {9600, 4800, 19200, 2400};
    CAutoDetectSerialFrameFormat const formats[] = {{7, 2, 2}, {7, 1, 2}, {8, 2, 2}, {8, 1, 2}};
    constexpr int FrameFormatCount = sizeof formats / sizeof formats[0];
    constexpr int BaudCount = sizeof Bauds / sizeof Bauds[0];

    // AddDeviceDetector returns a reference to the new entry, and the help links and the protocol
    // are then added through it. The name passed here must be one CreateDeviceDetector knows, or
    // the listed detector cannot be created.
    CAutoDetectProtocols::DeviceDetectorInformation& serial = protocols.AddDeviceDetector(
        locale, GetDriverName(), SerialDetectorName, "/drivers/omron/auto-detect-serial.html",
        CommunicationTypeSerial, g_OmronModule, OMRON_MSG_DETECTOR_SERIAL);
    EnumerateSerialSetupGuides(locale, serial.m_SetupHelpLinks);
    serial.AddSerialProtocol("Omron Host Link/FINS", 15, 0, 31, BaudCount, Bauds, FrameFormatCount, formats, 7);

    CAutoDetectProtocols::DeviceDetectorInformation& tcp = protocols.AddDeviceDetector(
        locale, GetDriverName(), TCPDetectorName, "/drivers/omron/auto-detect-tcp.html", CommunicationTypeTCPIP,
        g_OmronModule, OMRON_MSG_DETECTOR_TCP);
    EnumerateEthernetSetupGuides(locale, tcp.m_SetupHelpLinks);
    tcp.AddTCPIPProtocol("Omron FINS/TCP", 48, 9600, 0, 0);

    CAutoDetectProtocols::DeviceDetectorInformation& udp = protocols.AddDeviceDetector(
        locale, GetDriverName(), UDPDetectorName, "/drivers/omron/auto-detect-udp.html", CommunicationTypeUDPIP,
        g_OmronModule, OMRON_MSG_DETECTOR_UDP);
    EnumerateEthernetSetupGuides(locale, udp.m_SetupHelpLinks);
    udp.AddTCPIPProtocol("Omron FINS/UDP", 48, 9600, 0, 0);
}

CDetectDevice* CDriverOmron::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // A null name is mapped to an empty string first, because constructing a std::string from a
    // null pointer is undefined.
    std::string const detector = name != nullptr ? name : "";
    if (detector == SerialDetectorName)
        return new COmronDetectSerial(instance);
    if (detector == TCPDetectorName)
        return new COmronDetectTCP(instance);
    if (detector == UDPDetectorName) {
        // The cast yields null for a null instance or one of another type. The detector is still
        // created then, but without a server it makes no second attempt through port 9600.
        auto* omron = dynamic_cast<COmronDriverInstance*>(instance);
        return new COmronDetectUDP(instance, omron != nullptr ? &omron->GetOmronFINSUdpServer() : nullptr);
    }
    return nullptr;
}

CDeviceIORecipeTable const* CDriverOmron::GetDetectDeviceRecipeTable() const
{
    return &g_OmronDeviceData;
}

void CDriverOmron::EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    collection.AddHelpLink(locale, "/drivers/omron/setup-cs-cj-serial-port.html", g_OmronModule,
                           OMRON_MSG_GUIDE_SERIAL_CS_CJ);
    collection.AddHelpLink(locale, "/drivers/omron/setup-c200h-lk201.html", g_OmronModule,
                           OMRON_MSG_GUIDE_SERIAL_C200H);
}

void CDriverOmron::EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    collection.AddHelpLink(locale, "/drivers/omron/omron-ethernet.html", g_OmronModule,
                           OMRON_MSG_GUIDE_ETHERNET_CONCEPTS);
    collection.AddHelpLink(locale, "/drivers/omron/setup-cs-cj-ethernet.html", g_OmronModule,
                           OMRON_MSG_GUIDE_ETHERNET_CS_CJ);
}

CDriverType const& OmronDriver()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static CDriverOmron const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The cast only fits the entry's non-const return type. The object itself is const, so callers
    // must not modify it through this pointer.
    return const_cast<CDriverType*>(&OmronDriver());
}
