/*
 * Publishes one serial detector and creates it on demand. The enumeration lists it under
 * DetectorSerialName with the port settings to try, and the factory accepts that same constant, so
 * a listed name can be turned into a detector. The C++ accessor and the exported entry both hand
 * out one function-local static object.
 */
#include "DriverGEFanuc.h"

#include "AutoDetectProtocols.h"
#include "GEFanucDetectSerial.h"
#include "GEFanucModule.h"

#include <cstring>

namespace {

char const* const DetectorHelp = "/drivers/ge-fanuc/ge-fanuc-auto-detect-serial.html";

// The search parameters that apply (ports, bauds, frame formats), the
// addresses (none: one CPU per line answers an empty CPU ID) and the
// setting byte.
constexpr int SerialOptionFlags = 7;
constexpr unsigned char SerialSetting = 8;

} // namespace

DriverGEFanuc::DriverGEFanuc() : CDriverType(g_GEFanucModule, "GEFanuc", "GE Fanuc", 1) {}

void DriverGEFanuc::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                 CAutoDetectProtocols& protocols) const
{
    static unsigned const bauds[] = {19200, 9600, 4800, 2400};
    static CAutoDetectSerialFrameFormat const formats[] = {CAutoDetectSerialFrameFormat(8, 1, 0),
                                                           CAutoDetectSerialFrameFormat(8, 1, 2)};
    CAutoDetectProtocols::DeviceDetectorInformation& detector =
        protocols.AddDeviceDetector(locale, GetDriverName(), DetectorSerialName, DetectorHelp,
                                    CommunicationTypeSerial, GetModule(), GEF_MSG_DETECT_SERIAL);
    // The 4 and the 2 are the lengths of bauds and formats and must change with them. Both arrays
    // are static, so their addresses stay valid after this call.
    detector.AddSerialProtocol(SerialProtocolName, SerialOptionFlags, 0, 0, 4, bauds, 2, formats, SerialSetting);
}

CDetectDevice* DriverGEFanuc::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    // Null is tested first because strcmp must not be given a null pointer.
    if (name == nullptr || std::strcmp(name, DetectorSerialName) != 0)
        return nullptr;
    return new GEFanucDetectSerial(instance);
}

DriverGEFanuc const& GEFanucDriver()
{
    static DriverGEFanuc const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The cast only fits the entry's non-const return type: the object is const and must not be
    // modified through the pointer.
    return const_cast<DriverGEFanuc*>(&GEFanucDriver());
}
