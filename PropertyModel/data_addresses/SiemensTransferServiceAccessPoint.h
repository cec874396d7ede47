#pragma once

// A transport service access point of an ISO-on-TCP connection: 1 to 32
// bytes, written as hexadecimal values separated by '.' ("01.00").
#include "PropertyModelExport.h"

class PROPERTY_MODEL_API SiemensTransferServiceAccessPoint {
public:
    static constexpr unsigned int MaxLength = 32;

    SiemensTransferServiceAccessPoint() = default;

    unsigned char const* GetData() const { return m_Data; }
    unsigned int GetLength() const { return m_Length; }

    // Copies 1 to 32 bytes; false, and unchanged, for any other length.
    bool SetData(unsigned char const* bytes, unsigned int length);

    // The values and then the end of the text; an empty text fails.
    bool ParseTsap(char const* text);
    // Empties the TSAP, then reads a value and, while a '.' follows, another
    // one; stops before any other character and advances p past what it read.
    // False when a value fails or no character at all was read.
    bool ParseTsapValues(char const*& p);
    // Reads one hexadecimal value (0 when no digit follows, without
    // advancing) and appends it; false above 0xFF or when 32 bytes are held.
    bool AddValue(char const*& p);

    // Each byte as "%02X", separated by '.', NUL-terminated: the buffer must
    // hold 3 x length characters, and at least 1.
    char* ToString(char* buffer) const;

    bool operator==(SiemensTransferServiceAccessPoint const& other) const;
    bool operator!=(SiemensTransferServiceAccessPoint const& other) const { return !(*this == other); }

private:
    unsigned char m_Data[MaxLength] = {};
    unsigned int m_Length = 0;
};
