/*
 * Turns values, formatted text and string literals into code points and sends them out one at a
 * time through WriteCodePoint. Calls such as Print and PrintChars first let IndentNewLine add the
 * indentation when m_Location is at the start of a line, while WriteString and the PrintLine
 * without arguments go straight to the output. Formatted text is built whole in one buffer kept by
 * the object, which FormatText enlarges as needed, and is then decoded and written by
 * WriteFormatted. m_Location ties the calls together: line ends and indentation move it on, and
 * the next call reads it to decide whether to indent.
 */
#include "TextOutput.h"

#include "UnicodeCharacter.h"
#include "ZVString.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// Largest format buffer the output grows to; a text that would need more is
// cut. Far beyond any line the system writes, it only keeps a runaway format
// from exhausting memory.
constexpr uint32_t MaxFormatBufferSize = 0x40000000u;

char const g_Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// NaN, the infinities and zero by name; any other value formatted with the
// exponent format fmt and rendered by PrintFloatingPointString.
void PrintFloating(CTextOutput& out, double value, char const* fmt)
{
    if (std::isnan(value)) {
        out.Print("NaN");
    } else if (std::isinf(value)) {
        out.Print(value > 0 ? "+Infinity" : "-Infinity");
    } else if (value == 0) {
        // Negative zero compares equal to 0 as well, so it loses its sign here.
        out.PrintChar('0');
    } else {
        char text[64];
        zv_sprintf(text, sizeof text, fmt, value);
        out.PrintFloatingPointString(text);
    }
}

// The fields of t in the local time of zone, and its year as four digits
// ("****" above 9999) in year.
CZVTimestamp::TimestampStruct LocalTimeParts(CZVTimeZone const* zone, long long t, char (&year)[16])
{
    CZVTimestamp local(t);
    local.ToLocalTime(zone);
    CZVTimestamp::TimestampStruct ts;
    local.GetTimestampStruct(ts);
    // Copies the terminator too, so year is a complete string even when the formatting below is
    // skipped.
    memcpy(year, "****", 5);
    if (ts.Year <= 9999)
        zv_sprintf(year, sizeof year, "%04u", ts.Year);
    return ts;
}

} // namespace

CTextOutput::CTextOutput()
    : m_LineTermination(TextLineTerminationCRLF),
      m_IndentLevel(0),
      m_IndentCharacter('\t'),
      m_IndentCount(1),
      m_pFormatBuffer(new char[FormatBufferStep]),
      m_FormatBufferSize(FormatBufferStep)
{
    // FormatText may measure the buffer with strlen, so it holds a terminated string from the
    // start.
    m_pFormatBuffer[0] = '\0';
}

CTextOutput::~CTextOutput()
{
    delete[] m_pFormatBuffer;
}

bool CTextOutput::WriteNewLine()
{
    switch (m_LineTermination) {
    case TextLineTerminationCR:
        if (!WriteCodePoint('\r'))
            return false;
        break;
    case TextLineTerminationCRLF:
        if (!WriteCodePoint('\r') || !WriteCodePoint('\n'))
            return false;
        break;
    case TextLineTerminationNEL:
        if (!WriteCodePoint(0x85))
            return false;
        break;
    case TextLineTerminationLS:
        if (!WriteCodePoint(0x2028))
            return false;
        break;
    case TextLineTerminationPS:
        if (!WriteCodePoint(0x2029))
            return false;
        break;
    default:
        if (!WriteCodePoint('\n'))
            return false;
        break;
    }
    // Counted as one '\n' whatever was written, so CR LF is a single line end for the location. A
    // failed write returns earlier and leaves the location alone.
    m_Location.IncrementByCodePoint('\n');
    return true;
}

void CTextOutput::IndentNewLine()
{
    // The indentation written below moves the column away from 0, so a second call on the same
    // line adds nothing.
    if (m_Location.GetCharacterCount() != 0 || m_IndentLevel <= 0)
        return;
    int const cp = static_cast<unsigned char>(m_IndentCharacter);
    // Level 3 with 4 characters per level gives 12. The product is taken in 64 bits because a
    // large level and count could wrap in 32.
    uint64_t const n = uint64_t(uint32_t(m_IndentLevel)) * m_IndentCount;
    for (uint64_t i = 0; i < n; ++i) {
        WriteCodePoint(cp);
        m_Location.IncrementByCodePoint(cp);
    }
}

void CTextOutput::SetIndentCharacters(char c, unsigned count)
{
    m_IndentCharacter = c;
    m_IndentCount = count;
}

