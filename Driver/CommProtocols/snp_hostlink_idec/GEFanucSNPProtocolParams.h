#pragma once

// Settings of a GE Fanuc SNP link, copied by the protocol at construction.
#include <string>

struct GEFanucSNPProtocolParams {
    // Least time between the last received byte and the next transmission;
    // 0 for none.
    long long TurnaroundDelayMS = 0;
    // Wait for ACK or NAK after a frame that needs one.
    long long AckTimeoutMS = 2000;
    // Longest silence after this side acknowledged a message.
    long long T3IdleTimeoutMS = 5250;
    // The protocol's log name.
    std::string Name;
    // The master attaches without sending the long break first.
    bool SkipLongBreak = false;
    bool Verbose = false;
};
