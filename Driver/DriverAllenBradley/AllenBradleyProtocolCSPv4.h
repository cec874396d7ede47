#pragma once

// The CSP v4 side of a PCCC transaction: a 28-byte header (0x01 0x07, the
// data length big-endian, the session handle, 0, the transaction id, 12
// zero bytes) and the data prefix 00 05 00 00 in front of the PCCC packet.
#include <cstdint>

class IOTxFrameBuffer;

class AllenBradleyProtocolCSPv4 {
public:
    static constexpr unsigned int CSPv4HeaderSize = 28;
    // The header and the 4-byte prefix of its data, in a reply too.
    static constexpr unsigned int CSPv4ReplySkip = 32;

    explicit AllenBradleyProtocolCSPv4(uint32_t sessionHandle) : m_SessionHandle(sessionHandle) {}

protected:
    // The header with the data length left 0, and the data prefix; returns
    // where the header starts.
    unsigned int PutCSPv4Header(IOTxFrameBuffer& frame, uint32_t transactionId) const;
    // Fills in the data length once the packet follows the header.
    static void FinishCSPv4Header(IOTxFrameBuffer& frame, unsigned int start);

    uint32_t m_SessionHandle;
};