bool CTextOutput::WriteString(char const* text, unsigned len)
{
    char const* p = text;
    char const* const end = text + len;
    while (p < end) {
        int const cp = zv_codepoint_from_zvchar(p, end);
        // Line ends in the text are normalised: '\n' becomes the chosen termination and '\r' is
        // dropped, so "a\r\nb" yields one line end and a lone '\r' vanishes.
        if (cp == '\n') {
            if (!WriteNewLine())
                return false;
        } else if (cp != '\r') {
            if (!WriteCodePoint(cp))
                return false;
        }
    }
    return true;
}

bool CTextOutput::WriteString(std::string const& text)
{
    return WriteString(text.data(), unsigned(text.size()));
}

bool CTextOutput::WriteCodePoints(unsigned n, int cp)
{
    for (unsigned i = 0; i < n; ++i)
        if (!WriteCodePoint(cp))
            return false;
    return true;
}

int CTextOutput::FormatText(char const* fmt, va_list args)
{
    for (;;) {
        va_list copy;
        // Formatting uses up a va_list, so each pass and the measuring below work on a fresh copy
        // and leave args intact for the next round.
        va_copy(copy, args);
        unsigned const result = zv_vsprintf(m_pFormatBuffer, m_FormatBufferSize, fmt, copy);
        va_end(copy);
        if (result == ZV_SPRINTF_ENCODING_ERROR) {
            // Leaves an empty string rather than a half-formatted one; the caller recognises the
            // error by the returned value.
            m_pFormatBuffer[0] = '\0';
            return int(result);
        }
        if (result != ZV_SPRINTF_TRUNCATED)
            return int(result);

        // The text was cut: grow in steps of 512 bytes until it fits. Asking
        // for the length first takes all the steps in one allocation.
        va_copy(copy, args);
        int const needed = vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        // Growing by at least one step makes sure that each pass has more room than the last, even
        // if the two formatting functions disagree about the length.
        uint64_t newSize = uint64_t(m_FormatBufferSize) + FormatBufferStep;
        if (needed >= 0) {
            // Adds the terminator and rounds up to whole steps: with steps of 512, a text of 1300
            // characters needs 1301 bytes and gets 1536.
            uint64_t const fit = (uint64_t(needed) + 1 + FormatBufferStep - 1) / FormatBufferStep * FormatBufferStep;
            if (fit > newSize)
                newSize = fit;
        }
        if (needed < 0 || newSize > MaxFormatBufferSize)
            return int(strlen(m_pFormatBuffer)); // keep what fitted
        // Allocated before the old buffer is deleted, so the object still owns a valid buffer if
        // new throws.
        char* const buffer = new char[newSize];
        buffer[0] = '\0';
        delete[] m_pFormatBuffer;
        m_pFormatBuffer = buffer;
        m_FormatBufferSize = uint32_t(newSize);
    }
}

void CTextOutput::WriteFormatted(char const* text, unsigned len, bool advance)
{
    char const* p = text;
    char const* const end = text + len;
    while (p < end) {
        int const cp = zv_codepoint_from_zvchar(p, end);
        WriteCodePoint(cp);
        if (advance)
            m_Location.IncrementByCodePoint(cp);
    }
}

void CTextOutput::WriteEscape(char const* text)
{
    int n = 0;
    // The bytes are written without decoding, so the text must be plain ASCII, as the quotes and $
    // sequences passed in here are.
    for (; text[n] != '\0'; ++n)
        WriteCodePoint(static_cast<unsigned char>(text[n]));
    m_Location.IncrementByOffset(n);
}

bool CTextOutput::PrintFormatted(char const* fmt, va_list args, bool advance)
{
    // Formatting comes before any output, so a text that cannot be encoded leaves no trace, not
    // even indentation.
    int const length = FormatText(fmt, args);
    if (unsigned(length) == ZV_SPRINTF_ENCODING_ERROR)
        return false;
    IndentNewLine();
    WriteFormatted(m_pFormatBuffer, unsigned(length), advance);
    return true;
}

void CTextOutput::Print(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PrintFormatted(fmt, args, true);
    va_end(args);
}

void CTextOutput::PrintLine(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The text does not advance the location, since the line end follows at once. If formatting
    // fails, the line end is left out too.
    bool const written = PrintFormatted(fmt, args, false);
    va_end(args);
    if (written)
        WriteNewLine();
}

