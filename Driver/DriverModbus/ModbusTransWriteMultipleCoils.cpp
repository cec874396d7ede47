/*
 * Sends a run of coils as one or more write requests, all built by the same object. The
 * constructor copies the packed words, m_Parts marks the stretch being sent, and each reply moves
 * it on. Success is set only once the last part has been answered.
 */
#include "ModbusTransWriteMultipleCoils.h"

#include "DeviceError.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransWriteMultipleCoils::ModbusTransWriteMultipleCoils(TransactionHost& host, TagIdentification const& tag,
                                                             uint8_t variant, uint8_t unit,
                                                             DataAddressRegs const& address, unsigned int count,
                                                             uint16_t const* data, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, (count + 15) / 16, request), m_Address(ModbusAddressOf(address)),
      m_Parts(count, MaxWriteCoils)
{
    if (data != nullptr)
        std::copy(data, data + GetWords().size(), GetWords().begin());
    SetTransactionName(
        FormatBoundedText(128, "Write %d coils -> %s ", static_cast<int>(count),
                          ModbusAddressDescription(m_Address).c_str()));
}

void ModbusTransWriteMultipleCoils::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const first = m_Parts.First();
    unsigned int const quantity = m_Parts.Quantity();
    // Rounded up to whole bytes: 10 coils take 2.
    unsigned int const bytes = (quantity + 7) / 8;
    frame.PutUint8(0x0F);
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + first));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    frame.PutUint8(static_cast<unsigned char>(bytes));
    std::vector<uint16_t> const& words = GetWords();
    for (unsigned int i = 0; i < bytes; ++i) {
        // Dividing by 16 is exact because the part size, 1968, is a multiple of it: part 1 starts
        // at coil 1968, which is bit 0 of word 123. Each word goes out low byte first, since
        // Modbus puts the lowest coil in bit 0 of the first byte.
        unsigned int const index = first / 16 + i / 2;
        uint16_t const word = index < words.size() ? words[index] : 0;
        frame.PutUint8(static_cast<unsigned char>(i % 2 == 0 ? word & 0xFF : word >> 8));
    }
}

bool ModbusTransWriteMultipleCoils::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const&)
{
    // The echoed address and quantity are not checked.
    if (m_Parts.Next())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
