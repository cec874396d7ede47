#pragma once

// A text output that sends each finished line to a COutputLog as one
// information message. Indentation is two spaces per level. A last line that
// is never ended is not sent.
#include "TextOutput.h"
#include "ZVPlatformExport.h"

#include <cstdint>

class COutputLog;

class ZVPLATFORM_API CTextOutputToOutputLog : public CTextOutput {
public:
    // Bytes of text one line holds at most; longer lines are cut.
    static constexpr unsigned LineBufferSize = 512;

    // log is not owned and must outlive the output; null discards the lines.
    explicit CTextOutputToOutputLog(COutputLog* log);
    ~CTextOutputToOutputLog() override;

    // Appends the UTF-8 form of cp to the line; dropped when more than 508
    // bytes are already buffered. Always true.
    bool WriteCodePoint(int cp) override;
    // Sends the buffered line as an information message with code 0, empties
    // the buffer and moves the location to the next line. The line
    // termination setting is not used. Always true.
    bool WriteNewLine() override;

protected:
    // ASCII goes into the line as it is, the rest code point by code point
    // (an event line printed for every tag write went through the virtual
    // WriteCodePoint and the UTF-8 coder once per character).
    void WriteFormatted(char const* text, unsigned len, bool advance) override;

private:
    COutputLog* m_pLog;
    // The text and its terminator.
    char m_LineBuffer[LineBufferSize + 1];
    uint32_t m_LineLength;
};
