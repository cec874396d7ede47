/*
 * Turns bytes into code points according to an encoding that starts as UTF-8 and is replaced by a
 * byte-order mark or by SetEncoding. ReadNextCodePoint picks a decoder from m_Encoding on each
 * call, and both decoders draw their bytes from the derived class. ReadEncoding needs that class
 * as well, so it has to be called from a derived constructor or later, not from the constructors
 * here.
 */
#include "TextInputWithEncoding.h"

CTextInputWithEncoding::CTextInputWithEncoding() : m_Encoding(TextEncodingUtf8)
{
}

CTextInputWithEncoding::CTextInputWithEncoding(std::string const& name)
    : CTextInput(name), m_Encoding(TextEncodingUtf8)
{
}

CTextInputWithEncoding::CTextInputWithEncoding(CZVTextLocation const& start)
    : CTextInput(start), m_Encoding(TextEncodingUtf8)
{
}

void CTextInputWithEncoding::ReadEncoding()
{
    // Moves forward only when a whole mark has matched, so the Seek at the end takes back the
    // bytes tried in vain.
    long long position = Tell();
    unsigned char first = 0;
    unsigned char second = 0;
    unsigned char third = 0;
    if (ReadNextByte(first) && ReadNextByte(second)) {
        if (first == 0xFF && second == 0xFE) {
            m_Encoding = TextEncodingUtf16LEWithBOM;
            position = Tell();
        } else if (first == 0xFE && second == 0xFF) {
            m_Encoding = TextEncodingUtf16BEWithBOM;
            position = Tell();
        } else if (first == 0xEF && second == 0xBB && ReadNextByte(third) && third == 0xBF) {
            m_Encoding = TextEncodingUtf8WithBOM;
            position = Tell();
        }
    }
    Seek(position);
    m_TextStartPosition = position;
}

bool CTextInputWithEncoding::ReadNextCodePoint(int& cp)
{
    switch (m_Encoding) {
    case TextEncodingUtf16LEWithBOM:
    case TextEncodingUtf16BEWithBOM:
    case TextEncodingUtf16LE:
    case TextEncodingUtf16BE: {
        int first = 0;
        if (!ReadUtf16Unit(first))
            return false;
        if (first >= 0xD800 && first <= 0xDBFF) {
            // The second unit of a pair is taken as it comes.
            int second = 0;
            if (!ReadUtf16Unit(second))
                return false;
            // Each unit gives its low ten bits: D83D DE00 yields 03D and 200, which combine to
            // F600 and, with 10000 added, to 1F600.
            cp = 0x10000 + (((first & 0x3FF) << 10) | (second & 0x3FF));
        } else {
            // A low surrogate without a high one before it also comes out here, unchanged.
            cp = first;
        }
        return true;
    }
    default:
        return ReadUtf8(cp);
    }
}

bool CTextInputWithEncoding::ReadUtf16Unit(int& unit)
{
    unsigned char a = 0;
    unsigned char b = 0;
    if (!ReadNextByte(a) || !ReadNextByte(b))
        return false;
    bool const littleEndian = m_Encoding == TextEncodingUtf16LEWithBOM || m_Encoding == TextEncodingUtf16LE;
    // The bytes 41 00 give 0041 in little-endian order and 4100 in big-endian order.
    unit = littleEndian ? (a | (b << 8)) : ((a << 8) | b);
    return true;
}

bool CTextInputWithEncoding::ReadUtf8(int& cp)
{
    unsigned char lead = 0;
    if (!ReadNextByte(lead))
        return false;
    int following = 0;
    int value = 0;
    if (lead < 0x80) {
        cp = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        following = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        following = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        following = 3;
        value = lead & 0x07;
    } else {
        // A continuation byte or F8..FF cannot start a character.
        cp = 0xFFFD;
        // Just this byte is consumed, so decoding resumes at the next one.
        return true;
    }
    // Following bytes contribute their low six bits; their top bits are not
    // checked.
    for (int i = 0; i < following; ++i) {
        unsigned char next = 0;
        if (!ReadNextByte(next))
            return false;
        // C3 A9 starts with value 3 and becomes 3 * 64 + 29 hex = E9.
        value = (value << 6) | (next & 0x3F);
    }
    cp = value;
    return true;
}
