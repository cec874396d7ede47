#pragma once

// A binary input over bytes written as hexadecimal digit pairs in a text (the
// form BinaryOutputToTextOutput prints in TextToBinaryHex). Everything that is
// not a hexadecimal digit (blanks, line ends, punctuation) is skipped. The
// text input is not owned.
#include "BinaryInput.h"
#include "BinaryOutputToTextOutput.h"

#include <cstdint>

class CTextInput;

class ZVLIB_API CBinaryInputFromTextInput : public CBinaryInput {
public:
    // The mode is kept for the caller; reading decodes hexadecimal pairs in
    // every mode.
    CBinaryInputFromTextInput(BinaryStringLength mode, CTextInput* text, TextToBinaryMode textMode);

    // Two digits a byte; throws EOFException when the digits run out.
    void Read(void* buffer, unsigned n) override;
    // True when no hexadecimal digit is left (the next one is pushed back).
    bool IsEOF() const override;
    unsigned Tell() const override { return m_Position; }
    // Rewinds the text and skips p bytes; false when the text ends first.
    bool Seek(unsigned p) override;

    TextToBinaryMode GetTextToBinaryMode() const { return m_TextMode; }

private:
    // The value of the next hexadecimal digit of the text; false at its end.
    bool NextDigit(int& value) const;

    TextToBinaryMode m_TextMode;
    CTextInput* m_pText;
    uint32_t m_Position;
};
