#pragma once

// A text output that turns each code point into the bytes of a chosen Unicode
// encoding and hands them to WriteBytes, which a subclass supplies (a file,
// a buffer). Can write the encoding's byte-order mark.
#include "TextEncoding.h"
#include "TextOutput.h"
#include "ZVPlatformExport.h"

#include <cstdint>

class ZVPLATFORM_API CTextOutputWithEncoding : public CTextOutput {
public:
    // Encoding UTF-16LE with byte-order mark.
    CTextOutputWithEncoding();
    ~CTextOutputWithEncoding() override;

    // Chooses the encoding; call it before the first character is written.
    void SetEncoding(TextEncoding encoding) { m_Encoding = encoding; }
    TextEncoding GetEncoding() const { return m_Encoding; }
    // Writes the byte-order mark of the current encoding through WriteBytes;
    // true when the encoding has none.
    bool WriteEncoding();

    // Encodes cp (UTF-8 without validation, UTF-16 with surrogate pairs from
    // U+10000 up) and passes its bytes to WriteBytes in one call; returns that
    // result. An unknown encoding value writes nothing and returns true.
    bool WriteCodePoint(int cp) override;
    // Stores n bytes; false when they could not be stored.
    virtual bool WriteBytes(uint8_t const* bytes, unsigned n) = 0;

protected:
    TextEncoding m_Encoding;
};
