/*
 * Implements the string functions for length-prefixed strings of 8-bit and 16-bit units. Each
 * algorithm is a template over the string type, and the exported functions at the end bind it to
 * Utf8String or Utf16String. Results that are strings are newly allocated and freed by the caller;
 * they come from Join, which cuts at the longest length, or from Converted. A null input string
 * counts as empty. Lengths and positions count units, not characters; positions start at 1 in Mid,
 * Insert and Delete, while Find and GetElement count from 0.
 */
#include "Utf8String.h"

#include "ZVUtf8.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The two string kinds share every algorithm; only the unit type differs.
template <typename S> struct StringTraits;

// Unit must match the element type of m_Data, because the templates compute byte counts from its
// size.
template <> struct StringTraits<Utf8String> {
    using Unit = unsigned char;
    static Utf8String* Alloc(unsigned n) { return Utf8StringAlloc(n); }
};

template <> struct StringTraits<Utf16String> {
    using Unit = uint16_t;
    static Utf16String* Alloc(unsigned n) { return Utf16StringAlloc(n); }
};

template <typename S> unsigned Len(S const* s) { return s ? s->m_Length : 0u; }

template <typename S> typename StringTraits<S>::Unit const* Units(S const* s)
{
    return s ? s->m_Data : nullptr;
}

// Every result is allocated with exactly the room it needs. Running out of
// memory there is not recoverable for the callers (they hand the result on
// without a check), so it ends as an allocation failure instead of a null
// dereference further on.
template <typename S> S* NewString(unsigned n)
{
    S* s = StringTraits<S>::Alloc(n);
    if (!s)
        throw std::bad_alloc();
    return s;
}

// A new string made of up to three pieces, appended in order, each only as
// far as room remains below the longest string.
template <typename S>
S* Join(typename StringTraits<S>::Unit const* p1, unsigned n1,
        typename StringTraits<S>::Unit const* p2 = nullptr, unsigned n2 = 0,
        typename StringTraits<S>::Unit const* p3 = nullptr, unsigned n3 = 0)
{
    using Unit = typename StringTraits<S>::Unit;
    struct Piece {
        Unit const* p;
        unsigned n;
    } const pieces[3] = {{p1, n1}, {p2, n2}, {p3, n3}};

    // The first pass finds the capped length: pieces of 65000 and 1000 units give 65535, with 535
    // taken from the second. total never passes the limit, so room cannot wrap around.
    unsigned total = 0;
    for (Piece const& piece : pieces) {
        unsigned const room = ZV_IEC_STRING_MAX_LENGTH - total;
        total += piece.n < room ? piece.n : room;
    }
    S* result = NewString<S>(total);
    unsigned at = 0;
    // The second pass makes the same cuts again, since what remains of total runs out at the same
    // unit.
    for (Piece const& piece : pieces) {
        unsigned const room = total - at;
        unsigned const take = piece.n < room ? piece.n : room;
        // An empty piece may have a null pointer, which must not reach memcpy.
        if (take)
            memcpy(result->m_Data + at, piece.p, take * sizeof(Unit));
        at += take;
    }
    result->m_Length = static_cast<uint16_t>(total);
    return result;
}

// A new string of S converted from n units of another encoding: measure gives
// the units the result needs (at most the longest string), convert fills them.
template <typename S, typename From>
S* Converted(From const* src, unsigned n, unsigned (*measure)(From const*, unsigned, unsigned),
             unsigned (*convert)(From const*, unsigned, typename StringTraits<S>::Unit*, unsigned))
{
    unsigned const len = measure(src, n, ZV_IEC_STRING_MAX_LENGTH);
    S* s = NewString<S>(len);
    // The stored length is what convert wrote, with len as its upper bound.
    s->m_Length = static_cast<uint16_t>(convert(src, n, s->m_Data, len));
    return s;
}

