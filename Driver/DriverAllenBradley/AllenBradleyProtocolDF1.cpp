/*
 * Puts the two station bytes, destination first, ahead of the packet.
 */
#include "AllenBradleyProtocolDF1.h"

#include "IOTxFrameBuffer.h"

void AllenBradleyProtocolDF1::PutDF1Header(IOTxFrameBuffer& frame) const
{
    frame.PutUint8(m_Parameters.m_DestinationNode);
    frame.PutUint8(m_Parameters.m_SourceNode);
}
