/*
 * Converts text between UTF-8, UTF-16 and UTF-32 with one loop, Convert, which decodes a code
 * point, measures its encoded form and writes it. The pointer types of source and destination
 * select the Decode, EncodedLength and Encode overloads, so the public converters only pass their
 * arguments on. The length functions run the same loop with a typed null destination and therefore
 * agree with the conversions. Char buffers go through Bytes first, because the overloads exist for
 * uint8_t. Text that keeps its encoding goes through Copy, which does not decode.
 */
#include "ZVUtf8.h"

#include "UnicodeCharacter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A broken precondition of a decoder: reading on would run past the caller's
// buffer, so the process stops in every build type.
[[noreturn]] void FatalAssertion(char const* expression)
{
    fprintf(stderr, "Fatal assertion failed: %s\n", expression);
    abort();
}

// --- decoding one code point, per source unit type ---------------------------

int Decode(uint8_t const*& p, uint8_t const* end) { return zv_decode_utf8(p, end); }
int Decode(uint16_t const*& p, uint16_t const* end) { return zv_decode_utf16(p, end); }
// Does not test for the end itself; Convert calls it only while p < end. The value is passed on
// without a range or surrogate check.
int Decode(uint32_t const*& p, uint32_t const*) { return static_cast<int>(*p++); }

// --- encoding one code point, per destination unit type ----------------------

unsigned EncodedLength(int cp, uint8_t const*) { return zv_utf8len_of_codepoint(cp); }
// The pointer parameter only selects the overload and is never read, so Convert can pass a null
// pointer.
unsigned EncodedLength(int cp, uint16_t const*) { return cp < 0x10000 ? 1u : 2u; }
unsigned EncodedLength(int, uint32_t const*) { return 1u; }

// The returned length is dropped: Convert has already taken it from EncodedLength, so the two must
// agree for every cp.
void Encode(int cp, uint8_t* out) { zv_encode_utf8(cp, out); }
void Encode(int cp, uint16_t* out) { zv_encode_utf16(cp, out); }
void Encode(int cp, uint32_t* out) { *out = static_cast<uint32_t>(cp); }

// Converts whole code points from src while they fit into dstUnits units and
// returns the units they take. With dst null it only counts.
template <class S, class D>
unsigned Convert(S const* src, unsigned srcUnits, D* dst, unsigned dstUnits)
{
    S const* p = src;
    S const* const end = src + srcUnits;
    // Never exceeds dstUnits, which keeps the subtraction dstUnits - used below from wrapping.
    unsigned used = 0;
    while (p < end) {
        // Consumes at least one unit even for malformed input, so the loop always ends.
        int const cp = Decode(p, end);
        unsigned const n = EncodedLength(cp, static_cast<D const*>(nullptr));
        // Compares with the room left, since used + n could overflow when dstUnits is 0xFFFFFFFF.
        // With dstUnits 4, U+00E9 takes 2 bytes, then U+20AC needs 3 with 2 left: the result is 2,
        // and no later, shorter code point is tried.
        if (n > dstUnits - used)
            break;
        if (dst != nullptr)
            Encode(cp, dst + used);
        used += n;
    }
    return used;
}

template <class T>
unsigned Copy(T const* src, unsigned srcUnits, T* dst, unsigned dstUnits)
{
    unsigned const n = std::min(srcUnits, dstUnits);
    // Null pointers are not allowed in memmove even for zero bytes, so an empty copy skips it.
    // memmove also permits overlapping buffers.
    if (n != 0)
        memmove(dst, src, n * sizeof(T));
    return n;
}

uint8_t const* Bytes(char const* p) { return reinterpret_cast<uint8_t const*>(p); }
uint8_t* Bytes(char* p) { return reinterpret_cast<uint8_t*>(p); }

} // namespace

// --- single code points ------------------------------------------------------

