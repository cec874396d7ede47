/*
 * Puts the PPI header bytes ahead of a request PDU and takes a received PPI frame apart, going by
 * its first byte. Each reply ends in one of the derived class's handlers, for a format failure, a
 * reported error or the PDU itself, and that handler's result tells whether the transaction is
 * finished.
 */
#include "SiemensS7ProtocolPPI.h"

#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "PDUProtocolParameters.h"
#include "SiemensS7DeviceErrors.h"
#include "SiemensS7ProtocolPDU.h"

namespace {

constexpr unsigned int ShortFrameLength = 4;
// A variable frame: 0x68, length, length, 0x68, DA, SA, FC, then the PDU;
// the length counts DA, SA and FC with the PDU.
constexpr unsigned int PDUOffset = 7;
constexpr unsigned int LengthOverhead = 3;

} // namespace

void SiemensS7ProtocolPPI::BuildPPIRequest(IOTxFrameBuffer& frame, PPIProtocolParameters const& parameters)
{
    frame.PutUint8(parameters.m_DestinationAddress);
    frame.PutUint8(parameters.m_SourceAddress);
    frame.PutUint8(FunctionCode);
    BuildPDU(frame);
}

bool SiemensS7ProtocolPPI::ProcessPPIReply(IORxFrame const& frame)
{
    if (frame.GetLength() == 0)
        return FailReplyFormat("Empty PPI reply");
    uint8_t const start = frame.GetUint8(0);
    if (start == ShortFrame) {
        if (frame.GetLength() < ShortFrameLength)
            return FailReplyFormat("PPI short frame of " + std::to_string(frame.GetLength()) + " bytes");
        // The NAK reason is the low four bits of byte 3, so 0x02 and 0x42 both give 2.
        return ProcessReplyPDUError(SiemensS7ProtocolPDU::CompletionProtocolError,
                                    DeviceErrorProfibusNAK(frame.GetUint8(3) & 0x0F));
    }
    if (start != VariableFrame)
        return ProcessReplyPDUError(SiemensS7ProtocolPDU::CompletionProtocolError,
                                    CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::UnexpectedFrameType, start));
    if (frame.GetLength() < PDUOffset)
        return FailReplyFormat("PPI frame of " + std::to_string(frame.GetLength()) + " bytes");
    unsigned int const length = frame.GetUint8(1);
    // A length below 3 would wrap the unsigned window length further down. A length of 23 needs 7
    // + 23 - 3 = 27 received bytes and leaves a PDU of 20; bytes after the PDU are allowed and
    // stay outside the window.
    if (length < LengthOverhead || PDUOffset + length - LengthOverhead > frame.GetLength())
        return FailReplyFormat("PPI frame length " + std::to_string(length) + " does not fit the " +
                               std::to_string(frame.GetLength()) + " bytes received");
    return ProcessReplyPDU(IORxFrameWindow(frame, PDUOffset, length - LengthOverhead));
}
