#pragma once

// The settings of a DF1 full-duplex link, passed by value at construction.
struct DF1FullDuplexConfig {
    // 1: CRC-16 check; 0: BCC.
    unsigned char useCRC = 0;
    // How often a message is sent in all when the peer answers DLE NAK.
    unsigned char nakRetries = 3;
    // How many time-outs a message may have in all (the later ones after
    // DLE ENQ).
    unsigned char enqRetries = 3;
};
