/*
 * Reads a run of registers in parts and stores them as host-order words. Each request leaves the
 * expected byte count for its reply handler, which checks it, copies that part to its place in the
 * words and returns false until the last part is in.
 */
#include "ModbusTransReadMultipleRegisters.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransReadMultipleRegisters::ModbusTransReadMultipleRegisters(TransactionHost& host,
                                                                   TagIdentification const& tag, uint8_t variant,
                                                                   uint8_t unit, DataAddressRegs const& address,
                                                                   unsigned int count, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, count, request), m_Address(ModbusAddressOf(address)),
      m_Parts(count, MaxReadRegisters)
{
    SetReadTransactionName(ModbusAddressDescription(m_Address).c_str());
}

void ModbusTransReadMultipleRegisters::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const quantity = m_Parts.Quantity();
    // Later parts move on from the configured address by the registers already requested.
    unsigned int const offset = m_Address.GetZeroBasedOffset(0) + m_Parts.First();
    // One write of the five bytes: this read is the one a scan repeats.
    unsigned char const pdu[] = {m_Address.GetReadFunctionCode(),         static_cast<unsigned char>(offset >> 8),
                                 static_cast<unsigned char>(offset),       static_cast<unsigned char>(quantity >> 8),
                                 static_cast<unsigned char>(quantity)};
    frame.PutBytes(pdu, sizeof pdu);
    m_ExpectedByteCount = 2 * quantity;
}

bool ModbusTransReadMultipleRegisters::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (!CheckByteCount(data, m_ExpectedByteCount))
        return true;
    // One copy out of the frame, then the big-endian registers.
    unsigned char bytes[2 * MaxReadRegisters];
    // The check above bounds this copy: the expected count is at most two bytes for each of
    // MaxReadRegisters, the size of the buffer. Byte 0, the byte count, is skipped.
    data.GetBytes(1, m_ExpectedByteCount, bytes);
    std::vector<uint16_t>& words = GetWords();
    size_t const first = m_Parts.First();
    // The comparison comes first because the sizes are unsigned: with first past the end, the
    // subtraction would wrap to a huge count.
    size_t const count = first < words.size() ? std::min<size_t>(m_ExpectedByteCount / 2, words.size() - first) : 0;
    uint16_t* const out = words.data() + first;
    // The high byte comes first on the wire, so 12 34 becomes 0x1234.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (m_Parts.Next())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
