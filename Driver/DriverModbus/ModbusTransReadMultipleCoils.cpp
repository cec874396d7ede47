/*
 * Reads a run of bits part by part and merges the reply bytes into the transaction's words.
 * Building a request stores the byte count its reply must have, and the reply handler checks
 * against it before copying. It returns false while parts remain, so the next request is built for
 * the following part.
 */
#include "ModbusTransReadMultipleCoils.h"

#include "DeviceError.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransReadMultipleCoils::ModbusTransReadMultipleCoils(TransactionHost& host, TagIdentification const& tag,
                                                           uint8_t variant, uint8_t unit,
                                                           DataAddressRegs const& address, unsigned int count,
                                                           TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, (count + 15) / 16, request), m_Address(ModbusAddressOf(address)),
      m_Parts(count, MaxReadBits)
{
    SetTransactionName(
        FormatBoundedText(128, "Read %u coils from %s", count, ModbusAddressDescription(m_Address).c_str()));
}

void ModbusTransReadMultipleCoils::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const quantity = m_Parts.Quantity();
    frame.PutUint8(m_Address.GetReadFunctionCode());
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + m_Parts.First()));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    // Rounded up to whole bytes: 10 coils need (10 + 7) / 8 = 2.
    m_ExpectedByteCount = (quantity + 7) / 8;
}

bool ModbusTransReadMultipleCoils::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (!CheckByteCount(data, m_ExpectedByteCount))
        return true;
    unsigned char bytes[(MaxReadBits + 7) / 8];
    // Starts at 1 because byte 0 of the data is the byte count.
    data.GetBytes(1, m_ExpectedByteCount, bytes);
    std::vector<uint16_t>& words = GetWords();
    // Exact, because parts start at multiples of 2000, which 16 divides.
    unsigned int const first = m_Parts.First() / 16;
    for (unsigned int i = 0; i < m_ExpectedByteCount; ++i) {
        unsigned int const index = first + i / 2;
        if (index >= words.size())
            break;
        // The first byte of a pair fills the low half, the second the high half: CD then 6B gives
        // 0x6BCD. The other half is kept, so an odd last byte leaves the high half alone.
        uint16_t const byte = bytes[i];
        words[index] = (i % 2 == 0) ? static_cast<uint16_t>((words[index] & 0xFF00) | byte)
                                    : static_cast<uint16_t>((words[index] & 0x00FF) | (byte << 8));
    }
    if (m_Parts.Next())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
