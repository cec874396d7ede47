#include "DriverModbus.h"

#include "DeviceIORecipeTable.h"
#include "HelpLinkCollection.h"
#include "ModbusModule.h"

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

CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverModbus*>(&ModbusDriver());
}
