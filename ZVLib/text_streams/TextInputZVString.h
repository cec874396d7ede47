#pragma once

// A text input over UTF-8 text in memory, read in place: the text must
// outlive the input. Malformed bytes read as U+FFFD. Tell and Seek count bytes.
#include "TextInput.h"

class ZVLIB_API TextInputZVString : public CTextInput {
public:
    // A zero-terminated text.
    TextInputZVString(char const* text, std::string const& name);
    TextInputZVString(char const* text, unsigned length, std::string const& name);
    TextInputZVString(std::string const& text, std::string const& name);

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the text reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextCodePoint(int& cp) override;

protected:
    std::string_view GetMemoryText() const override;

private:
    char const* m_pText;
    long long m_Length;
    long long m_Offset;
};
