#pragma once

// A 128-bit identifier: a uint32, two uint16 and 8 bytes, held in the
// machine's (little-endian) byte order. Text form
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case, 36 characters); the
// binary form is the 16 bytes as held.
#include "ZVLibExport.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CTextInput;
class CTextOutput;

class ZVLIB_API ZVGuid {
public:
    // All zero.
    ZVGuid();

    bool operator==(ZVGuid const& other) const;
    // memcmp of the 16 bytes as held.
    int CompareGuid(ZVGuid const& other) const;
    // All 16 bytes zero.
    bool IsNull() const;

    // A random (version 4) identifier from the cryptographic random source.
    // False when the source failed; the identifier is then null.
    [[nodiscard]] bool SetRandom();
    // A name-based (version 5) identifier from the first 16 bytes of a SHA-1
    // hash (20 bytes), copied as held before the version and variant are set.
    void SetFromHashSHA1(unsigned char const* hash);

    void PrintGuid(CTextOutput& out) const;
    // Reads the text form (hex digits of either case, no braces; nothing after
    // the last byte is read). Returns 0, or the step that failed: 1 the first
    // 8 digits, 2 "-", 3 4 digits, 4 "-", 5 4 digits, 6 "-", 7 the "-" before
    // the third byte, 8 a byte. The identifier changes only on success.
    int ParseGuid(CTextInput* input);
    // Exactly `digits` ASCII hex digits into value; false at anything else
    // (the offending code point is given back to the input).
    static bool ParseHexValue(CTextInput* input, int digits, unsigned long& value);
    // One "-"; false at anything else (given back to the input).
    static bool ParseHyphen(CTextInput* input);

    // The 16 bytes as held. LoadGuid throws CBinaryInput::EOFException at the
    // end of the data.
    void SaveGuid(CBinaryOutput& out) const;
    void LoadGuid(CBinaryInput& in);

    uint32_t m_Data1;
    uint16_t m_Data2;
    uint16_t m_Data3;
    uint8_t m_Data4[8];
};
