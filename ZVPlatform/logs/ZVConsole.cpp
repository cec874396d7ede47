/*
 * Prints text and ANSI escape sequences through printf and keeps no state of its own. Both Write
 * overloads end in the one that caps the length.
 */
#include "ZVConsole.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned int MaxWriteBytes = 511;

} // namespace

void CZVConsole::Write(char const* text)
{
    // Scanning one byte past the limit lets the other overload see that the text is too long,
    // without reading further.
    if (text != nullptr)
        Write(text, static_cast<unsigned int>(strnlen(text, MaxWriteBytes + 1)));
}

void CZVConsole::Write(char const* text, unsigned int length)
{
    if (text == nullptr)
        return;
    unsigned int n = length;
    if (n > MaxWriteBytes) {
        // If a two-byte character fills bytes 510 and 511, text[511] is a continuation byte, so n
        // drops to 510.
        n = MaxWriteBytes;
        // Never end the output inside a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::printf("%.*s", static_cast<int>(n), text);
}

void CZVConsole::ClearScreen()
{
    std::printf("\x1b[2J");
}

void CZVConsole::MoveCursorTo(int row, int column)
{
    std::printf("\x1b[%d;%df", row, column);
}

void CZVConsole::ClearToEndOfScreen()
{
    std::printf("\x1b[0J");
    std::fflush(stdout);
}

void CZVConsole::SetTextColour(ColourCode colour)
{
    switch (colour) {
    case BrightRed:
        std::printf("\x1b[0;31;1m");
        break;
    case Green:
        std::printf("\x1b[0;32m");
        break;
    case Yellow:
        std::printf("\x1b[0;33m");
        break;
    default:
        std::printf("\x1b[0;0m");
        break;
    }
}

void CZVConsole::HideCursor() {}

void CZVConsole::ShowCursor() {}
