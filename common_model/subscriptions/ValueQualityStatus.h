#pragma once

// One live value with its quality and the status of the read that gave it:
// the unit of every live-data reply.
#include "CommonModelExport.h"
#include "Value.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CValueQualityStatus {
public:
    // Read statuses; any other value is a read code of the tag database.
    static constexpr uint8_t StatusValid = 0;
    static constexpr uint8_t StatusNotLocated = 33;   // '!'
    static constexpr uint8_t StatusNotRead = 127;

    CValueQualityStatus() = default;
    CValueQualityStatus(CValueQualityStatus const&) = default;
    CValueQualityStatus& operator=(CValueQualityStatus const&) = default;
    CValueQualityStatus(CValueQualityStatus&&) noexcept = default;
    CValueQualityStatus& operator=(CValueQualityStatus&&) noexcept = default;

    // u8 status; with status 0 the value and the u16 quality.
    void SaveVQS(unsigned short version, CBinaryOutput& out) const;
    // With a non-zero status value and quality keep what they held. A value
    // whose type cannot be decoded throws std::invalid_argument "invalid type".
    void LoadVQS(unsigned short version, CBinaryInput& in);
    // Whether a reply must carry other than the one last sent: a different
    // status, or with both valid a different value or quality. A NaN equals
    // any NaN of the same type, so an unchanged NaN is not resent.
    bool IsDifferentTo(CValueQualityStatus const& other) const;
    // The value's declaration and ", Quality <text>"; not the status.
    void PrintVQS(CTextOutput& out) const;

    uint8_t m_Status = StatusNotRead;
    CValue m_Value;
    uint16_t m_Quality = 0;
};
