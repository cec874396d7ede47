#pragma once

// The faults a MELSEC PLC or interface module reports, as a transaction
// fails with them: a 1C NAK code, a 1E completion (and abnormal) code, a
// 3C NAK or 3E end code, and an Ethernet reply too short to hold a head.
#include "DeviceError.h"

#include <cstdint>
#include <string>

class CMelsecDeviceError1C : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;

    explicit CMelsecDeviceError1C(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "Melsec 1C Error <code>h - <meaning>".
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_Code;
};

class CMelsecDeviceError1E : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;
    static constexpr uint8_t CompletionAbnormal = 0x5B;

    CMelsecDeviceError1E(uint8_t completionCode, uint16_t abnormalCode)
        : m_CompletionCode(completionCode), m_AbnormalCode(abnormalCode)
    {}

    // The abnormal code when the completion code is 0x5B, else the
    // completion code.
    unsigned int GetErrorCode() const override;
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_CompletionCode;
    uint16_t m_AbnormalCode;
};

class CMelsecDeviceError3C4C : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;

    explicit CMelsecDeviceError3C4C(uint16_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "Melsec Error <code>h - <meaning>".
    void GetErrorText(std::string& text) const override;
    // The meaning of a 3C/4C or 3E error code; "Unknown" for codes not listed.
    static char const* TranslateErrorCode(uint16_t code);

private:
    uint16_t m_Code;
};

class CMelsecDeviceErrorUDPFrame : public CDeviceError {
public:
    static constexpr size_t TextSize = 80;

    explicit CMelsecDeviceErrorUDPFrame(uint32_t length) : m_Length(length) {}

    unsigned int GetErrorCode() const override { return 65535; }
    void GetErrorText(std::string& text) const override;

private:
    uint32_t m_Length;
};
