/*
 * Describes the Modbus driver to its host: which protocols auto-detection may try, which detector
 * carries out a search, and which example tags a found device receives. Enumeration registers each
 * detector under a name, and CreateDeviceDetector later turns that name back into an object, so
 * both use the same constants. A single driver object, reached through ModbusDriver, also serves
 * the plug-in entry.
 */
#include "DriverModbus.h"

#include "AutoDetectProtocols.h"
#include "DeviceIORecipeTable.h"
#include "HelpLinkCollection.h"
#include "ModbusDetectSerial.h"
#include "ModbusDetectTCP.h"
#include "ModbusModule.h"

#include <cstring>

CDeviceIORecipeTable const g_ModbusDeviceData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"Alg",
         "IODataTagAnalog",
         {{"MaxScale", "LREAL#100"},
          {"MinScale", "LREAL#0"},
          {"RawScaleMax", "DINT#65535"},
          {"RawScaleMin", "DINT#0"},
          {"RawScaleConversion", "USINT#1"},
          {"IOItemType", "STRING#'16-bit unsigned'"}},
         2,
         1},
    },
    {"Generic Modbus",
     {{"Example Discrete Inputs", "10001", "4 DI"}, {"Example Holding Registers", "40001", "2 Alg"}}});

CDriverModbus::CDriverModbus() : CDriverType(g_ModbusModule, "Modbus", "Modbus", 1) {}

CDriverModbus::~CDriverModbus() = default;

namespace {

// Used both to register a detector and to create it; a name spelled differently in the two places
// would make creation return null.
char const* const SerialDetector = "Modbus Serial";
char const* const TCPDetector = "Modbus TCP";
// The search parameters that apply to each protocol (the kit's flags).
constexpr int SerialOptions = 15;
constexpr int TCPOptions = 56;

} // namespace

void CDriverModbus::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                 CAutoDetectProtocols& protocols) const
{
    // Static, like the format lists below, so pointers to these arrays stay valid after the call
    // returns.
    static unsigned const bauds[] = {9600, 4800, 19200, 2400, 38400, 1200, 115200, 600, 300};
    // Data bits, parity (2 even, 1 odd, 0 none), stop bits (0 one, 2 two).
    static CAutoDetectSerialFrameFormat const rtu[] = {CAutoDetectSerialFrameFormat(8, 2, 0),
                                                       CAutoDetectSerialFrameFormat(8, 1, 0),
                                                       CAutoDetectSerialFrameFormat(8, 0, 2)};
    // Without parity a second stop bit takes its place, which keeps the character length equal:
    // with the start bit, 10 bits in each format here and 11 in each RTU format.
    static CAutoDetectSerialFrameFormat const ascii[] = {CAutoDetectSerialFrameFormat(7, 2, 0),
                                                         CAutoDetectSerialFrameFormat(7, 1, 0),
                                                         CAutoDetectSerialFrameFormat(7, 0, 2)};
    // Follows the array when rates are added; the format counts passed below are literal 3s and
    // must be changed by hand.
    constexpr int baudCount = static_cast<int>(sizeof bauds / sizeof bauds[0]);
    CAutoDetectProtocols::DeviceDetectorInformation& serial =
        protocols.AddDeviceDetector(locale, GetDriverName(), SerialDetector, "/drivers/modbus/auto-detect-serial.html",
                                    CommunicationTypeSerial, GetModule(), MB_MSG_DETECTOR_SERIAL);
    EnumerateSetupGuides(locale, serial.m_SetupHelpLinks);
    serial.AddSerialProtocol("Modbus RTU", SerialOptions, 1, 247, baudCount, bauds, 3, rtu, 8);
    serial.AddSerialProtocol("Modbus ASCII", SerialOptions, 1, 247, baudCount, bauds, 3, ascii, 7);
    CAutoDetectProtocols::DeviceDetectorInformation& tcp =
        protocols.AddDeviceDetector(locale, GetDriverName(), TCPDetector, "/drivers/modbus/auto-detect-tcp.html",
                                    CommunicationTypeTCPIP, GetModule(), MB_MSG_DETECTOR_SERIAL);
    EnumerateSetupGuides(locale, tcp.m_SetupHelpLinks);
    tcp.AddTCPIPProtocol("Modbus TCP", TCPOptions, ModbusDetectTCP::Port, 1, 1);
}

// Names are compared exactly, including case. The null test comes first because strcmp must not be
// given a null pointer. The detector is created with new on each call and handed over as a raw
// pointer.
CDetectDevice* CDriverModbus::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, SerialDetector) == 0)
        return new ModbusDetectSerial(instance);
    if (std::strcmp(name, TCPDetector) == 0)
        return new ModbusDetectTCP(instance);
    return nullptr;
}

// Points to a global table, so the caller must not delete it.
CDeviceIORecipeTable const* CDriverModbus::GetDetectDeviceRecipeTable() const
{
    return &g_ModbusDeviceData;
}

void CDriverModbus::EnumerateSetupGuides(CZVLocale const& locale, CHelpLinkCollection& collection)
{
    collection.AddHelpLink(locale, "/drivers/modbus/modbus-protocol.html", g_ModbusModule, MB_MSG_GUIDE_PROTOCOL);
    collection.AddHelpLink(locale, "/drivers/modbus/data-address-format.html", g_ModbusModule,
                           MB_MSG_GUIDE_ADDRESS_FORMAT);
}

CDriverModbus const& ModbusDriver()
{
    static CDriverModbus const driver;
    return driver;
}

// Every call returns the same object. It is defined const and the cast only suits the entry's
// signature, so callers must not modify it or delete it.
CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverModbus*>(&ModbusDriver());
}
