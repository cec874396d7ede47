/*
 * Serves range-checked reads straight from the caller's memory, copying only into the destination
 * or sink of a request.
 */
#include "IORxFrameByteArray.h"

#include "ZVDataSink.h"

#include <cstring>
#include <stdexcept>

void IORxFrameByteArray::CheckRange(unsigned int offset, unsigned int count) const
{
    // The order matters: once offset <= m_Length holds, the subtraction cannot wrap. With length
    // 8, offset 6 and count 3 fail because 3 > 2.
    if (offset > m_Length || count > m_Length - offset)
        throw std::out_of_range("Read outside of buffer");
}

void IORxFrameByteArray::GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const
{
    if (count == 0)
        return;
    CheckRange(offset, count);
    std::memcpy(destination, m_pBytes + offset, count);
}

unsigned char IORxFrameByteArray::GetUint8(unsigned int offset) const
{
    if (offset >= m_Length)
        throw std::out_of_range("Read outside of buffer");
    return m_pBytes[offset];
}

void IORxFrameByteArray::CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const
{
    if (count == 0)
        return;
    CheckRange(offset, count);
    sink->AddBytes(m_pBytes + offset, count);
}
