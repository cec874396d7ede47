#pragma once

// A binary output that prints its bytes on a text output, 48 bytes a line, as
// upper-case hexadecimal (96 characters a line) or Base64 (64 a line).
#include <cstdint>

#include "BinaryOutput.h"

class CTextOutput;

enum TextToBinaryMode : int {
    TextToBinaryHex = 0,    // two upper-case hexadecimal digits a byte
    TextToBinaryBase64 = 1, // standard Base64
};

class ZVLIB_API BinaryOutputToTextOutput : public CBinaryOutput {
public:
    static constexpr unsigned LineBytes = 48;

    // The text output is not owned. With lineBreaks every line after the
    // first starts with a line end.
    BinaryOutputToTextOutput(BinaryStringLength mode, CTextOutput& text, TextToBinaryMode textMode, bool lineBreaks);

    // Always true.
    bool Write(void const* data, unsigned n) override;
    // Prints the partly filled last line, if any; called once after the last
    // Write.
    void FlushFinalOutput();

private:
    void PrintLine(unsigned char const* data, unsigned n);

    CTextOutput& m_Text;
    TextToBinaryMode m_Mode;
    bool m_LineBreaks;
    unsigned char m_Line[LineBytes];
    uint32_t m_LineFill = 0;
    uint32_t m_LinesPrinted = 0;
};
