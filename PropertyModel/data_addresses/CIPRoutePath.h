#pragma once

// A CIP route path: the port and link bytes that lead through backplanes and
// networks to a controller, written as decimal bytes separated by commas
// ("1, 0, 2, 192, 168"). The bytes are kept padded to whole 16-bit words, as
// they go on the wire.
#include "PropertyModelExport.h"

class CTextOutput;

class PROPERTY_MODEL_API CIPRoutePath {
public:
    static constexpr int MaxBytes = 64;

    CIPRoutePath() = default;

    int GetByteCount() const { return m_ByteCount; }
    unsigned char GetWordCount() const { return m_WordCount; }
    // The path bytes; a zero pad byte follows an odd count.
    unsigned char const* GetData() const { return m_Data; }
    bool IsEmpty() const { return m_WordCount == 0; }

    // The path {1, slot}: backplane port 1, then the module's slot.
    void SetBackplaneModule(unsigned char slot);

    // Up to 64 comma-separated decimal values of 0-255, blanks allowed around
    // them; a missing value reads as 0 and an empty text is an empty path.
    // On failure the path is empty.
    bool ParseCIPRoutePath(char const* text);
    // The bytes in decimal separated by ",".
    void PrintCIPRoutePath(CTextOutput& out) const;
    // Skips blanks, reads one value (0 when no digit follows), appends it and
    // advances p; false above 255 or when the path is full.
    bool ReadValue(char const*& p);

private:
    void Clear();
    void SetWordCount();

    int m_ByteCount = 0;
    unsigned char m_WordCount = 0;
    unsigned char m_Data[MaxBytes + 1] = {};
};
