/*
 * Bytes enter at the end of the held run and leave from its front, so offset 0 is the oldest byte
 * still held. Reads are bounded by the length, not the capacity, so leftovers of removed data
 * cannot be read.
 */
#include "IORxFrameBuffer.h"

#include <cstring>
#include <stdexcept>

IORxFrameBuffer::IORxFrameBuffer(unsigned int capacity)
    : m_Capacity(capacity), m_pData(new unsigned char[capacity == 0 ? 1 : capacity])
{
}

IORxFrameBuffer::~IORxFrameBuffer()
{
    delete[] m_pData;
}

void IORxFrameBuffer::CheckRange(unsigned int offset, unsigned int count) const
{
    // Testing the offset first keeps the subtraction below from wrapping. With 10 bytes held,
    // offset 8 and count 3 fail because 3 > 2.
    if (offset >= m_Length)
        throw std::out_of_range("Offset outside of buffer");
    if (count > m_Length - offset)
        throw std::out_of_range("Offset + Length outside of buffer");
}

void IORxFrameBuffer::GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const
{
    if (count == 0)
        return;
    CheckRange(offset, count);
    std::memcpy(destination, m_pData + offset, count);
}

unsigned char IORxFrameBuffer::GetUint8(unsigned int offset) const
{
    if (offset >= m_Length)
        throw std::out_of_range("Offset outside of buffer");
    return m_pData[offset];
}

void IORxFrameBuffer::AddByte(unsigned char byte)
{
    if (m_Length < m_Capacity)
        m_pData[m_Length++] = byte;
}

void IORxFrameBuffer::ResetBuffer()
{
    m_Length = 0;
    m_ProcessedCount = 0;
}

bool IORxFrameBuffer::AddOctet(unsigned char byte)
{
    if (m_Length >= m_Capacity)
        return false;
    m_pData[m_Length++] = byte;
    return true;
}

bool IORxFrameBuffer::AddOctets(unsigned char const* bytes, unsigned int count)
{
    // Compared with the room left, because m_Length + count could wrap for a huge count.
    if (count > m_Capacity - m_Length)
        return false;
    if (count != 0)
        std::memcpy(m_pData + m_Length, bytes, count);
    m_Length += count;
    return true;
}

void IORxFrameBuffer::RemoveOctetsFromStartOfBuffer(unsigned int count)
{
    if (count >= m_Length) {
        m_Length = 0;
    } else if (count != 0) {
        // The ranges may overlap, hence memmove: removing 3 of 10 bytes moves 7 down from offset
        // 3.
        std::memmove(m_pData, m_pData + count, m_Length - count);
        m_Length -= count;
    }
    // Also reached for count 0, so whatever remains counts as unprocessed again.
    m_ProcessedCount = 0;
}

void IORxFrameBuffer::CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const
{
    if (count == 0)
        return;
    CheckRange(offset, count);
    sink->AddBytes(m_pData + offset, count);
}
