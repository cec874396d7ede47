#pragma once

// The faults a PLC reports in a PCCC reply: its status byte (with the
// extended status when the status is 0xF0), or a reply whose sequence number
// is not the request's.
#include "DeviceError.h"

#include <cstdint>

class AllenBradleyErrorPCCCSTS : public CDeviceError {
public:
    // The status that says the extended status byte holds the fault.
    static constexpr uint8_t ExtendedStatus = 0xF0;
    // Texts are cut to this many bytes, the cut ones ending "...".
    static constexpr size_t TextSize = 128;

    explicit AllenBradleyErrorPCCCSTS(uint8_t sts, uint8_t extSts = 0) : m_STS(sts), m_EXTSTS(extSts) {}

    // The status byte.
    unsigned int GetErrorCode() const override { return m_STS; }
    void GetErrorText(std::string& text) const override;

    static char const* GetSTSText(uint8_t sts);
    // format takes the code and a text; the result is at most TextSize - 1
    // bytes.
    static std::string FormatText(char const* format, unsigned int code, char const* text);
    static char const* GetEXTSTSText(uint8_t extSts);

private:
    uint8_t m_STS;
    uint8_t m_EXTSTS;
};

class CAllenBradleyTNSError : public CDeviceError {
public:
    CAllenBradleyTNSError(uint16_t received, uint16_t expected) : m_Received(received), m_Expected(expected) {}

    unsigned int GetErrorCode() const override { return 1; }
    void GetErrorText(std::string& text) const override;

private:
    uint16_t m_Received;
    uint16_t m_Expected;
};

class IORxFrame;

// A CIP reply's general status other than success, with its first
// additional status word when the reply carries one.
class AllenBradleyErrorCIPGeneralStatus : public CDeviceError {
public:
    // From a CIP reply {service, 0, general status, additional size, words}
    // of at least 4 bytes; an additional status word the frame does not
    // hold is left out.
    explicit AllenBradleyErrorCIPGeneralStatus(IORxFrame const& reply);
    AllenBradleyErrorCIPGeneralStatus(uint8_t status, bool hasExtended, uint16_t extended)
        : m_Status(status), m_bExtended(hasExtended), m_Extended(extended)
    {
    }

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override;

    // The text of a general status, null above 0x2B.
    static char const* GetGeneralStatusText(uint8_t status);

private:
    uint8_t m_Status = 0;
    bool m_bExtended = false;
    uint16_t m_Extended = 0;
};

// An EtherNet/IP encapsulation header whose status is not 0.
class AllenBradleyErrorEIPEncapsulationStatus : public CDeviceError {
public:
    explicit AllenBradleyErrorEIPEncapsulationStatus(uint32_t status) : m_Status(status) {}

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override;

private:
    uint32_t m_Status;
};
