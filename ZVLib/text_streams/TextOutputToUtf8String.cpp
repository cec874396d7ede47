/*
 * Builds length-prefixed strings of 8-bit or 16-bit units from code points written one at a time.
 * Both classes hold a string, its capacity in units and an overflow flag, and lend them by
 * reference to AppendCodePoint, which has Reserve grow the string before it encodes. The Get
 * methods give the string away and leave null behind, after which a write aborts the program.
 */
#include "TextOutputToUtf8String.h"

#include "ZVUtf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Writing after the string was handed over is a programming error; carrying on
// would write into memory the output no longer owns.
#define ZV_TEXTOUT_ASSERT(cond)                                                               \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: %s: Assertion '%s' failed.\n", __FILE__, __LINE__,   \
                         __PRETTY_FUNCTION__, #cond);                                         \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace {

// Must not be 0, because Reserve grows by doubling.
constexpr unsigned InitialCapacity = 32;

// Turns a null from the allocator into an exception, so callers can use the result unchecked.
template <typename S> S* AllocOrThrow(S* (*alloc)(unsigned), unsigned n)
{
    S* s = alloc(n);
    if (!s)
        throw std::bad_alloc();
    return s;
}

// Makes room for `needed` units: doubles the capacity (never past the longest
// string) until it suffices and moves the content into a new string.
template <typename S, typename Unit>
void Reserve(S*& s, unsigned& capacity, unsigned needed, S* (*alloc)(unsigned), void (*release)(S*))
{
    if (needed <= capacity)
        return;
    unsigned newCapacity = capacity;
    while (newCapacity < needed)
        newCapacity *= 2;
    // Doubling from 32 ends at 65536, one past the limit, so the last step is cut to 65535. The
    // caller has already checked that needed fits.
    if (newCapacity > ZV_IEC_STRING_MAX_LENGTH)
        newCapacity = ZV_IEC_STRING_MAX_LENGTH;
    // The old string is released after the new one is filled, so a failed allocation leaves s and
    // capacity intact.
    S* grown = AllocOrThrow(alloc, newCapacity);
    grown->m_Length = s->m_Length;
    memcpy(grown->m_Data, s->m_Data, s->m_Length * sizeof(Unit));
    release(s);
    s = grown;
    capacity = newCapacity;
}

// Appends cp to s, growing it as needed; false, and from then on always, once
// the longest string would be exceeded.
template <typename S, typename Unit>
bool AppendCodePoint(S*& s, unsigned& capacity, bool& overflow, int cp, unsigned (*unitsOf)(int),
                     unsigned (*encode)(int, Unit*), S* (*alloc)(unsigned), void (*release)(S*))
{
    // Once a character is refused, shorter ones that would still fit are refused too, so the
    // string stays an unbroken beginning of what was written.
    if (overflow)
        return false;
    unsigned const n = s->m_Length + unitsOf(cp);
    if (n > ZV_IEC_STRING_MAX_LENGTH) {
        overflow = true;
        return false;
    }
    Reserve<S, Unit>(s, capacity, n, alloc, release);
    // unitsOf and encode must agree on the number of units, since the room and the new length both
    // come from unitsOf.
    encode(cp, s->m_Data + s->m_Length);
    s->m_Length = static_cast<uint16_t>(n);
    return true;
}

} // namespace

TextOutputToUtf8String::TextOutputToUtf8String()
    : m_Capacity(InitialCapacity),
      m_pUtf8String(AllocOrThrow(&Utf8StringAlloc, InitialCapacity)),
      m_bOverflow(false)
{
}

// After a handover the pointer is null, which the free function accepts.
TextOutputToUtf8String::~TextOutputToUtf8String() { Utf8StringFree(m_pUtf8String); }

bool TextOutputToUtf8String::WriteCodePoint(int cp)
{
    ZV_TEXTOUT_ASSERT(m_pUtf8String);
    return AppendCodePoint<Utf8String, unsigned char>(m_pUtf8String, m_Capacity, m_bOverflow, cp,
                                                      zv_utf8len_of_codepoint, zv_encode_utf8, &Utf8StringAlloc,
                                                      &Utf8StringFree);
}

Utf8String* TextOutputToUtf8String::GetUtf8String()
{
    Utf8String* s = m_pUtf8String;
    // Cleared so that the destructor does not free a string that now belongs to the caller.
    m_pUtf8String = nullptr;
    return s;
}

TextOutputToUtf16String::TextOutputToUtf16String()
    : m_Capacity(InitialCapacity),
      m_pUtf16String(AllocOrThrow(&Utf16StringAlloc, InitialCapacity)),
      m_bOverflow(false)
{
}

TextOutputToUtf16String::~TextOutputToUtf16String() { Utf16StringFree(m_pUtf16String); }

bool TextOutputToUtf16String::WriteCodePoint(int cp)
{
    ZV_TEXTOUT_ASSERT(m_pUtf16String);
    // A surrogate pair is stored whole or not at all: at 65534 units it would need 65536 and is
    // refused.
    return AppendCodePoint<Utf16String, uint16_t>(m_pUtf16String, m_Capacity, m_bOverflow, cp,
                                                  zv_utf16len_of_codepoint, zv_encode_utf16, &Utf16StringAlloc,
                                                  &Utf16StringFree);
}

Utf16String* TextOutputToUtf16String::GetUtf16String()
{
    Utf16String* s = m_pUtf16String;
    m_pUtf16String = nullptr;
    return s;
}
