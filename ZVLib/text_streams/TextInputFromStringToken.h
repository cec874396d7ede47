#pragma once

// Reads the content of a string-literal token ('...', "...", STRING#'...',
// WSTRING#"...", or raw %'...' / %"...") with its "$" escapes decoded: $$, $'
// and $" the character, $L/$N a line feed, $R a carriage return, $T a tab,
// $ and 2 hexadecimal digits (4 in a double-quoted, wide literal) a character
// code. A malformed escape ends the text there. The token is not owned and
// must outlive the input. Tell and Seek count bytes of the token's text.
#include "TextInput.h"

class CParseToken;

class ZVLIB_API CTextInputFromStringToken : public CTextInput {
public:
    // The location starts at the token's and advances over what is read.
    explicit CTextInputFromStringToken(CParseToken const& token);

    bool IsWide() const { return m_bWide; }
    bool IsRaw() const { return m_bRaw; }

    long long Tell() const override { return m_Position; }
    // Positions are kept within the content.
    void Seek(long long position) override;
    bool ReadNextCodePoint(int& cp) override;
    // The location is advanced while reading.
    void IncrementPosition(int cp) override;

private:
    // The next code point of the content, the location advanced over it.
    bool NextContentCodePoint(int& cp);

    CParseToken const* m_pToken;
    bool m_bWide;
    bool m_bRaw;
    long long m_Position;
    long long m_Start;
    long long m_End;
};
