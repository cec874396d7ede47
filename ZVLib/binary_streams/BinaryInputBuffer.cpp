/*
 * Serves reads from one heap array, copying bytes out and advancing a position. Growing the array
 * replaces it and resets the data length to zero, so the order is SetCapacity, fill through
 * GetBuffer, SetDataLength, then read.
 */
#include "BinaryInputBuffer.h"

#include <cstring>

CBinaryInputBuffer::CBinaryInputBuffer(BinaryStringLength mode) : CBinaryInput(mode) {}

CBinaryInputBuffer::CBinaryInputBuffer(BinaryStringLength mode, unsigned capacity)
    : CBinaryInput(mode), m_Capacity(capacity), m_Data(new unsigned char[capacity]()), m_DataLength(capacity)
{
}

CBinaryInputBuffer::~CBinaryInputBuffer()
{
    delete[] m_Data;
}

void CBinaryInputBuffer::SetCapacity(unsigned n)
{
    if (m_Capacity < n) {
        // The members are emptied before allocating, so if new throws, the destructor does not
        // free the old array again. Pointers from GetBuffer die here.
        delete[] m_Data;
        m_Data = nullptr;
        m_Capacity = 0;
        m_DataLength = 0;
        m_Data = new unsigned char[n]();
        m_Capacity = n;
    }
    m_Position = 0;
}

void CBinaryInputBuffer::SetDataLength(unsigned n)
{
    // Never let reads run past the array, whatever the caller declares.
    m_DataLength = n <= m_Capacity ? n : m_Capacity;
}

unsigned char* CBinaryInputBuffer::GetBuffer(unsigned offset)
{
    if (m_Data == nullptr || offset > m_Capacity)
        return nullptr;
    return m_Data + offset;
}

void CBinaryInputBuffer::Read(void* buf, unsigned n)
{
    // Raised before anything is copied or the position moves.
    if (n > m_DataLength - m_Position)
        RaiseEOFException(n);
    // m_Data may still be null when nothing is asked for.
    if (n > 0)
        std::memcpy(buf, m_Data + m_Position, n);
    m_Position += n;
}

bool CBinaryInputBuffer::Seek(unsigned p)
{
    if (p <= m_DataLength) {
        m_Position = p;
        return true;
    }
    m_Position = m_DataLength;
    return false;
}
