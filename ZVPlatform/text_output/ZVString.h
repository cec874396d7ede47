#pragma once

// Bounded copies and printf-style formatting into fixed char buffers, and the
// case-insensitive ordering of string keys.
//
// All text is UTF-8 in char buffers. None of these functions ever writes more
// than `size` bytes, and every buffer they write is NUL-terminated.
#include "ZVPlatformExport.h"

#include <cstdarg>
#include <string>

// Result of the zv_sprintf family when the text did not fit (or formatting
// failed for a reason other than an encoding error); the buffer then holds the
// first size - 1 bytes and a terminator.
constexpr unsigned ZV_SPRINTF_TRUNCATED = 0x7fffffffu;
// Result of the zv_sprintf family when formatting failed with EILSEQ (a wide
// argument that has no multibyte form).
constexpr unsigned ZV_SPRINTF_ENCODING_ERROR = 0x7ffffffeu;

// Copies `src` (or its first `len` bytes) into `dst` of `size` bytes (size >= 1).
// When the text fits (len < size) it is copied with a terminator; otherwise the
// first size - 1 bytes are copied and terminated. Returns true when cut.
ZVPLATFORM_API bool zv_strcpy(char* dst, unsigned size, char const* src);
ZVPLATFORM_API bool zv_strcpy(char* dst, unsigned size, char const* src, unsigned len);
ZVPLATFORM_API bool zv_strcpy(char* dst, unsigned size, std::string const& src);

// zv_strcpy at the end of the text already in `dst`, into the remaining space.
// Returns true when cut (also when `dst` has no room left at all).
ZVPLATFORM_API bool zv_strcat(char* dst, unsigned size, char const* src);
ZVPLATFORM_API bool zv_strcat(char* dst, unsigned size, char const* src, unsigned len);

// Single-byte text copies: the same as zv_strcpy.
ZVPLATFORM_API bool zv_sbccpy(char* dst, unsigned size, char const* src);
ZVPLATFORM_API bool zv_sbccpy(char* dst, unsigned size, char const* src, unsigned len);

// vsnprintf into `buf` of `size` bytes (size >= 1). Returns the text length when
// it fitted; ZV_SPRINTF_ENCODING_ERROR when formatting failed with EILSEQ (the
// buffer is then left as vsnprintf left it); otherwise the buffer is terminated
// at size - 1 and the result is ZV_SPRINTF_TRUNCATED.
ZVPLATFORM_API unsigned zv_sprintf(char* buf, unsigned size, char const* fmt, ...)
    __attribute__((format(printf, 3, 4)));
ZVPLATFORM_API unsigned zv_vsprintf(char* buf, unsigned size, char const* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// As zv_sprintf, but a cut text ends in "..." (size >= 4): the three bytes
// before the terminator become dots and the result is size - 1.
// ZV_SPRINTF_ENCODING_ERROR passes through.
ZVPLATFORM_API unsigned zv_sprintf_with_elipsis(char* buf, unsigned size, char const* fmt, ...)
    __attribute__((format(printf, 3, 4)));
ZVPLATFORM_API unsigned zv_vsprintf_with_elipsis(char* buf, unsigned size, char const* fmt,
                                                 va_list args)
    __attribute__((format(printf, 3, 0)));

// As zv_sprintf, except that any failure of vsnprintf gives
// ZV_SPRINTF_ENCODING_ERROR whatever errno says.
ZVPLATFORM_API unsigned zv_sbcnprintf(char* buf, unsigned size, char const* fmt, ...)
    __attribute__((format(printf, 3, 4)));
ZVPLATFORM_API unsigned zv_vsbcnprintf(char* buf, unsigned size, char const* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// Ordering of std::map / std::set keys that ignores ASCII letter case
// (strcasecmp).
struct ZVPLATFORM_API CompareZVStringNoCase {
    bool operator()(std::string const& a, std::string const& b) const;
};
