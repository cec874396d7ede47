/*
 * Frames requests as binary 1E or 3E and sorts replies into error, malformed or normal. The
 * derived class writes the character area and receives the outcome. m_Subheader links the two
 * directions: a 1E request stores it, and the reply handlers get it back to tell what was asked.
 */
#include "MelsecProtocolUDP.h"

#include "IORxFrame.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "MelsecDeviceErrors.h"

void CMelsecProtocolUDP::BuildUdpBinaryRequest1E(unsigned char subheader, uint8_t pc, IOTxFrameBuffer& frame,
                                                 MessageHintsSend& hints)
{
    m_Subheader = subheader;
    frame.PutUint8(subheader);
    frame.PutUint8(pc);
    frame.PutUint16LE(MonitoringTimer);
    BuildUdpBinaryCharacterAreaA(subheader, MelsecUDPFrame1E, frame, hints);
}

void CMelsecProtocolUDP::BuildUdpBinaryRequest3E(uint8_t pc, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    for (unsigned char byte : {0x50, 0x00, 0x00})
        frame.PutUint8(byte);
    frame.PutUint8(pc);
    frame.PutUint16LE(0x03FF);
    frame.PutUint8(0x00);
    // The length is unknown until the character area is written, so a zero holds its place and is
    // overwritten at the end.
    unsigned int const lengthAt = frame.GetLength();
    frame.PutUint16LE(0);
    frame.PutUint16LE(MonitoringTimer);
    BuildUdpBinaryCharacterAreaA(m_Subheader, MelsecUDPFrame3E, frame, hints);
    // The 2 leaves out the length field itself. In an empty buffer the field sits at 7; with a
    // 10-byte character area the frame is 21 bytes long and the value is 21 - 7 - 2 = 12, timer
    // included.
    frame.PutUint16LEAtOffset(lengthAt, static_cast<unsigned short>(frame.GetLength() - lengthAt - 2));
}

bool CMelsecProtocolUDP::ProcessUdpBinaryReply(IORxFrame const& frame)
{
    unsigned int const length = frame.GetLength();
    if (length <= 1)
        return ProcessUdpBinaryErrorResponse(m_Subheader, CMelsecDeviceErrorUDPFrame(length));
    if (frame.GetUint8(0) == Subheader3EReply && frame.GetUint8(1) == 0x00) {
        if (length < DataOffset3E)
            return ProcessMelsecMalformedReply("3E reply ends before its end code");
        uint16_t const endCode = frame.GetUint16LE(EndCodeOffset3E);
        if (endCode != 0)
            return ProcessUdpBinaryErrorResponse(m_Subheader, CMelsecDeviceError3C4C(endCode));
        IORxFrameWindow const data(frame, DataOffset3E);
        return ProcessUdpBinaryNormalResponse(m_Subheader, data);
    }
    // Byte 1 exists, as shorter replies were turned away above.
    uint8_t const completion = frame.GetUint8(1);
    if (completion != 0) {
        uint16_t abnormal = 0;
        if (completion == CMelsecDeviceError1E::CompletionAbnormal) {
            // The abnormal code fills bytes 2 and 3.
            if (length < 4)
                return ProcessMelsecMalformedReply("1E reply ends before its abnormal code");
            abnormal = frame.GetUint16LE(2);
        }
        return ProcessUdpBinaryErrorResponse(m_Subheader, CMelsecDeviceError1E(completion, abnormal));
    }
    IORxFrameWindow const data(frame, 2);
    return ProcessUdpBinaryNormalResponse(m_Subheader, data);
}
