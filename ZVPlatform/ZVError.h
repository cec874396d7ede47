#pragma once

// The operating-system error number (errno) of the last failed operation of an
// object, and the texts of error numbers.
#include "ZVPlatformExport.h"

#include <cstdint>
#include <string>

class CZVLocale;

class ZVPLATFORM_API CZVError {
public:
    CZVError() = default;

    // The kept error number; 0 when there is none.
    int GetLastError() const { return m_lastError; }
    void SetLastError(int error) { m_lastError = error; }
    void ClearLastError() { m_lastError = 0; }
    // Takes over the error number of another object.
    void PropagateErrorFrom(CZVError const& other) { m_lastError = other.m_lastError; }

    // The text of the kept error (UTF-8, at most size - 1 bytes, terminated);
    // returns buf.
    char* GetLastErrorString(char* buf, unsigned size) const;
    // code = the kept error number, text = its message (at most 255 bytes).
    // The locale is accepted for symmetry with the resource messages; system
    // error texts come from the C library.
    void GetErrorCodeAndMessage(CZVLocale const* locale, int& code, std::string& text) const;

private:
    int32_t m_lastError = 0;
};

// The C library's text of error number err, cut to size - 1 bytes and
// terminated (size >= 1). Returns the length written.
ZVPLATFORM_API unsigned ZVFormatMessage(int err, char* buf, unsigned size);
ZVPLATFORM_API unsigned ZVFormatMessage(CZVLocale const* locale, int err, char* buf, unsigned size);
