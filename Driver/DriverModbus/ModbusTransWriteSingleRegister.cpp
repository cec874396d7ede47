/*
 * Writes one word with a single request: the value waits in the base until the request is built,
 * and the first normal reply completes the transaction.
 */
#include "ModbusTransWriteSingleRegister.h"

#include "DeviceError.h"
#include "IOTxFrameBuffer.h"

ModbusTransWriteSingleRegister::ModbusTransWriteSingleRegister(TransactionHost& host, TagIdentification const& tag,
                                                               uint8_t variant, uint8_t unit,
                                                               DataAddressRegs const& address, uint16_t value,
                                                               TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, request, value), m_Address(ModbusAddressOf(address))
{
    // The name shows the value as four hex digits, so 10 appears as 000Ah.
    SetTransactionName(FormatBoundedText(128, "Write %04Xh -> %s", static_cast<unsigned int>(value),
                                         ModbusAddressDescription(m_Address).c_str()));
}

void ModbusTransWriteSingleRegister::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    frame.PutUint8(0x06);
    // Counted from zero: register 40001 goes out as offset 0.
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0)));
    frame.PutUint16BE(GetValue());
}

bool ModbusTransWriteSingleRegister::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const&)
{
    // The echoed offset and value are not compared with the request.
    SetCompletionCodeSuccess();
    return true;
}
