#pragma once

// A Modbus exception reply as a device error: the exception code and
// "Modbus Exception %02X - <name>".
#include "DeviceError.h"

#include <cstdint>

class ModbusExceptionCode : public CDeviceError {
public:
    static constexpr size_t TextSize = 80;

    explicit ModbusExceptionCode(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override;

    // The name of an exception code ("Unknown" for codes without one).
    static char const* GetExceptionName(uint8_t code);

private:
    uint8_t m_Code;
};
