#pragma once

// Text outputs that build a STRING (Utf8String) or WSTRING (Utf16String)
// value, so that any text printer of the system can produce one. The string
// starts with room for 32 units and doubles as it fills; it never grows past
// 65535 units: from the first code point that would pass that limit on,
// every write is refused.

#include "Utf8String.h"
#include "ZVLibExport.h"

#include "TextOutput.h"

class ZVLIB_API TextOutputToUtf8String : public CTextOutput {
public:
    TextOutputToUtf8String();
    // Frees a string that was not handed over.
    ~TextOutputToUtf8String() override;

    // Appends the UTF-8 form of cp; false once the string is full.
    bool WriteCodePoint(int cp) override;

    // Hands the string over (the caller frees it with Utf8StringFree). The
    // output keeps nothing and must not be written to afterwards.
    Utf8String* GetUtf8String();

private:
    unsigned m_Capacity;
    Utf8String* m_pUtf8String;
    bool m_bOverflow;
};

class ZVLIB_API TextOutputToUtf16String : public CTextOutput {
public:
    TextOutputToUtf16String();
    // Frees a string that was not handed over.
    ~TextOutputToUtf16String() override;

    // Appends the UTF-16 form of cp (a surrogate pair above U+FFFF); false
    // once the string is full.
    bool WriteCodePoint(int cp) override;

    // Hands the string over (the caller frees it with Utf16StringFree). The
    // output keeps nothing and must not be written to afterwards.
    Utf16String* GetUtf16String();

private:
    unsigned m_Capacity;
    Utf16String* m_pUtf16String;
    bool m_bOverflow;
};
