#pragma once

// The device errors of BACnet replies: an Abort-PDU, an Error-PDU and a
// Reject-PDU.
#include "DeviceError.h"

#include <string>

class BACnetAbortPDU : public CDeviceError {
public:
    explicit BACnetAbortPDU(unsigned int reason) : m_Reason(reason) {}

    unsigned int GetErrorCode() const override { return m_Reason; }
    void GetErrorText(std::string& text) const override;
    // The reason's name; "Unknown abort code" from 12 on.
    static char const* GetAbortReasonText(unsigned int reason);

private:
    unsigned int m_Reason;
};

class BACnetErrorPDU : public CDeviceError {
public:
    static constexpr size_t TextSize = 256;
    static constexpr unsigned int ErrorClassObject = 1;
    static constexpr unsigned int ErrorClassProperty = 2;

    BACnetErrorPDU(unsigned int service, unsigned int errorClass, unsigned int errorCode);

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override { text = m_Text; }
    unsigned int GetService() const { return m_Service; }
    unsigned int GetErrorClass() const { return m_Class; }
    // The code's name; "Unknown Error" above 74.
    static char const* GetErrorCodeText(unsigned int code);

private:
    unsigned int m_Service;
    unsigned int m_Class;
    unsigned int m_Code;
    std::string m_Text;
};

// "Rx BACnet-Reject-PDU Reason %d (%s)" with the reason's name.
class BACnetRejectPDU : public DeviceErrorGeneral {
public:
    explicit BACnetRejectPDU(unsigned int reason);
};
