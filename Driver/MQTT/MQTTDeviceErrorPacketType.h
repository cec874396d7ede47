#pragma once

// A reply of another MQTT packet type than the request expects:
// "<packet>: Reply message type is <received>, when <expected> was expected".
#include "DeviceError.h"

class MQTTDeviceErrorPacketType : public CDeviceError {
public:
    static constexpr size_t TextSize = 128;

    MQTTDeviceErrorPacketType(char const* packetName, int received, int expected);

    unsigned int GetErrorCode() const override { return 0; }
    void GetErrorText(std::string& text) const override { text = m_Text; }

private:
    std::string m_Text;
};
