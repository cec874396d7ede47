#pragma once

// How a channel frames MELSEC requests: serial ASCII (1C/3C) in one of the
// formats 1 to 4 with a sum check, or binary Ethernet (1E/3E).
#include <cstdint>

struct MelsecProtocolParameters {
    bool serial = false;
    uint8_t format = 0;    // 1-4 on a serial channel, 0 on Ethernet
    bool sumCheck = false; // set on every serial channel
};