int zv_decode_utf8(uint8_t const*& p, uint8_t const* end)
{
    if (!(p < end))
        FatalAssertion("pStr < pUtf8End");
    // The lead byte is consumed before it is checked, so a caller's loop moves on past a bad one.
    unsigned const lead = *p++;
    if (lead < 0x80)
        return static_cast<int>(lead);
    // 0x80 to 0xBF are continuation bytes without a lead, 0xC0 and 0xC1 could only start overlong
    // forms of values below 0x80, and leads above 0xF4 would exceed 0x10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return ZV_REPLACEMENT_CHARACTER;

    unsigned continuations;
    int cp;
    if (lead < 0xE0) {
        continuations = 1;
        cp = static_cast<int>(lead & 0x1F);
    } else if (lead < 0xF0) {
        continuations = 2;
        cp = static_cast<int>(lead & 0x0F);
    } else {
        continuations = 3;
        cp = static_cast<int>(lead & 0x07);
    }
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
    // 0x20AC. In E2 82 41 the first two bytes give one U+FFFD and 0x41 is decoded next.
    for (unsigned i = 0; i < continuations; ++i) {
        // A missing or wrong continuation byte ends the sequence; that byte is
        // left for the next call.
        if (p == end || (*p & 0xC0) != 0x80)
            return ZV_REPLACEMENT_CHARACTER;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    // Rejects overlong forms (E0 9F BF would be 0x7FF) and surrogates (ED A0 80 would be 0xD800).
    // Two-byte forms need no such test, as the smallest lead, 0xC2, already gives 0x80.
    if (continuations == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        return ZV_REPLACEMENT_CHARACTER;
    // F0 8F BF BF would be 0xFFFF, which is overlong, and F4 90 80 80 would be 0x110000, which is
    // past the last code point.
    if (continuations == 3 && (cp < 0x10000 || cp > 0x10FFFF))
        return ZV_REPLACEMENT_CHARACTER;
    return cp;
}

int zv_codepoint_from_zvchar(char const*& p, char const* end)
{
    // A char pointer cannot bind to the decoder's uint8_t pointer reference, so a local one is
    // advanced and written back.
    uint8_t const* q = Bytes(p);
    int const cp = zv_decode_utf8(q, Bytes(end));
    p = reinterpret_cast<char const*>(q);
    return cp;
}

int zv_decode_utf16(uint16_t const*& p, uint16_t const* end)
{
    if (!(p < end))
        FatalAssertion("pStr < pUtf16End");
    int const unit = *p++;
    // p has already moved past the first unit, so p < end must be tested before *p: a high
    // surrogate may be the last unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        int const low = *p++;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    // A lone surrogate converted to UTF-8 takes three bytes, D800 becoming ED A0 80, which
    // zv_decode_utf8 reads back as U+FFFD.
    return unit;
}

unsigned zv_encode_utf8(int cp, uint8_t* out)
{
    // These limits must stay equal to those in zv_utf8len_of_codepoint, which Convert and
    // zv_zvchar_from_utf32 use to check the room before writing.
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    // 0x20AC is split into 0x2, 0x02 and 0x2C and becomes E2 82 AC.
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

unsigned zv_zvchar_from_codepoint(int cp, char* out)
{
    return zv_encode_utf8(cp, Bytes(out));
}

unsigned zv_encode_utf16(int cp, uint16_t* out)
{
    if (cp < 0x10000) {
        out[0] = static_cast<uint16_t>(cp);
        return 1;
    }
    // The offset from 0x10000 is split into two halves of ten bits: 0x1F600 leaves 0xF600, hence
    // D83D DE00. The highest code point, 0x10FFFF, gives DBFF DFFF.
    out[0] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 2;
}

unsigned zv_utf8len_of_codepoint(int cp)
{
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000)
        return 3;
    return 4;
}

unsigned zv_utf8charlen(uint8_t const* p)
{
    // Judges by this byte alone, so p must be at a lead byte; the following bytes are neither read
    // nor checked.
    uint8_t const lead = *p;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

unsigned zv_utf16charlen(uint16_t const* p)
{
    // The next unit is not examined, whereas zv_decode_utf16 advances by only one when the low
    // surrogate is missing.
    return (*p >= 0xD800 && *p <= 0xDBFF) ? 2u : 1u;
}

void zv_append_codepoint_to_zvstring(int cp, std::string& s)
{
    char buf[4];
    // The explicit length lets code point 0 be appended as a zero byte, and buf needs no
    // terminator.
    s.append(buf, zv_zvchar_from_codepoint(cp, buf));
}

void zv_append_codepoint_to_zvstring(UnicodeCharacter const& c, std::string& s)
{
    zv_append_codepoint_to_zvstring(c.GetCodePoint(), s);
}

void zv_append_line_terminator_to_zvstring(TextLineTermination t, std::string& s)
{
    switch (t) {
    case TextLineTerminationCR:
        s += '\r';
        break;
    case TextLineTerminationLF:
        s += '\n';
        break;
    case TextLineTerminationCRLF:
        s += "\r\n";
        break;
    case TextLineTerminationNEL:
        // Becomes the two bytes C2 85, not a single 0x85.
        zv_append_codepoint_to_zvstring(0x85, s);
        break;
    case TextLineTerminationLS:
        zv_append_codepoint_to_zvstring(0x2028, s);
        break;
    case TextLineTerminationPS:
        zv_append_codepoint_to_zvstring(0x2029, s);
        break;
    }
}

unsigned zv_zvchar_from_utf32(int cp, char* buf, unsigned size)
{
    // A result of 0 can only mean lack of room, because every code point, 0 included, takes at
    // least one byte.
    if (zv_utf8len_of_codepoint(cp) > size)
        return 0;
    return zv_zvchar_from_codepoint(cp, buf);
}

// --- converting --------------------------------------------------------------

unsigned zv_utf8_from_utf16(uint16_t const* src, unsigned srcUnits, uint8_t* dst, unsigned dstUnits)
{
    // A UTF-16 unit yields at most 3 bytes (a pair yields 4), so 3 * srcUnits bytes always
    // suffice.
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf8_from_utf32(uint32_t const* src, unsigned srcUnits, uint8_t* dst, unsigned dstUnits)
{
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf16_from_utf8(uint8_t const* src, unsigned srcUnits, uint16_t* dst, unsigned dstUnits)
{
    // Never yields more units than there are source bytes, because a four-byte sequence makes two
    // units and a malformed one makes a single U+FFFD.
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf16_from_utf32(uint32_t const* src, unsigned srcUnits, uint16_t* dst, unsigned dstUnits)
{
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf32_from_utf8(uint8_t const* src, unsigned srcUnits, uint32_t* dst, unsigned dstUnits)
{
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf32_from_utf16(uint16_t const* src, unsigned srcUnits, uint32_t* dst, unsigned dstUnits)
{
    return Convert(src, srcUnits, dst, dstUnits);
}

unsigned zv_zvchar_from_utf16(uint16_t const* src, unsigned srcUnits, char* dst, unsigned dstUnits)
{
    // Bytes keeps a null dst null, so such a call only counts.
    return Convert(src, srcUnits, Bytes(dst), dstUnits);
}

unsigned zv_zvchar_from_utf32(uint32_t const* src, unsigned srcUnits, char* dst, unsigned dstUnits)
{
    return Convert(src, srcUnits, Bytes(dst), dstUnits);
}

unsigned zv_utf16_from_zvchar(char const* src, unsigned srcUnits, uint16_t* dst, unsigned dstUnits)
{
    return Convert(Bytes(src), srcUnits, dst, dstUnits);
}

unsigned zv_utf32_from_zvchar(char const* src, unsigned srcUnits, uint32_t* dst, unsigned dstUnits)
{
    return Convert(Bytes(src), srcUnits, dst, dstUnits);
}

// --- copying -----------------------------------------------------------------

unsigned zv_utf8_from_utf8(uint8_t const* src, unsigned srcUnits, uint8_t* dst, unsigned dstUnits)
{
    // Malformed bytes are kept, and a short destination can cut a sequence: two units of room take
    // only E2 82 of E2 82 AC.
    return Copy(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf16_from_utf16(uint16_t const* src, unsigned srcUnits, uint16_t* dst, unsigned dstUnits)
{
    return Copy(src, srcUnits, dst, dstUnits);
}

unsigned zv_utf32_from_utf32(uint32_t const* src, unsigned srcUnits, uint32_t* dst, unsigned dstUnits)
{
    return Copy(src, srcUnits, dst, dstUnits);
}

unsigned zv_zvchar_from_utf8(uint8_t const* src, unsigned srcUnits, char* dst, unsigned dstUnits)
{
    return Copy(src, srcUnits, Bytes(dst), dstUnits);
}

unsigned zv_utf8_from_zvchar(char const* src, unsigned srcUnits, uint8_t* dst, unsigned dstUnits)
{
    return Copy(Bytes(src), srcUnits, dst, dstUnits);
}

// --- lengths -----------------------------------------------------------------

unsigned zv_utf8len_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    // The cast gives the template its destination type, which a plain nullptr could not. Two
    // U+20AC with maxUnits 4 give 3.
    return Convert(src, srcUnits, static_cast<uint8_t*>(nullptr), maxUnits);
}

unsigned zv_utf8len_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(src, srcUnits, static_cast<uint8_t*>(nullptr), maxUnits);
}

unsigned zv_utf16len_of_utf8(uint8_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(src, srcUnits, static_cast<uint16_t*>(nullptr), maxUnits);
}

unsigned zv_utf16len_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(src, srcUnits, static_cast<uint16_t*>(nullptr), maxUnits);
}

unsigned zv_utf16len_of_zvchar(char const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(Bytes(src), srcUnits, static_cast<uint16_t*>(nullptr), maxUnits);
}

unsigned zv_utf32len_of_utf8(uint8_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    // Each malformed sequence counts as one code point, as it decodes to one U+FFFD.
    return Convert(src, srcUnits, static_cast<uint32_t*>(nullptr), maxUnits);
}

unsigned zv_utf32len_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(src, srcUnits, static_cast<uint32_t*>(nullptr), maxUnits);
}

unsigned zv_utf32len_of_wchar(char const* src, unsigned srcUnits, unsigned maxUnits)
{
    return Convert(Bytes(src), srcUnits, static_cast<uint32_t*>(nullptr), maxUnits);
}

unsigned zv_utf8len_of_zvchar(char const*, unsigned srcUnits, unsigned maxUnits)
{
    // The text is never read, so the result says nothing about whether it is well formed.
    return std::min(srcUnits, maxUnits);
}

unsigned zv_strlen_of_utf8(uint8_t const*, unsigned srcUnits, unsigned maxUnits)
{
    return std::min(srcUnits, maxUnits);
}

unsigned zv_strlen_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    // Counts UTF-8 bytes, not source units: the single unit 0x00E9 gives 2.
    return zv_utf8len_of_utf16(src, srcUnits, maxUnits);
}

unsigned zv_strlen_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits)
{
    return zv_utf8len_of_utf32(src, srcUnits, maxUnits);
}
