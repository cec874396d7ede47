/*
 * Serves reads from a byte range by moving m_Current between m_Start and m_End, which SetData sets
 * together so that the bytes left are a plain pointer difference.
 */
#include "BinaryInputFromReadOnlyData.h"

#include <cstring>

BinaryInputFromReadOnlyData::BinaryInputFromReadOnlyData(BinaryStringLength mode, unsigned char const* data,
                                                         unsigned length)
    : CBinaryInput(mode)
{
    SetData(data, length);
}

void BinaryInputFromReadOnlyData::SetData(unsigned char const* data, unsigned length)
{
    if (data == nullptr)
        length = 0;
    m_Length = length;
    m_Start = data;
    m_Current = data;
    m_End = data == nullptr ? nullptr : data + length;
}

void BinaryInputFromReadOnlyData::Read(void* buf, unsigned n)
{
    if (n > static_cast<size_t>(m_End - m_Current))
        RaiseEOFException(n);
    // An empty stream may hold null pointers, and memcpy must not be given one even for zero
    // bytes.
    if (n > 0) {
        std::memcpy(buf, m_Current, n);
        m_Current += n;
    }
}

bool BinaryInputFromReadOnlyData::Seek(unsigned p)
{
    // p equal to the length is allowed and puts the stream at its end.
    if (p <= m_Length) {
        m_Current = m_Start + p;
        return true;
    }
    m_Current = m_End;
    return false;
}
