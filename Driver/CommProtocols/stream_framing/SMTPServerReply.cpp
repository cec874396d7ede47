/*
 * Turns the bytes of a received frame into reply lines and judges whether the server accepted the
 * command. ParseReply cuts the frame at each CR LF and hands the piece to a ReplyLine, whose
 * ParseText finds the code and whether more lines follow; the first line without a '-' after its
 * code ends the reply. Lines add up in m_Lines until Clear, while the valid and complete flags
 * start afresh with each ParseReply, so call that before asking for success.
 */
#include "SMTPServerReply.h"

#include "IORxFrame.h"
#include "OutputLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

SMTPServerReply::ReplyLine::ReplyLine()
{
    m_Text[0] = '\0';
}

SMTPServerReply::ReplyLine::ReplyLine(char const* text, unsigned int length)
{
    m_Length = std::min(length, MaxLineLength);
    std::memcpy(m_Text, text, m_Length);
    m_Text[m_Length] = '\0';
    ParseText();
}

// "250-SIZE" gives code 250, not last, text offset 4; "250 OK" gives 250, last, offset 4. An empty
// line gives code 0 and counts as last.
void SMTPServerReply::ReplyLine::ParseText()
{
    // The code is the leading decimal number as strtol reads it (leading
    // white space and a sign allowed), held to a plain range so that a long
    // run of digits cannot overflow; without digits the code is 0 and the
    // text starts at the beginning.
    unsigned int position = 0;
    while (position < m_Length && std::isspace(static_cast<unsigned char>(m_Text[position])))
        ++position;
    bool negative = false;
    if (position < m_Length && (m_Text[position] == '+' || m_Text[position] == '-')) {
        negative = m_Text[position] == '-';
        ++position;
    }
    unsigned int const digits = position;
    long code = 0;
    while (position < m_Length && m_Text[position] >= '0' && m_Text[position] <= '9') {
        code = std::min(code * 10 + (m_Text[position] - '0'), 99999L);
        ++position;
    }
    if (position == digits)
        position = 0;
    m_ReplyCode = static_cast<int>(negative ? -code : code);
    m_bLastLine = true;
    if (position < m_Length && m_Text[position] == '-') {
        m_bLastLine = false;
        ++position;
    }
    while (position < m_Length && std::isspace(static_cast<unsigned char>(m_Text[position])))
        ++position;
    m_TextOffset = position;
}

void SMTPServerReply::ParseReply(IORxFrame const& frame, unsigned int& consumed)
{
    m_bValid = true;
    m_bComplete = false;
    unsigned int const length = frame.GetLength();
    unsigned int position = 0;
    char line[MaxLineLength];
    for (;;) {
        unsigned int count = 0;
        while (position < length) {
            unsigned char const c = frame.GetUint8(position);
            if (c == '\r')
                break;
            // The CR test comes first, so a line of exactly 512 characters passes and only a 513th
            // is refused.
            if (count == MaxLineLength) {
                m_bValid = false;
                consumed = position;
                return;
            }
            line[count++] = static_cast<char>(c);
            ++position;
        }
        // The frame ended before a full CR LF: the reply stays valid but incomplete, and the
        // unfinished line is not stored.
        if (position + 1 >= length) {
            consumed = position;
            return;
        }
        if (frame.GetUint8(position + 1) != '\n') {
            m_bValid = false;
            consumed = position + 1;
            return;
        }
        position += 2;
        m_Lines.emplace_back(line, count);
        if (m_Lines.back().IsLastLine()) {
            m_bComplete = true;
            consumed = position;
            return;
        }
    }
}

bool SMTPServerReply::IsReplySuccessCode() const
{
    if (!m_bValid || m_Lines.empty())
        return false;
    int const code = m_Lines.back().GetReplyCode();
    // 3xx counts as success because SMTP uses it to ask for more, as 354 does after DATA.
    return code >= 200 && code <= 399;
}

void SMTPServerReply::LogReplies(COutputLog* log) const
{
    for (auto const& line : m_Lines)
        log->Print("%s", line.GetText());
}
