/*
 * Switches one coil with a single request: the base keeps the value from construction until the
 * request is built, and the first normal reply ends the transaction.
 */
#include "ModbusTransWriteSingleCoil.h"

#include "DeviceError.h"
#include "IOTxFrameBuffer.h"

ModbusTransWriteSingleCoil::ModbusTransWriteSingleCoil(TransactionHost& host, TagIdentification const& tag,
                                                       uint8_t variant, uint8_t unit, DataAddressRegs const& address,
                                                       bool value, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, request, value), m_Address(ModbusAddressOf(address))
{
    SetTransactionName(
        FormatBoundedText(128, "Write %d -> %s", value ? 1 : 0, ModbusAddressDescription(m_Address).c_str()));
}

void ModbusTransWriteSingleCoil::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    frame.PutUint8(0x05);
    // The request carries an offset counted from zero, so coil 00010 goes out as 9.
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0)));
    frame.PutUint16BE(GetValue() ? 0xFF00 : 0x0000);
}

bool ModbusTransWriteSingleCoil::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const&)
{
    // The echoed offset and value are not compared with the request.
    SetCompletionCodeSuccess();
    return true;
}
