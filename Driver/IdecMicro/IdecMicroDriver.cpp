/*
 * Describes the driver to its manager and creates its detector by name.
 * EnumerateAutoDetectProtocols announces DetectorName, and CreateDeviceDetector accepts exactly
 * that name, so both must keep using the same constant.
 */
#include "IdecMicroDriver.h"

#include "AutoDetectProtocols.h"
#include "IdecMicroDetectSerial.h"
#include "IdecMicroModule.h"
#include "IdecMicroRecipes.h"

#include <cstring>

CDriverIdecMicro::CDriverIdecMicro() : CDriverType(g_IdecMicroModule, "IdecMicro", "Idec Micro", 1) {}

void CDriverIdecMicro::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                    CAutoDetectProtocols& protocols) const
{
    static constexpr unsigned int Bauds[] = {9600, 4800, 19200, 2400, 1200};
    CAutoDetectSerialFrameFormat const formats[] = {
        {7, 2, 0}, {7, 2, 2}, {7, 1, 0}, {7, 1, 2}, {8, 2, 0}, {8, 2, 2}, {8, 1, 0}, {8, 1, 2},
    };
    // The 5 and the 8 are the lengths of Bauds and formats and must change with them.
    protocols
        .AddDeviceDetector(locale, GetDriverName(), DetectorName, "/drivers/idec-micro/idec-micro-auto-detect.html",
                           CommunicationTypeSerial, g_IdecMicroModule, IDEC_MSG_DETECTOR)
        .AddSerialProtocol("IdecMicro", 15, 0, 31, 5, Bauds, 8, formats, 7);
}

CDetectDevice* CDriverIdecMicro::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    if (name == nullptr || std::strcmp(name, DetectorName) != 0)
        return nullptr;
    return new CIdecMicroDetectSerial(instance);
}

CDeviceIORecipeTable const* CDriverIdecMicro::GetDetectDeviceRecipeTable() const
{
    return &g_IdecMicroData;
}

CDriverType const& IdecMicroDriver()
{
    // A local static is built once, on the first call, even when several threads make it.
    static CDriverIdecMicro const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The object itself is const, so callers must not modify it through this pointer.
    return const_cast<CDriverType*>(&IdecMicroDriver());
}
