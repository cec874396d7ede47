/*
 * Wraps a TPDU in its TPKT and COTP length fields and splits a reply back into header and data.
 * Both lengths are first written as zero and patched once the derived class has appended its
 * bytes.
 */
#include "SiemensS7ProtocolISOTCP.h"

#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

namespace {

// TPKT (4 bytes), then the COTP length indicator, then the TPDU header.
constexpr unsigned int TPDUHeaderOffset = 5;

} // namespace

void SiemensS7ProtocolISOTCP::BuildIsoTcpRequest(IOTxFrameBuffer& frame)
{
    unsigned int const start = frame.GetLength();
    frame.PutUint8(3);
    frame.PutUint8(0);
    frame.PutUint8(0);
    frame.PutUint8(0);
    frame.PutUint8(0);
    BuildTPDUHeader(frame);
    // Patched before the data field is appended, because the indicator counts only header bytes
    // after itself: a two-byte header gives 7 - 0 - 5 = 2.
    frame.PutUint8AtOffset(start + TPKTLength, static_cast<unsigned char>(frame.GetLength() - start - TPDUHeaderOffset));
    BuildTPDUDataField(frame);
    frame.PutUint16BEAtOffset(start + 2, static_cast<unsigned short>(frame.GetLength() - start));
}

bool SiemensS7ProtocolISOTCP::ProcessIsoTcpReply(IORxFrame const& frame)
{
    unsigned int const received = frame.GetLength();
    if (received < TPDUHeaderOffset)
        return FailReplyFormat("ISO-on-TCP reply of " + std::to_string(received) + " bytes has no TPDU");
    // The smaller length wins, so bytes received after the TPKT's end stay out of the data window.
    unsigned int const total = std::min<unsigned int>(frame.GetUint16BE(2), received);
    unsigned int const headerLength = frame.GetUint8(TPKTLength);
    if (total < TPDUHeaderOffset + headerLength)
        return FailReplyFormat("TPDU header of " + std::to_string(headerLength) + " bytes passes the end of the reply");
    IORxFrameWindow const header(frame, TPDUHeaderOffset, headerLength);
    IORxFrameWindow const data(frame, TPDUHeaderOffset + headerLength, total - TPDUHeaderOffset - headerLength);
    return ProcessTPDU(header, data);
}
