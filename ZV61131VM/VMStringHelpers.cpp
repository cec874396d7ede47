/*
 * Converts text between std::string or char buffers and the counted strings of logic memory, held
 * as UTF-8 bytes or 16-bit units. The store functions cap the capacity, convert and return the
 * stored count for the caller to keep. The read functions fill either a caller's buffer, which
 * they terminate, or a std::string, which they clear first. Null pointers yield a zero count or
 * empty text. Nothing is shared between calls.
 */
#include "VMStringHelpers.h"

#include <algorithm>

#include "Utf8String.h"
#include "ZVUtf8.h"

namespace {
// A logic string counts its bytes or units in 16 bits.
unsigned CountableCapacity(unsigned capacity) { return std::min(capacity, ZV_IEC_STRING_MAX_LENGTH); }

// The bytes of the longest prefix of UTF-8 text of at most limit bytes that
// does not end inside a multi-byte sequence.
unsigned WholeCodePoints(unsigned char const* text, unsigned length, unsigned limit)
{
    // Beyond this test limit is less than length, so reading text[limit] below stays inside the
    // text.
    if (length <= limit)
        return length;
    unsigned cut = limit;
    // Steps back while the first byte left out is a continuation byte. For 61 C3 A9 with limit 2,
    // text[2] is A9, so cut drops to 1 and the split character goes entirely.
    while (cut > 0 && (text[cut] & 0xC0) == 0x80)
        --cut;
    return cut;
}
}  // namespace

uint16_t StoreVMString(std::string const& text, unsigned char* dst, unsigned capacity)
{
    // Clamping before the cast matters: a size of 2^32 + 5 would otherwise be taken as 5.
    return StoreVMString(text.data(), static_cast<unsigned>(std::min<size_t>(text.size(), UINT32_MAX)), dst,
                         capacity);
}

uint16_t StoreVMString(char const* text, unsigned length, unsigned char* dst, unsigned capacity)
{
    if (text == nullptr || dst == nullptr)
        return 0;
    unsigned n = WholeCodePoints(reinterpret_cast<unsigned char const*>(text), length, CountableCapacity(capacity));
    return static_cast<uint16_t>(zv_utf8_from_zvchar(text, n, dst, n));
}

uint16_t StoreVMWString(std::string const& text, unsigned short* dst, unsigned capacity)
{
    return StoreVMWString(text.data(), static_cast<unsigned>(std::min<size_t>(text.size(), UINT32_MAX)), dst,
                          capacity);
}

uint16_t StoreVMWString(char const* text, unsigned length, unsigned short* dst, unsigned capacity)
{
    if (text == nullptr || dst == nullptr)
        return 0;
    // The source is not trimmed beforehand, because its length counts bytes while the capacity
    // counts 16-bit units.
    return static_cast<uint16_t>(zv_utf16_from_zvchar(text, length, dst, CountableCapacity(capacity)));
}

unsigned GetNullTerminatedWStringFromVMString(char* dst, unsigned dstSize, unsigned char const* src, unsigned length)
{
    // A zero dstSize must leave here, since dstSize - 1 below would wrap to a huge limit.
    if (dst == nullptr || dstSize == 0)
        return 0;
    unsigned n = 0;
    if (src != nullptr) {
        // One byte is held back for the terminator, so dst[n] stays within the buffer.
        n = WholeCodePoints(src, length, dstSize - 1);
        n = zv_zvchar_from_utf8(src, n, dst, n);
    }
    dst[n] = '\0';
    return n;
}

unsigned GetNullTerminatedWStringFromVMWString(char* dst, unsigned dstSize, unsigned short const* src, unsigned count)
{
    if (dst == nullptr || dstSize == 0)
        return 0;
    unsigned n = src != nullptr ? zv_zvchar_from_utf16(src, count, dst, dstSize - 1) : 0;
    dst[n] = '\0';
    return n;
}

void GetWStringFromVMString(unsigned char const* src, unsigned length, std::string& out)
{
    out.clear();
    if (src == nullptr || length == 0)
        return;
    uint8_t const* p = src;
    uint8_t const* end = src + length;
    // A run of ASCII comes out as it is (each byte its own code point).
    while (p < end && *p < 0x80)
        ++p;
    if (p == end) {
        out.assign(reinterpret_cast<char const*>(src), length);
        return;
    }
    out.reserve(zv_utf32len_of_utf8(src, length, 0xFFFFFFFFu));
    // The ASCII prefix is copied as is; decoding resumes at p, the first byte of 0x80 or above.
    out.assign(reinterpret_cast<char const*>(src), static_cast<size_t>(p - src));
    while (p < end) {
        int cp = zv_decode_utf8(p, end);
        if (cp == ZV_REPLACEMENT_CHARACTER)
            break;
        zv_append_codepoint_to_zvstring(cp, out);
    }
}

void GetWStringFromVMWString(unsigned short const* src, unsigned count, std::string& out)
{
    out.clear();
    if (src == nullptr || count == 0)
        return;
    out.reserve(zv_utf32len_of_utf16(src, count, 0xFFFFFFFFu));
    uint16_t const* p = src;
    uint16_t const* end = src + count;
    while (p < end) {
        int cp = zv_decode_utf16(p, end);
        // Conversion ends here, keeping the text already appended.
        if (cp == ZV_REPLACEMENT_CHARACTER)
            break;
        zv_append_codepoint_to_zvstring(cp, out);
    }
}

int CompareWStringWithVMWString(char const* s, unsigned length, unsigned short const* w, unsigned count)
{
    unsigned common = std::min(length, count);
    for (unsigned i = 0; i < common; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up positive; 0xE9 compares as 233.
        unsigned a = static_cast<unsigned char>(s[i]);
        unsigned b = w[i];
        if (a != b)
            return a > b ? 1 : -1;
    }
    // With an equal common part the shorter text sorts first: "ab" against "abc" gives -1.
    if (length != count)
        return length > count ? 1 : -1;
    return 0;
}
