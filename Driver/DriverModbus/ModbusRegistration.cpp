// Registers the plug-in's tag types when the library loads, in a fixed
// order: the "Source" group, the channels (TCP, then serial), the legacy
// data tags, the device with its data type, then the register block. The
// types are built on first use, so this one initialiser decides the order.
#include "DriverModbus.h"
#include "ModbusLegacyTags.h"
#include "ModbusModule.h"
#include "ModbusTagChannel.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTagRegisterBlock.h"
#include "ZVObjPropertyGroup.h"

namespace {

struct ModbusRegistration {
    ModbusRegistration()
    {
        ModbusDriver();
        static CZVObjPropertyGroup groupSource(g_ModbusModule, MB_MSG_GROUP_SOURCE, 10, 0);
        MetadataModbusChannelTCP();
        MetadataModbusChannelSerial();
        MetadataModbusAnalog();
        MetadataModbusDigital();
        MetadataModbusWord();
        MetadataModbusDevice();
        MetadataModbusRegisterBlock();
    }
};

ModbusRegistration const g_ModbusRegistration;

} // namespace
