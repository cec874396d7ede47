/*
 * Feeds bytes from an array to the decoder in the base class, with a byte-order mark consumed
 * during construction.
 */
#include "TextInputFromRawData.h"

TextInputFromRawData::TextInputFromRawData(unsigned char const* data, unsigned length)
    : m_pData(data), m_Length(data != nullptr ? length : 0), m_Offset(0)
{
    // Runs after the members are set, because the mark is read through this class's own
    // ReadNextByte, Tell and Seek.
    ReadEncoding();
}

TextInputFromRawData::TextInputFromRawData(unsigned char const* data, unsigned length, std::string const& name)
    : CTextInputWithEncoding(name), m_pData(data), m_Length(data != nullptr ? length : 0), m_Offset(0)
{
    ReadEncoding();
}

TextInputFromRawData::TextInputFromRawData(unsigned char const* data, unsigned length, CZVTextLocation const& start)
    : CTextInputWithEncoding(start), m_pData(data), m_Length(data != nullptr ? length : 0), m_Offset(0)
{
    ReadEncoding();
}

bool TextInputFromRawData::ReadNextByte(unsigned char& byte)
{
    // Seek stores positions unchecked, so both ends are tested here.
    if (m_Offset < 0 || m_Offset >= m_Length)
        return false;
    byte = m_pData[m_Offset++];
    return true;
}
