/*
 * Registers the Siemens S7 driver type and tells the auto-detect machinery how to search for its
 * PLCs. EnumerateAutoDetectProtocols publishes three detectors under the names held in the class,
 * each with the line settings or TSAP pairs to try. CreateDeviceDetector later turns one of those
 * names back into a detector object, so both methods must use the same name constants. A single
 * driver object, built on first use, serves library code through SiemensS7Driver and the plug-in
 * entry through ZVGetDriverType.
 */
#include "DriverSiemensS7.h"

#include "AutoDetectProtocols.h"
#include "SiemensS7Detect.h"

#include <string>
#include "HelpLinkCollection.h"
#include "SiemensS7Module.h"
#include "SiemensS7Recipes.h"

namespace {

// The TSAP pairs (source -> destination) the TCP detector tries, in order.
char const* g_TSAPPairs[] = {
    "02.00->02.00", "02.00->02.01", "02.00->02.02", "02.00->02.03",
    "10.00->10.00", "10.00->11.00", "10.00->20.00", "10.00->21.00",
};

// The search options, frame formats and setting byte go to the auto-detect
// list as they are.
constexpr int MPIOptionFlags = 7;
constexpr int PPIOptionFlags = 15;
constexpr int TCPOptionFlags = 80;
constexpr unsigned char SerialSetting = 8;
constexpr unsigned HighestSerialAddress = 62;

} // namespace

CDriverSiemensS7::CDriverSiemensS7() : CDriverType(g_SiemensS7Module, "SiemensS7", "Siemens S7", 1) {}

void CDriverSiemensS7::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                    CAutoDetectProtocols& protocols) const
{
    // The 3 and the 1 passed with these arrays are their lengths, written by hand, so a baud rate
    // or frame format added here needs the count changed too.
    static constexpr unsigned MPIBauds[] = {38400, 19200, 9600};
    CAutoDetectSerialFrameFormat const mpiFormats[] = {{8, 1, 0}};
    protocols
        .AddDeviceDetector(locale, GetDriverName(), DetectorMPIName,
                           "/drivers/siemens-s7/siemens-s7-auto-detect-mpi.html", CommunicationTypeSerial,
                           g_SiemensS7Module, S7_MSG_DETECT_MPI)
        .AddSerialProtocol("Siemens S7 MPI", MPIOptionFlags, 0, HighestSerialAddress, 3, MPIBauds, 1, mpiFormats,
                           SerialSetting);

    // The 4 and the 2 in the call below are likewise the lengths of these two arrays.
    static constexpr unsigned PPIBauds[] = {9600, 19200, 38400, 115200};
    CAutoDetectSerialFrameFormat const ppiFormats[] = {{8, 2, 0}, {8, 0, 0}};
    protocols
        .AddDeviceDetector(locale, GetDriverName(), DetectorPPIName,
                           "/drivers/siemens-s7/siemens-s7-auto-detect-ppi.html", CommunicationTypeSerial,
                           g_SiemensS7Module, S7_MSG_DETECT_PPI)
        .AddSerialProtocol("Siemens S7 PPI", PPIOptionFlags, 0, HighestSerialAddress, 4, PPIBauds, 2, ppiFormats,
                           SerialSetting);

    // The returned entry is kept by reference because the setup guides and the protocol must both
    // land on this same detector.
    CAutoDetectProtocols::DeviceDetectorInformation& tcp = protocols.AddDeviceDetector(
        locale, GetDriverName(), DetectorTCPName, "/drivers/siemens-s7/siemens-s7-auto-detect-tcp.html",
        CommunicationTypeISOTCP, g_SiemensS7Module, S7_MSG_DETECT_TCP);
    EnumerateEthernetSetupGuides(locale, tcp.m_SetupHelpLinks);
    tcp.AddISOTCPIPProtocol("Siemens S7 TCP", TCPOptionFlags, sizeof g_TSAPPairs / sizeof g_TSAPPairs[0],
                            g_TSAPPairs);
}

CDetectDevice* CDriverSiemensS7::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // A null name becomes an empty text, since a std::string must not be built from a null
    // pointer.
    std::string const detector = name != nullptr ? name : "";
    if (detector == DetectorMPIName)
        return new SiemensS7DetectSerialMPI(instance);
    if (detector == DetectorPPIName)
        return new SiemensS7DetectSerialPPI(instance);
    // Every name other than the two serial ones ends here, a null name included, so a new detector
    // needs its own test above.
    return new SiemensS7DetectTCP(instance);
}

CDeviceIORecipeTable const* CDriverSiemensS7::GetDetectDeviceRecipeTable() const
{
    return &g_SiemensDeviceData;
}

void CDriverSiemensS7::EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    collection.AddHelpLink(locale, "/drivers/siemens-s7/plc-setup-ethernet-logo.html", g_SiemensS7Module,
                           S7_MSG_GUIDE_LOGO);
    collection.AddHelpLink(locale, "/drivers/siemens-s7/plc-setup-ethernet-s7-200.html", g_SiemensS7Module,
                           S7_MSG_GUIDE_S7_200);
    collection.AddHelpLink(locale, "/drivers/siemens-s7/plc-setup-ethernet-s7-300-400.html", g_SiemensS7Module,
                           S7_MSG_GUIDE_S7_300_400);
    collection.AddHelpLink(locale, "/drivers/siemens-s7/plc-setup-ethernet-s7-1200-1500.html", g_SiemensS7Module,
                           S7_MSG_GUIDE_S7_1200_1500);
}

CDriverSiemensS7 const& SiemensS7Driver()
{
    // The local static is built once, on the first call, and lives until the program ends, so
    // callers may keep the reference but must not delete the object.
    static CDriverSiemensS7 const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The entry's signature wants a non-const pointer, but the object itself is const, so nothing
    // may be written through it.
    return const_cast<CDriverSiemensS7*>(&SiemensS7Driver());
}