void CTextOutput::PrintLine()
{
    // No indentation here, so an empty line has no trailing blanks; PrintLine("") would write
    // them.
    WriteNewLine();
}

void CTextOutput::PrintChar(char c)
{
    IndentNewLine();
    // Through unsigned char, a byte above 0x7F becomes a code point from 0x80 to 0xFF instead of a
    // negative number.
    WriteCodePoint(static_cast<unsigned char>(c));
}

void CTextOutput::PrintChars(unsigned n, char c)
{
    // Comes before the loop, so a count of 0 at the start of a line still writes the indentation.
    IndentNewLine();
    int const cp = static_cast<unsigned char>(c);
    for (unsigned i = 0; i < n; ++i) {
        WriteCodePoint(cp);
        m_Location.IncrementByCodePoint(cp);
    }
}

void CTextOutput::PrintFloat(float value)
{
    // Seven significant digits hide the noise of widening to double: 0.1f is about 0.100000001490
    // as a double, yet becomes "1.000000e-01" and prints as 0.1.
    PrintFloating(*this, double(value), "%.6e");
}

void CTextOutput::PrintDouble(double value)
{
    PrintFloating(*this, value, "%.14e");
}

void CTextOutput::PrintFloatingPointString(char const* text)
{
    // Rewrites the output of an e format in its shortest readable form by moving characters,
    // without converting the number again. Exponents from -4 to 6 are written out in full, others
    // keep the exponent; text without a '.' followed by an 'e' passes unchanged.
    char const* const dot = strchr(text, '.');
    char const* const e = strchr(text, 'e');
    if (!dot || !e || e < dot) {
        for (char const* p = text; *p; ++p)
            PrintChar(*p);
        return;
    }

    char const* digits = text; // the integer digits, after any sign
    bool const negative = *digits == '-';
    if (*digits == '-' || *digits == '+')
        ++digits;
    char const* const fraction = dot + 1;
    // Trailing zeros are dropped: "1.500000e+00" keeps one fraction digit and prints 1.5,
    // "2.000000e+00" keeps none and prints 2.
    unsigned fractionLength = unsigned(e - fraction);
    while (fractionLength > 0 && fraction[fractionLength - 1] == '0')
        --fractionLength;
    long const exponent = strtol(e + 1, nullptr, 10);

    auto printRange = [this](char const* from, char const* to) {
        for (; from < to; ++from)
            PrintChar(*from);
    };
    // The sign and integer digits, then "." and the kept fraction digits when
    // any are left (the mantissa without a trailing ".").
    auto printMantissa = [&]() {
        printRange(text, dot);
        if (fractionLength > 0) {
            PrintChar('.');
            printRange(fraction, fraction + fractionLength);
        }
    };

    if (exponent == 0) {
        printMantissa();
    } else if (exponent >= 1 && exponent <= 6) {
        // Moves the point right by exponent digits, filling with zeros once the fraction runs out:
        // "1.234500e+02" prints 1, 23, then .45, giving 123.45, and "5.000000e+03" gives 5000.
        printRange(text, dot);
        for (long i = 0; i < exponent; ++i) {
            if (unsigned(i) < fractionLength)
                PrintChar(fraction[i]);
            else
                PrintChars(1, '0');
        }
        if (fractionLength > unsigned(exponent)) {
            PrintChar('.');
            printRange(fraction + exponent, fraction + fractionLength);
        }
    } else if (exponent >= -4 && exponent <= -1) {
        // The sign has to come before the added "0.", so it is printed apart from the digits.
        // "-2.500000e-03" gives -0. then two zeros, 2 and 5: -0.0025.
        if (negative)
            PrintChar('-');
        PrintChar('0');
        PrintChar('.');
        PrintChars(unsigned(-exponent - 1), '0');
        printRange(digits, dot);
        printRange(fraction, fraction + fractionLength);
    } else {
        printMantissa();
        // The exponent is copied as formatted, so "1.500000e+07" prints 1.5e+07.
        printRange(e, e + strlen(e));
    }
}

void CTextOutput::PrintDate(CZVTimeZone const* zone, long long t)
{
    char year[16];
    CZVTimestamp::TimestampStruct const ts = LocalTimeParts(zone, t, year);
    Print("%s-%02u-%02u", year, ts.Month, ts.Day);
}

