#include "OutputLog.h"

#include "TextOutput.h"
#include "ZVString.h"

#include <cctype>
#include <cstring>
#include <cwchar>

namespace {

// A dump or listing line is at most this long (with its terminator).
constexpr unsigned DataLineSize = 160;
// The longest prefix PrefixedPrintVA keeps, so that the text after it always
// has room.
constexpr unsigned MaxPrefixLength = 206;
// Expanded columns per message of a numbered line.
constexpr unsigned MultilineChunkColumns = 250;

// Appends "fmt" to a fixed line buffer, never past its end.
class LineBuilder {
public:
    LineBuilder(char* buffer, unsigned size) : m_pBuffer(buffer), m_Size(size), m_Length(0)
    {
        m_pBuffer[0] = '\0';
    }

    void Append(char const* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_Length + 1 >= m_Size)
            return;
        va_list args;
        va_start(args, fmt);
        unsigned const n = zv_vsprintf(m_pBuffer + m_Length, m_Size - m_Length, fmt, args);
        va_end(args);
        if (n == ZV_SPRINTF_TRUNCATED)
            m_Length = m_Size - 1;
        else if (n == ZV_SPRINTF_ENCODING_ERROR)
            m_pBuffer[m_Length] = '\0';
        else
            m_Length += n;
    }

    void AppendChar(char c)
    {
        if (m_Length + 1 >= m_Size)
            return;
        m_pBuffer[m_Length++] = c;
        m_pBuffer[m_Length] = '\0';
    }

    unsigned Length() const { return m_Length; }

private:
    char* m_pBuffer;
    unsigned m_Size;
    unsigned m_Length;
};

// The hex part of a dump line for k (0..16) bytes: " XX" per byte with an
// extra blank before the ninth, blanks for the missing bytes, then the bytes
// as characters ("." for those that do not print).
void AppendHexPart(LineBuilder& line, uint8_t const* bytes, unsigned k)
{
    for (unsigned i = 0; i < k; ++i) {
        if (i == 8)
            line.AppendChar(' ');
        line.Append(" %02X", unsigned(bytes[i]));
    }
    for (unsigned i = k; i < 16; ++i)
        line.Append("   ");
    if (k < 8)
        line.AppendChar(' ');
    line.AppendChar(' ');
    for (unsigned i = 0; i < k; ++i)
        line.AppendChar(isprint(bytes[i]) ? char(bytes[i]) : '.');
}

} // namespace

// ---------------------------------------------------------------------------
// COutputLog

COutputLog::~COutputLog() = default;

void COutputLog::Print(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PrintVA(LogTypeInformation, 0, fmt, args);
    va_end(args);
}

void COutputLog::PrintInfoVA(char const* fmt, va_list args)
{
    PrintVA(LogTypeInformation, 0, fmt, args);
}

void COutputLog::PrintWarning(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PrintVA(LogTypeWarning, 0, fmt, args);
    va_end(args);
}

void COutputLog::PrintWarningVA(char const* fmt, va_list args)
{
    PrintVA(LogTypeWarning, 0, fmt, args);
}

void COutputLog::PrintError(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PrintVA(LogTypeError, 0, fmt, args);
    va_end(args);
}

void COutputLog::PrintErrorVA(char const* fmt, va_list args)
{
    PrintVA(LogTypeError, 0, fmt, args);
}

void COutputLog::PrintError(int code, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PrintVA(LogTypeError, code, fmt, args);
    va_end(args);
}

void COutputLog::PrintVA(LogType type, int code, char const* fmt, va_list args)
{
    char buffer[MessageBufferSize];
    unsigned length = zv_vsprintf(buffer, sizeof buffer, fmt, args);
    if (length == ZV_SPRINTF_ENCODING_ERROR)
        return;
    if (length == ZV_SPRINTF_TRUNCATED) {
        memcpy(buffer + MessageBufferSize - 4, "...", 3);
        length = MessageBufferSize - 1;
    }
    AppendMessage(type, code, buffer, length);
}

