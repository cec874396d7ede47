#pragma once

// A text input over a length-prefixed Utf8String, read in place (the string
// must outlive the input). Decoding is strict: a malformed sequence ends the
// input. Tell and Seek count bytes.
#include "TextInput.h"

struct Utf8String;

class ZVLIB_API CTextInputUtf8 : public CTextInput {
public:
    // A null string reads as empty.
    explicit CTextInputUtf8(Utf8String const* text);

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the text reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextCodePoint(int& cp) override;

private:
    Utf8String const* m_pText;
    long long m_Offset;
};
