/*
 * Formats device error texts into a bounded length. Both variadic entry points pass their
 * arguments to one helper, which also repairs a cut that falls inside a UTF-8 character.
 */
#include "DeviceError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

std::string FormatBoundedVA(size_t size, char const* format, va_list args)
{
    // A size of 0 would make size - 1 below wrap around.
    if (size == 0)
        return {};
    std::string text(size, '\0');
    int const written = std::vsnprintf(text.data(), size, format, args);
    size_t length = written < 0 ? 0 : std::min<size_t>(static_cast<size_t>(written), size - 1);
    // vsnprintf returns the uncut length. With size 4, the 4 bytes of "abé" are cut to 3, the lone
    // lead byte needs 2, and "ab" remains.
    if (written > 0 && static_cast<size_t>(written) > size - 1) {
        // Cut before a UTF-8 sequence the bound split.
        size_t start = length;
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            unsigned char const lead = static_cast<unsigned char>(text[start - 1]);
            size_t const need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > 1 && length - (start - 1) < need)
                length = start - 1;
        }
    }
    text.resize(length);
    return text;
}

} // namespace

std::string FormatBoundedText(size_t size, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatBoundedVA(size, format, args);
    va_end(args);
    return text;
}

DeviceErrorGeneral::DeviceErrorGeneral(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    m_Text = FormatBoundedVA(TextSize, format, args);
    va_end(args);
}
