/*
 * Changes one bit of a holding register and keeps the other fifteen. A mask write needs one
 * request; otherwise the same object builds two in turn, with m_bReadPending choosing which. The
 * reply to the read stores the register, clears the flag and returns false, so that the next build
 * sends the changed word.
 */
#include "ModbusTransWriteHoldingRegisterBit.h"

#include "DeviceError.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

ModbusTransWriteHoldingRegisterBit::ModbusTransWriteHoldingRegisterBit(TransactionHost& host,
                                                                       TagIdentification const& tag,
                                                                       uint8_t variant, uint8_t unit,
                                                                       DataAddressRegs const& address, bool value,
                                                                       bool maskWrite, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, request, value), m_Address(ModbusAddressOf(address)),
      m_bMaskWrite(maskWrite), m_bReadPending(!maskWrite)
{
    SetTransactionName(
        FormatBoundedText(128, "Write %s -> %s", value ? "1" : "0", ModbusAddressDescription(m_Address).c_str()));
}

uint16_t ModbusTransWriteHoldingRegisterBit::BitMask() const
{
    // Modulo 16 keeps the shift inside the word: bit 3 gives 0x0008.
    return static_cast<uint16_t>(1u << (m_Address.GetFieldValue(1) % 16));
}

void ModbusTransWriteHoldingRegisterBit::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned short const offset = static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0));
    if (m_bMaskWrite) {
        frame.PutUint8(0x16);
        frame.PutUint16BE(offset);
        // The device keeps the bits set here and then sets those of the second mask: for bit 3,
        // 0xFFF7 followed by 0x0008 to set or 0 to clear.
        frame.PutUint16BE(static_cast<unsigned short>(~BitMask()));
        frame.PutUint16BE(GetValue() ? BitMask() : 0);
    } else if (m_bReadPending) {
        frame.PutUint8(0x03);
        frame.PutUint16BE(offset);
        frame.PutUint16BE(1);
    } else {
        frame.PutUint8(0x06);
        frame.PutUint16BE(offset);
        frame.PutUint16BE(static_cast<unsigned short>(GetValue() ? (m_Register | BitMask())
                                                                 : (m_Register & ~BitMask())));
    }
}

bool ModbusTransWriteHoldingRegisterBit::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (!m_bMaskWrite && m_bReadPending) {
        // A reply that fails this check ends the transaction before the write, as there is no
        // register value to change.
        if (!CheckByteCount(data, 2))
            return true;
        // Byte 0 holds the byte count, so the register starts at byte 1.
        m_Register = data.GetUint16BE(1);
        m_bReadPending = false;
        return false;
    }
    SetCompletionCodeSuccess();
    return true;
}
