#pragma once

// What an IDEC PLC says of itself in its reply to the R S (read status)
// command: a status character (0 while the program runs), two further
// bytes, and the CPU family and type, from which the model name follows.
#include <cstdint>
#include <span>

class CIdecMicroDeviceIdentity {
public:
    enum CPUFamily : uint32_t {
        CPUFamilyUnknown = 0,
        CPUFamilyMicro3 = 1,
        CPUFamilyMicroSmart = 2,
    };
    // Bytes of the reply data the identity is read from at least.
    static constexpr unsigned int MinimumDataLength = 3;

    // The status and the two bytes after it; 5 bytes of data are a Micro3
    // (type in two hex digits at offset 3), 40 bytes a MicroSmart (type in
    // the digit at offset 3), any other length an unknown CPU. The caller
    // passes at least MinimumDataLength bytes.
    void ProcessRSCommandResponse(std::span<uint8_t const> data);
    // "Idec Micro3 16 I/O" and so on; "Unknown" for a CPU of no known model.
    char const* GetCPUModelTypeName() const;
    void ResetIdentity();

    uint8_t GetStatus() const { return m_Status; }
    bool IsRunning() const { return m_Status == '0'; }
    uint32_t GetCPUFamily() const { return m_CPUFamily; }
    uint8_t GetCPUTypeCode() const { return m_CPUTypeCode; }

private:
    uint8_t m_Status = 0;
    uint8_t m_Byte1 = 0;
    uint8_t m_Byte2 = 0;
    uint32_t m_CPUFamily = CPUFamilyUnknown;
    uint8_t m_CPUTypeCode = 0;
};
