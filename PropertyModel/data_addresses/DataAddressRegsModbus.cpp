/*
 * Maps a Modbus address type to the function code that reads it.
 */
#include "DataAddressRegsModbus.h"

#include "DataAddressRegsSchemes.h"

DataAddressRegsModbus::DataAddressRegsModbus() : DataAddressRegs(&g_ModbusAddressScheme) {}

DataAddressRegsModbus::~DataAddressRegsModbus() = default;

unsigned char DataAddressRegsModbus::GetReadFunctionCode() const
{
    switch (GetAddressType()) {
    case 0:
        return 1;
    case 1:
        // Types 2 and 3 are the "4" and "3" rows of g_ModbusMetadata, in that order.
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}
