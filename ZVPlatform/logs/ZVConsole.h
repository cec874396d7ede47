#pragma once

// Text and ANSI control sequences on standard output (through printf), for
// the host program and tools. Sequences are written whatever the terminal.
#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVConsole {
public:
    enum ColourCode { BrightRed = 0, Green = 1, Yellow = 2, Default = 3 };

    // UTF-8 text, at most 511 bytes per call (longer text is cut).
    void Write(char const* text);
    void Write(char const* text, unsigned int length);
    void ClearScreen();
    // ESC "[row;columnf" with the two arguments in order.
    void MoveCursorTo(int row, int column);
    // Clears to the end of the screen and flushes standard output.
    void ClearToEndOfScreen();
    void SetTextColour(ColourCode colour);
    // Nothing on this platform.
    void HideCursor();
    void ShowCursor();
};
