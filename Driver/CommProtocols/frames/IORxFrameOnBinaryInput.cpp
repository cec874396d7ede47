#include "IORxFrameOnBinaryInput.h"

#include "BinaryInput.h"

unsigned int IORxFrameOnBinaryInput::GetLength() const
{
    return m_pInput->GetLength();
}

void IORxFrameOnBinaryInput::GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const
{
    if (count == 0)
        return;
    if (offset != m_Position) {
        if (!m_pInput->Seek(offset)) {
            // The stream cannot go there; reading on would deliver bytes from
            // elsewhere, so report it as the stream reports a short read.
            m_Position = m_pInput->Tell();
            m_pInput->RaiseEOFException(count);
        }
        m_Position = offset;
    }
    try {
        m_pInput->Read(destination, count);
    } catch (...) {
        m_Position = m_pInput->Tell();
        throw;
    }
    m_Position += count;
}

unsigned char IORxFrameOnBinaryInput::GetUint8(unsigned int offset) const
{
    unsigned char b;
    GetBytes(offset, 1, &b);
    return b;
}
