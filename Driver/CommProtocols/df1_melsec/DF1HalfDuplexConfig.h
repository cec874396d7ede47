#pragma once

// The settings of a DF1 half-duplex master link, passed by value at
// construction.
struct DF1HalfDuplexConfig {
    // 1: CRC-16 check; 0: BCC.
    unsigned char useCRC = 0;
    // This node's DF1 address; received messages for another are not
    // delivered.
    unsigned char masterStation = 0;
    // How often a message is sent in all when no ACK comes.
    unsigned char sendAttempts = 2;
    unsigned char unused = 0;
    // Wait for the ACK of a message or the answer to a poll, in ms.
    unsigned int replyTimeoutMs = 1000;
    // Pause after an ACK, an EOT or a received message before the next step,
    // in ms.
    unsigned int turnaroundDelayMs = 0;
};
