/*
 * Wraps a transaction's payload in the link's request frame and sorts each reply into an error, a
 * format failure or data. The derived transaction fills in the payload and receives the outcome
 * through the virtual slots, so the framing is written once. The reply is copied into m_Reply
 * before it is examined, and the next reply overwrites that buffer.
 */
#include "IdecMicroProtocol.h"

#include "DataAddressRegsIdec.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "IdecMicroDeviceErrors.h"
#include "IdecMicroHex.h"

#include <cctype>

void IdecMicroHex::PutHex(IOTxFrameBuffer& frame, unsigned int value, int digits)
{
    // Highest digit first. The shifted value is not masked here: 0x12 with two digits passes 0x1
    // and then 0x12, so Digit must look at the low four bits alone.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        frame.PutUint8(static_cast<unsigned char>(Digit(value >> shift)));
}

void CIdecMicroProtocol::BuildIdecMicroRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    frame.ResetTxFrame();
    frame.PutUint8(ENQ);
    IdecMicroHex::PutHex(frame, m_DeviceNumber, 2);
    frame.PutUint8('0');
    BuildRequestPayload(frame, hints);
    // Must run after the payload is in and before the check digits are added. For device 0 with an
    // empty payload the bytes 05 30 30 30 give 0x35, sent as the characters '3' and '5'.
    uint8_t check = 0;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        check ^= frame.GetByte(i);
    IdecMicroHex::PutHex(frame, check, 2);
    frame.PutUint8(CR);
}

bool CIdecMicroProtocol::ProcessIdecMicroReply(IORxFrame const& frame)
{
    unsigned int const length = frame.GetLength();
    m_Reply.resize(length);
    if (length > 0)
        frame.GetBytes(0, length, m_Reply.data());
    bool const nak = length > 0 && m_Reply[0] == NAK;
    bool const ng = !nak && length > 3 && m_Reply[3] == '2';
    if (nak || ng) {
        // An error reply needs 4 + 2 + 3 = 9 bytes; with 8 the code would overlap the block check.
        if (length < ReplyHeaderLength + 2 + ReplyTrailerLength) {
            ProcessReplyFormatError(nak ? "NAK reply without its error code" : "NG reply without its error code");
            return true;
        }
        uint8_t const code = IdecMicroHex::DecodeByte(&m_Reply[ReplyHeaderLength]);
        if (nak)
            ProcessErrorResponse(CIdecMicroDeviceErrorNAK(code));
        else
            ProcessErrorResponse(CIdecMicroDeviceErrorNG(code));
        return true;
    }
    if (length < ReplyHeaderLength + ReplyTrailerLength) {
        ProcessReplyFormatError("Reply of " + std::to_string(length) + " bytes is too short");
        return true;
    }
    // A 7-byte reply passes the length test and yields an empty span, so ProcessResponse must cope
    // with no data. The span points into m_Reply and must not be kept beyond this round.
    return ProcessResponse(std::span<uint8_t const>(m_Reply.data() + ReplyHeaderLength,
                                                    length - ReplyHeaderLength - ReplyTrailerLength));
}

void CIdecMicroProtocol::PutOperand(IOTxFrameBuffer& frame, DataAddressRegs const& address, bool lowerCaseType)
{
    DataAddressRegsIdec idec;
    // The address may be of the base class: copy it into the IDEC class to
    // read its letter and operand number.
    static_cast<DataAddressRegs&>(idec) = address;
    char type = idec.GetIdecMicroDataType();
    if (lowerCaseType)
        type = static_cast<char>(std::tolower(static_cast<unsigned char>(type)));
    frame.PutUint8(static_cast<unsigned char>(type));
    // Five bytes are provided for the operand text, but only the first four go into the frame.
    unsigned char operand[5];
    idec.GetIdecMicroOperandNumber(operand);
    frame.PutBytes(operand, 4);
}
