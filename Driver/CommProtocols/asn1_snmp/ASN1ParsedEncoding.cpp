/*
 * Turns the contents of one parsed encoding into C++ values: truth values, integers, reals, object
 * identifiers and text. The readers hold no data of their own; they go back to the frame with the
 * offset and length the parser stored, so the frame passed in has to be the one the encoding was
 * found in. The number readers do not look at the tag, so choosing the right one is up to the
 * caller. Text takes two steps: the raw bytes are gathered first, with segments joined, and then
 * converted by tag number.
 */
#include "ASN1ParsedEncoding.h"

#include "DEREncodedOID.h"
#include "IORxFrame.h"
#include "ZVUtf8.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

bool ASN1ParsedEncoding::GetBoolean(IORxFrame const& frame) const
{
    return m_DataLength != 0 && frame.GetUint8(m_DataOffset) != 0;
}

long ASN1ParsedEncoding::GetLong(IORxFrame const& frame) const
{
    if (m_DataLength == 0)
        return 0;
    // Starting from all ones extends the sign of short contents: the single byte FE gives
    // 0xFFFFFFFE, which is -2, while 00 80 starts from 0 and gives 128.
    uint32_t value = (frame.GetUint8(m_DataOffset) & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
    for (unsigned int i = 0; i < m_DataLength; ++i)
        value = (value << 8) | frame.GetUint8(m_DataOffset + i);
    return static_cast<int32_t>(value);
}

unsigned long ASN1ParsedEncoding::GetULong(IORxFrame const& frame) const
{
    uint32_t value = 0;
    for (unsigned int i = 0; i < m_DataLength; ++i)
        value = (value << 8) | frame.GetUint8(m_DataOffset + i);
    return value;
}

long long ASN1ParsedEncoding::GetLongLong(IORxFrame const& frame) const
{
    if (m_DataLength == 0)
        return 0;
    uint64_t value = (frame.GetUint8(m_DataOffset) & 0x80) != 0 ? ~0ULL : 0ULL;
    for (unsigned int i = 0; i < m_DataLength; ++i)
        value = (value << 8) | frame.GetUint8(m_DataOffset + i);
    return static_cast<int64_t>(value);
}

double ASN1ParsedEncoding::GetReal(IORxFrame const& frame) const
{
    if (m_DataLength == 0)
        return 0.0;
    unsigned char const first = frame.GetUint8(m_DataOffset);
    if ((first & 0x80) != 0)
        return 0.0; // binary form: not supported
    if ((first & 0x40) != 0) {
        if (first == 0x40)
            return std::numeric_limits<double>::infinity();
        if (first == 0x42)
            return std::numeric_limits<double>::quiet_NaN();
        return -std::numeric_limits<double>::infinity();
    }
    char text[64];
    // One byte of the buffer is kept for the terminator strtod needs, so at most 63 characters
    // after the first content byte count.
    unsigned int const count = m_DataLength - 1 < 63 ? m_DataLength - 1 : 63;
    for (unsigned int i = 0; i < count; ++i)
        text[i] = static_cast<char>(frame.GetUint8(m_DataOffset + 1 + i));
    text[count] = '\0';
    return strtod(text, nullptr);
}

void ASN1ParsedEncoding::GetObjectIdentifier(IORxFrame const& frame, DEREncodedOID& oid) const
{
    unsigned char content[DEREncodedOID::MaxContentLength];
    unsigned int const count = m_DataLength < DEREncodedOID::MaxContentLength ? m_DataLength : DEREncodedOID::MaxContentLength;
    frame.GetBytes(m_DataOffset, count, content);
    oid.SetData(content, count);
}

void ASN1ParsedEncoding::DecodeContents(std::string const& bytes, std::string& text) const
{
    // The loop takes full pairs, so an odd last byte is dropped: 00 41 00 gives just "A".
    if (m_TagNumber == 30) {
        // BMPString: big-endian 16-bit units, each taken as a code point.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            zv_append_codepoint_to_zvstring(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]),
                                            text);
        return;
    }
    if (m_TagNumber != 12) {
        text += bytes;
        return;
    }
    // UTF8String: a sequence cut at the end becomes U+FFFD instead of reading
    // on.
    auto const* p = reinterpret_cast<uint8_t const*>(bytes.data());
    auto const* end = p + bytes.size();
    while (p < end)
        zv_append_codepoint_to_zvstring(zv_decode_utf8(p, end), text);
}

void ASN1ParsedEncoding::GetString(IORxFrame const& frame, std::string& text) const
{
    auto append = [&frame](unsigned int offset, unsigned int length, std::string& bytes) {
        size_t const before = bytes.size();
        bytes.resize(before + length);
        if (length != 0)
            frame.GetBytes(offset, length, reinterpret_cast<unsigned char*>(&bytes[before]));
    };
    // The value of a constructed string is its segments' contents joined, so
    // a character split between segments is decoded from the joined bytes.
    std::string bytes;
    if (!m_bConstructed)
        append(m_DataOffset, m_DataLength, bytes);
    // Segments: one identifier byte, a short or long length, the contents.
    unsigned int position = m_DataOffset;
    unsigned int const end = m_DataOffset + m_DataLength;
    // A segment needs at least an identifier and a length byte, so a single leftover byte ends the
    // walk. The end-of-contents octets 00 00 of an indefinite length lie inside m_DataLength and
    // pass as a segment of length 0.
    while (m_bConstructed && position + 2 <= end) {
        ++position;
        unsigned char const first = frame.GetUint8(position++);
        unsigned long long length = first;
        if (first >= 0x80) {
            length = 0;
            for (unsigned int count = first & 0x7F; count > 0 && position < end; --count)
                length = ((length << 8) | frame.GetUint8(position++)) & 0xFFFFFFFFFFULL;
        }
        // A length that runs past the contents is cut to what is left: 10 announced with 4
        // remaining takes 4, so position cannot pass end.
        unsigned int const take = length < end - position ? static_cast<unsigned int>(length) : end - position;
        append(position, take, bytes);
        position += take;
    }
    DecodeContents(bytes, text);
}
