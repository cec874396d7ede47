#pragma once

// A text input over the bytes of a BinaryOutputBuffer, read from its start.
// The buffer is not owned and must outlive the input. The text ends at a code
// point 0, as a text block of the binary encoding does. Tell and Seek count
// bytes of the buffer.
#include "TextInputWithEncoding.h"

#include "BinaryInputFromBinaryOutputBuffer.h"

class BinaryOutputBuffer;

class ZVLIB_API CTextInputFromBinaryOutputBuffer : public CTextInputWithEncoding {
public:
    // Reads a byte-order mark.
    explicit CTextInputFromBinaryOutputBuffer(BinaryOutputBuffer* buffer);

    long long Tell() const override;
    // Positions are cut to 32 bits.
    void Seek(long long position) override;
    bool ReadNextCodePoint(int& cp) override;
    bool ReadNextByte(unsigned char& byte) override;

private:
    CBinaryInputFromBinaryOutputBuffer m_Reader;
    // Set once the terminating 0 is read; cleared by Seek.
    bool m_bEnded;
};
