/*
 * Turns set bits into a blank-separated list of names in the caller's buffer, using a table
 * indexed by bit number.
 */
#include "DNP3InternalIndications.h"

#include <cstring>

namespace {

// The position is the bit number, so entries must keep their order.
char const* const IINBitNames[] = {
    "ALL_STATIONS",
    "CLASS_1_EVENTS",
    "CLASS_2_EVENTS",
    "CLASS_3_EVENTS",
    "NEED_TIME",
    "LOCAL_CONTROL",
    "DEVICE_TROUBLE",
    "DEVICE_RESTART",
    "NO_FUNC_CODE_SUPPORT",
    "OBJECT_UNKNOWN",
    "PARAMETER_ERROR",
    "EVENT_BUFFER_OVERFLOW",
    "ALREADY_EXECUTING",
    "CONFIG_CORRUPT",
};

} // namespace

char* DNP3InternalIndications::FormatIIN(char* buffer) const
{
    // Every name and blank together take 218 bytes, well inside TextSize.
    char* p = buffer;
    // Value 0x0090 has bits 4 and 7 set and gives "NEED_TIME DEVICE_RESTART".
    for (unsigned bit = 0; bit < sizeof IINBitNames / sizeof IINBitNames[0]; ++bit) {
        if ((m_Value & (1u << bit)) == 0)
            continue;
        if (p != buffer)
            *p++ = ' ';
        size_t const n = std::strlen(IINBitNames[bit]);
        std::memcpy(p, IINBitNames[bit], n);
        p += n;
    }
    *p = '\0';
    return buffer;
}
