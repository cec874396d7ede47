/*
 * Sends a block of registers as one or more write requests, all built by the same object from its
 * own copy of the data. Building a request leaves m_Parts where it is; only a reply moves it on,
 * and the last one sets success.
 */
#include "ModbusTransWriteMultipleRegisters.h"

#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransWriteMultipleRegisters::ModbusTransWriteMultipleRegisters(TransactionHost& host,
                                                                     TagIdentification const& tag, uint8_t variant,
                                                                     uint8_t unit, DataAddressRegs const& address,
                                                                     unsigned int count, uint16_t const* data,
                                                                     TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, count, request), m_Address(ModbusAddressOf(address)),
      m_Parts(count, MaxWriteRegisters)
{
    if (data != nullptr)
        std::copy(data, data + count, GetWords().begin());
    SetWriteTransactionName(ModbusAddressDescription(m_Address).c_str());
}

void ModbusTransWriteMultipleRegisters::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const first = m_Parts.First();
    unsigned int const quantity = m_Parts.Quantity();
    frame.PutUint8(0x10);
    // The part's start shifts the device address and the index into the words alike: of 200
    // registers, part 1 starts at 123 and covers 77.
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + first));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    // Two bytes a register; a full part of 123 gives 246, which still fits this one-byte field.
    frame.PutUint8(static_cast<unsigned char>(2 * quantity));
    for (unsigned int i = 0; i < quantity; ++i)
        frame.PutUint16BE(GetWords()[first + i]);
}

bool ModbusTransWriteMultipleRegisters::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const&)
{
    // The echoed address and quantity are not checked.
    if (m_Parts.Next())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
