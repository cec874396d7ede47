/*
 * Turns the exception code of a Modbus reply into a readable error text of bounded size.
 */
#include "ModbusExceptionCode.h"

char const* ModbusExceptionCode::GetExceptionName(uint8_t code)
{
    switch (code) {
    case 1:
        return "Illegal Function";
    case 2:
        return "Illegal Data Address";
    case 3:
        return "Illegal Data Value";
    case 4:
        return "Slave Device Failure";
    case 5:
        return "Acknowledge";
    case 6:
        return "Slave Device Busy";
    case 8:
        return "Memory Parity Error";
    case 10:
        return "Gateway Path Unavailable";
    case 11:
        return "Gateway Target Device Failed to Respond";
    default:
        return "Unknown";
    }
}

void ModbusExceptionCode::GetErrorText(std::string& text) const
{
    // Code 10 gives "Modbus Exception 0A - Gateway Path Unavailable", as the number is
    // hexadecimal. The longest result, for code 11, has 61 characters and fits TextSize.
    text = FormatBoundedText(TextSize, "Modbus Exception %02X - %s", m_Code, GetExceptionName(m_Code));
}
