#pragma once

// A text input over encoded bytes in memory, read in place (the bytes must
// outlive the input). The constructors read a byte-order mark. Tell and Seek
// count bytes from the first byte (the mark included).
#include "TextInputWithEncoding.h"

class ZVLIB_API TextInputFromRawData : public CTextInputWithEncoding {
public:
    TextInputFromRawData(unsigned char const* data, unsigned length);
    TextInputFromRawData(unsigned char const* data, unsigned length, std::string const& name);
    TextInputFromRawData(unsigned char const* data, unsigned length, CZVTextLocation const& start);

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the data reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextByte(unsigned char& byte) override;

private:
    unsigned char const* m_pData;
    long long m_Length;
    long long m_Offset;
};
