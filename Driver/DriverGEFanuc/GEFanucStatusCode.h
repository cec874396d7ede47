#pragma once

// The status a PLC answered a request with, as a device error: the major
// code (the low byte, the error code) with its text, and the minor code (the
// high byte).
#include "DeviceError.h"

#include <cstdint>
#include <string>

class GEFanucStatusCode : public CDeviceError {
public:
    static constexpr size_t TextSize = 128;

    explicit GEFanucStatusCode(uint16_t status);

    unsigned int GetErrorCode() const override { return m_Major; }
    // "Status Code %02X - <text of the major code>", at most 127 bytes.
    void GetErrorText(std::string& text) const override;

    uint8_t GetMajorCode() const { return m_Major; }
    uint8_t GetMinorCode() const { return m_Minor; }
    static char const* GetMajorCodeText(uint8_t major);

private:
    uint8_t m_Major;
    uint8_t m_Minor;
};
