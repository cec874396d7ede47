#pragma once

// An acknowledgement that carries another packet identifier than its
// request: "<packet>: Reply message PacketId is <received>, but <expected>
// was expected", cut at 80 characters.
#include "DeviceError.h"

class MQTTDeviceErrorPacketId : public CDeviceError {
public:
    static constexpr size_t TextSize = 81;

    MQTTDeviceErrorPacketId(char const* packetName, int received, int expected);

    unsigned int GetErrorCode() const override { return 0; }
    void GetErrorText(std::string& text) const override { text = m_Text; }

private:
    std::string m_Text;
};
