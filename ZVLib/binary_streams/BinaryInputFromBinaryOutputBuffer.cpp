/*
 * Reads back the contents of an output buffer in place, walking its blocks without joining them.
 * The position is kept twice, as a block with an offset for copying and as a total for Tell and
 * IsEOF, and Read and Seek move both together. The buffer is only pointed to, so it must outlive
 * this reader.
 */
#include "BinaryInputFromBinaryOutputBuffer.h"

#include <algorithm>
#include <cstring>

// The string-length mode is copied here; a later change in the buffer does not reach this reader.
CBinaryInputFromBinaryOutputBuffer::CBinaryInputFromBinaryOutputBuffer(BinaryOutputBuffer const* buffer)
    : CBinaryInput(buffer->GetStringLengthMode()), m_Buffer(buffer), m_Block(buffer->m_Blocks.begin())
{
}

CBinaryInputFromBinaryOutputBuffer::CBinaryInputFromBinaryOutputBuffer(BinaryOutputBuffer const& buffer)
    : CBinaryInputFromBinaryOutputBuffer(&buffer)
{
}

unsigned CBinaryInputFromBinaryOutputBuffer::GetLength() const
{
    return m_Buffer->GetTotalDataSize();
}

bool CBinaryInputFromBinaryOutputBuffer::IsEOF() const
{
    return m_Position >= m_Buffer->GetTotalDataSize();
}

void CBinaryInputFromBinaryOutputBuffer::Read(void* buf, unsigned n)
{
    unsigned char* dst = static_cast<unsigned char*>(buf);
    auto const end = m_Buffer->m_Blocks.end();
    while (n > 0) {
        if (m_Block == end)
            RaiseEOFException(n);
        // The min keeps the subtraction from wrapping should the block hold fewer bytes than were
        // already read from it.
        unsigned available = m_Block->m_Used - std::min(m_Offset, m_Block->m_Used);
        if (available == 0) {
            // Stay on the last block, so that bytes written to it later are seen.
            auto next = std::next(m_Block);
            // Bytes copied before this point stay consumed, and n is only the part still lacking.
            if (next == end)
                RaiseEOFException(n);
            m_Block = next;
            m_Offset = 0;
            continue;
        }
        unsigned k = std::min(n, available);
        std::memcpy(dst, m_Block->m_Data + m_Offset, k);
        m_Offset += k;
        m_Position += k;
        dst += k;
        n -= k;
    }
}

bool CBinaryInputFromBinaryOutputBuffer::Seek(unsigned p)
{
    auto const end = m_Buffer->m_Blocks.end();
    m_Block = m_Buffer->m_Blocks.begin();
    m_Offset = 0;
    m_Position = 0;
    if (m_Block == end)
        return p == 0;
    for (;;) {
        // With blocks of 10 and 5 bytes, p = 12 takes 10, then 2, ending at offset 2 of the second
        // block; p = 20 stops at 15 and returns false.
        unsigned k = std::min(p - m_Position, m_Block->m_Used);
        m_Offset = k;
        m_Position += k;
        if (m_Position == p)
            return true;
        auto next = std::next(m_Block);
        if (next == end)
            return false;
        m_Block = next;
        m_Offset = 0;
    }
}
