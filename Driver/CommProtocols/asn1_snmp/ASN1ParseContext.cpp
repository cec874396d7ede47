/*
 * Reads tag-length-value encodings from a received frame through a stack of levels, each a byte
 * range with its own read position. Reads work on the innermost level and cannot pass its end. To
 * enter a constructed encoding the caller reads it, pushes it, reads its contents and pops back to
 * whatever follows it. Failed reads return false, and the identifier, length and whole-encoding
 * readers also record the reason in m_Error.
 */
#include "ASN1ParseContext.h"

#include "ASN1ParsedEncoding.h"
#include "DEREncodedOID.h"
#include "IORxFrame.h"

#include <algorithm>

ASN1ParseContext::ASN1ParseContext(IORxFrame const& frame) : m_Frame(frame)
{
    unsigned int const length = frame.GetLength();
    // The base level spans the whole frame.
    m_Levels.push_back(Level{0, length, length, 0});
}

bool ASN1ParseContext::ReadOctetAt(unsigned int& position, unsigned int end, unsigned char& octet) const
{
    // At the end the position is left alone, so repeated attempts keep failing at the same place.
    if (position >= end)
        return false;
    octet = m_Frame.GetUint8(position++);
    return true;
}

// For example, 9F 81 48 gives class 2, primitive, tag (1 << 7) | 0x48 = 200.
bool ASN1ParseContext::ReadIdentifierAt(unsigned int& position, unsigned int end, ASN1ParsedEncoding& encoding)
{
    unsigned char first;
    if (!ReadOctetAt(position, end, first)) {
        m_Error = ErrorNoIdentifier;
        return false;
    }
    encoding.m_Class = static_cast<unsigned char>(first >> 6);
    encoding.m_bConstructed = (first & 0x20) != 0;
    unsigned long long tag = first & 0x1F;
    bool tooLarge = false;
    if (tag == 31) {
        // High tag number: base-128 groups, bit 8 set on all but the last. A
        // number beyond 32 bits is refused, not cut to another tag.
        tag = 0;
        unsigned char b;
        do {
            if (!ReadOctetAt(position, end, b)) {
                m_Error = ErrorTagCut;
                return false;
            }
            tag = (tag << 7) | (b & 0x7F);
            if (tag > 0xFFFFFFFFULL) {
                tooLarge = true;
                // The mask keeps the 64-bit accumulator from overflowing however many groups
                // follow, while tooLarge remembers the result. Reading on to the last group means
                // a number cut off by the end is still reported as ErrorTagCut.
                tag &= 0xFFFFFFFFULL;
            }
        } while ((b & 0x80) != 0);
    }
    if (tooLarge) {
        m_Error = ErrorContentsPastEnd;
        return false;
    }
    encoding.m_TagNumber = static_cast<unsigned int>(tag);
    return true;
}

bool ASN1ParseContext::ReadLengthAt(unsigned int& position, unsigned int end, unsigned int& length, bool& indefinite)
{
    unsigned char first;
    if (!ReadOctetAt(position, end, first)) {
        m_Error = ErrorNoLength;
        return false;
    }
    indefinite = first == 0x80;
    if (first < 0x80 || indefinite) {
        // The indefinite form yields length 0, so callers must look at the flag before using the
        // length.
        length = indefinite ? 0 : first;
        return true;
    }
    // Long form: any number of big-endian bytes. A value that does not fit
    // in 32 bits runs past every frame.
    unsigned long long value = 0;
    bool tooLong = false;
    // 82 01 2C gives 300. Leading zero bytes are accepted, so 84 00 00 00 05 gives 5.
    for (unsigned int count = first & 0x7F; count > 0; --count) {
        unsigned char b;
        if (!ReadOctetAt(position, end, b)) {
            m_Error = ErrorLengthCut;
            return false;
        }
        value = (value << 8) | b;
        if (value > 0xFFFFFFFFULL) {
            tooLong = true;
            value &= 0xFFFFFFFFULL;
        }
    }
    if (tooLong) {
        m_Error = ErrorContentsPastEnd;
        return false;
    }
    length = static_cast<unsigned int>(value);
    return true;
}