void CTextOutput::PrintDateAndTime(CZVTimeZone const* zone, long long t, char sep)
{
    char year[16];
    CZVTimestamp::TimestampStruct const ts = LocalTimeParts(zone, t, year);
    // Fields are padded with zeros to a fixed width: hour 7, minute 5, second 9 and millisecond 40
    // give 07:05:09.040.
    Print("%s-%02u-%02u%c%02u:%02u:%02u.%03u", year, ts.Month, ts.Day, sep, ts.Hour, ts.Minute,
          ts.Second, ts.Millisecond);
}

void CTextOutput::Print61131String(std::string const& text, bool wide)
{
    Print61131String(text.data(), unsigned(text.size()), wide);
}

void CTextOutput::Print61131String(char const* text, unsigned len, bool wide)
{
    char const quote = wide ? '"' : '\'';
    char const quoteText[2] = {quote, '\0'};
    IndentNewLine();
    WriteEscape(quoteText);
    for (unsigned i = 0; i < len; ++i) {
        unsigned char const b = static_cast<unsigned char>(text[i]);
        // Just the quote that encloses the literal needs the $; the other kind passes through as a
        // printable character.
        if (b == static_cast<unsigned char>(quote) || b == '$') {
            char const escape[3] = {'$', char(b), '\0'};
            WriteEscape(escape);
        } else if (b == '\t') {
            WriteEscape("$t");
        } else if (b == '\n') {
            WriteEscape("$n");
        } else if (b == '\r') {
            // Works on single bytes without decoding them, and for bytes above 126 the answer
            // depends on the C locale in force.
            WriteEscape("$r");
        } else if (iswprint(b)) {
            WriteCodePoint(b);
        } else {
            char escape[8];
            // A wide literal takes four hex digits per character and a narrow one two, so byte 7
            // becomes $0007 or $07.
            zv_sprintf(escape, sizeof escape, wide ? "$%04X" : "$%02X", unsigned(b));
            WriteEscape(escape);
        }
    }
    WriteEscape(quoteText);
}

void CTextOutput::Print61131String(uint8_t const* utf8, unsigned len)
{
    IndentNewLine();
    WriteEscape("'");
    uint8_t const* p = utf8;
    uint8_t const* const end = utf8 + len;
    while (p < end) {
        Print61131CodePoint(zv_decode_utf8(p, end), false);
    }
    WriteEscape("'");
}

void CTextOutput::Print61131String(uint16_t const* utf16, unsigned len)
{
    IndentNewLine();
    WriteEscape("\"");
    uint16_t const* p = utf16;
    uint16_t const* const end = utf16 + len;
    while (p < end) {
        Print61131CodePoint(zv_decode_utf16(p, end), true);
    }
    WriteEscape("\"");
}

void CTextOutput::Print61131String(UnicodeCharacter const* text, unsigned n)
{
    IndentNewLine();
    WriteEscape("'");
    for (unsigned i = 0; i < n; ++i)
        Print61131CodePoint(text[i].GetCodePoint(), false);
    WriteEscape("'");
}

void CTextOutput::Print61131CodePoint(int cp, bool wide)
{
    // 127 is left to the code below, where it is escaped unless IsPrintable accepts it.
    if (cp <= 126) {
        PrintCodePoint00ToFF(cp, wide);
        return;
    }
    if (cp < 0x10000 && UnicodeCharacter(cp).IsPrintable()) {
        WriteCodePoint(cp);
        return;
    }
    // Escaped unit by unit: the UTF-16 units of a WSTRING, the UTF-8 bytes of
    // a STRING.
    char escape[8];
    if (wide) {
        uint16_t units[2];
        // U+1F600 becomes two units here, $D83D$DE00; the narrow branch writes its four bytes as
        // $F0$9F$98$80.
        unsigned const n = zv_encode_utf16(cp, units);
        for (unsigned i = 0; i < n; ++i) {
            zv_sprintf(escape, sizeof escape, "$%04X", unsigned(units[i]));
            WriteEscape(escape);
        }
    } else {
        uint8_t bytes[4];
        unsigned const n = zv_encode_utf8(cp, bytes);
        for (unsigned i = 0; i < n; ++i) {
            zv_sprintf(escape, sizeof escape, "$%02X", unsigned(bytes[i]));
            WriteEscape(escape);
        }
    }
}

