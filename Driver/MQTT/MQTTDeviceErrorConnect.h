#pragma once

// A CONNACK that refused the connection: the return code and its text
// (messages 200-205 for codes 0-5, 206 for any other code).
#include "DeviceError.h"

class MQTTDeviceErrorConnect : public CDeviceError {
public:
    explicit MQTTDeviceErrorConnect(unsigned int returnCode) : m_ReturnCode(returnCode) {}

    unsigned int GetErrorCode() const override { return m_ReturnCode; }
    void GetErrorText(std::string& text) const override;

private:
    unsigned int m_ReturnCode;
};
