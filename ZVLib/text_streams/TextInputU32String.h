#pragma once

// A text input over UTF-32 text in memory, one code point per element, read
// in place: the text must outlive the input. Tell and Seek count code points.
#include "TextInput.h"

class ZVLIB_API TextInputU32String : public CTextInput {
public:
    TextInputU32String(char32_t const* text, unsigned count, std::string const& name);
    TextInputU32String(std::u32string const& text, std::string const& name);

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the text reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextCodePoint(int& cp) override;

private:
    char32_t const* m_pText;
    long long m_Count;
    long long m_Offset;
};
