/*
 * Passes each byte on as hex digits to m_Target, which must outlive this frame.
 */
#include "IOTxFrameHex.h"

void IOTxFrameHex::PutUint8(unsigned char byte)
{
    m_Target.Put2HexDigits(byte);
}