void CTextOutput::PrintCodePoint00ToFF(int cp, bool wide)
{
    // These four are escaped alike in both kinds of literal, so they are settled before the quote
    // and the number of hex digits depend on wide.
    switch (cp) {
    case '$':
        WriteEscape("$$");
        return;
    case '\t':
        WriteEscape("$t");
        return;
    case '\n':
        WriteEscape("$n");
        return;
    case '\r':
        WriteEscape("$r");
        return;
    default:
        break;
    }
    char escape[16];
    if (wide) {
        if (cp == '"') {
            WriteEscape("$\"");
        } else if ((cp >= 32 && cp <= 126) || cp > 160) {
            WriteCodePoint(cp);
        } else {
            zv_sprintf(escape, sizeof escape, "$%04X", unsigned(cp));
            WriteEscape(escape);
        }
    } else {
        if (cp == '\'') {
            WriteEscape("$'");
        } else if (cp >= 32 && cp <= 126) {
            WriteCodePoint(cp);
        } else {
            zv_sprintf(escape, sizeof escape, "$%02X", unsigned(cp));
            WriteEscape(escape);
        }
    }
}

void CTextOutput::PrintSQLStringLiteral(std::string const& text)
{
    IndentNewLine();
    WriteEscape("'");
    char const* p = text.data();
    char const* const end = p + text.size();
    while (p < end) {
        int const cp = zv_codepoint_from_zvchar(p, end);
        // A quote inside the literal is doubled, so it's becomes 'it''s'. Other characters, line
        // ends included, go out unchanged.
        if (cp == '\'')
            WriteEscape("''");
        else
            WriteCodePoint(cp);
    }
    WriteEscape("'");
}

void CTextOutput::PrintSQLStringLiteral(uint16_t const* utf16, unsigned len)
{
    IndentNewLine();
    WriteEscape("'");
    uint16_t const* p = utf16;
    uint16_t const* const end = utf16 + len;
    while (p < end) {
        int const cp = zv_decode_utf16(p, end);
        if (cp == '\'')
            WriteEscape("''");
        else
            WriteCodePoint(cp);
    }
    WriteEscape("'");
}

void CTextOutput::PrintUtf8String(uint8_t const* utf8, unsigned len)
{
    IndentNewLine();
    uint8_t const* p = utf8;
    uint8_t const* const end = utf8 + len;
    while (p < end) {
        WriteCodePoint(zv_decode_utf8(p, end));
        // Advances by one per decoded character, not per byte, so a multi-byte sequence counts
        // once.
        m_Location.IncrementByOffset(1);
    }
}

void CTextOutput::PrintUtf16String(uint16_t const* utf16, unsigned len)
{
    IndentNewLine();
    uint16_t const* p = utf16;
    uint16_t const* const end = utf16 + len;
    while (p < end) {
        WriteCodePoint(zv_decode_utf16(p, end));
        // A surrogate pair is decoded to one code point and counts once.
        m_Location.IncrementByOffset(1);
    }
}

void CTextOutput::PrintBase64(uint8_t const* bytes, unsigned n)
{
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: 4D 61 6E gives TWFu.
        uint32_t const v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        PrintChar(g_Base64Alphabet[(v >> 18) & 0x3F]);
        PrintChar(g_Base64Alphabet[(v >> 12) & 0x3F]);
        PrintChar(g_Base64Alphabet[(v >> 6) & 0x3F]);
        PrintChar(g_Base64Alphabet[v & 0x3F]);
    }
    unsigned const rest = n - i;
    // With no bytes left over there is no padding, and empty input prints nothing at all.
    if (rest == 0)
        return;
    // The missing bytes count as zero bits and '=' fills the group up to four characters: 4D alone
    // gives TQ==, 4D 61 gives TWE=.
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2)
        v |= uint32_t(bytes[i + 1]) << 8;
    PrintChar(g_Base64Alphabet[(v >> 18) & 0x3F]);
    PrintChar(g_Base64Alphabet[(v >> 12) & 0x3F]);
    PrintChar(rest == 2 ? g_Base64Alphabet[(v >> 6) & 0x3F] : '=');
    PrintChar('=');
}

void CTextOutput::PrintCSVValue(std::string const& value)
{
    // Line ends need the quotes as much as separators do: unquoted, they would
    // split the record when the file is read back.
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        WriteString(value);
        return;
    }
    IndentNewLine();
    WriteCodePoint('"');
    char const* p = value.data();
    char const* const end = p + value.size();
    while (p < end) {
        // Written code point by code point rather than with WriteString, which would convert the
        // line ends inside the value. A quote is doubled, so a"b becomes "a""b".
        int const cp = zv_codepoint_from_zvchar(p, end);
        IndentNewLine();
        if (cp == '"')
            WriteCodePoint('"');
        WriteCodePoint(cp);
    }
    IndentNewLine();
    WriteCodePoint('"');
}
