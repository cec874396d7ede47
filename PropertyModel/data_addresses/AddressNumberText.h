#pragma once

// Numbers of the address syntaxes. They arrive as configuration text, so a
// number beyond what its field holds is refused rather than wrapped.
#include <string>

namespace addressnumbertext {

// Past spaces and tabs.
inline char const* SkipBlanks(char const* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Reads the ASCII decimal digits at p (none gives 0) and advances p past
// them; false, with p unchanged, when the value exceeds limit.
inline bool ReadDecimalUpTo(char const*& p, unsigned int limit, unsigned int& value)
{
    char const* q = p;
    unsigned long long total = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        total = total * 10 + static_cast<unsigned int>(*q - '0');
        if (total > limit)
            return false;
    }
    value = static_cast<unsigned int>(total);
    p = q;
    return true;
}

// The value of a text made only of ASCII decimal digits (at least one);
// false for anything else or a value above 0xFFFFFFFF.
inline bool DecimalToUInt32(std::string const& digits, unsigned int& value)
{
    char const* p = digits.c_str();
    return !digits.empty() && ReadDecimalUpTo(p, 0xFFFFFFFFu, value) && p == digits.c_str() + digits.size();
}

} // namespace addressnumbertext
