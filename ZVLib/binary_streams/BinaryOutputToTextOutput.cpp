/*
 * Turns a stream of bytes into lines of text, each holding LineBytes bytes except perhaps the
 * last. Write gathers bytes in m_Line across calls and prints a line as soon as it is full. The
 * remainder waits there for FlushFinalOutput, without which it would not be printed.
 */
#include "BinaryOutputToTextOutput.h"

#include <cstring>

#include "TextOutput.h"

BinaryOutputToTextOutput::BinaryOutputToTextOutput(BinaryStringLength mode, CTextOutput& text,
                                                   TextToBinaryMode textMode, bool lineBreaks)
    : CBinaryOutput(mode), m_Text(text), m_Mode(textMode), m_LineBreaks(lineBreaks)
{
}

bool BinaryOutputToTextOutput::Write(void const* data, unsigned n)
{
    unsigned char const* p = static_cast<unsigned char const*>(data);
    if (n == 0)
        return true;
    if (n < LineBytes - m_LineFill) {
        std::memcpy(m_Line + m_LineFill, p, n);
        m_LineFill += n;
        return true;
    }
    // With m_LineFill 40 and n 110, 8 bytes complete the line, two lines of 48 print straight from
    // data, and 6 bytes stay in m_Line.
    unsigned k = LineBytes - m_LineFill;
    std::memcpy(m_Line + m_LineFill, p, k);
    PrintLine(m_Line, LineBytes);
    p += k;
    n -= k;
    for (; n >= LineBytes; p += LineBytes, n -= LineBytes)
        PrintLine(p, LineBytes);
    std::memcpy(m_Line, p, n);
    m_LineFill = n;
    return true;
}

void BinaryOutputToTextOutput::FlushFinalOutput()
{
    if (m_LineFill > 0)
        PrintLine(m_Line, m_LineFill);
    m_LineFill = 0;
}

void BinaryOutputToTextOutput::PrintLine(unsigned char const* data, unsigned n)
{
    // The break goes before a line, so none follows the last one.
    if (m_LineBreaks && m_LinesPrinted > 0)
        m_Text.PrintLine();
    if (m_Mode == TextToBinaryBase64) {
        m_Text.PrintBase64(data, n);
    } else {
        static char const digits[] = "0123456789ABCDEF";
        char hex[LineBytes * 2 + 1];
        for (unsigned i = 0; i < n; ++i) {
            hex[2 * i] = digits[data[i] >> 4];
            hex[2 * i + 1] = digits[data[i] & 0x0F];
        }
        hex[2 * n] = '\0';
        m_Text.Print("%s", hex);
    }
    ++m_LinesPrinted;
}
