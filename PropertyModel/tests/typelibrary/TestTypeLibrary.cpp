// A small registration as a driver plug-in makes one: object types, a
// property group and property types as static objects of this library,
// constructed by its static initialisers in declaration order.
#include "TestTypeLibrary.h"

#include "PropertyModelTestSupport.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"


using propertymodeltest::TestObjectType;

namespace {

// The ids are those of TestTypeLibraryMessageId in the header; a new message needs an entry in
// both places.
constexpr CZVModule::ResourceString g_Strings[] = {
    {TestTypeMsgGroupConnection, "Connection"},
    {TestTypeMsgChannel, "Channel the device is on"},
    {TestTypeMsgName, "Device name"},
    {TestTypeMsgPort, "Port number"},
    {TestTypeMsgBaud, "Baud rate"},
    {TestTypeMsgSerialPort, "Serial port device"},
    {TestTypeMsgHost, "Host name"},
    {TestTypeMsgPhone, "Phone number"},
};
// The 8 is the number of entries in g_Strings and has to change with it.
constexpr CZVModule::ResourceLanguage g_Languages[] = {{1033, 8, g_Strings, 0, nullptr, 0, nullptr}};
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};
// constinit makes the module a compile-time constant, so it is ready before the first dynamic
// initialiser below takes a reference to it.
constinit CZVModule const g_Module(&g_ResourceData);

CZVObjPropertyGroup g_Connection(g_Module, TestTypeMsgGroupConnection, 1, 0);

TestObjectType g_Channel(g_Module, "TestChannel", "/drivers/test/channel", 100);
TestObjectType g_Device(g_Module, "TestDevice", "/drivers/test/device", 100);
// Takes the addresses of g_Connection and g_Channel, so both are declared, and thereby
// constructed, above it.
CZVObjPropertyTypeRef g_DeviceChannel(g_Device, "Channel", 100, &g_Connection, TestTypeMsgChannel, 0x1, &g_Channel);
CZVObjPropertyType g_DeviceName(g_Device, "Name", 100, &g_Connection, TestTypeMsgName, 0x1, ET_WSTRING, 40);
CZVObjPropertyType g_DevicePort(g_Device, "Port", 100, &g_Connection, TestTypeMsgPort, 0x1, CValue(502), CValue(1),
                                CValue(65535));

TestObjectType g_SerialDevice(g_Module, "TestSerialDevice", nullptr, 100, g_Device);
CZVObjPropertyType g_SerialBaud(g_SerialDevice, "Baud", 100, &g_Connection, TestTypeMsgBaud, 0x1, CValue(9600));
// g_Device, which g_SerialDevice is built on, already has a "Port" holding a number; this one has
// the same name but is a string.
CZVObjPropertyType g_SerialPort(g_SerialDevice, "Port", 100, &g_Connection, TestTypeMsgSerialPort, 0x11,
                                ET_STRING, 16);

// Packed as last and first version, 200 to 377, so this type ends just before g_ModemDevice starts
// at 378.
TestObjectType g_TcpDevice(g_Module, "TestTcpDevice", nullptr, (377u << 16) | 200u, g_Device);
CZVObjPropertyType g_TcpHost(g_TcpDevice, "Host", 100, &g_Connection, TestTypeMsgHost, 0x11, "Port > 0",
                             CValue("", ET_STRING));

TestObjectType g_ModemDevice(g_Module, "TestModemDevice", nullptr, 378, g_SerialDevice);
CZVObjPropertyType g_ModemPhone(g_ModemDevice, "Phone", 378, &g_Connection, TestTypeMsgPhone, 0x11, ET_STRING, 32);

} // namespace

// C linkage keeps the symbol name unmangled, so it equals PROPERTY_MODEL_TEST_TYPE_FUNCTION, and
// default visibility exports it even if the library hides its symbols.
extern "C" __attribute__((visibility("default"))) CZVObjectType const* PropertyModelTestType(char const* name)
{
    // A type missing from this list is registered but cannot be found by name here.
    for (CZVObjectType const* type :
         {static_cast<CZVObjectType const*>(&g_Channel), static_cast<CZVObjectType const*>(&g_Device),
          static_cast<CZVObjectType const*>(&g_SerialDevice), static_cast<CZVObjectType const*>(&g_TcpDevice),
          static_cast<CZVObjectType const*>(&g_ModemDevice)})
        if (type->GetTypeName() == name)
            return type;
    return nullptr;
}