void COutputLog::PrintString(std::string const& text)
{
    AppendMessage(LogTypeInformation, 0, text.data(), unsigned(text.size()));
}

void COutputLog::PrefixedPrintVA(LogType type, char const* prefix, unsigned prefixLength,
                                 char const* fmt, va_list args)
{
    char buffer[MessageBufferSize];
    unsigned used = 0;
    unsigned textRoom = MessageBufferSize - 2;
    if (prefix && prefixLength > 0) {
        unsigned const n = prefixLength < MaxPrefixLength ? prefixLength : MaxPrefixLength;
        memcpy(buffer, prefix, n);
        buffer[n] = ':';
        buffer[n + 1] = ' ';
        used = n + 2;
        textRoom = MessageBufferSize - 2 - n;
    }
    unsigned const length = zv_vsprintf_with_elipsis(buffer + used, textRoom, fmt, args);
    if (length == ZV_SPRINTF_ENCODING_ERROR)
        return;
    AppendMessage(type, 0, buffer, used + length);
}

void COutputLog::PrefixedPrintInfoVA(char const* prefix, unsigned prefixLength, char const* fmt,
                                     va_list args)
{
    PrefixedPrintVA(LogTypeInformation, prefix, prefixLength, fmt, args);
}

void COutputLog::PrefixedPrintWarningVA(char const* prefix, unsigned prefixLength, char const* fmt,
                                        va_list args)
{
    PrefixedPrintVA(LogTypeWarning, prefix, prefixLength, fmt, args);
}

void COutputLog::PrefixedPrintErrorVA(char const* prefix, unsigned prefixLength, char const* fmt,
                                      va_list args)
{
    PrefixedPrintVA(LogTypeError, prefix, prefixLength, fmt, args);
}

void COutputLog::PrintData(char const* title, unsigned n, uint8_t const* bytes)
{
    if (!title)
        title = "";
    char buffer[DataLineSize];
    if (n <= 16) {
        LineBuilder line(buffer, sizeof buffer);
        line.Append("%s %2u bytes:", title, n);
        AppendHexPart(line, bytes, n);
        AppendMessage(LogTypeInformation, 0, buffer, line.Length());
        return;
    }
    {
        LineBuilder line(buffer, sizeof buffer);
        line.Append("%s %u bytes", title, n);
        AppendMessage(LogTypeInformation, 0, buffer, line.Length());
    }
    for (unsigned offset = 0; offset < n; offset += 16) {
        unsigned const k = n - offset < 16 ? n - offset : 16;
        LineBuilder line(buffer, sizeof buffer);
        line.Append("%04X ", offset);
        AppendHexPart(line, bytes + offset, k);
        AppendMessage(LogTypeInformation, 0, buffer, line.Length());
    }
}

void COutputLog::PrintMultilineString(char const* heading, char const* text, unsigned length)
{
    if (heading)
        Print("%s", heading);
    if (!text)
        return;
    // Separators are looked for within length only, so an unterminated text
    // is never read past its end.
    char const* p = text;
    char const* const end = text + length;
    int number = 1;
    while (p < end) {
        char const* const lf = static_cast<char const*>(memchr(p, '\n', size_t(end - p)));
        if (!lf)
            break;
        PrintLineFromMultilineString(number++, p, unsigned(lf - p));
        p = lf + 1;
    }
    if (p < end)
        PrintLineFromMultilineString(number, p, unsigned(end - p));
}

