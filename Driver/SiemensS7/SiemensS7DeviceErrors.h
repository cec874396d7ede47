#pragma once

// The faults an S7 exchange fails with: an error a PLC reported in a PDU
// header or user-data parameters, an error code of a request item, a framing
// or protocol fault of the reply, and a PPI negative acknowledgement. Texts
// are at most 127 bytes.
#include "DeviceError.h"

#include <cstdint>
#include <string>

// An error class and code from the PDU header ("PDU") or from the user-data
// parameters ("User").
class CDeviceErrorS7PDU : public CDeviceError {
public:
    enum Source : int { SourcePDU = 0, SourceUser = 1 };

    CDeviceErrorS7PDU(int source, uint16_t code) : m_Source(source), m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "S7 <source> Error <code>h - <description>".
    void GetErrorText(std::string& text) const override;

    // The code's description; "Unknown" for a code not in the table.
    static char const* GetCodeDescription(uint16_t code);

private:
    int m_Source;
    uint16_t m_Code;
};

// The return code of one request item (0xFF is success).
class CDeviceErrorS7RequestItem : public CDeviceError {
public:
    explicit CDeviceErrorS7RequestItem(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "S7 Item Error <code>h - <description>".
    void GetErrorText(std::string& text) const override;

    static char const* GetCodeDescription(uint8_t code);

private:
    uint8_t m_Code;
};

// A reply that breaks the protocol; the two values fill the code's text.
class CDeviceErrorS7Protocol : public CDeviceError {
public:
    enum Code : int {
        ApplicationMessageTooShort = 1, // length, minimum
        ApplicationMessageType = 2,     // received type, expected type
        ApplicationAck = 3,             // acknowledged message, expected message
        UnexpectedFrameType = 4,        // the frame's first byte
        PDUTooShort = 5,                // length, minimum
        PDUReference = 6,               // received reference, expected reference
    };

    CDeviceErrorS7Protocol(int code, int first, int second = 0) : m_Code(code), m_First(first), m_Second(second) {}

    unsigned int GetErrorCode() const override { return static_cast<unsigned int>(m_Code); }
    void GetErrorText(std::string& text) const override;

private:
    int m_Code;
    int m_First;
    int m_Second;
};

// A PPI short-frame negative acknowledgement (4-bit code).
class DeviceErrorProfibusNAK : public CDeviceError {
public:
    explicit DeviceErrorProfibusNAK(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    // "PPI Nak <code> - <description>".
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_Code;
};
