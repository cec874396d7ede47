/*
 * Frames a Modbus request and checks a reply before its contents are decoded. BuildModbusRequest
 * puts the unit in front of what BuildModbusRequestPDU writes; ProcessModbusReply takes the unit
 * off again and passes the function code and remaining bytes to ProcessModbusRTUReplyPDU. Replies
 * that are too short, come from another unit or carry an exception are diverted to the error paths
 * first. CheckByteCount is for replies whose data starts with a byte count.
 */
#include "ModbusProtocol.h"

#include "ChannelTrans.h"
#include "Crc16.h"
#include "DeviceError.h"
#include "IORxFrame.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "ModbusExceptionCode.h"

void ModbusProtocol::BuildModbusRequest(IOTxFrameBuffer& frame)
{
    if (m_Variant > ModbusFramingSerial)
        return;
    unsigned int const start = frame.GetLength();
    frame.PutUint8(m_Unit);
    BuildModbusRequestPDU(frame);
    if (m_Variant != ModbusFramingRTUOverTCP)
        return;
    CCrc16 crc(0xFFFF);
    // The CRC covers the bytes from the unit on, not what the frame already held, and goes out low
    // byte first as RTU requires.
    for (unsigned int i = start; i < frame.GetLength(); ++i)
        crc.AddByte(frame.GetByte(i));
    frame.PutUint8(crc.GetLo());
    frame.PutUint8(crc.GetHi());
}

bool ModbusProtocol::ProcessModbusReply(IORxFrame const& frame)
{
    unsigned int length = frame.GetLength();
    // The kit's initial completion code stays: an empty frame is a failure.
    if (length == 0)
        return true;
    // RTU over TCP: the trailing CRC is not checked and not part of the reply.
    if (m_Variant == ModbusFramingRTUOverTCP)
        length = length > 2 ? length - 2 : 0;
    if (length < 2)
        return FailShortReply(length, 2);
    unsigned char header[2];
    frame.GetBytes(0, 2, header);
    uint8_t const unit = header[0];
    uint8_t const function = header[1];
    if (unit != m_Unit)
        return ProcessModbusErrorReply(DeviceErrorGeneral("Received Unit Number %d when %d was expected", unit, m_Unit));
    // The high bit marks an exception: a refused function 3 comes back as 0x83, with the exception
    // code in the third byte.
    if ((function & 0x80) != 0) {
        if (length < 3)
            return FailShortReply(length, 3);
        return ProcessModbusErrorReply(ModbusExceptionCode(frame.GetUint8(2)));
    }
    // The window hides the unit and function, and also the CRC of RTU over TCP, since length was
    // already reduced.
    IORxFrameWindow const data(frame, 2, length - 2);
    return ProcessModbusRTUReplyPDU(function, data);
}

bool ModbusProtocol::FailWithDeviceError(CDeviceError const& error)
{
    m_Transaction.FailTransactionBecauseOfDeviceError(error);
    return true;
}

bool ModbusProtocol::FailShortReply(unsigned int received, unsigned int expected)
{
    m_Transaction.FailTransactionBecauseOfReplyFormatError(
        "The reply holds %u bytes when at least %u bytes were expected", received, expected);
    return true;
}

bool ModbusProtocol::CheckByteCount(IORxFrame const& data, unsigned int expected)
{
    if (data.GetLength() < 1) {
        FailShortReply(2, 3);
        return false;
    }
    unsigned int const count = data.GetUint8(0);
    if (count != expected) {
        m_Transaction.FailTransactionBecauseOfReplyFormatError(
            "The PLC Device responded with %u data bytes when %u data bytes were expected", count, expected);
        return false;
    }
    // data lacks the unit and function bytes, so the message adds 2 for them: a count of 4
    // followed by only 2 bytes reports 5 received and 7 expected.
    if (data.GetLength() < 1 + count) {
        FailShortReply(2 + data.GetLength(), 3 + count);
        return false;
    }
    return true;
}