void COutputLog::PrintLineFromMultilineString(int number, char const* line, unsigned length)
{
    // The expanded line is built chunk by chunk in a fixed buffer; a line
    // that needs more than one chunk goes out as "<n>a:", "<n>b:", ...
    char chunk[MultilineChunkColumns + 1];
    unsigned chunkLength = 0;
    unsigned column = 0;
    unsigned chunksSent = 0;

    auto sendChunk = [&]() {
        chunk[chunkLength] = '\0';
        Print("%3d%lc:%s", number, wint_t(L'a' + chunksSent), chunk);
        ++chunksSent;
        chunkLength = 0;
    };
    auto put = [&](char c) {
        if (chunkLength == MultilineChunkColumns)
            sendChunk();
        chunk[chunkLength++] = c;
        ++column;
    };

    for (unsigned i = 0; i < length; ++i) {
        char const c = line[i];
        if (c == '\t') {
            put('.');
            while (column % 4 != 0)
                put(' ');
        } else if (c != '\r') {
            put(c);
        }
    }

    if (chunksSent == 0) {
        chunk[chunkLength] = '\0';
        Print("%3d:%s", number, chunk);
    } else if (chunkLength > 0) {
        sendChunk();
    }
}

// ---------------------------------------------------------------------------
// Sinks

void COutputLogNull::Clear()
{
}

void COutputLogNull::AppendMessage(LogType, int, char const*, unsigned)
{
}

void COutputLogToString::Clear()
{
    m_LogText.clear();
}

void COutputLogToString::AppendMessage(LogType, int, char const* text, unsigned length)
{
    m_LogText.append(text, length);
    m_LogText.push_back('\n');
}

void COutputLogToString::GetFirstLine(std::string& out) const
{
    std::string::size_type const lf = m_LogText.find('\n');
    if (lf != std::string::npos)
        out.assign(m_LogText, 0, lf);
}

COutputLogToTextOutput::COutputLogToTextOutput(CTextOutput& target) : m_Target(target)
{
}

void COutputLogToTextOutput::Clear()
{
}

void COutputLogToTextOutput::AppendMessage(LogType, int, char const* text, unsigned length)
{
    m_Target.PrintLine("%.*s", int(length), text);
}

void COutputLogToRawList::Clear()
{
    m_Entries.clear();
}

void COutputLogToRawList::AppendMessage(LogType type, int code, char const* text, unsigned length)
{
    m_Entries.emplace_back(type, code, std::string(text, length));
}

COutputLogToRawList::LogEntry const* COutputLogToRawList::GetFirstEntry() const
{
    return m_Entries.empty() ? nullptr : &m_Entries.front();
}

void COutputLogToRawList::InsertMessageAtFront(char const* fmt, ...)
{
    char buffer[MessageBufferSize];
    va_list args;
    va_start(args, fmt);
    unsigned const length = zv_vsprintf_with_elipsis(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (length == ZV_SPRINTF_ENCODING_ERROR)
        return;
    m_Entries.emplace_front(LogTypeInformation, 0, std::string(buffer, length));
}

void COutputLogToRawList::ForwardOutputLog(COutputLog* log) const
{
    if (!log)
        return;
    for (LogEntry const& entry : m_Entries)
        log->AppendMessage(entry.m_Type, entry.m_Code, entry.m_Text.data(), unsigned(entry.m_Text.size()));
}

void COutputLogToRawList::ForwardOutputLog(CTextOutput* out) const
{
    if (!out)
        return;
    for (LogEntry const& entry : m_Entries)
        out->PrintLine("%s", entry.m_Text.c_str());
}

void COutputLogToRawList::GetConsolidatedOutputLogText(std::string& out) const
{
    out.clear();
    AppendLogToString(out);
}

void COutputLogToRawList::AppendLogToString(std::string& out) const
{
    std::string::size_type total = out.size();
    for (LogEntry const& entry : m_Entries)
        total += entry.m_Text.size() + 1;
    out.reserve(total);
    for (LogEntry const& entry : m_Entries) {
        out += entry.m_Text;
        out += '\n';
    }
}

bool COutputLogToRawList::operator==(COutputLogToRawList const& other) const
{
    if (m_Entries.size() != other.m_Entries.size())
        return false;
    auto b = other.m_Entries.begin();
    for (auto a = m_Entries.begin(); a != m_Entries.end(); ++a, ++b)
        if (a->m_Type != b->m_Type || a->m_Code != b->m_Code || a->m_Text != b->m_Text)
            return false;
    return true;
}
