#pragma once

// The faults an Omron PLC or its FINS/TCP server reports. Texts are at most
// 256 characters.
#include "DeviceError.h"

#include <cstdint>
#include <string>

class IORxFrame;

// A FINS end code: main code in bits 8-14, sub code in bits 0-5, bit 15 a
// network relay error (two more bytes name the relay's network and node),
// bit 7 a fatal and bit 6 a non-fatal CPU error. Only a non-zero main code
// is an error.
class COmronErrorFinsEndCode : public CDeviceError {
public:
    static constexpr size_t TextSize = 257;

    explicit COmronErrorFinsEndCode(uint16_t code, uint8_t relayNetwork = 0, uint8_t relayNode = 0)
        : m_Code(code), m_RelayNetwork(relayNetwork), m_RelayNode(relayNode)
    {}

    // The end code at offset (big-endian), with the relay bytes after it when
    // bit 15 is set; length receives 2 or 4.
    static COmronErrorFinsEndCode ExtractEndCode(IORxFrame const& frame, unsigned int offset, unsigned int& length);

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override;

    uint8_t GetMainCode() const { return static_cast<uint8_t>((m_Code >> 8) & 0x7F); }
    uint8_t GetSubCode() const { return static_cast<uint8_t>(m_Code & 0x3F); }
    bool IsRelayError() const { return (m_Code & 0x8000) != 0; }
    bool IsError() const { return GetMainCode() != 0; }

private:
    uint16_t m_Code;
    uint8_t m_RelayNetwork;
    uint8_t m_RelayNode;
};

// The error code of a FINS/TCP header: "FinsTcpError %02X: <meaning>".
class COmronErrorFinsTcp : public CDeviceError {
public:
    explicit COmronErrorFinsTcp(uint32_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override;

private:
    uint32_t m_Code;
};

// A Host Link reply's non-zero end code: "Host Link EndCode %02X: <meaning>".
class COmronErrorHostLinkEndCode : public CDeviceError {
public:
    explicit COmronErrorHostLinkEndCode(uint8_t code) : m_Code(code) {}

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override;

private:
    uint8_t m_Code;
};

// A Host Link "IC" reply: the PLC did not know the command.
class COmronErrorHostLinkInvalidCommand : public CDeviceError {
public:
    unsigned int GetErrorCode() const override { return 0xFFFF; }
    void GetErrorText(std::string& text) const override { text = "IC : Invalid Command"; }
};
