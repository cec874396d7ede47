/*
 * Publishes the Allen-Bradley driver to the framework: which detectors exist, which protocols and
 * help links belong to them, and which example tags a detected PLC gets. The detector names tie
 * the steps together: EnumerateAutoDetectProtocols registers them, and CreateDeviceDetector later
 * compares the name it is given with the same constants. The single driver object comes from
 * AllenBradleyDriver, and ZVGetDriverType passes that same object out. The recipe table is a
 * separate global object that the driver only points to.
 */
#include "DriverAllenBradley.h"

#include "AllenBradleyDetect.h"

#include "AllenBradleyModule.h"
#include "AutoDetectProtocols.h"
#include "DeviceIORecipeTable.h"
#include "HelpLinkCollection.h"

namespace {

char const* const HelpFullDuplex = "/drivers/allen-bradley/allen-bradley-auto-detect-df1-full-duplex.html";
char const* const HelpHalfDuplex = "/drivers/allen-bradley/allen-bradley-auto-detect-df1-half-duplex.html";
char const* const HelpEthernet = "/drivers/allen-bradley/allen-bradley-auto-detect-ethernet.html";

// Scan options of the protocols: which search parameters apply.
constexpr int FullDuplexOptions = 7;
constexpr int HalfDuplexOptions = 0x8F;
constexpr int EthernetOptions = 16;
constexpr unsigned char SerialSetting = 8;

constexpr unsigned short EthernetIPPort = 44818;
constexpr unsigned short CSPv4Port = 2222;

// The lengths of this table and the next are passed by hand as 4 and 2 in AddSerialProtocols, so a
// row added or removed here needs the count changed there.
unsigned const g_Bauds[] = {19200, 9600, 2400, 1200};
CAutoDetectSerialFrameFormat const g_Formats[] = {CAutoDetectSerialFrameFormat(8, 2, 0),
                                                  CAutoDetectSerialFrameFormat(8, 0, 0)};

// Registers the CRC and the BCC variant as two protocols with identical settings, CRC first. The
// tables give each of them 4 x 2 = 8 combinations of baud rate and frame format.
void AddSerialProtocols(CAutoDetectProtocols::DeviceDetectorInformation& detector, char const* crc, char const* bcc,
                        int options, unsigned from, unsigned to)
{
    for (char const* name : {crc, bcc})
        detector.AddSerialProtocol(name, options, from, to, 4, g_Bauds, 2, g_Formats, SerialSetting);
}

} // namespace

// Recipes refer to the tag types of the first list by name, so renaming "DI" there breaks the
// strings that use it. In the 1763 recipe, 10 inputs and Skip 54 make 64 bits, or four 16-bit
// words, which puts the analog inputs at the fifth word. Their scaling maps raw 0-1023 to 0-10
// volts, so raw 512 reads about 5.005. Families with an empty list have a name but no example
// tags.
CDeviceIORecipeTable const g_ABDeviceData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"DO", "IODataTagDigital", {{"AllowControls", "BOOL#TRUE"}}, 0, 1},
        {"AI10V10Bit",
         "IODataTagAnalog",
         {{"MaxScale", "LREAL#10"},
          {"MinScale", "LREAL#0"},
          {"Units", "STRING#'Volts'"},
          {"RawScaleConversion", "USINT#1"},
          {"RawScaleMax", "LREAL#1023"},
          {"RawScaleMin", "LREAL#0"}},
         2,
         1},
    },
    {"Generic AB", {{"Example Tags", "N7:0", "6 DI"}}},
    {
        {"1756", {"Control Logix", {}}},
        {"1761 Micro",
         {"MicroLogic 1000",
          {{"Digital Inputs", "I:0", "Label IN_n 6 DI"}, {"Digital Outputs", "O:0", "Label OUT_n 4 DO"}}}},
        {"1762", {"MicroLogic 1200", {{"Inputs", "I:0", "Label IN_n 14 DI"}, {"Outputs", "O:0", "Label OUT_n 10 DO"}}}},
        {"1763",
         {"MicroLogic 1100",
          {{"Inputs", "I:0", "Label IN_n 10 DI Skip 54 Label AI_n 2 AI10V10Bit"},
           {"Outputs", "O:0", "Label OUT_n 6 DO"}}}},
        {"1766", {"MicroLogic 1400", {{"Inputs", "I:0", "Label IN_n 20 DI"}, {"Outputs", "O:0", "Label OUT_n 12 DO"}}}},
        {"1769", {"Compact Logix", {}}},
        {"2080", {"Micro8xx", {}}},
    });

