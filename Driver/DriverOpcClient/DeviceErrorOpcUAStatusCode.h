#pragma once

// A failure an OPC UA server reported with a status code: the code is the
// 32-bit status, the text its name and description from the status table
// ("BadNodeIdUnknown: The node id refers to a node that does not exist in
// the server address space."), or "Unknown OPC UA Status Code %Xh". Texts
// longer than 255 bytes end in "...".
#include "DeviceError.h"

#include <cstdint>
#include <string>

// The completion code of a request the server refused with status: what
// the refusal says where the codes have its meaning (BadTypeMismatch a type
// mismatch, BadOutOfRange out of range, BadUserAccessDenied and
// BadNotWritable access denied), else a device error. Never a
// communication failure: the server answered.
uint8_t OpcUAStatusCompletionCode(uint32_t status);

class DeviceErrorOpcUAStatusCode : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;

    explicit DeviceErrorOpcUAStatusCode(uint32_t status);

    unsigned int GetErrorCode() const override { return m_Status; }
    void GetErrorText(std::string& text) const override { text = m_Text; }

private:
    uint32_t m_Status;
    std::string m_Text;
};
