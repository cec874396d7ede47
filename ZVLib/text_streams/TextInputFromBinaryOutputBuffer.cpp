/*
 * Reads encoded text from an output buffer through a member reader that keeps the position, ending
 * at a 0 code point.
 */
#include "TextInputFromBinaryOutputBuffer.h"

#include "detail/TextBlockInputDetail.h"

CTextInputFromBinaryOutputBuffer::CTextInputFromBinaryOutputBuffer(BinaryOutputBuffer* buffer)
    : m_Reader(buffer), m_bEnded(false)
{
    // Called in this constructor's body, when m_Reader exists and virtual calls reach this class's
    // overrides.
    ReadEncoding();
}

long long CTextInputFromBinaryOutputBuffer::Tell() const
{
    return m_Reader.Tell();
}

void CTextInputFromBinaryOutputBuffer::Seek(long long position)
{
    m_bEnded = false;
    m_Reader.Seek(static_cast<unsigned>(position));
}

bool CTextInputFromBinaryOutputBuffer::ReadNextCodePoint(int& cp)
{
    return ReadTextBlockCodePoint(*this, m_bEnded, cp);
}

bool CTextInputFromBinaryOutputBuffer::ReadNextByte(unsigned char& byte)
{
    return ReadTextBlockByte(&m_Reader, byte);
}
