#pragma once

// A DNP3 control relay output block (group 12 variations 1 and 2), laid out
// as its 11 bytes on the wire (multi-byte fields little-endian there).
#include <cstdint>

#pragma pack(push, 1)
struct DNP3OutputCommandCROB {
    uint8_t ControlCode = 0;
    uint8_t Count = 0;
    uint32_t OnTime = 0;  // milliseconds
    uint32_t OffTime = 0; // milliseconds
    uint8_t Status = 0;
};
#pragma pack(pop)

static_assert(sizeof(DNP3OutputCommandCROB) == 11, "a control relay output block is 11 bytes on the wire");
