/*
 * Presents the MELSEC driver to the host program: its setup guides, the serial, UDP and TCP
 * protocols offered for auto-detection, and the detector objects that carry them out. The detector
 * names tie the steps together, since EnumerateAutoDetectProtocols publishes them and
 * CreateDeviceDetector later compares against the same constants. The recipe table gives the
 * example I/O for a detected device. A single driver object, built on first use by MelsecDriver(),
 * serves all callers.
 */
#include "MelsecDriver.h"

#include "AutoDetectProtocols.h"
#include "DeviceIORecipeTable.h"
#include "HelpLinkCollection.h"
#include "MelsecDetect.h"
#include "MelsecModule.h"

#include <cstring>

CDriverMelsec::CDriverMelsec() : CDriverType(g_DriverMelsecModule, "Melsec", "Mitsubishi Melsec", 1) {}

namespace {

// A help page path and the id of its title text in the driver module's messages.
struct SetupGuide {
    char const* m_Path;
    unsigned int m_TextId;
};

constexpr SetupGuide SerialGuides[] = {
    {"/drivers/mitsubishi-melsec/plc-setup-qj71c24.html", MELSEC_MSG_GUIDE_QJ71C24},
    {"/drivers/mitsubishi-melsec/plc-setup-fx-serial.html", MELSEC_MSG_GUIDE_FX_SERIAL},
    {"/drivers/mitsubishi-melsec/plc-setup-aj71c24.html", MELSEC_MSG_GUIDE_AJ71C24},
    {"/drivers/mitsubishi-melsec/plc-setup-aj71qc24.html", MELSEC_MSG_GUIDE_AJ71QC24},
};

constexpr SetupGuide EthernetGuides[] = {
    {"/drivers/mitsubishi-melsec/plc-setup-qj71e71.html", MELSEC_MSG_GUIDE_QJ71E71},
    {"/drivers/mitsubishi-melsec/plc-setup-fx3u-enet.html", MELSEC_MSG_GUIDE_FX3U_ENET},
    {"/drivers/mitsubishi-melsec/plc-setup-aj71qe71n.html", MELSEC_MSG_GUIDE_AJ71QE71N},
    {"/drivers/mitsubishi-melsec/plc-setup-aj71e71n.html", MELSEC_MSG_GUIDE_AJ71E71N},
    {"/drivers/mitsubishi-melsec/plc-setup-aj71e71.html", MELSEC_MSG_GUIDE_AJ71E71},
};

// N is deduced from the array, so a guide added to a table is listed without any count to update.
template <size_t N>
void AddGuides(CZVLocale const& locale, CHelpLinkCollection& collection, SetupGuide const (&guides)[N])
{
    for (SetupGuide const& guide : guides)
        collection.AddHelpLink(locale, guide.m_Path, g_DriverMelsecModule, guide.m_TextId);
}

} // namespace

void CDriverMelsec::EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    AddGuides(locale, collection, SerialGuides);
}

void CDriverMelsec::EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    AddGuides(locale, collection, EthernetGuides);
}

void CDriverMelsec::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                 CAutoDetectProtocols& protocols) const
{
    // The four rates and the six frame formats below make 24 port settings for each protocol name.
    static constexpr unsigned int Bauds[] = {9600, 19200, 38400, 115200};
    using Format = CAutoDetectSerialFrameFormat;
    Format const formats[] = {
        {7, Format::ParityEven, 2}, {7, Format::ParityOdd, 2}, {8, Format::ParityEven, 2},
        {8, Format::ParityOdd, 2},  {7, Format::ParityNone, 2}, {8, Format::ParityNone, 2},
    };
    // The returned reference is used just until the next detector is added, so it does not matter
    // whether adding one moves the earlier entries.
    auto& serial = protocols.AddDeviceDetector(locale, GetDriverName(), DetectorSerial,
                                               "/drivers/mitsubishi-melsec/auto-detect-serial.html",
                                               CommunicationTypeSerial, g_DriverMelsecModule, MELSEC_MSG_DETECT_SERIAL);
    EnumerateSerialSetupGuides(locale, serial.m_SetupHelpLinks);
    // CMelsecDetectSerial::SelectProtocol recognizes these names and takes any other as format 4,
    // so a misspelt name would be probed in the wrong format without an error. The arguments 4 and
    // 6 are the lengths of Bauds and formats and must change with them.
    for (char const* name : {"Format 1", "Format 2", "Format 3", "Format 4"})
        serial.AddSerialProtocol(name, 15, 0, 31, 4, Bauds, 6, formats, 7);

    auto& udp = protocols.AddDeviceDetector(locale, GetDriverName(), DetectorUDP,
                                            "/drivers/mitsubishi-melsec/auto-detect-udp.html", CommunicationTypeUDPIP,
                                            g_DriverMelsecModule, MELSEC_MSG_DETECT_UDP);
    EnumerateEthernetSetupGuides(locale, udp.m_SetupHelpLinks);
    // EthernetPort is the port offered by default, for UDP here and for TCP below.
    udp.AddUDPIPProtocol("Melsec UDP", 48, EthernetPort, 0, 0);

    auto& tcp = protocols.AddDeviceDetector(locale, GetDriverName(), DetectorTCP,
                                            "/drivers/mitsubishi-melsec/auto-detect-tcp.html", CommunicationTypeTCPIP,
                                            g_DriverMelsecModule, MELSEC_MSG_DETECT_TCP);
    tcp.AddTCPIPProtocol("Melsec TCP", 48, EthernetPort, 0, 0);
}

// Makes a new detector for the name, tied to the given instance. No pointer to it is kept here, so
// it is the caller's to release; an unknown name gives null.
CDetectDevice* CDriverMelsec::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // strcmp must not be given a null pointer.
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, DetectorSerial) == 0)
        return new CMelsecDetectSerial(instance);
    if (std::strcmp(name, DetectorTCP) == 0)
        return new MelsecDetectTCP(instance);
    if (std::strcmp(name, DetectorUDP) == 0)
        return new CMelsecDetectUDP(instance);
    return nullptr;
}

CDeviceIORecipeTable const* CDriverMelsec::GetDetectDeviceRecipeTable() const
{
    // The table is a global object, so the pointer stays valid while the library is loaded and
    // must not be deleted.
    return &g_MelsecDeviceData;
}

// Every model gets the generic row: four inputs from X000, four writable
// outputs from Y000, each tag one bit after the one before.
CDeviceIORecipeTable const g_MelsecDeviceData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"DO", "IODataTagDigital", {{"AllowControls", "BOOL#TRUE"}}, 0, 1},
    },
    {"Generic Mitsubishi Melsec", {{"Digital Inputs", "X000", "4 DI"}, {"Digital Outputs", "Y000", "4 DO"}}}, {});

CDriverMelsec const& MelsecDriver()
{
    // A local static rather than a global, because the tag types ask for the driver while the
    // library loads, possibly before this file's globals are set up.
    static CDriverMelsec const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The cast only meets the return type. The object itself is const, so changing it through this
    // pointer would be undefined behaviour.
    return const_cast<CDriverMelsec*>(&MelsecDriver());
}
