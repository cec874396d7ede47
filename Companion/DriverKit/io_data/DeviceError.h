#pragma once

// A fault a device reported, as a transaction fails with it: a code and a
// text. Drivers derive one class per kind of fault; texts are formatted into
// a bounded buffer and cut when longer.
#include "DriverKitExport.h"

#include <cstddef>
#include <string>

class DRIVERKIT_API CDeviceError {
public:
    virtual ~CDeviceError() = default;

    virtual unsigned int GetErrorCode() const = 0;
    virtual void GetErrorText(std::string& text) const = 0;

protected:
    CDeviceError() = default;
    CDeviceError(CDeviceError const&) = default;
    CDeviceError& operator=(CDeviceError const&) = default;
};

// Formats into at most size - 1 bytes (the rest is cut, never a partial
// UTF-8 sequence) and returns the text.
DRIVERKIT_API std::string FormatBoundedText(size_t size, char const* format, ...) __attribute__((format(printf, 2, 3)));

// A device error with a free text of at most 127 bytes and code 0.
class DRIVERKIT_API DeviceErrorGeneral : public CDeviceError {
public:
    static constexpr size_t TextSize = 128;

    explicit DeviceErrorGeneral(char const* format, ...) __attribute__((format(printf, 2, 3)));

    unsigned int GetErrorCode() const override { return 0; }
    void GetErrorText(std::string& text) const override { text = m_Text; }

private:
    std::string m_Text;
};
