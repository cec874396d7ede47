#pragma once

// The faults an IDEC PLC reports: a NAK reply (the PLC could not take the
// request as a frame or a command) and an NG reply (it took the command but
// refused its data). The error code is the reply's code byte.
#include "DeviceError.h"

#include <cstdint>
#include <string>

class CIdecMicroDeviceErrorNAK : public CDeviceError {
public:
    static constexpr size_t TextSize = 128;

    explicit CIdecMicroDeviceErrorNAK(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "NAK Error <code> - <meaning>".
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_Code;
};

class CIdecMicroDeviceErrorNG : public CDeviceError {
public:
    static constexpr size_t TextSize = 80;

    explicit CIdecMicroDeviceErrorNG(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "Error <code> - <meaning>".
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_Code;
};