CDriverAllenBradley::CDriverAllenBradley() : CDriverType(g_AllenBradleyModule, "AllenBradley", "Allen Bradley", 1) {}

CDriverAllenBradley::~CDriverAllenBradley() = default;

void CDriverAllenBradley::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                       CAutoDetectProtocols& protocols) const
{
    // Each returned reference is filled completely before the next AddDeviceDetector call, so
    // nothing here relies on an earlier reference staying valid.
    CAutoDetectProtocols::DeviceDetectorInformation& full =
        protocols.AddDeviceDetector(locale, GetDriverName(), DetectorFullDuplexName, HelpFullDuplex,
                                    CommunicationTypeSerial, GetModule(), AB_MSG_DETECT_SERIAL);
    EnumerateSerialSetupGuides(locale, full.m_SetupHelpLinks);
    AddSerialProtocols(full, "DF1 Full Duplex CRC", "DF1 Full Duplex BCC", FullDuplexOptions, 0, 0);

    CAutoDetectProtocols::DeviceDetectorInformation& half =
        protocols.AddDeviceDetector(locale, GetDriverName(), DetectorHalfDuplexName, HelpHalfDuplex,
                                    CommunicationTypeSerial, GetModule(), AB_MSG_DETECT_SERIAL);
    EnumerateSerialSetupGuides(locale, half.m_SetupHelpLinks);
    // DF1 half duplex polls addressed stations, hence the range 1 to 254; full duplex is point to
    // point and passes the single value 0.
    AddSerialProtocols(half, "DF1 Half Duplex CRC", "DF1 Half Duplex BCC", HalfDuplexOptions, 1, 254);

    CAutoDetectProtocols::DeviceDetectorInformation& ethernet =
        protocols.AddDeviceDetector(locale, GetDriverName(), DetectorEthernetName, HelpEthernet,
                                    CommunicationTypeTCPIP, GetModule(), AB_MSG_DETECT_ETHERNET);
    EnumerateEthernetSetupGuides(locale, ethernet.m_SetupHelpLinks);
    ethernet.AddTCPIPProtocol("Ethernet/IP", EthernetOptions, EthernetIPPort, 1, 1);
    ethernet.AddTCPIPProtocol("CSPv4", EthernetOptions, CSPv4Port, 1, 1);
}

CDetectDevice* CDriverAllenBradley::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // A null name becomes an empty string, since building a std::string from null is undefined; it
    // then matches no detector and yields null. The new detector is not kept here, so it belongs
    // to the caller.
    std::string const detector = name != nullptr ? name : "";
    if (detector == DetectorFullDuplexName)
        return new CAllenBradleyDetectDF1FullDuplex(instance);
    if (detector == DetectorHalfDuplexName)
        return new CAllenBradleyDetectDF1HalfDuplex(instance);
    if (detector == DetectorEthernetName)
        return new CAllenBradleyDetectEthernet(instance);
    return nullptr;
}

CDeviceIORecipeTable const* CDriverAllenBradley::GetDetectDeviceRecipeTable() const
{
    return &g_ABDeviceData;
}

void CDriverAllenBradley::EnumerateSerialSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    collection.AddHelpLink(locale, "/drivers/allen-bradley/setup-micrologix-1000.html", g_AllenBradleyModule,
                           AB_MSG_GUIDE_MICROLOGIX_1000);
    collection.AddHelpLink(locale, "/drivers/allen-bradley/setup-micrologix-1100.html#serial", g_AllenBradleyModule,
                           AB_MSG_GUIDE_MICROLOGIX_1100);
    collection.AddHelpLink(locale, "/drivers/allen-bradley/setup-micrologix-1200.html", g_AllenBradleyModule,
                           AB_MSG_GUIDE_MICROLOGIX_1200);
}

void CDriverAllenBradley::EnumerateEthernetSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    // Same page and message as the 1100 entry of the serial list; only the fragment after #
    // differs.
    collection.AddHelpLink(locale, "/drivers/allen-bradley/setup-micrologix-1100.html#ethernet",
                           g_AllenBradleyModule, AB_MSG_GUIDE_MICROLOGIX_1100);
}

CDriverAllenBradley const& AllenBradleyDriver()
{
    // Initialisation of a function-local static is thread-safe, so concurrent first calls still
    // build one driver.
    static CDriverAllenBradley const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The object is defined const, so writing through this pointer would be undefined behaviour,
    // and as a static it must not be deleted.
    return const_cast<CDriverAllenBradley*>(&AllenBradleyDriver());
}
