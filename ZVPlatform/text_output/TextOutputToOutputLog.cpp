#include "TextOutputToOutputLog.h"

#include "OutputLog.h"
#include "ZVUtf8.h"

namespace {

// A code point is taken while no more than this many bytes are buffered, so
// that its up to four bytes still fit.
constexpr uint32_t MaxBufferedBeforeCodePoint = CTextOutputToOutputLog::LineBufferSize - 4;

} // namespace

CTextOutputToOutputLog::CTextOutputToOutputLog(COutputLog* log) : m_pLog(log), m_LineBuffer{}, m_LineLength(0)
{
    SetIndentCharacters(' ', 2);
}

CTextOutputToOutputLog::~CTextOutputToOutputLog() = default;

bool CTextOutputToOutputLog::WriteCodePoint(int cp)
{
    if (m_LineLength > MaxBufferedBeforeCodePoint)
        return true;
    m_LineLength += zv_encode_utf8(cp, reinterpret_cast<uint8_t*>(m_LineBuffer + m_LineLength));
    return true;
}

void CTextOutputToOutputLog::WriteFormatted(char const* text, unsigned len, bool advance)
{
    char const* p = text;
    char const* const end = text + len;
    while (p < end) {
        auto const byte = static_cast<unsigned char>(*p);
        if (byte != 0 && byte < 0x80) {
            // As WriteCodePoint stores it: one byte, dropped past the limit.
            if (m_LineLength <= MaxBufferedBeforeCodePoint)
                m_LineBuffer[m_LineLength++] = static_cast<char>(byte);
            if (advance)
                m_Location.IncrementByCodePoint(byte);
            ++p;
            continue;
        }
        int const cp = zv_codepoint_from_zvchar(p, end);
        WriteCodePoint(cp);
        if (advance)
            m_Location.IncrementByCodePoint(cp);
    }
}

bool CTextOutputToOutputLog::WriteNewLine()
{
    m_LineBuffer[m_LineLength] = '\0';
    if (m_pLog != nullptr)
        m_pLog->AppendMessage(COutputLog::LogTypeInformation, 0, m_LineBuffer, m_LineLength);
    m_LineLength = 0;
    m_Location.IncrementByCodePoint('\n');
    return true;
}