bool ASN1ParseContext::ReadEncodingAt(unsigned int& position, unsigned int end, ASN1ParsedEncoding& encoding,
                                      unsigned int depth)
{
    // Works on copies, so position and encoding change only when the whole encoding was read.
    unsigned int p = position;
    ASN1ParsedEncoding found;
    found.m_Offset = p;
    unsigned int length;
    bool indefinite;
    if (!ReadIdentifierAt(p, end, found) || !ReadLengthAt(p, end, length, indefinite))
        return false;
    found.m_DataOffset = p;
    // The indefinite form belongs to constructed encodings only, and a
    // BOOLEAN is one octet.
    bool const emptyBoolean = !indefinite && length == 0 && found.m_Class == 0 && found.m_TagNumber == 1;
    if ((indefinite && !found.m_bConstructed) || emptyBoolean) {
        m_Error = ErrorContentsPastEnd;
        return false;
    }
    if (!indefinite) {
        // p never exceeds end, so the subtraction cannot wrap, whereas p + length could.
        if (length > end - p) {
            m_Error = ErrorContentsPastEnd;
            return false;
        }
        found.m_DataLength = length;
        position = p + length;
        encoding = found;
        return true;
    }
    // Indefinite length: encodings up to and including an end-of-contents.
    // Each nested indefinite encoding is one level of recursion, so the
    // depth is bounded.
    if (depth >= MaxIndefiniteNesting) {
        m_Error = ErrorIndefiniteContents;
        return false;
    }
    unsigned int q = p;
    for (;;) {
        ASN1ParsedEncoding inner;
        // Definite-length members are stepped over whole without looking inside; only indefinite
        // ones recurse further.
        if (!ReadEncodingAt(q, end, inner, depth + 1)) {
            // Replaces the member's own error, so a missing end-of-contents and a malformed member
            // look the same to the caller.
            m_Error = ErrorIndefiniteContents;
            return false;
        }
        if (inner.IsEndOfContents())
            break;
    }
    found.m_bIndefinite = true;
    // The count includes the closing end-of-contents: for the contents 05 00 00 00 it is 4.
    found.m_DataLength = q - p;
    position = q;
    encoding = found;
    return true;
}

bool ASN1ParseContext::ReadASN1Encoding(ASN1ParsedEncoding& encoding)
{
    m_Error = ErrorNone;
    Level& level = m_Levels.back();
    // On success the level's position moves past the entire encoding, contents included; on
    // failure it stays put.
    return ReadEncodingAt(level.position, level.end, encoding, 0);
}

bool ASN1ParseContext::ReadConstructedEncoding(ASN1ParsedEncoding& encoding)
{
    if (!ReadASN1Encoding(encoding))
        return false;
    if (!encoding.IsConstructed()) {
        // The encoding has been consumed by now, so a retry would read the one after it.
        m_Error = ErrorUnexpectedTag;
        return false;
    }
    return true;
}

void ASN1ParseContext::PushConstructedEncoding(ASN1ParsedEncoding const& encoding)
{
    // Kept inside the current level, whatever the caller passes.
    Level const& outer = m_Levels.back();
    unsigned long long const start = std::min<unsigned long long>(encoding.GetDataOffset(), outer.end);
    // Summed in 64 bits so that offset plus length cannot wrap. With an outer level of 10 to 50,
    // data at 40 of length 20 is cut to 40 to 50.
    unsigned long long const end =
        std::min<unsigned long long>(static_cast<unsigned long long>(encoding.GetDataOffset()) + encoding.GetDataLength(), outer.end);
    unsigned int const s = static_cast<unsigned int>(std::max(start, static_cast<unsigned long long>(outer.start)));
    unsigned int const e = static_cast<unsigned int>(std::max<unsigned long long>(end, s));
    // The outer position is not touched: reading the encoding already moved it past the contents,
    // so after the pop reading goes on with the next sibling.
    m_Levels.push_back(Level{s, e, e - s, s});
}

void ASN1ParseContext::PopConstructedEncoding()
{
    // The base level stays, because the readers rely on m_Levels.back() existing.
    if (m_Levels.size() > 1)
        m_Levels.pop_back();
}

bool ASN1ParseContext::ReadLong(long& value)
{
    ASN1ParsedEncoding encoding;
    if (!ReadASN1Encoding(encoding))
        return false;
    // As in ReadConstructedEncoding, a mismatch is found after the position has moved on; value is
    // then left unset.
    if (encoding.GetTagNumber() != 2) {
        m_Error = ErrorUnexpectedTag;
        return false;
    }
    value = encoding.GetLong(m_Frame);
    return true;
}

bool ASN1ParseContext::ReadObjectIdentifier(DEREncodedOID& oid)
{
    ASN1ParsedEncoding encoding;
    if (!ReadASN1Encoding(encoding))
        return false;
    if (encoding.GetTagNumber() != 6) {
        m_Error = ErrorUnexpectedTag;
        return false;
    }
    encoding.GetObjectIdentifier(m_Frame, oid);
    return true;
}

bool ASN1ParseContext::IsEof() const
{
    Level const& level = m_Levels.back();
    // True at once for an empty level. In an indefinite-length level the end-of-contents must be
    // read too before this holds.
    return level.position >= level.end;
}

bool ASN1ParseContext::ReadOctet(unsigned char& octet)
{
    Level& level = m_Levels.back();
    return ReadOctetAt(level.position, level.end, octet);
}

bool ASN1ParseContext::ReadIdentifier(ASN1ParsedEncoding& encoding)
{
    Level& level = m_Levels.back();
    encoding.m_Offset = level.position;
    // Moves the level's position byte by byte, so a failure can leave it partway through the
    // identifier, and m_Error is not cleared first.
    return ReadIdentifierAt(level.position, level.end, encoding);
}

bool ASN1ParseContext::ReadLength(unsigned int& length, bool& indefinite)
{
    Level& level = m_Levels.back();
    // Expects the position right after an identifier, and leaves it on the first content byte.
    return ReadLengthAt(level.position, level.end, length, indefinite);
}
