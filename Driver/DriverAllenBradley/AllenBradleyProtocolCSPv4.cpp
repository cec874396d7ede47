/*
 * Writes the CSP v4 header in two passes: the length at offset 2 goes out as 0 and is patched once
 * the PCCC packet is in the frame. A 10-byte packet gives 14, because the 4-byte prefix counts as
 * data.
 */
#include "AllenBradleyProtocolCSPv4.h"

#include "IOTxFrameBuffer.h"

unsigned int AllenBradleyProtocolCSPv4::PutCSPv4Header(IOTxFrameBuffer& frame, uint32_t transactionId) const
{
    unsigned int const start = frame.GetLength();
    frame.PutUint8(0x01);
    frame.PutUint8(0x07);
    frame.PutUint16BE(0);
    frame.PutUint32LE(m_SessionHandle);
    frame.PutUint32LE(0);
    frame.PutUint32LE(transactionId);
    for (int i = 0; i < 12; ++i)
        frame.PutUint8(0);
    for (uint8_t byte : {0x00, 0x05, 0x00, 0x00})
        frame.PutUint8(byte);
    return start;
}

void AllenBradleyProtocolCSPv4::FinishCSPv4Header(IOTxFrameBuffer& frame, unsigned int start)
{
    frame.PutUint16BEAtOffset(start + 2, static_cast<unsigned short>(frame.GetLength() - start - CSPv4HeaderSize));
}
