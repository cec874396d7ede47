/*
 * Reads encoded text out of a binary input, which keeps the position, while shared helpers fetch
 * the bytes and watch for the terminating 0.
 */
#include "TextInputFromBinaryInput.h"

#include "BinaryInput.h"
#include "detail/TextBlockInputDetail.h"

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
    // GetLineCount reads up to the terminator and then seeks back; with the flag still set, the
    // text would stay ended.
    m_bEnded = false;
    if (m_pInput != nullptr)
        m_pInput->Seek(static_cast<unsigned>(position));
}

bool CTextInputFromBinaryInput::ReadNextCodePoint(int& cp)
{
    return ReadTextBlockCodePoint(*this, m_bEnded, cp);
}

bool CTextInputFromBinaryInput::ReadNextByte(unsigned char& byte)
{
    return ReadTextBlockByte(m_pInput, byte);
}
