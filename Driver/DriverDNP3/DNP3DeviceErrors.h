#pragma once

// The faults an outstation reports, as the master transactions fail with
// them: an error in the internal indications of a response, the status of
// an echoed control block, the status of a configuration activation and the
// status of a file command or block.
#include "DeviceError.h"

#include <cstdint>
#include <string>

class DNP3DeviceErrorIIN : public CDeviceError {
public:
    // IIN bits (bit n of IIN1 is bit n, bit n of IIN2 is bit n + 8).
    static constexpr unsigned BitNeedTime = 4;
    static constexpr unsigned BitDeviceRestart = 7;
    static constexpr unsigned BitNoFunctionCodeSupport = 8;

    // text: replaces the text of the code (the code stays the IIN's).
    explicit DNP3DeviceErrorIIN(uint16_t iin, char const* text = nullptr) : m_IIN(iin), m_pText(text) {}

    // From IIN2: no function code support 8, unknown object 9, parameter
    // error 10, already executing 12; 0 when none of them is set.
    unsigned int GetErrorCode() const override;
    void GetErrorText(std::string& text) const override;

    bool IsError() const { return GetErrorCode() != 0; }
    bool IsBitSet(unsigned bit) const { return bit < 16 && ((m_IIN >> bit) & 1u) != 0; }
    uint16_t GetIIN() const { return m_IIN; }

private:
    uint16_t m_IIN;
    char const* m_pText;
};

// The status of a control relay output block or analog output block echoed
// by the outstation: "The outstation replied: ..." with the status's text.
class DNP3DeviceErrorControlStatus : public CDeviceError {
public:
    explicit DNP3DeviceErrorControlStatus(uint8_t status) : m_Status(status) {}

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override;
    // The status's own text; null for statuses above 12.
    static char const* GetStatusText(uint8_t status);

private:
    uint8_t m_Status;
};

// The first item of an activate-configuration status report:
// "StatusCode %d", " - " with the status's text for 0-4, ": " with the
// outstation's own text; at most 255 bytes, a longer text ending in "...".
class DNP3DeviceErrorActivateConfigStatus : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;

    DNP3DeviceErrorActivateConfigStatus(uint8_t status, std::string const& text);

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override { text = m_Text; }

private:
    uint8_t m_Status;
    std::string m_Text;
};

// The status of a file command or file transport status object:
// "File Status %d - %s", or "File Status %d" for statuses without a text.
class DNP3DeviceErrorFileStatus : public CDeviceError {
public:
    explicit DNP3DeviceErrorFileStatus(uint8_t status) : m_Status(status) {}

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override;
    // Null for statuses without a text (10-15, 21 and above).
    static char const* GetStatusText(uint8_t status);

private:
    uint8_t m_Status;
};
