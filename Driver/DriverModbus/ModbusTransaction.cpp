/*
 * Converts addresses for the transactions: from the general type, to text and from text.
 */
#include "ModbusTransaction.h"

#include "TextInputZVString.h"

DataAddressRegsModbus ModbusAddressOf(DataAddressRegs const& address)
{
    DataAddressRegsModbus modbus;
    // Assigning through the base reference copies the general part only; whatever the Modbus type
    // adds stays as constructed.
    static_cast<DataAddressRegs&>(modbus) = address;
    return modbus;
}

std::string ModbusAddressDescription(DataAddressRegs const& address)
{
    char buffer[64];
    return address.GetDescription(buffer);
}

bool ParseModbusAddress(std::string const& text, DataAddressRegsModbus& address)
{
    DataAddressRegsModbus parsed;
    TextInputZVString in(text.c_str(), "Address");
    if (!parsed.ParseAddress(in))
        return false;
    address = parsed;
    return true;
}
