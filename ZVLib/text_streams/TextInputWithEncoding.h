#pragma once

// A text input over a byte source whose encoding (UTF-8 or UTF-16 of either
// byte order) is told by a byte-order mark at its start. Concrete sources
// supply ReadNextByte, Tell and Seek in bytes.
#include "TextInput.h"

#include "TextEncoding.h"

class ZVLIB_API CTextInputWithEncoding : public CTextInput {
public:
    CTextInputWithEncoding();
    explicit CTextInputWithEncoding(std::string const& name);
    explicit CTextInputWithEncoding(CZVTextLocation const& start);

    // Reads a byte-order mark at the current position: FF FE selects UTF-16
    // little-endian, FE FF big-endian, EF BB BF UTF-8, and the input continues
    // after the mark. Without a complete mark the input goes back to where it
    // was and the encoding stays as it is.
    void ReadEncoding();
    void SetEncoding(TextEncoding encoding) { m_Encoding = encoding; }
    TextEncoding GetEncoding() const { return m_Encoding; }

    // Decodes the bytes: UTF-16 little-endian for encodings 2 and 4, big-endian
    // for 3 and 5, UTF-8 otherwise. Malformed UTF-8 gives U+FFFD; bytes that
    // run out inside a character end the input.
    bool ReadNextCodePoint(int& cp) override;
    // The next byte of the source; false at its end.
    virtual bool ReadNextByte(unsigned char& byte) = 0;

private:
    bool ReadUtf8(int& cp);
    bool ReadUtf16Unit(int& unit);

    TextEncoding m_Encoding;
};
