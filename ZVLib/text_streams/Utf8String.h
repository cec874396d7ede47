#pragma once

// Length-prefixed string payloads of the logic values: STRING (Utf8String,
// counted in bytes) and WSTRING (Utf16String, counted in 16-bit units in the
// machine's byte order). Both are heap blocks from malloc, hold at most 65535
// units and carry no terminator.
//
// Every function that returns a string returns a new one of exactly the size it
// needs; the caller frees it with Utf8StringFree / Utf16StringFree. Arguments
// are never changed. A null string argument reads as the empty string.
// Positions count units from 1 (bytes for Utf8String, so a cut may split a
// multi-byte character); results longer than 65535 units are cut there.

#include "ZVLibExport.h"

#include <cstdint>

// The longest string either kind can hold.
constexpr unsigned ZV_IEC_STRING_MAX_LENGTH = 65535;

struct Utf8String {
    uint16_t m_Length;       // bytes in use
    unsigned char m_Data[];  // capacity bytes follow the length field
};

struct Utf16String {
    uint16_t m_Length;   // 16-bit units in use
    uint16_t m_Data[];   // capacity units follow the length field
};

// Units a code point takes in UTF-16: 1 below 0x10000, else 2.
ZVLIB_API unsigned zv_utf16len_of_codepoint(int cp);

// --- Allocation ---------------------------------------------------------------

// A string of the given capacity and length 0; null when memory is exhausted.
ZVLIB_API Utf8String* Utf8StringAlloc(unsigned n);
ZVLIB_API Utf16String* Utf16StringAlloc(unsigned n);
ZVLIB_API void Utf8StringFree(Utf8String* s);
ZVLIB_API void Utf16StringFree(Utf16String* s);

// --- Copies and conversions ---------------------------------------------------

ZVLIB_API Utf8String* Utf8StringCopy(Utf8String const* s);
// The first min(n, 65535) bytes as they are.
ZVLIB_API Utf8String* Utf8StringCopy(unsigned char const* bytes, unsigned n);
// n UTF-16 units converted to UTF-8, whole code points up to 65535 bytes.
ZVLIB_API Utf8String* Utf8StringCopy(unsigned short const* utf16, unsigned n);
// n bytes of UTF-8 text, at most 65535 bytes.
ZVLIB_API Utf8String* Utf8StringCopy(char const* text, unsigned n);

ZVLIB_API Utf16String* Utf16StringCopy(Utf16String const* s);
// The first min(n, 65535) units as they are.
ZVLIB_API Utf16String* Utf16StringCopy(unsigned short const* units, unsigned n);
// n bytes of UTF-8 converted, whole code points up to 65535 units.
ZVLIB_API Utf16String* Utf16StringCopy(unsigned char const* utf8, unsigned n);
ZVLIB_API Utf16String* Utf16StringCopy(char const* text, unsigned n);

// The text as UTF-8 in buf (size >= 1): at most size - 1 bytes and a
// terminating 0. Returns the bytes written without the terminator.
ZVLIB_API unsigned WCharFromUtf8String(Utf8String const* s, char* buf, unsigned size);
ZVLIB_API unsigned WCharFromUtf16String(Utf16String const* s, char* buf, unsigned size);

// --- Comparison and length ----------------------------------------------------

// At the first differing unit the difference a - b of the unsigned units;
// with one a prefix of the other -1 (a shorter) or 1 (a longer); 0 when equal.
ZVLIB_API int Utf8StringCompare(Utf8String const* a, Utf8String const* b);
ZVLIB_API int Utf16StringCompare(Utf16String const* a, Utf16String const* b);

ZVLIB_API unsigned Utf8StringLen(Utf8String const* s);
ZVLIB_API unsigned Utf16StringLen(Utf16String const* s);

// --- The IEC 61131-3 string functions -----------------------------------------

// The first L units (L < 0: empty; L > length: all).
ZVLIB_API Utf8String* Utf8StringLeft(Utf8String const* s, int L);
ZVLIB_API Utf16String* Utf16StringLeft(Utf16String const* s, int L);
// The last L units (L <= 0: empty; L >= length: all).
ZVLIB_API Utf8String* Utf8StringRight(Utf8String const* s, int L);
ZVLIB_API Utf16String* Utf16StringRight(Utf16String const* s, int L);
// L units from position P; positions before 1 count as empty.
ZVLIB_API Utf8String* Utf8StringMid(Utf8String const* s, int L, int P);
ZVLIB_API Utf16String* Utf16StringMid(Utf16String const* s, int L, int P);
// a followed by b, cut at 65535 units.
ZVLIB_API Utf8String* Utf8StringConcat(Utf8String const* a, Utf8String const* b);
ZVLIB_API Utf16String* Utf16StringConcat(Utf16String const* a, Utf16String const* b);
// b inserted into a so that b's first unit becomes position P of the result.
ZVLIB_API Utf8String* Utf8StringInsert(Utf8String const* a, Utf8String const* b, int P);
ZVLIB_API Utf16String* Utf16StringInsert(Utf16String const* a, Utf16String const* b, int P);
// s without the L units starting at position P; positions before 1 count as deleted.
ZVLIB_API Utf8String* Utf8StringDelete(Utf8String const* s, int L, int P);
ZVLIB_API Utf16String* Utf16StringDelete(Utf16String const* s, int L, int P);
// 0-based position of the first occurrence of pattern; 0 for an empty pattern,
// -1 when absent.
ZVLIB_API int Utf8StringFind(Utf8String const* s, Utf8String const* pattern);
ZVLIB_API int Utf16StringFind(Utf16String const* s, Utf16String const* pattern);
// Element `index` of s split at `separator` (negative indexes count from the
// end, -1 being the last). A missing element gives a string holding only the
// separator, so that it can be told from an empty element.
ZVLIB_API Utf8String* Utf8StringGetElement(Utf8String const* s, unsigned char separator, int index);
ZVLIB_API Utf16String* Utf16StringGetElement(Utf16String const* s, unsigned short separator, int index);
