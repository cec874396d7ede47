#pragma once

// A text input over UTF-16 text in memory (a length-prefixed Utf16String or
// an array of 16-bit units in machine byte order), read in place: the text
// must outlive the input. An unpaired surrogate reads as itself. Tell and
// Seek count 16-bit units.
#include "TextInput.h"

#include <cstdint>

struct Utf16String;

class ZVLIB_API TextInputU16String : public CTextInput {
public:
    // A null string reads as empty.
    explicit TextInputU16String(Utf16String const* text);
    TextInputU16String(Utf16String const* text, std::string const& name);
    TextInputU16String(unsigned short const* units, unsigned count, std::string const& name);

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the text reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextCodePoint(int& cp) override;

private:
    uint16_t const* m_pUnits;
    long long m_Count;
    long long m_Offset;
};
