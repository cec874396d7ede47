/*
 * Decodes text from a binary output buffer, whose bytes m_Reader supplies one at a time. A decoded
 * zero ends the text and sets m_bEnded; Seek clears it again.
 */
#include "TextInputFromBinaryOutputBuffer.h"

CTextInputFromBinaryOutputBuffer::CTextInputFromBinaryOutputBuffer(BinaryOutputBuffer* buffer)
    : m_Reader(buffer), m_bEnded(false)
{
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
    if (m_bEnded)
        return false;
    int decoded = 0;
    if (!CTextInputWithEncoding::ReadNextCodePoint(decoded))
        return false;
    if (decoded == 0) {
        // Without this mark a further call would decode the bytes after the zero as text.
        m_bEnded = true;
        return false;
    }
    cp = decoded;
    return true;
}

bool CTextInputFromBinaryOutputBuffer::ReadNextByte(unsigned char& byte)
{
    if (m_Reader.IsEOF())
        return false;
    return m_Reader.TryRead(&byte, 1);
}
