#pragma once

// The one abstraction through which the system writes text. A concrete output
// supplies only how one code point is stored (WriteCodePoint); this base class
// supplies printf-style formatting into a growing buffer, line termination,
// indentation at the start of each line, position tracking and the literal
// syntaxes of the system (logic-language string literals with "$" escapes,
// SQL string literals, CSV values, Base64 and the decimal rendering of
// floating-point numbers).
#include "TextLineTermination.h"
#include "ZVPlatformExport.h"
#include "ZVTextLocation.h"

#include <cstdarg>
#include <cstdint>
#include <string>

class CZVTimeZone;
class UnicodeCharacter;

class ZVPLATFORM_API CTextOutput {
public:
    // Size of the format buffer when the output is created, and the step by
    // which it grows when a formatted text does not fit.
    static constexpr uint32_t FormatBufferStep = 512;

    CTextOutput();
    virtual ~CTextOutput();

    CTextOutput(CTextOutput const&) = delete;
    CTextOutput& operator=(CTextOutput const&) = delete;

    // Stores one code point; false when it could not be stored.
    virtual bool WriteCodePoint(int cp) = 0;
    // Writes the line terminator through WriteCodePoint (false as soon as a
    // write fails) and moves the location to the start of the next line.
    virtual bool WriteNewLine();
    // At the start of a line (no character on it yet) writes indent level x
    // indent count indent characters, each advancing the location.
    virtual void IndentNewLine();

    void SetLineTermination(TextLineTermination termination) { m_LineTermination = termination; }
    TextLineTermination GetLineTermination() const { return m_LineTermination; }
    // The location of the next character.
    CZVTextLocation const& GetCurrentPosition() const { return m_Location; }
    // The character and how many of them make one level of indentation.
    void SetIndentCharacters(char c, unsigned count);
    // Indent level += delta; a negative level indents nothing.
    void AdjustIndent(int delta) { m_IndentLevel += delta; }
    int32_t GetIndentLevel() const { return m_IndentLevel; }

    // Decodes UTF-8: LF goes through WriteNewLine, CR is dropped, everything
    // else to WriteCodePoint. No indentation, the column does not advance.
    // Stops at the first failed write and returns false.
    bool WriteString(char const* text, unsigned len);
    bool WriteString(std::string const& text);
    // WriteCodePoint(cp) n times; false at the first failure.
    bool WriteCodePoints(unsigned n, int cp);

    // Indents at a line start, formats and writes the text code point by code
    // point, advancing the location (an LF in the text is written as the code
    // point 10, not as a line end). Write failures are ignored.
    void Print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    // As Print, but the text does not advance the location; then WriteNewLine.
    void PrintLine(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    // WriteNewLine only.
    void PrintLine();
    // Indents at a line start, then writes the byte value (0..255) as a code
    // point without advancing the location.
    void PrintChar(char c);
    // Indents at a line start, then writes the byte value n times, each
    // advancing the location.
    void PrintChars(unsigned n, char c);

    // "NaN", "+Infinity", "-Infinity", else the shortest plain decimal form
    // (123.45, 1500, 0.015) or, for very large and small magnitudes, the
    // exponent form without trailing zeros (1.5e+07, 1e-05). Zero is "0".
    void PrintFloat(float value);
    void PrintDouble(double value);
    // Renders the exponent form of a number (one digit, ".", fraction, "e",
    // sign, exponent digits) as described for PrintDouble; any text without
    // both "." and "e" is written unchanged.
    void PrintFloatingPointString(char const* text);

    // t converted to the local time of zone (UTC when null) as "YYYY-MM-DD"
    // ("****" for years above 9999).
    void PrintDate(CZVTimeZone const* zone, long long t);
    // As PrintDate, then sep and "hh:mm:ss.fff".
    void PrintDateAndTime(CZVTimeZone const* zone, long long t, char sep);

    // Logic-language literal of a byte string: in single quotes (STRING) or
    // double quotes (wide, WSTRING), the quote and "$" escaped with "$", TAB,
    // LF and CR as $t, $n, $r, printable bytes as they are, others as "$XX"
    // (or "$XXXX" when wide).
    void Print61131String(std::string const& text, bool wide);
    void Print61131String(char const* text, unsigned len, bool wide);
    // STRING literal of UTF-8 text.
    void Print61131String(uint8_t const* utf8, unsigned len);
    // WSTRING literal of UTF-16 text.
    void Print61131String(uint16_t const* utf16, unsigned len);
    // STRING literal of n code points.
    void Print61131String(UnicodeCharacter const* text, unsigned n);
    // One character of a literal (no quotes): "$" as "$$", TAB/LF/CR as
    // $t/$n/$r, the literal's quote escaped, printable characters as they are,
    // others as "$XX" (STRING) or "$XXXX" (WSTRING).
    void PrintCodePoint00ToFF(int cp, bool wide);

    // SQL string literal: in single quotes, each single quote doubled.
    void PrintSQLStringLiteral(std::string const& text);
    void PrintSQLStringLiteral(uint16_t const* utf16, unsigned len);
    // Every code point written unchanged (LF included), each advancing the
    // column by one.
    void PrintUtf8String(uint8_t const* utf8, unsigned len);
    void PrintUtf16String(uint16_t const* utf16, unsigned len);
    // Standard Base64 with "=" padding.
    void PrintBase64(uint8_t const* bytes, unsigned n);
    // A CSV field: in double quotes with each double quote doubled when it
    // holds a comma, a double quote, CR or LF; otherwise written as it is.
    void PrintCSVValue(std::string const& value);

    // Formats into the format buffer, enlarging it in steps of 512 bytes until
    // the whole text fits, and returns the text length. A format that fails
    // with an encoding error leaves the buffer empty and returns
    // ZV_SPRINTF_ENCODING_ERROR (0x7ffffffe).
    int FormatText(char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    // The text of the last FormatText call.
    char const* GetFormatBuffer() const { return m_pFormatBuffer; }
    uint32_t GetFormatBufferSize() const { return m_FormatBufferSize; }

protected:
    // Writes the code points of the UTF-8 text; advances the location over
    // each when advance is set. Used by Print and PrintLine. An output that
    // stores UTF-8 itself may take runs of the text whole, with the same
    // result.
    virtual void WriteFormatted(char const* text, unsigned len, bool advance);
    // Writes an ASCII escape or quote and advances the column by its length.
    void WriteEscape(char const* text);

    TextLineTermination m_LineTermination;
    CZVTextLocation m_Location;
    int32_t m_IndentLevel;
    char m_IndentCharacter;
    uint32_t m_IndentCount;
    char* m_pFormatBuffer;
    uint32_t m_FormatBufferSize;

private:
    // Formats (see FormatText), indents at a line start and writes the text,
    // advancing the location when advance is set; false, writing nothing, on
    // an encoding error.
    bool PrintFormatted(char const* fmt, va_list args, bool advance) __attribute__((format(printf, 2, 0)));
    // One character of a STRING (WSTRING when wide) literal: up to 126 as
    // PrintCodePoint00ToFF, printable BMP characters as they are, the rest as
    // "$XX" per UTF-8 byte (or "$XXXX" per UTF-16 unit when wide).
    void Print61131CodePoint(int cp, bool wide);
};
