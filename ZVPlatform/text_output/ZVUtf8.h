#pragma once

// Code points and the conversions between UTF-8, UTF-16 and UTF-32.
//
// Units: utf8 and zvchar are bytes (zvchar: UTF-8 in a char buffer, the form
// all text of the system is kept in), utf16 is uint16_t in native byte order,
// utf32 is one code point per uint32_t; "wchar" text is treated as UTF-8.
//
// UTF-8 is decoded strictly: every malformed sequence becomes U+FFFD, never an
// error. UTF-16 is decoded leniently: an unpaired surrogate is returned as is.
//
// Converters are named destination_from_source and take
// (source, source units, destination, destination units); they return the
// destination units written, without a terminator. Conversions that change the
// encoding go one code point at a time and stop before the first code point
// whose encoded form no longer fits, so they never split a code point; copies
// within one encoding copy min(source units, destination units) units as they
// are. The length functions take (source, source units, maximum) and return
// what the matching conversion would write into that maximum; to size a
// buffer, call them with a maximum of 0xFFFFFFFF.
#include "TextLineTermination.h"
#include "ZVPlatformExport.h"

#include <cstdint>
#include <string>

class UnicodeCharacter;

// The replacement character that malformed UTF-8 decodes to.
constexpr int ZV_REPLACEMENT_CHARACTER = 0xFFFD;

// --- single code points -----------------------------------------------------

// Decodes one code point at p and advances p past the bytes it used. A
// malformed sequence gives U+FFFD. Precondition p < end: calling it at the end
// of the input aborts the process (fatal assertion "pStr < pUtf8End").
ZVPLATFORM_API int zv_decode_utf8(uint8_t const*& p, uint8_t const* end);
ZVPLATFORM_API int zv_codepoint_from_zvchar(char const*& p, char const* end);

// Decodes one code point at p: a high surrogate followed (before end) by a
// low surrogate gives the combined code point and advances two units; any
// other unit, an unpaired surrogate included, is returned as is and advances
// one. Precondition p < end (fatal assertion "pStr < pUtf16End").
ZVPLATFORM_API int zv_decode_utf16(uint16_t const*& p, uint16_t const* end);

// Encodes cp into `out` (room for 4 bytes / 2 units) and returns the units
// written. No validation: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000,
// else 4; UTF-16: 1 unit below 0x10000, else a surrogate pair.
ZVPLATFORM_API unsigned zv_encode_utf8(int cp, uint8_t* out);
ZVPLATFORM_API unsigned zv_zvchar_from_codepoint(int cp, char* out);
ZVPLATFORM_API unsigned zv_encode_utf16(int cp, uint16_t* out);

// UTF-8 length of a code point: 1 below 0x80 (negative values included), 2
// below 0x800, 3 below 0x10000, else 4.
ZVPLATFORM_API unsigned zv_utf8len_of_codepoint(int cp);
// Sequence length announced by a UTF-8 lead byte: 1, 2 (110xxxxx),
// 3 (1110xxxx), else 4.
ZVPLATFORM_API unsigned zv_utf8charlen(uint8_t const* p);
// 2 when the unit is a high surrogate, else 1.
ZVPLATFORM_API unsigned zv_utf16charlen(uint16_t const* p);

// Append the UTF-8 form of a code point / of a line terminator (an unknown
// terminator value appends nothing).
ZVPLATFORM_API void zv_append_codepoint_to_zvstring(int cp, std::string& s);
ZVPLATFORM_API void zv_append_codepoint_to_zvstring(UnicodeCharacter const& c, std::string& s);
ZVPLATFORM_API void zv_append_line_terminator_to_zvstring(TextLineTermination t, std::string& s);

// The UTF-8 form of cp into buf when it fits in `size` bytes, else nothing.
// Returns the bytes written; no terminator.
ZVPLATFORM_API unsigned zv_zvchar_from_utf32(int cp, char* buf, unsigned size);

// --- converting between encodings ----------------------------------------

ZVPLATFORM_API unsigned zv_utf8_from_utf16(uint16_t const* src, unsigned srcUnits, uint8_t* dst,
                                           unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf8_from_utf32(uint32_t const* src, unsigned srcUnits, uint8_t* dst,
                                           unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf16_from_utf8(uint8_t const* src, unsigned srcUnits, uint16_t* dst,
                                           unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf16_from_utf32(uint32_t const* src, unsigned srcUnits, uint16_t* dst,
                                            unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf32_from_utf8(uint8_t const* src, unsigned srcUnits, uint32_t* dst,
                                           unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf32_from_utf16(uint16_t const* src, unsigned srcUnits, uint32_t* dst,
                                            unsigned dstUnits);
ZVPLATFORM_API unsigned zv_zvchar_from_utf16(uint16_t const* src, unsigned srcUnits, char* dst,
                                             unsigned dstUnits);
ZVPLATFORM_API unsigned zv_zvchar_from_utf32(uint32_t const* src, unsigned srcUnits, char* dst,
                                             unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf16_from_zvchar(char const* src, unsigned srcUnits, uint16_t* dst,
                                             unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf32_from_zvchar(char const* src, unsigned srcUnits, uint32_t* dst,
                                             unsigned dstUnits);

// --- copying within one encoding: min(srcUnits, dstUnits) units -----------

ZVPLATFORM_API unsigned zv_utf8_from_utf8(uint8_t const* src, unsigned srcUnits, uint8_t* dst,
                                          unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf16_from_utf16(uint16_t const* src, unsigned srcUnits, uint16_t* dst,
                                            unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf32_from_utf32(uint32_t const* src, unsigned srcUnits, uint32_t* dst,
                                            unsigned dstUnits);
ZVPLATFORM_API unsigned zv_zvchar_from_utf8(uint8_t const* src, unsigned srcUnits, char* dst,
                                            unsigned dstUnits);
ZVPLATFORM_API unsigned zv_utf8_from_zvchar(char const* src, unsigned srcUnits, uint8_t* dst,
                                            unsigned dstUnits);

// --- lengths ----------------------------------------------------------------

// UTF-8 bytes / UTF-16 units of the whole code points that fit in maxUnits.
ZVPLATFORM_API unsigned zv_utf8len_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf8len_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf16len_of_utf8(uint8_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf16len_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf16len_of_zvchar(char const* src, unsigned srcUnits, unsigned maxUnits);

// Number of code points, at most maxUnits.
ZVPLATFORM_API unsigned zv_utf32len_of_utf8(uint8_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf32len_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_utf32len_of_wchar(char const* src, unsigned srcUnits, unsigned maxUnits);

// min(srcUnits, maxUnits): the length of a copy within UTF-8.
ZVPLATFORM_API unsigned zv_utf8len_of_zvchar(char const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_strlen_of_utf8(uint8_t const* src, unsigned srcUnits, unsigned maxUnits);

// UTF-8 length of UTF-16 / UTF-32 text (as zv_utf8len_of_utf16 / _utf32).
ZVPLATFORM_API unsigned zv_strlen_of_utf16(uint16_t const* src, unsigned srcUnits, unsigned maxUnits);
ZVPLATFORM_API unsigned zv_strlen_of_utf32(uint32_t const* src, unsigned srcUnits, unsigned maxUnits);
