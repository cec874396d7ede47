/*
 * Feeds the bytes of a binary input to the base class's text decoder and treats a decoded zero as
 * the end of the text, which then holds until the next Seek.
 */
#include "TextInputFromBinaryInput.h"

#include "BinaryInput.h"

CTextInputFromBinaryInput::CTextInputFromBinaryInput(CBinaryInput* input, bool owns)
    : m_pInput(input), m_bOwns(owns), m_bEnded(false)
{
    ReadEncoding();
}

CTextInputFromBinaryInput::~CTextInputFromBinaryInput()
{
    if (m_bOwns)
        delete m_pInput;
}

long long CTextInputFromBinaryInput::Tell() const
{
    return m_pInput != nullptr ? m_pInput->Tell() : 0;
}

void CTextInputFromBinaryInput::Seek(long long position)
{
    m_bEnded = false;
    if (m_pInput != nullptr)
        m_pInput->Seek(static_cast<unsigned>(position));
}

bool CTextInputFromBinaryInput::ReadNextCodePoint(int& cp)
{
    if (m_bEnded)
        return false;
    int decoded = 0;
    if (!CTextInputWithEncoding::ReadNextCodePoint(decoded))
        return false;
    if (decoded == 0) {
        // The zero is consumed by now; this mark keeps later calls from decoding the bytes behind
        // it.
        m_bEnded = true;
        return false;
    }
    cp = decoded;
    return true;
}

bool CTextInputFromBinaryInput::ReadNextByte(unsigned char& byte)
{
    if (m_pInput == nullptr || m_pInput->IsEOF())
        return false;
    return m_pInput->TryRead(&byte, 1);
}
