/*
 * Wraps a transaction's character area in a serial ASCII frame and unwraps the reply. A request is
 * assembled front to back in the caller's buffer, with the derived class filling in the middle,
 * and the sum is taken last over what is already there. A reply is first sorted into 3C or 1C by
 * its station field, then into error or data, and ends in one of the derived class's handlers. The
 * format number in m_SerialParameters decides the offsets on both paths, so building and parsing
 * must agree on it.
 */
#include "MelsecProtocolSerial.h"

#include "IORxFrame.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "MelsecDeviceErrors.h"
#include "MessageHintsSend.h"

namespace {

bool IsCodeCharacter(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// A frame too short to hold the text counts as no match, which keeps the reads inside the frame.
bool HasText(IORxFrame const& frame, unsigned int offset, char const* text, unsigned int count)
{
    if (frame.GetLength() < offset + count)
        return false;
    for (unsigned int i = 0; i < count; ++i)
        if (frame.GetUint8(offset + i) != static_cast<unsigned char>(text[i]))
            return false;
    return true;
}

} // namespace

void CMelsecProtocolSerial::PutSerialHead(unsigned int block, IOTxFrameBuffer& frame) const
{
    if (m_SerialParameters.format == 3) {
        frame.AddByte(STX);
        return;
    }
    frame.AddByte(ENQ);
    if (m_SerialParameters.format == 2)
        frame.Put2HexDigits(static_cast<unsigned char>(block));
}

void CMelsecProtocolSerial::BuildSerialAsciiRequest(MelsecAsciiFrameFormat format, unsigned int block,
                                                    uint8_t station, uint8_t pc, IOTxFrameBuffer& frame,
                                                    MessageHintsSend& hints)
{
    // The buffer may already hold bytes, so the sum below is counted from this frame's own start.
    unsigned int const start = frame.GetLength();
    PutSerialHead(block, frame);
    if (format == MelsecAsciiFrame3C) {
        frame.Put2HexDigits(FrameId3C);
        frame.Put2HexDigits(station);
        frame.PutChars("00", 2);
        frame.Put2HexDigits(pc);
        frame.PutChars("00", 2);
    } else {
        frame.Put2HexDigits(station);
        frame.Put2HexDigits(pc);
    }
    BuildSerialAsciiCharacterAreaA(format, frame, hints);
    if (m_SerialParameters.format == 3)
        frame.AddByte(ETX);
    if (m_SerialParameters.sumCheck) {
        unsigned char sum = 0;
        // Starts after the control byte and wraps at 8 bits. Station 0 and PC 0xFF in a 1C frame
        // of format 1 give the characters 00FF, which add 0x30 + 0x30 + 0x46 + 0x46 = 0xEC before
        // the character area is added.
        for (unsigned int i = start + 1; i < frame.GetLength(); ++i)
            sum = static_cast<unsigned char>(sum + frame.GetByte(i));
        frame.Put2HexDigits(sum);
    }
    // CR LF must follow the sum, since they are not part of it.
    if (m_SerialParameters.format == 4) {
        frame.AddByte(CR);
        frame.AddByte(LF);
    }
}

void CMelsecProtocolSerial::BuildSerialAsciiAck1C(unsigned int block, uint8_t station, uint8_t pc,
                                                  IOTxFrameBuffer& frame, MessageHintsSend& hints) const
{
    unsigned char const format = m_SerialParameters.format;
    frame.AddByte(format == 3 ? STX : ACK);
    if (format == 2)
        frame.Put2HexDigits(static_cast<unsigned char>(block));
    frame.Put2HexDigits(station);
    frame.Put2HexDigits(pc);
    if (format == 3) {
        // The positive counterpart of the "NN" that marks a refusal in a format 3 reply.
        frame.PutChars("GG", 2);
        frame.AddByte(ETX);
    } else if (format == 4) {
        frame.AddByte(CR);
        frame.AddByte(LF);
    }
    hints.SetNoReply();
}

bool CMelsecProtocolSerial::ProcessSerialAsciiReply(IORxFrame const& frame)
{
    if (frame.GetLength() == 0)
        return ProcessSerialAsciiNormalResponse(frame);
    // In format 2 the two block digits at offsets 1 and 2 push the station field to offset 3. A 1C
    // reply has its station number there, 0 to 31, so it cannot be taken for 0xF9.
    unsigned int const station = m_SerialParameters.format == 2 ? 3 : 1;
    if (frame.GetLength() >= station + 2 && frame.GetTwoHexDigits(station) == FrameId3C)
        return ProcessSerialAsciiReply3C(frame);
    return ProcessSerialAsciiReply1C(frame);
}

bool CMelsecProtocolSerial::ProcessNak(IORxFrame const& frame, unsigned int offset, unsigned int digits, bool is3C)
{
    // Too short to hold its code, or a code that is not one: rejected.
    if (frame.GetLength() < offset + digits)
        return false;
    for (unsigned int i = 0; i < digits; ++i)
        if (!IsCodeCharacter(frame.GetUint8(offset + i)))
            return false;
    // 3C codes have four hex digits and 1C codes two; the callers pass the matching digit count.
    if (is3C)
        return ProcessSerialAsciiErrorResponse(CMelsecDeviceError3C4C(frame.GetFourHexDigits(offset)));
    return ProcessSerialAsciiErrorResponse(CMelsecDeviceError1C(frame.GetTwoHexDigits(offset)));
}

bool CMelsecProtocolSerial::ProcessData(IORxFrame const& frame, unsigned int offset)
{
    // A length equal to the offset is accepted: a 5-byte 1C acknowledgement in format 1 reaches
    // the normal handler with no data.
    if (frame.GetLength() < offset)
        return ProcessMelsecMalformedReply("Reply ends before its data");
    IORxFrameWindow const data(frame, offset);
    return ProcessSerialAsciiNormalResponse(data);
}

bool CMelsecProtocolSerial::ProcessSerialAsciiReply1C(IORxFrame const& frame)
{
    if (frame.GetLength() == 0)
        return false;
    if (m_SerialParameters.format == 3) {
        if (HasText(frame, 5, "NN", 2))
            return ProcessNak(frame, 7, 2, false);
        return ProcessData(frame, 5);
    }
    // One control byte, two station and two PC digits put the data at 5; the block number of
    // format 2 adds two.
    unsigned int const offset = m_SerialParameters.format == 2 ? 7 : 5;
    if (frame.GetUint8(0) == NAK)
        return ProcessNak(frame, offset, 2, false);
    return ProcessData(frame, offset);
}

bool CMelsecProtocolSerial::ProcessSerialAsciiReply3C(IORxFrame const& frame)
{
    if (frame.GetLength() == 0)
        return false;
    if (m_SerialParameters.format == 3) {
        // The control byte and ten address digits end at offset 11. Format 3 puts a four-character
        // marker there, so code or data starts at 15.
        if (HasText(frame, 11, "QNAK", 4))
            return ProcessNak(frame, 15, 4, true);
        return ProcessData(frame, 15);
    }
    unsigned int const offset = m_SerialParameters.format == 2 ? 13 : 11;
    if (frame.GetUint8(0) == NAK)
        return ProcessNak(frame, offset, 4, true);
    return ProcessData(frame, offset);
}
