#pragma once

// A text input over the bytes of a binary input, read from its current
// position: the text block of the binary encoding (or any encoded text). The
// text ends at a code point 0, which terminates a text block, and leaves the
// binary input just after it. Tell and Seek are the binary input's.
#include "TextInputWithEncoding.h"

class CBinaryInput;

class ZVLIB_API CTextInputFromBinaryInput : public CTextInputWithEncoding {
public:
    // Reads a byte-order mark; deletes input when destroyed if owns is set.
    CTextInputFromBinaryInput(CBinaryInput* input, bool owns);
    ~CTextInputFromBinaryInput() override;

    long long Tell() const override;
    // Positions are cut to 32 bits.
    void Seek(long long position) override;
    bool ReadNextCodePoint(int& cp) override;
    bool ReadNextByte(unsigned char& byte) override;

private:
    CBinaryInput* m_pInput;
    bool m_bOwns;
    // Set once the terminating 0 is read, so that reading on does not run
    // into the binary data behind the text; cleared by Seek.
    bool m_bEnded;
};