// Converts s into the terminated text buf of size units (at least 1).
template <typename S>
unsigned ToZVChar(S const* s, char* buf, unsigned size,
                  unsigned (*convert)(typename StringTraits<S>::Unit const*, unsigned, char*, unsigned))
{
    // One byte is held back for the terminator; a size of 0 would wrap around to a huge limit.
    unsigned const n = convert(Units(s), Len(s), buf, size - 1);
    buf[n] = 0;
    return n;
}

// Even an empty result is a fresh allocation, so callers free every result in the same way.
template <typename S> S* Empty() { return Join<S>(nullptr, 0); }

// Does no range check: from and count must lie within s. For a null s both must be 0.
template <typename S> S* Sub(S const* s, unsigned from, unsigned count)
{
    return Join<S>(Units(s) + from, count);
}

// The first differing unit decides, by its numeric difference; if there is none, the shorter
// string comes first. "ab" against "ad" gives -2, "ab" against "abc" gives -1.
template <typename S> int Compare(S const* a, S const* b)
{
    unsigned const la = Len(a), lb = Len(b);
    unsigned const common = la < lb ? la : lb;
    for (unsigned i = 0; i < common; ++i) {
        int const ua = a->m_Data[i], ub = b->m_Data[i];
        if (ua != ub)
            return ua - ub;
    }
    if (la == lb)
        return 0;
    return la < lb ? -1 : 1;
}

template <typename S> S* Left(S const* s, int L)
{
    unsigned const len = Len(s);
    if (L <= 0)
        return Empty<S>();
    // L is positive here, so the cast keeps its value, and a length beyond the string takes all of
    // it.
    return Sub(s, 0, static_cast<unsigned>(L) < len ? static_cast<unsigned>(L) : len);
}

template <typename S> S* Right(S const* s, int L)
{
    unsigned const len = Len(s);
    if (L <= 0)
        return Empty<S>();
    unsigned const n = static_cast<unsigned>(L) < len ? static_cast<unsigned>(L) : len;
    // For "abcde" and L 2 the copy starts at 3 and gives "de".
    return Sub(s, len - n, n);
}

template <typename S> S* Mid(S const* s, int L, int P)
{
    // Held in 64 bits so that the sums with L and P below cannot overflow an int.
    long long const len = Len(s);
    if (L < 1 || P > len)
        return Empty<S>();
    if (P >= 1) {
        // Units from position P to the end: "abcde" with P 4 and L 9 has 2 available and gives
        // "de".
        long long const avail = len - P + 1;
        long long const n = L < avail ? L : avail;
        return Sub(s, static_cast<unsigned>(P - 1), static_cast<unsigned>(n));
    }
    // Positions before 1 are empty: only what reaches into the string counts.
    long long end = static_cast<long long>(P) + L - 1;
    // P -1 with L 4 covers positions -1 to 2, so end is 2 and the first two units are returned.
    if (end < 1)
        return Empty<S>();
    if (end > len)
        end = len;
    return Sub(s, 0, static_cast<unsigned>(end));
}

template <typename S> S* Insert(S const* a, S const* b, int P)
{
    unsigned const la = Len(a), lb = Len(b);
    // Even with nothing to insert the result is a copy, never the argument itself.
    if (lb == 0)
        return Sub(a, 0, la);
    if (la == 0)
        return Sub(b, 0, lb);
    if (P < 2)
        return Join<S>(Units(b), lb, Units(a), la);
    if (static_cast<unsigned>(P) > la)
        return Join<S>(Units(a), la, Units(b), lb);
    // b ends up starting at position P: for "abcd" and P 3 the head is "ab" and the rest "cd". If
    // the result would be too long, the tail is lost first.
    unsigned const head = static_cast<unsigned>(P) - 1;
    return Join<S>(Units(a), head, Units(b), lb, Units(a) + head, la - head);
}

