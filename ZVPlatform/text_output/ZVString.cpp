/*
 * Writes text into caller-owned buffers of fixed size and reports when it was cut. The copies end
 * in the zv_strcpy that takes a length, and zv_strcat applies it to the space behind the existing
 * text. The formatters end in FormatBounded, and the ellipsis pair then rewrites the tail of a cut
 * result.
 */
#include "ZVString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

bool zv_strcpy(char* dst, unsigned size, char const* src, unsigned len)
{
    if (size == 0)
        return len != 0;
    if (src == nullptr)
        len = 0;
    // The terminator needs a byte too: with size 4, "abc" fits and "abcd" is cut to "abc".
    bool const cut = len >= size;
    if (cut)
        len = size - 1;
    // memmove allows src and dst to overlap.
    if (len != 0)
        memmove(dst, src, len);
    dst[len] = '\0';
    return cut;
}

bool zv_strcpy(char* dst, unsigned size, char const* src)
{
    return zv_strcpy(dst, size, src, src ? static_cast<unsigned>(strlen(src)) : 0u);
}

bool zv_strcpy(char* dst, unsigned size, std::string const& src)
{
    return zv_strcpy(dst, size, src.data(), static_cast<unsigned>(src.size()));
}

bool zv_strcat(char* dst, unsigned size, char const* src, unsigned len)
{
    if (size == 0)
        return len != 0;
    // The bounded search never reads past dst, even when it holds no terminator.
    size_t const used = strnlen(dst, size);
    if (used == size) {
        // No terminator inside the buffer: end the text where it must end.
        dst[size - 1] = '\0';
        return true;
    }
    return zv_strcpy(dst + used, size - static_cast<unsigned>(used), src, len);
}

bool zv_strcat(char* dst, unsigned size, char const* src)
{
    return zv_strcat(dst, size, src, src ? static_cast<unsigned>(strlen(src)) : 0u);
}

bool zv_sbccpy(char* dst, unsigned size, char const* src)
{
    return zv_strcpy(dst, size, src);
}

bool zv_sbccpy(char* dst, unsigned size, char const* src, unsigned len)
{
    return zv_strcpy(dst, size, src, len);
}

namespace {

// vsnprintf with the fixed results of the zv_sprintf family. With
// anyFailureIsEncoding every negative vsnprintf result counts as an encoding
// error; otherwise only EILSEQ does.
unsigned FormatBounded(char* buf, unsigned size, char const* fmt, va_list args,
                       bool anyFailureIsEncoding)
{
    if (size == 0)
        return ZV_SPRINTF_TRUNCATED;
    // Cleared first, so that an EILSEQ left by an earlier call is not taken for this one's.
    errno = 0;
    int const n = vsnprintf(buf, size, fmt, args);
    // n is the full text length without terminator, so n == size is already a cut.
    if (n >= 0 && static_cast<unsigned>(n) < size)
        return static_cast<unsigned>(n);
    if (n < 0 && (anyFailureIsEncoding || errno == EILSEQ))
        return ZV_SPRINTF_ENCODING_ERROR;
    buf[size - 1] = '\0';
    return ZV_SPRINTF_TRUNCATED;
}

} // namespace

unsigned zv_vsprintf(char* buf, unsigned size, char const* fmt, va_list args)
{
    return FormatBounded(buf, size, fmt, args, false);
}

unsigned zv_sprintf(char* buf, unsigned size, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    unsigned const result = zv_vsprintf(buf, size, fmt, args);
    va_end(args);
    return result;
}

unsigned zv_vsprintf_with_elipsis(char* buf, unsigned size, char const* fmt, va_list args)
{
    unsigned const result = zv_vsprintf(buf, size, fmt, args);
    // Below 4 bytes, buf + size - 4 would lie before the buffer.
    if (result != ZV_SPRINTF_TRUNCATED || size < 4)
        return result;
    // With size 10, "abcdefghi" becomes "abcdef..." and the result is 9.
    memcpy(buf + size - 4, "...", 3);
    buf[size - 1] = '\0';
    return size - 1;
}

unsigned zv_sprintf_with_elipsis(char* buf, unsigned size, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    unsigned const result = zv_vsprintf_with_elipsis(buf, size, fmt, args);
    va_end(args);
    return result;
}

unsigned zv_vsbcnprintf(char* buf, unsigned size, char const* fmt, va_list args)
{
    return FormatBounded(buf, size, fmt, args, true);
}

unsigned zv_sbcnprintf(char* buf, unsigned size, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    unsigned const result = zv_vsbcnprintf(buf, size, fmt, args);
    va_end(args);
    return result;
}

bool CompareZVStringNoCase::operator()(std::string const& a, std::string const& b) const
{
    // Keys that differ only in case, such as "Abc" and "aBC", are equivalent, so a map holds just
    // one of them.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}
