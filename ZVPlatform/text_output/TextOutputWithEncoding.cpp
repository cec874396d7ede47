/*
 * Encodes one code point at a time into a small local array and returns the result of the
 * subclass's WriteBytes. The byte-order mark and the text each follow the encoding set at the
 * moment of the call, so changing it in between makes them disagree.
 */
#include "TextOutputWithEncoding.h"

#include "ZVUtf8.h"

CTextOutputWithEncoding::CTextOutputWithEncoding() : m_Encoding(TextEncodingUtf16LEWithBOM) {}

CTextOutputWithEncoding::~CTextOutputWithEncoding() = default;

bool CTextOutputWithEncoding::WriteEncoding()
{
    static uint8_t const utf8Mark[] = {0xEF, 0xBB, 0xBF};
    static uint8_t const utf16LEMark[] = {0xFF, 0xFE};
    static uint8_t const utf16BEMark[] = {0xFE, 0xFF};
    switch (m_Encoding) {
    case TextEncodingUtf8WithBOM:
        return WriteBytes(utf8Mark, sizeof utf8Mark);
    case TextEncodingUtf16LEWithBOM:
        return WriteBytes(utf16LEMark, sizeof utf16LEMark);
    case TextEncodingUtf16BEWithBOM:
        return WriteBytes(utf16BEMark, sizeof utf16BEMark);
    default:
        return true;
    }
}

bool CTextOutputWithEncoding::WriteCodePoint(int cp)
{
    // Room for the longest result: four UTF-8 bytes or two UTF-16 units.
    uint8_t bytes[4];
    unsigned n = 0;
    switch (m_Encoding) {
    case TextEncodingUtf8:
    case TextEncodingUtf8WithBOM:
        n = zv_encode_utf8(cp, bytes);
        break;
    case TextEncodingUtf16LEWithBOM:
    case TextEncodingUtf16BEWithBOM:
    case TextEncodingUtf16LE:
    case TextEncodingUtf16BE: {
        uint16_t units[2];
        unsigned const count = zv_encode_utf16(cp, units);
        bool const littleEndian = m_Encoding == TextEncodingUtf16LEWithBOM || m_Encoding == TextEncodingUtf16LE;
        // U+1F600 gives the units D83D DE00, stored as 3D D8 00 DE in little-endian order and D8
        // 3D DE 00 in big-endian. The units keep their order; only the bytes within each swap.
        for (unsigned i = 0; i < count; ++i) {
            uint8_t const low = uint8_t(units[i] & 0xFF);
            uint8_t const high = uint8_t(units[i] >> 8);
            bytes[n++] = littleEndian ? low : high;
            bytes[n++] = littleEndian ? high : low;
        }
        break;
    }
    default:
        // An encoding value this output does not know stores nothing.
        return true;
    }
    return WriteBytes(bytes, n);
}
