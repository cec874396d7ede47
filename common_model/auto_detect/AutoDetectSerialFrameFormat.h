#pragma once

// A serial frame format (data bits, parity, stop bits) as the device search
// lists it, packed into one 32-bit number: data bits in bits 16-23, parity in
// bits 8-15, the stop word in bits 0-7.
#include "CommonModelExport.h"

#include <cstdint>

class COMMON_MODEL_API CAutoDetectSerialFrameFormat {
public:
    enum Parity : uint32_t { ParityNone = 0, ParityOdd = 1, ParityEven = 2, ParityMark = 3, ParitySpace = 4 };

    // Bytes GetModeString writes at most.
    static constexpr unsigned ModeStringSize = 32;

    CAutoDetectSerialFrameFormat() = default;
    CAutoDetectSerialFrameFormat(uint8_t dataBits, uint32_t parity, uint32_t twoStopBits)
        : m_DataBits(dataBits), m_Parity(parity), m_TwoStopBits(twoStopBits) {}

    uint8_t GetDataBits() const { return m_DataBits; }
    uint32_t GetParity() const { return m_Parity; }
    uint32_t GetTwoStopBits() const { return m_TwoStopBits; }

    uint32_t GetAsInteger() const { return m_DataBits * 65536u + m_Parity * 256u + m_TwoStopBits; }
    CAutoDetectSerialFrameFormat& operator=(unsigned packed);

    // "Data=8 Parity=N Stop=1" into buffer (ModeStringSize bytes).
    void GetModeString(char* buffer) const;
    // "8N1" into buffer (ModeStringSize bytes).
    void GetAbbreviatedModeString(char* buffer) const;
    // N, O, E, M, S, or '?' for other values.
    char GetParityLetter() const;
    // 1, or 2 for a non-zero stop word.
    int GetStopBitCount() const { return m_TwoStopBits != 0 ? 2 : 1; }

private:
    uint8_t m_DataBits = 8;
    uint32_t m_Parity = ParityNone;
    uint32_t m_TwoStopBits = 0;
};