template <typename S> S* Delete(S const* s, int L, int P)
{
    long long const len = Len(s);
    if (L <= 0 || P > len)
        return Sub(s, 0, static_cast<unsigned>(len));
    // e is the 0-based index of the first unit after the deleted stretch. "abcdef" with L 2 and P
    // 3 gives e 4 and head 2, leaving "abef".
    long long const e = static_cast<long long>(P) - 1 + L;
    if (P < 2) {
        // Positions before 1 count as deleted.
        if (e >= len)
            return Empty<S>();
        // The stretch ends before the string begins, as with P -3 and L 2, where e is -2, so
        // nothing is removed.
        if (e < 1)
            return Sub(s, 0, static_cast<unsigned>(len));
        // P 0 with L 3 gives e 2, so two units are dropped from the front.
        return Sub(s, static_cast<unsigned>(e), static_cast<unsigned>(len - e));
    }
    unsigned const head = static_cast<unsigned>(P) - 1;
    if (e < len)
        return Join<S>(Units(s), head, Units(s) + e, static_cast<unsigned>(len - e));
    // The stretch reaches the end, so just the part before P remains.
    return Sub(s, 0, head);
}

// Gives the 0-based index of the first match or -1; an empty pattern matches at 0, even in an
// empty string.
template <typename S> int Find(S const* s, S const* pattern)
{
    unsigned const len = Len(s), plen = Len(pattern);
    if (plen == 0)
        return 0;
    if (plen > len)
        return -1;
    using Unit = typename StringTraits<S>::Unit;
    // Neither pointer can be null here, since plen is at least 1 and len is no smaller. The last
    // start tried is len - plen.
    for (unsigned i = 0; i + plen <= len; ++i) {
        if (memcmp(s->m_Data + i, pattern->m_Data, plen * sizeof(Unit)) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

template <typename S>
S* GetElement(S const* s, typename StringTraits<S>::Unit separator, int index)
{
    unsigned const len = Len(s);
    auto const* data = Units(s);
    unsigned separators = 0;
    for (unsigned i = 0; i < len; ++i)
        if (data[i] == separator)
            ++separators;
    long long const elements = static_cast<long long>(separators) + 1;
    // A negative index counts from the end: "a;b;c" has 3 elements, so -1 becomes 2 and selects
    // "c".
    long long const wanted = index >= 0 ? index : elements + index;
    // An index out of range gives a string holding just the separator. No element can contain it,
    // so this differs from an empty element.
    if (wanted < 0 || wanted >= elements)
        return Join<S>(&separator, 1);

    // Walk to the start of element `wanted`, then to its end.
    unsigned start = 0;
    for (long long k = 0; k < wanted; ++k) {
        // Needs no test against len, because wanted is at most the number of separators counted
        // above.
        while (data[start] != separator)
            ++start;
        ++start;
    }
    unsigned end = start;
    // The last element has no separator after it and ends at len.
    while (end < len && data[end] != separator)
        ++end;
    return Sub(s, start, end - start);
}

} // namespace

// Code points from 10000 hex on take a surrogate pair.
unsigned zv_utf16len_of_codepoint(int cp) { return cp < 0x10000 ? 1u : 2u; }

Utf8String* Utf8StringAlloc(unsigned n)
{
    // Room for the 16-bit length and n bytes. The capacity is not stored, so a caller that appends
    // must remember n.
    auto* s = static_cast<Utf8String*>(malloc(sizeof(uint16_t) + static_cast<size_t>(n)));
    if (s)
        s->m_Length = 0;
    return s;
}

Utf16String* Utf16StringAlloc(unsigned n)
{
    // The extra unit holds the length prefix: n = 5 takes 12 bytes.
    auto* s = static_cast<Utf16String*>(malloc((static_cast<size_t>(n) + 1) * sizeof(uint16_t)));
    if (s)
        s->m_Length = 0;
    return s;
}

// Strings come from malloc, so they must be released with free, which ignores null.
void Utf8StringFree(Utf8String* s) { free(s); }
void Utf16StringFree(Utf16String* s) { free(s); }

Utf8String* Utf8StringCopy(Utf8String const* s) { return Sub(s, 0, Len(s)); }

// The pointer type selects the overload: unsigned char bytes are copied as they are, while char
// text is converted.
Utf8String* Utf8StringCopy(unsigned char const* bytes, unsigned n) { return Join<Utf8String>(bytes, n); }

// Measures before converting, so the result is allocated once at the size it needs.
Utf8String* Utf8StringCopy(unsigned short const* utf16, unsigned n)
{
    return Converted<Utf8String>(utf16, n, zv_utf8len_of_utf16, zv_utf8_from_utf16);
}

Utf8String* Utf8StringCopy(char const* text, unsigned n)
{
    return Converted<Utf8String>(text, n, zv_utf8len_of_zvchar, zv_utf8_from_zvchar);
}

Utf16String* Utf16StringCopy(Utf16String const* s) { return Sub(s, 0, Len(s)); }

Utf16String* Utf16StringCopy(unsigned short const* units, unsigned n) { return Join<Utf16String>(units, n); }

Utf16String* Utf16StringCopy(unsigned char const* utf8, unsigned n)
{
    return Converted<Utf16String>(utf8, n, zv_utf16len_of_utf8, zv_utf16_from_utf8);
}

Utf16String* Utf16StringCopy(char const* text, unsigned n)
{
    return Converted<Utf16String>(text, n, zv_utf16len_of_zvchar, zv_utf16_from_zvchar);
}

// The returned count leaves out the terminator.
unsigned WCharFromUtf8String(Utf8String const* s, char* buf, unsigned size)
{
    return ToZVChar(s, buf, size, zv_zvchar_from_utf8);
}

unsigned WCharFromUtf16String(Utf16String const* s, char* buf, unsigned size)
{
    return ToZVChar(s, buf, size, zv_zvchar_from_utf16);
}

int Utf8StringCompare(Utf8String const* a, Utf8String const* b) { return Compare(a, b); }
// Units are compared, not code points, so a surrogate pair sorts before U+FF5E although its code
// point is higher.
int Utf16StringCompare(Utf16String const* a, Utf16String const* b) { return Compare(a, b); }

unsigned Utf8StringLen(Utf8String const* s) { return Len(s); }
unsigned Utf16StringLen(Utf16String const* s) { return Len(s); }

Utf8String* Utf8StringLeft(Utf8String const* s, int L) { return Left(s, L); }
Utf16String* Utf16StringLeft(Utf16String const* s, int L) { return Left(s, L); }

Utf8String* Utf8StringRight(Utf8String const* s, int L) { return Right(s, L); }
Utf16String* Utf16StringRight(Utf16String const* s, int L) { return Right(s, L); }

Utf8String* Utf8StringMid(Utf8String const* s, int L, int P) { return Mid(s, L, P); }
Utf16String* Utf16StringMid(Utf16String const* s, int L, int P) { return Mid(s, L, P); }

// When the sum passes the longest length, a is kept whole and the end of b is cut.
Utf8String* Utf8StringConcat(Utf8String const* a, Utf8String const* b)
{
    return Join<Utf8String>(Units(a), Len(a), Units(b), Len(b));
}

Utf16String* Utf16StringConcat(Utf16String const* a, Utf16String const* b)
{
    return Join<Utf16String>(Units(a), Len(a), Units(b), Len(b));
}

Utf8String* Utf8StringInsert(Utf8String const* a, Utf8String const* b, int P) { return Insert(a, b, P); }
Utf16String* Utf16StringInsert(Utf16String const* a, Utf16String const* b, int P) { return Insert(a, b, P); }

Utf8String* Utf8StringDelete(Utf8String const* s, int L, int P) { return Delete(s, L, P); }
Utf16String* Utf16StringDelete(Utf16String const* s, int L, int P) { return Delete(s, L, P); }

int Utf8StringFind(Utf8String const* s, Utf8String const* pattern) { return Find(s, pattern); }
int Utf16StringFind(Utf16String const* s, Utf16String const* pattern) { return Find(s, pattern); }

// The separator is a single byte, so a character of several UTF-8 bytes cannot serve as one.
Utf8String* Utf8StringGetElement(Utf8String const* s, unsigned char separator, int index)
{
    return GetElement(s, separator, index);
}

Utf16String* Utf16StringGetElement(Utf16String const* s, unsigned short separator, int index)
{
    return GetElement(s, separator, index);
}
