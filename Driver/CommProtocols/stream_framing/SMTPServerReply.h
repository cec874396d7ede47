#pragma once

// One SMTP server reply: one or more lines "CODE-text" CR LF ended by a line
// "CODE text" CR LF (or a code alone). ParseReply reads the lines from the
// start of a frame; the driver's transactions parse the frame that
// CommProtocolSMTPReply forwards again to decide success.
#include "CommProtocolsExport.h"

#include <vector>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API SMTPServerReply {
public:
    // The longest line, without CR LF.
    static constexpr unsigned int MaxLineLength = 512;

    class COMMPROTOCOLS_API ReplyLine {
    public:
        ReplyLine();
        // Stores the line's text (cut to MaxLineLength) and parses it.
        ReplyLine(char const* text, unsigned int length);

        // Derives the code (the leading decimal number; 0 when there is
        // none), the last-line flag (no '-' right after the number) and the
        // offset of the text after the code, its separator and white space.
        void ParseText();

        // The whole line, NUL-terminated.
        char const* GetText() const { return m_Text; }
        unsigned int GetLength() const { return m_Length; }
        bool IsLastLine() const { return m_bLastLine; }
        int GetReplyCode() const { return m_ReplyCode; }
        unsigned int GetTextOffset() const { return m_TextOffset; }
        // The text after the code.
        char const* GetReplyText() const { return m_Text + m_TextOffset; }

    private:
        char m_Text[MaxLineLength + 1];
        unsigned int m_Length = 0;
        bool m_bLastLine = false;
        int m_ReplyCode = 0;
        unsigned int m_TextOffset = 0;
    };

    // Parses the frame from offset 0 and appends its lines. consumed gets the
    // offset after the last byte examined: after the final line's LF when the
    // reply is complete, the position of the fault when it is malformed (a
    // line of more than 512 characters, or a CR not followed by LF).
    void ParseReply(IORxFrame const& frame, unsigned int& consumed);

    // True while nothing malformed has been seen.
    bool IsValidReply() const { return m_bValid; }
    // True once the last line of the reply has been read.
    bool IsCompleteReply() const { return m_bComplete; }
    // Valid, at least one line, and the last line's code from 200 to 399.
    bool IsReplySuccessCode() const;
    // Writes each line's full text to the log.
    void LogReplies(COutputLog* log) const;
    // Removes the lines.
    void Clear() { m_Lines.clear(); }
    std::vector<ReplyLine> const& GetReplies() const { return m_Lines; }

private:
    bool m_bValid = true;
    bool m_bComplete = false;
    std::vector<ReplyLine> m_Lines;
};
