#pragma once

// ASCII character classification by a table of class flags. Characters outside
// 0..127 (negative values included) have no flags and the value 0.
#include "ZVPlatformExport.h"

#include <cstdint>

class ZVPLATFORM_API CZVChar {
public:
    enum : uint8_t {
        Control = 0x01,
        Space = 0x02,
        UpperCaseLetter = 0x04,
        LowerCaseLetter = 0x08,
        DecimalDigit = 0x10,
        HexLetter = 0x20,
        Punctuation = 0x40
    };

    // One table entry: the class flags and the digit value (0..9 for decimal
    // digits, 10..15 for A-F and a-f, else 0).
    struct LetterData {
        uint8_t m_flags;
        uint8_t m_value;
    };

    static LetterData const g_ASCIILetterData[128];
    static LetterData const g_OtherLetterData;

    // The entry of c; g_OtherLetterData outside 0..127. Never null.
    static LetterData const* GetLetterData(int c);
    // True when any flag of mask is set for c.
    static bool IsChar(int c, int mask);
    // TAB, LF, CR and blank (not VT or FF).
    static bool IsSpace(int c);
    static bool IsDigit(int c);
    // ASCII letter or decimal digit.
    static bool IsLetterOrDigit(int c);
    // The digit value of c: 0..9, 10..15 for hex letters of either case, else 0.
    static int NumericValue(int c);
    // The value of a hex digit (0-9, A-F, a-f): 0..15; -1 for any other c.
    static int HexDigitValue(int c);
    // ASCII-only case changes; other characters are returned unchanged.
    static int ToUpper(int c);
    static int ToLower(int c);
};
