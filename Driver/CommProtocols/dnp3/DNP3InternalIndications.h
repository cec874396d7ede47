#pragma once

// The 16-bit internal indications (IIN) of a DNP3 response, as text for logs.
// Bit n is IIN1 bit n for n = 0-7 and IIN2 bit n - 8 for n = 8-15, as read
// little-endian from the fragment.
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API DNP3InternalIndications {
public:
    // Room for the names of every set bit, the blanks and the terminator.
    static constexpr unsigned TextSize = 294;

    explicit DNP3InternalIndications(unsigned short value) : m_Value(value) {}

    unsigned short GetValue() const { return m_Value; }

    // Writes the names of the set bits 0-13 in bit order, separated by single
    // blanks, into buffer (TextSize bytes) and returns it; bits 14 and 15 have
    // no name. No bit set gives the empty text.
    char* FormatIIN(char* buffer) const;

private:
    unsigned short m_Value;
};
