#pragma once

// Decimal numbers of the point and tag address syntaxes. They arrive as
// configuration text, so a number that does not fit 32 bits is refused
// rather than wrapped.
#include <string>

namespace addressnumbertext {

// The value of a run of ASCII decimal digits; false when the text is empty,
// holds anything else or exceeds 0xFFFFFFFF.
inline bool DecimalToUInt32(std::string const& digits, unsigned int& value)
{
    if (digits.empty())
        return false;
    unsigned long long total = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        total = total * 10 + static_cast<unsigned int>(c - '0');
        if (total > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<unsigned int>(total);
    return true;
}

} // namespace addressnumbertext
